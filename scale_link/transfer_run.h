#pragma once
// The frame every transfer run of the scale-link program shares:
//   - TransferControl: the program-wide transfer lock (runs never nest: a command, the schedule,
//     the task queue or the trace-code timer that finds it held steps back and tries later),
//     the abort flag (Esc in the main window, closing the status window) and the abort of the
//     transport's running wait;
//   - StatusSink: the transfer status window as a run sees it (row marks and status lines);
//   - DayLog: <work folder>/yyyymmdd.LOG, ANSI text with CR LF, appended by each run;
//   - TransferRun: one run holding the lock, reporting into the status sink and closing with
//     the last-action line and the day log;
//   - forEachMarkedScale: the walk of a run over the marked rows of the scale grid, with what
//     every run does around a scale (header lines, row marks, connect, identify, disconnect).
#include "core/link_target.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace tmk {
class LanguageFile;
class TScaleBusComm;
} // namespace tmk

namespace tmk5824 {

class ScaleGrid;
class ScaleTransfer;

class TransferControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Takes the lock (the program's transfer-busy flag, IsSystemBusy); false when a run holds it.
    bool tryBegin();
    void end();
    bool isBusy() const;

    bool abortRequested() const { return m_abort; }
    void clearAbort() { m_abort = false; }
    // Esc in the main window: the runs stop before their next scale.
    void setAbort() { m_abort = true; }
    // Sets the abort flag and ends the transport's running wait, while a run holds the lock.
    void requestAbort();
    // The transport's abort, set by the owner of the transport.
    void setTransportAbort(std::function<void()> f) { m_transportAbort = std::move(f); }

signals:
    // The lock was given back: timers that stepped back can try again.
    void released();

private:
    bool m_abort = false;
    std::function<void()> m_transportAbort;
};

// Row marks of the status window.
enum RowMark : char { MarkBusy = 'D', MarkOk = 'O', MarkError = 'E', MarkSkipped = 'S' };

class StatusSink {
public:
    virtual ~StatusSink() = default;
    // Shows the status window for a new run (its text cleared).
    virtual void beginRun() = 0;
    virtual void setRowMark(int row, char mark) = 0;
    virtual void addLine(const QString &text) = 0;
    // text + "(current)" when total < 1, else text + "(current/total)"; from current 2 on it
    // replaces the last line.
    virtual void showCount(const QString &text, int current, int total) = 0;
    // Every line the run wrote, for the day log.
    virtual QStringList lines() const = 0;
};

// The line ShowCount writes.
QString countLine(const QString &text, int current, int total);

class DayLog {
public:
    using Clock = std::function<QDateTime()>;
    explicit DayLog(QString workDir, Clock clock = {});
    void setWorkDir(const QString &dir) { m_workDir = dir; }

    // <work folder>/yyyymmdd.LOG of today.
    QString todayPath() const;
    // Appends the lines (converted to the ANSI code page, CR LF after each), creating the file
    // when missing; a control character in a line is written as "?" (a TAB as a blank). False
    // with *error when the file cannot be written.
    bool append(const QStringList &lines, QString *error = nullptr) const;

private:
    QString m_workDir;
    Clock m_clock;
};

class TransferRun {
public:
    // Takes the transfer lock; when another run holds it, acquired() is false and nothing is shown.
    TransferRun(TransferControl &control, StatusSink &status, const DayLog &log);
    ~TransferRun();
    TransferRun(const TransferRun &) = delete;
    TransferRun &operator=(const TransferRun &) = delete;

    bool acquired() const { return m_held; }
    // acquired(); when another run holds the lock, `message` (if any) tells the user
    // systemBusyText in the words of `language`.
    bool acquiredOrTellBusy(const std::function<void(const QString &)> &message, const tmk::LanguageFile &language) const;
    // Esc in the main window or a closed status window.
    bool aborted() const { return m_control.abortRequested(); }

    void mark(int row, char m) { m_status.setRowMark(row, m); }
    void line(const QString &text) { m_status.addLine(text); }
    void count(const QString &text, int current, int total) { m_status.showCount(text, current, total); }

