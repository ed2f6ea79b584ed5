#pragma once
// The UDP side of the scale transport: one socket for stop-and-wait exchanges. A reply is
// first waited for on the socket itself for at most a millisecond (a scale on the same
// network answers within that), then with the event loop running until the deadline, so the
// windows stay alive during a long wait. While a scale answers within a fraction of a
// millisecond, its answer is first looked for without sleeping. The kernel stamps each datagram
// with its arrival time, so a datagram that was already waiting when an exchange began is told
// apart without an extra read before each send.
#include <QtGlobal>
#include <functional>

class QElapsedTimer;
class QSocketNotifier;

namespace tmk {

class EventWait;

class UdpLink {
public:
    struct Datagram {
        quint8 bytes[312];
        int size = 0;           // bytes kept (a longer datagram is cut to 312)
        quint32 from = 0;       // sender's IPv4 address
        quint16 fromPort = 0;
        // It arrived before the running exchange began (see beginExchange()): an answer to an
        // earlier record.
        bool beforeExchange = false;
    };

    UdpLink() = default;
    ~UdpLink();
    UdpLink(const UdpLink &) = delete;
    UdpLink &operator=(const UdpLink &) = delete;

    // Opens the socket on a free local port; false with *error when it cannot.
    bool open(QString *error);
    bool isOpen() const { return m_fd >= 0; }

    // Reads and discards what is waiting; calls `seen` for each datagram.
    void drain(const std::function<void(const Datagram &)> &seen);
    // False when the arrival stamps are missing or unusable: then only a drain before the
    // send keeps an old datagram from being taken for the answer.
    bool stampsArrivals() const { return m_stamped; }
    // Marks the start of an exchange, before its first send: what arrived until now is old.
    void beginExchange();
    bool send(quint32 address, quint16 port, const quint8 *bytes, int count, QString *error);
    // The next datagram within `ms`; false when none came in time or `stopped` turned true
    // (checked whenever `wait` wakes).
    bool receive(Datagram &d, qint64 ms, EventWait &wait, const std::function<bool()> &stopped);
    // How long the recent answers took to come, smoothed (ns).
    qint64 answerTimeNs() const { return m_answerNs; }

private:
    bool readOne(Datagram &d, int flags);
    // A datagram that comes within `ns` (waited for on the socket, without the event loop).
    bool readWithin(Datagram &d, qint64 ns);
    bool poll(Datagram &d, const QElapsedTimer &clock);
    void noteAnswerTime(qint64 ns);

    int m_fd = -1;
    bool m_stamped = false;
    qint64 m_openedAt = 0;        // realtime ns when the socket was opened
    qint64 m_exchangeStart = 0;   // realtime ns at beginExchange()
    qint64 m_answerNs = 0;        // how long the recent answers took, smoothed
    QSocketNotifier *m_notifier = nullptr;
    EventWait *m_waiting = nullptr;
};

} // namespace tmk
