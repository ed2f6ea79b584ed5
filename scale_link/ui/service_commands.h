#pragma once
// The main window's service commands: "Upload security log" and "Cycle test" (the on-line test
// window over the first 32 scales of the grid) from the menu; the memory range
// functions of the service keys (Ctrl+Alt+F5 the scale's program into a file, Ctrl+Alt+F6 a
// range of blocks into TEMP.BIN with its dump TEMP.LOG, Ctrl+Alt+F3 a range cleared after a
// confirmation naming the scale and the range); and the on-line probe of the one-second timer,
// which shows "<address> online" or "offline" in the status bar without blocking the window.
namespace tmk5824 {

class TCorvexForm;

// Registers UploadSecurityLog, Cycletest1, UploadScaleProgram, UploadMemoryRange, ClearMemoryRange
// and the OnlineTimer handler.
void installServiceCommands(TCorvexForm &form);

} // namespace tmk5824
