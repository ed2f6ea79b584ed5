/*
 * Simulates scales that answer a PC over UDP and over a serial bus. UDP records arrive through
 * onDatagrams. Serial bytes go through onBusReadable, onBusFrame and dispatchBusRecord, which
 * picks the addressed scale. Every record then reaches serve, which applies the scale's answer
 * delay, the bad-sum NAK, the scale's fault rules and its random fault mix. It passes the record
 * on to handle, which builds the reply with the command handlers and sends it through answer,
 * holdAnswer or timers. Scales, the log and the connected scale are shared under m_mutex, while
 * the held and delayed answer queues are used without it. SimulatorThread creates a simulator on
 * its own thread and runs setup and start there, blocking the caller.
 */
#include "simulator.h"

#include "bus_codec.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUdpSocket>

namespace scalesim {

using namespace scalesim::bus;

// Pairs a bound socket with the index of the scale it serves; start makes one for each scale whose
// udpAddress is set.
struct Simulator::UdpEndpoint {
    int scale = -1;
    QUdpSocket *socket = nullptr;
};

namespace {

// addLog trims the log back to this many entries once it passes an eighth more: at 112,501 entries
// it drops the oldest 12,501.
constexpr qsizetype kLogLimit = 100000;
// The bus's rate until the PC sets one (and once it is unplugged).
constexpr int kIdleBusRate = 9600;
// How long an answer may wait for the PC to read the line before it is given up.
constexpr int kBusStallMs = 2000;

// Gives the short names written into a log entry's fault field; several differ from the enum names
// (LateDuplicate is "late", DoubleRequest "double", LateRequest "latereq").
const char *kindName(FaultRule::Kind k)
{
    switch (k) {
    case FaultRule::Refuse: return "refuse";
    case FaultRule::Silence: return "silence";
    case FaultRule::Drop: return "drop";
    case FaultRule::Delay: return "delay";
    case FaultRule::LateDuplicate: return "late";
    case FaultRule::BadSum: return "badsum";
    case FaultRule::Foreign: return "foreign";
    case FaultRule::Short: return "short";
    case FaultRule::Oversize: return "oversize";
    case FaultRule::Reorder: return "reorder";
    case FaultRule::DoubleRequest: return "double";
    case FaultRule::LateRequest: return "latereq";
    case FaultRule::StaleAck: return "staleack";
    case FaultRule::StaleData: return "staledata";
    }
    // Reached only for a value outside the enum.
    return "?";
}

// Binds without sharing the address, so that two simulators never split one address's
// datagrams between them. A fixed port that another simulator holds (a test running beside
// this one on the machine) is waited for, at most `waitMs`.
bool bindUdp(QUdpSocket *socket, const QHostAddress &address, quint16 port, int waitMs)
{
    // Measures the whole time spent retrying, so waitMs bounds all attempts together.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (socket->bind(address, port, QAbstractSocket::DontShareAddress))
            return true;
        // Gives up at once for port 0 (any free port) or for any error other than address in use,
        // and otherwise once waitMs has passed.
        if (port == 0 || socket->error() != QAbstractSocket::AddressInUseError || waited.elapsed() >= waitMs)
            return false;
        // The failed bind leaves the socket in an error state; abort resets it so the next
        // attempt, 20 ms later, starts clean.
        socket->abort();
        QThread::msleep(20);
    }
}

// An empty result means no answer: handle and answer send nothing for it. ACK and NAK are one byte
// on both links, and a data record goes raw over UDP but framed on the bus.
QByteArray encodeReply(const Reply &reply, bool serial)
{
    switch (reply.kind) {
    case Reply::None:
        return {};
    case Reply::Ack:
        return QByteArray(1, char(kAck));
    case Reply::Nak:
        return QByteArray(1, char(kNak));
    case Reply::Data:
        break;
    }
    if (!serial)
        return reply.record;
    return encodeReplyFrame(reply.record);   // 03h .. 04h
}

} // namespace

// Seconds are right-aligned in five places and milliseconds zero-padded to three, so ms 12345
// prints as "   12.345".
QString LogEntry::text() const
{
    const QString who = scale < 0 ? QStringLiteral("-") : QString::number(scale);
    return QStringLiteral("%1.%2 scale %3 %4 cmd %5 addr %6 len %7 sum %8 -> %9")
        .arg(ms / 1000, 5).arg(ms % 1000, 3, 10, QLatin1Char('0'))
        .arg(who, link).arg(command).arg(address).arg(length)
        .arg(sumOk ? QStringLiteral("ok") : QStringLiteral("bad"), outcome);
}

Simulator::Simulator(QObject *parent) : QObject(parent)
{
    // Log times and answer deadlines are all measured from this clock, started when the simulator
    // is built.
    m_clock.start();
}

