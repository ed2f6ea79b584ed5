/*
 * Keeps the scale list of a link file and runs its timed tasks. LoadFromFile splits each non-blank
 * line with TSplitterTab, ParseLine fills a TCorvexMachine's texts and tasks, computePaths derives
 * its three per-scale files from the address, and ToBytes with FormatLine turns the list back into
 * lines. Once SetActive(true) has reset every task's NextTime and started the one-second timer,
 * TimerTick checks each enabled task against the injected clock, fires due ones through OnTask,
 * and writes the list back to FileName whenever its bytes differ from the file.
 */
#include "corvex_machine.h"

#include "core/base/files.h"
#include "core/file_kinds.h"
#include "core/base/rtl.h"
#include "core/scale_packing.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <climits>

namespace tmk {

bool TSplitterTab::Split(const AnsiString &line)
{
    // Adjacent TABs give empty fields, so a field's position is set by the number of TABs before
    // it.
    m_fields = line.split('\t');
    return true;
}

AnsiString TSplitterTab::Field(int i) const
{
    // ParseLine only asks for fields below Count(), so the "NULL" text never reaches a scale's
    // texts.
    return i >= 0 && i < m_fields.size() ? m_fields[i] : AnsiString("NULL");
}

// ---------------------------------------------------------------------------------------------

QString formatLinkDateTime(const QDateTime &dt)
{
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

namespace {

// Year-first dates with "-", "/" or "." between the parts, the time "H:m" or "H:m:s" after a
// blank or left out: the forms that link files of other installations hold.
QDateTime parseYearFirst(QStringView t)
{
    // nums holds year, month, day, hour, minute and second; count is how many numbers are finished
    // and digits the length of the one being read.
    int nums[6] = {0, 0, 0, 0, 0, 0};
    int count = 0, digits = 0;
    QChar dateSep;
    // Running one step past the end with a blank closes the last number like any other separator
    // would.
    for (int i = 0; i <= t.size(); ++i) {
        const QChar c = i < t.size() ? t[i] : QChar(u' ');
        if (c >= u'0' && c <= u'9') {
            // A seventh number, or a number of five or more digits, rejects the text.
            if (count >= 6 || ++digits > 4)
                return {};
            nums[count] = nums[count] * 10 + (c.unicode() - u'0');
            continue;
        }
        // A separator with no digits before it rejects the text: a leading one, or two in a row
        // such as two blanks before the time.
        if (digits == 0)
            return {};
        const bool end = i == t.size();
        ++count;
        digits = 0;
        if (end)
            break;
        // The first separator chooses the date's separator and the second must repeat it, so "-"
        // and "/" cannot be mixed in one date.
        if (count < 3) { // between the date's parts
            if (count == 1)
                dateSep = c;
            if (c != dateSep || (c != u'-' && c != u'/' && c != u'.'))
                return {};
        } else if ((count == 3 && c != u' ') || (count > 3 && c != u':')) {
            return {};
        }
    }
    // Three numbers are a date at midnight (hour, minute and second stay 0), five add hours and
    // minutes, six add seconds; four, a bare hour, is refused. Example: year, month, day and
    // "8:30" end with count 5 and a time of 08:30:00.
    if (count != 3 && count != 5 && count != 6)
        return {};
    // QDate and QTime check the ranges, so month 13 or minute 60 gives an invalid result rather
    // than a wrapped one.
    const QDate d(nums[0], nums[1], nums[2]);
    const QTime tm(nums[3], nums[4], nums[5]);
    return d.isValid() && tm.isValid() ? QDateTime(d, tm) : QDateTime();
}

} // namespace

QDateTime parseLinkDateTime(const QString &text)
{
    const QString t = rtl::trim(text);
    if (t.isEmpty())
        return {};
    // Year-first forms are tried before the locale, so such a text reads the same under every
    // system locale.
    if (const QDateTime dt = parseYearFirst(t); dt.isValid())
        return dt;
    const QLocale sys = QLocale::system();
    // Fallbacks in the system locale: its short date-time form, then its short date with the long
    // time (with seconds), then a short date alone, taken at midnight.
    QDateTime dt = sys.toDateTime(t, QLocale::ShortFormat);
    if (!dt.isValid())
        dt = sys.toDateTime(t, sys.dateFormat(QLocale::ShortFormat) + u' ' + sys.timeFormat(QLocale::LongFormat));
    if (!dt.isValid()) {
        const QDate d = sys.toDate(t, QLocale::ShortFormat);
        if (d.isValid())
            dt = QDateTime(d, QTime(0, 0));
    }
    return dt;
}

QString AddMinutesToTime(int minutes, const QString &hhmm)
{
    // Example: 90 minutes on "23:00" gives hours 1 and rest 30, and QTime::addSecs wraps to
    // "00:30".
    if (minutes < 0)
        return {};
    int hours = minutes / 60;
    const int rest = minutes % 60;
    // Exactly 24 hours (1440 to 1499 minutes) counts as 0 hours plus the rest, so 1450 minutes on
    // "10:00" gives "10:10"; 1500 and more is refused.
    if (hours == 24)
        hours = 0;
    if (hours > 23)
        return {};
    const QTime base = QTime::fromString(hhmm, QStringLiteral("hh:mm"));
    if (!base.isValid())
        return {};
    return base.addSecs(hours * 3600 + rest * 60).toString(QStringLiteral("hh:mm"));
}

void ComputeTaskNextTime(TCorvexTask &task, int days, const QDateTime &now)
{
    // With a Cycle of 1500 or more NextTime is empty, which no "hh:mm" clock text matches, so
    // CheckTask never fires the task again.
    if (task.Repeat == 1) {
        task.NextTime = AddMinutesToTime(task.Cycle, now.toString(QStringLiteral("hh:mm")));
    } else {
        // Days is 0 when the timer starts and 1 after a run, so after a run Start lies in the next
        // day and CheckTask's window test holds the task back until then.
        task.Start = task.Start.addDays(days);
        task.NextTime = task.Start.toString(QStringLiteral("hh:mm"));
    }
}

bool isScaleAddressText(const QString &text)
{
    return ParseScaleAddressText(text).has_value();
}

QString perScaleFilePath(const QString &dir, const QString &prefix, const QString &address)
{
    QString digits;
    // Dots are dropped and any other character empties the path; an empty address gives the prefix
    // alone. Example: serial number "1234" gives Dir + "DPLU1234".
    for (QChar c : address) {
        if (c == u'.')
            continue;
        if (c < u'0' || c > u'9')
            return {};
        digits += c;
    }
    return QDir(dir).filePath(prefix + digits);
}

// ---------------------------------------------------------------------------------------------

TCorvexMachine::TCorvexMachine(const QDateTime &now)
{
    // Each task's window starts and ends at the same moment until ParseLine or the user sets it.
    for (auto &t : tasks) {
        t.Start = now;
        t.End = now;
    }
}

void TCorvexMachine::ParseLine(const AnsiString &line, int lineNo, QList<LinkFileIssue> *issues)
{
    auto report = [&](LinkFileIssue::Kind k) {
        if (issues)
            issues->append({lineNo, k});
    };
    // The loop stops at the first control character, so this issue is reported once per line; TAB
    // is the separator and does not count.
    for (char c : line) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
            report(LinkFileIssue::ControlChars);
            break;
        }
    }

