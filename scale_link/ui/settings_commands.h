#pragma once
// The main window's scale settings commands: "Set function..." (the function settings form),
// "Upload Parameter" (the function block of every selected scale read into SYSTEM.CFG) and the
// extended custom barcode formats.
namespace tmk5824 {

class TCorvexForm;

// Registers Setfunction1, UploadParameter1 and OtherBarcodeSet.
void installSettingsCommands(TCorvexForm &form);

} // namespace tmk5824
