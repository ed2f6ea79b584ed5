#pragma once
// The scale list of a link file (*.CVX, *.POS): one scale a line with its grid row, id, five
// timed tasks and three per-scale file paths, and the one-second timer that fires a scale's
// timed task when its time has come.
//
// Link file line, TAB separated (40 fields written, the first 37 read):
//   0..10 grid columns 1..11, 11 id, 12..36 five tasks of (Enabled, Start, End, Repeat, Cycle),
//   37 DPLU path, 38 UPLU path, 39 HK path.
// Texts stay ANSI bytes as the file holds them, so a line the user did not edit is written
// back with the same bytes.
#include "core/base/ansi_codec.h"
#include "core/link_target.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace tmk {

// Splits a line at every TAB. A line of n TABs gives n + 1 fields; a field asked for beyond the
// last one reads "NULL".
class TSplitterTab {
public:
    bool Split(const AnsiString &line);
    int Count() const { return int(m_fields.size()); }
    AnsiString Field(int i) const;

private:
    QList<AnsiString> m_fields;
};

struct TCorvexTask {
    int Enabled = 0;     // 1: the task is on
    int Repeat = 0;      // 1: every Cycle minutes; otherwise once a day at Start's time of day
    QDateTime Start;     // first moment the task may run (and the time of day of a daily task)
    QDateTime End;       // last moment the task may run
    int Cycle = 0;       // minutes between runs of a repeating task
    QString NextTime;    // next run as "hh:mm"
    int State = 0;       // last result: 1 new, 0 complete, -1 fail, -2 connection fail
};

// What a link file line held that the list could not take as it stands. Each problem of a line
// is reported once.
struct LinkFileIssue {
    enum Kind {
        MissingColumns,  // fewer than the 11 grid columns: the missing ones are empty
        IncompleteTasks, // the line ends inside the timed-task fields: the rest keep their defaults
        BadTaskField,    // a timed-task field is no number or date: it and the rest keep their defaults
        ExtraFields,     // more than 40 fields: the extra ones are dropped on saving
        BadAddress,      // the address is neither a scale's IPv4 address nor a serial number
        ControlChars,    // the line holds control characters (a binary line)
        DroppedLine,     // nothing but blanks and control characters (NUL bytes): not kept on saving
    };
    int line;   // 1-based line number in the file
    Kind kind;
    bool operator==(const LinkFileIssue &o) const { return line == o.line && kind == o.kind; }
};

class TCorvexMachine {
public:
    static constexpr int TextCount = 12; // grid columns 1..11 and the id
    static constexpr int TaskCount = 5;  // label D0, label D1, PLU, PLU update, hotkey
    enum Text { DeptFlag, Dept, ScaleFlag, Name, Remark, Address, LabelD0, LabelD1, PluFile, UpdateFile, KeyFile, Id };
    enum Task { TaskLabelD0, TaskLabelD1, TaskPlu, TaskPluUpdate, TaskHotkey };

    explicit TCorvexMachine(const QDateTime &now = QDateTime::currentDateTime());

    // Fields 0..36 of a link file line into the texts and the tasks. The first task field that
    // does not convert ends the parsing; what was read stays. Problems found are appended to
    // *issues (with line number `lineNo`) when given.
    void ParseLine(const AnsiString &line, int lineNo = 0, QList<LinkFileIssue> *issues = nullptr);
    // The 40 fields of the link file line.
    AnsiString FormatLine() const;

    std::array<AnsiString, TextCount> texts;
    LinkTarget target;   // the address column read once (ParseLine, AddOrUpdate)
    QString DPLUPath, UPLUPath, HKPath;
    std::array<TCorvexTask, TaskCount> tasks;
    bool Busy = false;

    AnsiString text(Text t) const { return texts[t]; }
    AnsiString id() const { return texts[Id]; }
};

