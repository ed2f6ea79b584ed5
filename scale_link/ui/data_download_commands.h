#pragma once
// The main window's commands of the other downloads: "Download data" (the Down button and the
// menu item, with the TDataSel1Dlg dialog), "Download hotkey" (F2) and the function-set
// download that the function settings form's Download button runs.
namespace tmk5824 {

class TCorvexForm;

// Registers Download1, Downloadshortcut1 and DownloadFunctionSet.
void installDataDownloadCommands(TCorvexForm &form);

} // namespace tmk5824