    // The closing line (text, the date and time, two lines of asterisks), then every line of
    // the run appended to the day log. False with *error when the day log cannot be written.
    bool finish(const QString &closingText, QString *error = nullptr);

private:
    TransferControl &m_control;
    StatusSink &m_status;
    const DayLog &m_log;
    bool m_held;
};

// ------------------------------------------------------------------ the busy answer

// The words of a run by key (its language file, with the run's own defaults).
using RunText = std::function<QString(const char *key)>;
// The one answer of the transfer lock to whoever finds it held: "sSystemBusy" in `text`'s words.
QString systemBusyText(const RunText &text);
// No run holds the lock; else `tell` (if any) gets systemBusyText and the answer is false.
bool lockFreeOrTellBusy(const TransferControl &control, const std::function<void(const QString &)> &tell,
                        const RunText &text);
// Takes the lock; when another run holds it, `tell` (if any) gets systemBusyText and the answer
// is false.
bool takeLockOrTellBusy(TransferControl &control, const std::function<void(const QString &)> &tell,
                        const RunText &text);

// ------------------------------------------------------------------ the per-scale walk

// What a run does to one scale, said back to the walk.
enum class Visit {
    Ok,       // "sDisconnect...", the disconnect, then 'O' and "sOK"
    Failed,   // 'E'; the scale is let go without a line of its own
    EndRun,   // "sDisconnect...", the disconnect, 'E', and the run serves no more scales
    Incomplete, // "sDisconnect...", the disconnect, then 'E' and "sIncomplete"
    Done,     // the visit marked the row and let the scale go itself
    DoneFailed, // as Done, and the row failed: the walk stops when the user asked to abort
};

// The scale of a row, as the visit sees it.
struct MarkedScale {
    int row = 0;
    tmk::LinkTarget target;
    QStringList notSent;   // the items that did not reach the scale; said before the row mark
};

// Where the runs differ around a scale.
struct PerScaleRules {
    int dashes = 58;                        // the length of the first header line
    bool needFlag = true;                   // only rows whose scale flag is "Y" (else every
                                            // row with an address)
    bool startTime = true;                  // two blank lines and the start time after the
                                            // serial number (false: one blank line)
    const char *okKey = "sOK";              // the line of a scale that went through
    bool sayInvalid = true;                 // "sInvalidSerialNo" before the refusal line
    std::function<QDateTime()> clock;       // the start time (null: the current time)
    bool refusalAfterNames = true;          // an unusable address is said after the department
                                            // and name lines (false: right after the dashes)
    bool statusAfterFailure = false;        // a failed connect, identification or disconnect
                                            // is followed by the transport's status line
    bool letGoAfterIdentifyFailure = false; // a scale that does not say who it is is disconnected
    bool disconnectErrorEndsRun = false;    // a failed disconnect ends the run
    bool letGoAfterFailedVisit = true;      // a visit that failed still disconnects (quietly)
    bool abortBeforeEachRow = false;        // an abort stops the walk before the next row,
                                            // however the last scale went
    bool visitConfirms = false;             // a visit that ends Ok has confirmed on the scale all
                                            // it sent: a disconnect left unanswered after it says so
    // Called for every row before its flag is looked at (rows carry their files down).
    std::function<void(int row)> passing;
    // A marked row this run does not serve (a task's scale only): marked 'S' like an unmarked one.
    std::function<bool(int row)> passOver;
    // A scale that could not be connected (`connected` false) or did not say who it is.
    std::function<void(int row, bool connected)> unreached;
    // A visited scale the walk let go after "sDisconnect...": `ok` when its row ends 'O'.
    std::function<void(int row, bool ok)> letGo;
    // What a usable row needs before its header lines and the connect (files that must be
    // there): Go, or the row failed (marked by the hook), or the run stops at once.
    enum class Before { Go, RowFailed, StopRun };
    std::function<Before(int row)> before;
};

struct ScaleWalk {
    tmk::TScaleBusComm &comm;
    ScaleTransfer *transfer;                // identifies each scale into the run's profile;
                                            // null: the run asks no identification
    const ScaleGrid &grid;
    StatusSink &status;
    std::function<QString(const char *key)> text;   // the run's texts by key
    const TransferControl &control;
    quint16 udpPort = 5001;
};

struct WalkResult {
    bool served = false;      // a marked row named a usable scale
    bool ended = false;       // a visit or a failed disconnect ended the run
    bool stopped = false;     // a row's `before` stopped the run at once
    bool aborted = false;     // the walk stopped after a failure because of an abort
    int ok = 0;               // rows marked 'O': scales that ended OK
};

// Walks rows 1..98: a row whose scale flag is not "Y" or whose address is empty is marked 'S';
// the others get the header lines (dashes, department, scale name, serial number, two blank
// lines, the start time), a usable address is marked 'D', connected ("sConnect...") and
// identified, then visited; the outcome is marked and the scale disconnected. After a failure
// the walk stops when the user asked to abort. The transport stays as the run opened it.
WalkResult forEachMarkedScale(const ScaleWalk &walk, const PerScaleRules &rules,
                              const std::function<Visit(MarkedScale &)> &visit);

} // namespace tmk5824
