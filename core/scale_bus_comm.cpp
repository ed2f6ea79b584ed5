#include "scale_bus_comm.h"

#include "core/base/files.h"
#include "core/link_target.h"
#include "core/scale_packing.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QSerialPort>
#include <QTimer>
#include <climits>
#include <cstring>
#include <utility>

namespace tmk {

using namespace wire;

namespace {

#define S(key, ...) {"Strings", key, __VA_ARGS__}
const LanguageDefault kCommTexts[] = {
    S("sCommNoReply", "No reply from the scale", "秤没有应答"),
    S("sCommNoReplyTries", "No reply from the scale after %d tries", "尝试%d次后秤仍没有应答"),
    S("sCommRefused", "The scale refused the record", "秤拒绝了该记录"),
    S("sCommAborted", "Aborted", "已中止"),
    S("sCommAckForData", "The scale acknowledged instead of answering with data", "秤只回复了确认，没有回复数据"),
    S("sCommWrongSum", "The scale's reply had a wrong sum", "秤的回复校验和错误"),
    S("sCommDataForAck", "The scale answered with data instead of an acknowledgement", "秤回复了数据，而不是确认"),
    S("sCommBusy", "Another exchange with a scale is still running", "与秤的另一次通信仍在进行"),
    S("sCommPortNotOpened", "Serial port %s (%s) could not be opened: %s", "串口%s（%s）无法打开：%s"),
    S("sCommPortNotTaken", "The serial port %s did not take the record: %s", "串口%s没有接受该记录：%s"),
    S("sCommPortNotOpen", "The serial port is not open", "串口没有打开"),
    S("sCommPortFailed", "The serial port %s failed: %s", "串口%s出错：%s"),
    S("sCommPortUnfinished", "The serial port %s did not finish sending", "串口%s没有发送完"),
};
#undef S

// The key of a failure's text; none for an acknowledgement that was asked for.
const char *failureKey(int code, bool wantData, int tries)
{
    switch (code) {
    case rcTimeout:
        return tries > 1 ? "sCommNoReplyTries" : "sCommNoReply";
    case rcRefused:
        return "sCommRefused";
    case rcAborted:
        return "sCommAborted";
    case rcAck:
        return wantData ? "sCommAckForData" : nullptr;
    case rcData:
        return wantData ? "sCommWrongSum" : "sCommDataForAck";
    default:
        return "sCommNoReply";
    }
}

// What names a read: its command, address and first three data bytes (block and memory, or an
// index). Bytes after them may carry leftovers of an earlier answer and say nothing of what is
// read.
constexpr int kRequestKeyBytes = 6;
constexpr int kReadAnswersKept = 4096;
// Network scales whose recent connections' answers are kept (see forgetPreviousReads()).
constexpr int kScalesRemembered = 16;

QByteArray requestKey(const quint8 *request, int length)
{
    return QByteArray(reinterpret_cast<const char *>(request), qBound(0, length, kRequestKeyBytes));
}

QByteArray answerKey(const quint8 *answer, int length)
{
    return QByteArray(reinterpret_cast<const char *>(answer), qBound(0, length, int(kRecordSize)));
}

} // namespace

std::span<const LanguageDefault> commLanguageDefaults() { return kCommTexts; }

QString TScaleBusComm::text(const char *key, std::initializer_list<rtl::FmtArg> args) const
{
    if (m_language) {
        const QString id = QLatin1String(key);
        if (m_language->LangStr(id) != id)
            return m_language->LangFmt(id, args);
    }
    for (const LanguageDefault &d : kCommTexts)
        if (qstrcmp(d.key, key) == 0)
            return rtl::format(QString::fromUtf8(d.english), args);
    return QLatin1String(key);
}

TScaleBusComm::TScaleBusComm(const QString &programDir, QObject *parent)
    : QObject(parent), m_programDir(programDir), m_clock([] { return QDateTime::currentDateTime(); })
{
    m_serial = new QSerialPort(this);
    m_serial->setBaudRate(kBaudRates[0]);
    m_serial->setDataBits(QSerialPort::Data8);
    m_serial->setParity(QSerialPort::NoParity);
    m_serial->setStopBits(QSerialPort::OneStop);
    m_serial->setFlowControl(QSerialPort::NoFlowControl);
    connect(m_serial, &QSerialPort::readyRead, this, &TScaleBusComm::onSerialData);
    connect(m_serial, &QSerialPort::bytesWritten, this, &TScaleBusComm::onSerialBytesWritten);
    connect(m_serial, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        if (e == QSerialPort::ResourceError || e == QSerialPort::WriteError) {
            // The device went away or refuses to write: the running send cannot complete.
            m_sendFailed = true;
            m_wait.wake();
        }
    });
}

TScaleBusComm::~TScaleBusComm()
{
    Abort();
}

QString TScaleBusComm::debugLogPath() const
{
    return m_programDir + QStringLiteral("/DEBUG.LOG");
}

void TScaleBusComm::setHost(const QString &host)
{
    m_host = host;
    m_hostAddress = TryParseScaleSN(host, true);
    if (m_hostAddress && !IsUsableScaleAddress(*m_hostAddress, true))
        m_hostAddress.reset();
}

void TScaleBusComm::SetBaudRate(TBaudRate index)
{
    m_baudIndex = TBaudRate(qBound(0, int(index), 4));
    setPortRate(kBaudRates[m_baudIndex]);
}

void TScaleBusComm::setPortRate(int rate)
{
    m_serial->setBaudRate(rate);
}

// ---------------------------------------------------------------- operations

// A template, so that the lambda of each record is called directly, not through an allocated
// std::function.
template <class Operation>
bool TScaleBusComm::exclusive(const Operation &operation)
{
    BusyScope scope(m_busy);
    if (!scope.acquired()) {
        // Called from an event handled inside a running wait: the buffers are in use.
        m_lastStatus = text("sCommBusy");
        return false;
    }
    m_lastResult = 0;
    m_lastStatus.clear();
    const bool ok = operation();
    if (ok)
        m_lastStatus.clear();   // nothing refused on the way counts against a success
    return ok;
}

