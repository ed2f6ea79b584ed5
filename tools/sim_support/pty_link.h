#pragma once
// The serial side of a simulated device: a pseudo-terminal whose slave path the program under
// test opens like a serial port. The simulator works on the master side, can see the line rate
// the program set on its side, and paces its bytes to that rate.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>

namespace sim {

class PtyLink {
public:
    PtyLink() = default;
    ~PtyLink();
    PtyLink(const PtyLink &) = delete;
    PtyLink &operator=(const PtyLink &) = delete;

    // Opens the pair; the slave is held open (raw) so that the program may open and close it at
    // will. With `linkPath` a symbolic link to the slave is made there; with `initialRate` the
    // line starts at that rate rather than the system's default.
    bool open(const QString &linkPath, QString *error, int initialRate = 0);
    void close();
    bool isOpen() const { return m_master >= 0; }

    // The path the program opens: the link when one was asked for, else the slave device.
    QString portPath() const { return m_link.isEmpty() ? m_slave : m_link; }
    int masterFd() const { return m_master; }

    // The rate the program set on its side of the line (0 when unknown).
    int lineRate() const;

    // Waits up to `timeoutMs` for bytes from the program and reads what is there (at most
    // `max`). Returns an empty array on time-out.
    QByteArray readSome(int max, int timeoutMs);
    // Writes every byte unless `stop` is set meanwhile or, with `stallMs` >= 0, the program
    // takes no byte for that long (its side is not read). True when every byte went.
    bool writeAll(const QByteArray &bytes, const std::atomic<bool> &stop, int stallMs = -1);

private:
    int m_master = -1;
    int m_slaveHold = -1;
    QString m_slave;
    QString m_link;
};

// Paces a direction of a line: bytes of 10 bits each at the rate take their wire time, one
// after another, so a simulated device answers no faster than a real line could carry it.
class LineClock {
public:
    // Returns when `bytes` more bytes would have passed the line; a rate of 0 does not wait.
    void pace(int bytes, int rate);

private:
    std::chrono::steady_clock::time_point m_busyUntil{};
};

} // namespace sim
