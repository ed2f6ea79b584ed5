#pragma once
// TScaleBusComm: the one object through which the scale programs talk to scales. It sends
// scale records over a serial bus (as frames) or as UDP datagrams, waits for the
// acknowledgement or the data record that answers them, retries, connects to and
// disconnects from a scale, sends to many scales at once in broadcast mode, and keeps an
// optional hex trace of the traffic (written to DEBUG.LOG in the program folder after every
// UDP exchange).
//
// Everything runs on the thread that owns the object. While a reply is outstanding the
// object runs the event loop, so windows stay alive and Abort() can arrive; every wait is
// bounded. One exchange runs at a time: an exchange started from an event handled during a
// wait is refused.
#include "core/base/event_wait.h"
#include "core/language.h"
#include "core/scale_record.h"
#include "core/serial_port_map.h"
#include "core/udp_link.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

class QSerialPort;

namespace tmk {

enum TMode { tmCOM, tmTCPIP };
enum TBaudRate { tbr9600, tbr19200, tbr38400, tbr57600, tbr115200 };
enum TBroadCastScaleType { tbs1024, tbs5120 };

// Rates of the baud index 0..4.
constexpr int kBaudRates[5] = {9600, 19200, 38400, 57600, 115200};

// Result of one exchange.
enum ReplyCode {
    rcAck = 1,        // acknowledged; in serial broadcast mode also the end of the pause
    rcData = 2,       // a data record came
    rcRefused = -1,   // the scale answered 55h
    rcTimeout = -2,   // no reply within the retry interval
    rcAborted = -3,   // Abort() was called, or the send failed
};

// One entry of the broadcast list.
struct TBroadcastScale {
    qint32 Serial = 0;    // the scale's serial number; 0 = empty entry
    quint8 State = 0;     // 0 not yet checked, 1 ok, 2 no answer, 3 count differs
    qint32 Counter = 0;   // records the scale reported as received
};

// The texts the link reports its failures with (lastStatus), in the language files of the
// programs that use it: each program completes its file with this table too.
std::span<const LanguageDefault> commLanguageDefaults();

class TScaleBusComm : public QObject {
    Q_OBJECT
public:
    static constexpr int kBroadcastEntries = 56;

    // `programDir` is where DEBUG.LOG goes.
    explicit TScaleBusComm(const QString &programDir, QObject *parent = nullptr);
    ~TScaleBusComm() override;

    // --- settings (the callers fill them from their own settings) ---
    QString commName() const { return m_commName; }
    void setCommName(const QString &name) { m_commName = name; }   // "COM" + number
    void setPortMap(const SerialPortMap &map) { m_portMap = map; }
    const SerialPortMap &portMap() const { return m_portMap; }
    TMode mode() const { return m_mode; }
    void setMode(TMode mode) { m_mode = mode; }
    QString host() const { return m_host; }
    // The text is read as four decimal groups ("192.168.001.020" is 192.168.1.20), as the
    // connect record reads it; a text that names no usable scale is refused at the next send.
    void setHost(const QString &host);
    int port() const { return m_port; }
    void setPort(int port) { m_port = port; }
    bool isActive() const { return m_isActive; }
    TBaudRate baudRate() const { return m_baudIndex; }
    void SetBaudRate(TBaudRate index);       // also sets the serial port's rate at once
    bool broadCast() const { return m_broadCast; }
    void setBroadCast(bool on) { m_broadCast = on; }
    TBroadCastScaleType broadCastScaleType() const { return m_broadCastType; }
    void setBroadCastScaleType(TBroadCastScaleType t) { m_broadCastType = t; }
    int broadCastInterval() const { return m_broadCastInterval; }
    void setBroadCastInterval(int ms) { m_broadCastInterval = qMax(0, ms); }
    int retryInterval() const { return m_retryInterval; }
    void setRetryInterval(int ms) { m_retryInterval = qMax(0, ms); }
    int retryCount() const { return m_retryCount; }
    void setRetryCount(int n) { m_retryCount = qBound(0, n, 10); }
    // The clock whose date and time go into the connect record.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // --- data the callers use directly ---
    std::array<quint8, wire::kBufferSize> FData{};        // data of the next record / of the answer
    std::array<TBroadcastScale, kBroadcastEntries> FScales{};
    qint32 FBlockCount = 0;                                // records sent since the broadcast connect
    qint32 FTraceOn = 0;                                   // nonzero: keep the hex trace