bool TScaleBusComm::SetActive(int open, const QString &host, int port)
{
    if (m_mode == tmTCPIP) {
        setHost(host);
        m_port = port;
        return true;
    }
    m_trace.clear();
    if (open != 1) {
        m_isActive = false;
        m_serial->close();
        return true;
    }
    if (m_serial->isOpen())
        m_serial->close();
    m_isActive = false;
    const QString device = m_portMap.devicePath(m_commName);
    m_serial->setPortName(device);
    m_serial->setBaudRate(kBaudRates[m_baudIndex]);
    if (!m_serial->open(QIODevice::ReadWrite)) {
        m_lastResult = rcAborted;
        m_lastStatus = text("sCommPortNotOpened", {m_commName, device, m_serial->errorString()});
        return false;
    }
    // DTR off, RTS on; a pseudo-terminal has no modem lines, which is no error here.
    m_serial->setDataTerminalReady(false);
    m_serial->setRequestToSend(true);
    m_serial->clearError();
    m_isActive = true;
    m_lastStatus.clear();
    return true;
}

void TScaleBusComm::buildRecord(quint8 *record, quint8 command, quint16 address, const QByteArray &head)
{
    std::memset(record, 0, kBufferSize);
    if (head.isEmpty()) {
        BuildRecord(record, command, address, FData.data());
        return;
    }
    const int n = qMin(int(head.size()), kSumOffset);
    std::memcpy(record, head.constData(), size_t(n));
    std::memcpy(record + n, FData.data(), size_t(kSumOffset - n));
    SetRecordSum(record);
}

bool TScaleBusComm::SendRecord(quint8 command, quint16 address)
{
    return exclusive([&] {
        buildRecord(m_send.data(), command, address);
        return sendBlock(kRecordSize);
    });
}

bool TScaleBusComm::ReadRecord(quint8 command, quint16 address)
{
    return exclusive([&] {
        buildRecord(m_request.data(), command, address);
        const bool ok = RequestFrame();
        std::memcpy(FData.data(), m_send.data() + kDataOffset, kDataSize);
        return ok;
    });
}

bool TScaleBusComm::SendRecordWithHeader(const QByteArray &head)
{
    return exclusive([&] {
        buildRecord(m_send.data(), 0, 0, head);
        return sendBlock(kRecordSize);
    });
}

bool TScaleBusComm::ReadRecordWithHeader(const QByteArray &head)
{
    return exclusive([&] {
        buildRecord(m_request.data(), 0, 0, head);
        const bool ok = RequestFrame();
        const int n = qMin(int(head.size()), kSumOffset);
        std::memcpy(FData.data(), m_send.data() + n, size_t(kSumOffset - n));
        return ok;
    });
}

bool TScaleBusComm::SendRawRecord(const quint8 *record, int length, const std::function<void()> &whileWaiting)
{
    return exclusive([&] {
        length = qBound(1, length, kMaxRecordSize);
        m_send.fill(0);
        std::memcpy(m_send.data(), record, size_t(length));
        m_whileWaiting = whileWaiting ? &whileWaiting : nullptr;
        const bool ok = sendBlock(length);
        m_whileWaiting = nullptr;
        return ok;
    });
}

void TScaleBusComm::runWhileWaiting()
{
    if (const std::function<void()> *work = std::exchange(m_whileWaiting, nullptr))
        (*work)();
}

bool TScaleBusComm::sendBlock(int length)
{
    if (m_broadCast)
        ++FBlockCount;
    return SendFrame(length);
}

void TScaleBusComm::buildConnectRecord(quint32 address)
{
    m_send.fill(0);
    m_send[0] = 14;
    m_send[1] = 1;
    quint8 *d = m_send.data() + kDataOffset;
    PutSerialBcd(m_broadCast ? 0 : address, d);
    const QDateTime now = m_clock();
    d[4] = TwoDigitsToBcd(now.date().year());
    d[5] = TwoDigitsToBcd(now.date().month());
    d[6] = TwoDigitsToBcd(now.date().day());
    d[7] = TwoDigitsToBcd(now.time().hour());
    d[8] = TwoDigitsToBcd(now.time().minute());
    d[9] = TwoDigitsToBcd(now.time().second());
    d[10] = quint8(m_baudIndex);
    if (m_broadCast) {
        d[11] = m_broadCastType == tbs1024 ? 0x5A : 0xA5;
        for (int i = 0; i < kBroadcastEntries; ++i) {
            PutSerialBcd(quint32(FScales[i].Serial), d + 32 + 4 * i);
            FScales[i].State = 0;
        }
    }
    SetRecordSum(m_send.data());
}

bool TScaleBusComm::ConnectScale(quint32 address)
{
    return exclusive([&] {
        // Answers of another scale are no previous read. Those of this scale's recent
        // connections are kept apart, also where connections to other scales came between: the
        // network may still hold copies of them, and such a copy must not pass for the answer
        // of another read of this connection.
        const std::optional<quint32> host = m_mode == tmTCPIP && !m_broadCast ? m_hostAddress : std::nullopt;
        forgetPreviousReads(host);
        m_lastHost = host;
        m_connectedScale = m_broadCast ? QString()
                           : m_mode == tmTCPIP ? (m_hostAddress ? QStringLiteral("udp %1").arg(*m_hostAddress) : QString())
                                               : QStringLiteral("%1 %2").arg(m_commName).arg(address);
        buildConnectRecord(address);
        if (m_mode == tmTCPIP || m_broadCast) {
            if (m_mode != tmTCPIP)
                setPortRate(kBaudRates[m_baudIndex]);
            const bool ok = SendFrame(kRecordSize);
            if (ok && m_broadCast)
                FBlockCount = 0;
            return ok;
        }
        // Each rate of the table twice; the record tells the scale which rate to use from now
        // on, so an acknowledged connect moves the port to that rate.
        return serialTries(10, false, [this](int n) {
            setPortRate(kBaudRates[n % 5]);
            if (serialExchange(kRecordSize, m_retryInterval) != rcAck)
                return false;
            setPortRate(kBaudRates[m_baudIndex]);
            return true;
        });
    });
}

