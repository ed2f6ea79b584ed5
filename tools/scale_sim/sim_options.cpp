/*
 * Turns the ScaleSim command line into SimOptions and then into a Simulator. parse walks the
 * arguments, handing each --scale spec to parseScale, each --fault to parseFault and each --mix to
 * FaultMix::parse. parseScale fills a SimScale, checks its model and loads its sale records. After
 * all arguments, parse checks that every fault and mix names an existing scale. apply copies
 * scales, faults, mixes and bus settings into a simulator that has not started. finishStart, once
 * it has, links serialLink to the bus's terminal, and cleanUp removes that link again.
 */
#include "sim_options.h"

#include "sales_commands.h"
#include "simulator.h"

#include <QFile>
#include <QFileInfo>

namespace scalesim {

namespace {

// "k=v,k=v" into pairs; false for an item without "=".
bool splitSpec(const QString &spec, QList<QPair<QString, QString>> *items)
{
    // Empty items are skipped, so "a=1,,b=2," is accepted. Keys are trimmed and lowercased, while
    // values are only trimmed, so file paths keep their case.
    for (const QString &item : spec.split(u',', Qt::SkipEmptyParts)) {
        const int eq = int(item.indexOf(u'='));
        // eq <= 0 rejects both an item with no "=" and one with an empty key such as "=5". An
        // empty value still passes here.
        if (eq <= 0)
            return false;
        items->append({item.left(eq).trimmed().toLower(), item.mid(eq + 1).trimmed()});
    }
    return true;
}

} // namespace

// Lists every key that parseScale, parseFault and FaultMix::parse accept.
QString SimOptions::usage()
{
    return QStringLiteral(
        "Usage: ScaleSim [options]\n"
        "Simulated label scales on UDP and on a serial bus (a pseudo-terminal).\n\n"
        "  --scale SPEC        add a scale; SPEC is a comma-separated list of:\n"
        "                        udp=ADDRESS[:PORT]  listen for UDP (port 5001 by default;\n"
        "                                            use 127.0.0.2, .3 ... for several scales)\n"
        "                        sn=NUMBER           serial number on the serial bus\n"
        "                        rate=BAUD           the bus rate the scale listens at (0 = any)\n"
        "                        plu=1024|5120|unlimited\n"
        "                        family=KN|KT|KM     (unlimited scales: KT or KM)\n"
        "                        messages=197|1221|20000|mapped\n"
        "                        stated=N            the scale states N messages\n"
        "                        subtype=0|3|4       name=N (PLU name bytes)\n"
        "                        flaga=0|1  flagc=0|1  byte23=N  firmware=N (word, e.g. $1560)\n"
        "                        maps=0|1            0: the scale acknowledges the PLU- and message-usage\n"
        "                                            map reads (14/17, 14/18, 120) instead of answering\n"
        "                        sales=N             N sale records, one a minute from today 08:00\n"
        "                        salesdays=D         the N sales spread over D days up to today\n"
        "                        salesfile=FILE      sale records from FILE (128 bytes each)\n"
        "                        salesstate=FILE     (unlimited PLUs) the scale keeps in FILE up to\n"
        "                                            which sale an upload freed, and holds no sale\n"
        "                                            of that time or earlier when started again\n"
        "  --serial            open the serial bus even without serial scales\n"
        "  --serial-link PATH  make PATH a link to the bus's terminal (for [SerialDevices] COMn=PATH)\n"
        "  --throttle          pace the serial bus at its line rate\n"
        "  --answer-delay MS   every answer leaves MS ms after the record came, as a real scale takes\n"
        "                      its time (2 to 10 ms); records are still taken meanwhile and the\n"
        "                      answers leave in order\n"
        "  --fault SPEC        make a scale fail; SPEC is a comma-separated list of:\n"
        "                        scale=INDEX (default 0)\n"
        "                        kind=refuse|silence|drop|delay|late|badsum|foreign|short|oversize\n"
        "                             |reorder|double|latereq|staleack|staledata\n"
        "                          (late: the answer again after ms; reorder: the answer held until the\n"
        "                          scale's next answer, at most ms; double: the record taken twice, the\n"
        "                          copy ms later; latereq: the record arrives ms late; staleack: the\n"
        "                          record is lost and an earlier acknowledgement's copy comes ms later;\n"
        "                          staledata: the record is lost and a copy of the scale's last data\n"
        "                          answer comes ms later)\n"
        "                        cmd=N sub=N         match command / address or sub-code (default any)\n"
        "                        block=N             match data bytes 0..1 (a block read's block)\n"
        "                        skip=N count=N      let N pass first; fire N times (0 = always)\n"
        "                        ms=N bytes=N        delay; answer length for short/oversize\n"
        "  --mix SPEC          faults at random on a network scale; SPEC is a comma-separated list of:\n"
        "                        scale=INDEX (default 0)  seed=N  rate=R (0..1, chance per datagram)\n"
        "                        kinds=K+K...        all|answers|requests|alost|adouble|alate|areorder\n"
        "                                            |rlost|rdouble|rlate (default all)\n"
        "                        lag=A-B             ms a doubled answer's or record's copy comes later\n"
        "                                            (default 0-50)\n"
        "                        late=A-B            ms a late answer or record comes later, and a\n"
        "                                            reordered answer's longest hold (default 100-3000)\n"
        "                        answerlate=A-B      ms a late answer comes later, when it is to come later\n"
        "                                            than a late record (default: as late=)\n"
        "  --log FILE          write the record log to FILE instead of standard output\n"
        "  --quiet             no record log on standard output\n"
        "  --help\n\n"
        "Example: ScaleSim --scale udp=127.0.0.2,plu=5120 --scale sn=1001 --serial-link /tmp/scalebus\n"
        "         ScaleSim --scale udp=127.0.0.2 --mix seed=7,rate=0.05,kinds=all\n");
}

bool SimOptions::parseScale(const QString &spec, SimScale *scale, QString *error)
{
    QList<QPair<QString, QString>> items;
    if (!splitSpec(spec, &items)) {
        *error = QStringLiteral("bad scale \"%1\"").arg(spec);
        return false;
    }
    // Sale records from salesfile= and sales= are gathered here and loaded only after every key
    // has been checked. A bad key anywhere in the spec therefore leaves no sales loaded.
    QList<QByteArray> sales;
    int salesCount = 0, salesDays = 0;
    QString salesState;
    for (const auto &[key, value] : items) {
        bool ok = true;
        if (key == QLatin1String("sales")) {
            const auto n = parseNumber(value);
            // At most 2 * 65536 = 131072 generated sales.
            ok = n && *n >= 0 && *n <= 2 * 65536;
            if (ok)
                salesCount = int(*n);
        } else if (key == QLatin1String("salesdays")) {
            const auto n = parseNumber(value);
            ok = n && *n >= 1 && *n <= 366;
            if (ok)
                salesDays = int(*n);
        } else if (key == QLatin1String("salesfile")) {
            QFile f(value);
            ok = f.open(QIODevice::ReadOnly);
            // The file is cut into 128-byte records and a shorter tail is dropped. An empty but
            // readable file counts as ok with no records, and several salesfile= keys add up.
            for (QByteArray all = f.readAll(); ok && all.size() >= 128; all.remove(0, 128))
                sales << all.left(128);
        } else if (key == QLatin1String("salesstate")) {
            salesState = value;
            ok = !value.isEmpty();
        } else if (key == QLatin1String("udp")) {
            // A bare address keeps the SimScale's default port. "a:b:c" fails because parts.size()
            // is not 2.
            const QStringList parts = value.split(u':');
            scale->udpAddress = parts.value(0);
            if (parts.size() > 1) {
                const auto port = parseNumber(parts[1]);
                ok = parts.size() == 2 && port && *port >= 0 && *port <= 65535;
                if (ok)
                    scale->udpPort = quint16(*port);
            }
        } else if (key == QLatin1String("sn")) {
            const auto n = parseNumber(value);
            // 0..99999999 is the range of eight decimal digits.
            ok = n && *n >= 0 && *n <= 99999999;
            if (ok)
                scale->serial = *n;
        } else if (key == QLatin1String("rate")) {
            const auto n = parseNumber(value);
            // Only a negative rate is refused; 0 stands for any rate.
            ok = n && *n >= 0;
            if (ok)
                scale->lineRate = *n;
        } else {
            // Every other key goes to ScaleModel::set, which returns false for unknown keys, so a
            // misspelt key fails here.
            ok = scale->model.set(key, value);
        }
        if (!ok) {
            *error = QStringLiteral("bad scale setting %1=%2").arg(key, value);
            return false;
        }
    }
    // A scale must be reachable somehow: a UDP address, or a serial number of 0 or more.
    if (scale->udpAddress.isEmpty() && scale->serial < 0) {
        *error = QStringLiteral("scale \"%1\" has neither udp= nor sn=").arg(spec);
        return false;
    }
    // Checked only after all keys are read, so the order of keys in the spec does not matter to
    // the model check.
    if (const QString c = scale->model.conflict(); !c.isEmpty()) {
        *error = QStringLiteral("scale \"%1\": %2").arg(spec, c);
        return false;
    }
    // Generated sales are appended after any file records. With salesdays= they spread over that
    // many days up to today; without it they start at today 08:00.
    if (salesCount > 0)
        sales << (salesDays > 0 ? generateSalesOverDays(salesCount, salesDays, QDate::currentDate())
                                : generateSales(salesCount, QDateTime(QDate::currentDate(), QTime(8, 0))));
    // Records of the time saved in the state file or earlier are dropped, so a restarted scale
    // does not hold sales an earlier upload already freed.
    if (!salesState.isEmpty()) {
        if (scale->model.plu != ScaleModel::PluUnlimited) {
            *error = QStringLiteral("scale \"%1\": salesstate= needs plu=unlimited").arg(spec);
            return false;
        }
        scale->state<SalesState>().freedFile = salesState;
        sales = salesAfter(sales, freedUpTo(salesState));
    }
    if (!sales.isEmpty())
        loadSales(*scale, sales);
    return true;
}

bool SimOptions::parseFault(const QString &spec, int *scale, FaultRule *rule, QString *error)
{
    QList<QPair<QString, QString>> items;
    bool haveKind = false;
    if (!splitSpec(spec, &items)) {
        *error = QStringLiteral("bad fault \"%1\"").arg(spec);
        return false;
    }
    *scale = 0;
    for (const auto &[key, value] : items) {
        // An unknown kind ends the loop at once and leaves haveKind false, so the error reported
        // is the one about a missing known kind. A later kind= overrides an earlier one.
        if (key == QLatin1String("kind")) {
            haveKind = FaultRule::kindFromName(value, &rule->kind);
            if (!haveKind)
                break;
            continue;
        }
        const auto n = parseNumber(value);
        // Maps each numeric key to the field it fills. An unknown key gives nullptr, which fails
        // below just as a value that is no number does. Ranges, such as whether the scale index
        // exists, are checked later in parse.
        int *target = key == QLatin1String("scale") ? scale
                    : key == QLatin1String("cmd") ? &rule->command
                    : key == QLatin1String("sub") ? &rule->sub
                    : key == QLatin1String("block") ? &rule->block
                    : key == QLatin1String("skip") ? &rule->skip
                    : key == QLatin1String("count") ? &rule->count
                    : key == QLatin1String("ms") ? &rule->ms
                    : key == QLatin1String("bytes") ? &rule->bytes : nullptr;
        if (!target || !n) {
            *error = QStringLiteral("bad fault setting %1=%2").arg(key, value);
            return false;
        }
        *target = *n;
    }
    if (!haveKind) {
        *error = QStringLiteral("fault \"%1\" needs a known kind=").arg(spec);
        return false;
    }
    return true;
}

bool SimOptions::parse(const QStringList &args, QString *error)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // Takes the next argument as this option's value and advances i past it, so the value is
        // never read as an option. An option with nothing after it fails.
        const auto value = [&](QString *out) {
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("%1 needs a value").arg(a);
                return false;
            }
            *out = args[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            help = true;
        } else if (a == QLatin1String("--scale")) {
            // Each --scale starts from a fresh SimScale. Any bad spec aborts the whole parse.
            SimScale s;
            if (!value(&v) || !parseScale(v, &s, error))
                return false;
            scales.append(s);
        } else if (a == QLatin1String("--fault")) {
            int scale = 0;
            FaultRule rule;
            if (!value(&v) || !parseFault(v, &scale, &rule, error))
                return false;
            // Only the scale index is stored here; it is checked after all arguments, so --fault
            // may come before the --scale it names.
            faults.append({scale, rule});
        } else if (a == QLatin1String("--mix")) {
            int scale = 0;
            FaultMix mix;
            if (!value(&v) || !FaultMix::parse(v, &mix, &scale, error))
                return false;
            mixes.append({scale, mix});
        } else if (a == QLatin1String("--serial")) {
            serialBus = true;
        } else if (a == QLatin1String("--serial-link")) {
            if (!value(&serialLink))
                return false;
            // A link to the bus also opens the bus.
            serialBus = true;
        } else if (a == QLatin1String("--throttle")) {
            throttle = true;
        } else if (a == QLatin1String("--answer-delay")) {
            if (!value(&v))
                return false;
            const auto ms = parseNumber(v);
            if (!ms || *ms < 0 || *ms > 60000) {
                *error = QStringLiteral("bad answer delay %1 (ms, 0..60000)").arg(v);
                return false;
            }
            answerDelayMs = *ms;
        } else if (a == QLatin1String("--log")) {
            if (!value(&logFile))
                return false;
        } else if (a == QLatin1String("--quiet")) {
            quiet = true;
        } else {
            *error = QStringLiteral("unknown option %1").arg(a);
            return false;
        }
    }
    // --help alone needs no scale.
    if (!help && scales.isEmpty()) {
        *error = QStringLiteral("no scale given (--scale)");
        return false;
    }
    for (const auto &f : faults) {
        if (f.first < 0 || f.first >= scales.size()) {
            *error = QStringLiteral("a fault names scale %1, which does not exist").arg(f.first);
            return false;
        }
    }
    for (const auto &m : mixes) {
        // Mixes apply only to network scales, so the named scale must have a UDP address.
        if (m.first < 0 || m.first >= scales.size() || scales[m.first].udpAddress.isEmpty()) {
            *error = QStringLiteral("a mix names scale %1, which is no network scale").arg(m.first);
            return false;
        }
    }
    return true;
}

