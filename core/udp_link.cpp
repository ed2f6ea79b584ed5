#include "udp_link.h"

#include "core/base/event_wait.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QString>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace tmk {

namespace {

// A thread that sleeps for an answer is woken tens of microseconds after it came when its
// processor has gone idle, and more on a virtual machine; a fast scale answers in about that
// time. So while the recent answers came within kPollAnswersNs, an answer is first looked for
// without sleeping, for twice as long as they took and a little more. Against a scale that
// answers more slowly, or not at all, the wait sleeps at once as it always did.
constexpr qint64 kPollAnswersNs = 250000;
constexpr qint64 kPollSlackNs = 20000;
constexpr qint64 kPollMostNs = 500000;

// The clock the kernel stamps arriving datagrams with (SO_TIMESTAMPNS), in ns.
qint64 realtimeNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return qint64(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

} // namespace

UdpLink::~UdpLink()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

bool UdpLink::open(QString *error)
{
    if (m_fd >= 0)
        return true;
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        return false;
    }
    const int on = 1;
    m_stamped = ::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
    m_openedAt = realtimeNs();
    // Watched only while a wait runs: a datagram left unread must not keep the loop busy.
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read);
    m_notifier->setEnabled(false);
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] {
        m_notifier->setEnabled(false);
        if (m_waiting)
            m_waiting->wake();
    });
    return true;
}

bool UdpLink::readOne(Datagram &d, int flags)
{
    for (;;) {
        sockaddr_in from{};
        iovec data{d.bytes, sizeof d.bytes};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr m{};
        m.msg_name = &from;
        m.msg_namelen = sizeof from;
        m.msg_iov = &data;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(m_fd, &m, flags);
        if (n >= 0) {
            d.size = int(n);
            d.from = ntohl(from.sin_addr.s_addr);
            d.fromPort = ntohs(from.sin_port);
            d.beforeExchange = false;
            if (m_stamped) {
                qint64 arrived = -1;
                for (cmsghdr *c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
                    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_TIMESTAMPNS) {
                        timespec t{};
                        std::memcpy(&t, CMSG_DATA(c), sizeof t);
                        arrived = qint64(t.tv_sec) * 1000000000LL + t.tv_nsec;
                    }
                }
                // Nothing can have arrived before the socket was opened: a missing stamp or
                // one from another clock (or a clock set back) leaves only the drain.
                if (arrived < m_openedAt)
                    m_stamped = false;
                else
                    d.beforeExchange = arrived < m_exchangeStart;
            }
            return true;
        }
        if (errno != EINTR)
            return false;
    }
}

void UdpLink::drain(const std::function<void(const Datagram &)> &seen)
{
    Datagram d;
    while (readOne(d, MSG_DONTWAIT))
        seen(d);
}

void UdpLink::beginExchange()
{
    m_exchangeStart = realtimeNs();
}

bool UdpLink::send(quint32 address, quint16 port, const quint8 *bytes, int count, QString *error)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    for (;;) {
        const ssize_t n = ::sendto(m_fd, bytes, size_t(count), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        if (n == count)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        if (error)
            *error = n < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("datagram cut short");
        return false;
    }
}

bool UdpLink::poll(Datagram &d, const QElapsedTimer &clock)
{
    if (m_answerNs >= kPollAnswersNs)
        return false;
    const qint64 until = std::min(kPollMostNs, 2 * m_answerNs + kPollSlackNs);
    while (clock.nsecsElapsed() < until) {
        if (readOne(d, MSG_DONTWAIT))
            return true;
        // A scale simulated on this machine may be waiting for this very processor.
        sched_yield();
    }
    return false;
}

void UdpLink::noteAnswerTime(qint64 ns)
{
    m_answerNs = (3 * m_answerNs + ns) / 4;
}

bool UdpLink::readWithin(Datagram &d, qint64 ns)
{
    // ppoll keeps to the time asked (a receive timeout on the socket is rounded up to the
    // kernel's tick, several milliseconds).
    pollfd p{m_fd, POLLIN, 0};
    const timespec t{time_t(ns / 1000000000LL), long(ns % 1000000000LL)};
    for (;;) {
        const int n = ::ppoll(&p, 1, &t, nullptr);
        if (n > 0)
            return readOne(d, MSG_DONTWAIT);
        if (n == 0 || errno != EINTR)
            return false;
    }
}

bool UdpLink::receive(Datagram &d, qint64 ms, EventWait &wait, const std::function<bool()> &stopped)
{
    QElapsedTimer clock;
    clock.start();
    // The first millisecond (or less, when less is asked) is waited for on the socket itself.
    if (ms > 0 && (poll(d, clock) || readWithin(d, std::max<qint64>(0, std::min<qint64>(ms, 1) * 1000000 - clock.nsecsElapsed())))) {
        noteAnswerTime(clock.nsecsElapsed());
        return true;
    }
    for (;;) {
        if (readOne(d, MSG_DONTWAIT)) {
            noteAnswerTime(clock.nsecsElapsed());
            return true;
        }
        const qint64 left = ms - clock.elapsed();
        if (left <= 0 || stopped()) {
            // No answer in time: the next waits sleep at once until answers come fast again.
            if (left <= 0)
                m_answerNs = std::max(m_answerNs, kPollAnswersNs);
            return false;
        }
        m_waiting = &wait;
        m_notifier->setEnabled(true);
        wait.wait(int(qMin<qint64>(left, INT_MAX)));
        m_notifier->setEnabled(false);
        m_waiting = nullptr;
    }
}

} // namespace tmk
