/*
 * Works out when each of the four scheduled jobs runs next, starts them from a periodic tick, and
 * watches an update file for changes to send. jobTiming reads one job's fields out of the
 * settings; normalisedSchedule clamps them; ComputeNextRunTime turns them into a next time;
 * scheduleHint picks the time to show. Schedule::setSettings normalises the settings and renews
 * every job. tick then checks the jobs in a fixed order, and start renews a job's time before
 * running it. UpdateFileWatch keeps a copy of the watched file, with its write time, and builds a
 * changes file from each new version.
 */
#include "schedule.h"

#include "core/base/user_text.h"
#include "core/base/files.h"
#include "core/file_kinds.h"
#include "core/language.h"

#include <QFile>
#include <QFileInfo>

namespace tmk5824 {

// Gathers one job's daily flag, cyclic flag, hour, minute and cycle in seconds. Download and
// upload-account cycles are whole minutes; update PLU and update price add their extra seconds, so
// interval 2 with secs 30 gives 150. An unknown job leaves t as JobTiming's defaults.
JobTiming jobTiming(const ScheduleSettings &s, int job)
{
    JobTiming t;
    switch (job) {
    case JobDownloadPlu:
        t = {s.useDailyDownloadPLU, s.useCycDownloadPLU, s.downloadHour, s.downloadMinute, s.cycDownloadPLUInterval * 60};
        break;
    case JobUpdatePlu:
        t = {s.useDailyUpdatePLU, s.useCycUpdatePLU, s.updateHour, s.updateMinute,
             s.cycUpdatePLUInterval * 60 + s.cycUpdatePLUSecs};
        break;
    case JobUpdatePrice:
        t = {s.useDailyUpdatePrice, s.useCycUpdatePrice, s.updatePriceHour, s.updatePriceMinute,
             s.cycUpdatePriceInterval * 60 + s.cycUpdatePriceSecs};
        break;
    case JobUpdatePluAndUpload:
        t = {s.useDailyUploadAccount, s.useCycUploadAccount, s.uploadAccountHour, s.uploadAccountMinute,
             s.cycUploadAccountInterval * 60};
        break;
    default:
        break;
    }
    return t;
}

ScheduleSettings normalisedSchedule(const ScheduleSettings &s, QStringList *problems)
{
    ScheduleSettings n = s;
    // Clamps a field in place and, when problems is given, records the key, the old value, the
    // range and the value used; DownloadHour=25 becomes 23.
    const auto bound = [&](int &value, int low, int high, const char *key) {
        const int fixed = qBound(low, value, high);
        if (fixed != value && problems)
            problems->append(QStringLiteral("[Schedule] %1=%2 is out of range %3..%4; %5 is used.")
                                 .arg(QLatin1String(key))
                                 .arg(value)
                                 .arg(low)
                                 .arg(high)
                                 .arg(fixed));
        value = fixed;
    };
    bound(n.downloadHour, 0, 23, "DownloadHour");
    bound(n.downloadMinute, 0, 59, "DownloadMinute");
    bound(n.updateHour, 0, 23, "UpdateHour");
    bound(n.updateMinute, 0, 59, "UpdateMinute");
    bound(n.updatePriceHour, 0, 23, "UpdatePriceHour");
    bound(n.updatePriceMinute, 0, 59, "UpdatePriceMinute");
    bound(n.uploadAccountHour, 0, 23, "UploadAccountHour");
    bound(n.uploadAccountMinute, 0, 59, "UploadAccountMinute");
    // Cycle intervals are minutes of at most one day; the extra seconds also stop at one day.
    constexpr int kDayMinutes = 24 * 60;
    bound(n.cycDownloadPLUInterval, 0, kDayMinutes, "CycDownloadPLUInterval");
    bound(n.cycUpdatePLUInterval, 0, kDayMinutes, "CycUpdatePLUInterval");
    bound(n.cycUpdatePriceInterval, 0, kDayMinutes, "CycUpdatePriceInterval");
    bound(n.cycUploadAccountInterval, 0, kDayMinutes, "CycUploadAccountInterval");
    bound(n.cycUpdatePLUSecs, 0, 24 * 3600, "CycUpdatePLUSecs");
    bound(n.cycUpdatePriceSecs, 0, 24 * 3600, "CycUpdatePriceSecs");
    static const char *const names[] = {"Download PLU", "Update PLU", "Update price", "Update PLU and upload account"};
    // Checked after clamping: an enabled cyclic job with a zero cycle is only reported, since
    // ComputeNextRunTime then runs it once a day.
    for (int job = 0; job < kScheduleJobs; ++job) {
        const JobTiming t = jobTiming(n, job);
        if (t.on && t.cyclic && t.cycleSeconds <= 0 && problems)
            problems->append(QStringLiteral("[Schedule] %1 repeats every 0 seconds; it runs once a day at %2.")
                                 .arg(QLatin1String(names[job]))
                                 .arg(QTime(t.hour, t.minute).toString(QStringLiteral("HH:mm"))));
    }
    return n;
}

QDateTime ComputeNextRunTime(const ScheduleSettings &s, int job, const QDateTime &now)
{
    const JobTiming j = jobTiming(s, job);
    const QDateTime t(now.date(), QTime(0, 0));
    // Today's midnight plus the job's hour and minute.
    const QDateTime daily = t.addSecs(qint64(j.hour) * 3600 + qint64(j.minute) * 60);
    // At or before the daily time, the next run is the daily time itself. After it, the run is the
    // first multiple of the cycle past now, counted from the daily time: with 08:00, a cycle of
    // 3600 and now 10:30, elapsed is 9000 and 9000/3600+1=3, giving 11:00. A result on the next
    // date becomes tomorrow's daily time, so cycles restart each day.
    if (j.cyclic && j.cycleSeconds > 0) {
        if (!(now > daily))
            return daily;
        const qint64 elapsed = daily.secsTo(now);
        const qint64 c = j.cycleSeconds;
        const QDateTime next = daily.addSecs((elapsed / c + 1) * c);
        return next.date() > now.date() ? daily.addDays(1) : next;
    }
    // Without a usable cycle, the run is today's time if now has not passed it, else the same time
    // tomorrow.
    return now > daily ? daily.addDays(1) : daily;
}

QString scheduleHint(const ScheduleSettings &s, const std::array<QDateTime, kScheduleJobs> &next,
                     const std::function<QString(const QString &)> &text, const QString &title)
{
    QDateTime best;
    QString id;
    // Keeps the earliest next time among the enabled jobs. An `always` entry replaces whatever
    // came before even if it is later, so the order of the calls below decides the result: auto
    // update overrides download, and later jobs replace it only when earlier.
    const auto take = [&](bool on, int job, const char *textId, bool always) {
        if (!on)
            return;
        if (always || best.isNull() || next[size_t(job)] < best) {
            best = next[size_t(job)];
            id = QLatin1String(textId);
        }
    };
    take(s.useDailyDownloadPLU, JobDownloadPlu, "sNextDownloadPLU", true);
    take(s.useDailyUpdatePLU, JobUpdatePlu, "sNextUpdatePLU", false);
    // Auto update shows the update-PLU job's next time under its own text.
    take(s.useDailyAutoUpdatePLU, JobUpdatePlu, "sAutoUpdatePLU", true);
    take(s.useDailyUpdatePrice, JobUpdatePrice, "sNextUpdatePrice", false);
    take(s.useDailyUploadAccount, JobUpdatePluAndUpload, "sNextUpdatePLUAndUploadAccount", false);
    // With no job enabled the hint is just the title.
    if (id.isEmpty())
        return title;
    return text(id) + best.toString(QStringLiteral("HH:mm:ss"));
}

QString defaultScheduleText(const QString &id)
{
    static const struct {
        const char *id, *text;
    } texts[] = {
        {"sNextDownloadPLU", "Next download PLU:"},
        {"sNextUpdatePLU", "Next update PLU:"},
        {"sAutoUpdatePLU", "Update PLU on file change, next:"},
        {"sNextUpdatePrice", "Next update price:"},
        {"sNextUpdatePLUAndUploadAccount", "Next update PLU and upload account:"},
        {"sScheduleDownloadPLU", "Scheduled download PLU"},
        {"sScheduleUpdatePLU", "Scheduled update PLU"},
        {"sScheduleUpdatePrice", "Scheduled update price"},
        {"sScheduleUpdatePLUAndUploadAccount", "Scheduled update PLU and upload account"},
    };
    // Unknown ids come back unchanged, so a missing text still shows its id.
    for (const auto &t : texts)
        if (id == QLatin1String(t.id))
            return QLatin1String(t.text);
    return id;
}

// --- the watch of the update file ------------------------------------------------------------------

namespace {

bool isSheet(const QString &path)
{
    const QString ext = QFileInfo(path).suffix().toUpper();
    // The extension is compared without case.
    return ext == QLatin1String("TXP") || ext == QLatin1String("TXU");
}

// Copies the file with its last-write time, so that the next look compares equal.
bool copyWithTime(const QString &from, const QString &to)
{
    // Removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(to);
    if (!QFile::copy(from, to))
        return false;
    QFile f(to);
    // The write time is set only when the copy opens; the result reflects the copy alone.
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(QFileInfo(from).lastModified(), QFileDevice::FileModificationTime);
    return true;
}

} // namespace

// True when the watched file has something to send, which is left in the changes file, or when the
// user confirmed a file that failed validation.
bool UpdateFileWatch::CheckUpdateFileChange(const QString &name)
{
    const QString source = tmk::files::mapWindowsPath(name, m_env.workDir);
    const QString copy = tmk::files::findNoCase(m_env.workDir, copyName());
    const QString changes = tmk::files::findNoCase(m_env.workDir, changesName());
    const auto note = [this](const QString &t) {
        if (m_env.note)
            m_env.note(t);
    };
    if (name.trimmed().isEmpty() || !QFileInfo(source).isFile())
        return false;
    // Nothing is copied or compared of a file past the bound of its kind (a sheet, another
    // maker's list), as no reader of the run would take it; said once for each state of it.
    // Reading the file to find that out is only done when it has changed: a file refused in
    // this state, or with the time of the copy, is not read again at every tick.
    const QFileInfo seen(source);
    // Size and millisecond time together; a refused file is skipped until either of them changes.
    const QString state = QString::number(seen.size()) + u'\n' + seen.lastModified().toString(Qt::ISODateWithMs);
    if (state == m_refused)
        return false;
    // A copy with the same write time means this version was already handled, so nothing is read.
    if (QFileInfo(copy).isFile() && seen.lastModified() == QFileInfo(copy).lastModified())
        return false;
    QString refusal;
    if (!tmk::files::checkReadable(source, isSheet(source) ? tmk::kinds::pluSheet() : tmk::kinds::pluList(), &refusal)) {
        m_refused = state;
        note(QStringLiteral("The update file is not looked at: %1 It is looked at again when it changes.").arg(refusal));
        return false;
    }
    // Cleared so that a later refusal of a new state is noted again.
    m_refused.clear();
    tmk::PluImportSettings settings = m_env.importSettings ? m_env.importSettings() : tmk::PluImportSettings();
    settings.workFolder = m_env.workDir;

    // With no copy yet, sheets are copied whole as the changes. Lists are converted into the
    // changes file, and the result is whether that file now exists.
    if (!QFileInfo(copy).isFile()) {
        // First look: the whole file is what changed.
        QFile::remove(changes);   // never send the changes of an earlier file
        if (!copyWithTime(source, copy)) {
            note(QStringLiteral("The update file %1 could not be copied to %2.").arg(source, copy));
            return false;
        }
        if (isSheet(source)) {
            if (!QFile::copy(source, changes)) {
                note(QStringLiteral("The update file %1 could not be copied to %2.").arg(source, changes));
                return false;
            }
            return true;
        }
        QStringList lines;
        QString error;
        QList<tmk::LineError> errors;
        if (!tmk::readUserLines(source, lines, &error, tmk::kinds::pluList())
            || !tmk::ImportPluText(lines, changesName(), settings, &errors, &error)) {
            note(QStringLiteral("The update file %1 was not converted: %2")
                     .arg(source, errors.isEmpty() ? error : QStringLiteral("line %1: %2").arg(errors[0].line).arg(errors[0].message)));
            return false;
        }
        return QFileInfo::exists(changes);
    }

    // Only lists are validated, and only when a language file is set. Declining leaves the copy's
    // time unchanged, so the next tick asks again.
    bool confirmed = false;
    if (!isSheet(source) && m_env.language) {
        QString why;
        if (!tmk::ValidateImportFile(source, settings, *m_env.language, &why)) {
            if (!m_env.confirmImport || !m_env.confirmImport(source, why))
                return false;   // looked at again at the next tick: the copy is left as it was
            confirmed = true;
            if (m_env.importSettings) {   // the dialog may have changed the map
                settings = m_env.importSettings();
                settings.workFolder = m_env.workDir;
            }
        }
    }
    // The earlier changes are removed before the comparison.
    QFile::remove(changes);
    QList<tmk::LineError> errors;
    QString error;
    const bool changed = tmk::DiffPluFiles(source, copy, settings, &errors, &error);
    if (!errors.isEmpty())
        note(QStringLiteral("The update file %1: line %2: %3").arg(source).arg(errors[0].line).arg(errors[0].message));
    else if (!error.isEmpty())
        note(QStringLiteral("The update file %1: %2").arg(source, error));
    // The copy is refreshed even after errors, so this version is not compared again; a failed
    // copy is only noted.
    if (!copyWithTime(source, copy))
        note(QStringLiteral("The update file %1 could not be copied to %2.").arg(source, copy));
    // A confirmed file counts as changed even when the comparison found nothing.
    return changed || confirmed;
}

// --- the schedule ----------------------------------------------------------------------------------

void Schedule::setSettings(const ScheduleSettings &s)
{
    QStringList problems;
    // Problems are logged one by one, then all four jobs get fresh next times.
    m_settings = normalisedSchedule(s, &problems);
    if (m_env.log)
        for (const QString &p : problems)
            m_env.log(p);
    for (int job = 0; job < kScheduleJobs; ++job)
        renew(job);
}

void Schedule::renew(int job)
{
    // The clock is injectable; each renew also rebuilds the hint shown for all jobs.
    const QDateTime now = m_env.clock ? m_env.clock() : QDateTime::currentDateTime();
    m_next[size_t(job)] = ComputeNextRunTime(m_settings, job, now);
    // Without a text function the ids themselves are shown.
    m_hint = scheduleHint(m_settings, m_next, m_env.text ? m_env.text : [](const QString &id) { return id; },
                          m_env.title);
    if (m_env.hint)
        m_env.hint(m_hint);
}

bool Schedule::due(int job, const QDateTime &now) const
{
    // Strictly after the next time; since start renews that time first, each next time starts at
    // most one run.
    return jobTiming(m_settings, job).on && now > m_next[size_t(job)];
}

void Schedule::start(int job, bool fromWatch, bool needActive)
{
    static const char *const logIds[] = {"sScheduleDownloadPLU", "sScheduleUpdatePLU", "sScheduleUpdatePrice",
                                         "sScheduleUpdatePLUAndUploadAccount"};
    // A transfer going (a queued scale, a command): the job waits for a later tick.
    if (m_env.busy && m_env.busy())
        return;
    // Read before restore, so the window can be minimised again after the run.
    const bool wasInTray = m_env.inTray && m_env.inTray();
    // Without a restore callback the window counts as free.
    const bool free = m_env.restore ? m_env.restore() : true;
    // Returning before renew keeps the job due, so a later tick retries it.
    if (needActive && !free)
        return;   // a dialog is open: its next time stays, a later tick tries again
    // Renewed before the run, so the job is not due again when the run ends.
    renew(job);
    if (m_env.log)
        m_env.log(m_env.text ? m_env.text(QLatin1String(logIds[job])) : QLatin1String(logIds[job]));
    if (m_env.run)
        m_env.run(job, fromWatch);
    if (wasInTray && m_env.minimize)
        m_env.minimize();
}

// Download comes first and does not need a free window. The file watch runs next, and only while
// no transfer is busy. The timed updates and upload come last and need the window free. Now is
// read again for each check, since a run in between takes time.
void Schedule::tick()
{
    const auto now = [this] { return m_env.clock ? m_env.clock() : QDateTime::currentDateTime(); };
    if (due(JobDownloadPlu, now()))
        start(JobDownloadPlu, false, false);
    if (m_settings.useDailyAutoUpdatePLU && m_env.watchedFile && m_env.updateFileChanged
        && !(m_env.busy && m_env.busy())) {
        const QString name = m_env.watchedFile();
        // The status shows the watched file's path under the work folder before it is checked.
        if (m_env.status)
            m_env.status(m_env.workDir + u'/' + name);
        if (m_env.updateFileChanged(name))
            start(JobUpdatePlu, true, false);
    }
    if (due(JobUpdatePlu, now()))
        start(JobUpdatePlu, false, true);
    if (due(JobUpdatePrice, now()))
        start(JobUpdatePrice, false, true);
    if (due(JobUpdatePluAndUpload, now()))
        start(JobUpdatePluAndUpload, false, true);
}

} // namespace tmk5824
