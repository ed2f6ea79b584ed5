/*
 * Holds the working parts of a simulated scale: its block memory keyed by area and block number,
 * its scripted fault rules and its random fault mix, plus the parsing of fault kind names and mix
 * specs. faultFor runs every rule over each incoming record, counting matches even for rules that
 * do not fire, and returns a copy of the first rule that is due. drawMix draws from a generator
 * seeded by setMix, so the same seed and the same sequence of calls give the same faults. A block
 * never written reads as 256 bytes of FFh.
 */
#include "sim_scale.h"

#include "bus_codec.h"

#include <QStringList>
#include <bit>
#include <cstring>

namespace scalesim {

namespace {
// The area goes in the high 16 bits and the block number, cut to 16 bits, in the low ones: area 1,
// block FFFh gives 00010FFFh.
quint32 key(int area, int number) { return quint32(area) << 16 | quint16(number); }
}

Reply Reply::data(const Record &request, const QByteArray &data256)
{
    // The answer carries the request's command and address, so it matches the record it answers.
    return {Data, bus::makeRecord(request.command, request.address, data256)};
}

bool FaultRule::matches(const Record &r) const
{
    // The block is the first two data bytes, low byte first, so 12h 03h gives 0312h. A record of
    // fewer than 5 bytes never matches a rule that names a block.
    if (block >= 0 && (r.bytes.size() < 5 || (r.data()[0] | (r.data()[1] << 8)) != block))
        return false;
    // A negative command or sub matches any value.
    return (command < 0 || command == r.command) && (sub < 0 || sub == r.address);
}

std::optional<FaultRule> SimScale::faultFor(const Record &record)
{
    std::optional<FaultRule> chosen;
    for (FaultRule &f : faults) {
        // An arming rule only counts records with its arm command, and sub when given, until it
        // has seen armSkip + 1 of them. Until then it neither matches nor fires. The record that
        // completes arming is not matched either, so with armSkip 0 the first such record arms the
        // rule and only later records can trigger it.
        if (f.armCommand >= 0 && f.armSeen <= f.armSkip) {
            if (record.command == f.armCommand && (f.armSub < 0 || record.address == f.armSub))
                ++f.armSeen;
            continue;
        }
        if (!f.matches(record))
            continue;
        // seen grows for every matching rule, even once one has been chosen, so the skip counts of
        // later rules keep advancing.
        ++f.seen;
        if (!chosen && f.due()) {
            ++f.fired;
            // A copy is returned, taken after fired was raised.
            chosen = f;
        }
    }
    return chosen;
}

bool FaultRule::kindFromName(const QString &name, Kind *kind)
{
    static const QHash<QString, Kind> names = {
        {QStringLiteral("refuse"), Refuse},   {QStringLiteral("silence"), Silence},
        {QStringLiteral("drop"), Drop},       {QStringLiteral("delay"), Delay},
        {QStringLiteral("late"), LateDuplicate}, {QStringLiteral("badsum"), BadSum},
        {QStringLiteral("foreign"), Foreign}, {QStringLiteral("short"), Short},
        {QStringLiteral("oversize"), Oversize}, {QStringLiteral("reorder"), Reorder},
        {QStringLiteral("double"), DoubleRequest}, {QStringLiteral("latereq"), LateRequest},
        {QStringLiteral("staleack"), StaleAck}, {QStringLiteral("staledata"), StaleData},
    };
    // Kind names are matched without regard to case.
    const auto it = names.find(name.toLower());
    if (it == names.end())
        return false;
    *kind = *it;
    return true;
}

void SimScale::setMix(const FaultMix &m)
{
    m_mix = m;
    // Reseeding restarts the draw sequence, so setting the same mix again repeats the same faults.
    m_mixRandom.seed(m.seed);
}

MixFault SimScale::drawMix(bool request)
{
    if (!m_mix.on())
        return {};
    // Three draws every time, whether a fault comes or not.
    const double chance = double(m_mixRandom()) / 4294967296.0;
    const quint32 pick = quint32(m_mixRandom());
    const double spread = double(m_mixRandom()) / 4294967296.0;
    const unsigned allowed = m_mix.kinds & (request ? FaultMix::Requests : FaultMix::Answers);
    if (allowed == 0 || chance >= m_mix.rate)
        return {};
    // Chooses the nth set bit of allowed, counting from the lowest. For example, allowed 1010b and
    // pick 7 give nth 1, which is bit 1000b.
    int nth = int(pick % quint32(std::popcount(allowed)));
    unsigned kind = 0;
    for (unsigned bit = 1; bit <= FaultMix::All; bit <<= 1) {
        if ((allowed & bit) && nth-- == 0) {
            kind = bit;
            break;
        }
    }
    const bool lag = kind == FaultMix::AnswerDoubled || kind == FaultMix::RequestDoubled;
    // answerlate= applies only to late answers and only when set; a negative answerLateMin falls
    // back to the late= range.
    const bool ownLate = kind == FaultMix::AnswerLate && m_mix.answerLateMin >= 0;
    const int lo = lag ? m_mix.lagMin : ownLate ? m_mix.answerLateMin : m_mix.lateMin;
    const int hi = qMax(lo, lag ? m_mix.lagMax : ownLate ? m_mix.answerLateMax : m_mix.lateMax);
    MixFault f;
    f.kind = kind;
    // Lost kinds carry no delay. Other kinds get lo + spread*(hi-lo+1), kept to at most hi: lo
    // 100, hi 3000 and spread 0.5 give 1550 ms.
    f.ms = kind == FaultMix::AnswerLost || kind == FaultMix::RequestLost ? 0 : qMin(hi, lo + int(spread * (hi - lo + 1)));
    return f;
}

const char *FaultMix::kindName(Kind kind)
{
    switch (kind) {
    case AnswerLost: return "answer lost";
    case AnswerDoubled: return "answer doubled";
    case AnswerLate: return "answer late";
    case AnswerReordered: return "answer reordered";
    case RequestLost: return "request lost";
    case RequestDoubled: return "request doubled";
    case RequestLate: return "request late";
    default: return "?";
    }
}

QString MixFault::text() const
{
    QString t = QStringLiteral("mix: %1").arg(QString::fromLatin1(FaultMix::kindName(FaultMix::Kind(kind))));
    if (kind != FaultMix::AnswerLost && kind != FaultMix::RequestLost)
        t += QStringLiteral(" %1 ms").arg(ms);
    return t;
}

bool FaultMix::parse(const QString &spec, FaultMix *mix, int *scale, QString *error)
{
    static const QHash<QString, unsigned> kindNames = {
        {QStringLiteral("all"), All},          {QStringLiteral("answers"), Answers},
        {QStringLiteral("requests"), Requests}, {QStringLiteral("alost"), AnswerLost},
        {QStringLiteral("adouble"), AnswerDoubled}, {QStringLiteral("alate"), AnswerLate},
        {QStringLiteral("areorder"), AnswerReordered}, {QStringLiteral("rlost"), RequestLost},
        {QStringLiteral("rdouble"), RequestDoubled}, {QStringLiteral("rlate"), RequestLate},
    };
    const auto fail = [&](const QString &what) {
        *error = QStringLiteral("bad mix setting %1 in \"%2\"").arg(what, spec);
        return false;
    };
    // "A-B" (or one number) of milliseconds.
    const auto range = [](const QString &v, int *lo, int *hi) {
        const QStringList parts = v.split(u'-');
        bool ok1 = false, ok2 = false;
        const int a = parts.value(0).toInt(&ok1), b = parts.size() > 1 ? parts[1].toInt(&ok2) : a;
        if (!ok1 || (parts.size() > 1 && !ok2) || parts.size() > 2 || a < 0 || b < a)
            return false;
        *lo = a;
        *hi = b;
        return true;
    };
    *scale = 0;
    bool haveRate = false;
    for (const QString &item : spec.split(u',', Qt::SkipEmptyParts)) {
        const int eq = int(item.indexOf(u'='));
        if (eq <= 0)
            return fail(item);
        const QString key = item.left(eq).trimmed().toLower(), value = item.mid(eq + 1).trimmed();
        bool ok = true;
        if (key == QLatin1String("seed")) {
            mix->seed = value.toUInt(&ok);
        } else if (key == QLatin1String("rate")) {
            mix->rate = value.toDouble(&ok);
            ok = ok && mix->rate >= 0 && mix->rate <= 1;
            haveRate = ok;
        } else if (key == QLatin1String("scale")) {
            *scale = value.toInt(&ok);
        } else if (key == QLatin1String("lag")) {
            ok = range(value, &mix->lagMin, &mix->lagMax);
        } else if (key == QLatin1String("late")) {
            ok = range(value, &mix->lateMin, &mix->lateMax);
        } else if (key == QLatin1String("answerlate")) {
            ok = range(value, &mix->answerLateMin, &mix->answerLateMax);
        } else if (key == QLatin1String("kinds")) {
            // kinds= replaces the defaults rather than adding to them. One unknown name keeps ok
            // false for the rest of the list.
            mix->kinds = 0;
            for (const QString &k : value.split(u'+', Qt::SkipEmptyParts)) {
                const auto it = kindNames.find(k.trimmed().toLower());
                ok = ok && it != kindNames.end();
                if (ok)
                    mix->kinds |= *it;
            }
            ok = ok && mix->kinds != 0;
        } else {
            ok = false;
        }
        if (!ok)
            return fail(item);
    }
    // rate= is the only required key.
    if (!haveRate) {
        *error = QStringLiteral("mix \"%1\" needs rate=").arg(spec);
        return false;
    }
    return true;
}

QByteArray SimScale::block(int area, int number) const
{
    return m_memory.value(key(area, number), QByteArray(256, char(0xFF)));
}

void SimScale::setBlock(int area, int number, const QByteArray &bytes)
{
    // The block is cut to 256 bytes and padded with zeros, so a 10-byte write stores those 10
    // bytes and 246 zeros.
    QByteArray b = bytes.left(256);
    b.append(QByteArray(256 - b.size(), '\0'));
    m_memory.insert(key(area, number), b);
}

void SimScale::clearRange(int area, int first, int last)
{
    // When the range is wider than the number of blocks held, the held blocks are filtered
    // instead. Clearing blocks 0..65535 with 3 blocks held then checks just 3 entries.
    if (last - first + 1 > m_memory.size()) {
        // A wide range: walk the blocks held instead.
        m_memory.removeIf([&](const auto &it) {
            const int a = int(it.key() >> 16), n = int(it.key() & 0xFFFF);
            return a == area && n >= first && n <= last;
        });
        return;
    }
    for (int n = first; n <= last; ++n)
        m_memory.remove(key(area, n));
}

int SimScale::blockCount(int area) const
{
    int n = 0;
    // Counts only the blocks actually stored in this area; blocks never written are not counted,
    // though they read as FFh.
    for (auto it = m_memory.cbegin(); it != m_memory.cend(); ++it)
        n += int(it.key() >> 16) == area;
    return n;
}

} // namespace scalesim
