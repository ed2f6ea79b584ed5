/*
 * Reads a scale's self-test result block into a SelfTestResult and, per grid row, gathers counts,
 * English log lines and error entries round after round. SelfTestBook::start resets all of it.
 * beginRound marks the round in the log, serve stores a row's address and round, and addResult or
 * addCommError add one scale's outcome. errLines then builds the summary from the rows and the
 * error entries gathered so far. Rows whose address is still 0 are left out of the summary table.
 */
#include "scale_link/self_test.h"

#include "core/scale_packing.h"
#include "scale_link/sale_records.h"

namespace tmk5824 {

namespace {

// Little-endian 16-bit value at byte offset `at`, low byte first: bytes 0x34, 0x12 give 0x1234.
int word(const quint8 *b, int at) { return b[at] | b[at + 1] << 8; }
// Four upper-case hex digits of the low 16 bits: 0x8000 gives "8000".
QString hex4(int v) { return QString::asprintf("%4.4X", unsigned(v & 0xFFFF)); }
QString typeName(bool is5120) { return is5120 ? QStringLiteral("5120PLU") : QStringLiteral("1024PLU"); }
const QString kDashes = QString(44, u'-');
// A scale's clock test takes 53..57 seconds; the A/D value of a sound scale lies in 18000..22000.
constexpr int kClockMin = 53, kClockMax = 57, kAdMin = 18000, kAdMax = 22000;
// A RAM result of exactly this word passes; any other value becomes a RAM error entry that shows
// the value.
constexpr int kRamPassed = 0x8000;

} // namespace

// p[0..1] hold the start minute and second and p[2..3] the end, all in BCD. Start 59:30 and end
// 00:25 give 25 − 3570 = −3545, plus 3600 = 55 seconds. Only one hour's wrap is undone.
int TestSeconds(const quint8 *p)
{
    int s = (ByteBCDtoBin(p[2]) * 60 + ByteBCDtoBin(p[3])) - (ByteBCDtoBin(p[0]) * 60 + ByteBCDtoBin(p[1]));
    if (s < 0)
        s += 3600;
    return s;
}

// Offsets count from the start of the whole block, and the block must hold at least 84 bytes. Flag
// byte 60 carries the type in bit 0 and the mainboard in bit 1. Words sit at 61, 63, 71 and 82,
// the BCD clock at 65..70, and two BCD minute/second spans at 73 and 77.
SelfTestResult ReadSelfTestResult(const quint8 *b)
{
    SelfTestResult r;
    r.type5120 = b[60] & 0x01;
    r.newMainboard = b[60] & 0x02;
    r.romResult = word(b, 61);
    r.ramResult = word(b, 63);
    for (int i = 0; i < 6; ++i)
        r.clock[i] = ByteBCDtoBin(b[65 + i]);
    r.ad = word(b, 71);
    r.flashSeconds = TestSeconds(b + 73);
    r.clockSeconds = TestSeconds(b + 77);
    r.retryCount = b[81];
    r.retryAddress = word(b, 82);
    return r;
}

void SelfTestBook::start(const QDateTime &startedAt)
{
    // Every row is cleared, so a row not served in this patrol keeps address 0 and stays out of
    // the summary.
    m_rows.fill(SelfTestRecord{});
    m_log.clear();
    // The error list starts with its heading and a blank line. m_errorAdded tells errLines whether
    // any entry followed them.
    m_errors = QStringList{QStringLiteral("错误纪录:"), QString()};
    m_errorAdded = false;
    m_start = startedAt;
}

void SelfTestBook::beginRound(int round)
{
    m_round = round;
    m_log << QString(44, u'*') << QStringLiteral("Count:%1").arg(round) << QString();
}

void SelfTestBook::serve(int rowNo, quint32 address, const QString &addressText, bool network, int round)
{
    SelfTestRecord &r = row(rowNo);
    r.address = address;
    r.addressText = addressText;
    r.network = network;
    // rounds takes the round number itself, so a row served in round n reads n afterwards.
    r.rounds = round;
}

void SelfTestBook::addResult(int rowNo, int identifiedType, const quint8 *block, const QDateTime &pcTime)
{
    SelfTestRecord &rec = row(rowNo);
    const SelfTestResult t = ReadSelfTestResult(block);
    // The log size before this scale's lines is the zero-based index of its dashes line, which the
    // error entry quotes.
    const int logLineAtStart = int(m_log.size());
    // Any identified type other than kPluType1024 is logged as 5120.
    const bool pc5120 = identifiedType != kPluType1024;
    m_log << kDashes << QStringLiteral("S/N:") + rec.addressText
          << QStringLiteral("Scale type(PC detected):") + typeName(pc5120)
          << QStringLiteral("Scale type(Scale detected):") + typeName(t.type5120)
          << QStringLiteral("Mainboard") + (t.newMainboard ? QStringLiteral("new") : QStringLiteral("old"))
          << QStringLiteral("PC time:") + pcTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
          << QStringLiteral("Scale time:")
                 + QString::asprintf("%2.2d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d", t.clock[0], t.clock[1], t.clock[2],
                                     t.clock[3], t.clock[4], t.clock[5])
          << QStringLiteral("Flash rom test:") + hex4(t.romResult)
          << QStringLiteral("Flash rom retry count:") + QString::number(t.retryCount)
          << QStringLiteral("Flash rom retry address:") + hex4(t.retryAddress)
          << QStringLiteral("Ram test:") + hex4(t.ramResult) << QStringLiteral("AD:") + QString::number(t.ad)
          << QStringLiteral("Test flash rom:%1s").arg(t.flashSeconds)
          << QStringLiteral("Test time keeper chip:%1s").arg(t.clockSeconds);

    // The row counts the PC-identified type every time, whether or not it matches the scale's own
    // flag.
    if (identifiedType == kPluType1024)
        ++rec.count1024;
    else
        ++rec.count5120;
    QStringList entries;
    if (identifiedType != (t.type5120 ? kPluType5120 : kPluType1024)) {
        ++rec.typeErrors;
        entries << QStringLiteral("标签秤类型检查错误！")
                       + (pc5120 ? QStringLiteral("电脑检查的是5120条PLU的秤,") : QStringLiteral("电脑检查的是1024条PLU的秤,"))
                       + (t.type5120 ? QStringLiteral("标签秤检查的是5120条PLU的秤。")
                                     : QStringLiteral("标签秤检查的是1024条PLU的秤。"));
    }
    if (t.retryCount > 0) {
        // The high byte of the retry address picks the chip: 0..3 is chip 0, 8..11 chip 1,
        // anything else chip 2. Address 0x0A10 has high byte 10, so chip 1. Chip 0 is always
        // counted; chips 1 and 2 only when their flashRom setting is on.
        const int high = t.retryAddress >> 8;
        const int chip = high <= 3 ? 0 : (high >= 8 && high <= 11 ? 1 : 2);
        if (chip == 0 || (chip == 1 && m_settings.flashRom1) || (chip == 2 && m_settings.flashRom2)) {
            ++rec.romErrors;
            entries << QStringLiteral("Flash rom出错! 错误地址:") + hex4(t.retryAddress)
                           + QStringLiteral(" 重试次数:%1 所花时间:%2秒 出错芯片:Rom%3")
                                 .arg(t.retryCount).arg(t.flashSeconds).arg(chip);
        }
    }
    // An A/D value out of range is counted for the row but adds no entry, so on its own it does
    // not set m_errorAdded.
    if (t.ad < kAdMin || t.ad > kAdMax)
        ++rec.adErrors;
    if (t.ramResult != kRamPassed) {
        ++rec.ramErrors;
        entries << QStringLiteral("Ram出错! 错误地址:") + hex4(t.ramResult);
    }
    if (t.clockSeconds < kClockMin || t.clockSeconds > kClockMax) {
        ++rec.clockErrors;
        entries << QStringLiteral("时钟错误! 测试时钟所花时间为:%1秒").arg(t.clockSeconds);
    }
    // One scale's entries go under one heading: the round, at most 8 characters of the address
    // text right-aligned in 15, and the log index.
    if (!entries.isEmpty()) {
        m_errors << kDashes
                 << QString::asprintf("第%2d次测试 秤号:%15.8s 在日志文件中的行号:%4d", m_round,
                                      rec.addressText.toUtf8().constData(), logLineAtStart)
                 << entries;
        m_errorAdded = true;
    }
}

// Counts a communication error and always adds an entry. `connected` only chooses between the
// "connected but communication error" and "connection failed" texts.
void SelfTestBook::addCommError(int rowNo, bool connected)
{
    SelfTestRecord &rec = row(rowNo);
    ++rec.commErrors;
    m_errors << kDashes
             << QString::asprintf("测试次数:%2d  秤号:%15.8s", m_round, rec.addressText.toUtf8().constData())
             << (connected ? QStringLiteral("连接上了，但通讯错误！") : QStringLiteral("连接失败！"));
    m_errorAdded = true;
}

// Empty when the row had any type error; otherwise the counts seen. Three 1024 rounds give
// "1024[3]", and a mix gives "1024[2]/5120[1]". A row with neither count gives "5120[0]".
QString SelfTestBook::typeText(const SelfTestRecord &r)
{
    if (r.typeErrors > 0)
        return QString();
    if (r.count1024 == 0)
        return QStringLiteral("5120[%1]").arg(r.count5120);
    if (r.count5120 == 0)
        return QStringLiteral("1024[%1]").arg(r.count1024);
    return QStringLiteral("1024[%1]/5120[%2]").arg(r.count1024).arg(r.count5120);
}

// The duration is printed in fractional hours with %f, so 5400 seconds prints 1.500000.
QStringList SelfTestBook::errLines(const QDateTime &roundEnd) const
{
    const QString f = QStringLiteral("yyyy-MM-dd,HH:mm:ss");
    QStringList lines{QStringLiteral("巡检开始时间:") + m_start.toString(f),
                      QStringLiteral("巡检结束时间:") + roundEnd.toString(f),
                      QStringLiteral("巡检耗时:") + QString::asprintf("%f", m_start.secsTo(roundEnd) / 3600.0)
                          + QStringLiteral("小时"),
                      QStringLiteral("错误一览表:"),
                      QStringLiteral("  标签秤秤号    通讯错误 PLU数目错误 Rom错误 Ram错误 时钟错误 测试次数 PLU数目")};
    for (const SelfTestRecord &r : m_rows) {
        if (r.address == 0)
            continue;
        lines << QString::asprintf("%15s %8d %11d %7d %7d %8d %8d ", r.addressText.toUtf8().constData(),
                                   r.commErrors, r.typeErrors, r.romErrors, r.ramErrors, r.clockErrors, r.rounds)
                     + typeText(r);
    }
    // After a blank line come all error entries of the patrol so far, not only the last round's.
    lines << QString() << m_errors;
    if (!m_errorAdded)
        lines << QStringLiteral("没有发现错误.");
    return lines;
}

} // namespace tmk5824
