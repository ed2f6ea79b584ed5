#pragma once
// The demo as scripts/run.sh lays it out, for the tests that start from it: a program folder
// made from the shipped demo settings (demo.CFG as SYSTEM.CFG, the shipped language files) and
// the demo's simulated scale (UDP 127.0.0.2:5001, unlimited PLUs, family KM, 20000 messages).
// Only for test binaries that link scale_sim.
#include "scale_sim/simulator.h"
#include "test_support.h"

#include <QDir>
#include <QFile>

namespace testsupport {

// Copies what run.sh puts into a demo folder, and the named shipped files beside it.
inline bool layOutDemoFolder(const QString &folder, const QStringList &files = {}, QString *error = nullptr)
{
    const QDir bin(programBinDir());
    const auto copy = [&](const QString &from, const QString &to) {
        if (QFile::copy(bin.filePath(from), QDir(folder).filePath(to)))
            return true;
        if (error)
            *error = QStringLiteral("%1 could not be copied from %2").arg(from, bin.path());
        return false;
    };
    if (!copy(QStringLiteral("demo.CFG"), QStringLiteral("SYSTEM.CFG")))
        return false;
    for (const QString &lng : bin.entryList({QStringLiteral("*.lng")}, QDir::Files))
        if (!copy(lng, lng))
            return false;
    for (const QString &f : files)
        if (!copy(f, f))
            return false;
    return true;
}

// Starts the demo's scale in `sim`. The address is the demo's own, so two tests that use it
// (or a demo left running) take turns: the start waits up to a minute for the address.
inline bool startDemoScale(scalesim::Simulator &sim, QString *error)
{
    scalesim::SimScale s;
    s.udpAddress = QStringLiteral("127.0.0.2");
    s.udpPort = 5001;
    s.model.set(QStringLiteral("plu"), QStringLiteral("unlimited"));
    s.model.set(QStringLiteral("family"), QStringLiteral("KM"));
    s.model.set(QStringLiteral("messages"), QStringLiteral("20000"));
    sim.addScale(s);
    sim.setBindWait(60000);
    return sim.start(error);
}

} // namespace testsupport
