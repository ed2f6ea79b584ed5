#pragma once
// The service runs of the scale-link program: the security log upload over the selected scales
// of the grid (its lines go to the status window and the day log), and the memory range
// functions on one scale: the program upload, the range upload into TEMP.BIN with its hex dump
// TEMP.LOG, and the range clear. Runs get what they work with in an Env and show nothing
// themselves; tests drive them against the simulated scale.
#include "core/language.h"
#include "scale_link/transfer_run.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tmk {
class TScaleBusComm;
}

namespace tmk5824 {

class ScaleGrid;

// --- security log ---------------------------------------------------------------------------

// The block of the scale's ROM that holds its security log.
constexpr quint16 kSecurityLogBlock = 0x00FC;

// One 6-byte entry: "yy-mm-dd hh:mi", TAB, the function group, TAB, the action. A group or
// action nibble outside its table shows "?".
QString SecurityLogLine(const quint8 *entry);
// The entry lines of the 256 data bytes of the security log block, oldest first; none when the
// count byte (103) is outside A1h..B9h.
QStringList SecurityLogLines(const quint8 *block);

// --- memory ranges ----------------------------------------------------------------------------

// The memories a block read selects: ROM, RAM, EEPROM (selector = index x 16).
enum class MemoryKind { Rom = 0, Ram = 1, Eeprom = 2 };
inline quint8 memorySelector(MemoryKind k) { return quint8(int(k) * 16); }
QString memoryName(MemoryKind k);

struct MemoryRange {
    quint32 base = 0;      // first block
    qint64 count = 0;      // blocks
    MemoryKind kind = MemoryKind::Rom;
};

// Reads the data dialog's texts: a hexadecimal base, a decimal count and the memory. Nullopt
// when a number cannot be read or the base is beyond FFFFh.
std::optional<MemoryRange> parseMemoryRange(const QString &baseHex, const QString &countText, MemoryKind kind);
// Why a range cannot be cleared (empty when it can): a count below 1 or a last block beyond
// FFFFh would clear more than was asked for.
QString clearRangeProblem(const MemoryRange &range);
// "ROM blocks 0000h..0007h of scale 192.168.1.20": what a confirmation names.
QString rangeDescription(const MemoryRange &range, const QString &scaleText);

// The 16 dump lines of one block: "%8.8X  " of the byte address, "%2.2X " of each byte, then
// the bytes as characters (a byte below 32 as ".").
QStringList DumpLines(quint32 firstByteAddress, const QByteArray &block);

class ServiceRuns {
public:
    struct Env {
        QString programDir;          // TEMP.BIN and TEMP.LOG
        const tmk::LanguageFile *language = nullptr;
        tmk::TScaleBusComm *comm = nullptr;   // ports and rates already set by the window
        TransferControl *control = nullptr;
        StatusSink *status = nullptr;
        const DayLog *log = nullptr;
        quint16 udpPort = 5001;
        // Progress of the one-scale functions: a status text, and the current block of a total.
        std::function<void(const QString &)> progressText;
        std::function<void(int current, int total)> progress;
    };

    explicit ServiceRuns(Env env) : m_env(std::move(env)) {}
    Env &env() { return m_env; }

    // Reads the security log of every selected scale of the grid. False when another run holds
    // the lock or the transport could not be opened.
    bool UploadSecurityLog(const ScaleGrid &grid);

    // One-scale functions. `scaleText` is the address as typed (dotted: UDP, else a serial
    // number). They return an empty text on success, else the failure ("Connect...Error!",
    // "Communicate error!", "Disconnect...Error!", or why the input was refused).
    QString UploadProgram(const QString &scaleText, const QString &file, int count);
    QString UploadDataRange(const QString &scaleText, const MemoryRange &range);
    QString ClearDataRange(const QString &scaleText, const MemoryRange &range);

    // Whether the text names a scale: a usable IPv4 address or serial number.
    static bool isScaleText(const QString &scaleText);
    static QString tempBinPath(const QString &programDir);
    static QString tempLogPath(const QString &programDir);

private:
    QString LangStr(const char *key) const;
    // Opens the transport for the scale and connects; the address on success.
    std::optional<quint32> openAndConnect(const QString &scaleText, QString *error);
    QString disconnectAndClose(quint32 address);
    std::optional<QByteArray> readBlock(quint16 number, MemoryKind kind);

    Env m_env;
};

} // namespace tmk5824
