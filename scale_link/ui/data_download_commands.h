#pragma once
// The main window's commands of the other downloads: "Download data" (the Down button and the
// menu item, with the TDataSel1Dlg dialog), "Download hotkey" (F2) and the function-set
// download that the function settings form's Download button runs.
namespace tmk {
class TCorvexMachine;
}

namespace tmk5824 {

class TCorvexForm;

// Registers Download1, Downloadshortcut1 and DownloadFunctionSet.
void installDataDownloadCommands(TCorvexForm &form);
// Download hotkey for one scale whose hotkey task fell due (the task queue calls it): only its
// row is served, its task state is set and the sent key file moves into bak. False when the
// commands are not installed or another transfer runs.
bool DownloadHotkeyTask(TCorvexForm &form, tmk::TCorvexMachine *machine);

} // namespace tmk5824
