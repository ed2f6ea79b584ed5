#pragma once
// Starts one of the built programs as the user would, on the offscreen platform, with a test's
// temporary folder as its program folder and working folder.
#include "test_support.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace testsupport {

inline void startProgram(QProcess &p, const QString &program, const QString &folder, const QStringList &args = {})
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("SCALESUITE_PROGRAM_DIR"), folder);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.start(programBinDir() + u'/' + program, args);
}

} // namespace testsupport