    TSplitterTab sp;
    sp.Split(line);
    const int n = sp.Count();
    // A short line is still taken: the columns it lacks read empty below.
    if (n < 11)
        report(LinkFileIssue::MissingColumns);
    if (n > 40)
        report(LinkFileIssue::ExtraFields);
    // A field the line lacks stays empty, so a short line is written back without invented texts.
    for (int i = 0; i < TextCount; ++i)
        texts[i] = i < n ? sp.Field(i) : AnsiString();

    // Numbers, dates and addresses are ASCII: bytes beyond it make them invalid either way.
    // The address is read here once; every run takes the target as it stands.
    target = LinkTarget::fromAddressText(QString::fromLatin1(texts[Address]));
    // An empty address is allowed; only a non-empty text that gives no usable target is reported.
    if (!target.isEmpty() && !target.usable())
        report(LinkFileIssue::BadAddress);

    // Fields 0 to 11 are texts, so the five tasks take five fields each from field 12 to 36;
    // fields 37 to 39 are not read, because LoadFromFile derives the paths from the address.
    int field = 12;
    // Each reader takes the next field; false ends the parsing (missing field or bad value).
    auto next = [&](auto convert) -> bool {
        // A line of 12 fields or fewer has no task fields and is not reported; a line that ends
        // partway through them is.
        if (field >= n) {
            if (n > 12)
                report(LinkFileIssue::IncompleteTasks);
            return false;
        }
        // A converter writes its member only on success, so the bad field and every field after it
        // keep the constructor's values.
        if (!convert(QString::fromLatin1(sp.Field(field)))) {
            report(LinkFileIssue::BadTaskField);
            return false;
        }
        ++field;
        return true;
    };
    // Each converter is bound to one task member and is called at once by next(), while that task
    // is still in place.
    auto toInt = [](int &out) {
        return [&out](const QString &s) {
            const auto v = rtl::tryStrToInt(s);
            if (v)
                out = *v;
            return v.has_value();
        };
    };
    auto toDate = [](QDateTime &out) {
        return [&out](const QString &s) {
            const QDateTime d = parseLinkDateTime(s);
            if (d.isValid())
                out = d;
            return d.isValid();
        };
    };
    // The first failure returns, so the tasks after it keep their defaults as well.
    for (auto &t : tasks) {
        if (!next(toInt(t.Enabled)) || !next(toDate(t.Start)) || !next(toDate(t.End)) || !next(toInt(t.Repeat))
            || !next(toInt(t.Cycle)))
            return;
    }
}

