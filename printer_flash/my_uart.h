#pragma once
// The flash tool's serial port: one device opened for exclusive use, 8 data bits, no parity,
// one stop bit, no flow control, DTR and RTS raised; blocking reads of a byte count with a
// per-call time-out and a 100 ms gap limit once bytes flow, and all-or-nothing writes.
// QSerialPort opens the device and sets the line; the bytes go straight through its descriptor
// (poll, then read what is there; write, waiting only when the line's buffer is full), so a
// reply is taken as soon as it arrives and a write costs one call.
//
// The thread that opens the port owns it. A write from another thread (the debug terminal's
// Send File while the worker reads) is handed to the owner, which carries it out between the
// slices of its reads; the writer waits for the outcome.
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

class QSerialPort;
class QThread;

namespace romflash {

class TMyUart {
public:
    TMyUart();
    ~TMyUart();
    TMyUart(const TMyUart &) = delete;
    TMyUart &operator=(const TMyUart &) = delete;

    // Device path of a port name: a name without a slash is taken under /dev.
    static QString devicePath(const QString &name);
    // True when the name is an existing character device (the port is not opened).
    static bool PortExists(const QString &name);

    bool Open(const QString &name, int baudRate);
    // Why the last Open failed, in plain words (empty after a good one).
    QString openError() const { return m_openError; }
    // Closes the port, or clears the busy mark.
    void Close();
    // Bytes read (0 when nothing came in time), or -1 when no port is open or the read failed.
    int Read(char *buffer, int count, int timeoutMs);
    // True only when every byte was written; false at once when no port is open. From another
    // thread: false when the owner did not take the bytes within their wire time and 2 s (they
    // are then withdrawn, none written); once taken, the call waits for the write's own outcome.
    bool Write(const char *buffer, int count);
    bool SetBaudRate(int rate);

    int baudRate() const { return m_baudRate; }
    // Held while the port is open or a UDP job marks the port object busy.
    bool hasHandle() const { return m_state.load() != State::Closed; }
    bool isOpen() const { return m_state.load() == State::Open; }
    // A UDP job holds this mark in place of a handle so that the window keeps its job actions off.
    void markBusy();

private:
    QString m_openError;
    enum class State { Closed, Open, Busy };
    struct ForeignWrite {
        QByteArray bytes;
        bool taken = false; // the owner has begun writing it
        bool done = false;
        bool ok = false;
    };

    bool applyLineSettings();
    bool writeNow(const char *buffer, int count);
    // Moves bytes already taken from the line (by an earlier read, a wait in a write, or the
    // port object itself) into `buffer`; returns how many.
    int takeReceived(char *buffer, int count);
    // Reads what the line holds into m_received; false when the device failed.
    bool receiveAvailable();
    void serviceForeignWrites();
    void failForeignWrites();

    QSerialPort *m_port = nullptr;
    int m_fd = -1;          // the port's descriptor (non-blocking), owned by m_port
    QByteArray m_received;  // bytes taken from the line and not yet read, from m_receivedAt on
    qsizetype m_receivedAt = 0;
    QThread *m_owner = nullptr;
    std::atomic<State> m_state{State::Closed};
    std::atomic<int> m_baudRate{9600};

    std::mutex m_mutex;
    std::condition_variable m_written;
    std::deque<std::shared_ptr<ForeignWrite>> m_foreign;
};

} // namespace romflash
