#pragma once
// A simulated LPC2103 boot loader on a pseudo-terminal, following NXP's published serial ISP
// protocol for the LPC2000 parts: "?" autobaud and "Synchronized", the crystal frequency line,
// echo (on until "A 0"), and the commands U (unlock 23130), A, J (part id 327441), K, B, P, E,
// W (UU-encoded lines, a checksum line after every 20 lines or at the end, "OK"/"RESEND"), R,
// C, M and G, each answered with a decimal return code line. It keeps a 32 KB flash and the
// 8 KB RAM, programs flash the way flash programs (bits only clear), and paces both directions
// to the line rate the client set.
//
// After "G" it records the start and comes back in the boot loader, as a chip does that is
// reset with its boot pin held, so that one simulator serves many sessions.
#include "tools/sim_support/locked.h"
#include "tools/sim_support/pty_link.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

namespace sim {

class IspSim {
public:
    struct Options {
        bool throttle = true; // pace bytes to the line rate
        int fixedRate = 0;    // pace at this rate instead of the client's
        QString linkPath;     // symbolic link to the port
    };
    static constexpr int kFlashSize = 32 * 1024;
    static constexpr quint32 kRamBase = 0x40000000;
    static constexpr int kRamSize = 8 * 1024;
    static constexpr quint32 kRamUserStart = 0x40000200; // below is the boot loader's own
    static constexpr int kPartId = 327441;               // 0x0004FF11, LPC2103

    IspSim() : IspSim(Options{}) {}
    explicit IspSim(Options options);
    ~IspSim();
    IspSim(const IspSim &) = delete;
    IspSim &operator=(const IspSim &) = delete;

    bool start(QString *error = nullptr);
    void stop();
    QString portPath() const { return m_pty.portPath(); }

    QByteArray flash() const { return readLocked(m_mutex, m_flash); }
    // The boot ROM's valid-code test: the eight vector words sum to zero.
    bool userCodeValid() const;
    int goCount() const { return readLocked(m_mutex, m_goCount); }
    QByteArray lastGo() const { return readLocked(m_mutex, m_lastGo); } // the last "G" command line
    // Command lines taken in command mode, in order.
    QList<QByteArray> commands() const { return readLocked(m_mutex, m_commands); }
    qint64 bytesIn() const { return m_bytesIn; }
    qint64 bytesOut() const { return m_bytesOut; }
    void resetStats();
    // Back to the autobaud state with an erased chip, as after power-on with the boot pin held.
    void powerCycle();

    // Faults: the next `n` checksum lines are answered "RESEND"; a command letter answered with
    // a fixed return code; "A" leaves the echo on; no answer at all.
    void setResendCount(int n) { writeLocked(m_mutex, m_resend, n); }
    void setForcedCode(char command, int code);
    void setEchoStuck(bool on) { writeLocked(m_mutex, m_echoStuck, on); }
    void setSilent(bool on) { writeLocked(m_mutex, m_silent, on); }

private:
    enum class Phase { Autobaud, SyncString, Frequency, Command, WriteData, ReadAck };

    void run();
    void feed(char c);
    void handleLine(const QByteArray &line);
    void command(const QByteArray &line);
    void writeDataLine(const QByteArray &line);
    void sendReadBlock();
    void readAckLine(const QByteArray &line);
    void reply(const QByteArray &text) { m_out += text; }
    void code(int c) { m_out += QByteArray::number(c) + "\r\n"; }
    void resetToBootLoader();
    // Memory access: nullptr when [address, address + count) is not in flash or RAM.
    quint8 *memory(quint32 address, int count);

    const Options m_options;
    PtyLink m_pty;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    LineClock m_inClock, m_outClock;
    std::atomic<qint64> m_bytesIn{0}, m_bytesOut{0};

    mutable std::mutex m_mutex; // guards everything below
    Phase m_phase = Phase::Autobaud;
    QByteArray m_line;
    QByteArray m_out;
    bool m_echo = true;
    bool m_unlocked = false;
    bool m_prepared[8] = {};
    QByteArray m_flash;
    QByteArray m_ram;
    // W in progress
    quint32 m_writeAddress = 0;
    int m_writeRemaining = 0;
    QByteArray m_block;
    int m_blockLines = 0;
    // R in progress
    quint32 m_readAddress = 0;
    int m_readRemaining = 0;
    int m_readBlockSize = 0;
    int m_goCount = 0;
    QByteArray m_lastGo;
    QList<QByteArray> m_commands;
    int m_resend = 0;
    QHash<char, int> m_forced;
    bool m_echoStuck = false;
    bool m_silent = false;
};

} // namespace sim