AnsiString TCorvexMachine::FormatLine() const
{
    QList<AnsiString> f;
    f.reserve(40);
    for (const auto &t : texts)
        f << t;
    for (const auto &t : tasks) {
        // 12 texts plus 5 times 5 task fields plus 3 paths make 40 fields; dates are written in
        // the one year-first form, whatever form they were read in.
        f << AnsiString::number(t.Enabled) << formatLinkDateTime(t.Start).toLatin1()
          << formatLinkDateTime(t.End).toLatin1() << AnsiString::number(t.Repeat) << AnsiString::number(t.Cycle);
    }
    f << toAnsi(DPLUPath) << toAnsi(UPLUPath) << toAnsi(HKPath);
    return f.join('\t');
}

// ---------------------------------------------------------------------------------------------

TMachineList::TMachineList(QObject *parent)
    : QObject(parent), m_timer(new QTimer(this)), m_clock([] { return QDateTime::currentDateTime(); })
{
    // The timer only runs after SetActive(true).
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TMachineList::TimerTick);
}

TMachineList::~TMachineList() = default;

void TMachineList::computePaths(TCorvexMachine &m) const
{
    // The address is trimmed, so blanks around it do not empty the paths.
    const QString address = rtl::trim(QString::fromLatin1(m.text(TCorvexMachine::Address)));
    m.DPLUPath = perScaleFilePath(Dir, QStringLiteral("DPLU"), address);
    m.UPLUPath = perScaleFilePath(Dir, QStringLiteral("UPLU"), address);
    m.HKPath = perScaleFilePath(Dir, QStringLiteral("HK"), address);
}

bool TMachineList::LoadFromFile(const QString &fileName, QString *error, QList<LinkFileIssue> *issues)
{
    Clear();
    // A file that cannot be read is not taken as the list's file, so the timer never writes
    // the empty list over it.
    FileName.clear();
    // A newly loaded file starts with no failure reported, so its first failed write is reported.
    m_saveFailing = false;
    QList<QByteArray> lines;
    if (!files::readAnsiLines(fileName, lines, error, kinds::linkFile()))
        return false;
    FileName = fileName;
    // One clock reading serves as the default Start and End of every task in the file.
    const QDateTime t = now();
    for (int i = 0; i < lines.size(); ++i) {
        // Blank lines still count in the numbering, so ids and issue line numbers follow the
        // file's lines and may skip numbers.
        if (rtl::trim(lines[i]).isEmpty()) {
            // An empty line is nothing; a line of NUL bytes is data the next save drops.
            const bool binary = std::any_of(lines[i].begin(), lines[i].end(),
                                            [](char c) { return quint8(c) < 0x20 && c != '\t'; });
            if (binary && issues)
                issues->append({i + 1, LinkFileIssue::DroppedLine});
            continue;
        }
        auto m = std::make_unique<TCorvexMachine>(t);
        m->ParseLine(lines[i], i + 1, issues);
        // The id field the file holds is replaced by the line number.
        m->texts[TCorvexMachine::Id] = AnsiString::number(i + 1);
        computePaths(*m);
        m_machines.push_back(std::move(m));
    }
    return true;
}

AnsiString TMachineList::ToBytes() const
{
    QList<AnsiString> lines;
    lines.reserve(int(m_machines.size()));
    for (const auto &m : m_machines)
        lines << m->FormatLine();
    return files::joinAnsiLines(lines);
}

