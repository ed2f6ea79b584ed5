#pragma once
// Where a program runs: its program folder (settings, language files, download images, DB)
// and how it ends on a termination signal. Every component gets its folders passed in; only
// main() asks here.
#include <QString>
#include <functional>

namespace tmk {

// The folder of the running program, or the folder named by SCALESUITE_PROGRAM_DIR when set
// (a test or a second installation points a program at its own folder that way).
QString programFolder();

// Calls `handler` on the event loop when the process gets SIGTERM, SIGINT or SIGHUP.
void onTerminationSignal(std::function<void()> handler);

} // namespace tmk