bool TScaleBusComm::DisconnectScale(quint32 address)
{
    return exclusive([&] {
        m_send.fill(0);
        m_send[0] = 14;
        m_send[1] = 2;
        PutSerialBcd(address, m_send.data() + kDataOffset);
        SetRecordSum(m_send.data());
        return SendFrame(kRecordSize);
    });
}

bool TScaleBusComm::CheckBroadcastScale(int index)
{
    if (index < 0 || index >= kBroadcastEntries)
        return true;
    TBroadcastScale &entry = FScales[size_t(index)];
    if (entry.Serial == 0)
        return true;
    FData.fill(0);
    PutSerialBcd(quint32(entry.Serial), FData.data());
    if (ReadRecord(14, 21)) {
        entry.Counter = FData[4] + 256 * FData[5];
        entry.State = entry.Counter == FBlockCount ? 1 : 3;
        return true;
    }
    entry.State = 2;
    return !FAbortSeen;
}

bool TScaleBusComm::BeginProgramUpdate(quint16 value)
{
    return sendProgramUpdate(0, value);
}

bool TScaleBusComm::EndProgramUpdate(quint16 value)
{
    return sendProgramUpdate(1, value);
}

bool TScaleBusComm::sendProgramUpdate(quint8 phase, quint16 value)
{
    return exclusive([&] {
        m_send.fill(0);
        m_send[0] = 15;
        m_send[1] = phase;
        m_send[3] = quint8(value);
        m_send[4] = quint8(value >> 8);
        SetRecordSum(m_send.data());
        return SendFrame(kRecordSize);
    });
}

void TScaleBusComm::Abort()
{
    FStop = true;
    FAbortSeen = true;
    m_failDetail.clear();
    m_wait.wake();
}

int TScaleBusComm::QuietLine(int quietMs, int boundMs)
{
    BusyScope scope(m_busy);
    if (!scope.acquired())
        return -1;
    FStop = false;
    FAbortSeen = false;
    quietMs = qMax(1, quietMs);
    QElapsedTimer total;
    total.start();
    struct Count {
        qint64 &ns;
        QElapsedTimer &clock;
        ~Count() { ns += clock.nsecsElapsed(); }
    } count{m_waitedNs, total};
    int dropped = 0;
    // Each slice waits for the quiet time or what is left of the bound. Only a slice of the
    // full quiet time that ends without traffic makes the line quiet; every other way out of
    // the loop (the bound reached, with or without traffic in its last slice) leaves it busy.
    const auto slice = [&](qint64 *ms) {
        *ms = qMin<qint64>(quietMs, boundMs - total.elapsed());
        return *ms > 0;
    };
    qint64 ms = 0;
    if (m_mode == tmTCPIP) {
        QString why;
        if (!m_udp.isOpen() && !m_udp.open(&why))
            return 0;
        UdpLink::Datagram d;
        while (slice(&ms)) {
            if (!m_udp.receive(d, ms, m_wait, [this] { return FStop; })) {
                if (FStop || ms < quietMs)
                    break;
                m_staleReplyPossible = false;
                return dropped;
            }
            ++dropped;
            noteStray();
            if (FTraceOn)
                m_trace << QStringLiteral("Answer dropped while waiting for a quiet line (%1 bytes)").arg(d.size);
        }
        return -1;
    }
    if (!m_serial->isOpen())
        return 0;
    while (slice(&ms)) {
        const qint64 before = m_serialStrayBytes;
        pumpUntil([&] { return FStop || m_serialStrayBytes != before; }, ms);
        if (FStop)
            break;
        if (m_serialStrayBytes == before) {
            if (ms < quietMs)
                break;
            return dropped;
        }
        ++dropped;
    }
    return -1;
}

void TScaleBusComm::AwaitSkippedAnswers()
{
    const OwedLater owed = std::exchange(m_owedLater, {});
    if (!owed.pending)
        return;
    BusyScope scope(m_busy);
    if (!scope.acquired())
        return;
    if (m_mode == tmTCPIP)
        awaitOwedAnswers(owed.scale, owed.answered);
    else
        awaitOwedSerialAnswers(owed.answered);
}

void TScaleBusComm::TellFailure(int code, const QString &status)
{
    m_lastResult = code;
    m_lastStatus = status;
}

void TScaleBusComm::EndedByAbort()
{
    m_lastResult = rcAborted;
    m_lastStatus = text("sCommAborted");
}

// ---------------------------------------------------------------- frames and tries

int TScaleBusComm::EncodeFrame(int length)
{
    return wire::EncodeFrame(m_send.data(), length, m_line.data());
}

void TScaleBusComm::DecodeFrame()
{
    FChecksumError = !wire::DecodeFrame(m_line.data(), kRecordSize, m_send.data());
}

void TScaleBusComm::setFailure(int code, bool wantData, int tries)
{
    m_lastResult = code;
    if (!m_failDetail.isEmpty()) {
        m_lastStatus = m_failDetail;
        return;
    }
    const char *key = failureKey(code, wantData, tries);
    if (!key)
        m_lastStatus.clear();
    else if (qstrcmp(key, "sCommNoReplyTries") == 0)
        m_lastStatus = text(key, {tries});
    else
        m_lastStatus = text(key);
}

bool TScaleBusComm::SendFrame(int length)
{
    if (m_mode == tmTCPIP) {
        const int code = UdpExchange(m_send.data(), length, false);
        const bool ok = m_broadCast ? code >= 0 : code == rcAck;
        if (!ok) {
            if (m_broadCast)
                FStop = true;
            setFailure(code, false, m_retryCount + 1);
        }
        return ok;
    }
    if (m_broadCast) {
        // One try; no scale answers a broadcast record, so the end of the pause is success.
        beginTries(Want::Any);
        const int code = serialExchange(length, m_broadCastInterval);
        if (code < 0) {
            FStop = true;
            setFailure(code, false, 1);
            return false;
        }
        return true;
    }
    return serialTries(m_retryCount + 1, false, [&](int) { return serialExchange(length, m_retryInterval) == rcAck; });
}

