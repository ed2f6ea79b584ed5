#pragma once
// The patrol self test over the selected scales of the grid: start the scales' self test, wait,
// read and evaluate the results, write SELFTEST.LOG and SELFTEST.ERR, wait, and again, until
// the run is aborted. Runs against the simulated scale in the tests.
#include "scale_link/self_test.h"
#include "scale_link/service_runs.h"

namespace tmk5824 {

class ScaleGrid;

class SelfTestRuns {
public:
    SelfTestRuns(ServiceRuns::Env env, SelfTestSettings settings) : m_env(std::move(env)), m_book(settings), m_settings(settings) {}

    // The whole patrol; false when another run holds the lock. The path of SELFTEST.ERR to open
    // when the run ends.
    bool RunSelfTest(const ScaleGrid &grid);

    // One pass of each step, for the patrol and the tests.
    bool StartSelfTest(const ScaleGrid &grid);
    bool CheckSelfTestResults(const ScaleGrid &grid, int round);
    // Pumps events for `seconds`; false when the abort flag ended the wait.
    bool DelaySeconds(int seconds);

    SelfTestBook &book() { return m_book; }
    static QString logPath(const QString &programDir);
    static QString errPath(const QString &programDir);
    // Writes both files of the round; false when one cannot be written, with the file's name and
    // the system's reason in *errors.
    bool saveFiles(const QDateTime &roundEnd, QStringList *errors);

private:
    // The walk over the marked scales with the self test's own texts and rules.
    bool forServedRows(const ScaleGrid &grid, PerScaleRules rules, const std::function<Visit(MarkedScale &)> &visit);
    QString LangStr(const char *key) const;

    ServiceRuns::Env m_env;
    SelfTestBook m_book;
    SelfTestSettings m_settings;
};

} // namespace tmk5824
