// The boot file job: the LPC2103's serial in-system-programming dialogue (ASCII commands
// ended by CR LF, decimal return codes, UU-encoded data lines with a decimal checksum line).
#include "comm_thread.h"
#include "flash_formats.h"

namespace romflash {

namespace {

bool isReturnCode(const QByteArray &line)
{
    return !line.isEmpty() && std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Flash sectors of the LPC2000 parts: 4 KB below 8000h, 32 KB from there to 77FFFh.
std::optional<int> sectorOf(quint32 address)
{
    if (address < 0x8000)
        return int(address / 4096);
    if (address < 0x78000)
        return int(address / 0x8000 + 7);
    return std::nullopt;
}
quint32 sectorStart(int sector) { return sector < 8 ? quint32(sector) * 4096 : quint32(sector - 7) * 0x8000; }
quint32 sectorSize(int sector) { return sector < 8 ? 4096 : 0x8000; }

constexpr int kMaxLineScan = 512;
constexpr int kPieceSize = 36;

} // namespace

void TCommThread::SendLine(const QByteArray &text)
{
    SendBytes(text + "\r\n");
}

void TCommThread::SendLines(const QList<QByteArray> &lines)
{
    QByteArray bytes;
    for (const QByteArray &line : lines) {
        const QByteArray framed = line + "\r\n";
        logSent(framed);
        bytes += framed;
    }
    m_uart.Write(bytes.constData(), int(bytes.size()));
}

// Reads lines (ended by LF; CR and other control bytes ignored) with a time-out per byte until
// `judge` accepts or rejects one, a read brings nothing, 512 bytes have been read or the job is
// cancelled. Lines equal to one of `echoes` (what was just sent, when the boot loader echoes)
// are passed over. `accepted` gets the line decided on, or else what was collected.
bool TCommThread::awaitLine(int timeoutMs, const QList<QByteArray> &echoes,
                            const std::function<Verdict(const QByteArray &)> &judge, QByteArray *accepted)
{
    flushLog();
    QByteArray received, line;
    bool result = false;
    bool decided = false;
    while (!decided && received.size() < kMaxLineScan && !cancelled()) {
        char c = 0;
        if (m_uart.Read(&c, 1, timeoutMs) != 1)
            break;
        received += c;
        if (c != '\n') {
            if (quint8(c) >= 0x20)
                line += c;
            continue;
        }
        const QByteArray text = line;
        line.clear();
        if (echoes.contains(text))
            continue;
        switch (judge(text)) {
        case Verdict::Accept:
            result = decided = true;
            line = text;
            break;
        case Verdict::Reject:
            decided = true;
            line = text;
            LogLine(QStringLiteral("Reply: ") + QString::fromLatin1(text));
            break;
        case Verdict::Wait:
            break;
        }
    }
    logReceived(QStringLiteral("Rec %1 bytes"), received, int(received.size()));
    if (accepted)
        *accepted = line;
    return result;
}

bool TCommThread::WaitForLine(int timeoutMs, const QByteArray &expected)
{
    return awaitLine(timeoutMs, {}, [&](const QByteArray &line) {
        return line.contains(expected) ? Verdict::Accept : Verdict::Wait;
    });
}

// A return code is compared whole: "0" succeeds, any other code fails at once ("10" is not
// "0"), and the echo of the command is not taken for its answer.
bool TCommThread::WaitForCode(int timeoutMs, const QByteArray &command)
{
    return awaitLine(timeoutMs, {command}, [](const QByteArray &line) {
        if (line == "0")
            return Verdict::Accept;
        return isReturnCode(line) ? Verdict::Reject : Verdict::Wait;
    });
}

QByteArray TCommThread::ReadLine(int timeoutMs)
{
    QByteArray line;
    awaitLine(timeoutMs, {}, [](const QByteArray &l) { return l.isEmpty() ? Verdict::Wait : Verdict::Accept; }, &line);
    return line;
}

// Waits for `byte` as the first character of a line, so that the "0" inside an echoed command
// or the end of "10" is not taken for it.
bool TCommThread::WaitForByte(int timeoutMs, char byte)
{
    flushLog();
    QByteArray received;
    bool atLineStart = true;
    bool found = false;
    while (received.size() < kMaxLineScan && !cancelled()) {
        char c = 0;
        if (m_uart.Read(&c, 1, timeoutMs) != 1)
            break;
        received += c;
        if (c == byte && atLineStart) {
            found = true;
            break;
        }
        if (c == '\n')
            atLineStart = true;
        else if (quint8(c) >= 0x20)
            atLineStart = false;
    }
    logReceived(QStringLiteral("Rec %1 bytes"), received, int(received.size()));
    return found;
}

bool TCommThread::sendCommand(const QByteArray &command, int timeoutMs)
{
    SendLine(command);
    return WaitForCode(timeoutMs, command);
}

bool TCommThread::IspSynchronize()
{
    LogLine(QStringLiteral("Send \"?\",wait for \"Synchronized\""));
    bool synchronized = false;
    for (int i = 0; i < 3 && !synchronized && !cancelled(); ++i) {
        SendBytes(QByteArrayLiteral("?"));
        synchronized = WaitForLine(200, "Synchronized");
    }
    if (!synchronized)
        return false;
    LogLine(QStringLiteral("Send \"Synchronized\",wait for \"OK\""));
    SendLine("Synchronized");
    if (!WaitForLine(200, "OK"))
        return false;

    // The first "A 0" fills the crystal frequency slot of the dialogue; the second one turns the
    // echo off. Its echo is passed over, so its return code is the line awaited; no second "0"
    // is left to drain.
    LogLine(QStringLiteral("Set ECHO OFF"));
    SendLine("A 0");
    if (!WaitForLine(200, "OK") || !sendCommand("A 0", 200))
        return false;

    LogLine(QStringLiteral("Read Part ID"));
    if (!sendCommand("J", 200))
        return false;
    const QByteArray partId = ReadLine(2000);
    if (partId.isEmpty())
        return false;
    LogLine(QStringLiteral("Part ID:") + QString::fromLatin1(partId));
    if (partId.contains("327441"))
        LogLine(QStringLiteral("CPU:LPC2103"));

    LogLine(QStringLiteral("Read BOOT LOODER version"));
    if (!sendCommand("K", 200))
        return false;
    const QByteArray first = ReadLine(200);
    if (first.isEmpty())
        return false;
    const QByteArray second = ReadLine(200);
    LogLine(QStringLiteral("Boot Ver:") + QString::fromLatin1(second + first));
    return true;
}

bool TCommThread::IspEraseChip()
{
    const QByteArray last = QByteArray::number(sectorCount);
    LogLine(QStringLiteral("Unlock"));
    if (!sendCommand("U 23130", 400))
        return false;
    LogLine(QStringLiteral("Prepare sector"));
    if (!sendCommand("P 0 " + last, 400))
        return false;
    LogLine(QStringLiteral("Erase chip"));
    return sendCommand("E 0 " + last, 2000);
}

bool TCommThread::IspCopyFileToRam(quint32 address, const QByteArray &stream)
{
    for (qint64 pos = 0; pos < stream.size(); pos += kPieceSize) {
        QByteArray piece = stream.mid(pos, kPieceSize);
        piece.append(kPieceSize - piece.size(), '\xFF');
        if (!IspWriteRam(piece, address))
            return false;
        address += kPieceSize;
        ReportProgress(QString(), std::min<qint64>(pos + kPieceSize, stream.size()), stream.size(), false);
    }
    return true;
}

bool TCommThread::IspWriteRam(const QByteArray &piece, quint32 address)
{
    const int count = int(piece.size());
    LogLine(QStringLiteral("Write RAM[%1] %2字节").arg(hexDigits(address, 8)).arg(count));
    quint32 sum = 0;
    for (char c : piece)
        sum += quint8(c);
    const QByteArray command = "W " + QByteArray::number(address) + ' ' + QByteArray::number(count);
    QList<QByteArray> dataLines;
    for (int at = 0; at < count; at += 45)
        dataLines << uuEncodeLine(piece.mid(at, 45));
    dataLines << QByteArray::number(sum);
    const int okTimeout = int(qint64(count) * 14000 / std::max(downloadRate, 1) + 400);

    // "OK" ends the write; "RESEND" asks for the same data lines again, since the boot loader
    // is still waiting for them; anything else starts the write over with its command.
    int tries = 0;
    bool needCommand = true;
    while (tries < 3 && !cancelled()) {
        ++tries;
        if (needCommand) {
            SendLine(command);
            if (!WaitForCode(200, command))
                continue;
        }
        // The data lines and the checksum line go out together: the boot loader reads them
        // as one stream and answers only after the checksum.
        SendLines(dataLines);
        QByteArray reply;
        if (awaitLine(okTimeout, dataLines,
                      [](const QByteArray &line) {
                          if (line.contains("OK"))
                              return Verdict::Accept;
                          return line.isEmpty() ? Verdict::Wait : Verdict::Reject;
                      },
                      &reply))
            return true;
        needCommand = reply != "RESEND";
    }
    return false;
}

bool TCommThread::IspCopyRamToFlash(quint32 flashAddress, quint32 ramAddress, quint32 length)
{
    LogLine(QStringLiteral("Unlock"));
    if (!sendCommand("U 23130", 400))
        return false;
    const auto first = sectorOf(flashAddress);
    if (!first || sectorStart(*first) != flashAddress)
        return false;
    quint32 covered = 0;
    for (int sector = *first; covered < length; ++sector) {
        const quint32 size = sectorSize(sector);
        quint32 done = 0;
        for (;;) {
            // A copy returns the sector to its protected state, so each chunk is prepared anew.
            LogLine(QStringLiteral("Prepare sector %1").arg(sector));
            if (!sendCommand("P " + QByteArray::number(sector) + ' ' + QByteArray::number(sector), 400))
                return false;
            const quint32 rest = length - covered - done;
            const quint32 chunk = rest <= 256 ? 256 : rest <= 512 ? 512 : rest <= 1024 ? 1024 : 4096;
            LogLine(QStringLiteral("Program at 0x%1 from 0x%2, Len=0x%3")
                        .arg(hexDigits(flashAddress + done, 8), hexDigits(ramAddress + done, 8),
                             hexDigits(chunk, 4)));
            if (!sendCommand("C " + QByteArray::number(flashAddress + done) + ' ' + QByteArray::number(ramAddress + done) +
                                 ' ' + QByteArray::number(chunk),
                             400))
                return false;
            done += chunk;
            if (chunk < 4096 || done >= size || covered + done >= length)
                break;
        }
        flashAddress += size;
        ramAddress += size;
        covered += size;
    }
    return true;
}

bool TCommThread::IspRun(quint32 address)
{
    LogLine(QStringLiteral("Unlock"));
    if (!sendCommand("U 23130", 400))
        return false;
    LogLine(QStringLiteral("Run at 0x%1").arg(hexDigits(address, 8)));
    SendLine("G " + QByteArray::number(address) + (thumbMode ? " T" : " A"));
    // The boot ROM starts the code right after its answer, so no line end is awaited.
    return WaitForByte(400, '0');
}

void TCommThread::RunIsp()
{
    // The image must pass the boot ROM's valid-code test, or the printer would stay in the boot loader.
    if (dataStream.size() > kMaxBootFileSize || !vectorChecksumValid(dataStream)) {
        LogLine(QStringLiteral("BOOT file is invalid"));
        m_error = ErrIsp;
        m_errorDetail = QStringLiteral("the boot file is invalid");
        return;
    }
    // Settings that would make the boot loader erase or talk nonsense end the job before a byte is sent.
    if (!ispSectorCountValid(sectorCount) || downloadRate <= 0) {
        LogLine(QStringLiteral("ISP settings invalid: SECTORS %1, rate %2").arg(sectorCount).arg(downloadRate));
        m_error = ErrIsp;
        m_errorDetail = QStringLiteral("the settings are invalid: SECTORS %1, rate %2").arg(sectorCount).arg(downloadRate);
        return;
    }
    if (!m_uart.Open(portName, downloadRate)) {
        m_error = ErrOpenPort;
        m_errorDetail = m_uart.openError();
        return;
    }
    // The step that failed is the cause the result line gives.
    QString failedStep;
    const auto step = [&](const QString &what, bool ok) {
        if (!ok)
            failedStep = what;
        return ok;
    };
    const bool ok =
        step(QStringLiteral("no boot loader answered the synchronisation on %1").arg(portName), IspSynchronize()) &&
        (ReportProgress(QStringLiteral("Erase chip"), 0, 0, true),
         step(QStringLiteral("the boot loader did not erase the flash"), IspEraseChip())) &&
        (ReportProgress(QStringLiteral("Copy to Ram"), 0, 0, true),
         step(QStringLiteral("the boot file did not reach the RAM"), IspCopyFileToRam(ramAddress, dataStream))) &&
        (ReportProgress(QStringLiteral("Copy to flash"), 0, 0, true),
         step(QStringLiteral("the RAM was not copied to the flash (the flash is erased)"),
              IspCopyRamToFlash(0, ramAddress, kMaxBootFileSize))) &&
        (ReportProgress(QStringLiteral("Run"), 0, 0, true),
         step(QStringLiteral("the written program was not started"), IspRun(runAddress)));
    m_uart.Close();
    // A cancelled ISP job is a failed one like any other: what was erased stays erased.
    if (!ok) {
        m_error = ErrIsp;
        m_errorDetail = cancelled() ? QStringLiteral("cancelled; ") + failedStep : failedStep;
    }
}

} // namespace romflash
