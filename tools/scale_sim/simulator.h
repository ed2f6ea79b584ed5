#pragma once
// The simulated scales and their links: each network scale listens for UDP datagrams on its
// own address and port; the serial scales share one multi-drop bus on a pseudo-terminal, on
// which only the scale connected last answers. Every record is checked (length, frame, sum),
// logged, handed to the command table and answered, with the faults each scale is told to make.
//
// A Simulator runs on the thread that created it (its sockets and timers live there); all
// public members may be called from any thread. SimulatorThread runs one on a thread of its own.
#include "command_table.h"
#include "sim_scale.h"
#include "sim_support/pty_link.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QThread>
#include <functional>
#include <optional>
#include <vector>

class QSocketNotifier;
class QUdpSocket;

namespace scalesim {

struct LogEntry {
    qint64 ms = 0;           // since start()
    int scale = -1;          // index of the scale that took it; -1 none
    QString link;            // "udp" or "serial"
    int length = 0;          // record bytes (0 for a frame that held no record)
    quint8 command = 0;
    quint16 address = 0;
    QByteArray data;         // the record's bytes after the address (256 data bytes and the sum)
    bool sumOk = true;
    QString outcome;         // ack, nak, data, silent, dropped, refused, bad-sum, garbled, unheard,
                             // no-scale, broadcast, ...; a fault that fired in brackets after it
    QString fault;           // the faults that fired on this record and its answer ("; " between
                             // them), as in the outcome; empty when none
    QString text() const;
};

class Simulator : public QObject {
    Q_OBJECT
public:
    explicit Simulator(QObject *parent = nullptr);
    ~Simulator() override;

    // --- set-up, before start() ---
    int addScale(const SimScale &scale);   // returns the scale's index
    void setSerialBus(bool on) { m_wantBus = on; }          // a bus even without serial scales
    void setThrottle(bool on) { m_throttle = on; }          // pace the bus at its line rate
    void setLogSink(std::function<void(const QString &)> sink) { m_sink = std::move(sink); }
    // How long start() waits for a fixed UDP address and port that another simulator (another
    // test on this machine) holds; 0 fails at once.
    void setBindWait(int ms) { m_bindWaitMs = ms; }

    // Binds the UDP addresses and opens the bus (when a scale has a serial number).
    bool start(QString *error = nullptr);
    void stop();

    // --- while running, from any thread ---
    QString serialDevice() const;          // the bus's terminal, for the PC's serial port
    quint16 udpPort(int scale) const;      // the port bound (useful when configured as 0)
    int scaleCount() const;
    void addFault(int scale, const FaultRule &rule);
    void clearFaults(int scale);
    // Faults at random on the scale's network records (rate 0: none); the rules of addFault()
    // come first: a record a rule fires on meets no fault of the mix.
    void setFaultMix(int scale, const FaultMix &mix);
    QList<LogEntry> log() const;
    void clearLog();
    int connectedScale() const;            // of the serial bus; -1 none
    // Pulls the bus cable: the PC's port loses its line.
    void unplugSerial();

    template <typename F>
    auto withScale(int index, F f)
    {
        QMutexLocker lock(&m_mutex);
        return f(m_scales.at(size_t(index)));
    }

private:
    struct UdpEndpoint;
    struct ReplyPath {
        bool serial = false;
        std::function<void(const QByteArray &)> send;
        std::function<void(const QByteArray &)> sendForeign;   // empty on the bus
    };

    void onDatagrams(int endpoint);
    void onBusReadable();
    void onBusFrame(const QByteArray &inner, qint64 startNs);
    void dispatchBusRecord(const Record &record);
    void serve(int scale, const Record &record, const ReplyPath &path);
    // The record as the scale takes it: handled and answered, with the faults of the rule that
    // fired on it (none for a late or doubled record) or the mix's fault for its answer.
    void handle(int scale, const Record &record, const ReplyPath &path, std::optional<FaultRule> rule,
                const QString &arrival, MixFault answerFault);
    // An answer leaves; the answers held back for reordering leave after it.
    void answer(int scale, const std::function<void(const QByteArray &)> &send, const QByteArray &bytes);
    void holdAnswer(int scale, const std::function<void(const QByteArray &)> &send, const QByteArray &bytes, int ms);
    // The path whose answers wait the scale's answer delay in its queue (`ms` > 0).
    ReplyPath delayedPath(int scale, const ReplyPath &path, int ms);
    void leaveLater(int scale, int ms, std::function<void()> send);
    // The delayed answers of the scale that are due leave, in the order they were made.
    void releaseDue(int scale);
    void writeBus(const QByteArray &bytes);
    int busRate() const;
    qint64 wireNs(int bytes) const;
    void addLog(LogEntry entry);
    LogEntry entryFor(const Record &record, const QString &link) const;
    int serialScale(const quint8 *bcd) const;
    QUdpSocket *foreignSocket(const QString &notFrom);
    void closeBus();

    mutable QMutex m_mutex;
    std::vector<SimScale> m_scales;
    CommandTable m_commands = CommandTable::standard();
    std::function<void(const QString &)> m_sink;
    QList<LogEntry> m_log;                 // the newest kLogLimit entries (the sink sees every one)
    struct HeldAnswer {
        quint64 id = 0;
        std::function<void()> send;
    };
    QHash<int, QList<HeldAnswer>> m_held;  // answers held for reordering, by scale (own thread only)
    struct DelayedAnswer {
        qint64 dueNs = 0;
        std::function<void()> send;
    };
    struct DataAnswer {
        int command = 0, address = 0, block = 0;
        QByteArray bytes;   // as it left
    };
    QHash<int, QList<DataAnswer>> m_dataAnswers;   // the recent data answers of each scale (StaleData)
    QHash<int, QList<DelayedAnswer>> m_delayed;  // answers waiting the answer delay (own thread only)
    quint64 m_heldIds = 0;
    QElapsedTimer m_clock;

    std::vector<UdpEndpoint *> m_udp;
    QUdpSocket *m_foreign = nullptr;

    int m_bindWaitMs = 60000;
    bool m_wantBus = false;
    bool m_throttle = false;
    sim::PtyLink m_bus;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_frame;                  // bytes after a start byte
    bool m_inFrame = false;
    qint64 m_frameStartNs = 0;
    qint64 m_busFreeNs = 0;              // when the previous record is done (throttled bus)
    bool m_busStalled = false;           // the last answer was lost: the PC does not read the line
    int m_connected = -1;
};

// A simulator on a thread of its own, for callers that block their own thread.
class SimulatorThread {
public:
    SimulatorThread();
    ~SimulatorThread();
    // Runs `setup` and start() on the simulator's thread.
    bool start(const std::function<void(Simulator &)> &setup, QString *error = nullptr);
    Simulator &sim() { return *m_sim; }

private:
    QThread m_thread;
    Simulator *m_sim = nullptr;
};

} // namespace scalesim
