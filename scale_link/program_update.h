#pragma once
// The two runs that write the scales' program memory: the program update (a program file sent
// block by block to every selected scale of the grid) and the factory set-up (the 256-byte
// factory block of facconfig.ini, then the program file it names). Both report in the transfer
// status window with row marks and end by appending the lines to the day log. Runs get what
// they work with in an Env and show nothing themselves; tests drive them against the simulated
// scale.
#include "core/base/rtl.h"
#include "core/language.h"
#include "scale_link/transfer_run.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace tmk {
class TScaleBusComm;
}

namespace tmk5824 {

class ScaleGrid;

// --- program file -----------------------------------------------------------------------------

constexpr int kProgramBlockSize = 256;
// Blocks 0..31 (the scale's boot area, the first 8192 bytes of the file) are never sent.
constexpr int kFirstProgramBlock = 32;

// Blocks of a program file of `length` bytes: ceil(length / 256).
int ProgramBlockCount(qint64 length);
// Block `index` of the program file as it is sent. A last, partial block is filled up with FFh
// (what erased flash holds), never with bytes of another block. The last block carries the
// update value in its bytes 254 and 255, low byte first.
QByteArray ProgramBlock(const QByteArray &file, int index, quint16 updateValue);

// The update value of the begin and end records and of the last block, and the version shown
// in the closing line: the program file carries neither, so both are 0.
constexpr quint16 kProgramUpdateValue = 0;
constexpr int kProgramVersion = 0;

// The transport's reply wait while the factory set-up runs (the scale writes its parameter
// memory before it answers).
constexpr int kFactoryReplyWaitMs = 2400;

// --- service requests (command 14, data bytes 0..2 the scale's service code) ------------------

constexpr quint8 kFactoryServiceSub = 16;
constexpr quint8 kDayCodeServiceSub = 3;
constexpr quint8 kFactoryServiceCode[3] = {0xA5, 0x5A, 0xFA};
constexpr quint8 kDayCodeServiceCode[3] = {0xA5, 0x5A, 0xDC};

// The grid row whose department cell switches the day-code mode on.
constexpr int kDayCodeRow = 32;
// The installation's day-code seed when SYSTEM.CFG [Service] DayCodeSeed names none.
constexpr quint16 kDefaultDayCodeSeed = 0x5824;
// True when the department cell of row 32, read as a number (99999 when it is not one), is
// today's day code.
bool IsDayCodeMode(const ScaleGrid &grid, quint16 seed, const QDate &today);

// --- facconfig.ini ------------------------------------------------------------------------------

constexpr quint8 kFactoryBlockMark = 0xA6;

struct FactoryConfig {
    QByteArray block;        // 256 bytes: A6h, then "byte[  1]".."byte[255]" (low 8 bits)
    QString programFile;     // empty when IsDownkDownProg is off or binFilePath is empty
    QStringList problems;    // keys that held no number (read as 0)
};

// The key of byte `n` (1..255): "byte[" + n left-aligned in three characters + "]".
QString factoryByteKey(int n);
// Reads <programDir>/facconfig.ini section [factory]; a missing file gives every default. A
// relative binFilePath is taken against the program folder.
FactoryConfig ReadFactoryConfig(const QString &programDir);

// --- the runs -----------------------------------------------------------------------------------

class ProgramUpdateRuns {
public:
    struct Env {
        const tmk::LanguageFile *language = nullptr;
        tmk::TScaleBusComm *comm = nullptr;   // ports and rates already set by the window
        TransferControl *control = nullptr;
        StatusSink *status = nullptr;
        const DayLog *log = nullptr;
        quint16 udpPort = 5001;
        quint16 dayCodeSeed = kDefaultDayCodeSeed;
        std::function<QDateTime()> clock;             // the date lines and the day code
        std::function<void()> pump;                   // between blocks: the message pump
        std::function<void(int ms)> pause;            // after a factory program: waits, pumping
    };

    explicit ProgramUpdateRuns(Env env);
    Env &env() { return m_env; }

    // The rows a run would serve, one line each ("Row 3  S/N:1234  Department:.. Scale:..");
    // empty when no scale is selected.
    QStringList rowsToServe(const ScaleGrid &grid) const;
    // What the program update says when no row is selected with an address.
    QString noScaleSelectedText() const;

    // The program update of every selected scale. False (with lastError()) when nothing was
    // started: another run holds the lock, the file cannot be read, or the transport cannot be
    // opened. `withFactoryRequest` adds the factory service request before each update.
    bool DownloadProgramFile(const ScaleGrid &grid, const QString &fileName, bool withFactoryRequest);
    // The factory set-up of every selected scale: the factory block, then the program file when
    // one is given and can be read. False as above.
    // `notes` (the settings file's warnings) open the run's lines, so the window and the day
    // log keep them.
    bool DownloadFactorySetup(const ScaleGrid &grid, const QByteArray &block, const QString &programFile,
                              const QStringList &notes = {});

    // One record: the 256 data bytes zeroed, at most 256 bytes of `data` copied in, sent with the
    // command and the address addressHigh x 256 + addressLow. 0 when acknowledged, -1 otherwise.
    int SendDataBlock(quint8 command, quint8 addressLow, int length, const QByteArray &data, quint8 addressHigh);

    QString lastError() const { return m_error; }

private:
    enum class Kind { Program, Factory };
    bool runRows(Kind kind, const ScaleGrid &grid, const QByteArray *factoryBlock, const QString &programFile,
                 bool withFactoryRequest);
    // Steps 6..10 on the connected scale; false when the row ended with 'E'.
    bool updateProgram(TransferRun &run, int row, quint32 address, bool withFactoryRequest, bool dayCodeMode);
    bool serviceRequest(quint8 sub, const quint8 (&code)[3]);
    QString LangStr(const char *key) const;
    // The text of `key` formatted, or the English pattern when the language file lacks it.
    QString said(const char *key, const char *english, std::initializer_list<tmk::rtl::FmtArg> args) const;
    QDateTime now() const { return m_env.clock ? m_env.clock() : QDateTime::currentDateTime(); }
    QString stamp() const { return now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

    Env m_env;
    QByteArray m_program;   // the program file of the running run
    QStringList m_notes;    // lines that open the running run
    QString m_error;
};

} // namespace tmk5824