Simulator::~Simulator()
{
    stop();
}

// The returned index is the scale's position in m_scales, which every per-scale call (addFault,
// setFaultMix, udpPort) takes.
int Simulator::addScale(const SimScale &scale)
{
    QMutexLocker lock(&m_mutex);
    m_scales.push_back(scale);
    return int(m_scales.size()) - 1;
}

// Checks every scale's model, binds one socket per network scale, and opens the bus only when it
// is asked for or some scale has a serial number. Any failure calls stop, which undoes the sockets
// already bound.
bool Simulator::start(QString *error)
{
    const auto failWith = [&](const QString &why) {
        if (error)
            *error = why;
        stop();
        return false;
    };
    // m_wantBus opens the bus even when no scale has a serial number.
    bool bus = m_wantBus;
    for (size_t i = 0; i < m_scales.size(); ++i) {
        const SimScale &s = m_scales[i];
        if (const QString c = s.model.conflict(); !c.isEmpty())
            return failWith(QStringLiteral("scale %1: %2").arg(i).arg(c));
        bus = bus || s.serial >= 0;
        if (s.udpAddress.isEmpty())
            continue;
        auto *ep = new UdpEndpoint;
        ep->scale = int(i);
        ep->socket = new QUdpSocket(this);
        // The endpoint is listed before binding so that failWith's stop deletes it even when the
        // bind fails.
        m_udp.push_back(ep);
        if (!bindUdp(ep->socket, QHostAddress(s.udpAddress), s.udpPort, m_bindWaitMs))
            return failWith(QStringLiteral("scale %1: cannot listen on %2:%3: %4")
                                .arg(i).arg(s.udpAddress).arg(s.udpPort).arg(ep->socket->errorString()));
        // Captures the endpoint's position in m_udp, not the scale index; onDatagrams maps back
        // through ep->scale.
        const int index = int(m_udp.size()) - 1;
        connect(ep->socket, &QUdpSocket::readyRead, this, [this, index] { onDatagrams(index); });
    }
    if (!bus)
        return true;
    QString why;
    // The bus starts at the idle rate; busRate later follows whatever rate the PC sets.
    if (!m_bus.open(QString(), &why, kIdleBusRate))
        return failWith(QStringLiteral("no serial bus: %1").arg(why));
    // Activity on the master side of the bus drives onBusReadable.
    m_notifier = new QSocketNotifier(m_bus.masterFd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Simulator::onBusReadable);
    return true;
}

void Simulator::closeBus()
{
    // The notifier goes before the bus is closed, so it does not watch a descriptor that is no
    // longer open.
    delete m_notifier;
    m_notifier = nullptr;
    m_bus.close();
}

void Simulator::stop()
{
    for (UdpEndpoint *ep : m_udp) {
        delete ep->socket;
        delete ep;
    }
    m_udp.clear();
    // The foreign socket is made lazily by foreignSocket and is deleted here with the rest.
    delete m_foreign;
    m_foreign = nullptr;
    closeBus();
}

void Simulator::unplugSerial()
{
    // closeBus must run on the simulator's thread. From another thread the caller blocks until it
    // is done; on the same thread it runs directly, because a blocking queued call there would
    // deadlock.
    QMetaObject::invokeMethod(this, [this] { closeBus(); }, thread() == QThread::currentThread()
                                                            ? Qt::DirectConnection : Qt::BlockingQueuedConnection);
}

QString Simulator::serialDevice() const
{
    QMutexLocker lock(&m_mutex);
    return m_bus.portPath();
}

// Returns the port actually bound, which differs from udpPort when that was 0; returns 0 for a
// scale without an endpoint.
quint16 Simulator::udpPort(int scale) const
{
    QMutexLocker lock(&m_mutex);
    for (const UdpEndpoint *ep : m_udp)
        if (ep->scale == scale)
            return ep->socket->localPort();
    return 0;
}

int Simulator::scaleCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_scales.size());
}

// The vector's at throws std::out_of_range for an index that was never added.
void Simulator::addFault(int scale, const FaultRule &rule)
{
    QMutexLocker lock(&m_mutex);
    m_scales.at(size_t(scale)).faults.append(rule);
}

void Simulator::clearFaults(int scale)
{
    QMutexLocker lock(&m_mutex);
    m_scales.at(size_t(scale)).faults.clear();
}

void Simulator::setFaultMix(int scale, const FaultMix &mix)
{
    QMutexLocker lock(&m_mutex);
    m_scales.at(size_t(scale)).setMix(mix);
}

QList<LogEntry> Simulator::log() const
{
    QMutexLocker lock(&m_mutex);
    return m_log;
}

