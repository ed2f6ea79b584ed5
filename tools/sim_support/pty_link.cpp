/*
 * Implements the pseudo-terminal link and line pacing on Linux. open() creates the master/slave
 * pair, holds the slave open in raw mode, makes the master non-blocking and can link a path to the
 * slave; readSome(), writeAll() and lineRate() then work on the master. close() undoes each step
 * and open() calls it first, so one PtyLink can be reopened. LineClock keeps the time until which
 * the line is busy, so consecutive pace() calls queue their wire times one after another.
 */
#include "pty_link.h"

#include <QFile>
#include <thread>

#include <asm/termbits.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace sim {

PtyLink::~PtyLink()
{
    close();
}

bool PtyLink::open(const QString &linkPath, QString *error, int initialRate)
{
    // Closing first drops the descriptors and link left by a previous open.
    close();
    // Records the errno text for the failed step, then closes whatever this call had already
    // opened.
    const auto fail = [&](const char *what) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
        close();
        return false;
    };
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        return fail("pseudo-terminal");
    m_slave = QString::fromLocal8Bit(ptsname(m_master));
    // This descriptor stays open until close(), so the slave remains open no matter how often the
    // program opens and closes its own side.
    m_slaveHold = ::open(m_slave.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (m_slaveHold < 0)
        return fail("slave side");
    // Raw line on the slave side until the program sets its own.
    struct termios2 t {};
    // termios2 with BOTHER takes the rate as a plain integer, so rates without a standard Bxxx
    // constant can be set too.
    if (ioctl(m_slaveHold, TCGETS2, &t) == 0) {
        t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        t.c_oflag &= ~OPOST;
        t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        t.c_cflag &= ~(CSIZE | PARENB);
        t.c_cflag |= CS8;
        if (initialRate > 0) {
            t.c_cflag = (t.c_cflag & ~CBAUD) | BOTHER;
            t.c_ispeed = t.c_ospeed = speed_t(initialRate);
        }
        ioctl(m_slaveHold, TCSETS2, &t);
    }
    // A non-blocking master makes write() return EAGAIN instead of waiting when the program does
    // not read; writeAll() depends on this to notice a stall.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    if (!linkPath.isEmpty()) {
        // Any file already at the path is removed first, because creating the link fails when its
        // name exists.
        QFile::remove(linkPath);
        if (!QFile::link(m_slave, linkPath))
            return fail("link");
        m_link = linkPath;
    }
    return true;
}

void PtyLink::close()
{
    if (!m_link.isEmpty())
        QFile::remove(m_link);
    m_link.clear();
    if (m_slaveHold >= 0)
        ::close(m_slaveHold);
    if (m_master >= 0)
        ::close(m_master);
    m_slaveHold = m_master = -1;
}

int PtyLink::lineRate() const
{
    struct termios2 t {};
    // On a Linux pty the ioctl on the master reports the slave's settings, which is how the
    // program's chosen rate becomes visible; the result is 0 when closed or when the call fails.
    if (m_master < 0 || ioctl(m_master, TCGETS2, &t) != 0)
        return 0;
    return int(t.c_ospeed);
}

QByteArray PtyLink::readSome(int max, int timeoutMs)
{
    pollfd p{m_master, POLLIN, 0};
    // A time-out, an error, or an event without POLLIN all give the same empty result.
    if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN))
        return {};
    QByteArray bytes(max, '\0');
    const ssize_t n = ::read(m_master, bytes.data(), size_t(max));
    // End of file and read errors also return empty, so the caller cannot tell them from a
    // time-out.
    return n > 0 ? bytes.left(int(n)) : QByteArray();
}

bool PtyLink::writeAll(const QByteArray &bytes, const std::atomic<bool> &stop, int stallMs)
{
    qsizetype done = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    while (done < bytes.size() && !stop) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            lastProgress = std::chrono::steady_clock::now();
            continue;
        }
        // EAGAIN and EINTR lead to a retry; any other error fails at once.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        // The stall is measured from the last byte that went, not from the start, so a slow but
        // steady reader never trips it; stallMs 0 fails on the first full buffer.
        if (stallMs >= 0 && std::chrono::steady_clock::now() - lastProgress >= std::chrono::milliseconds(stallMs))
            return false;
        // Waits at most 50 ms for room, so `stop` is checked again at least that often.
        pollfd p{m_master, POLLOUT, 0};
        ::poll(&p, 1, 50);
    }
    return done == bytes.size();
}

void LineClock::pace(int bytes, int rate)
{
    if (rate <= 0 || bytes <= 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Ten bits per byte: 256 bytes at 9600 take 256*10*1e9/9600 ns, about 267 ms.
    const auto wire = std::chrono::nanoseconds(qint64(bytes) * 10 * 1000000000LL / rate);
    // An idle line starts counting from now, while calls that come back-to-back queue behind the
    // previous wire time.
    m_busyUntil = std::max(m_busyUntil, now) + wire;
    std::this_thread::sleep_until(m_busyUntil);
}

} // namespace sim
