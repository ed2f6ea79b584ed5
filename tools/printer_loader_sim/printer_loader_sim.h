#pragma once
// A simulated label printer running its loader firmware, on a pseudo-terminal and/or a UDP
// port. It speaks the loader's binary frames (03h, direction FFh to the printer and FEh back,
// command, parameter, data length, header and data XOR checks, data): identify (20h) with its
// model name, line speed (2Bh), mode (2Fh: 0 program update, 1 data download, FFFFFFFFh end
// of update), program blocks (2Eh) kept as the program image, other blocks with data kept in a
// data memory at their parameter, and frames without data of any other command answered with
// the memory from their parameter on (reads). Every block is answered with an ack (no data,
// same command and parameter). A stray "a" on the serial line is answered with "a" (the boot
// trigger); other bytes outside frames are kept as console input.
#include "tools/sim_support/locked.h"
#include "tools/sim_support/pty_link.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

namespace sim {

class PrinterLoaderSim {
public:
    struct Options {
        bool serial = true;         // on a pseudo-terminal
        QString linkPath;           // symbolic link to the port
        bool throttle = false;      // pace serial bytes to the line rate
        bool udp = false;           // on a UDP port as well
        QString udpAddress = QStringLiteral("127.0.0.1");
        quint16 udpPort = 5100;     // 0 takes a free port
    };
    struct Frame {
        quint16 command = 0;
        quint32 parameter = 0;
        QByteArray data;
    };

    PrinterLoaderSim() : PrinterLoaderSim(Options{}) {}
    explicit PrinterLoaderSim(Options options);
    ~PrinterLoaderSim();
    PrinterLoaderSim(const PrinterLoaderSim &) = delete;
    PrinterLoaderSim &operator=(const PrinterLoaderSim &) = delete;

    bool start(QString *error = nullptr);
    void stop();
    QString portPath() const { return m_pty.portPath(); }
    quint16 udpPort() const { return m_boundPort; }

    // What the printer has taken.
    QByteArray programImage() const { return readLocked(m_mutex, m_program); }
    bool programEnded() const { return readLocked(m_mutex, m_programEnded); }
    QByteArray memory(quint32 address, int count) const;
    QList<Frame> frames() const { return readLocked(m_mutex, m_frames); }
    QByteArray console() const { return readLocked(m_mutex, m_console); } // bytes outside frames
    int lastLineRate() const { return readLocked(m_mutex, m_lineRate); }  // the rate of the last 2Bh

    // Writes bytes on the serial line as the printer's console would.
    void sendConsole(const QByteArray &bytes);
    // Puts bytes into the data memory.
    void setMemory(quint32 address, const QByteArray &bytes);

    // Behaviour and faults.
    // Identify reply data ("HDX 7746").
    void setModelName(const QByteArray &name) { writeLocked(m_mutex, m_model, name); }
    // Data bytes per read reply (0: empty replies).
    void setReadChunk(int bytes) { writeLocked(m_mutex, m_readChunk, bytes); }
    // Frames left unanswered.
    void setSilentCommands(const QSet<quint16> &commands) { writeLocked(m_mutex, m_silent, commands); }
    // Sent ahead of every serial reply.
    void setStrayBeforeReply(const QByteArray &bytes) { writeLocked(m_mutex, m_stray, bytes); }
    // The next n replies carry a wrong header check.
    void setCorruptHeaders(int n) { writeLocked(m_mutex, m_corruptHeaders, n); }
    // Acks of two blocks in a row come swapped.
    void setReorderAcks(bool on) { writeLocked(m_mutex, m_reorder, on); }
    // UDP replies leave from another port.
    void setReplyFromOtherPort(bool on) { writeLocked(m_mutex, m_fromOtherPort, on); }
    // The next n replies with data carry a wrong data check.
    void setCorruptData(int n) { writeLocked(m_mutex, m_corruptData, n); }
    // The next n UDP replies with data claim one data byte more than the datagram carries (both
    // checks as for the bytes sent).
    void setOverstatedUdpLength(int n) { writeLocked(m_mutex, m_overstateUdp, n); }
    // A block with data at this parameter is taken but never answered.
    void setUnansweredBlock(std::optional<quint32> parameter) { writeLocked(m_mutex, m_unansweredBlock, parameter); }

private:
    void run();
    void scanSerial();
    void handleFrame(const Frame &frame, bool udp, const QByteArray &peerAddress);
    QByteArray replyFrame(quint16 command, quint32 parameter, const QByteArray &data, bool udp);
    void sendReply(const QByteArray &bytes, bool udp, const QByteArray &peerAddress);
    void storeMemory(quint32 address, const QByteArray &bytes);
    QByteArray readMemory(quint32 address, int count) const;

    const Options m_options;
    PtyLink m_pty;
    int m_udpSocket = -1;
    int m_otherSocket = -1;
    quint16 m_boundPort = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    LineClock m_inClock, m_outClock;

    mutable std::mutex m_mutex; // guards everything below
    QByteArray m_serialIn;
    QByteArray m_serialOut;
    QList<QPair<QByteArray, QByteArray>> m_udpOut; // (peer address, datagram)
    QByteArray m_program;
    bool m_programEnded = false;
    QMap<quint32, QByteArray> m_pages; // 4 KB pages of the data memory
    QList<Frame> m_frames;
    QByteArray m_console;
    int m_lineRate = 0;
    QByteArray m_model = QByteArrayLiteral("HDX 7746");
    int m_readChunk = 256;
    QSet<quint16> m_silent;
    QByteArray m_stray;
    int m_corruptHeaders = 0;
    int m_corruptData = 0;
    int m_overstateUdp = 0;
    std::optional<quint32> m_unansweredBlock;
    bool m_reorder = false;
    bool m_fromOtherPort = false;
    QByteArray m_heldAck; // with reordering: the ack waiting for the next block's
    bool m_heldUdp = false;
    QByteArray m_heldPeer;
};

} // namespace sim
