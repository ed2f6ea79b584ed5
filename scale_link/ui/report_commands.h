#pragma once
// The main window's report commands: "Sale report" (the condition panel and SalesR1.txt, or
// the GST total form in the ZUDUZIVED edition) and "Sales detail inquiry" (the edition's
// detail report form).
namespace tmk5824 {

class TCorvexForm;

// Registers the commands Salereport1 and NSaleDetail of the window's menus.
void installReportCommands(TCorvexForm &form);

} // namespace tmk5824