bool TMachineList::SaveToFile(const QString &fileName, QString *error) const
{
    return files::writeAtomic(fileName, ToBytes(), error);
}

void TMachineList::AddOrUpdate(const AnsiString &id, const std::array<AnsiString, 11> &columns)
{
    // An existing scale keeps its tasks, their times and State; only texts 0 to 10 and the id are
    // replaced.
    TCorvexMachine *m = FindById(id);
    if (!m) {
        auto fresh = std::make_unique<TCorvexMachine>(now());
        for (auto &t : fresh->tasks)
            t.State = 1;
        // Keep the list in id order, so that line n of the saved file is grid row n again.
        const int key = rtl::strToIntDef(fromAnsi(id), INT_MAX);
        // The new scale goes before the first one with a greater numeric id, and an id that is no
        // number counts as INT_MAX, so it goes to the end. Example: ids 1, 2, 5 and new id 3 put
        // the scale before 5.
        auto pos = std::find_if(m_machines.begin(), m_machines.end(), [key](const auto &other) {
            return rtl::strToIntDef(fromAnsi(other->id()), INT_MAX) > key;
        });
        m = m_machines.insert(pos, std::move(fresh))->get();
    }
    for (int i = 0; i < 11; ++i)
        m->texts[i] = columns[i];
    m->texts[TCorvexMachine::Id] = id;
    // The target is read again because the address column may have changed.
    m->target = LinkTarget::fromAddressText(QString::fromLatin1(m->texts[TCorvexMachine::Address]));
}

TCorvexMachine *TMachineList::FindById(const AnsiString &id) const
{
    for (const auto &m : m_machines)
        if (m->id() == id)
            return m.get();
    return nullptr;
}

TCorvexMachine *TMachineList::GetMachine(int i) const
{
    return i >= 0 && i < Count() ? m_machines[i].get() : nullptr;
}

void TMachineList::Clear()
{
    m_machines.clear();
}

void TMachineList::SetActive(bool on)
{
    m_active = on;
    if (on) {
        // Days 0 recomputes NextTime without moving any daily task's Start.
        ResetNextTimes();
        m_timer->start();
    } else {
        m_timer->stop();
    }
}

void TMachineList::ResetNextTimes()
{
    const QDateTime t = now();
    for (auto &m : m_machines)
        for (auto &task : m->tasks)
            ComputeTaskNextTime(task, 0, t);
}

void TMachineList::CheckTask(TCorvexMachine *machine, TCorvexTask &task)
{
    if (task.Enabled != 1)
        return;
    const QDateTime t = now();
    // The timer ticks every second, so the minute matches on many ticks; the recompute before
    // firing moves a repeating task with a Cycle of a minute or more past this minute and a daily
    // task's Start into the next day.
    if (task.Start <= t && t <= task.End && t.toString(QStringLiteral("hh:mm")) == task.NextTime) {
        ComputeTaskNextTime(task, 1, t);
        FireTask(machine);
    }
}

void TMachineList::FireTask(TCorvexMachine *machine)
{
    // Busy is cleared before OnTask runs, so the handler sees the scale as not busy.
    machine->Busy = false;
    if (OnTask)
        OnTask(machine);
}

void TMachineList::TimerTick()
{
    // All tasks are checked before the write, so the NextTime and Start changes of this tick are
    // in the saved bytes.
    for (int i = 0; i < Count(); ++i) {
        TCorvexMachine *m = m_machines[i].get();
        for (auto &task : m->tasks)
            CheckTask(m, task);
    }
    // With no file loaded, or the file removed since, nothing is written, so the timer never makes
    // a file.
    if (FileName.isEmpty() || !QFileInfo::exists(FileName))
        return;
    const AnsiString bytes = ToBytes();
    QByteArray onDisk;
    // Unchanged bytes skip the write; a file that cannot be read falls through to writing.
    if (files::readAll(FileName, onDisk, nullptr, kinds::linkFile()) && onDisk == bytes)
        return;
    QString error;
    if (files::writeAtomic(FileName, bytes, &error)) {
        m_saveFailing = false;
        return;
    }
    // Only the first failure in a row is reported; a later success clears the flag so the next
    // failure is reported again.
    if (m_saveFailing)
        return;
    // Marked before the report: the report may wait for the user while the timer ticks on.
    m_saveFailing = true;
    if (OnSaveError)
        OnSaveError(FileName, error);
}

} // namespace tmk
