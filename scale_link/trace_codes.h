#pragma once
// Trace codes: an outside system drops comma-separated trace files named "YYYYMMDD...txt" into
// the trace folder (ParamCfg.dat [set] TraceCodeDir). Every 10 seconds the scale-link program
// writes each code as a message line "<@code" into the message file of every selected scale's
// PLU sheet, remembers per scale that new messages wait (Tracecode.db), and sends the changed
// message files. The folder scan and the merge here need no window and no scale.
#include "core/base/ansi_codec.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace tmk {
class IniFile;
}

namespace tmk5824 {

class ScaleGrid;

// ParamCfg.dat in the program folder: [set] TraceCodeDir.
class TLocalConfig {
public:
    explicit TLocalConfig(const QString &fileName);
    ~TLocalConfig();
    QString TraceCodeDir() const { return m_traceCodeDir; }
    // Writes the folder when it differs from the current one.
    bool SetTraceCodeDir(const QString &dir);

private:
    std::unique_ptr<tmk::IniFile> m_ini;
    QString m_traceCodeDir;
};

// The message number (field 14) of the sheet line whose LF code (field 3) equals `lfCode`:
// line `hint` (0-based) when it matches, else the first matching line; 0 when none. Lines that
// are no PLU lines never match; a missing or non-numeric message number reads as 0.
int FindPluMessageNo(const QList<tmk::AnsiString> &sheetLines, int hint, qint64 lfCode);

// The trace state of one scale.
struct TraceState {
    QString ip;
    bool isNewMsg = false;
    bool isDownloadSucc = false;
    QDateTime refreshDate;     // last code written
    QDateTime downloadDate;    // last successful sending; null when none
};

// Tracecode.db: one line per scale, TAB-separated: IP, IsNewMsg, IsDownloadSucc, RefreshDate,
// DownloadDate (ISO date-times, empty when none).
class TraceStateTable {
public:
    QList<TraceState> rows;
    TraceState *find(const QString &ip);
    TraceState &findOrAdd(const QString &ip);
    // A missing file is an empty table; broken lines are passed over (counted in *skipped).
    bool load(const QString &path, QString *error = nullptr, int *skipped = nullptr);
    bool save(const QString &path, QString *error = nullptr) const;
    static QString defaultPath(const QString &programDir) { return programDir + QStringLiteral("/Tracecode.db"); }
};

// The names of the trace files of `today` in `dir`: "*.txt" (any case) beginning with
// "YYYYMMDD", sorted by name.
QStringList TodayTraceFiles(const QString &dir, const QDate &today);

// The PLU sheet of a grid cell, taken against the work folder.
QString sheetFileOf(const QString &workDir, const QString &pluFileCell);
// The message file of a PLU sheet cell: work folder + cell with the extension .MSG.
QString messageFileOf(const QString &workDir, const QString &pluFileCell);

struct MergeResult {
    bool treated = false;          // at least one scale took part
    QSet<QString> servedRows;      // addresses of the rows whose message file was treated
    QStringList pendingRows;       // addresses of rows that could not be treated (PLU file missing)
    int linesPassedOver = 0;       // fewer than 10 fields or an LF code that is no number
    QStringList problems;          // texts for the user
};

// Writes the codes of one trace file into the message files of the selected scales of the grid.
// Rows whose address is in `skipRows` were served by an earlier read of the same file and are
// passed over (so a file kept for a row that was missing adds no codes twice elsewhere). A row
// whose PLU file is missing is passed over; the rows after it are treated. The state table is
// updated and saved to `statePath` after each changed message file.
MergeResult MergeTraceCodes(const QList<tmk::AnsiString> &traceLines, const ScaleGrid &grid, const QString &workDir,
                            TraceStateTable &states, const QString &statePath, const QDateTime &now,
                            const QSet<QString> &skipRows = {});

// The folder scan of the timer: every trace file of the day is merged; a file is deleted once
// every selected row has been served by it. It remembers between scans which rows a kept file
// already served.
class TraceScanner {
public:
    struct Result {
        int filesRead = 0;
        int filesDeleted = 0;
        bool anyTreated = false;
        QStringList problems;
    };
    // `pump` is called between files (the window processes its pending events).
    Result ScanTraceFiles(const QString &traceDir, const ScaleGrid &grid, const QString &workDir,
                          TraceStateTable &states, const QString &statePath, const QDateTime &now,
                          const std::function<void()> &pump = {});

private:
    QHash<QString, QSet<QString>> m_served;   // trace file path -> rows served
    QDate m_day;
};

} // namespace tmk5824