void Simulator::clearLog()
{
    QMutexLocker lock(&m_mutex);
    m_log.clear();
}

int Simulator::connectedScale() const
{
    QMutexLocker lock(&m_mutex);
    return m_connected;
}

// Callers hold m_mutex, as every call here does. The sink sees each line as it is logged, before
// any trimming.
void Simulator::addLog(LogEntry entry)
{
    entry.ms = m_clock.elapsed();
    if (m_sink)
        m_sink(entry.text());
    m_log.append(std::move(entry));
    if (m_log.size() > kLogLimit + kLogLimit / 8)
        m_log.remove(0, m_log.size() - kLogLimit);
}

// data keeps everything after the three header bytes, the sum included.
LogEntry Simulator::entryFor(const Record &record, const QString &link) const
{
    LogEntry e;
    e.link = link;
    e.length = int(record.bytes.size());
    e.command = record.command;
    e.address = record.address;
    e.data = record.bytes.mid(3);
    e.sumOk = record.sumOk;
    return e;
}

// ---------------------------------------------------------------- one record

void Simulator::serve(int index, const Record &record, const ReplyPath &given)
{
    // answerDelayMs is read under the lock because withScale may change it while the simulator
    // runs.
    int answerDelay = 0;
    {
        QMutexLocker lock(&m_mutex);
        answerDelay = m_scales[size_t(index)].answerDelayMs;
    }
    // With a delay, both send functions are wrapped so that every answer of this record passes
    // through the scale's ordered delay queue.
    const ReplyPath path = answerDelay > 0 ? delayedPath(index, given, answerDelay) : given;
    // A record with a wrong sum is NAKed before any fault rule counts it and before the mix draws,
    // so it changes neither.
    if (!record.sumOk) {
        QByteArray out;
        {
            QMutexLocker lock(&m_mutex);
            LogEntry entry = entryFor(record, path.serial ? QStringLiteral("serial") : QStringLiteral("udp"));
            entry.scale = index;
            entry.outcome = QStringLiteral("bad-sum nak");
            addLog(entry);
            out = encodeReply(Reply::nak(), path.serial);
        }
        answer(index, path.send, out);
        return;
    }
    std::optional<FaultRule> rule;
    QString arrival;
    int lateMs = -1, copyMs = -1;
    MixFault answerFault, copyFault;
    {
        QMutexLocker lock(&m_mutex);
        SimScale &scale = m_scales[size_t(index)];
        // faultFor counts the record in every matching rule, whether or not one fires.
        rule = scale.faultFor(record);
        // The mix draws for the record, its answer and a copy's answer as it arrives, so that
        // the same records in the same order meet the same faults whatever the timing.
        MixFault requestFault;
        // Only network records draw from the mix. A RequestDoubled draw takes a third draw for the
        // copy's answer, so the number of draws per record depends only on the draws themselves.
        if (!path.serial) {
            requestFault = scale.drawMix(true);
            answerFault = scale.drawMix(false);
            if (requestFault.kind == FaultMix::RequestDoubled)
                copyFault = scale.drawMix(false);
        }
        // A firing rule overrides the mix: the answer draws are cleared, and the request draw is
        // ignored through the else branch below.
        if (rule) {
            answerFault = copyFault = {};
            switch (rule->kind) {
            case FaultRule::Drop:
            case FaultRule::StaleAck:
            case FaultRule::StaleData: {
                LogEntry entry = entryFor(record, path.serial ? QStringLiteral("serial") : QStringLiteral("udp"));
                entry.scale = index;
                entry.outcome = QStringLiteral("dropped");
                entry.fault = QString::fromLatin1(kindName(rule->kind));
                addLog(entry);
                // The stale ACK goes out through path.send, so any answer delay applies to it too;
                // the dropped record itself gets no answer.
                if (rule->kind == FaultRule::StaleAck && path.send) {
                    const QByteArray ack = encodeReply(Reply::ack(), path.serial);
                    QTimer::singleShot(rule->ms, Qt::PreciseTimer, this,
                                       [this, index, send = path.send, ack] { answer(index, send, ack); });
                }
                if (rule->kind == FaultRule::StaleData && path.send) {
                    // Scans the scale's recorded data answers newest first, or oldest first with
                    // fromEarliest, and sends the first that passes every set filter. When none
                    // passes, nothing arrives.
                    const QList<DataAnswer> &given = m_dataAnswers[index];
                    for (qsizetype n = 0; n < given.size(); ++n) {
                        const DataAnswer &a = given[rule->fromEarliest ? n : given.size() - 1 - n];
                        if ((rule->fromCommand >= 0 && a.command != rule->fromCommand)
                            || (rule->fromSub >= 0 && a.address != rule->fromSub)
                            || (rule->fromBlock >= 0 && a.block != rule->fromBlock))
                            continue;
                        QTimer::singleShot(rule->ms, Qt::PreciseTimer, this,
                                           [this, index, send = path.send, copy = a.bytes] { answer(index, send, copy); });
                        break;
                    }
                }
                return;
            }
            // LateRequest and DoubleRequest are used up here: the rule is reset, so the late or
            // doubled record is handled as a plain record, and its answer draws were already
            // cleared above.
            case FaultRule::LateRequest:
                lateMs = rule->ms;
                arrival = QStringLiteral("latereq %1 ms").arg(rule->ms);
                rule.reset();
                break;
            case FaultRule::DoubleRequest:
                copyMs = rule->ms;
                arrival = QStringLiteral("double");
                rule.reset();
                break;
            default:
                break;
            }
        } else if (requestFault) {
            switch (requestFault.kind) {
            case FaultMix::RequestLost: {
                LogEntry entry = entryFor(record, QStringLiteral("udp"));
                entry.scale = index;
                entry.fault = requestFault.text();
                entry.outcome = QStringLiteral("dropped (%1)").arg(entry.fault);
                addLog(entry);
                return;
            }
            case FaultMix::RequestLate: lateMs = requestFault.ms; break;
            case FaultMix::RequestDoubled: copyMs = requestFault.ms; break;
            default: break;
            }
            arrival = requestFault.text();
        }
    }
    // A late record is handled later with no rule; it still carries the mix answer fault drawn at
    // arrival.
    if (lateMs >= 0) {
        QTimer::singleShot(lateMs, Qt::PreciseTimer, this, [=, this] { handle(index, record, path, std::nullopt, arrival, answerFault); });
        return;
    }
    handle(index, record, path, rule, arrival, answerFault);
    // The copy is handled copyMs after the first handling, with the answer fault drawn for it at
    // arrival.
    if (copyMs >= 0) {
        const QString copy = arrival + QStringLiteral(": the copy, %1 ms later").arg(copyMs);
        QTimer::singleShot(copyMs, Qt::PreciseTimer, this, [=, this] { handle(index, record, path, std::nullopt, copy, copyFault); });
    }
}

