#pragma once
// Starts one of the built programs as the user would, on the offscreen platform, with a test's
// temporary folder as its program folder and working folder.
#include "test_support.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>

namespace testsupport {

inline void startProgram(QProcess &p, const QString &program, const QString &folder, const QStringList &args = {})
{
    // The caller's environment for the program when it set one, the test's own otherwise.
    auto env = p.processEnvironment().isEmpty() ? QProcessEnvironment::systemEnvironment() : p.processEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("SCALESUITE_PROGRAM_DIR"), folder);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.start(programBinDir() + u'/' + program, args);
}

// Waits until the program has put its own handler on SIGTERM, that is until its start-up got
// that far: a termination request sent before would end it the default way, however long a
// slow machine takes to get there. False when the program ended or the time ran out.
inline bool waitForTerminationHandler(QProcess &p, int ms = 60000)
{
    const QString status = QStringLiteral("/proc/%1/status").arg(p.processId());
    const QDeadlineTimer deadline(ms);
    while (p.state() == QProcess::Running && !deadline.hasExpired()) {
        QFile f(status);
        if (f.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : f.readAll().split('\n')) {
                if (line.startsWith("SigCgt:")) {
                    bool ok = false;
                    const quint64 caught = line.mid(7).trimmed().toULongLong(&ok, 16);
                    if (ok && (caught & (quint64(1) << (SIGTERM - 1))))
                        return true;
                }
            }
        }
        if (p.waitForFinished(20))
            return false;
    }
    return false;
}

} // namespace testsupport
