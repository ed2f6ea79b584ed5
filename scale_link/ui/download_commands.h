#pragma once
// The main window's download commands: "Download PLU" (F9), "Update PLU" (F8), "Update price"
// (F7), the PLU update of the combined upload job, and the starter through which the schedule
// and the task queue run them (scale_link/ui/schedule_commands.h). After Update PLU and Update
// price our other programs are told with the notice "TMK5824" (core/app_notice.h).
#include "scale_link/download_runs.h"

#include <functional>

namespace tmk5824 {

class TCorvexForm;

// Starts a download run as the schedule and the task queue do: `task` a queued scale (served
// alone), `fromWatch` Update PLU with the watched file's changed lines. False when another run
// holds the transfer lock (nothing is shown) or the run could not start.
using DownloadStarter = std::function<bool(DownloadRuns::Kind, tmk::TCorvexMachine *task, bool fromWatch)>;

// Registers DownloadPLU1, UpdatePLU1, Updateprice1, UpdatePLUInTurn and the trace-code timer;
// returns the starter of the runs for the schedule and the task queue.
DownloadStarter installDownloadCommands(TCorvexForm &form);

} // namespace tmk5824
