/*
 * Simulates a printer loader that takes framed commands on a pseudo-terminal, a UDP socket or
 * both, stores program and data bytes, and answers each frame with a reply frame. run polls both
 * inputs and feeds serial bytes to scanSerial, which splits them into frames and console text.
 * Each UDP datagram that is exactly one frame goes straight to handleFrame. handleFrame records
 * and acts on the frame under the mutex and queues its reply through replyFrame and sendReply; run
 * swaps the queued output out under the lock and sends it after releasing it. Counters and flags
 * inject faults such as corrupt checks, overstated lengths and withheld or reordered replies.
 */
#include "printer_loader_sim.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

namespace {

// Data memory is stored sparsely in 4 KB pages created on first write.
constexpr int kPage = 4096;

quint8 xorBytes(const char *p, int n)
{
    quint8 x = 0;
    for (int i = 0; i < n; ++i)
        x ^= quint8(p[i]);
    return x;
}

// Fields are little-endian: bytes 0x34 0x12 read as 0x1234.
quint16 u16(const QByteArray &b, int at) { return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8); }
quint32 u32(const QByteArray &b, int at) { return quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16; }

// A complete frame to the printer at the start of `bytes`: its length, 0 when more bytes are
// needed, -1 when the start is no frame.
int frameLength(const QByteArray &bytes)
{
    // Layout: byte 0 is 0x03 and byte 1 is 0xFF, bytes 2–3 command, 4–7 parameter, 8–9 data
    // length; byte 10 makes the XOR of bytes 0–10 zero, and byte 11 makes the XOR of itself and
    // the data zero. The first two bytes are tested as soon as they arrive, and 4 data bytes give
    // a length of 16.
    if (bytes.size() >= 1 && quint8(bytes[0]) != 0x03)
        return -1;
    if (bytes.size() >= 2 && quint8(bytes[1]) != 0xFF)
        return -1;
    if (bytes.size() < 12)
        return 0;
    if (xorBytes(bytes.constData(), 11) != 0)
        return -1;
    const int n = u16(bytes, 8);
    if (bytes.size() < 12 + n)
        return 0;
    return xorBytes(bytes.constData() + 11, n + 1) == 0 ? 12 + n : -1;
}

PrinterLoaderSim::Frame parseFrame(const QByteArray &bytes, int length)
{
    // The length - 12 bytes after the header are the data.
    return {u16(bytes, 2), u32(bytes, 4), bytes.mid(12, length - 12)};
}

