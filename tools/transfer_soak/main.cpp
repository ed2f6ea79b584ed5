// transfer_soak: seeded runs of every transfer kind against a simulated scale that loses,
// doubles, delays and reorders records and answers at random (answers up to seconds late, so
// that a stale answer lands amid later exchanges), counting the runs that end OK with anything
// wrong ("false OK"), the runs that ended with an error, and the runs that did harm although
// they failed. Each false OK is printed with its seed, to be run again alone. Runs go in
// parallel, each in a worker process of this program with a scale of its own.

#include "soak.h"

#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QMap>
#include <QThread>
#include <cstdio>
#include <functional>
#include <vector>

namespace soak {

// Copies only the random-fault fields (seed, rate, kinds and the three timing ranges) into the
// simulator's mix; the transport and sheet settings stay out of it. faultsOn() passes the result
// to scale 0.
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
    m.answerLateMin = answerLateMin;
    m.answerLateMax = answerLateMax;
    return m;
}

// Works on a copy of the scale description with the address and port replaced, so the caller's
// description is left as it was. When the thread fails to start, the error goes to standard error
// and started() returns false.
Scale::Scale(const scalesim::SimScale &scale, const QString &address, quint16 port)
{
    scalesim::SimScale s = scale;
    s.udpAddress = address;
    s.udpPort = port;
    QString error;
    // The lambda adds the single scale, which is why every later call on this class uses scale
    // index 0.
    m_started = m_thread.start([&](scalesim::Simulator &sim) { sim.addScale(s); }, &error);
    if (!m_started)
        std::fprintf(stderr, "simulated scale: %s\n", qPrintable(error));
}

// Turns the random faults on for scale 0 and starts the clock that faultsOff() reads, so the run's
// measured time begins here, after its clean set-up.
void Scale::faultsOn(const Settings &s)
{
    sim().setFaultMix(0, s.mix());
    m_clock.start();
}

// Stores the run time, replaces the mix with a default-constructed one, then waits. With the
// defaults (retry 40 ms: late 5-160, lag 0-20) the wait is max(160, 20) + 50 = 210 ms. The
// late-answer range is left out of the wait, since a late answer changes nothing the scale holds.
void Scale::faultsOff(const Settings &s)
{
    // If faultsOn() was never called the clock is invalid and the run time is 0.
    m_runMs = m_clock.isValid() ? m_clock.elapsed() : 0;
    sim().setFaultMix(0, scalesim::FaultMix{});
    // A late record or answer, or a held one, lands at most this long after the last record.
    QThread::msleep(ulong(qMax(s.lateMax, s.lagMax) + 50));
}

// Splits each log entry's fault text on "; ", keeps the parts that begin "mix: " and do not
// mention "the copy", and counts them by the first two words after the prefix. For example, a part
// "mix: A B C" counts under "A B".
QString Scale::faultCounts()
{
    QMap<QString, int> counts;
    const QList<scalesim::LogEntry> log = sim().log();
    for (const scalesim::LogEntry &e : log) {
        for (const QString &f : e.fault.split(QStringLiteral("; "), Qt::SkipEmptyParts))
            if (f.startsWith(QLatin1String("mix: ")) && !f.contains(QLatin1String("the copy")))
                ++counts[f.mid(5).section(u' ', 0, 1)];
    }
    // QMap keeps its keys sorted, so the kinds come out in alphabetical order, e.g. "812 records:
    // 2 A B, 1 C D"; a log without mix faults gives "no fault".
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        parts << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
    return QStringLiteral("%1 records: %2").arg(log.size()).arg(parts.isEmpty() ? QStringLiteral("no fault") : parts.join(QStringLiteral(", ")));
}

// Fills a FaultRule field by field; the header gives count a default of 1.
scalesim::FaultRule rule(scalesim::FaultRule::Kind kind, int command, int sub, int block, int skip, int ms, int count)
{
    scalesim::FaultRule r;
    r.kind = kind;
    r.command = command;
    r.sub = sub;
    r.block = block;
    r.skip = skip;
    r.ms = ms;
    r.count = count;
    return r;
}