// Builds and logs the reply under the lock, then releases the lock before sending or scheduling
// the bytes.
void Simulator::handle(int index, const Record &record, const ReplyPath &path, std::optional<FaultRule> rule,
                       const QString &arrival, MixFault answerFault)
{
    QByteArray out;
    int delay = 0, duplicateAfter = -1, holdFor = -1, copies = 1;
    bool foreign = false;
    {
        QMutexLocker lock(&m_mutex);
        // Returns without an answer when the index lies beyond the scales.
        if (size_t(index) >= m_scales.size())
            return;
        SimScale &scale = m_scales[size_t(index)];
        LogEntry entry = entryFor(record, path.serial ? QStringLiteral("serial") : QStringLiteral("udp"));
        entry.scale = index;
        QStringList faults;
        if (!arrival.isEmpty())
            faults << arrival;
        Reply reply;
        // Refuse answers NAK without running beforeHandling or the command handler, so the scale's
        // memory and state stay as they were.
        if (rule && rule->kind == FaultRule::Refuse) {
            reply = Reply::nak();
        } else {
            if (scale.beforeHandling)
                scale.beforeHandling(scale, record);
            reply = m_commands.handle(scale, record);
            // After a serial connect (14, sub-code 1), a scale with a fixed rate takes its new
            // rate from data byte 10, clamped to 4 as an index into kBaudRates: a byte of 7 picks
            // entry 4. A scale that hears every rate keeps 0.
            if (path.serial && record.command == 14 && record.address == 1 && scale.lineRate != 0)
                scale.lineRate = kBaudRates[qMin<int>(record.data()[10], 4)];
            // Sub-code 2 of command 14 on the bus clears the connected scale, so later records go
            // to nobody until a new connect.
            if (path.serial && record.command == 14 && record.address == 2)
                m_connected = -1;
        }
        if (rule && rule->kind == FaultRule::Silence)
            reply = Reply::none();
        // Only a data reply gets its sum byte XORed with 5Ah; an ACK or NAK is left untouched.
        if (rule && rule->kind == FaultRule::BadSum && reply.kind == Reply::Data)
            reply.record[kSumOffset] = char(reply.record[kSumOffset] ^ 0x5A);
        if (rule)
            faults << QString::fromLatin1(kindName(rule->kind));
        else if (answerFault && reply.kind != Reply::None) {
            faults << answerFault.text();
            switch (answerFault.kind) {
            case FaultMix::AnswerLost: reply = Reply::none(); break;
            case FaultMix::AnswerDoubled: duplicateAfter = answerFault.ms; break;
            case FaultMix::AnswerLate: delay = answerFault.ms; break;
            case FaultMix::AnswerReordered: holdFor = answerFault.ms; break;
            default: break;
            }
        }
        // Indexed by Reply::Kind, in the enum's order None, Ack, Nak, Data.
        static const char *const kinds[] = {"none", "ack", "nak", "data"};
        entry.fault = faults.join(QStringLiteral("; "));
        entry.outcome = QString::fromLatin1(kinds[reply.kind]);
        if (!faults.isEmpty())
            entry.outcome += QStringLiteral(" (%1)").arg(entry.fault);
        addLog(entry);
        out = encodeReply(reply, path.serial);
        // Every data answer is kept in its encoded form (framed on the bus) for StaleData. Its
        // block is data bytes 0..1, low byte first, or 0 for a record shorter than five bytes.
        // Past 8192 entries only the newest 4096 are kept.
        if (reply.kind == Reply::Data) {
            QList<DataAnswer> &given = m_dataAnswers[index];
            const int block = record.bytes.size() >= 5 ? record.data()[0] | record.data()[1] << 8 : 0;
            given.append({record.command, record.address, block, out});
            if (given.size() > 8192)
                given.remove(0, given.size() - 4096);
        }
        if (rule) {
            switch (rule->kind) {
            case FaultRule::Delay: delay = rule->ms; break;
            case FaultRule::LateDuplicate:
                duplicateAfter = rule->ms;
                copies = qMax(1, rule->copies);
                break;
            case FaultRule::Reorder: holdFor = rule->ms; break;
            case FaultRule::Foreign: foreign = true; break;
            // Truncating to 0 bytes leaves nothing to send, and a length beyond the answer changes
            // nothing.
            case FaultRule::Short: out.truncate(rule->bytes); break;
            case FaultRule::Oversize:
                // Serial padding uses 80h, which has bit 7 set like the frame's content bytes; UDP
                // padding uses zeros.
                if (rule->bytes > out.size())
                    out.append(QByteArray(rule->bytes - out.size(), path.serial ? char(0x80) : '\0'));
                break;
            default: break;
            }
        }
    }
    // No answer was made, lost or cut to nothing: nothing leaves, and answers held by Reorder stay
    // held.
    if (out.isEmpty())
        return;
    // The serial path has no sendForeign, so a Foreign rule on the bus means silence.
    const auto send = foreign ? path.sendForeign : path.send;
    if (!send)
        return;
    // Holding wins over a delay. Copies are scheduled in any case at multiples of duplicateAfter:
    // ms 100 with 3 copies sends them at 100, 200 and 300 ms.
    if (holdFor >= 0)
        holdAnswer(index, send, out, holdFor);
    else if (delay > 0)
        QTimer::singleShot(delay, Qt::PreciseTimer, this, [this, index, send, out] { answer(index, send, out); });
    else
        answer(index, send, out);
    for (int k = 1; duplicateAfter >= 0 && k <= copies; ++k)
        QTimer::singleShot(duplicateAfter * k, Qt::PreciseTimer, this, [this, index, send, out] { answer(index, send, out); });
}

