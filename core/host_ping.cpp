/*
 * Runs one non-blocking reachability probe at a time per HostPinger. PingHost resolves the host,
 * directly for dotted text or else through an asynchronous QHostInfo look-up. startEcho then picks
 * the ICMP datagram socket or the ping program by the configured method. Every path ends in
 * finish, which stops the timer, releases the look-up, socket, notifier and process, and calls the
 * stored callback once. The single-shot timer started in PingHost bounds the whole probe, and
 * m_generation stamps queued failure reports so one from an ended probe cannot finish a newer one.
 */
#include "host_ping.h"

#include <QHostInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tmk {

std::array<quint8, 4> ResolveHostAddress(const QString &host)
{
    std::array<quint8, 4> out{0, 0, 0, 0};
    const QByteArray text = host.trimmed().toLatin1();
    if (text.isEmpty())
        return out;
    in_addr a{};
    if (inet_pton(AF_INET, text.constData(), &a) == 1) {
        std::memcpy(out.data(), &a, 4);
        return out;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *res = nullptr;
    // Only the first IPv4 result is taken.
    if (getaddrinfo(text.constData(), nullptr, &hints, &res) == 0 && res) {
        const auto *sin = reinterpret_cast<const sockaddr_in *>(res->ai_addr);
        std::memcpy(out.data(), &sin->sin_addr, 4);
    }
    if (res)
        freeaddrinfo(res);
    return out;
}

HostPinger::HostPinger(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { finish(false); });
}

HostPinger::~HostPinger()
{
    // Cleared first so that finish releases the socket, look-up and process without calling back
    // into an owner that is being destroyed.
    m_done = nullptr;
    finish(false);
}

bool HostPinger::icmpSocketAvailable()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void HostPinger::PingHost(const QString &host, std::function<void(bool)> done)
{
    // The running probe is reported as failed before its callback is replaced.
    if (m_done)
        finish(false);
    m_done = std::move(done);
    // Queued reports of earlier probes carry the old generation and are dropped.
    ++m_generation;
    m_timer->start(m_timeoutMs);   // bounds the look-up and the echo together
    const QByteArray text = host.trimmed().toLatin1();
    in_addr a{};
    if (inet_pton(AF_INET, text.constData(), &a) == 1) {
        std::array<quint8, 4> address;
        std::memcpy(address.data(), &a, 4);
        startEcho(address);
        return;
    }
    // A host name is looked up off the caller's thread.
    m_lookupId = QHostInfo::lookupHost(host.trimmed(), this, [this](const QHostInfo &info) {
        m_lookupId = -1;
        for (const QHostAddress &h : info.addresses()) {
            if (h.protocol() == QAbstractSocket::IPv4Protocol) {
                const quint32 v = h.toIPv4Address();
                // toIPv4Address is in host order, so the shifts lay the address out high byte
                // first, the same network order that inet_pton gives.
                startEcho({quint8(v >> 24), quint8(v >> 16), quint8(v >> 8), quint8(v)});
                return;
            }
        }
        // No IPv4 address: fail at once rather than wait for the time-out.
        finish(false);
    });
}

void HostPinger::startEcho(const std::array<quint8, 4> &address)
{
    bool started = false;
    if (address != std::array<quint8, 4>{0, 0, 0, 0}) {
        if (m_method != Method::PingProgram)
            started = startIcmp(address);
        if (!started && m_method != Method::IcmpSocket)
            started = startProgram(address);
    }
    // Reported from the event loop, as every other result, so callers see one order.
    if (!started)
        QTimer::singleShot(0, this, [this, g = m_generation] { if (g == m_generation) finish(false); });
}

bool HostPinger::startIcmp(const std::array<quint8, 4> &address)
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (m_fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    std::memcpy(&to.sin_addr, address.data(), 4);
    // An echo request without data; the kernel fills in the identifier and the checksum.
    icmphdr request{};
    request.type = ICMP_ECHO;
    // Each send takes a new sequence number, and readReply accepts only a reply carrying it, so a
    // late reply to an earlier probe is ignored.
    request.un.echo.sequence = htons(++m_sequence);
    if (::sendto(m_fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) < 0) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readReply(); });
    return true;
}

void HostPinger::readReply()
{
    unsigned char buffer[128];   // room for the reply header and a little data
    // Drains every queued datagram, since one activation may cover several; short packets and
    // other ICMP types are skipped.
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0)
            return;   // nothing more now (EAGAIN) or an error: the time-out decides
        if (n >= static_cast<ssize_t>(sizeof(icmphdr))) {
            icmphdr reply;
            std::memcpy(&reply, buffer, sizeof reply);
            if (reply.type == ICMP_ECHOREPLY && ntohs(reply.un.echo.sequence) == m_sequence) {
                finish(true);
                return;
            }
        }
    }
}

bool HostPinger::startProgram(const std::array<quint8, 4> &address)
{
    const QString ip = QStringLiteral("%1.%2.%3.%4").arg(address[0]).arg(address[1]).arg(address[2]).arg(address[3]);
    // ping waits in whole seconds; our own timer ends the probe sooner when asked to.
    const int waitSeconds = std::max(1, (m_timeoutMs + 999) / 1000);
    // waitSeconds rounds the time-out up to whole seconds, at least 1: 800 ms gives 1, 1500 ms
    // gives 2.
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && code == 0);
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        // A program that cannot start reports through errorOccurred and not finished, so the
        // failure is queued and guarded by generation, as in startEcho.
        if (e == QProcess::FailedToStart)
            QTimer::singleShot(0, this, [this, g = m_generation] { if (g == m_generation) finish(false); });
    });
    // -n numeric output, -q quiet, -c 1 a single request, -W the wait in seconds; exit code 0
    // means a reply came.
    m_process->start(m_pingProgram,
                     {QStringLiteral("-n"), QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("1"),
                      QStringLiteral("-W"), QString::number(waitSeconds), ip});
    // Always true here; a start failure arrives later through errorOccurred.
    return true;
}

void HostPinger::finish(bool ok)
{
    m_timer->stop();
    if (m_lookupId != -1) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_process) {
        QProcess *p = m_process;
        m_process = nullptr;
        // Disconnected so a killed process's finished signal cannot report into a later probe; a
        // process still running is deleted only once it has exited.
        p->disconnect(this);
        if (p->state() != QProcess::NotRunning) {
            connect(p, &QProcess::finished, p, &QObject::deleteLater);
            p->kill();
        } else {
            p->deleteLater();
        }
    }
    // The callback is moved out and cleared before it runs, so it may start a new PingHost from
    // inside; all cleanup is done by then and a repeated finish calls nothing.
    if (auto done = std::move(m_done)) {
        m_done = nullptr;
        done(ok);
    }
}

} // namespace tmk
