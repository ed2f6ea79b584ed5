#pragma once
// The UDP side of the scale transport: one socket for stop-and-wait exchanges. A reply is
// first waited for on the socket itself for at most a millisecond (a scale on the same
// network answers within that), then with the event loop running until the deadline, so the
// windows stay alive during a long wait.
#include <QtGlobal>
#include <functional>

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
    bool send(quint32 address, quint16 port, const quint8 *bytes, int count, QString *error);
    // The next datagram within `ms`; false when none came in time or `stopped` turned true
    // (checked whenever `wait` wakes).
    bool receive(Datagram &d, qint64 ms, EventWait &wait, const std::function<bool()> &stopped);

private:
    bool readOne(Datagram &d, int flags);

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    EventWait *m_waiting = nullptr;
};

} // namespace tmk