// Sending one answer releases every answer the scale holds, right after it and in the order they
// were held.
void Simulator::answer(int index, const std::function<void(const QByteArray &)> &send, const QByteArray &bytes)
{
    if (bytes.isEmpty() || !send)
        return;
    send(bytes);
    // take empties the list before sending, and a held answer calls its send function directly
    // rather than answer, so releasing never recurses.
    const QList<HeldAnswer> held = m_held.take(index);
    for (const HeldAnswer &h : held)
        h.send();
}

void Simulator::holdAnswer(int index, const std::function<void(const QByteArray &)> &send, const QByteArray &bytes, int ms)
{
    // The id lets the timer find its own entry, which an earlier answer may already have released.
    const quint64 id = ++m_heldIds;
    m_held[index].append({id, [send, bytes] { send(bytes); }});
    // No other answer came in time: it leaves on its own.
    QTimer::singleShot(ms, Qt::PreciseTimer, this, [this, index, id] {
        auto it = m_held.find(index);
        if (it == m_held.end())
            return;
        for (qsizetype k = 0; k < it->size(); ++k) {
            if ((*it)[k].id != id)
                continue;
            const HeldAnswer h = it->takeAt(k);
            // The scale's entry is erased once empty, so m_held keeps only scales that hold
            // something.
            if (it->isEmpty())
                m_held.erase(it);
            h.send();
            return;
        }
    });
}

