#pragma once
// The flash tool's one worker thread. Every exchange with the printer runs on it, one job at a
// time: the window fills in the job's inputs while the worker is idle, starts the job by its
// number and pumps its own events until the job is over; then it reads the error code and the
// elapsed time. Progress, status texts, window lines and the debug monitor's data reach the
// window as queued signals. Each job's traffic log is written to debug.log in the program
// folder when the job ends.
#include "my_uart.h"
#include "core/base/program_env.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <functional>
#include <memory>

class QUdpSocket;

namespace romflash {

enum JobCode {
    JobIdle = 0,
    JobTest = 1,
    JobDataRead = 2,
    JobFontDownload = 3,
    JobProgramUpdate = 4,
    JobIsp = 5,
    JobBootTrigger = 6,
    JobDebugMonitor = 8,
};

enum ErrorCode {
    ErrNone = 0,
    ErrOpenPort = 1,
    ErrUserCancel = 2,
    ErrDeviceNotAck = 3,
    ErrSetBaud = 4,
    ErrUnknownDevice = 5,
    ErrIsp = 6,
    ErrDownload = 7,
    ErrUpdate = 8,
    ErrUnexpected = 9, // the job stopped on an unexpected failure (see errorDetail())
};

// One file of a font and data download.
struct FontJob {
    QString fullPath;
    QString fileName;
    quint32 command = 0x2D;
    quint32 startParameter = 0;
};

// The name that selects the UDP path in place of a serial port.
inline const QString kUdpPortName = QStringLiteral("TCP/IP");

class TCommThread : public QThread {
    Q_OBJECT
public:
    explicit TCommThread(const QString &programDir, QObject *parent = nullptr);
    ~TCommThread() override;

    // The file each job's log replaces: "debug.log" in the program folder, or, while another
    // copy of the program on that folder writes it, "debug2.log" .. "debug9.log", so that two
    // copies flashing two printers never replace each other's log.
    QString logFileName() const { return m_logFile; }

    // Job inputs, written by the window only while no job runs.
    QString portName;         // kUdpPortName selects UDP
    int downloadRate = 9600;  // rate of the job's transfer
    int startRate = 9600;     // rate the port opens at and the printer returns to
    int windowSize = 0;       // loader blocks that may be outstanding
    QString udpHost;          // the window's IP box
    QString udpPort;          // the window's PORT box
    int sectorCount = 7;      // ISP: last sector prepared and erased
    quint32 ramAddress = 0x40000200;
    quint32 runAddress = 0;
    bool thumbMode = false;
    QByteArray dataStream;    // file to send (jobs 4, 5) or bytes read (job 2)
    QList<FontJob> fontJobs;  // job 3
    quint16 readCommand = 0x2C; // job 2

    // Starts a job on the worker (window thread, only while idle); returns at once.
    void StartJob(int jobCode, qint64 first = 0, qint64 second = 0);
    // Starts a job and handles events until it has ended and every signal it sent before its
    // end has been delivered. Returns the error code.
    int runJob(int jobCode, qint64 first = 0, qint64 second = 0);
    void Cancel() { m_cancel = true; }
    bool isBusy() const { return m_busy.load(); }

    int errorCode() const { return m_error; }
    static QString errorText(int code);
    QString errorDetail() const { return m_errorDetail; }
    qint64 elapsedMs() const { return m_elapsedMs; }
    QString deviceName() const { return m_deviceName; }

    // The program's one serial port (the window tests it for a handle and writes Send File to it).
    TMyUart &uart() { return m_uart; }

signals:
    void jobFinished();
    void progress(qint64 position, qint64 total);
    void statusText(const QString &text);
    void windowLine(const QString &text);
    void debugData(const QByteArray &bytes);

protected:
    void run() override;

private:
    void executeJob(int code);

    // Reporting and logging. A send or a receipt is kept as its bytes and the time it happened;
    // flushLog() turns what is kept into log lines. The exchanges call it right after a send,
    // while the reply is on its way, so that no text is made between a reply and the next send.
    void LogLine(const QString &text);
    void AddWindowLine(const QString &text) { emit windowLine(text); }
    void SendBytes(const QByteArray &bytes);
    void logSent(const QByteArray &bytes);
    void ReportProgress(const QString &text, qint64 position, qint64 total, bool statusBar);
    void logReceived(const QString &label, const QByteArray &bytes, int headerEnd);
    void flushLog();
    void appendLogLine(const QString &line);
    bool cancelled() const { return m_cancel.load(); }

