/*
 * Service functions for single scales and for the marked ones. UploadSecurityLog reads each marked
 * scale's security log into the status memo and day log. UploadProgram copies program ROM into a
 * file, UploadDataRange copies a block range into TEMP.BIN with a hex dump in TEMP.LOG, and
 * ClearDataRange clears a range. The three single-scale functions wrap their work in
 * openAndConnect and disconnectAndClose and return an empty string on success or the text of the
 * first problem. Free helpers format security-log entries, name memory kinds, and parse and check
 * the block ranges the user types.
 */
#include "scale_link/service_runs.h"

#include "core/scale_requests.h"
#include "core/transfer_confirm.h"
#include "core/base/files.h"
#include "core/link_target.h"
#include "core/scale_bus_comm.h"
#include "core/scale_packing.h"
#include "scale_link/sale_records.h"
#include "scale_link/scale_grid.h"
#include "scale_link/scale_transfer.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

namespace tmk5824 {

namespace {

const char *const kGroupTexts[] = {"<System function>", "<Account function>", "<Disaccount function>",
                                   "<PLU edit function>", "<Change price function>"};
const char *const kActionTexts[] = {"Lock!", "Clear password!", "Set password!", "Change password!", "Unlock!"};

// An index outside the table, such as a nibble of 5..15 against five entries, gives "?" instead of
// reading past the array.
template <size_t N>
QString tableText(const char *const (&table)[N], int index)
{
    return index >= 0 && size_t(index) < N ? QString::fromLatin1(table[index]) : QStringLiteral("?");
}

// The security-log block keeps its entry count at byte 103 and at most 25 six-byte entries that
// end just before byte 254.
constexpr int kCountByte = 103;
constexpr int kMaxEntries = 25;
constexpr int kEntrySize = 6;

const QString kConnectError = QStringLiteral("Connect...Error!");
const QString kCommunicateError = QStringLiteral("Communicate error!");
const QString kDisconnectError = QStringLiteral("Disconnect...Error!");

} // namespace

// Five BCD bytes give the date and time. The high nibble of byte 5 picks the function group and
// the low nibble the action, with tabs between the three parts.
QString SecurityLogLine(const quint8 *e)
{
    return QString::asprintf("%2.2d-%2.2d-%2.2d %2.2d:%2.2d", ByteBCDtoBin(e[0]), ByteBCDtoBin(e[1]),
                             ByteBCDtoBin(e[2]), ByteBCDtoBin(e[3]), ByteBCDtoBin(e[4]))
           + u'\t' + tableText(kGroupTexts, e[5] >> 4) + u'\t' + tableText(kActionTexts, e[5] & 0x0F);
}

QStringList SecurityLogLines(const quint8 *block)
{
    QStringList lines;
    // The count is stored offset by 0xA0: a byte of 0xA3 gives three entries. A count below 1 or
    // above 25 returns no lines.
    const int n = int(block[kCountByte]) - 0xA0;
    if (n < 1 || n > kMaxEntries)
        return lines;
    for (int h = 0; h < n; ++h)
        lines << SecurityLogLine(block + 254 - kEntrySize * (n - h));
    return lines;
}

QString memoryName(MemoryKind k)
{
    switch (k) {
    case MemoryKind::Rom: return QStringLiteral("ROM");
    case MemoryKind::Ram: return QStringLiteral("RAM");
    case MemoryKind::Eeprom: return QStringLiteral("EEPROM");
    }
    // Reached only for a value outside the three enumerators.
    return QString();
}

// The base is hex and the count decimal, both trimmed. The base must fit 16 bits, but the count is
// not bounded here; clearRangeProblem or the caller's own check bounds it. "ff00" and "256" give
// base 0xFF00 and count 256.
std::optional<MemoryRange> parseMemoryRange(const QString &baseHex, const QString &countText, MemoryKind kind)
{
    bool okBase = false, okCount = false;
    const qulonglong base = baseHex.trimmed().toULongLong(&okBase, 16);
    const qlonglong count = countText.trimmed().toLongLong(&okCount, 10);
    if (!okBase || !okCount || base > 0xFFFF)
        return std::nullopt;
    return MemoryRange{quint32(base), count, kind};
}

QString clearRangeProblem(const MemoryRange &r)
{
    if (r.count < 1)
        return QStringLiteral("The block count must be 1 or more.");
    // Base 0xFF00 with count 257 ends at 0x10000 and is refused; with count 256 it ends exactly at
    // 0xFFFF.
    if (r.base > 0xFFFF || qint64(r.base) + r.count - 1 > 0xFFFF)
        return QStringLiteral("The range ends beyond block FFFFh; nothing is cleared.");
    return QString();
}

QString rangeDescription(const MemoryRange &r, const QString &scaleText)
{
    // A count below 1 is shown as one block, so the text never shows a last block before the
    // first.
    const qint64 last = qint64(r.base) + std::max<qint64>(r.count, 1) - 1;
    return QStringLiteral("%1 blocks %2h..%3h of scale %4")
        .arg(memoryName(r.kind), QStringLiteral("%1").arg(r.base, 4, 16, QChar(u'0')).toUpper(),
             QStringLiteral("%1").arg(last, 4, 16, QChar(u'0')).toUpper(), scaleText);
}

// Always 16 lines of 16 bytes, one 256-byte block. Bytes missing from a short block print as 00.
// Bytes below 32 show as '.' and others as their Latin-1 character. An address of 0x1200 gives
// lines from 00001200 to 000012F0.
QStringList DumpLines(quint32 firstByteAddress, const QByteArray &block)
{
    QStringList lines;
    for (int line = 0; line < 16; ++line) {
        QString text = QString::asprintf("%8.8X  ", unsigned(firstByteAddress + 16 * line));
        QString chars;
        for (int k = 0; k < 16; ++k) {
            const int at = 16 * line + k;
            const quint8 b = at < block.size() ? quint8(block[at]) : 0;
            text += QString::asprintf("%2.2X ", b);
            chars += b < 32 ? QChar(u'.') : QChar(QLatin1Char(char(b)));
        }
        lines << text + chars;
    }
    return lines;
}

bool ServiceRuns::isScaleText(const QString &text)
{
    return tmk::LinkTarget::fromAddressText(text).usable();
}

QString ServiceRuns::tempBinPath(const QString &programDir) { return programDir + QStringLiteral("/TEMP.BIN"); }
QString ServiceRuns::tempLogPath(const QString &programDir) { return programDir + QStringLiteral("/TEMP.LOG"); }

QString ServiceRuns::LangStr(const char *key) const
{
    const QString id = QLatin1String(key);
    return m_env.language ? m_env.language->LangStr(id) : id;
}

// Returns false without showing anything when a transfer is busy or the port cannot be opened;
// otherwise true, whatever the scales answered.
bool ServiceRuns::UploadSecurityLog(const ScaleGrid &grid)
{
    if (m_env.control->isBusy())
        return false;
    m_env.control->clearAbort();
    tmk::TScaleBusComm &c = *m_env.comm;
    const tmk::TMode runMode = IsSerialAddressInList(grid) ? tmk::tmCOM : tmk::tmTCPIP;
    c.setBroadCast(false);
    c.setMode(runMode);
    if (!c.SetActive(1, QString(), m_env.udpPort))
        return false;   // the port cannot be opened: nothing shown, nothing logged
    c.setPort(m_env.udpPort);
    TransferRun run(*m_env.control, *m_env.status, *m_env.log);   // shows the status window

    // No identification; a scale whose log did not come is not disconnected.
    PerScaleRules rules;
    rules.letGoAfterFailedVisit = false;
    const ScaleWalk walk{c, nullptr, grid, *m_env.status, [this](const char *key) { return LangStr(key); }, *m_env.control, m_env.udpPort};
    forEachMarkedScale(walk, rules, [&](MarkedScale &) {
        run.line(LangStr("sUploadSecurityLog"));
        // Each marked scale's log block is read through readConfirmed, and each entry becomes one
        // memo line.
        const std::optional<QByteArray> log = tmk::confirm::readConfirmed(c, [&] { return tmk::req::readBlock(c, kSecurityLogBlock); });
        if (!log) {
            run.line(LangStr("sCommunicateError"));
            return Visit::Failed;
        }
        for (const QString &l : SecurityLogLines(reinterpret_cast<const quint8 *>(log->constData())))
            run.line(l);
        return Visit::Ok;
    });
    c.setMode(runMode);
    c.SetActive(0, QString(), m_env.udpPort);
    // The closing text runs into its date and time, as the scales' service staff know it.
    run.line(QString());
    run.line(QString());
    run.line(LangStr("sLastUploadSecurityLog") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    run.line(QString(58, u'*'));
    run.line(QString(58, u'*'));
    // The whole memo, including the walk's own lines, is appended to the day log.
    m_env.log->append(m_env.status->lines());
    return true;
}

// On success the port is open and the scale connected, and the caller must end with
// disconnectAndClose. When opening fails, `error` gets the transport's last status. When the
// connect fails, the port is closed again before returning.
std::optional<quint32> ServiceRuns::openAndConnect(const QString &scaleText, QString *error)
{
    const tmk::LinkTarget target = tmk::LinkTarget::fromAddressText(scaleText);
    if (!target.usable()) {
        *error = QStringLiteral("\"%1\" is no scale address.").arg(target.text);
        return std::nullopt;
    }
    // The dereference below relies on usable() meaning that serialNumber holds a value.
    const std::optional<quint32> address = target.serialNumber;
    tmk::TScaleBusComm &c = *m_env.comm;
    c.setBroadCast(false);
    target.applyTo(c, m_env.udpPort);
    if (!c.SetActive(1, target.host, m_env.udpPort)) {
        *error = c.lastStatus();
        return std::nullopt;
    }
    c.setPort(m_env.udpPort);
    if (m_env.progressText)
        m_env.progressText(QStringLiteral("Connect..."));
    if (!c.ConnectScale(*address)) {
        c.SetActive(0, QString(), m_env.udpPort);
        *error = kConnectError;
        return std::nullopt;
    }
    return address;
}

// Closes the port even when the disconnect failed; only the disconnect's failure shows in the
// returned text.
QString ServiceRuns::disconnectAndClose(quint32 address)
{
    if (m_env.progressText)
        m_env.progressText(QStringLiteral("Disconnect..."));
    const bool ok = m_env.comm->DisconnectScale(address);
    m_env.comm->SetActive(0, QString(), m_env.udpPort);
    return ok ? QString() : kDisconnectError;
}

std::optional<QByteArray> ServiceRuns::readBlock(quint16 number, MemoryKind kind)
{
    // Believed only when no stray answer came around it (core/transfer_confirm.h).
    tmk::TScaleBusComm &c = *m_env.comm;
    return tmk::confirm::readConfirmed(c, [&] { return tmk::req::readBlock(c, number, memorySelector(kind)); });
}

// Reads `count` ROM blocks from block 0: count 256 reads blocks 0..255, and 65536 covers every
// 16-bit block number.
QString ServiceRuns::UploadProgram(const QString &scaleText, const QString &path, int count)
{
    if (count < 1 || count > 0x10000)
        return QStringLiteral("The package count must be 1 to 65536.");
    QString error;
    const std::optional<quint32> address = openAndConnect(scaleText, &error);
    if (!address)
        return error;
    // Opened before the upload, so a folder that cannot be written is told before the wait.
    QSaveFile file(path);
    if (!tmk::files::openForReplace(file, &error)) {
        disconnectAndClose(*address);
        return QStringLiteral("The program cannot be written: %1").arg(error);
    }
    if (m_env.progressText)
        m_env.progressText(QStringLiteral("Receive Program..."));
    QByteArray image;
    image.reserve(count * 256);
    // progress(b, count) is called before each read, so it reports the blocks done so far.
    for (int b = 0; b < count; ++b) {
        if (m_env.progress)
            m_env.progress(b, count);
        const std::optional<QByteArray> block = readBlock(quint16(b), MemoryKind::Rom);
        if (!block) {
            m_env.comm->SetActive(0, QString(), m_env.udpPort);
            return kCommunicateError;   // the file is not kept
        }
        image.append(*block);
    }
    image[image.size() - 1] = 0;
    image[image.size() - 2] = 0;
    if (!tmk::files::commitReplace(file, image, &error))
        error = QStringLiteral("The program cannot be written: %1").arg(error);
    const QString end = disconnectAndClose(*address);
    // A write error takes precedence over a disconnect error; both empty means success.
    return error.isEmpty() ? end : error;
}

QString ServiceRuns::UploadDataRange(const QString &scaleText, const MemoryRange &range)
{
    // A base above 0xFFFF gets the same package-count message.
    if (range.count < 1 || range.count > 0x10000 || range.base > 0xFFFF)
        return QStringLiteral("The package count must be 1 to 65536.");
    QString error;
    const std::optional<quint32> address = openAndConnect(scaleText, &error);
    if (!address)
        return error;
    if (m_env.progressText)
        m_env.progressText(QStringLiteral("Receive Data..."));
    QSaveFile bin(tempBinPath(m_env.programDir));
    if (!tmk::files::openForReplace(bin, &error)) {
        disconnectAndClose(*address);
        return QStringLiteral("TEMP.BIN cannot be written: %1").arg(error);
    }
    QByteArray data;
    data.reserve(qsizetype(range.count) * 256);
    QStringList dump;
    for (int i = 0; i < range.count; ++i) {
        if (m_env.progress)
            m_env.progress(i, int(range.count));
        // Base 0xFFFE with count 4 reads blocks FFFE, FFFF, 0000 and 0001.
        const quint16 number = quint16(range.base + quint32(i));   // block numbers wrap at 16 bits
        const std::optional<QByteArray> block = readBlock(number, range.kind);
        if (!block) {
            m_env.comm->SetActive(0, QString(), m_env.udpPort);
            return kCommunicateError;
        }
        data.append(*block);
        // Dump addresses are block number × 256, so block 0x12 dumps from 00001200.
        dump << DumpLines(quint32(number) * 256, *block);
    }
    if (!tmk::files::commitReplace(bin, data, &error))
        error = QStringLiteral("TEMP.BIN cannot be written: %1").arg(error);
    const QString end = disconnectAndClose(*address);
    QString logError;
    // TEMP.LOG is written after the disconnect, as Latin-1 so each dump character stays one byte.
    // Its error is reported only when TEMP.BIN had none.
    if (!tmk::files::writeAtomic(tempLogPath(m_env.programDir), dump.join(QStringLiteral("\r\n")).toLatin1() + "\r\n",
                                 &logError)
        && error.isEmpty())
        error = QStringLiteral("TEMP.LOG cannot be written: %1").arg(logError);
    return error.isEmpty() ? end : error;
}

// The range is checked before connecting, so a bad range never opens the port. The whole range
// then goes in one clearRange request.
QString ServiceRuns::ClearDataRange(const QString &scaleText, const MemoryRange &range)
{
    const QString problem = clearRangeProblem(range);
    if (!problem.isEmpty())
        return problem;
    QString error;
    const std::optional<quint32> address = openAndConnect(scaleText, &error);
    if (!address)
        return error;
    if (m_env.progressText)
        m_env.progressText(QStringLiteral("Clear Data..."));
    tmk::TScaleBusComm &c = *m_env.comm;
    // Base 0x0100 with count 16 gives last block 0x010F.
    const quint32 last = range.base + quint32(range.count) - 1;
    if (!tmk::req::clearRange(c, quint16(range.base), quint16(last), memorySelector(range.kind))) {
        c.SetActive(0, QString(), m_env.udpPort);
        return kCommunicateError;
    }
    return disconnectAndClose(*address);
}

} // namespace tmk5824
