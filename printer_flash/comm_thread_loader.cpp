// The printer's own loader protocol: binary frames over the serial port or UDP, with which the
// tool identifies the printer, changes the line speed, switches modes, sends program and font
// blocks (each answered, or acknowledged in a sliding window) and reads memory back.
#include "comm_thread.h"
#include "flash_formats.h"

#include "core/base/rtl.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <stdexcept>

namespace romflash {

namespace {

constexpr int kHeaderSize = 12;
constexpr int kMaxReplyData = 2048 - kHeaderSize; // the receive buffer holds 2048 bytes
constexpr int kMaxScan = 2000;                    // serial bytes scanned for one reply
constexpr int kBlockSize = 256;
constexpr quint16 kIdentify = 0x20;
constexpr quint16 kSetSpeed = 0x2B;
constexpr quint16 kMode = 0x2F;
constexpr quint16 kProgramBlock = 0x2E;

quint16 u16At(const QByteArray &b, int at) { return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8); }

// Header of a printer reply at `at`: 03h FEh and the header check.
bool replyHeaderValid(const QByteArray &b, int at)
{
    return quint8(b[at]) == 0x03 && quint8(b[at + 1]) == 0xFE && xorOf(b.constData() + at, 11) == 0;
}

void copyReply(QByteArray &buffer, const QByteArray &data)
{
    if (buffer.size() < data.size())
        buffer.resize(data.size());
    buffer.replace(0, data.size(), data);
}

} // namespace

// Scans the serial line for a printer reply. Bytes before a frame start, a lone 03h, and frames
// whose header or data check fails are passed over; the scan goes on from the byte after the
// false start. Fails when a read brings fewer bytes than asked, at the deadline, after 2000
// bytes, on Cancel, or (`ackOnly`) at a header that carries data.
int TCommThread::receiveSerialFrame(QByteArray &buffer, int capacity, int timeoutMs, bool ackOnly, quint16 *command,
                                    quint32 *parameter)
{
    flushLog();
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray seen;      // every byte read, for the log
    QByteArray candidate; // bytes from the current frame start on
    int result = -1;
    for (;;) {
        // Bring the candidate to a frame start and see what it still needs.
        int need = 1;
        bool found = false, refused = false;
        for (;;) {
            const int start = int(candidate.indexOf('\x03'));
            if (start < 0) {
                candidate.clear();
                break;
            }
            candidate.remove(0, start);
            if (candidate.size() >= 2 && quint8(candidate[1]) != 0xFE) {
                candidate.remove(0, 1);
                continue;
            }
            if (candidate.size() < kHeaderSize) {
                need = candidate.size() < 2 ? 1 : kHeaderSize - int(candidate.size());
                break;
            }
            if (!replyHeaderValid(candidate, 0)) {
                candidate.remove(0, 1);
                continue;
            }
            const int n = u16At(candidate, 8);
            if (ackOnly && n != 0) {
                refused = true;
                break;
            }
            if (n > kMaxReplyData || n > capacity) {
                candidate.remove(0, 1);
                continue;
            }
            if (candidate.size() < kHeaderSize + n) {
                need = kHeaderSize + n - int(candidate.size());
                break;
            }
            if (xorOf(candidate.constData() + 11, n + 1) != 0) {
                candidate.remove(0, 1);
                continue;
            }
            found = true;
            result = n;
            break;
        }
        if (found) {
            if (command)
                *command = u16At(candidate, 2);
            if (parameter)
                *parameter = wordAt(candidate, 4);
            copyReply(buffer, candidate.mid(kHeaderSize, result));
            break;
        }
        if (refused || cancelled() || deadline.hasExpired() || seen.size() >= kMaxScan)
            break;
        QByteArray chunk(need, '\0');
        const int got = m_uart.Read(chunk.data(), need, int(std::max<qint64>(deadline.remainingTime(), 1)));
        if (got > 0) {
            seen += chunk.left(got);
            candidate += chunk.left(got);
        }
        if (got < need)
            break;
    }
    const int headerEnd = result >= 0 ? int(seen.size()) - result : int(seen.size());
    logReceived(QStringLiteral("Rec: %1 bytes"), seen, headerEnd);
    return result;
}