    // Raw serial jobs.
    void RunBootTrigger();
    void RunDebugMonitor();

    // Boot loader (ISP) dialogue.
    enum class Verdict { Wait, Accept, Reject };
    bool awaitLine(int timeoutMs, const QList<QByteArray> &echoes,
                   const std::function<Verdict(const QByteArray &)> &judge, QByteArray *accepted = nullptr);
    void SendLine(const QByteArray &text);
    // Sends the lines, each ended by CR LF, in one write to the port; the log shows each line
    // as its own send.
    void SendLines(const QList<QByteArray> &lines);
    bool WaitForLine(int timeoutMs, const QByteArray &expected);
    bool WaitForCode(int timeoutMs, const QByteArray &command);
    QByteArray ReadLine(int timeoutMs);
    bool WaitForByte(int timeoutMs, char byte);
    bool sendCommand(const QByteArray &command, int timeoutMs);
    bool IspSynchronize();
    bool IspEraseChip();
    bool IspCopyFileToRam(quint32 ramAddress, const QByteArray &stream);
    bool IspWriteRam(const QByteArray &piece, quint32 ramAddress);
    bool IspCopyRamToFlash(quint32 flashAddress, quint32 ramAddress, quint32 length);
    bool IspRun(quint32 runAddress);
    void RunIsp();

    // Printer loader protocol.
    int SendFrame(quint16 command, quint32 parameter, QByteArray &buffer, int capacity, int dataLength, int tries,
                  int timeoutMs);
    int ReceiveFrame(QByteArray &buffer, int capacity, int timeoutMs);
    int receiveSerialFrame(QByteArray &buffer, int capacity, int timeoutMs, bool ackOnly, quint16 *command,
                           quint32 *parameter);
    int receiveUdpFrame(QByteArray &buffer, int capacity, int timeoutMs);
    bool ReceiveAck(quint16 &command, quint32 &parameter, int timeoutMs);
    bool OpenConnection(const QString &port, int rate);
    void CloseConnection();
    bool IdentifyDevice();
    bool SetRemoteBaud(int rate);
    bool enterMode(quint32 mode, ErrorCode failure);
    bool sendBlocks(const QByteArray &bytes, quint16 command, quint32 base, bool fontBlocks);
    bool awaitAck(quint32 progressBase, qint64 total);
    void RunTest();
    void RunDataRead();
    void RunFontDownload();
    void RunProgramUpdate();

    const QString m_programDir;
    std::unique_ptr<tmk::InstanceLock> m_logLock; // held while this copy owns m_logFile
    QString m_logFile;
    TMyUart m_uart;

    QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_jobPending = false;
    bool m_stop = false;
    int m_job = JobIdle;
    qint64 m_param1 = 0;
    qint64 m_param2 = 0;
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_cancel{false};

    int m_error = ErrNone;
    QString m_errorDetail;
    qint64 m_elapsedMs = 0;
    QByteArray m_log; // the lines so far in UTF-8, each ended by CR LF, as debug.log takes them
    // Log entries not yet turned into lines, in order. An entry with a time is a send or a
    // receipt: `text` is its label ("%1" takes the byte count) and its dump breaks after `split`
    // bytes; one without is a plain line.
    struct LogEntry {
        QString text;
        QByteArray bytes;
        qint64 at = -1; // ms since the epoch
        int split = 0;
    };
    QList<LogEntry> m_pendingLog;
    QElapsedTimer m_progressClock;
    qint64 m_lastProgressMs = -1;
    QString m_deviceName;

    // Loader connection: over UDP while the socket exists.
    bool udp() const { return m_socket != nullptr; }
    std::unique_ptr<QUdpSocket> m_socket;
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;
    int m_effectiveWindow = 0;
    quint32 m_ring[32] = {};
    int m_ringWrite = 0;
    int m_ringRead = 0;
    int m_sentAhead = 0;
};

} // namespace romflash
