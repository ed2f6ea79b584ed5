/*
 * Runs the simulated boot loader's protocol on a worker thread. run reads bytes from the
 * pseudo-terminal, paces them, and under the mutex hands each one to feed, which builds lines and
 * passes them to handleLine. handleLine dispatches on m_phase: it moves from autobaud through the
 * sync string and frequency line into command mode. There, command checks each line and either
 * answers with a return code or enters the WriteData or ReadAck phase for multi-line transfers.
 * All replies collect in m_out, which run swaps out under the lock and writes after releasing it,
 * and memory maps simulated addresses onto the flash and RAM buffers.
 */
#include "isp_sim.h"

#include <cstring>

namespace sim {

namespace {

// Return codes of the boot loader.
enum : int {
    CMD_SUCCESS = 0,
    INVALID_COMMAND = 1,
    SRC_ADDR_ERROR = 2,
    DST_ADDR_ERROR = 3,
    SRC_ADDR_NOT_MAPPED = 4,
    DST_ADDR_NOT_MAPPED = 5,
    COUNT_ERROR = 6,
    INVALID_SECTOR = 7,
    SECTOR_NOT_PREPARED = 9,
    COMPARE_ERROR = 10,
    PARAM_ERROR = 12,
    ADDR_ERROR = 13,
    ADDR_NOT_MAPPED = 14,
    CMD_LOCKED = 15,
    INVALID_CODE = 16,
};

// W and R move data in blocks of at most 20 lines of up to 45 bytes each, so one R block carries
// at most 900 bytes before its checksum line.
constexpr int kLinesPerBlock = 20;
constexpr int kBytesPerLine = 45;
// K answers with the minor number first, then the major, each on its own line.
constexpr int kBootCodeMinor = 21;
constexpr int kBootCodeMajor = 2;

// Decimal arguments of a command line; false when one is not a number.
bool numbers(const QList<QByteArray> &words, int from, int count, QList<quint32> &out)
{
    // The argument count must match exactly: for "P 0 3" with from 1 and count 2 the list has
    // three words. Extra or missing arguments fail before any parsing, and values are appended to
    // out.
    if (words.size() != from + count)
        return false;
    for (int i = from; i < from + count; ++i) {
        bool ok = false;
        out << words[i].toUInt(&ok);
        if (!ok)
            return false;
    }
    return true;
}

QByteArray uuDecode(const QByteArray &line)
{
    if (line.isEmpty())
        return {};
    // Each character maps to six bits by subtracting 0x20 and masking, which also turns the
    // backquote written for zero back into 0.
    const auto value = [](char c) { return quint32(quint8(c) - 0x20) & 0x3F; };
    // The first character gives the number of bytes the line carries, at most 63.
    const int count = int(value(line[0]));
    QByteArray bytes;
    // Four characters become three bytes. The loop stops when the line runs out or enough bytes
    // are decoded, and left drops the padding of the last group: a count character '#' (3) with
    // four more characters yields exactly three bytes.
    for (int i = 1; i + 3 < line.size() && bytes.size() < count; i += 4) {
        const quint32 group = value(line[i]) << 18 | value(line[i + 1]) << 12 | value(line[i + 2]) << 6 | value(line[i + 3]);
        bytes += char(group >> 16);
        bytes += char(group >> 8);
        bytes += char(group);
    }
    return bytes.left(count);
}

QByteArray uuEncode(const QByteArray &bytes)
{
    // Zero is written as a backquote, which uuDecode maps back to 0.
    const auto ch = [](quint32 v) { return v == 0 ? '`' : char(v + 0x20); };
    QByteArray line(1, char(bytes.size() + 0x20));
    for (int i = 0; i < bytes.size(); i += 3) {
        quint32 group = 0;
        for (int k = 0; k < 3; ++k)
            group = group << 8 | (i + k < bytes.size() ? quint8(bytes[i + k]) : 0);
        for (int shift = 18; shift >= 0; shift -= 6)
            line += ch(group >> shift & 0x3F);
    }
    return line;
}

// Sum of the bytes as unsigned values, wrapping modulo 2^32; it is the checksum line of W and R
// blocks.
quint32 byteSum(const QByteArray &bytes)
{
    quint32 sum = 0;
    for (char c : bytes)
        sum += quint8(c);
    return sum;
}

// Sectors are 4 KB here, so address 8191 is in sector 1 and 8192 in sector 2.
int sectorOf(quint32 address) { return int(address / 4096); }

} // namespace

IspSim::IspSim(Options options) : m_options(std::move(options))
{
    // Flash starts erased (all 0xFF) and RAM zeroed, the same state powerCycle restores.
    m_flash = QByteArray(kFlashSize, '\xFF');
    m_ram = QByteArray(kRamSize, '\0');
}

IspSim::~IspSim()
{
    stop();
}

bool IspSim::start(QString *error)
{
    if (!m_pty.open(m_options.linkPath, error))
        return false;
    m_stop = false;
    // m_stop is cleared before the thread starts so that run does not leave at once after an
    // earlier stop.
    m_thread = std::thread([this] { run(); });
    return true;
}

void IspSim::stop()
{
    // The port is closed only after the thread has joined, so run never uses a closed link; m_stop
    // is also handed to writeAll.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    m_pty.close();
}

void IspSim::run()
{
    while (!m_stop) {
        const QByteArray bytes = m_pty.readSome(64, 20);
        if (bytes.isEmpty())
            continue;
        // A fixed rate from the options overrides whatever rate the client set on the port.
        const int rate = m_options.fixedRate > 0 ? m_options.fixedRate : m_pty.lineRate();
        if (m_options.throttle)
            m_inClock.pace(int(bytes.size()), rate);
        m_bytesIn += bytes.size();
        QByteArray out;
        {
            // Protocol state and m_out are touched only under the lock; the reply is swapped out
            // so writing happens without holding it.
            std::lock_guard lock(m_mutex);
            for (char c : bytes)
                feed(c);
            out.swap(m_out);
            // In silent mode the input is still processed, so state advances, but nothing is sent.
            if (m_silent)
                out.clear();
        }
        if (out.isEmpty())
            continue;
        if (m_options.throttle)
            m_outClock.pace(int(out.size()), rate);
        m_pty.writeAll(out, m_stop);
        m_bytesOut += out.size();
    }
}

void IspSim::feed(char c)
{
    // Before sync every byte except '?' is discarded; '?' is answered at once without waiting for
    // a line end.
    if (m_phase == Phase::Autobaud) {
        if (c == '?') {
            reply("Synchronized\r\n");
            m_phase = Phase::SyncString;
            m_line.clear();
        }
        return;
    }
    // Lines end at LF and CR is dropped, so CRLF and LF both work; characters past 256 are dropped
    // without ending the line.
    if (c == '\n') {
        // The line is copied and cleared before handling because a handler may clear m_line
        // itself, as G does through resetToBootLoader.
        const QByteArray line = m_line;
        m_line.clear();
        handleLine(line);
    } else if (c != '\r' && m_line.size() < 256) {
        m_line += c;
    }
}

void IspSim::handleLine(const QByteArray &line)
{
    // With echo on, every line is echoed before its answer, including the sync string, data lines
    // and checksum lines.
    if (m_echo)
        reply(line + "\r\n");
    switch (m_phase) {
    case Phase::SyncString:
        if (line == "Synchronized") {
            reply("OK\r\n");
            m_phase = Phase::Frequency;
        } else {
            // Any other text drops back to autobaud, so the client must send '?' again.
            m_phase = Phase::Autobaud;
        }
        break;
    case Phase::Frequency:
        // The crystal frequency in kHz; the simulated chip takes any line here.
        reply("OK\r\n");
        m_phase = Phase::Command;
        break;
    case Phase::Command:
        command(line);
        break;
    case Phase::WriteData:
        writeDataLine(line);
        break;
    case Phase::ReadAck:
        readAckLine(line);
        break;
    case Phase::Autobaud:
        break;
    }
}

quint8 *IspSim::memory(quint32 address, int count)
{
    // Both range tests use 64-bit sums so address + count cannot wrap, and a range straddling
    // flash and RAM gets nullptr. Example: 0x40001FF0 with count 16 ends exactly at the top of RAM
    // and is mapped; count 20 is not.
    if (count < 0)
        return nullptr;
    if (quint64(address) + quint64(count) <= quint64(kFlashSize))
        return reinterpret_cast<quint8 *>(m_flash.data()) + address;
    if (address >= kRamBase && quint64(address) + quint64(count) <= quint64(kRamBase) + kRamSize)
        return reinterpret_cast<quint8 *>(m_ram.data()) + (address - kRamBase);
    return nullptr;
}

void IspSim::command(const QByteArray &text)
{
    // simplified collapses runs of whitespace before splitting; a blank line is ignored with no
    // reply and is not logged.
    const QList<QByteArray> words = text.simplified().split(' ');
    if (words.isEmpty() || words[0].isEmpty())
        return;
    // The raw text is logged before validation, so rejected commands are listed too.
    m_commands << text;
    const QByteArray &name = words[0];
    if (name.size() != 1) {
        code(INVALID_COMMAND);
        return;
    }
    const char letter = name[0];
    // A forced code replaces the whole command, so that letter changes no state.
    if (m_forced.contains(letter)) {
        code(m_forced.value(letter));
        return;
    }
    QList<quint32> n;
    switch (letter) {
    case 'U':
        if (words.size() != 2)
            return code(PARAM_ERROR);
        // Every unlock attempt overwrites the lock state, so a wrong code locks again.
        m_unlocked = words[1] == "23130";
        return code(m_unlocked ? CMD_SUCCESS : INVALID_CODE);
    case 'A':
        if (words.size() != 2 || (words[1] != "0" && words[1] != "1"))
            return code(PARAM_ERROR);
        code(CMD_SUCCESS);
        // Success is sent before the echo setting changes; with setEchoStuck the answer is still
        // success but echo stays as it was.
        if (!m_echoStuck)
            m_echo = words[1] == "1";
        return;
    case 'B':
        // B only checks for two decimal arguments; nothing else changes.
        return code(numbers(words, 1, 2, n) ? CMD_SUCCESS : PARAM_ERROR);
    case 'J':
        code(CMD_SUCCESS);
        return reply(QByteArray::number(kPartId) + "\r\n");
    case 'K':
        code(CMD_SUCCESS);
        return reply(QByteArray::number(kBootCodeMinor) + "\r\n" + QByteArray::number(kBootCodeMajor) + "\r\n");
    case 'P':
    case 'E': {
        if (!numbers(words, 1, 2, n))
            return code(PARAM_ERROR);
        if (letter == 'E' && !m_unlocked)
            return code(CMD_LOCKED);
        // Only sectors 0 to 7 exist (8 × 4 KB = 32 KB).
        if (n[0] > n[1] || n[1] > 7)
            return code(INVALID_SECTOR);
        // P marks each sector in the range; E needs every sector in its range prepared and fails
        // at the first unprepared one without erasing anything.
        for (quint32 s = n[0]; s <= n[1]; ++s) {
            if (letter == 'P') {
                m_prepared[s] = true;
            } else if (!m_prepared[s]) {
                return code(SECTOR_NOT_PREPARED);
            }
        }
        if (letter == 'E') {
            // Erasing sets the range to 0xFF and clears every prepare flag, including those
            // outside the range, so the next E or C needs a new P.
            m_flash.replace(int(n[0]) * 4096, int(n[1] - n[0] + 1) * 4096, QByteArray(int(n[1] - n[0] + 1) * 4096, '\xFF'));
            std::fill(std::begin(m_prepared), std::end(m_prepared), false);
        }
        return code(CMD_SUCCESS);
    }
    case 'W':
    case 'R': {
        if (!numbers(words, 1, 2, n))
            return code(PARAM_ERROR);
        if (n[0] % 4)
            return code(ADDR_ERROR);
        if (n[1] % 4)
            return code(COUNT_ERROR);
        // R may read any mapped flash or RAM. W may only write RAM from kRamUserStart up, so flash
        // changes only through C.
        const bool inRange = memory(n[0], int(n[1])) && (letter == 'R' || n[0] >= kRamUserStart);
        if (!inRange)
            return code(ADDR_NOT_MAPPED);
        code(CMD_SUCCESS);
        // A zero count is accepted and stays in command mode with no data exchanged.
        if (n[1] == 0)
            return;
        if (letter == 'W') {
            m_writeAddress = n[0];
            m_writeRemaining = int(n[1]);
            m_block.clear();
            m_blockLines = 0;
            m_phase = Phase::WriteData;
        } else {
            m_readAddress = n[0];
            m_readRemaining = int(n[1]);
            // The first block is sent right after the success code, in the same output.
            sendReadBlock();
        }
        return;
    }
    case 'C': {
        if (!numbers(words, 1, 3, n))
            return code(PARAM_ERROR);
        if (!m_unlocked)
            return code(CMD_LOCKED);
        const quint32 dst = n[0], src = n[1], count = n[2];
        // Example: "C 0 1073742336 512" passes these tests when sector 0 is prepared, while a dst
        // of 128 fails with DST_ADDR_ERROR.
        if (dst % 256)
            return code(DST_ADDR_ERROR);
        if (quint64(dst) + count > quint64(kFlashSize))
            return code(DST_ADDR_NOT_MAPPED);
        if (src % 4)
            return code(SRC_ADDR_ERROR);
        // The source must lie in RAM; without the kRamBase test a low src would map into flash.
        if (src < kRamBase || !memory(src, int(count)))
            return code(SRC_ADDR_NOT_MAPPED);
        if (count != 256 && count != 512 && count != 1024 && count != 4096)
            return code(COUNT_ERROR);
        // Every sector the destination touches must be prepared; dst 4096 with count 4096 checks
        // only sector 1.
        for (int s = sectorOf(dst); s <= sectorOf(dst + count - 1); ++s)
            if (!m_prepared[s])
                return code(SECTOR_NOT_PREPARED);
        const quint8 *from = memory(src, int(count));
        quint8 *to = memory(dst, int(count));
        for (quint32 i = 0; i < count; ++i)
            to[i] &= from[i]; // programming only clears bits
        // As with E, success clears all prepare flags.
        std::fill(std::begin(m_prepared), std::end(m_prepared), false);
        return code(CMD_SUCCESS);
    }
    case 'M': {
        if (!numbers(words, 1, 3, n))
            return code(PARAM_ERROR);
        if (n[0] % 4)
            return code(SRC_ADDR_ERROR);
        if (n[1] % 4)
            return code(DST_ADDR_ERROR);
        if (n[2] % 4)
            return code(COUNT_ERROR);
        // Either address may be flash or RAM; both are mapped before either is tested, and the
        // source error wins.
        const quint8 *a = memory(n[0], int(n[2]));
        const quint8 *b = memory(n[1], int(n[2]));
        if (!a)
            return code(SRC_ADDR_NOT_MAPPED);
        if (!b)
            return code(DST_ADDR_NOT_MAPPED);
        for (quint32 i = 0; i < n[2]; ++i) {
            if (a[i] != b[i]) {
                code(COMPARE_ERROR);
                // The reported offset is rounded down to a multiple of 4, so a difference at byte
                // 6 reports 4.
                return reply(QByteArray::number(i & ~3u) + "\r\n");
            }
        }
        return code(CMD_SUCCESS);
    }
    case 'G':
        // G needs exactly an address and a mode of A or T; passing only the first two words makes
        // numbers check just the address.
        if (!(words.size() == 3 && (words[2] == "A" || words[2] == "T") && numbers(words.mid(0, 2), 1, 1, n)))
            return code(PARAM_ERROR);
        if (!m_unlocked)
            return code(CMD_LOCKED);
        code(CMD_SUCCESS);
        ++m_goCount;
        m_lastGo = text;
        // After recording the start the simulator answers nothing further until a new '?' and
        // sync.
        resetToBootLoader();
        return;
    default:
        return code(INVALID_COMMAND);
    }
}

void IspSim::writeDataLine(const QByteArray &line)
{
    // A checksum line is due after 20 data lines or once the decoded bytes cover the remaining
    // count. Example: W of 1000 bytes takes 20 lines (900 bytes) and a checksum, then 3 lines
    // whose 135 bytes are cut to 100, then a checksum.
    const bool checksumDue = m_blockLines == kLinesPerBlock || m_block.size() >= m_writeRemaining;
    if (!checksumDue) {
        m_block += uuDecode(line);
        ++m_blockLines;
        return;
    }
    bool ok = false;
    // The checksum covers only the bytes still wanted, so padding decoded from the last line is
    // excluded.
    const quint32 sum = line.trimmed().toUInt(&ok);
    const QByteArray block = m_block.left(m_writeRemaining);
    // The block is discarded on every outcome; after RESEND m_writeAddress has not moved, so the
    // repeated lines land in the same place.
    m_block.clear();
    m_blockLines = 0;
    // A pending forced resend wins over a correct checksum and uses up one count.
    if (m_resend > 0 || !ok || sum != byteSum(block)) {
        if (m_resend > 0)
            --m_resend;
        reply("RESEND\r\n"); // the same lines are expected again
        return;
    }
    std::memcpy(memory(m_writeAddress, int(block.size())), block.constData(), size_t(block.size()));
    m_writeAddress += quint32(block.size());
    m_writeRemaining -= int(block.size());
    reply("OK\r\n");
    if (m_writeRemaining <= 0)
        m_phase = Phase::Command;
}

void IspSim::sendReadBlock()
{
    // Example: R of 1000 bytes sends a 900-byte block, then a 100-byte block.
    m_readBlockSize = std::min(m_readRemaining, kLinesPerBlock * kBytesPerLine);
    const QByteArray block(reinterpret_cast<const char *>(memory(m_readAddress, m_readBlockSize)), m_readBlockSize);
    for (int at = 0; at < block.size(); at += kBytesPerLine)
        reply(uuEncode(block.mid(at, kBytesPerLine)) + "\r\n");
    reply(QByteArray::number(byteSum(block)) + "\r\n");
    // The client must answer OK or RESEND before the next block is sent.
    m_phase = Phase::ReadAck;
}

void IspSim::readAckLine(const QByteArray &line)
{
    // The address has not advanced, so RESEND repeats the same block.
    if (line == "RESEND")
        return sendReadBlock();
    // Any other line abandons the read without a return code.
    if (line != "OK") {
        m_phase = Phase::Command;
        return;
    }
    m_readAddress += quint32(m_readBlockSize);
    m_readRemaining -= m_readBlockSize;
    if (m_readRemaining > 0)
        sendReadBlock();
    else
        m_phase = Phase::Command;
}

void IspSim::resetToBootLoader()
{
    // Leaves flash, RAM, the go record and statistics untouched; only the session state returns to
    // its power-on values.
    m_phase = Phase::Autobaud;
    m_line.clear();
    m_echo = true;
    m_unlocked = false;
    std::fill(std::begin(m_prepared), std::end(m_prepared), false);
}

bool IspSim::userCodeValid() const
{
    std::lock_guard lock(m_mutex);
    quint32 sum = 0;
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 4; ++b)
            sum += quint32(quint8(m_flash[4 * i + b])) << (8 * b);
    return sum == 0;
}

void IspSim::resetStats()
{
    // The byte counters are atomic and reset without the lock; only the command log needs it.
    m_bytesIn = 0;
    m_bytesOut = 0;
    std::lock_guard lock(m_mutex);
    m_commands.clear();
}

void IspSim::powerCycle()
{
    std::lock_guard lock(m_mutex);
    resetToBootLoader();
    // Unlike G, this also erases flash, zeroes RAM and clears the go record; fault settings and
    // the command log stay.
    m_flash.fill('\xFF');
    m_ram.fill('\0');
    m_goCount = 0;
    m_lastGo.clear();
}

void IspSim::setForcedCode(char command, int c)
{
    std::lock_guard lock(m_mutex);
    // A negative code removes the forced answer for that letter; zero or more forces it.
    if (c < 0)
        m_forced.remove(command);
    else
        m_forced.insert(command, c);
}

} // namespace sim