// One datagram after another until a valid reply from the printer's address and port comes or
// the time is up; each is checked like a serial reply (start, both checks, length inside it).
int TCommThread::receiveUdpFrame(QByteArray &buffer, int capacity, int timeoutMs)
{
    flushLog();
    const QDeadlineTimer deadline(timeoutMs);
    while (!cancelled()) {
        if (!m_socket->hasPendingDatagrams() &&
            !m_socket->waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 0))))
            return -1;
        while (m_socket->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = m_socket->receiveDatagram(2048);
            const QByteArray bytes = datagram.data();
            const int n = bytes.size() >= kHeaderSize ? u16At(bytes, 8) : -1;
            const bool fromPeer = datagram.senderAddress().isEqual(m_peerAddress, QHostAddress::ConvertV4MappedToIPv4) &&
                                  datagram.senderPort() == m_peerPort;
            const bool valid = fromPeer && n >= 0 && replyHeaderValid(bytes, 0) && kHeaderSize + n <= bytes.size() &&
                               n <= capacity && xorOf(bytes.constData() + 11, n + 1) == 0;
            logReceived(QStringLiteral("Rec: %1 bytes"), bytes, std::min<int>(kHeaderSize, int(bytes.size())));
            if (valid) {
                copyReply(buffer, bytes.mid(kHeaderSize, n));
                return n;
            }
            if (!fromPeer)
                LogLine(QStringLiteral("Datagram from %1:%2 ignored").arg(datagram.senderAddress().toString()).arg(datagram.senderPort()));
        }
        if (deadline.hasExpired())
            return -1;
    }
    return -1;
}

int TCommThread::ReceiveFrame(QByteArray &buffer, int capacity, int timeoutMs)
{
    return udp() ? receiveUdpFrame(buffer, capacity, timeoutMs)
                 : receiveSerialFrame(buffer, capacity, timeoutMs, false, nullptr, nullptr);
}

bool TCommThread::ReceiveAck(quint16 &command, quint32 &parameter, int timeoutMs)
{
    QByteArray none;
    return receiveSerialFrame(none, 0, timeoutMs, true, &command, &parameter) >= 0;
}

int TCommThread::SendFrame(quint16 command, quint32 parameter, QByteArray &buffer, int capacity, int dataLength,
                           int tries, int timeoutMs)
{
    const QByteArray frame = buildLoaderFrame(command, parameter, buffer.left(dataLength));
    if (tries == 0) {
        SendBytes(frame);
        return cancelled() ? -1 : 0;
    }
    for (int i = 0; i < tries && !cancelled(); ++i) {
        SendBytes(frame);
        const int n = ReceiveFrame(buffer, capacity, timeoutMs);
        if (n >= 0)
            return n;
    }
    m_error = ErrDeviceNotAck;
    return -1;
}

bool TCommThread::OpenConnection(const QString &port, int rate)
{
    if (port == kUdpPortName) {
        m_effectiveWindow = 0;
        const QString hostText = tmk::rtl::trim(udpHost);
        const auto portNumber = tmk::rtl::tryStrToInt(tmk::rtl::trim(udpPort));
        if (!portNumber || *portNumber < 1 || *portNumber > 65535)
            throw std::runtime_error(QStringLiteral("invalid UDP port \"%1\"").arg(udpPort).toStdString());
        QHostAddress address(hostText);
        if (address.isNull()) {
            const auto found = QHostInfo::fromName(hostText).addresses();
            if (found.isEmpty())
                throw std::runtime_error(QStringLiteral("unknown host \"%1\"").arg(hostText).toStdString());
            address = found.first();
        }
        m_socket = std::make_unique<QUdpSocket>();
        const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
        if (!m_socket->bind(v6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4, 0))
            throw std::runtime_error(m_socket->errorString().toStdString());
        m_peerAddress = address;
        m_peerPort = quint16(*portNumber);
        m_uart.markBusy();
    } else {
        m_effectiveWindow = windowSize;
        if (!m_uart.Open(port, startRate)) {
            m_error = ErrOpenPort;
            m_errorDetail = m_uart.openError();
            return false;
        }
    }
    m_cancel = false;
    LogLine(QStringLiteral("OPEN ") + port + timeStamp());
    msleep(10);
    return IdentifyDevice() && SetRemoteBaud(rate);
}

