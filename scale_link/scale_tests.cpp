/*
 * Checks the link to the scales and builds the test and line-status output. NetworkTest refuses
 * while another run is busy, picks serial mode when any row's target is a serial number and TCP/IP
 * otherwise, opens the transport, takes the TransferRun lock, reads ROM block 0 from each
 * addressed scale and writes the status lines as the report. DetectPort tries COM1 to COM4 in
 * order with the given serial number and reports each port's state through its callbacks. The
 * remaining helpers choose the detection serial number and format one line-status row per address.
 */
#include "scale_link/scale_tests.h"

#include "core/scale_requests.h"
#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/scale_bus_comm.h"
#include "core/scale_packing.h"
#include "scale_link/scale_grid.h"
#include "scale_link/scale_transfer.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace tmk5824 {

namespace {

// Used when the profile holds a negative serial number.
constexpr quint32 kDefaultDetectSerial = 77343338;

QString text(const ServiceRuns::Env &env, const char *key)
{
    const QString id = QLatin1String(key);
    // Without a language the key itself is used, and a LangStr result equal to the key counts as
    // untranslated.
    const QString t = env.language ? env.language->LangStr(id) : id;
    if (t != id)
        return t;
    // Texts that a language file of older releases may not hold.
    static const std::pair<const char *, const char *> fallbacks[] = {
        {"sConnect", "Connect"}, {"sDisconnect", "Disconnect"}, {"sError", "Error!"}, {"sCommunicateError", "Communicate error!"},
        {"sDeptment", "Deptment:"}, {"sLabelScale", "Label Scale:"}, {"sSerialNo", "SerialNo:"},
        {"sInvalidSerialNo", "is not a valid serial no. Skiped!"}};
    for (const auto &[k, v] : fallbacks)
        if (id == QLatin1String(k))
            return QString::fromUtf8(v);
    // A key with no fallback returns the key text unchanged.
    return t;
}

} // namespace

QString TestReportPath(const QString &linkFile, const QString &currentDir)
{
    if (linkFile.isEmpty())
        return QDir(currentDir).filePath(QStringLiteral("noname.tst"));
    const QFileInfo info(linkFile);
    // "a.b.lnk" becomes "a.b.Tst" in the same folder, since completeBaseName keeps every dot but
    // the last.
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".Tst"));
}

std::optional<QString> NetworkTest(ServiceRuns::Env &env, const ScaleGrid &grid, const QString &reportPath,
                                   QString *error)
{
    if (env.control->isBusy())
        return std::nullopt;
    env.control->clearAbort();
    tmk::TScaleBusComm &c = *env.comm;
    // A single row with a serial address switches the whole test to serial mode.
    const tmk::TMode runMode = IsSerialAddressInList(grid) ? tmk::tmCOM : tmk::tmTCPIP;
    c.setBroadCast(false);
    c.setMode(runMode);
    if (!c.SetActive(1, QString(), env.udpPort)) {
        // The test ends here, and says why.
        if (error)
            *error = c.lastStatus();
        return std::nullopt;
    }
    c.setPort(env.udpPort);
    TransferRun run(*env.control, *env.status, *env.log);   // holds the lock, shows the window
    if (!run.acquired()) {
        // The transport opened above is closed again before giving up, so a refused lock leaves
        // nothing open.
        c.SetActive(0, QString(), env.udpPort);
        return std::nullopt;
    }

    // Every row with an address, whatever its flag; ROM block 0 stands for the identification,
    // and a scale that does not answer it is not disconnected.
    PerScaleRules rules;
    rules.needFlag = false;
    rules.startTime = false;
    rules.okKey = "sTestOK";
    // A scale that fails the read stays connected instead of being let go.
    rules.letGoAfterFailedVisit = false;
    const ScaleWalk walk{c, nullptr, grid, *env.status, [&env](const char *key) { return text(env, key); }, *env.control, env.udpPort};
    forEachMarkedScale(walk, rules, [&](MarkedScale &) {
        if (tmk::req::readBlock(c, 0))
            return Visit::Ok;
        run.line(text(env, "sCommunicateError"));
        return Visit::Failed;
    });
    c.setMode(runMode);
    c.SetActive(0, QString(), env.udpPort);
    // The closing line is added before the lines are written, so the report ends with it.
    run.line(QStringLiteral("\r\n\r\n") + text(env, "sLastTest")
             + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // In the language's ANSI code page, as the day log beside it.
    if (!tmk::files::writeAtomic(reportPath, tmk::toAnsi(env.status->lines().join(QStringLiteral("\r\n"))) + "\r\n",
                                 error))
        return QString();
    return reportPath;
}

quint32 DetectSerialNo(qint64 profileSerial)
{
    // A non-negative profile value is kept, cut to 32 bits.
    return profileSerial < 0 ? kDefaultDetectSerial : quint32(profileSerial);
}

quint32 DetectSerialFromText(const QString &text)
{
    const tmk::LinkTarget target = tmk::LinkTarget::fromAddressText(text);
    // Any text that does not parse as a serial address gives the fallback.
    return target.isSerial() ? target.serialNumber : kDetectSerialFallback;
}

int DetectPort(const PortDetection &d)
{
    tmk::TScaleBusComm &c = *d.comm;
    c.setBroadCast(false);
    c.setMode(tmk::tmCOM);
    for (int port = 1; port <= 4; ++port) {
        if (d.show)
            d.show(port, PortState::Testing);
        c.setCommName(QStringLiteral("COM%1").arg(port));
        bool found = false;
        // A port that cannot be opened counts as not found; only an opened port is closed again.
        if (c.SetActive(1, QString(), 0)) {
            found = c.ConnectScale(d.serial);
            c.SetActive(0, QString(), 0);
        }
        if (found) {
            if (d.show)
                d.show(port, PortState::Found);
            return port;
        }
        // A closed dialog ends the search with 0 after a failed port, before that port is shown as
        // not found.
        if (d.closed && d.closed())
            return 0;
        if (d.show)
            d.show(port, PortState::NotFound);
    }
    return 0;
}

} // namespace tmk5824

namespace tmk5824 {

QStringList LineStatusRow(const QString &address, const std::array<tmk::TCorvexTask, tmk::TCorvexMachine::TaskCount> &tasks,
                          const QDate &today, const LineStatusTexts &texts)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return {};
    // The row holds the address, then two entries for each of the three tasks, seven entries in
    // all.
    QStringList row{trimmed};
    for (int t : {int(tmk::TCorvexMachine::TaskPlu), int(tmk::TCorvexMachine::TaskPluUpdate), int(tmk::TCorvexMachine::TaskHotkey)}) {
        const tmk::TCorvexTask &task = tasks[size_t(t)];
        // Only an Enabled value of exactly 1 counts as on.
        if (task.Enabled != 1) {
            row << QStringLiteral("NULL") << QStringLiteral("NULL");
            continue;
        }
        // A repeating task shows today's date, any other task its start date, each followed by a
        // space and NextTime as stored.
        const QDate date = task.Repeat == 1 ? today : task.Start.date();
        row << date.toString(QStringLiteral("yyyy-MM-dd ")) + task.NextTime;
        switch (task.State) {
        case 0: row << texts.complete; break;
        case -1: row << texts.fail; break;
        case -2: row << texts.connectionFail; break;
        // A state other than 0, -1 or -2 shows "NULL".
        default: row << QStringLiteral("NULL"); break;
        }
    }
    return row;
}

} // namespace tmk5824