    // --- operations ---
    // UDP: keeps host and port for the following exchanges. Serial, open = 1: opens (or
    // re-opens) the port named by commName(); any other value closes it. Returns false (see
    // lastStatus()) when the port cannot be opened.
    bool SetActive(int open, const QString &host, int port);
    bool SendRecord(quint8 command, quint16 address);
    bool ReadRecord(quint8 command, quint16 address);
    bool ConnectScale(quint32 address);
    bool DisconnectScale(quint32 address);
    bool CheckBroadcastScale(int index);
    bool BeginProgramUpdate(quint16 value);
    bool EndProgramUpdate(quint16 value);
    // The PLU manager's records whose first bytes are a head of its own: bytes n.. of the
    // record are FData[0..258 - n]; after a read FData[0..258 - n] are the answer's bytes n..258.
    bool SendRecordWithHeader(const QByteArray &head);
    bool ReadRecordWithHeader(const QByteArray &head);
    // Prepared records (sum included), of any length up to 312 bytes.
    // `whileWaiting`, when given, runs once while the record is on its way: after it has been
    // sent (on the serial bus: handed to the port), before its answer is read. A caller sending
    // records one after another builds the next one there, in time the answer takes anyway; the
    // work is to be short, as the wait for the answer counts from its end. `record` was copied
    // before it left, so the work may overwrite it.
    bool SendRawRecord(const quint8 *record, int length, const std::function<void()> &whileWaiting = {});
    // Ends the running wait (it returns rcAborted); the current operation fails.
    void Abort();
    // Waits until the line has been silent for `quietMs` (at most `boundMs` in all), dropping
    // whatever comes meanwhile: answers owed to earlier records, copies, late answers. Returns
    // how many answers were dropped; -1 when the line never fell silent within the bound or the
    // wait was aborted. Every dropped answer counts in strays().
    int QuietLine(int quietMs, int boundMs);
    // A running count of the signs that the answers on the line may not pair with the records:
    // answers dropped as stale, late, owed, of the wrong kind or from elsewhere, retried tries,
    // and reads whose answer repeated an earlier one. It never goes down; callers compare it
    // before and after their exchanges (see core/transfer_confirm.h).
    quint64 strays() const { return m_strays; }
    // The last read's answer repeated the answer of an earlier read of another request and was
    // read once more (equal blocks do; so does a late copy, when two come in a row).
    bool lastReadRepeated() const { return m_lastReadRepeated; }
    // While off, a read whose answer repeats an earlier read's is not read once more; it is only
    // told by lastReadRepeated(). For reads whose answer names what it is (PLU slots carry their
    // LF code), where a second read would only double the cost (see core/transfer_confirm.h).
    void setRereadRepeats(bool on) { m_rereadRepeats = on; }
    bool rereadRepeats() const { return m_rereadRepeats; }
    // While off, a read answered twice alike does not wait a few answer times for a third answer
    // (its own, when the two were copies of an earlier answer). For a caller that only asks
    // whether any of a run of reads shows something: such an own answer is then taken by the
    // next read, or dropped as a stray before it, and the last read of the run waits (see
    // ScaleLink::accountCheck).
    void setAwaitThirdCopy(bool on) { m_awaitThirdCopy = on; }
    bool awaitsThirdCopy() const { return m_awaitThirdCopy; }
    // The last read was answered twice alike and its third answer was not awaited (the wait was
    // off): its own answers may still be on their way.
    bool lastReadThirdCopyOwed() const { return m_thirdCopyOwed; }
    // How long a read answered twice alike waits for a third answer: a little longer than the
    // scale takes to answer (three of its answer times), within the retry interval.
    int thirdCopyWaitMs() const;
    // A little longer than the scale takes to answer (one of its answer times), within the retry
    // interval.
    int answerWaitMs() const;
    // How late a copy of an earlier answer can still come: as long as an exchange's tries can
    // take, and a little more.
    int copyHorizonMs() const;
    // The next exchange does not wait for the answers still owed to its unanswered tries with
    // its own retry interval (a clear, whose tries wait long for an erasing scale). Cleared by
    // that exchange. AwaitSkippedAnswers() waits for them afterwards.
    void skipOwedAnswersOnce() { m_skipOwedAnswers = true; }
    // Right after an exchange that skipped them: the answers its unanswered tries still owe,
    // awaited with the retry interval now set and dropped. A try held on its way past its
    // retry can still reach the scale and be carried out (a clear erasing what was written
    // since); its answer, awaited here, shows it was. Nothing to do when none are owed.
    void AwaitSkippedAnswers();
    // The next read is made twice even when its answer repeats nothing, and the second answer
    // is believed when the two differ: for a read whose answer may equal an earlier answer to
    // the same request while what it reads has changed since (a count read again), where a late
    // copy of that earlier answer would pass for it. Cleared by that read.
    void doubtNextRead() { m_doubtNextRead = true; }
    // Over the network: the last write was acknowledged at its first try, as soon as the scale
    // answers (within thirdCopyWaitMs() as the write began), with nothing stray during it, so no
    // late answer to another record can have stood in for its acknowledgement.
    bool lastAckSure() const { return m_lastAckSure; }
    // Milliseconds the transport has waited in all, beyond the answers of the records it sent:
    // for a quiet line, for answers owed to unanswered tries, for a third copy after a read
    // answered twice alike. It never goes down; a run reports its difference.
    qint64 waitedMs() const { return m_waitedNs / 1000000; }
    // Milliseconds since the last stray; -1 when there was none.
    qint64 msSinceStray() const { return m_strayClock.isValid() ? m_strayClock.elapsed() : -1; }
    // For a caller that stops between two exchanges for an abort that came while no wait was
    // running: lastResult() and lastStatus() then tell it as they tell an aborted wait.
    void EndedByAbort();
    // For a layer above the exchanges (the confirmation of what was sent): its failure is told
    // by lastResult() and lastStatus() as the transport's own.
    void TellFailure(int code, const QString &status);