int udpSocket(const QString &address, quint16 port, QString *error, quint16 *bound)
{
    // Any failure, including an address string inet_pton rejects, closes the socket and returns -1
    // with a message in error; port 0 lets the system choose, and getsockname reports the chosen
    // port through bound.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (fd < 0 || inet_pton(AF_INET, address.toLatin1().constData(), &a.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        if (error)
            *error = QStringLiteral("UDP %1:%2: %3").arg(address).arg(port).arg(QString::fromLocal8Bit(strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    if (bound)
        *bound = ntohs(a.sin_port);
    return fd;
}

} // namespace

PrinterLoaderSim::PrinterLoaderSim(Options options) : m_options(std::move(options)) {}

PrinterLoaderSim::~PrinterLoaderSim()
{
    stop();
}

bool PrinterLoaderSim::start(QString *error)
{
    if (m_options.serial && !m_pty.open(m_options.linkPath, error))
        return false;
    if (m_options.udp) {
        m_udpSocket = udpSocket(m_options.udpAddress, m_options.udpPort, error, &m_boundPort);
        // A second socket on the same address with a system-chosen port serves replies sent from
        // another port; if either fails, stop undoes everything opened so far.
        m_otherSocket = udpSocket(m_options.udpAddress, 0, error, nullptr);
        if (m_udpSocket < 0 || m_otherSocket < 0) {
            stop();
            return false;
        }
    }
    m_stop = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void PrinterLoaderSim::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    m_pty.close();
    // Both descriptors are reset to -1, so a later stop from the destructor closes nothing twice.
    for (int *fd : {&m_udpSocket, &m_otherSocket}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void PrinterLoaderSim::run()
{
    while (!m_stop) {
        pollfd fds[2];
        int count = 0;
        // Only open inputs are polled, and the 20 ms timeout lets the loop test m_stop regularly
        // with no traffic.
        if (m_pty.isOpen())
            fds[count++] = {m_pty.masterFd(), POLLIN, 0};
        if (m_udpSocket >= 0)
            fds[count++] = {m_udpSocket, POLLIN, 0};
        ::poll(fds, nfds_t(count), 20);
        // Pacing uses the rate the client set on the pseudo-terminal; with UDP only it is 0.
        const int rate = m_pty.isOpen() ? m_pty.lineRate() : 0;
        if (m_pty.isOpen()) {
            const QByteArray bytes = m_pty.readSome(512, 0);
            if (!bytes.isEmpty()) {
                if (m_options.throttle)
                    m_inClock.pace(int(bytes.size()), rate);
                std::lock_guard lock(m_mutex);
                m_serialIn += bytes;
                scanSerial();
            }
        }
        if (m_udpSocket >= 0) {
            for (;;) {
                QByteArray datagram(4096, '\0');
                sockaddr_in peer{};
                socklen_t len = sizeof peer;
                // All waiting datagrams are drained without blocking. One that is not exactly one
                // whole frame is dropped, and the sender's address is kept as raw bytes so the
                // reply goes back to it.
                const ssize_t n = ::recvfrom(m_udpSocket, datagram.data(), size_t(datagram.size()), MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr *>(&peer), &len);
                if (n <= 0)
                    break;
                datagram.truncate(int(n));
                std::lock_guard lock(m_mutex);
                if (frameLength(datagram) == datagram.size())
                    handleFrame(parseFrame(datagram, int(datagram.size())), true,
                                QByteArray(reinterpret_cast<const char *>(&peer), sizeof peer));
            }
        }
        QByteArray serialOut;
        QList<QPair<QByteArray, QByteArray>> udpOut;
        bool otherPort = false;
        {
            std::lock_guard lock(m_mutex);
            serialOut.swap(m_serialOut);
            udpOut.swap(m_udpOut);
            // The socket choice is read once per pass and applies to every datagram queued in it.
            otherPort = m_fromOtherPort;
        }
        if (!serialOut.isEmpty()) {
            if (m_options.throttle)
                m_outClock.pace(int(serialOut.size()), rate);
            m_pty.writeAll(serialOut, m_stop);
        }
        for (const auto &[peer, datagram] : udpOut)
            ::sendto(otherPort ? m_otherSocket : m_udpSocket, datagram.constData(), size_t(datagram.size()), 0,
                     reinterpret_cast<const sockaddr *>(peer.constData()), socklen_t(peer.size()));
    }
}

void PrinterLoaderSim::scanSerial()
{
    for (;;) {
        // Bytes before a frame start are console text, and an 'a' is echoed back on the serial
        // line.
        while (!m_serialIn.isEmpty() && quint8(m_serialIn[0]) != 0x03) {
            const char c = m_serialIn[0];
            if (c == 'a')
                m_serialOut += 'a';
            m_console += c;
            m_serialIn.remove(0, 1);
        }
        const int length = frameLength(m_serialIn);
        // 0 means the frame is incomplete, so the bytes wait for the next read.
        if (length == 0)
            return;
        // A malformed start loses one byte to the console and scanning resumes at the next, so a
        // stray 0x03 in text cannot stall the stream.
        if (length < 0) {
            m_console += m_serialIn[0];
            m_serialIn.remove(0, 1);
            continue;
        }
        const Frame frame = parseFrame(m_serialIn, length);
        m_serialIn.remove(0, length);
        handleFrame(frame, false, {});
    }
}

void PrinterLoaderSim::handleFrame(const Frame &frame, bool udp, const QByteArray &peer)
{
    m_frames << frame;
    // The frame is logged first. A silenced command then changes no state, while a withheld reply
    // is still acted on.
    const bool unanswered = !frame.data.isEmpty() && m_unansweredBlock == frame.parameter;
    if (m_silent.contains(frame.command))
        return;
    QByteArray data;
    bool block = false;
    switch (frame.command) {
    case 0x20:
        data = m_model;
        break;
    case 0x2B:
        m_lineRate = int(frame.parameter);
        break;
    case 0x2F:
        if (frame.parameter == 0) {
            m_program.clear();
            m_programEnded = false;
        } else if (frame.parameter == 0xFFFFFFFF) {
            m_programEnded = true;
        }
        break;
    case 0x2E:
        // The program image grows as needed with 0xFF filling any gap, so 4 bytes at parameter 8
        // into an empty image leave bytes 0–7 as 0xFF.
        if (m_program.size() < qint64(frame.parameter) + frame.data.size())
            m_program.resize(qsizetype(frame.parameter) + frame.data.size(), '\xFF');
        m_program.replace(qsizetype(frame.parameter), frame.data.size(), frame.data);
        block = true;
        break;
    default:
        // Other commands store their data at the parameter as an address, or, with no data, read
        // m_readChunk bytes from there into the reply.
        if (!frame.data.isEmpty()) {
            storeMemory(frame.parameter, frame.data);
            block = true;
        } else {
            data = readMemory(frame.parameter, m_readChunk);
        }
        break;
    }
    if (unanswered)
        return;
    const QByteArray reply = replyFrame(frame.command, frame.parameter, data, udp);
    // With reordering, the first block reply is held and the next one is sent ahead of it, so
    // replies to consecutive blocks arrive swapped in pairs.
    if (block && m_reorder) {
        if (m_heldAck.isEmpty()) {
            m_heldAck = reply;
            m_heldUdp = udp;
            m_heldPeer = peer;
            return;
        }
        sendReply(reply, udp, peer);
        sendReply(m_heldAck, m_heldUdp, m_heldPeer);
        m_heldAck.clear();
        return;
    }
    sendReply(reply, udp, peer);
}

QByteArray PrinterLoaderSim::replyFrame(quint16 command, quint32 parameter, const QByteArray &data, bool udp)
{
    int claimed = int(data.size());
    // The overstated length counts one byte more than is sent, only on UDP replies carrying data.
    if (udp && m_overstateUdp > 0 && !data.isEmpty()) {
        --m_overstateUdp;
        ++claimed;
    }
    QByteArray f(12, '\0');
    f[0] = '\x03';
    // Replies start 0x03 0xFE where requests have 0x03 0xFF, so frameLength never takes a reply as
    // a request.
    f[1] = '\xFE';
    f[2] = char(command);
    f[3] = char(command >> 8);
    for (int i = 0; i < 4; ++i)
        f[4 + i] = char(parameter >> (8 * i));
    f[8] = char(claimed);
    f[9] = char(claimed >> 8);
    f[10] = char(xorBytes(f.constData(), 10));
    f[11] = char(xorBytes(data.constData(), int(data.size())));
    // Inverting a check byte after it is computed makes its XOR 0xFF instead of 0; each counter is
    // used up one reply at a time.
    if (m_corruptHeaders > 0) {
        --m_corruptHeaders;
        f[10] = char(~quint8(f[10]));
    }
    if (m_corruptData > 0 && !data.isEmpty()) {
        --m_corruptData;
        f[11] = char(~quint8(f[11]));
    }
    return f + data;
}

void PrinterLoaderSim::sendReply(const QByteArray &bytes, bool udp, const QByteArray &peer)
{
    if (udp)
        m_udpOut.append({peer, bytes});
    else
        m_serialOut += m_stray + bytes;
}

void PrinterLoaderSim::storeMemory(quint32 address, const QByteArray &bytes)
{
    for (int i = 0; i < bytes.size(); ++i) {
        const quint32 at = address + quint32(i);
        // Each byte finds its own page, so a write spanning a 4 KB boundary creates both pages,
        // and new pages start as 0xFF.
        QByteArray &page = m_pages[at / kPage];
        if (page.isEmpty())
            page = QByteArray(kPage, '\xFF');
        page[at % kPage] = bytes[i];
    }
}

QByteArray PrinterLoaderSim::memory(quint32 address, int count) const
{
    // Public access takes the lock, while handleFrame calls readMemory directly because it already
    // holds it.
    std::lock_guard lock(m_mutex);
    return readMemory(address, count);
}

QByteArray PrinterLoaderSim::readMemory(quint32 address, int count) const
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        const quint32 at = address + quint32(i);
        const auto page = m_pages.constFind(at / kPage);
        // Bytes in pages never written read as 0xFF.
        bytes += page == m_pages.cend() ? '\xFF' : page->at(at % kPage);
    }
    return bytes;
}

void PrinterLoaderSim::sendConsole(const QByteArray &bytes)
{
    std::lock_guard lock(m_mutex);
    // The bytes are sent on the next pass of run, after any replies already queued.
    m_serialOut += bytes;
}

void PrinterLoaderSim::setMemory(quint32 address, const QByteArray &bytes)
{
    std::lock_guard lock(m_mutex);
    storeMemory(address, bytes);
}

} // namespace sim