bool TScaleBusComm::RequestFrame()
{
    if (m_mode == tmTCPIP) {
        const int code = UdpExchange(m_request.data(), kRecordSize, true);
        if (code != rcData) {
            setFailure(code, true, m_retryCount + 1);
            return false;
        }
        // A shorter data reply left zeros after its own bytes; its sum is not checked.
        std::memcpy(m_send.data(), m_line.data(), kRecordSize);
        return true;
    }
    bool doubted = false;
    bool repeated = false;
    bool doubtTold = false;
    const bool doubtAsked = std::exchange(m_doubtNextRead, false);
    m_lastReadRepeated = false;
    m_thirdCopyOwed = false;
    const auto readOnce = [this] {
        FChecksumError = false;
        m_ackSeen = false;
        std::memcpy(m_send.data(), m_request.data(), kBufferSize);   // SendRequestFrame
        if (serialExchange(kRecordSize, m_retryInterval) != rcData)
            return false;
        DecodeFrame();
        return !FChecksumError;
    };
    const bool ok = serialTries(m_retryCount + 1, true, [&](int) {
        if (!readOnce()) {
            if (m_ackSeen && m_lastResult == rcTimeout && ++m_ackedTries >= 2)
                m_lastResult = rcAck;   // the scale does not know the read (see UdpExchange)
            return false;
        }
        if (doubted || m_broadCast)
            return true;
        repeated = repeatsPreviousRead(m_request.data(), kRecordSize, m_send.data(), kRecordSize);
        if (!repeated && !doubtAsked)
            return true;
        if (!m_rereadRepeats && !doubtAsked) {
            m_lastReadRepeated = true;   // told, not read again
            return true;
        }
        // The answer repeats an earlier read's (or the caller asked for the read to be made
        // twice): it may be a late answer to an earlier read. The request goes once more; an
        // answer that differs is this read's.
        doubted = true;
        --m_answers;
        const QByteArray first = answerKey(m_send.data(), kRecordSize);
        if (FTraceOn)
            m_trace << QStringLiteral("Answer read once more: it may be an earlier read's");
        if (!readOnce())
            return false;
        if (answerKey(m_send.data(), kRecordSize) == first) {
            ++m_answers;   // the first answer was this read's too
        } else {
            noteStray();   // it was not
            doubtTold = true;
        }
        return true;
    });
    if (ok)
        notePreviousRead(m_request.data(), kRecordSize, m_send.data(), kRecordSize);
    m_lastReadRepeated = m_lastReadRepeated || (doubted && (repeated || doubtTold));
    return ok;
}

TScaleBusComm::Want TScaleBusComm::wantFor(bool wantData) const
{
    if (m_broadCast)
        return Want::Any;
    return wantData ? Want::Data : Want::Ack;
}

void TScaleBusComm::beginTries(Want want)
{
    m_owedLater = {};
    m_want = want;
    m_sends = 0;
    m_answers = 0;
    m_refusalSeen = false;
    m_ackSeen = false;
    m_ackedTries = 0;
    m_readAcks = 0;
    m_ackedRetries = 0;
}

void TScaleBusComm::settleReadAcks(bool acknowledged)
{
    if (acknowledged) {
        // The scale answered each try with an acknowledgement: nothing is owed, nothing strayed.
        m_answers += m_readAcks;
    } else {
        for (int i = 0; i < m_readAcks + m_ackedRetries; ++i)
            noteStray();
    }
    m_readAcks = 0;
    m_ackedRetries = 0;
}

qint64 TScaleBusComm::owedAnswersWait(bool answered) const
{
    // Each try after the first went a retry interval after the one before it.
    return (answered ? qint64(m_sends) : 1) * m_retryInterval;
}


bool TScaleBusComm::repeatsPreviousRead(const quint8 *request, int requestLength, const quint8 *answer, int answerLength) const
{
    if (m_readAnswers.isEmpty() && m_olderReadAnswers.isEmpty() && m_earlierConnection.isEmpty() && m_olderConnection.isEmpty())
        return false;
    const QByteArray key = answerKey(answer, answerLength);
    const QByteArray self = requestKey(request, requestLength);
    for (const QHash<QByteArray, QByteArray> *seen :
         {&m_readAnswers, &m_olderReadAnswers, &m_earlierConnection, &m_olderConnection}) {
        const auto it = seen->constFind(key);
        if (it != seen->cend())
            return it.value() != self;
    }
    return false;
}

void TScaleBusComm::notePreviousRead(const quint8 *request, int requestLength, const quint8 *answer, int answerLength)
{
    const QByteArray key = answerKey(answer, answerLength);
    m_olderReadAnswers.remove(key);
    if (m_readAnswers.size() >= kReadAnswersKept && !m_readAnswers.contains(key))
        m_olderReadAnswers = std::exchange(m_readAnswers, {});
    m_readAnswers.insert(key, requestKey(request, requestLength));
}

void TScaleBusComm::forgetPreviousReads(std::optional<quint32> scale)
{
    if (m_lastHost) {
        // The connection that ends: its answers become its scale's last connection's, and
        // those of the scale's connection before it are kept behind them.
        QHash<QByteArray, QByteArray> answers = std::exchange(m_olderReadAnswers, {});
        answers.insert(m_readAnswers);
        ScaleAnswers &kept = m_scaleAnswers[*m_lastHost];
        kept.before = std::exchange(kept.last, std::move(answers));
        m_scalesByUse.removeOne(*m_lastHost);
        m_scalesByUse.append(*m_lastHost);
        while (m_scalesByUse.size() > kScalesRemembered)
            m_scaleAnswers.remove(m_scalesByUse.takeFirst());
    }
    m_readAnswers.clear();
    m_olderReadAnswers.clear();
    const auto kept = scale ? m_scaleAnswers.constFind(*scale) : m_scaleAnswers.cend();
    if (kept != m_scaleAnswers.cend()) {
        m_earlierConnection = kept->last;
        m_olderConnection = kept->before;
    } else {
        m_earlierConnection.clear();
        m_olderConnection.clear();
    }
}