// True for a dotted IPv4 address (four decimal parts of 1..3 digits, each 0..255, neither
// 0.0.0.0 nor 255.255.255.255) or a serial number (1..8 decimal digits), blanks around it
// aside: the address texts a scale can have (LinkTarget::fromAddressText).
bool isScaleAddressText(const QString &text);

// The per-scale file of a scale: `dir` + prefix ("DPLU", "UPLU", "HK") + the address without its
// dots. Empty when the address holds anything but digits and dots, so that a hand-edited address
// can never point outside the program folder.
QString perScaleFilePath(const QString &dir, const QString &prefix, const QString &address);

// Start and End as the link file holds them, and back. Reading accepts the forms other
// installations write (year first with "-", "/" or "."; the time may be left out).
QString formatLinkDateTime(const QDateTime &dt);
QDateTime parseLinkDateTime(const QString &text);

// A clock time "hh:mm" plus a number of minutes, wrapping at midnight; empty when the minutes
// do not make a valid clock time (1500 and more, or negative).
QString AddMinutesToTime(int minutes, const QString &hhmm);
// The next run of a task: a repeating task `Cycle` minutes after `now`; a daily task moves its
// Start by `days` and runs at Start's time of day.
void ComputeTaskNextTime(TCorvexTask &task, int days, const QDateTime &now);

class TMachineList : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    explicit TMachineList(QObject *parent = nullptr);
    ~TMachineList() override;

    // The clock the timer and new tasks use (the system clock unless a test sets another).
    void setClock(Clock clock) { m_clock = std::move(clock); }
    QDateTime now() const { return m_clock(); }

    QString FileName;     // the link file last loaded
    bool FilterByIp = false; // per-scale file mode
    int Selected = -1;    // the scale row the PLU manager works on
    QString Dir;          // program folder
    std::function<void(TCorvexMachine *)> OnTask; // a scale's timed task fell due
    // The timer could not write the list back to FileName: called once when the writes start
    // failing, and again only after one has succeeded (or another file was loaded).
    std::function<void(const QString &fileName, const QString &error)> OnSaveError;

    // Clears the list, then reads one scale per line that is not blank after trimming; the id
    // is the 1-based line number. Returns false with *error when the file cannot be read (the
    // list is then empty and has no file). Problems of single lines go to *issues.
    bool LoadFromFile(const QString &fileName, QString *error = nullptr, QList<LinkFileIssue> *issues = nullptr);
    // Writes one line of 40 fields per scale, in list order, replacing the file atomically: a
    // failure leaves the old file as it was. Returns false with *error when it cannot be written.
    bool SaveToFile(const QString &fileName, QString *error = nullptr) const;
    AnsiString ToBytes() const;

    // The scale whose id equals `id` gets the eleven column texts; without one a new scale with
    // fresh tasks (Start = End = now, State 1) is placed among the others in id order.
    void AddOrUpdate(const AnsiString &id, const std::array<AnsiString, 11> &columns);
    TCorvexMachine *FindById(const AnsiString &id) const;
    int Count() const { return int(m_machines.size()); }
    TCorvexMachine *GetMachine(int i) const; // nullptr outside the list
    // Frees all scales; the list keeps its file name (New in the main window also drops it).
    void Clear();

    void SetActive(bool on);
    bool Active() const { return m_active; }
    void ResetNextTimes();
    void CheckTask(TCorvexMachine *machine, TCorvexTask &task);
    void FireTask(TCorvexMachine *machine);
    // One timer tick: checks the tasks of every scale, then writes the list back to FileName
    // when that file exists (and its bytes would change); a failed write goes to OnSaveError.
    void TimerTick();

private:
    void computePaths(TCorvexMachine &m) const;

    std::vector<std::unique_ptr<TCorvexMachine>> m_machines;
    QTimer *m_timer;
    bool m_active = false;
    bool m_saveFailing = false; // the last timer write failed and was reported
    Clock m_clock;
};

} // namespace tmk