void TCommThread::CloseConnection()
{
    if (udp()) {
        m_socket.reset();
        m_uart.Close();
    }
    if (m_uart.hasHandle()) {
        m_uart.Close();
        LogLine(QStringLiteral("CLOSE ") + timeStamp());
    }
}

bool TCommThread::IdentifyDevice()
{
    QByteArray buffer = QByteArrayLiteral("DEVICE??");
    if (SendFrame(kIdentify, 0, buffer, 4096, 8, 3, 200) < 0)
        return false;
    // Bytes the reply did not cover still hold the request, which is then not a model name.
    m_deviceName = QString::fromLatin1(buffer.left(8));
    if (m_deviceName != QLatin1String("HDX 7746") && m_deviceName != QLatin1String("HDX 77XX")) {
        m_error = ErrUnknownDevice;
        return false;
    }
    return true;
}

bool TCommThread::SetRemoteBaud(int rate)
{
    if (udp() || m_uart.baudRate() == rate)
        return true;
    QByteArray buffer;
    if (SendFrame(kSetSpeed, quint32(rate), buffer, 256, 0, 1, 600) < 0 || !m_uart.SetBaudRate(rate)) {
        m_error = ErrSetBaud;
        return false;
    }
    msleep(6);
    return true;
}

bool TCommThread::enterMode(quint32 mode, ErrorCode failure)
{
    QByteArray buffer;
    if (SendFrame(kMode, mode, buffer, 256, 0, 3, 600) < 0) {
        m_error = failure;
        return false;
    }
    msleep(30);
    return true;
}

// Waits for the acknowledgement of the oldest block still out; acks come in the order sent.
bool TCommThread::awaitAck(quint32 progressBase, qint64 total)
{
    quint16 command = 0;
    quint32 parameter = 0;
    // Cancel while waiting ends the wait like a missing ack; only a send finds it as a user cancel.
    if (!ReceiveAck(command, parameter, 1800)) {
        m_error = ErrDeviceNotAck;
        return false;
    }
    if (parameter != m_ring[m_ringRead]) {
        LogLine(QStringLiteral("Ack for 0x%1 while 0x%2 is the oldest block").arg(hexDigits(parameter, 8), hexDigits(m_ring[m_ringRead], 8)));
        m_error = ErrDeviceNotAck;
        return false;
    }
    m_ringRead = (m_ringRead + 1) % 32;
    const qint64 position = qint64(parameter) + kBlockSize - progressBase;
    ReportProgress(QString(), std::clamp<qint64>(position, 0, total), total, false);
    return true;
}

// Sends a file as loader blocks: program blocks of exactly 256 bytes (the last one filled with
// FFh), font and data blocks of up to 256 bytes; each answered in turn, or with a window of 2 or
// more, sent ahead and acknowledged in order.
bool TCommThread::sendBlocks(const QByteArray &bytes, quint16 command, quint32 base, bool fontBlocks)
{
    const qint64 total = bytes.size();
    for (qint64 offset = 0; offset < total; offset += kBlockSize) {
        QByteArray block = bytes.mid(offset, kBlockSize);
        const qint64 position = offset + block.size();
        if (!fontBlocks)
            block.append(kBlockSize - block.size(), '\xFF');
        const quint32 parameter = base + quint32(offset);
        const int capacity = fontBlocks ? 4096 : 256;
        if (m_effectiveWindow < 2) {
            const int timeout = parameter % 4096 == 0 ? (fontBlocks ? 1800 : 1200) : 600;
            if (SendFrame(command, parameter, block, capacity, int(block.size()), 3, timeout) < 0)
                return false;
            ReportProgress(QString(), position, total, false);
            continue;
        }
        if (SendFrame(command, parameter, block, capacity, int(block.size()), 0, 0) < 0) {
            m_error = ErrUserCancel;
            return false;
        }
        m_ring[m_ringWrite] = parameter;
        m_ringWrite = (m_ringWrite + 1) % 32;
        if (m_sentAhead < m_effectiveWindow - 1) {
            ++m_sentAhead;
            continue;
        }
        if (!awaitAck(base, total))
            return false;
    }
    return true;
}