bool TScaleBusComm::serialTries(int tries, bool wantData, const std::function<bool(int)> &attempt)
{
    beginTries(wantFor(wantData));
    for (int n = 0;; ++n) {
        if (n > 0) {
            if (m_want == Want::Data && m_ackSeen)
                ++m_ackedRetries;   // settled with the read's acknowledgements
            else
                noteStray();
            if (FTraceOn)
                m_trace << QString() << QStringLiteral("Retry:%1").arg(n);
        }
        if (attempt(n)) {
            settleReadAcks(false);
            if (!std::exchange(m_skipOwedAnswers, false))
                awaitOwedSerialAnswers(true);
            else
                m_owedLater = {true, 0, true};
            return true;
        }
        if (n + 1 >= tries || FStop || m_ackedTries >= 2) {
            const int code = m_lastResult;
            settleReadAcks(code == rcAck && m_want == Want::Data);
            if (!FStop && !std::exchange(m_skipOwedAnswers, false))
                awaitOwedSerialAnswers(code == rcRefused);
            m_skipOwedAnswers = false;
            FStop = true;
            setFailure(code, wantData, n + 1);
            return false;
        }
    }
}

int TScaleBusComm::serialExchange(int length, int interval)
{
    const int n = EncodeFrame(length);
    SerialSend(m_line.data(), n);
    ++m_sends;
    runWhileWaiting();
    m_lastResult = WaitReply(interval);
    if (m_lastResult == rcAck || m_lastResult == rcData || (m_lastResult == rcRefused && m_want != Want::Data))
        ++m_answers;
    return m_lastResult;
}

void TScaleBusComm::awaitOwedSerialAnswers(bool answered)
{
    int owed = m_sends - m_answers;
    if (owed <= 0 || m_broadCast || !m_serial->isOpen())
        return;
    const qint64 bound = owedAnswersWait(answered);
    // Whatever comes within the retry interval is an answer to one of the tries: it is
    // dropped here rather than taken for the next record's answer.
    const Want want = m_want;
    m_want = Want::Any;
    QElapsedTimer clock;
    clock.start();
    const auto count = qScopeGuard([&] { m_waitedNs += clock.nsecsElapsed(); });
    while (owed > 0 && !FStop) {
        FReplyByte = 0;
        FRxState = -1;
        FRxCount = 0;
        m_inWait = true;
        const qint64 left = bound - clock.elapsed();
        const bool came = left > 0 && pumpUntil([this] { return FStop || FRxState > 0; }, left) && FRxState > 0;
        m_inWait = false;
        if (!came)
            break;
        --owed;
        noteStray();
        if (FTraceOn)
            m_trace << QStringLiteral("Late answer of an earlier try dropped");
    }
    FRxState = -1;
    FRxCount = 0;
    m_want = want;
}

// ---------------------------------------------------------------- serial link

bool TScaleBusComm::SerialSend(const quint8 *bytes, int count)
{
    FSendDone = false;
    m_sendFailed = false;
    m_failDetail.clear();
    ++m_sendGeneration;
    // Bytes that came after the last reply (a late answer, line noise) belong to no record.
    if (m_serial->isOpen()) {
        if (!m_serial->readAll().isEmpty())
            noteStray();
        m_serial->clear(QSerialPort::Input);
    }
    const int rate = qMax(1, int(m_serial->baudRate()));
    m_lineTimeNs = qint64(count) * 10 * 1000000000LL / rate;
    m_writeClock.start();
    if (!m_serial->isOpen() || m_serial->write(reinterpret_cast<const char *>(bytes), count) != count) {
        m_sendFailed = true;
        m_failDetail = m_serial->isOpen()
            ? text("sCommPortNotTaken", {m_serial->portName(), m_serial->errorString()})
            : text("sCommPortNotOpen");
    }
    if (FTraceOn) {
        m_trace << QStringLiteral(">>>>>>Send data<<<<<<<<");
        addHexDump(bytes, count);
    }
    return !m_sendFailed;
}

void TScaleBusComm::onSerialBytesWritten()
{
    if (m_serial->bytesToWrite() > 0)
        return;
    // The driver has the bytes; the send is done once they had time to leave the line.
    const quint64 generation = m_sendGeneration;
    const qint64 left = m_lineTimeNs - m_writeClock.nsecsElapsed();
    if (left <= 0)
        markSendDone(generation);
    else
        QTimer::singleShot(int((left + 999999) / 1000000), Qt::PreciseTimer, this,
                           [this, generation] { markSendDone(generation); });
}

void TScaleBusComm::markSendDone(quint64 generation)
{
    if (generation != m_sendGeneration)
        return;
    FSendDone = true;
    m_wait.wake();
}

void TScaleBusComm::onSerialData()
{
    const QByteArray chunk = m_serial->readAll();
    if (chunk.isEmpty())
        return;
    if (m_inWait) {
        CollectReply(reinterpret_cast<const quint8 *>(chunk.constData()), int(chunk.size()));
        return;
    }
    // Nothing waits for them: an answer late for its record, or noise.
    m_serialStrayBytes += chunk.size();
    noteStray();
    m_wait.wake();
}

void TScaleBusComm::ResetReply()
{
    FStop = false;
    FAbortSeen = false;
    FReplyByte = 0;
    FRxState = -1;
    FRxCount = 0;
}

int TScaleBusComm::WaitReply(int interval)
{
    ResetReply();
    m_inWait = true;
    // The reply time counts from the moment the record has left. A send that never completes
    // (a port that went away) ends as a time-out rather than waiting for ever.
    const qint64 sendBound = 1000 + 3 * m_lineTimeNs / 1000000;
    const bool sent = pumpUntil([this] { return FSendDone || FStop || m_sendFailed || FRxState > 0; }, sendBound);
    bool timedOut = false;
    if (!sent || m_sendFailed) {
        if (m_failDetail.isEmpty())
            m_failDetail = m_sendFailed ? text("sCommPortFailed", {m_serial->portName(), m_serial->errorString()})
                                        : text("sCommPortUnfinished", {m_serial->portName()});
        timedOut = !FStop;
    } else {
        timedOut = !pumpUntil([this] { return FStop || FRxState > 0; }, interval);
    }
    m_inWait = false;
    if (FStop)
        return rcAborted;
    if (timedOut) {
        if (m_broadCast && !m_sendFailed && sent)
            return rcAck;
        // A read the scale refused ends as refused when nothing else answered it.
        return m_refusalSeen ? rcRefused : rcTimeout;
    }
    if (FReplyByte == kNak)
        return rcRefused;
    if (FReplyByte == kAck)
        return rcAck;
    return rcData;
}

