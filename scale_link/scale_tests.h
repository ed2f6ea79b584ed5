#pragma once
// The scale-link program's tests of the link to the scales: the network test of every addressed
// row of the scale grid (its memo becomes the test report beside the link file) and the port
// detection that looks for a scale on COM1..COM4. Runs show nothing themselves; tests drive them
// against the simulated scale.
#include "core/corvex_machine.h"
#include "scale_link/service_runs.h"

#include <functional>
#include <optional>

namespace tmk5824 {

class ScaleGrid;

// The test report: the link file's name with ".Tst", or "noname.tst" in `currentDir` when no
// link file is open.
QString TestReportPath(const QString &linkFile, const QString &currentDir);

// Connects, reads ROM block 0 and disconnects every row 1..98 that holds an address, selected
// or not. Nullopt when another run holds the lock or the transport could not be opened (then
// *error names the port and the system's reason); else the report written (empty when it
// could not be written: *error names the file and the system's reason).
std::optional<QString> NetworkTest(ServiceRuns::Env &env, const ScaleGrid &grid, const QString &reportPath,
                                   QString *error = nullptr);

// The port detection: what a port's edit shows.
enum class PortState { Testing, Found, NotFound };
struct PortDetection {
    tmk::TScaleBusComm *comm = nullptr;   // serial mode; its port map names COM1..COM4
    quint32 serial = 77343338;
    std::function<void(int port, PortState)> show;
    std::function<bool()> closed;         // the dialog was closed meanwhile
};
// Tries COM1..COM4 in turn; the first port where the scale answers, or 0.
int DetectPort(const PortDetection &d);
// The serial number the detection starts with: [Profile] Serial No, the default for a negative one.
quint32 DetectSerialNo(qint64 profileSerial);
// The serial number typed for the detection, read as every run reads a scale address; 1234 for
// a text that is no serial number (a word, "-5", a network address). Only a Yes to the found
// scale's question saves its port.
constexpr quint32 kDetectSerialFallback = 1234;
quint32 DetectSerialFromText(const QString &text);

// The line-status texts of the task states 0, -1 and -2 (the form's labels translate them).
struct LineStatusTexts {
    QString complete = QStringLiteral("complete");
    QString fail = QStringLiteral("fail");
    QString connectionFail = QStringLiteral("connection fail");
};
// One row of the line-status list: the address, then for the PLU, PLU update and hotkey tasks
// the next run ("yyyy-MM-dd hh:mm", today's date for a repeating task) and the last state, or
// "NULL" twice when the task is off. Empty when the address is empty.
QStringList LineStatusRow(const QString &address, const std::array<tmk::TCorvexTask, tmk::TCorvexMachine::TaskCount> &tasks,
                          const QDate &today, const LineStatusTexts &texts = {});

} // namespace tmk5824