    // The scale connected last acknowledges the reads of its usage maps instead of answering
    // them: known from an earlier read while the program runs, by the scale's network address
    // (or its port and scale address on the serial bus), so that no run asks it again.
    bool usageMapsUnshown() const { return !m_connectedScale.isEmpty() && m_mapsUnshown.contains(m_connectedScale); }
    void noteUsageMapsUnshown()
    {
        if (!m_connectedScale.isEmpty())
            m_mapsUnshown.insert(m_connectedScale);
    }

    // --- outcome of the last operation ---
    int lastResult() const { return m_lastResult; }
    // Empty after success, otherwise what went wrong, in plain words.
    QString lastStatus() const { return m_lastStatus; }
    // The language file whose texts lastStatus uses; without one (or for a text the file lacks)
    // the English texts of commLanguageDefaults(). The file must outlive the link.
    void setLanguage(const LanguageFile *language) { m_language = language; }
    const QStringList &trace() const { return m_trace; }
    QString debugLogPath() const;

    // The frame operations on the object's own buffers (the record in the send buffer, the
    // frame in the line buffer).
    int EncodeFrame(int length);
    void DecodeFrame();

signals:
    // A UDP send failed outright (the programs show "Send exception").
    void sendException(const QString &message);

private:
    // Runs `operation` (a callable returning bool) unless another exchange is running.
    template <class Operation>
    bool exclusive(const Operation &operation);
    void buildRecord(quint8 *record, quint8 command, quint16 address, const QByteArray &head = {});
    bool SendFrame(int length);
    // A data record: counted as a block of the broadcast when one runs.
    bool sendBlock(int length);
    // 0 begins, 1 ends a program update.
    bool sendProgramUpdate(quint8 phase, quint16 value);
    bool RequestFrame();
    bool serialTries(int tries, bool wantData, const std::function<bool(int)> &attempt);
    int serialExchange(int length, int interval);
    int WaitReply(int interval);
    int UdpExchange(const quint8 *record, int length, bool wantData);
    // What answers an exchange: an acknowledgement or refusal a write, a data record a read;
    // anything may answer a broadcast record.
    enum class Want { Any, Ack, Data };
    Want wantFor(bool wantData) const;
    // The tries of the running exchange (sends, answers seen) start from nothing.
    void beginTries(Want want);
    // After an exchange some of whose tries are unanswered: their answers may still come. They
    // are awaited and dropped, so the next record's answer is its own: for the retry interval
    // past the time the last try's answer comes if the scale answers every try as slowly as
    // the first, i.e. one retry interval per try (after a time-out, one retry interval).
    void awaitOwedAnswers(quint32 scale, bool answered);
    // At the end of a read's tries: the acknowledgements that came for it (m_readAcks) were
    // its answers (`acknowledged`: the read ends so) or strays.
    void settleReadAcks(bool acknowledged);
    qint64 owedAnswersWait(bool answered) const;
    void awaitOwedSerialAnswers(bool answered);
    // A read's answer that is byte for byte the answer of an earlier read of another request
    // since the connect (identification, counts, pointers, blocks): a late copy of that answer
    // looks like this, so it is read once more before it is believed.
    bool repeatsPreviousRead(const quint8 *request, int requestLength, const quint8 *answer, int answerLength) const;
    void notePreviousRead(const quint8 *request, int requestLength, const quint8 *answer, int answerLength);
    // At a connect: the answers of the connection that ends are kept as its scale's (a network
    // scale's), and those of the recent connections of the scale now connected become the
    // earlier connections' answers: the network may still hold copies of them, and such a copy
    // must not pass for the answer of another read of this connection, however many connections
    // to other scales came between. `scale`: the network scale connected now, if any.
    void forgetPreviousReads(std::optional<quint32> scale);
    void noteStray()
    {
        ++m_strays;
        m_strayClock.start();
    }
    // Runs the work given for the time the record is on its way, once.
    void runWhileWaiting();
    void ResetReply();
    void CollectReply(const quint8 *bytes, int count);
    bool SerialSend(const quint8 *bytes, int count);
    void LogReceived(const quint8 *bytes, int count);
    void addHexDump(const quint8 *bytes, int count);
    void setPortRate(int rate);
    void buildConnectRecord(quint32 address);
    bool pumpUntil(const std::function<bool()> &done, qint64 ms);
    void onSerialData();
    void onSerialBytesWritten();
    void markSendDone(quint64 generation);
    void drainDatagrams();
    void saveTrace();
    void setFailure(int code, bool wantData, int tries);
    // The next datagram of `scale` until `ms` have passed on `clock`; its size, 0 when none came.
    int receiveFromScale(quint32 scale, qint64 ms, const QElapsedTimer &clock);
    // Before a try of a read whose acknowledgements may be strays: waits until the line has
    // been silent for a little longer than the scale takes to answer (thirdCopyWaitMs(), at
    // least an eighth of the retry interval), dropping what comes. True when it fell silent.
    bool quietBeforeTry(quint32 scale);
    // The answer of one UDP try within the retry interval: rcAck, rcRefused or rcData (its
    // bytes in m_line), 0 when none came in time. Answers of the wrong kind are dropped.
    int awaitAnswer(quint32 scale);

