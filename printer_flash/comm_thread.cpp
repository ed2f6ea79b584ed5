/*
 * Runs the flash tool's worker thread. The constructor picks a log file and starts the thread.
 * run() sleeps on the wait condition until StartJob posts a job, then hands it to executeJob().
 * executeJob() resets the per-job state, dispatches by job code and turns exceptions into error
 * codes. It then releases the port, writes the log and emits jobFinished. Sends and receipts are
 * first kept as raw bytes in m_pendingLog, and flushLog() later turns them into text.
 */
#include "comm_thread.h"

#include "flash_formats.h"

#include "core/base/event_wait.h"
#include "core/base/files.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QUdpSocket>

#include <stdexcept>

namespace romflash {

TCommThread::TCommThread(const QString &programDir, QObject *parent) : QThread(parent), m_programDir(programDir)
{
    // The first log name no other copy holds. A folder where no lock can be made (read-only, say)
    // keeps "debug.log": the log is then written as before, or its failure told after the job.
    m_logFile = QDir(programDir).filePath(QStringLiteral("debug.log"));
    // Tries "debug.log", then "debug2.log" to "debug9.log". A name held by another copy is
    // skipped. Any result other than held elsewhere or acquired stops the search at the default
    // name. If all nine are held, the default name is kept and no lock is taken.
    for (int n = 1; n <= 9; ++n) {
        const QString suffix = n == 1 ? QString() : QString::number(n);
        auto lock = std::make_unique<tmk::InstanceLock>(programDir, QStringLiteral("debug") + suffix + QStringLiteral(".log"));
        if (lock->result() == tmk::InstanceLock::HeldElsewhere)
            continue;
        if (lock->result() == tmk::InstanceLock::Acquired) {
            m_logLock = std::move(lock);
            m_logFile = QDir(programDir).filePath(QStringLiteral("debug") + suffix + QStringLiteral(".log"));
        }
        break;
    }
    // Started last, so run() only ever sees m_logFile once it is settled.
    start();
}

TCommThread::~TCommThread()
{
    // The cancel flag lets a running job wind down. m_stop is only seen by run() between jobs, so
    // wait() returns once the current job has finished.
    Cancel();
    {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
        m_wake.wakeAll();
    }
    wait();
}

QString TCommThread::errorText(int code)
{
    switch (code) {
    case ErrOpenPort: return QStringLiteral("Unable to open the selected com port");
    case ErrUserCancel: return QStringLiteral("User cancel");
    case ErrDeviceNotAck: return QStringLiteral("Device not ack");
    case ErrSetBaud: return QStringLiteral("Unable to set the baudrate");
    case ErrUnknownDevice: return QStringLiteral("Unknown device");
    case ErrIsp: return QStringLiteral("ISP error");
    case ErrDownload: return QStringLiteral("Unable to download data");
    case ErrUpdate: return QStringLiteral("Unable to update program");
    case ErrUnexpected: return QStringLiteral("Unexpected error");
    default: return QStringLiteral("Unknown error");
    }
}

void TCommThread::StartJob(int jobCode, qint64 first, qint64 second)
{
    QMutexLocker lock(&m_mutex);
    // Cleared here so that a Cancel aimed at an earlier job does not stop this one.
    m_cancel = false;
    m_job = jobCode;
    m_param1 = first;
    m_param2 = second;
    // Set before the worker wakes, so isBusy() is true as soon as StartJob returns.
    m_busy = true;
    m_jobPending = true;
    m_wake.wakeAll();
}

int TCommThread::runJob(int jobCode, qint64 first, qint64 second)
{
    QObject receiver; // lives on this (the window's) thread, so the end arrives queued behind the job's signals
    tmk::EventWait wait;
    bool finished = false;
    // Only this slot sets `finished`, and it runs queued on this thread after every signal the job
    // emitted earlier. The connection ends when `receiver` is destroyed on return, so the
    // reference captures never outlive this call.
    connect(this, &TCommThread::jobFinished, &receiver, [&] {
        finished = true;
        wait.wake();
    });
    StartJob(jobCode, first, second);
    while (!finished)
        wait.wait(500);
    // Written by the worker before it emitted jobFinished, so it is already final here.
    return m_error;
}

void TCommThread::run()
{
    for (;;) {
        int code;
        {
            QMutexLocker lock(&m_mutex);
            // The loop absorbs spurious wakeups. Checking m_stop first means a job still pending
            // at shutdown is dropped.
            while (!m_jobPending && !m_stop)
                m_wake.wait(&m_mutex);
            if (m_stop)
                return;
            m_jobPending = false;
            code = m_job;
        }
        executeJob(code);
    }
}

void TCommThread::executeJob(int code)
{
    m_log.clear();
    m_pendingLog.clear();
    m_error = ErrNone;
    m_errorDetail.clear();
    // -1 makes the first progress report of a job always reach the window.
    m_lastProgressMs = -1;
    m_progressClock.start();
    QElapsedTimer clock;
    clock.start();
    try {
        switch (code) {
        case JobTest: RunTest(); break;
        case JobDataRead: RunDataRead(); break;
        case JobFontDownload: RunFontDownload(); break;
        case JobProgramUpdate: RunProgramUpdate(); break;
        case JobIsp: RunIsp(); break;
        case JobBootTrigger: RunBootTrigger(); break;
        case JobDebugMonitor: RunDebugMonitor(); break;
        default: break;
        }
    } catch (const std::exception &e) {
        // Any exception thrown once the cancel flag is set counts as a user cancel. The message is
        // kept as detail either way.
        m_error = cancelled() ? ErrUserCancel : ErrUnexpected;
        m_errorDetail = QString::fromLocal8Bit(e.what());
        LogLine(QStringLiteral("Job stopped: ") + m_errorDetail);
    }
    // Whatever happened, the port is released here (the loader jobs leave it to this) so that
    // every action is usable again.
    CloseConnection();
    m_elapsedMs = clock.elapsed();
    // Flushed here so that entries still pending reach the file.
    flushLog();
    QString error;
    // Each job replaces the log of the one before: it goes in whole, without waiting for the disk.
    if (!tmk::files::writeRebuiltFile(m_logFile, m_log, &error))
        emit windowLine(QStringLiteral("Log not written: ") + error);
    // Cleared before the signal, so the window's slot already sees the worker as idle.
    m_job = JobIdle;
    m_busy = false;
    emit jobFinished();
}

void TCommThread::LogLine(const QString &text)
{
    // A plain line skips the queue only while nothing is pending. Otherwise it is queued so it
    // stays in order after earlier sends and receipts.
    if (m_pendingLog.isEmpty())
        appendLogLine(text);
    else
        m_pendingLog.append(LogEntry{text, {}, -1, 0});
}

void TCommThread::logReceived(const QString &label, const QByteArray &bytes, int headerEnd)
{
    m_pendingLog.append(LogEntry{label, bytes, QDateTime::currentMSecsSinceEpoch(), headerEnd});
}

void TCommThread::logSent(const QByteArray &bytes)
{
    // The first 12 bytes (a loader frame's header) get dump lines of their own.
    m_pendingLog.append(LogEntry{QStringLiteral("Send %1 bytes"), bytes, QDateTime::currentMSecsSinceEpoch(), 12});
}

void TCommThread::appendLogLine(const QString &line)
{
    m_log += line.toUtf8();
    m_log += "\r\n";
}

void TCommThread::flushLog()
{
    for (const LogEntry &e : std::as_const(m_pendingLog)) {
        if (e.at < 0) {
            appendLogLine(e.text);
            continue;
        }
        // For a 20-byte send, the line reads "Send 20 bytes" plus the time. It is followed by a
        // dump of bytes 0–11 and one of bytes 12–19. When there are fewer bytes than `split`, the
        // second dump is empty.
        appendLogLine(e.text.arg(e.bytes.size()) + timeStamp(e.at));
        for (const QString &line : logHexDump(e.bytes.left(e.split)))
            appendLogLine(line);
        for (const QString &line : logHexDump(e.bytes.mid(e.split)))
            appendLogLine(line);
    }
    m_pendingLog.clear();
}

void TCommThread::SendBytes(const QByteArray &bytes)
{
    logSent(bytes);
    if (udp())
        m_socket->writeDatagram(bytes, m_peerAddress, m_peerPort);
    else
        m_uart.Write(bytes.constData(), int(bytes.size()));
}

void TCommThread::ReportProgress(const QString &text, qint64 position, qint64 total, bool statusBar)
{
    if (statusBar) {
        emit statusText(text);
        return;
    }
    const qint64 now = m_progressClock.elapsed();
    // Throttled: sent on the first call, after more than 70 ms, or at the end. Calls at 0, 30 and
    // 80 ms emit at 0 and 80. The final position >= total is never dropped.
    if (m_lastProgressMs < 0 || now - m_lastProgressMs > 70 || position >= total) {
        m_lastProgressMs = now;
        emit progress(position, total);
    }
}

void TCommThread::RunBootTrigger()
{
    // Opens at a fixed 9600 whatever startRate holds. It keeps sending 'a', with a 15 ms wait for
    // a reply each time, until the printer answers with 'a'.
    if (!m_uart.Open(portName, 9600)) {
        m_error = ErrOpenPort;
        m_errorDetail = m_uart.openError();
        return;
    }
    // Preset so that a read failure or a cancel both end the job as a user cancel. Only an 'a'
    // reply clears it.
    m_error = ErrUserCancel;
    for (;;) {
        // Flushed on each round, so the log text is made between sends rather than piling up.
        flushLog();
        char byte = 0;
        const int n = m_uart.Read(&byte, 1, 15);
        if (n < 0)
            break;
        if (n == 1 && byte == 'a') {
            m_error = ErrNone;
            break;
        }
        if (cancelled()) {
            m_cancel = false;
            break;
        }
        SendBytes(QByteArrayLiteral("a"));
    }
    m_uart.Close();
}

void TCommThread::RunDebugMonitor()
{
    if (!m_uart.Open(portName, startRate)) {
        m_error = ErrOpenPort;
        m_errorDetail = m_uart.openError();
        return;
    }
    m_error = ErrUserCancel;
    // One buffer is reused for every read. left(n) copies out only the bytes read, so the signal
    // never carries stale bytes.
    QByteArray block(2048, '\0');
    for (;;) {
        const int n = m_uart.Read(block.data(), int(block.size()), 200);
        if (n < 0)
            break;
        if (cancelled()) {
            m_cancel = false;
            break;
        }
        if (n > 0)
            emit debugData(block.left(n));
    }
    m_uart.Close();
}

} // namespace romflash
