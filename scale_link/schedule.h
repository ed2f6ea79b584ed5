#pragma once
// The schedule of the scale-link program: four jobs (Download PLU, Update PLU, Update price,
// Update PLU and upload account) for every selected scale, each once a day at its time or, from
// that time on, every so many minutes; and the watch of the first grid row's update file, which
// starts Update PLU with the changed lines. ComputeNextRunTime is pure; Schedule keeps the four
// next times and does the work of one tick of the 6-second schedule timer through its Env, so
// tests drive it with their own clock and runs. UpdateFileWatch keeps the copy of the watched
// file (autoplusv.txu) and writes the changed lines to autowri.txm.
#include "core/plu_import.h"
#include "scale_link/corvex_settings.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

namespace tmk {
class LanguageFile;
}

namespace tmk5824 {

enum ScheduleJob { JobDownloadPlu = 0, JobUpdatePlu = 1, JobUpdatePrice = 2, JobUpdatePluAndUpload = 3 };
constexpr int kScheduleJobs = 4;

// One job's keys of [Schedule].
struct JobTiming {
    bool on = false;          // UseDaily...
    bool cyclic = false;      // UseCyc...
    int hour = 0, minute = 0;
    int cycleSeconds = 0;     // interval x 60, plus the extra seconds of Update PLU and Update price
};
JobTiming jobTiming(const ScheduleSettings &s, int job);

// The settings with every time brought into its range (hours 0..23, minutes 0..59, no negative
// interval or seconds); a line for each value that had to be changed, and for each cyclic job
// whose cycle is 0 seconds (it then runs at its daily time alone).
ScheduleSettings normalisedSchedule(const ScheduleSettings &s, QStringList *problems = nullptr);

// The job's next run time seen at `now`: the daily time t of today; a cyclic job the first cycle
// point after now (from t on), or t of tomorrow when that point falls on a later day; any other
// job t, or t of tomorrow when now is later. A cycle of 0 seconds counts as no cycle.
QDateTime ComputeNextRunTime(const ScheduleSettings &s, int job, const QDateTime &now);

// The tray hint: the text of the job that runs first and its time as "HH:mm:ss"; the title when
// no job is on. `text` gives the language text of an id.
QString scheduleHint(const ScheduleSettings &s, const std::array<QDateTime, kScheduleJobs> &next,
                     const std::function<QString(const QString &)> &text, const QString &title);

// The English text of a schedule text id (the tray hint and day-log texts), for a language file
// of an older release that does not hold it; the id itself for any other id.
QString defaultScheduleText(const QString &id);

// The watched update file against its last-seen copy.
class UpdateFileWatch {
public:
    struct Env {
        QString workDir;
        std::function<tmk::PluImportSettings()> importSettings;   // the import map of now
        const tmk::LanguageFile *language = nullptr;              // the import check's messages
        // A file that fails the import check: the import settings dialog for it; true when the
        // user confirmed it.
        std::function<bool(const QString &path, const QString &why)> confirmImport;
        // Problems met (a file that cannot be read or converted); they go to the day log.
        std::function<void(const QString &)> note;
    };
    explicit UpdateFileWatch(Env env) : m_env(std::move(env)) {}
    Env &env() { return m_env; }

    static QString copyName() { return QStringLiteral("autoplusv.txu"); }
    static QString changesName() { return QStringLiteral("autowri.txm"); }

    // True when the file (relative to the work folder) is new or has changed since it was last
    // seen, after its changed lines were written to autowri.txm. A file past the bound of its
    // kind is neither copied nor compared: that is noted once until the file changes.
    bool CheckUpdateFileChange(const QString &name);

private:
    Env m_env;
    QString m_refused;   // the size and time of the file when it was last refused
};

class Schedule {
public:
    struct Env {
        std::function<QDateTime()> clock;
        std::function<QString(const QString &)> text;   // language texts
        QString title;                                   // the hint with no job on
        std::function<bool()> busy;                      // a transfer holds the lock
        std::function<bool()> inTray;
        // Restores the application and brings it to the front; true when the main window is
        // then free to start a run (no dialog of the user's is open).
        std::function<bool()> restore;
        std::function<void()> minimize;                  // back into the tray
        std::function<void(const QString &)> log;        // one line of the day log
        std::function<void(const QString &)> status;     // the status bar
        std::function<void(const QString &)> hint;       // the tray hint
        // Runs the job's transfer for the selected scales; `fromWatch`: Update PLU with the
        // watch's changed lines.
        std::function<void(int job, bool fromWatch)> run;
        std::function<QString()> watchedFile;            // update file of grid row 1
        std::function<bool(const QString &name)> updateFileChanged;
        QString workDir;                                 // shown with the watched file
    };

    explicit Schedule(Env env) : m_env(std::move(env)) {}
    Env &env() { return m_env; }

    // New settings (at start and after the preferences): brought into range (the problems go to
    // the day log once) and all four next times computed.
    void setSettings(const ScheduleSettings &s);
    const ScheduleSettings &settings() const { return m_settings; }
    // Renews the job's next time and the tray hint.
    void renew(int job);
    QDateTime nextTime(int job) const { return m_next[size_t(job)]; }
    QString hint() const { return m_hint; }

    // One tick of the schedule timer: the jobs that are due, in order. A due job that finds a
    // transfer going, or a dialog open, waits for a later tick with its next time unchanged.
    void tick();

private:
    bool due(int job, const QDateTime &now) const;
    void start(int job, bool fromWatch, bool needActive);

    Env m_env;
    ScheduleSettings m_settings;
    std::array<QDateTime, kScheduleJobs> m_next;
    QString m_hint;
};

} // namespace tmk5824
