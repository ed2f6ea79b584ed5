#pragma once
// The keyboard layout editor of a scale row: the space bar or a double click on the row's key
// file cell (column 11) opens the shared editor in scale-row mode over the row's PLU file
// (column 9) and saves the row's .Key table, which the keyboard download reads.
#include <functional>

namespace tmk {
class TFrmHotKeySet;
}

namespace tmk5824 {

class TCorvexForm;

// Registers KeyboardLayoutEditor.
void installKeyLayoutCommands(TCorvexForm &form);

// Shows the editor modally; tests replace it to work the editor and close it.
std::function<void(tmk::TFrmHotKeySet &)> &keyLayoutEditorRunner();

} // namespace tmk5824
