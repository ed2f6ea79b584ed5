/*
 * Drives the patrol self test over the grid's marked scales and feeds each result into a
 * SelfTestBook. RunSelfTest holds the transfer lock for the whole patrol. Each round it starts the
 * test on every scale, waits checkDelayMinutes, reads each result block, writes SELFTEST.ERR and
 * SELFTEST.LOG, waits patrolMinutes, and moves the status memo into the log. Each pass over the
 * scales goes through forServedRows, which opens the bus, walks the marked rows with English texts
 * and closes the bus again. An abort or a false step ends the loop.
 */
#include "scale_link/self_test_runs.h"

#include "core/scale_requests.h"
#include "core/scale_bus_comm.h"
#include "core/scale_identification.h"
#include "core/scale_packing.h"
#include "scale_link/scale_grid.h"
#include "scale_link/scale_transfer.h"
#include "core/base/files.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace tmk5824 {

namespace {

// Lines are joined with CR LF, one more CR LF ends the text, and it is written as UTF-8 through
// writeAtomic; `error` gets the reason when writing fails.
bool writeLines(const QString &path, const QStringList &lines, QString *error)
{
    return tmk::files::writeAtomic(path, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8(), error);
}

} // namespace

QString SelfTestRuns::logPath(const QString &programDir) { return programDir + QStringLiteral("/SELFTEST.LOG"); }
QString SelfTestRuns::errPath(const QString &programDir) { return programDir + QStringLiteral("/SELFTEST.ERR"); }

// Without a language file the key itself is the text.
QString SelfTestRuns::LangStr(const char *key) const
{
    const QString id = QLatin1String(key);
    return m_env.language ? m_env.language->LangStr(id) : id;
}

// Opens the transport, walks rows 1..98 and calls perScale(row, address, network) for each served
// row after its memo lines; perScale returns false to stop. False when the transport could not
// be opened or the run was aborted.
bool SelfTestRuns::forServedRows(const ScaleGrid &grid, PerScaleRules rules,
                                 const std::function<Visit(MarkedScale &)> &visit)
{
    tmk::TScaleBusComm &c = *m_env.comm;
    // tmCOM when IsSerialAddressInList finds a serial address in the grid, else tmTCPIP.
    const tmk::TMode runMode = IsSerialAddressInList(grid) ? tmk::tmCOM : tmk::tmTCPIP;
    c.setBroadCast(false);
    c.setMode(runMode);
    // A port that cannot be opened returns false before any row is walked.
    if (!c.SetActive(1, QString(), m_env.udpPort))
        return false;
    c.setPort(m_env.udpPort);
    // The self test speaks English whatever the language file, and asks no identification of
    // its own; an unusable address gets the refusal line only, and a scale that failed is not
    // disconnected.
    rules.sayInvalid = false;
    rules.letGoAfterFailedVisit = false;
    rules.okKey = "sOK";
    // Only these nine keys have English texts; any other key is shown as it stands.
    const auto english = [](const char *key) {
        static const std::pair<const char *, const char *> texts[] = {
            {"sDeptment", "Deptment:"}, {"sLabelScale", "Label Scale:"}, {"sSerialNo", "SerialNo:"},
            {"sStartAt", "Start at: "}, {"sConnect", "Connect"}, {"sError", "Error!"},
            {"sCommunicateError", "Communicate error!"}, {"sDisconnect", "Disconnect"}, {"sOK", "OK!"}};
        for (const auto &[k, v] : texts)
            if (qstrcmp(key, k) == 0)
                return QString::fromLatin1(v);
        return QString::fromLatin1(key);
    };
    const ScaleWalk walk{c, nullptr, grid, *m_env.status, english, *m_env.control, m_env.udpPort};
    forEachMarkedScale(walk, rules, visit);
    c.setMode(runMode);
    c.SetActive(0, QString(), m_env.udpPort);
    // An aborted walk reports false even though the port was opened and closed normally.
    return !m_env.control->abortRequested();
}

bool SelfTestRuns::StartSelfTest(const ScaleGrid &grid)
{
    // StartSelfTest is the only step that clears the abort flag, so each round begins without an
    // old abort.
    m_env.control->clearAbort();
    tmk::TScaleBusComm &c = *m_env.comm;
    StatusSink &s = *m_env.status;
    return forServedRows(grid, {}, [&](MarkedScale &scale) {
        s.addLine(QStringLiteral("Start self test..."));
        // The record carries no defined content; the scale is left connected while it tests.
        if (!tmk::req::sendSub(c, tmk::req::SelfTest)) {
            s.addLine(QStringLiteral("Communicate error!"));
            return Visit::Failed;
        }
        s.setRowMark(scale.row, MarkOk);
        s.addLine(QStringLiteral("OK!"));
        return Visit::Done;
    });
}