// A null send function stays null, so handle's check for a missing path (no foreign sender on the
// bus) still works.
Simulator::ReplyPath Simulator::delayedPath(int index, const ReplyPath &path, int ms)
{
    ReplyPath delayed = path;
    const auto wrap = [this, index, ms](std::function<void(const QByteArray &)> send) -> std::function<void(const QByteArray &)> {
        if (!send)
            return {};
        return [this, index, ms, send](const QByteArray &bytes) { leaveLater(index, ms, [send, bytes] { send(bytes); }); };
    };
    delayed.send = wrap(path.send);
    delayed.sendForeign = wrap(path.sendForeign);
    return delayed;
}

void Simulator::leaveLater(int index, int ms, std::function<void()> send)
{
    // One delay for all of the scale's answers: the queue is in the order they leave.
    m_delayed[index].append({m_clock.nsecsElapsed() + qint64(ms) * 1000000, std::move(send)});
    // The deadline is stored in nanoseconds; the timer only prompts releaseDue, which checks the
    // deadline again.
    QTimer::singleShot(ms, Qt::PreciseTimer, this, [this, index] { releaseDue(index); });
}

void Simulator::releaseDue(int index)
{
    auto it = m_delayed.find(index);
    while (it != m_delayed.end() && !it->isEmpty()) {
        // Only the front entry is checked: the ones behind it wait, so answers leave in the order
        // they were queued.
        const qint64 left = it->first().dueNs - m_clock.nsecsElapsed();
        if (left > 0) {
            // The timer came a little early (whole ms): the answer waits for the rest.
            QTimer::singleShot(int((left + 999999) / 1000000), Qt::PreciseTimer, this, [this, index] { releaseDue(index); });
            return;
        }
        const std::function<void()> send = it->takeFirst().send;
        send();   // may queue more answers (held ones): the iterator is found again
        it = m_delayed.find(index);
    }
}

// ---------------------------------------------------------------- UDP

QUdpSocket *Simulator::foreignSocket(const QString &notFrom)
{
    if (!m_foreign) {
        m_foreign = new QUdpSocket(this);
        const QString address = notFrom == QLatin1String("127.0.0.254") ? QStringLiteral("127.0.0.253") : QStringLiteral("127.0.0.254");
        m_foreign->bind(QHostAddress(address), 0);
    }
    return m_foreign;
}

void Simulator::onDatagrams(int endpoint)
{
    UdpEndpoint *ep = m_udp[size_t(endpoint)];
    // Drains every pending datagram on each readyRead.
    while (ep->socket->hasPendingDatagrams()) {
        const QNetworkDatagram dg = ep->socket->receiveDatagram();
        const QByteArray bytes = dg.data();
        // Only the record size or one byte more (the label editor's record) is accepted; any other
        // length is logged as garbled and gets no answer.
        if (bytes.size() != kRecordSize && bytes.size() != kRecordSize + 1) {
            QMutexLocker lock(&m_mutex);
            LogEntry e;
            e.scale = ep->scale;
            e.link = QStringLiteral("udp");
            e.length = int(bytes.size());
            e.outcome = QStringLiteral("garbled");
            addLog(e);
            continue;
        }
        Record r;
        r.bytes = bytes;
        r.command = quint8(bytes[0]);
        // The address is little-endian: bytes 34h 12h give 1234h.
        r.address = quint16(quint8(bytes[1]) | quint8(bytes[2]) << 8);
        r.sumOk = recordSumOk(bytes);
        const QHostAddress to = dg.senderAddress();
        const quint16 toPort = quint16(dg.senderPort());
        QPointer<QUdpSocket> socket = ep->socket;
        ReplyPath path;
        // An answer due after stop() finds its socket gone.
        path.send = [socket, to, toPort](const QByteArray &b) {
            if (socket)
                socket->writeDatagram(b, to, toPort);
        };
        const QString own = socket->localAddress().toString();
        path.sendForeign = [this, own, to, toPort](const QByteArray &b) { foreignSocket(own)->writeDatagram(b, to, toPort); };
        serve(ep->scale, r, path);
    }
}

// ---------------------------------------------------------------- serial bus

int Simulator::busRate() const
{
    // Before the PC sets a rate the line reports 0, and the idle rate counts instead.
    const int rate = m_bus.lineRate();
    return rate > 0 ? rate : kIdleBusRate;
}

qint64 Simulator::wireNs(int bytes) const
{
    // Ten bits per byte on the line (start, eight data, stop): 261 bytes at 9600 baud take
    // 271,875,000 ns, about 272 ms.
    return qint64(bytes) * 10 * 1000000000LL / busRate();
}