void TScaleBusComm::CollectReply(const quint8 *bytes, int count)
{
    int at = 0;
    while (at < count && FRxState != 1) {   // once the reply is complete, what follows belongs to none
        if (FRxState == -1 && (bytes[at] == kAck || bytes[at] == kNak)) {
            const quint8 reply = bytes[at++];
            // An acknowledgement never answers a read, nor a refusal (which is noted): the
            // wait goes on.
            if (m_want == Want::Data) {
                if (reply == kAck) {
                    ++m_readAcks;   // a stray unless the scale acknowledges the read itself
                    m_ackSeen = true;
                } else {
                    noteStray();
                    m_refusalSeen = true;
                    ++m_answers;
                }
                if (FTraceOn)
                    m_trace << QStringLiteral("%1 dropped: a read waits for data").arg(reply == kAck ? "Acknowledgement" : "Refusal");
                continue;
            }
            FReplyByte = reply;
            FRxState = 1;
            FRxCount = 0;
            LogReceived(&reply, 1);
            m_wait.wake();
            return;
        }
        const int n = qMin(count - at, kReplyFrameSize - FRxCount);
        std::memcpy(m_line.data() + FRxCount, bytes + at, size_t(n));
        FRxCount += n;
        at += n;
        FRxState = 0;
        if (FRxCount >= kReplyFrameSize) {
            FRxCount = 0;
            if (m_want == Want::Ack) {
                // A data record never acknowledges a write.
                FRxState = -1;
                noteStray();
                if (FTraceOn)
                    m_trace << QStringLiteral("Data record dropped: a write waits for an acknowledgement");
                continue;
            }
            FRxState = 1;
            LogReceived(m_line.data(), kReplyFrameSize);
            m_wait.wake();
        }
    }
}

bool TScaleBusComm::pumpUntil(const std::function<bool()> &done, qint64 ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        const qint64 left = ms - clock.elapsed();
        if (left <= 0)
            return done();
        m_wait.wait(int(qMin<qint64>(left, INT_MAX)));
    }
    return true;
}

// ---------------------------------------------------------------- UDP link

void TScaleBusComm::drainDatagrams()
{
    m_udp.drain([this](const UdpLink::Datagram &d) {
        noteStray();
        if (FTraceOn)
            m_trace << QStringLiteral("Stale datagram dropped (%1:%2)").arg(QHostAddress(d.from).toString()).arg(d.fromPort);
    });
}

int TScaleBusComm::receiveFromScale(quint32 scale, qint64 ms, const QElapsedTimer &clock)
{
    UdpLink::Datagram d;
    while (m_udp.receive(d, ms - clock.elapsed(), m_wait, [this] { return FStop; })) {
        if (d.beforeExchange) {
            // It was waiting before this exchange began: a late or doubled answer to an
            // earlier record. (An answer to an earlier try of this record counts.)
            noteStray();
            if (FTraceOn)
                m_trace << QStringLiteral("Stale datagram dropped (%1:%2)").arg(QHostAddress(d.from).toString()).arg(d.fromPort);
            continue;
        }
        // Only the scale addressed answers. A data reply shorter than a record fills its own
        // bytes; the rest of the record reads as zeros.
        if (d.from == scale && d.size > 0) {
            std::memset(m_line.data(), 0, kMaxReplyBytes);
            std::memcpy(m_line.data(), d.bytes, size_t(d.size));
            return d.size;
        }
        noteStray();
        if (FTraceOn)
            m_trace << QStringLiteral("Datagram dropped (%1:%2, %3 bytes)").arg(QHostAddress(d.from).toString()).arg(d.fromPort).arg(d.size);
    }
    return 0;
}

int TScaleBusComm::awaitAnswer(quint32 scale)
{
    QElapsedTimer clock;
    clock.start();
    qint64 bound = m_retryInterval;
    for (;;) {
        const int n = receiveFromScale(scale, bound, clock);
        if (n <= 0)
            return 0;
        if (FTraceOn)
            m_trace << QStringLiteral("udp1.Binding.Readable=true") << QStringLiteral("udp1.Binding.Recv-ok");
        const int code = m_line[0] == kNak ? rcRefused : m_line[0] == kAck ? rcAck : rcData;
        if (code != rcData)
            LogReceived(m_line.data(), n);   // a data record is not dumped in the trace
        if (m_want == Want::Data && code == rcAck) {
            // A scale that does not know the read acknowledges it; so does a late answer of
            // another record. Data the scale has for the read comes within a few answer times
            // of such an acknowledgement (one, after the second try's): the try waits no longer.
            // Whether it strayed shows at the read's end (settleReadAcks()).
            ++m_readAcks;
            if (m_tryAcks++ == 0)
                m_tryAckLate = clock.elapsed() > m_ackWindowMs;
            m_ackSeen = true;
            const qint64 grace = m_ackedTries > 0 ? answerWaitMs() : thirdCopyWaitMs();
            bound = std::min<qint64>(bound, clock.elapsed() + grace);
            if (FTraceOn)
                m_trace << QStringLiteral("Acknowledgement of a read: its data is awaited %1 ms").arg(bound - clock.elapsed());
            continue;
        }
        if (m_want == Want::Ack && code == rcData) {
            // Of the wrong kind: the answer of another record. The wait goes on.
            noteStray();
            if (FTraceOn)
                m_trace << QStringLiteral("Data record dropped: a write waits for an acknowledgement");
            continue;
        }
        ++m_answers;
        if (m_want == Want::Data && code == rcRefused) {
            // A refusal never answers a read; it is told when nothing else does.
            m_refusalSeen = true;
            noteStray();
            if (FTraceOn)
                m_trace << QStringLiteral("Refusal dropped: a read waits for data");
            continue;
        }
        m_lineLength = n;
        m_answerAfterMs = clock.elapsed();
        return code;
    }
}

