#pragma once
// The main window's "Broadcast data..." (menu Network and toolbar): the choices of TDataSelDlg,
// then the broadcast passes on the serial bus with the progress dialog, and BROADCST.LOG opened
// in the viewer.
namespace tmk5824 {

class TCorvexForm;

// Registers Broadcastdata1 (the toolbar button runs the same command).
void installBroadcastCommand(TCorvexForm &form);

} // namespace tmk5824