void Simulator::writeBus(const QByteArray &bytes)
{
    const auto write = [this, bytes] {
        // A cancel flag that is never raised: only the timeout can end the write early.
        static const std::atomic<bool> never{false};
        if (!m_bus.isOpen())
            return;
        // Once an answer was lost, the next ones wait for nothing until the line takes bytes again.
        const bool written = m_bus.writeAll(bytes, never, m_busStalled ? 0 : kBusStallMs);
        m_busStalled = !written;
        if (written)
            return;
        // The PC's side of the line is not read: the answer is lost, and the simulator (maybe
        // on the test's own thread) goes on instead of waiting for a reader that never comes.
        QMutexLocker lock(&m_mutex);
        LogEntry e;
        e.scale = m_connected;
        e.link = QStringLiteral("serial");
        e.outcome = QStringLiteral("answer lost: the PC does not read the line");
        addLog(e);
    };
    // Unthrottled answers are written at once; throttled ones after their wire time, cut down to
    // whole ms.
    if (!m_throttle) {
        write();
        return;
    }
    // The answer is complete at the PC once its last byte has had time to cross the line.
    QTimer::singleShot(int(wireNs(int(bytes.size())) / 1000000), Qt::PreciseTimer, this, write);
}

void Simulator::onBusReadable()
{
    for (;;) {
        // Reads without waiting and loops until the line is empty, so one notification consumes
        // everything pending.
        const QByteArray chunk = m_bus.readSome(4096, 0);
        if (chunk.isEmpty())
            return;
        for (const char c : chunk) {
            const quint8 b = quint8(c);
            if (!m_inFrame) {
                if (b == kFrameStart) {
                    m_inFrame = true;
                    m_frame.clear();
                    m_frameStartNs = m_clock.nsecsElapsed();
                }
                continue;   // the trailing FFh and anything between frames
            }
            // Content bytes have bit 7 set; the checks below show that the end and start bytes
            // lack it, so any other byte without bit 7 breaks the frame.
            if (b & 0x80) {
                m_frame.append(char(b));
                continue;
            }
            m_inFrame = false;
            if (b == kFrameEnd) {
                onBusFrame(m_frame, m_frameStartNs);
                continue;
            }
            // A byte without bit 7 inside a frame: the frame is broken.
            {
                QMutexLocker lock(&m_mutex);
                LogEntry e;
                e.link = QStringLiteral("serial");
                e.outcome = QStringLiteral("garbled");
                addLog(e);
            }
            // A start byte that breaks a frame also opens the next one, so that frame is not lost.
            if (b == kFrameStart) {
                m_inFrame = true;
                m_frame.clear();
                m_frameStartNs = m_clock.nsecsElapsed();
            }
        }
    }
}

void Simulator::onBusFrame(const QByteArray &inner, qint64 startNs)
{
    // The frame's inner length is mapped to the record length it decodes to; only the record size
    // or one more is decoded.
    const int length = recordLengthFor(int(inner.size()));
    if (length != kRecordSize && length != kRecordSize + 1) {
        QMutexLocker lock(&m_mutex);
        LogEntry e;
        e.link = QStringLiteral("serial");
        e.length = length;
        e.outcome = QStringLiteral("garbled");
        addLog(e);
        return;
    }
    Record r;
    r.bytes = decodeFrame(inner, &r.sumOk);
    r.command = quint8(r.bytes[0]);
    r.address = quint16(quint8(r.bytes[1]) | quint8(r.bytes[2]) << 8);
    if (!m_throttle) {
        dispatchBusRecord(r);
        return;
    }
    // The scale has the record once all of its frame has crossed the line.
    const qint64 ready = qMax(startNs + wireNs(frameLength(length)), m_busFreeNs);
    m_busFreeNs = ready;
    const qint64 left = ready - m_clock.nsecsElapsed();
    QTimer::singleShot(int(qMax<qint64>(0, left) / 1000000), Qt::PreciseTimer, this, [this, r] { dispatchBusRecord(r); });
}

// Compares four BCD bytes against each scale's serial number; scales off the bus are skipped, and
// the first match wins.
int Simulator::serialScale(const quint8 *bcd) const
{
    for (size_t i = 0; i < m_scales.size(); ++i) {
        if (m_scales[i].serial < 0)
            continue;
        if (serialBcd(quint32(m_scales[i].serial)) == QByteArray(reinterpret_cast<const char *>(bcd), 4))
            return int(i);
    }
    return -1;
}