bool TScaleBusComm::quietBeforeTry(quint32 scale)
{
    const qint64 quietMs = qMax<qint64>(thirdCopyWaitMs(), m_retryInterval / 8);
    const qint64 bound = qMax<qint64>(2 * quietMs, m_retryInterval);
    QElapsedTimer clock;
    clock.start();
    const auto count = qScopeGuard([&] { m_waitedNs += clock.nsecsElapsed(); });
    UdpLink::Datagram d;
    for (;;) {
        const qint64 ms = qMin(quietMs, bound - clock.elapsed());
        if (ms <= 0 || FStop)
            return false;
        if (!m_udp.receive(d, ms, m_wait, [this] { return FStop; }))
            return !FStop && ms == quietMs;
        noteStray();
        // A data answer of an earlier try is dropped with the rest: the next try is answered too.
        if (d.from == scale && !d.beforeExchange && d.size > 0 && d.bytes[0] != kAck && d.bytes[0] != kNak)
            ++m_answers;
        if (FTraceOn)
            m_trace << QStringLiteral("Answer dropped while waiting for a quiet line before a try (%1 bytes)").arg(d.size);
    }
}

int TScaleBusComm::copyHorizonMs() const
{
    return int(qMin<qint64>(qint64(m_retryCount + 2) * qMax(m_retryInterval, 1), INT_MAX / 4));
}

int TScaleBusComm::answerWaitMs() const
{
    return int(qBound(qint64(1), m_udp.answerTimeNs() / 1000000 + 1, qint64(qMax(1, m_retryInterval))));
}

int TScaleBusComm::thirdCopyWaitMs() const
{
    return int(qBound(qint64(1), 3 * m_udp.answerTimeNs() / 1000000 + 1, qint64(qMax(1, m_retryInterval))));
}

void TScaleBusComm::awaitOwedAnswers(quint32 scale, bool answered)
{
    int owed = m_sends - m_answers;
    if (owed <= 0 || m_broadCast)
        return;
    const qint64 bound = owedAnswersWait(answered);
    QElapsedTimer clock;
    clock.start();
    const auto count = qScopeGuard([&] { m_waitedNs += clock.nsecsElapsed(); });
    UdpLink::Datagram d;
    while (owed > 0 && !FStop) {
        const qint64 left = bound - clock.elapsed();
        if (left <= 0 || !m_udp.receive(d, left, m_wait, [this] { return FStop; }))
            break;
        noteStray();
        if (d.from != scale || d.beforeExchange || d.size <= 0)
            continue;
        const quint8 first = d.bytes[0];
        const bool answersThis = m_want == Want::Any || first == kNak || (m_want == Want::Ack) == (first == kAck);
        if (answersThis)
            --owed;
        if (FTraceOn)
            m_trace << QStringLiteral("Late answer dropped (%1 bytes)").arg(d.size);
    }
    if (owed > 0)
        m_staleReplyPossible = true;
}

