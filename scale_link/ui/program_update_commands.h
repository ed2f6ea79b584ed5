#pragma once
// The main window's program update: "&Update program..." asks for a program file (.hex), lists
// the scales it would flash and asks for a confirmation, then runs the update over the selected
// scales of the grid in the transfer status window (scale_link/program_update.h).
namespace tmk5824 {

class TCorvexForm;

// Registers UpdateItem.
void installProgramUpdateCommands(TCorvexForm &form);

// The factory set-up of Download data: facconfig.ini's block (and program file, when it names
// one) to the selected scales, with the longer reply wait of the factory records. False when it
// could not start; the status window says why.
bool DownloadFactoryFromConfig(TCorvexForm &form);

} // namespace tmk5824