void TCommThread::RunTest()
{
    if (OpenConnection(portName, downloadRate))
        SetRemoteBaud(startRate);
}

void TCommThread::RunDataRead()
{
    const qint64 start = m_param1;
    const qint64 length = m_param2;
    if (OpenConnection(portName, downloadRate)) {
        dataStream.clear();
        qint64 received = 0;
        int emptyReplies = 0;
        bool ok = true;
        while (ok && received < length) {
            QByteArray buffer;
            const int n = SendFrame(readCommand, quint32(start + received), buffer, 4096, 0, 3, 600);
            if (n < 0) {
                ok = false;
            } else if (n == 0) {
                // A printer that answers without data would never let the read advance.
                if (++emptyReplies >= 3) {
                    LogLine(QStringLiteral("No data at 0x%1").arg(hexDigits(quint32(start + received), 8)));
                    m_error = ErrDeviceNotAck;
                    ok = false;
                }
            } else {
                emptyReplies = 0;
                dataStream += buffer.left(n);
                received += n;
                ReportProgress(QString(), received, length, false);
            }
        }
        if (ok)
            SetRemoteBaud(startRate);
    }
}

void TCommThread::RunFontDownload()
{
    m_ringWrite = m_ringRead = m_sentAhead = 0;
    bool ok = OpenConnection(portName, downloadRate) && enterMode(1, ErrDownload);
    quint32 lastBase = 0;
    qint64 lastTotal = 0;
    for (const FontJob &job : std::as_const(fontJobs)) {
        if (!ok)
            break;
        if (job.fileName == QLatin1String("-"))
            continue;
        if (!QFileInfo::exists(job.fullPath) && !QFileInfo(job.fullPath).isSymLink()) {
            AddWindowLine(QStringLiteral("%1File: %2 not exists...skip").arg(job.fileName, job.fullPath));
            continue;
        }
        // The kind is learnt before the file is read: a pipe would never end the job.
        QByteArray bytes;
        QString why;
        if (!tmk::files::readAll(job.fullPath, bytes, &why, dataFileBound()))
            throw std::runtime_error(tmk::files::namedReadError(job.fullPath, why).toStdString());
        AddWindowLine(QStringLiteral("Start ") + job.fileName);
        ReportProgress(QStringLiteral("DOWNLOAD ") + job.fileName, 0, 0, true);
        QElapsedTimer clock;
        clock.start();
        ok = sendBlocks(bytes, quint16(job.command), job.startParameter, true);
        if (ok) {
            const qint64 ms = clock.elapsed();
            AddWindowLine(ms < 60000 ? QStringLiteral("......OK,Used: %1.%2 second").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'))
                                     : QStringLiteral("......OK,Used: %1:%2").arg(ms / 60000).arg(ms / 1000 % 60));
        }
        lastBase = job.startParameter;
        lastTotal = bytes.size();
    }
    while (ok && m_ringRead != m_ringWrite)
        ok = awaitAck(lastBase, lastTotal);
    if (ok)
        SetRemoteBaud(startRate);
}

void TCommThread::RunProgramUpdate()
{
    m_ringWrite = m_ringRead = m_sentAhead = 0;
    bool ok = OpenConnection(portName, downloadRate) && enterMode(0, ErrUpdate) &&
              sendBlocks(dataStream, kProgramBlock, 0, false);
    while (ok && m_ringRead != m_ringWrite)
        ok = awaitAck(0, dataStream.size());
    if (ok) {
        // The end of the update is announced once; the printer restarts on its own.
        QByteArray buffer;
        const int error = m_error;
        SendFrame(kMode, 0xFFFFFFFF, buffer, 256, 0, 1, 600);
        m_error = error;
    }
}

} // namespace romflash