int TScaleBusComm::UdpExchange(const quint8 *record, int length, bool wantData)
{
    // `record` is sent as it stands on every try; nothing writes it while the exchange runs
    // (a second exchange is refused).
    length = qMin(length, int(kBufferSize));
    int result = rcAborted;
    int tries = 0;
    FStop = false;
    m_failDetail.clear();
    m_trace.clear();
    beginTries(wantFor(wantData));
    const bool isAddress = m_hostAddress.has_value();
    const quint32 scale = m_hostAddress.value_or(0);
    QString why;
    if (!m_udp.open(&why))
        why = QStringLiteral("no UDP socket: %1").arg(why);
    else if (!isAddress)
        why = QStringLiteral("not a scale address: \"%1\"").arg(m_host);
    else if (m_port <= 0 || m_port > 65535)
        why = QStringLiteral("bad port %1").arg(m_port);
    else {
        // Marked once, before the first try: an answer to any try of this record counts,
        // whenever it comes; what came before belongs to earlier records.
        m_udp.beginExchange();
        if (m_staleReplyPossible || !m_udp.stampsArrivals())
            drainDatagrams();
    }
    // A read whose answer repeats the previous read's is read once more before it is believed,
    // and so is one whose caller asked for it (doubtNextRead()).
    const bool checkRepeat = m_want == Want::Data;
    const bool doubtAsked = std::exchange(m_doubtNextRead, false) && checkRepeat;
    m_thirdCopyOwed = false;
    bool doubted = false;
    bool repeatedOnly = false;
    bool repeated = false;        // the first answer repeated an earlier read's
    bool doubtTold = false;       // the second answer, or a third, showed a stray
    QByteArray firstAnswer;   // of a doubted read
    // A read's acknowledgements may be strays (copies of write acknowledgements, late answers)
    // where the line gave strays lately: then only tries sent after a quiet line count towards
    // ending the read as acknowledged.
    m_ackDoubt = m_want == Want::Data && msSinceStray() >= 0 && msSinceStray() < copyHorizonMs();
    // How soon the scale answers, before this read's strays (each arrival counts in the smoothed
    // answer time) could move it.
    m_ackWindowMs = thirdCopyWaitMs();
    m_sureAckedTries = 0;
    const quint64 straysAtStart = m_strays;
    m_lastAckSure = false;
    m_answerAfterMs = -1;
    while (!FStop) {
        if (FTraceOn)
            m_trace << QStringLiteral("ARetryCnt=%1,FRetryCount=%2").arg(tries).arg(m_retryCount);
        if (tries > m_retryCount) {
            if (FTraceOn)
                m_trace << QStringLiteral("ARetryCnt>FRetryCount");
            // Every try answered by an acknowledgement and nothing else: the scale does not know
            // the read, even where its acknowledgements came too late to be sure of each.
            result = m_refusalSeen ? rcRefused : m_want == Want::Data && tries > 1 && m_ackedTries == tries ? rcAck : rcTimeout;
            break;
        }
        const bool afterQuiet = m_want == Want::Data && m_ackDoubt && m_ackedTries > 0 && quietBeforeTry(scale);
        if (FTraceOn) {
            m_trace << QStringLiteral(">>>>>>Send data<<<<<<<< ARetryCnt=%1").arg(tries);
            addHexDump(record, length);
            m_trace << QStringLiteral("Udp1.SendBuffer-before ARetryCnt=%1").arg(tries);
        }
        if (!why.isEmpty() || !m_udp.send(scale, quint16(m_port), record, length, &why)) {
            if (FTraceOn)
                m_trace << QStringLiteral("E.message=") + why;
            m_failDetail = QStringLiteral("Send exception: %1").arg(why);
            FStop = true;
            result = rcAborted;
            emit sendException(QStringLiteral("Send exception"));
            break;
        }
        ++m_sends;
        m_ackSeen = false;
        m_tryAcks = 0;
        m_tryAckLate = false;
        runWhileWaiting();
        const int code = awaitAnswer(scale);
        if (code == rcData && checkRepeat) {
            if (doubted) {
                if (answerKey(m_line.data(), m_lineLength) == firstAnswer) {
                    ++m_answers;   // the first answer was this read's too
                    // ... unless both were copies of one earlier answer: then this read's own
                    // answers are still to come. A little longer than the scale takes to answer
                    // tells; what comes is dropped and told as a stray.
                    const qint64 ms = thirdCopyWaitMs();
                    m_thirdCopyOwed = !m_awaitThirdCopy;
                    QElapsedTimer clock;
                    clock.start();
                    const auto count = qScopeGuard([&] { m_waitedNs += clock.nsecsElapsed(); });
                    UdpLink::Datagram extra;
                    while (m_awaitThirdCopy && m_udp.receive(extra, ms - clock.elapsed(), m_wait, [this] { return FStop; })) {
                        if (extra.from != scale || extra.size <= 0)
                            continue;
                        noteStray();
                        doubtTold = true;
                        if (FTraceOn)
                            m_trace << QStringLiteral("Another answer came after a read answered twice alike: dropped");
                        break;
                    }
                } else {
                    noteStray();   // it was not
                    doubtTold = true;
                }
            } else if ((repeated = repeatsPreviousRead(record, length, m_line.data(), m_lineLength)) && !m_rereadRepeats
                       && !doubtAsked) {
                repeatedOnly = true;   // told, not read again
            } else if (repeated || doubtAsked) {
                // Perhaps a late answer to an earlier read: this one's answer is asked for
                // once more (not a retry), and an answer that differs is believed.
                doubted = true;
                --m_answers;
                firstAnswer = answerKey(m_line.data(), m_lineLength);
                if (FTraceOn)
                    m_trace << QStringLiteral("Answer read once more: it may be an earlier read's");
                continue;
            }
        }
        if (code != 0) {
            result = code;
            break;
        }
        if (FStop)
            break;
        if (m_refusalSeen) {
            // The scale refused the read and nothing else answered it in the time left: it is
            // not asked again.
            result = rcRefused;
            break;
        }
        if (m_ackSeen) {
            ++m_ackedTries;
            // A try answered by one acknowledgement as soon as the scale answers, and, where the
            // read's acknowledgements may be strays, sent after a quiet line: a stray would have
            // to land in that short time. Two such tries end the read: the scale does not know
            // it. Any other acknowledged try casts doubt on the ones before it.
            const bool sure = m_tryAcks == 1 && !m_tryAckLate && (!m_ackDoubt || afterQuiet);
            if (!sure) {
                m_ackDoubt = true;
                m_sureAckedTries = 0;
            }
            if (sure && ++m_sureAckedTries >= 2) {
                result = rcAck;
                break;
            }
        }
        if (FTraceOn)
            m_trace << QStringLiteral("udp1.Binding.Readable=false");
        ++tries;
        if (m_ackSeen)
            ++m_ackedRetries;   // settled with the read's acknowledgements
        else
            noteStray();
        QCoreApplication::processEvents();
    }
    m_lastAckSure = result == rcAck && m_want == Want::Ack && tries == 0 && m_answerAfterMs >= 0
                    && m_answerAfterMs <= m_ackWindowMs && m_strays == straysAtStart;
    settleReadAcks(result == rcAck && m_want == Want::Data);
    if (result == rcData && checkRepeat)
        notePreviousRead(record, length, m_line.data(), m_lineLength);
    // A read doubted only because its caller asked counts as repeated when the doubt found
    // something: two equal answers of a read asked for twice are its own.
    m_lastReadRepeated = repeatedOnly || (doubted && (repeated || doubtTold));
    // An answer can still come for a try that went unanswered or an exchange that was
    // abandoned. After an exchange that retried, the answers still owed are awaited and dropped
    // here; what comes later still is read away by the next exchange before it sends.
    m_staleReplyPossible = tries > 0 || doubted || result == rcAborted;
    if (result != rcAborted && !FStop) {
        if (!std::exchange(m_skipOwedAnswers, false))
            awaitOwedAnswers(scale, result != rcTimeout);
        else
            m_owedLater = {true, scale, result != rcTimeout};
    }
    m_skipOwedAnswers = false;
    if (FTraceOn)
        saveTrace();
    m_lastResult = result;
    return result;
}

// ---------------------------------------------------------------- trace

void TScaleBusComm::addHexDump(const quint8 *bytes, int count)
{
    QString line;
    for (int i = 0; i < count; ++i) {
        line += QStringLiteral("%1 ").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
        if ((i + 1) % 16 == 0) {
            m_trace << line;
            line.clear();
        }
    }
    if (!line.isEmpty())
        m_trace << line;
    m_trace << QString();
}

void TScaleBusComm::LogReceived(const quint8 *bytes, int count)
{
    if (!FTraceOn)
        return;
    m_trace << QStringLiteral(">>>>>>Receive data<<<<<<<<");
    addHexDump(bytes, count);
}

void TScaleBusComm::saveTrace()
{
    QByteArray text;
    for (const QString &line : std::as_const(m_trace))
        text += line.toLatin1() + "\r\n";
    files::writeAtomic(debugLogPath(), text);
}

// Declared with LinkTarget; defined here so that readers of link files need no transport.
void LinkTarget::applyTo(TScaleBusComm &comm, quint16 udpPort) const
{
    comm.setMode(isNetwork() ? tmTCPIP : tmCOM);
    if (isNetwork())
        comm.setHost(host);
    comm.setPort(udpPort);
}

} // namespace tmk