    QString m_programDir;
    QSerialPort *m_serial = nullptr;
    UdpLink m_udp;
    SerialPortMap m_portMap;
    EventWait m_wait;
    BusyFlag m_busy;
    std::function<QDateTime()> m_clock;

    TMode m_mode = tmCOM;
    QString m_host;
    std::optional<quint32> m_hostAddress;   // m_host parsed once; nullopt when unusable
    int m_port = 0;
    QString m_commName;
    bool m_isActive = false;
    TBaudRate m_baudIndex = tbr9600;
    bool m_broadCast = false;
    TBroadCastScaleType m_broadCastType = tbs1024;
    int m_broadCastInterval = 200;
    int m_retryInterval = 800;
    int m_retryCount = 6;

    std::array<quint8, wire::kBufferSize + 64> m_line{};   // frames out, replies in
    std::array<quint8, wire::kBufferSize> m_send{};
    std::array<quint8, wire::kBufferSize> m_request{};
    int m_requestLength = wire::kRecordSize;
    int m_lineLength = 0;   // bytes of the UDP answer in m_line
    // A UDP answer to an earlier try may still be on its way (a try timed out or an exchange
    // was abandoned); nothing is known before the first exchange.
    bool m_staleReplyPossible = true;
    // The running exchange: what answers it, records sent, answers of the kind it waits for.
    Want m_want = Want::Any;
    int m_sends = 0;
    int m_answers = 0;
    bool m_refusalSeen = false;   // a read was refused (which never answers it)
    // Tries of a read answered by an acknowledgement and nothing else: a scale that does not
    // know the read answers so. Two such tries end the read (rcAck); over UDP only tries whose
    // acknowledgement cannot be a stray (see UdpExchange()).
    bool m_ackSeen = false;
    int m_ackedTries = 0;
    int m_tryAcks = 0;             // acknowledgements that came for the running try
    bool m_tryAckLate = false;     // ... the first of them later than the scale answers
    int m_ackWindowMs = 1;         // ... as it answered when the read began (thirdCopyWaitMs())
    bool m_ackDoubt = false;       // the running read's acknowledgements may be strays
    int m_sureAckedTries = 0;      // its tries acknowledged where no stray could have been
    // Acknowledgements that came for the running read, and its tries after one: strays only
    // when the read ends otherwise than acknowledged (a scale that does not know the read
    // answers every try so; see UdpExchange()).
    int m_readAcks = 0;
    int m_ackedRetries = 0;
    QString m_connectedScale;             // see usageMapsUnshown()
    QSet<QString> m_mapsUnshown;
    qint64 m_waitedNs = 0;
    // The reads believed since the connect: answer -> the request that got it (see
    // repeatsPreviousRead()). Bounded; the oldest half goes when it is full.
    QHash<QByteArray, QByteArray> m_readAnswers;
    QHash<QByteArray, QByteArray> m_olderReadAnswers;
    // The answers of the recent connections of the scale connected now: its last one's, and
    // those of the one before it.
    QHash<QByteArray, QByteArray> m_earlierConnection;
    QHash<QByteArray, QByteArray> m_olderConnection;
    // What each network scale's last two connections answered, by its address; the scales
    // connected least lately are forgotten first (kScalesRemembered at most).
    struct ScaleAnswers {
        QHash<QByteArray, QByteArray> last, before;
    };
    QHash<quint32, ScaleAnswers> m_scaleAnswers;
    QList<quint32> m_scalesByUse;                        // least lately connected first
    std::optional<quint32> m_lastHost;                   // the network scale connected last
    quint64 m_strays = 0;
    QElapsedTimer m_strayClock;
    bool m_lastReadRepeated = false;
    bool m_rereadRepeats = true;
    bool m_awaitThirdCopy = true;
    bool m_thirdCopyOwed = false;
    bool m_skipOwedAnswers = false;
    struct OwedLater {
        bool pending = false;
        quint32 scale = 0;
        bool answered = false;
    } m_owedLater;   // see AwaitSkippedAnswers()
    bool m_doubtNextRead = false;
    bool m_lastAckSure = true;
    qint64 m_answerAfterMs = -1;   // how long after its try the last answer taken came
    qint64 m_serialStrayBytes = 0;   // bytes that came while no serial wait ran

    bool FStop = false;
    bool FAbortSeen = false;
    bool FSendDone = true;
    bool FChecksumError = false;
    bool m_inWait = false;
    const std::function<void()> *m_whileWaiting = nullptr;   // see SendRawRecord()
    quint8 FReplyByte = 0;
    int FRxCount = 0;
    int FRxState = -1;
    QStringList m_trace;

    // Serial "send buffer empty": the bytes reached the driver and their line time passed.
    QElapsedTimer m_writeClock;
    qint64 m_lineTimeNs = 0;
    quint64 m_sendGeneration = 0;
    bool m_sendFailed = false;
    QString m_failDetail;   // what the link itself reported for the running exchange

    int m_lastResult = 0;
    QString m_lastStatus;
    const LanguageFile *m_language = nullptr;
    QString text(const char *key, std::initializer_list<rtl::FmtArg> args = {}) const;
};

} // namespace tmk