bool SimOptions::apply(Simulator &sim, QString *error) const
{
    Q_UNUSED(error);
    // Each SimScale is copied, so the shared answer delay is set on the copy and the options stay
    // unchanged. Scales go in in option order, which is the order whose indices parse checked.
    for (SimScale s : scales) {
        s.answerDelayMs = answerDelayMs;
        sim.addScale(s);
    }
    for (const auto &f : faults)
        sim.addFault(f.first, f.second);
    for (const auto &m : mixes)
        sim.setFaultMix(m.first, m.second);
    sim.setSerialBus(serialBus);
    sim.setThrottle(throttle);
    return true;
}

bool SimOptions::finishStart(Simulator &sim, QString *error) const
{
    if (serialLink.isEmpty())
        return true;
    // A symbolic link left at the path is removed first so the new link can be made. A regular
    // file there is not removed, and the link then fails.
    const QFileInfo old(serialLink);
    if (old.isSymLink())
        QFile::remove(serialLink);
    if (!QFile::link(sim.serialDevice(), serialLink)) {
        *error = QStringLiteral("cannot make the link %1").arg(serialLink);
        return false;
    }
    return true;
}

void SimOptions::cleanUp() const
{
    // Only a symbolic link is removed, never a plain file at that path.
    if (!serialLink.isEmpty() && QFileInfo(serialLink).isSymLink())
        QFile::remove(serialLink);
}

} // namespace scalesim
