#pragma once
// Host ping: tells whether a network scale answers one ICMP echo request. The scale-link
// window probes one scale of its grid a second with it, so the probe never blocks: PingHost
// starts it and reports the result later on the caller's thread, always within the time-out.
// The echo goes through an unprivileged ICMP datagram socket where the system allows one
// (net.ipv4.ping_group_range); otherwise the system's ping program is started with an
// argument list (no shell) and its exit code is the answer.
#include <QObject>
#include <QString>
#include <array>
#include <functional>

class QProcess;
class QSocketNotifier;
class QTimer;

namespace tmk {

// The IPv4 address of a host name or dotted text, in network byte order (a dotted text needs no
// look-up). A host that cannot be resolved gives 0.0.0.0.
std::array<quint8, 4> ResolveHostAddress(const QString &host);

// One probe at a time per object; a new PingHost while one runs ends the old one as failed.
class HostPinger : public QObject {
    Q_OBJECT
public:
    enum class Method { Automatic, IcmpSocket, PingProgram };

    explicit HostPinger(QObject *parent = nullptr);
    ~HostPinger() override;

    // The longest a probe may take, in ms (default 800, below the window's 1 s cadence).
    void setTimeout(int ms) { m_timeoutMs = ms; }
    int timeout() const { return m_timeoutMs; }
    // Automatic: the ICMP socket when it opens, else the ping program. Tests force one.
    void setMethod(Method m) { m_method = m; }
    // The ping program; "ping" is looked up on PATH.
    void setPingProgram(const QString &program) { m_pingProgram = program; }
    // Whether this system lets us open an unprivileged ICMP datagram socket.
    static bool icmpSocketAvailable();

    // Starts the probe; `done` gets true when an echo reply came back, false at the latest at
    // the time-out. A dotted address needs no look-up; a host name is looked up asynchronously.
    void PingHost(const QString &host, std::function<void(bool)> done);
    bool isBusy() const { return static_cast<bool>(m_done); }

private:
    void startEcho(const std::array<quint8, 4> &address);
    bool startIcmp(const std::array<quint8, 4> &address);
    bool startProgram(const std::array<quint8, 4> &address);
    void readReply();
    void finish(bool ok);

    int m_timeoutMs = 800;
    Method m_method = Method::Automatic;
    QString m_pingProgram = QStringLiteral("ping");
    std::function<void(bool)> m_done;
    int m_lookupId = -1;
    quint32 m_generation = 0;   // tells a late report of an ended probe from the current one
    int m_fd = -1;
    quint16 m_sequence = 0;
    QSocketNotifier *m_notifier = nullptr;
    QProcess *m_process = nullptr;
    QTimer *m_timer = nullptr;
};

} // namespace tmk