// Truncates any earlier file of that name. If the file cannot be opened, nothing is written and
// nothing is reported.
void Folder::write(const QString &name, const QByteArray &bytes) const
{
    QFile f(file(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

} // namespace soak

namespace {

// A run kind: the name that --kind matches, and the function that performs one seeded run and
// returns its Result.
struct Kind {
    const char *name;
    soak::Result (*run)(const soak::Settings &);
};

// The kinds that "all" selects. Their order here is the order in which they run and are reported.
const Kind kKinds[] = {
    {"tmk-download", soak::tmkDownloadPlu},   {"tmk-update", soak::tmkUpdatePlu},
    {"tmk-update-price", soak::tmkUpdatePrice},
    {"tmk-sales-list", soak::tmkSalesList},   {"tmk-sales-ring", soak::tmkSalesRing},
    {"itemdesk-download", soak::itemdeskDownload}, {"itemdesk-upload", soak::itemdeskUpload},
    {"itemdesk-update", soak::itemdeskUpdate},
    {"tagsmith-download", soak::tagsmithDownload}, {"tagsmith-upload", soak::tagsmithUpload},
};

// Placed faults (see soak.h): not in "all"; "cases" names them all.
const Kind kCases[] = {
    {"case-late-clear-copy", soak::caseLateClearCopy},
    {"case-provisional-lost-write", soak::caseProvisionalLostWrite},
    {"case-witness-own-copies", soak::caseWitnessOwnCopies},
    {"case-earlier-connection-copy", soak::caseEarlierConnectionCopy},
    {"case-equal-blocks-lost-tries", soak::caseEqualBlocksLostTries},
    {"case-look-strays", soak::caseLookStrays},
    {"case-other-scale-between", soak::caseOtherScaleBetween},
    {"case-stray-map-acks", soak::caseStrayMapAcks},
    {"case-end-read-copy", soak::caseEndReadCopy},
    {"case-late-marker-copy", soak::caseLateMarkerCopy},
    {"case-late-ext-marker-copy", soak::caseLateExtMarkerCopy},
    {"case-watch-own-copies", soak::caseWatchOwnCopies},
    {"case-disconnect-clear-copy", soak::caseDisconnectClearCopy},
};

// Prints to standard output, both for --help and after a bad option.
void usage()
{
    std::fputs(
        "Usage: transfer_soak --kind NAME|all --runs N --rate R --seed S [options]\n"
        "Runs N seeded runs of each kind against a simulated scale making faults at random\n"
        "(answers lost, doubled, late, reordered; records lost, doubled, late) at rate R per\n"
        "datagram; run i uses seed S + i. Counts runs that end OK with anything wrong.\n"
        "A seed fixes the faults the scale's records and answers meet in the order they come;\n"
        "the program's own timing (its retries) can still move a fault to another record, so a\n"
        "seed run again alone (--seed S --runs 1) mostly, not always, shows the same harm.\n"
        "Runs go in parallel, each in a process of its own with its own scale (--jobs).\n\n"
        "  --kind K        tmk-download, tmk-update, tmk-update-price, tmk-sales-list,\n"
        "                  tmk-sales-ring, itemdesk-download, itemdesk-upload, itemdesk-update,\n"
        "                  tagsmith-download, tagsmith-upload, or all (several joined with ',');\n"
        "                  placed faults, each run's timing drawn from its seed, on an otherwise\n"
        "                  clean line: case-late-clear-copy, case-provisional-lost-write,\n"
        "                  case-witness-own-copies, case-earlier-connection-copy,\n"
        "                  case-equal-blocks-lost-tries, case-look-strays,\n"
        "                  case-other-scale-between, case-stray-map-acks, case-end-read-copy,\n"
        "                  case-late-marker-copy, case-late-ext-marker-copy,\n"
        "                  case-watch-own-copies, case-disconnect-clear-copy, or cases\n"
        "  --runs N        runs per kind (default 50)\n"
        "  --rate R        chance of a fault per datagram (default 0.01)\n"
        "  --seed S        first seed (default 1)\n"
        "  --jobs J        runs at a time (default 4; 1: all in this process, one after another)\n"
        "  --retry-ms M    the transport's retry interval (default 40); the late range defaults\n"
        "                  to M/8 .. 4M and the lag of doubled datagrams to 0 .. M/2\n"
        "  --retries N     the transport's retries (default 6)\n"
        "  --late A-B      ms a late record comes (and a reordered answer's longest hold)\n"
        "  --answer-late A-B  ms a late answer comes (default: from the late range's start up\n"
        "                  to 9000, so that answers seconds late land amid later exchanges)\n"
        "  --lag A-B       ms the copy of a doubled answer or record comes\n"
        "  --faults K+K    fault kinds (as ScaleSim --mix kinds=; default all)\n"
        "  --plus N        PLUs of the TMK5824 sheet (default 2000)\n"
        "  --sales N       sales on the scale before an upload (default 100)\n"
        "  --rows N        rows of the Itemdesk sheet (default 300)\n"
        "  --ring-ups P    sales uploads: the chance per mille that the scale rings up a sale as\n"
        "                  it takes a record of the run (default 0)\n"
        "  --profile late-copies\n"
        "                  doubled answers and records come up to 3000 ms late (--lag 0-3000),\n"
        "                  and sales uploads meet sales rung up as they run (--ring-ups 20);\n"
        "                  options after it change either\n"
        "  --profile late-copies-kt\n"
        "                  late-copies with the TMK5824 and Itemdesk runs on a KT scale that\n"
        "                  keeps its PLUs without limit\n"
        "  --maps-unshown  the TMK5824 and Itemdesk scales acknowledge the reads of their usage\n"
        "                  maps instead of answering them\n"
        "  --itemdesk-5120 the Itemdesk runs go to a 5120-PLU scale (otherwise a 1024-PLU one)\n"
        "  --strict        exit 1 when a run ends OK with anything wrong, did harm although it\n"
        "                  failed, or gave no result\n"
        "  --verbose       each run's outcome and faults on standard error\n",
        stdout);
}

// Accepts "A-B" or a single "A", which means A-A. "5-160" gives 5 and 160, and "30" gives 30 and
// 30. "160-5" fails because hi < lo, "1-2-3" fails on the part count, and "-5" fails because its
// first part is empty. lo and hi are written even when the check fails.
bool parseRange(const QString &v, int *lo, int *hi)
{
    const QStringList p = v.split(u'-');
    bool a = false, b = true;
    *lo = p.value(0).toInt(&a);
    *hi = p.size() > 1 ? p[1].toInt(&b) : *lo;
    return a && b && p.size() <= 2 && *lo >= 0 && *hi >= *lo;
}

// One run's result as one line of a worker's output, and back.
QByteArray resultLine(const soak::Result &r)
{
    // Compact JSON keeps the result on one line. The "RESULT " prefix lets the parent find it
    // among any other output the worker writes to standard output. runMs is stored as a double,
    // the JSON number type.
    QJsonObject o;
    o[QStringLiteral("ok")] = r.ok;
    o[QStringLiteral("wrong")] = r.wrong;
    o[QStringLiteral("failure")] = r.failure;
    o[QStringLiteral("faults")] = r.faults;
    o[QStringLiteral("unguarded")] = r.unguarded;
    o[QStringLiteral("runMs")] = double(r.runMs);
    return "RESULT " + QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

// Only the first line that begins "RESULT " counts. The prefix is 7 bytes, hence mid(7).
// Unparsable JSON yields an empty object and so false, as does output without such a line. Keys
// missing from a parsed object fall back to false, empty or 0.
bool parseResultLine(const QByteArray &output, soak::Result *r)
{
    for (const QByteArray &line : output.split('\n')) {
        if (!line.startsWith("RESULT "))
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line.mid(7)).object();
        if (o.isEmpty())
            return false;
        r->ok = o.value(QStringLiteral("ok")).toBool();
        r->wrong = o.value(QStringLiteral("wrong")).toString();
        r->failure = o.value(QStringLiteral("failure")).toString();
        r->faults = o.value(QStringLiteral("faults")).toString();
        r->unguarded = o.value(QStringLiteral("unguarded")).toString();
        r->runMs = qint64(o.value(QStringLiteral("runMs")).toDouble());
        return true;
    }
    return false;
}

// Tallies for one kind. ok + falseOk + failed == runs. failedHarm and noResult are parts of
// failed, since a missing result is a failed Result with nothing in `wrong`. unguarded is counted
// beside all of these and overlaps them.
struct Count {
    int runs = 0, ok = 0, falseOk = 0, failed = 0, failedHarm = 0, unguarded = 0, noResult = 0;
    qint64 wallMs = 0, runMs = 0;

    // Prints every finding as it is counted: UNGUARDED whatever the outcome, then FALSE OK or HARM
    // ON FAILURE. A run that is OK with an empty `wrong` prints nothing unless verbose is set.
    void add(const char *kind, quint32 seed, const soak::Result &r, bool verbose)
    {
        ++runs;
        runMs += r.runMs;
        if (!r.unguarded.isEmpty()) {
            ++unguarded;
            std::printf("UNGUARDED %s seed %u (%s): %s [%s]\n", kind, seed, r.ok ? "OK" : "failed", qPrintable(r.unguarded),
                        qPrintable(r.faults));
        }
        // The outcome is `ok` as the run itself reports it, and `wrong` decides whether that
        // outcome hid harm.
        if (r.ok && r.wrong.isEmpty()) {
            ++ok;
        } else if (r.ok) {
            ++falseOk;
            std::printf("FALSE OK %s seed %u: %s [%s]\n", kind, seed, qPrintable(r.wrong), qPrintable(r.faults));
        } else {
            ++failed;
            if (!r.wrong.isEmpty()) {
                ++failedHarm;
                std::printf("HARM ON FAILURE %s seed %u: %s (%s) [%s]\n", kind, seed, qPrintable(r.wrong),
                            qPrintable(r.failure), qPrintable(r.faults));
            }
        }
        // Only the last 240 characters of the failure text are shown, so one long failure message
        // does not flood standard error.
        if (verbose)
            std::fprintf(stderr, "%s seed %u: %s%s%s [%s]\n", kind, seed, r.ok ? "OK" : "failed",
                         r.failure.isEmpty() ? "" : ": ", qPrintable(r.failure.right(240)), qPrintable(r.faults));
        // Flushed after each run, so findings appear as they happen even when standard output is a
        // pipe or a file.
        std::fflush(stdout);
    }
};

// The runs of one kind, `jobs` at a time, each in a worker process of this program (its own
// scale, its own transport: nothing shared but the machine). `workerArgs` are the settings
// the worker gets besides its kind and seed.
void runInWorkers(const Kind &kind, const soak::Settings &s, int runs, int jobs, const QStringList &workerArgs, Count &c)
{
    // A local event loop that runs until the last worker of this kind is counted. The handlers
    // capture this function's locals by reference, which stays valid because loop.exec() does not
    // return before then.
    QEventLoop loop;
    int next = 0, running = 0;
    // Fills free slots up to `jobs`. It is called once to start, then from each worker's end, so a
    // new worker starts as soon as one finishes.
    std::function<void()> startMore = [&] {
        while (running < jobs && next < runs) {
            // Run n uses seed S + n: with seed 1 and 50 runs, seeds 1..50, the same seeds the
            // in-process path uses. Workers finish in any order, so the printed order of seeds can
            // differ.
            const quint32 seed = s.seed + quint32(next++);
            auto *p = new QProcess;
            // The worker is this same executable; --one makes it do a single run and print its
            // RESULT line.
            p->setProgram(QCoreApplication::applicationFilePath());
            // The forwarded settings come first, then the worker's own kind and seed. None of
            // these three options is among the forwarded ones, so each appears exactly once.
            p->setArguments(workerArgs + QStringList{QStringLiteral("--one"), QStringLiteral("--kind"), QLatin1String(kind.name),
                                                     QStringLiteral("--seed"), QString::number(seed)});
            // The worker's standard error goes straight to this process's standard error, while
            // its standard output is kept for the RESULT line.
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QObject::connect(p, &QProcess::finished, &loop, [&, p, seed](int code, QProcess::ExitStatus status) {
                soak::Result r;
                // A worker that exits or crashes without a RESULT line is counted as a failed run
                // and also in noResult.
                if (!parseResultLine(p->readAllStandardOutput(), &r)) {
                    r = soak::Result::failed(QStringLiteral("the worker ended without a result (%1 %2)")
                                                 .arg(status == QProcess::CrashExit ? QStringLiteral("crash") : QStringLiteral("exit"))
                                                 .arg(code));
                    std::printf("WORKER ENDED WITHOUT A RESULT %s seed %u (%s)\n", kind.name, seed, qPrintable(r.failure));
                    ++c.noResult;
                }
                c.add(kind.name, seed, r, s.verbose);
                // deleteLater, because this handler runs inside a signal emitted by p.
                p->deleteLater();
                --running;
                // The slot is freed before refilling. Quit happens only once nothing is running
                // and every seed has been handed out.
                startMore();
                if (running == 0 && next >= runs)
                    loop.quit();
            });
            // A worker that cannot start gives no finished signal: it counts as a failed run.
            QObject::connect(p, &QProcess::errorOccurred, &loop, [&, p, seed](QProcess::ProcessError e) {
                // Only a start failure is handled here. Other error kinds are ignored by this
                // handler.
                if (e != QProcess::FailedToStart)
                    return;
                std::printf("WORKER DID NOT START %s seed %u\n", kind.name, seed);
                ++c.noResult;
                c.add(kind.name, seed, soak::Result::failed(QStringLiteral("the worker did not start")), s.verbose);
                p->deleteLater();
                --running;
                startMore();
                if (running == 0 && next >= runs)
                    loop.quit();
            });
            // The worker is counted as running before start(), so a failure signal finds the count
            // already raised, whenever that signal comes.
            ++running;
            p->start();
        }
    };
    startMore();
    // With zero runs nothing starts and no handler would ever quit the loop, so the loop is not
    // entered.
    if (running > 0)
        loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform lets QGuiApplication start without a display. Workers inherit this
    // environment, so they start the same way.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a runtime folder every worker would say so on starting: one of its own instead.
    QTemporaryDir runtime;
    // The temporary folder lives until main returns, and the workers inherit its path through the
    // environment.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QGuiApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    soak::Settings s;
    QString kindArg = QStringLiteral("all");
    int runs = 50, jobs = 4;
    bool haveLate = false, haveLag = false, haveAnswerLate = false, one = false, strict = false;
    // Holds the options given, in order and with their values, minus kind, runs, seed, jobs,
    // strict, verbose and --one. Workers therefore run quietly, and the parent prints verbose
    // lines for them.
    QStringList workerArgs;   // the settings every worker gets
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        // The value is the next argument, or empty when the option is the last one.
        const QString v = i + 1 < args.size() ? args[i + 1] : QString();
        // takes: the option consumes the next argument. forWorker: the option and its value are
        // appended to workerArgs. Flags append themselves alone and clear forWorker, so no value
        // is forwarded with them.
        bool ok = true, takes = true, forWorker = true;
        if (a == QLatin1String("--kind")) { kindArg = v; forWorker = false; }
        else if (a == QLatin1String("--runs")) { runs = v.toInt(&ok); forWorker = false; }
        else if (a == QLatin1String("--seed")) { s.seed = v.toUInt(&ok); forWorker = false; }
        else if (a == QLatin1String("--jobs")) { jobs = v.toInt(&ok); ok = ok && jobs >= 1; forWorker = false; }
        else if (a == QLatin1String("--rate")) s.rate = v.toDouble(&ok);
        else if (a == QLatin1String("--retry-ms")) s.retryMs = v.toInt(&ok);
        else if (a == QLatin1String("--retries")) s.retries = v.toInt(&ok);
        else if (a == QLatin1String("--plus")) s.plus = v.toInt(&ok);
        else if (a == QLatin1String("--sales")) s.sales = v.toInt(&ok);
        else if (a == QLatin1String("--rows")) s.rows = v.toInt(&ok);
        else if (a == QLatin1String("--ring-ups")) { s.ringUps = v.toInt(&ok); ok = ok && s.ringUps >= 0 && s.ringUps <= 1000; }
        else if (a == QLatin1String("--profile")) {
            // Any other profile value is a bad option. The profile fields are set as the option is
            // read, so options after it override them. haveLag keeps the lag from being reset to
            // its retry-based default.
            ok = v == QLatin1String("late-copies") || v == QLatin1String("late-copies-kt");
            s.ktWithoutLimit = v == QLatin1String("late-copies-kt");
            s.lagMin = 0;
            s.lagMax = 3000;
            haveLag = true;
            s.ringUps = 20;
        }
        else if (a == QLatin1String("--late")) ok = haveLate = parseRange(v, &s.lateMin, &s.lateMax);
        else if (a == QLatin1String("--answer-late")) ok = haveAnswerLate = parseRange(v, &s.answerLateMin, &s.answerLateMax);
        else if (a == QLatin1String("--lag")) ok = haveLag = parseRange(v, &s.lagMin, &s.lagMax);
        else if (a == QLatin1String("--faults")) {
            // Only the kinds are taken from the parse. The rate=0 prefix is there just to form a
            // mix string the parser accepts; the scale index and error text are discarded. For
            // example, "--faults A+B" is parsed as "rate=0,kinds=A+B".
            scalesim::FaultMix m;
            int scale = 0;
            QString error;
            ok = scalesim::FaultMix::parse(QStringLiteral("rate=0,kinds=") + v, &m, &scale, &error);
            s.kinds = m.kinds;
        } else if (a == QLatin1String("--maps-unshown")) { s.mapsUnshown = true; takes = false; forWorker = false; workerArgs << a; }
        else if (a == QLatin1String("--itemdesk-5120")) { s.itemdesk5120 = true; takes = false; forWorker = false; workerArgs << a; }
        else if (a == QLatin1String("--strict")) { strict = true; takes = false; forWorker = false; }
        else if (a == QLatin1String("--verbose")) { s.verbose = true; takes = false; forWorker = false; }
        else if (a == QLatin1String("--one")) { one = true; takes = false; forWorker = false; }
        else if (a == QLatin1String("--help") || a == QLatin1String("-h")) { usage(); return 0; }
        else ok = false;
        // An unknown option, a bad value or a missing value prints usage and exits 2. --help has
        // already returned 0.
        if (!ok || (takes && i + 1 >= args.size())) {
            std::fprintf(stderr, "bad option %s %s\n\n", qPrintable(a), qPrintable(v));
            usage();
            return 2;
        }
        if (forWorker)
            workerArgs << a << v;
        if (takes)
            ++i;
    }
    // Defaults are derived after every option is read, so the order of --retry-ms and the other
    // options does not matter. Retry 40 gives late 5..160 ms and lag 0..20 ms; retry 4 gives late
    // max(1, 0) = 1..16 ms. Workers get the same options and derive the same values.
    if (!haveLate) {
        s.lateMin = qMax(1, s.retryMs / 8);
        s.lateMax = 4 * s.retryMs;
    }
    // Only the start follows the late range. The end stays at its own setting (9000 unless
    // --answer-late is given).
    if (!haveAnswerLate)
        s.answerLateMin = s.lateMin;
    if (!haveLag) {
        s.lagMin = 0;
        s.lagMax = s.retryMs / 2;
    }
    // "all" adds every entry of kKinds and "cases" every entry of kCases, and names are not
    // deduplicated: "all,tmk-update" runs tmk-update twice. An empty list selects nothing; the
    // parent then prints only the header and an empty table.
    std::vector<Kind> chosen;
    for (const QString &k : kindArg.split(u',', Qt::SkipEmptyParts)) {
        bool found = false;
        for (const Kind &kind : kKinds) {
            if (k == QLatin1String("all") || k == QLatin1String(kind.name)) {
                chosen.push_back(kind);
                found = true;
            }
        }
        for (const Kind &kind : kCases) {
            if (k == QLatin1String("cases") || k == QLatin1String(kind.name)) {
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
    // In a worker anything but exactly one kind exits 2 with no RESULT line, which the parent
    // counts as no result. The seed is the one given by --seed.
    if (one) {
        // A worker: one run of one kind, its result on standard output.
        if (chosen.size() != 1)
            return 2;
        const QByteArray line = resultLine(chosen[0].run(s));
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
        return 0;
    }
    std::printf("rate %.3f, seeds %u..%u, retry %d ms x %d, late records %d-%d ms, late answers %d-%d ms, lag %d-%d ms, "
                "sales rung up %d per mille of records, %d at a time\n",
                s.rate, s.seed, s.seed + quint32(runs) - 1, s.retryMs, s.retries, s.lateMin, s.lateMax, s.answerLateMin,
                s.answerLateMax, s.lagMin, s.lagMax, s.ringUps, jobs);
    std::fflush(stdout);
    std::vector<Count> counts(chosen.size());
    // All runs of one kind finish before the next kind starts, and each kind has its own wall
    // clock.
    for (size_t k = 0; k < chosen.size(); ++k) {
        Count &c = counts[k];
        QElapsedTimer clock;
        clock.start();
        if (jobs > 1) {
            runInWorkers(chosen[k], s, runs, jobs, workerArgs, c);
        } else {
            // With one job the runs go one after another in this process, each on a copy of the
            // settings with its own seed.
            for (int i = 0; i < runs; ++i) {
                soak::Settings single = s;
                single.seed = s.seed + quint32(i);
                c.add(chosen[k].name, single.seed, chosen[k].run(single), s.verbose);
            }
        }
        c.wallMs = clock.elapsed();
        // Honest failures are the failed runs that left nothing in `wrong`: failed minus
        // failedHarm.
        std::printf("%s: %d runs, %d ok, %d false OK, %d failed (%d honestly), %d harm on failure, %d unguarded, %.1f s\n",
                    chosen[k].name, c.runs, c.ok, c.falseOk, c.failed, c.failed - c.failedHarm, c.failedHarm, c.unguarded,
                    c.wallMs / 1000.0);
        std::fflush(stdout);
    }
    // run-s: the runs' own time, from the faults turned on to the run's end, added up (what the
    // kind costs one run after another, without set-up and the wait for late records).
    // unguarded: runs in which something went wrong that no read can tell (counted beside the
    // others, not as a false OK).
    // honest-fail: runs that failed and said so with the scale unharmed.
    std::printf("\n%-18s %5s %5s %9s %7s %12s %12s %10s %9s %9s\n", "kind", "runs", "ok", "false-ok", "failed", "honest-fail",
                "harm-on-fail", "unguarded", "run-s", "wall-s");
    for (size_t k = 0; k < chosen.size(); ++k) {
        const Count &c = counts[k];
        std::printf("%-18s %5d %5d %9d %7d %12d %12d %10d %9.1f %9.1f\n", chosen[k].name, c.runs, c.ok, c.falseOk, c.failed,
                    c.failed - c.failedHarm, c.failedHarm, c.unguarded, c.runMs / 1000.0, c.wallMs / 1000.0);
    }
    // Unguarded runs do not make a strict run fail; only false OKs, harm on failure and missing
    // results do.
    if (strict) {
        for (const Count &c : counts)
            if (c.falseOk > 0 || c.failedHarm > 0 || c.noResult > 0)
                return 1;
    }
    return 0;
}
