#include "my_uart.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace romflash {

namespace {
constexpr int kReadIntervalMs = 100; // longest gap between two bytes once a read has begun
constexpr int kSliceMs = 20;         // reads wait in slices so that handed-over writes go out
constexpr int kWriteGraceMs = 2000;  // on top of the wire time of a write

int wireTimeMs(int bytes, int baud) { return int(qint64(bytes) * 10 * 1000 / std::max(baud, 1)); }
} // namespace

TMyUart::TMyUart() = default;

TMyUart::~TMyUart()
{
    Close();
}

QString TMyUart::devicePath(const QString &name)
{
    return name.contains(u'/') ? name : QStringLiteral("/dev/") + name;
}

bool TMyUart::PortExists(const QString &name)
{
    if (name.isEmpty())
        return false;
    struct stat st {};
    return ::stat(devicePath(name).toLocal8Bit().constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool TMyUart::Open(const QString &name, int baudRate)
{
    Close();
    m_openError.clear();
    if (!PortExists(name)) {
        m_openError = QStringLiteral("there is no serial port %1").arg(devicePath(name));
        return false;
    }
    auto *port = new QSerialPort;
    port->setPortName(devicePath(name));
    if (!port->open(QIODevice::ReadWrite)) {
        // The port's lock is held by another program (another Romflash, a terminal): the serial
        // layer calls that a permission error, though this user may open the device.
        const QByteArray device = devicePath(name).toLocal8Bit();
        const bool inUse = port->error() == QSerialPort::PermissionError && ::access(device.constData(), R_OK | W_OK) == 0;
        m_openError = inUse ? QStringLiteral("%1 is in use by another program").arg(devicePath(name))
                            : QStringLiteral("%1 cannot be opened: %2").arg(devicePath(name), port->errorString());
        delete port;
        return false;
    }
    port->clear(QSerialPort::AllDirections);
    m_port = port;
    m_owner = QThread::currentThread();
    m_baudRate = baudRate;
    // Reads and writes never block: every wait is a poll with its own deadline.
    const int fd = int(port->handle());
    const int flags = ::fcntl(fd, F_GETFL);
    if (!applyLineSettings() || flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        m_openError = QStringLiteral("%1 does not take the line settings (%2 baud, 8 data bits)")
                          .arg(devicePath(name))
                          .arg(baudRate);
        delete m_port;
        m_port = nullptr;
        return false;
    }
    m_fd = fd;
    m_received.clear();
    m_receivedAt = 0;
    // A pseudo-terminal has no modem lines; their refusal does not fail the open.
    port->setDataTerminalReady(true);
    port->setRequestToSend(true);
    m_state = State::Open;
    return true;
}

void TMyUart::Close()
{
    if (m_state.exchange(State::Closed) == State::Open)
        failForeignWrites();
    if (m_port) {
        m_port->close();
        delete m_port;
        m_port = nullptr;
    }
    m_fd = -1;
    m_received.clear();
    m_receivedAt = 0;
    m_owner = nullptr;
}

void TMyUart::markBusy()
{
    Close();
    m_state = State::Busy;
}

bool TMyUart::applyLineSettings()
{
    if (!m_port)
        return false;
    return m_port->setBaudRate(m_baudRate) && m_port->setDataBits(QSerialPort::Data8) &&
           m_port->setParity(QSerialPort::NoParity) && m_port->setStopBits(QSerialPort::OneStop) &&
           m_port->setFlowControl(QSerialPort::NoFlowControl);
}

bool TMyUart::SetBaudRate(int rate)
{
    if (rate == m_baudRate)
        return true;
    m_baudRate = rate;
    return isOpen() ? applyLineSettings() : true;
}

int TMyUart::Read(char *buffer, int count, int timeoutMs)
{
    if (!isOpen() || QThread::currentThread() != m_owner)
        return -1;
    serviceForeignWrites();
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    QElapsedTimer sinceLastByte;
    int got = 0;
    while (got < count) {
        const int n = takeReceived(buffer + got, count - got);
        if (n > 0) {
            got += n;
            sinceLastByte.restart();
            continue;
        }
        qint64 left = deadline.remainingTime();
        if (got > 0)
            left = std::min<qint64>(left, kReadIntervalMs - sinceLastByte.elapsed());
        if (left <= 0)
            break;
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::min<qint64>(left, kSliceMs)));
        if (ready < 0 && errno != EINTR)
            return got > 0 ? got : -1;
        if (ready == 0) {
            serviceForeignWrites();
            continue;
        }
        // A hung-up line (the device gone) ends the read as a failure.
        const bool failed = (p.revents & POLLIN) ? !receiveAvailable() : (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        if (failed)
            return got > 0 ? got : -1;
    }
    return got;
}

int TMyUart::takeReceived(char *buffer, int count)
{
    if (m_receivedAt < m_received.size()) {
        const int n = int(std::min<qsizetype>(count, m_received.size() - m_receivedAt));
        std::memcpy(buffer, m_received.constData() + m_receivedAt, size_t(n));
        m_receivedAt += n;
        if (m_receivedAt == m_received.size()) {
            m_received.clear();
            m_receivedAt = 0;
        }
        return n;
    }
    // The port object reads on its own only when the owner's event loop runs; what it took
    // came after everything in m_received.
    if (m_port->bytesAvailable() > 0)
        return int(std::max<qint64>(m_port->read(buffer, count), 0));
    return 0;
}

bool TMyUart::receiveAvailable()
{
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n > 0) {
            m_received.append(chunk, n);
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

bool TMyUart::Write(const char *buffer, int count)
{
    if (!isOpen())
        return false;
    if (QThread::currentThread() == m_owner)
        return writeNow(buffer, count);
    auto job = std::make_shared<ForeignWrite>();
    job->bytes = QByteArray(buffer, count);
    std::unique_lock lock(m_mutex);
    if (!isOpen())
        return false;
    m_foreign.push_back(job);
    const auto limit = std::chrono::milliseconds(wireTimeMs(count, m_baudRate) + kWriteGraceMs);
    if (!m_written.wait_for(lock, limit, [&] { return job->taken; })) {
        std::erase(m_foreign, job);
        return false;
    }
    // The owner's write has its own deadline, so this wait ends.
    m_written.wait(lock, [&] { return job->done; });
    return job->ok;
}

bool TMyUart::writeNow(const char *buffer, int count)
{
    if (count == 0)
        return true;
    const QDeadlineTimer deadline(wireTimeMs(count, m_baudRate) + kWriteGraceMs);
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, buffer + done, size_t(count - done));
        if (n > 0) {
            done += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        // The line's buffer is full: wait for room, taking in what arrives meanwhile so that
        // the far end's bytes are not lost while a long write drains.
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return false;
        pollfd p{m_fd, POLLOUT | POLLIN, 0};
        if (::poll(&p, 1, int(left)) < 0 && errno != EINTR)
            return false;
        if ((p.revents & POLLIN) && !receiveAvailable())
            return false;
        if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLOUT))
            return false;
    }
    return true;
}

void TMyUart::serviceForeignWrites()
{
    std::unique_lock lock(m_mutex);
    while (!m_foreign.empty()) {
        auto job = m_foreign.front();
        m_foreign.pop_front();
        job->taken = true;
        m_written.notify_all();
        lock.unlock();
        const bool ok = writeNow(job->bytes.constData(), int(job->bytes.size()));
        lock.lock();
        job->ok = ok;
        job->done = true;
    }
    m_written.notify_all();
}

void TMyUart::failForeignWrites()
{
    std::lock_guard lock(m_mutex);
    for (auto &job : m_foreign)
        job->taken = job->done = true;
    m_foreign.clear();
    m_written.notify_all();
}

} // namespace romflash
