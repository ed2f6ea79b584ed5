#pragma once
// The main window's scale settings commands: "Set function..." (the function settings form),
// "Upload Parameter" (the function block of every selected scale read into SYSTEM.CFG) and the
// extended custom barcode formats.
class QWidget;

namespace tmk5824 {

class TCorvexForm;

// The function settings form over `parent` (the main window when null). In broadcast mode
// (opened from the broadcast dialog) "Use Same Setting" is left as it is. After "upload SetFun"
// the parameter upload runs, its status window closes and the form opens again, in the mode
// that writes "Use Same Setting", with what the scales hold.
void openFunctionSettings(TCorvexForm &form, bool broadcastMode, QWidget *parent = nullptr);

// Registers Setfunction1, UploadParameter1 and OtherBarcodeSet.
void installSettingsCommands(TCorvexForm &form);

} // namespace tmk5824
