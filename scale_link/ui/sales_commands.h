#pragma once
// The main window's sales commands: "Upload account" and "Update PLU && upload account".
namespace tmk5824 {

class TCorvexForm;

// Registers the commands UploadAccount1 and UpdatePLU2 of the window's menus.
void installSalesCommands(TCorvexForm &form);

} // namespace tmk5824
