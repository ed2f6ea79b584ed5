#pragma once
// The ScaleSim program's command line.
#include "sim_scale.h"

#include <QList>
#include <QPair>
#include <QStringList>

namespace scalesim {

class Simulator;

struct SimOptions {
    QList<SimScale> scales;
    QList<QPair<int, FaultRule>> faults;
    QList<QPair<int, FaultMix>> mixes;
    bool serialBus = false;
    QString serialLink;      // a symbolic link to the bus's terminal
    bool throttle = false;
    int answerDelayMs = 0;   // every scale's answers leave this many ms after they were made
    QString logFile;
    bool quiet = false;
    bool help = false;

    bool parse(const QStringList &args, QString *error);
    // Scales, faults and bus settings into a simulator that has not started.
    bool apply(Simulator &sim, QString *error) const;
    // After start: the link to the bus.
    bool finishStart(Simulator &sim, QString *error) const;
    void cleanUp() const;

    static bool parseScale(const QString &spec, SimScale *scale, QString *error);
    static bool parseFault(const QString &spec, int *scale, FaultRule *rule, QString *error);
    static QString usage();
};

} // namespace scalesim