bool SelfTestRuns::CheckSelfTestResults(const ScaleGrid &grid, int round)
{
    tmk::TScaleBusComm &c = *m_env.comm;
    StatusSink &s = *m_env.status;
    // Stores the row's serial number, text, network flag and round in the book before anything is
    // read. Rows that fail or cannot be reached therefore still appear in the summary.
    const auto serve = [&](int row) {
        const tmk::LinkTarget target = grid.target(row);
        m_book.serve(row, target.serialNumber, target.text, target.isNetwork(), round);
    };
    PerScaleRules rules;
    // A scale that cannot be reached counts as a communication error of the round.
    rules.unreached = [&](int row, bool) {
        serve(row);
        if (!m_env.control->abortRequested())
            m_book.addCommError(row, false);
    };
    return forServedRows(grid, rules, [&](MarkedScale &scale) {
        const int row = scale.row;
        serve(row);
        // The identification block is read only to learn the PLU type the PC sees. An empty answer
        // counts as a communication error with the scale connected.
        const QByteArray id = tmk::ReadIdentificationBlock(c);
        bool ok = !id.isEmpty();
        if (ok) {
            ScaleProfile profile;
            ApplyIdentification(profile, id, 0);
            s.addLine(QStringLiteral("Check self test result..."));
            const std::optional<QByteArray> results =
                tmk::req::readBlock(c, kSelfTestResultBlock, memorySelector(MemoryKind::Ram));
            ok = results.has_value();
            if (ok)
                m_book.addResult(row, profile.PluType, reinterpret_cast<const quint8 *>(results->constData()),
                                 QDateTime::currentDateTime());
        }
        if (!ok) {
            s.addLine(QStringLiteral("Communicate error!"));
            if (!m_env.control->abortRequested())
                m_book.addCommError(row, true);
            return Visit::Failed;
        }
        return Visit::Ok;
    });
}

// Checks the abort flag about every 20 ms and pumps events for up to 50 ms each time, so the
// window keeps answering; an abort seen at any check ends the wait with false. A wait of 0 seconds
// returns at once with the abort state.
bool SelfTestRuns::DelaySeconds(int seconds)
{
    const QDateTime until = QDateTime::currentDateTime().addSecs(seconds);
    m_env.status->addLine(QStringLiteral("Delay %1 seconds...").arg(seconds) + QStringLiteral("Until:")
                          + until.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    QDeadlineTimer deadline(qint64(seconds) * 1000);
    while (!deadline.hasExpired()) {
        if (m_env.control->abortRequested())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return !m_env.control->abortRequested();
}

// Both files are tried even when the first fails, and each failure appends its own text.
// SELFTEST.ERR holds the whole patrol's summary so far and SELFTEST.LOG every round's lines, so
// each round rewrites both with more content.
bool SelfTestRuns::saveFiles(const QDateTime &roundEnd, QStringList *errors)
{
    QString error;
    if (!writeLines(errPath(m_env.programDir), m_book.errLines(roundEnd), &error))
        errors->append(error);
    if (!writeLines(logPath(m_env.programDir), m_book.logLines(), &error))
        errors->append(error);
    return errors->isEmpty();
}

bool SelfTestRuns::RunSelfTest(const ScaleGrid &grid)
{
    // Not acquired means another run holds the lock; nothing is started or written.
    TransferRun run(*m_env.control, *m_env.status, *m_env.log);
    if (!run.acquired())
        return false;
    m_book.start(QDateTime::currentDateTime());
    // Rounds count from 1 with no upper limit; only a false step or an abort ends the loop.
    for (int round = 1;; ++round) {
        m_book.beginRound(round);
        // A false step skips saving, so the files keep the last complete round.
        if (!StartSelfTest(grid) || !DelaySeconds(m_settings.checkDelayMinutes * 60)
            || !CheckSelfTestResults(grid, round))
            break;
        QStringList errors;
        if (!saveFiles(QDateTime::currentDateTime(), &errors))
            for (const QString &e : std::as_const(errors))
                run.line(e);
        // The patrol wait follows the save, so the files are on disk while the scales sit idle.
        const bool goOn = DelaySeconds(m_settings.patrolMinutes * 60);
        m_env.log->append(m_env.status->lines());
        m_env.status->beginRun();   // the memo starts afresh each round
        if (!goOn)
            break;
    }
    // finish runs after any break, and true is returned even when the patrol ended on a failure or
    // an abort.
    run.finish(QStringLiteral("Last check self test:"));
    return true;
}

} // namespace tmk5824
