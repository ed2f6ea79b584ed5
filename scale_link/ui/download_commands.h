#pragma once
// The main window's download commands: "Download PLU" (F9), "Update PLU" (F8), "Update price"
// (F7), the PLU update of the combined upload job, and the task queue that serves the scales
// whose timed PLU, PLU-update or hotkey task fell due. After Update PLU and Update price our other
// programs are told with the notice "TMK5824" (core/app_notice.h).
namespace tmk5824 {

class TCorvexForm;

// Registers DownloadPLU1, UpdatePLU1, Updateprice1 and UpdatePLUInTurn, the scale list's
// timed-task handler and the task-queue timer.
void installDownloadCommands(TCorvexForm &form);

} // namespace tmk5824