void Simulator::dispatchBusRecord(const Record &record)
{
    int target = -1;
    {
        QMutexLocker lock(&m_mutex);
        // Connect and address records count only with a good sum; a 14 record with a bad sum goes
        // to the connected scale, and serve NAKs it.
        const bool link14 = record.command == 14 && record.sumOk;
        const quint8 *d = record.data();
        if (link14 && record.address == 1) {
            static const quint8 zero[4] = {};
            if (std::memcmp(d, zero, 4) == 0) {
                // Broadcast connect: the listed scales count what follows; nobody answers.
                for (size_t i = 0; i < m_scales.size(); ++i) {
                    // Every scale's broadcast state is reset, and only scales with a serial number
                    // above 0 can be listed. The list holds kBroadcastEntries 4-byte BCD numbers
                    // from data offset 32, and the type byte is data byte 11.
                    SimScale &s = m_scales[i];
                    s.broadcastReceive = false;
                    s.broadcastCounter = 0;
                    if (s.serial <= 0)
                        continue;
                    const QByteArray own = serialBcd(quint32(s.serial));
                    for (int k = 0; k < kBroadcastEntries; ++k)
                        s.broadcastReceive = s.broadcastReceive || std::memcmp(own.constData(), d + 32 + 4 * k, 4) == 0;
                    s.broadcastType = d[11];
                }
                m_connected = -1;
                LogEntry e = entryFor(record, QStringLiteral("serial"));
                e.outcome = QStringLiteral("broadcast connect");
                addLog(e);
                return;
            }
            // An addressed connect sets the connected scale to the match, or to -1 when no scale
            // has that number.
            target = serialScale(d);
            m_connected = target;
        } else if (link14 && record.address == 21) {
            // Sub-code 21 addresses one scale by serial number for this record only, leaving the
            // connected scale as it was.
            target = serialScale(d);
        } else {
            target = m_connected;
        }
        if (target < 0) {
            // Nobody is addressed: the scales of a broadcast take the record without answering.
            LogEntry e = entryFor(record, QStringLiteral("serial"));
            e.outcome = QStringLiteral("no-scale");
            // Link records (command 14, sub-codes 1, 2, 21 and 34) are neither counted nor handled
            // by the listening scales.
            const bool counted = !(record.command == 14 && (record.address == 1 || record.address == 2 || record.address == 21 || record.address == 34));
            for (size_t i = 0; i < m_scales.size(); ++i) {
                SimScale &s = m_scales[i];
                if (!s.broadcastReceive || !record.sumOk)
                    continue;
                e.outcome = QStringLiteral("broadcast");
                const std::optional<FaultRule> rule = s.faultFor(record);
                // The record still counts in the scale's rules; of the rule kinds, only Drop and
                // Refuse take effect here.
                if (rule && (rule->kind == FaultRule::Drop || rule->kind == FaultRule::Refuse))
                    continue;   // this scale missed it
                if (counted) {
                    ++s.broadcastCounter;
                    // The scale handles the record, but its reply is dropped: broadcast records
                    // are never answered.
                    m_commands.handle(s, record);
                }
                // Sub-code 2 ends this scale's broadcast reception.
                if (record.command == 14 && record.address == 2)
                    s.broadcastReceive = false;
            }
            addLog(e);
            return;
        }
        SimScale &s = m_scales[size_t(target)];
        const int rate = busRate();
        // A scale with a fixed rate ignores frames at any other rate; a connect it did not hear
        // also leaves no scale connected.
        if (s.lineRate != 0 && s.lineRate != rate) {
            // Frames at another rate are noise to this scale.
            LogEntry e = entryFor(record, QStringLiteral("serial"));
            e.scale = target;
            e.outcome = QStringLiteral("unheard at %1 baud").arg(rate);
            addLog(e);
            if (record.command == 14 && record.address == 1)
                m_connected = -1;
            return;
        }
    }
    ReplyPath path;
    path.serial = true;
    // No foreign sender on the bus, so Foreign faults are silence there.
    path.send = [this](const QByteArray &b) { writeBus(b); };
    serve(target, record, path);
}

// ---------------------------------------------------------------- thread

SimulatorThread::SimulatorThread()
{
    // Built without a parent so it can move to the thread; it is deleted with deleteLater once the
    // thread finishes.
    m_sim = new Simulator;
    m_sim->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_sim, &QObject::deleteLater);
    m_thread.start();
}

SimulatorThread::~SimulatorThread()
{
    // stop runs on the simulator's thread and completes before the thread is told to quit.
    QMetaObject::invokeMethod(m_sim, [this] { m_sim->stop(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool SimulatorThread::start(const std::function<void(Simulator &)> &setup, QString *error)
{
    bool ok = false;
    // setup and start run on the simulator's thread; the captured references stay valid because
    // the call blocks until the lambda returns.
    QMetaObject::invokeMethod(m_sim, [&] {
        setup(*m_sim);
        ok = m_sim->start(error);
    }, Qt::BlockingQueuedConnection);
    return ok;
}

} // namespace scalesim
