// transfer_soak: seeded runs of every transfer kind against a simulated scale that loses,
// doubles, delays and reorders records and answers at random, counting the runs that end OK
// with anything wrong ("false OK"), the runs that ended with an error, and the runs that did
// harm although they failed. Each false OK is printed with its seed, to be run again alone.
#include "soak.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QThread>
#include <cstdio>
#include <functional>
#include <vector>

namespace soak {

scalesim::FaultMix Settings::mix() const
{
    scalesim::FaultMix m;
    m.seed = seed;
    m.rate = rate;
    m.kinds = kinds;
    m.lagMin = lagMin;
    m.lagMax = lagMax;
    m.lateMin = lateMin;
    m.lateMax = lateMax;
    return m;
}

Scale::Scale(const scalesim::SimScale &scale)
{
    scalesim::SimScale s = scale;
    s.udpAddress = QStringLiteral("127.0.0.1");
    s.udpPort = 0;
    QString error;
    m_started = m_thread.start([&](scalesim::Simulator &sim) { sim.addScale(s); }, &error);
    if (!m_started)
        std::fprintf(stderr, "simulated scale: %s\n", qPrintable(error));
}

void Scale::faultsOff(const Settings &s)
{
    sim().setFaultMix(0, scalesim::FaultMix{});
    // A late record or answer, or a held one, lands at most this long after the last record.
    QThread::msleep(ulong(qMax(s.lateMax, s.lagMax) + 50));
}

QString Scale::faultCounts()
{
    QMap<QString, int> counts;
    const QList<scalesim::LogEntry> log = sim().log();
    for (const scalesim::LogEntry &e : log) {
        for (const QString &f : e.fault.split(QStringLiteral("; "), Qt::SkipEmptyParts))
            if (f.startsWith(QLatin1String("mix: ")) && !f.contains(QLatin1String("the copy")))
                ++counts[f.mid(5).section(u' ', 0, 1)];
    }
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        parts << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
    return QStringLiteral("%1 records: %2").arg(log.size()).arg(parts.isEmpty() ? QStringLiteral("no fault") : parts.join(QStringLiteral(", ")));
}

void Folder::write(const QString &name, const QByteArray &bytes) const
{
    QFile f(file(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

} // namespace soak

namespace {

struct Kind {
    const char *name;
    soak::Result (*run)(const soak::Settings &);
};

const Kind kKinds[] = {
    {"tmk-download", soak::tmkDownloadPlu},   {"tmk-update", soak::tmkUpdatePlu},
    {"tmk-sales-list", soak::tmkSalesList},   {"tmk-sales-ring", soak::tmkSalesRing},
    {"itemdesk-download", soak::itemdeskDownload}, {"itemdesk-upload", soak::itemdeskUpload},
    {"tagsmith-download", soak::tagsmithDownload}, {"tagsmith-upload", soak::tagsmithUpload},
};

void usage()
{
    std::fputs(
        "Usage: transfer_soak --kind NAME|all --runs N --rate R --seed S [options]\n"
        "Runs N seeded runs of each kind against a simulated scale making faults at random\n"
        "(answers lost, doubled, late, reordered; records lost, doubled, late) at rate R per\n"
        "datagram; run i uses seed S + i. Counts runs that end OK with anything wrong.\n"
        "A seed fixes the faults the scale's records and answers meet in the order they come;\n"
        "the program's own timing (its retries) can still move a fault to another record, so a\n"
        "seed run again alone (--seed S --runs 1) mostly, not always, shows the same harm.\n\n"
        "  --kind K        tmk-download, tmk-update, tmk-sales-list, tmk-sales-ring,\n"
        "                  itemdesk-download, itemdesk-upload, tagsmith-download,\n"
        "                  tagsmith-upload, or all (several joined with ',')\n"
        "  --runs N        runs per kind (default 50)\n"
        "  --rate R        chance of a fault per datagram (default 0.01)\n"
        "  --seed S        first seed (default 1)\n"
        "  --retry-ms M    the transport's retry interval (default 40); the late range defaults\n"
        "                  to M/8 .. 4M and the lag of doubled datagrams to 0 .. M/2\n"
        "  --retries N     the transport's retries (default 6)\n"
        "  --late A-B      ms a late answer or record comes (and a reordered answer's longest hold)\n"
        "  --lag A-B       ms the copy of a doubled answer or record comes\n"
        "  --faults K+K    fault kinds (as ScaleSim --mix kinds=; default all)\n"
        "  --plus N        PLUs of the TMK5824 sheet (default 2000)\n"
        "  --sales N       sales on the scale before an upload (default 100)\n"
        "  --rows N        rows of the Itemdesk sheet (default 300)\n"
        "  --verbose       each run's outcome and faults on standard error\n",
        stdout);
}

bool parseRange(const QString &v, int *lo, int *hi)
{
    const QStringList p = v.split(u'-');
    bool a = false, b = true;
    *lo = p.value(0).toInt(&a);
    *hi = p.size() > 1 ? p[1].toInt(&b) : *lo;
    return a && b && p.size() <= 2 && *lo >= 0 && *hi >= *lo;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    soak::Settings s;
    QString kindArg = QStringLiteral("all");
    int runs = 50;
    bool haveLate = false, haveLag = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        const QString v = i + 1 < args.size() ? args[i + 1] : QString();
        bool ok = true, takes = true;
        if (a == QLatin1String("--kind")) kindArg = v;
        else if (a == QLatin1String("--runs")) runs = v.toInt(&ok);
        else if (a == QLatin1String("--rate")) s.rate = v.toDouble(&ok);
        else if (a == QLatin1String("--seed")) s.seed = v.toUInt(&ok);
        else if (a == QLatin1String("--retry-ms")) s.retryMs = v.toInt(&ok);
        else if (a == QLatin1String("--retries")) s.retries = v.toInt(&ok);
        else if (a == QLatin1String("--plus")) s.plus = v.toInt(&ok);
        else if (a == QLatin1String("--sales")) s.sales = v.toInt(&ok);
        else if (a == QLatin1String("--rows")) s.rows = v.toInt(&ok);
        else if (a == QLatin1String("--late")) ok = haveLate = parseRange(v, &s.lateMin, &s.lateMax);
        else if (a == QLatin1String("--lag")) ok = haveLag = parseRange(v, &s.lagMin, &s.lagMax);
        else if (a == QLatin1String("--faults")) {
            scalesim::FaultMix m;
            int scale = 0;
            QString error;
            ok = scalesim::FaultMix::parse(QStringLiteral("rate=0,kinds=") + v, &m, &scale, &error);
            s.kinds = m.kinds;
        } else if (a == QLatin1String("--verbose")) { s.verbose = true; takes = false; }
        else if (a == QLatin1String("--help") || a == QLatin1String("-h")) { usage(); return 0; }
        else ok = false;
        if (!ok || (takes && i + 1 >= args.size())) {
            std::fprintf(stderr, "bad option %s %s\n\n", qPrintable(a), qPrintable(v));
            usage();
            return 2;
        }
        if (takes)
            ++i;
    }
    if (!haveLate) {
        s.lateMin = qMax(1, s.retryMs / 8);
        s.lateMax = 4 * s.retryMs;
    }
    if (!haveLag) {
        s.lagMin = 0;
        s.lagMax = s.retryMs / 2;
    }
    std::vector<Kind> chosen;
    for (const QString &k : kindArg.split(u',', Qt::SkipEmptyParts)) {
        bool found = false;
        for (const Kind &kind : kKinds) {
            if (k == QLatin1String("all") || k == QLatin1String(kind.name)) {
                chosen.push_back(kind);
                found = true;
            }
        }
        if (!found) {
            std::fprintf(stderr, "unknown kind %s\n\n", qPrintable(k));
            usage();
            return 2;
        }
    }
    std::printf("rate %.3f, seeds %u..%u, retry %d ms x %d, late %d-%d ms, lag %d-%d ms\n", s.rate, s.seed,
                s.seed + quint32(runs) - 1, s.retryMs, s.retries, s.lateMin, s.lateMax, s.lagMin, s.lagMax);
    std::fflush(stdout);
    struct Count { int runs = 0, ok = 0, falseOk = 0, failed = 0, failedHarm = 0; qint64 ms = 0; };
    std::vector<Count> counts(chosen.size());
    for (size_t k = 0; k < chosen.size(); ++k) {
        Count &c = counts[k];
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < runs; ++i) {
            soak::Settings one = s;
            one.seed = s.seed + quint32(i);
            const soak::Result r = chosen[k].run(one);
            ++c.runs;
            if (r.ok && r.wrong.isEmpty()) {
                ++c.ok;
            } else if (r.ok) {
                ++c.falseOk;
                std::printf("FALSE OK %s seed %u: %s [%s]\n", chosen[k].name, one.seed, qPrintable(r.wrong),
                            qPrintable(r.faults));
            } else {
                ++c.failed;
                if (!r.wrong.isEmpty()) {
                    ++c.failedHarm;
                    std::printf("HARM ON FAILURE %s seed %u: %s (%s) [%s]\n", chosen[k].name, one.seed,
                                qPrintable(r.wrong), qPrintable(r.failure), qPrintable(r.faults));
                }
            }
            if (s.verbose)
                std::fprintf(stderr, "%s seed %u: %s%s%s [%s]\n", chosen[k].name, one.seed, r.ok ? "OK" : "failed",
                             r.failure.isEmpty() ? "" : ": ", qPrintable(r.failure.left(200)), qPrintable(r.faults));
            std::fflush(stdout);
        }
        c.ms = clock.elapsed();
    }
    std::printf("\n%-18s %5s %5s %9s %7s %12s %9s\n", "kind", "runs", "ok", "false-ok", "failed", "harm-on-fail", "time-s");
    for (size_t k = 0; k < chosen.size(); ++k) {
        const Count &c = counts[k];
        std::printf("%-18s %5d %5d %9d %7d %12d %9.1f\n", chosen[k].name, c.runs, c.ok, c.falseOk, c.failed,
                    c.failedHarm, c.ms / 1000.0);
    }
    return 0;
}
