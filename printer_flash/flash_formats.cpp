/*
 * Helpers shared by the flashing jobs: hex formatting and 16-byte dumps for the log and the memo,
 * plus splitting of received text into lines. They also build time, elapsed-time, progress and
 * size strings, and parse numbers and fixed-column font job lines. Little-endian word access
 * supports the boot-image vector checksum (checked or patched) and the update-file whole-file sum.
 * `uuEncodeLine` builds the ISP data lines and `buildLoaderFrame` builds loader frames with their
 * two XOR checks. Read bounds cap how much of each kind of file is loaded.
 */
#include "flash_formats.h"

#include "core/base/rtl.h"

#include <QDateTime>
#include <QFileInfo>

namespace romflash {

QString hexDigits(quint32 v, int digits)
{
    return QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper();
}

namespace {

// One dump line of up to 16 bytes: hex column with `gap` after the eighth byte, then
// `separator` and the character column; missing bytes are padded so the columns line up.
QString dumpLine(const QByteArray &bytes, int from, QStringView gap, QStringView separator, quint8 blankBelow)
{
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    QString line;
    line.reserve(16 * 3 + gap.size() + separator.size() + 16);
    char16_t chars[16];
    for (int i = 0; i < 16; ++i) {
        const int at = from + i;
        if (at < bytes.size()) {
            const quint8 b = quint8(bytes[at]);
            const char16_t hex[3] = {kDigits[b >> 4], kDigits[b & 0xF], u' '};
            line.append(reinterpret_cast<const QChar *>(hex), 3);
            // Bytes below `blankBelow` (control bytes and space) show as a blank; every other
            // byte, including those above 7Eh, shows as its Latin-1 character.
            chars[i] = b < blankBelow ? u' ' : char16_t(b); // Latin-1
        } else {
            // Past the end of the data each byte becomes three blanks, so a short last line keeps
            // the separator and character column at the same place.
            line.append(QLatin1StringView("   "));
            chars[i] = u' ';
        }
        if (i == 7)
            line.append(gap);
    }
    line.append(separator);
    line.append(reinterpret_cast<const QChar *>(chars), 16);
    return line;
}

} // namespace

QStringList logHexDump(const QByteArray &bytes)
{
    QStringList lines;
    for (int from = 0; from < bytes.size(); from += 16)
        lines << QStringLiteral("    ") + dumpLine(bytes, from, QStringLiteral("   "), QStringLiteral("    ;"), 0x21);
    return lines;
}

QStringList memoHexDump(const QByteArray &bytes, std::optional<quint32> address)
{
    QStringList lines;
    for (int from = 0; from < bytes.size(); from += 16) {
        QString prefix;
        if (address) {
            const quint32 a = *address + quint32(from);
            // The address is split into two 4-digit halves: base 12345h with `from` 16 gives
            // "0001-2355  ".
            prefix = hexDigits(a >> 16, 4) + u'-' + hexDigits(a & 0xFFFF, 4) + QStringLiteral("  ");
        }
        lines << prefix + dumpLine(bytes, from, QStringLiteral(" "), QStringLiteral("  ;"), 0x21);
    }
    return lines;
}

QStringList memoTextLines(const QByteArray &bytes)
{
    QStringList lines;
    QString line;
    bool open = false;
    // CR is dropped wherever it stands and LF ends a line. Text after the last LF is added only if
    // there is some, so "a\n" gives one line and empty input gives none.
    for (char c : bytes) {
        if (c == '\r')
            continue;
        if (c == '\n') {
            lines << line;
            line.clear();
            open = false;
            continue;
        }
        line += QChar::fromLatin1(c);
        open = true;
    }
    if (open)
        lines << line;
    return lines;
}

QString timeStamp()
{
    return timeStamp(QDateTime::currentMSecsSinceEpoch());
}

QString timeStamp(qint64 msecsSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch).toString(QStringLiteral(" yy-MM-dd hh:mm:ss zzz "));
}

QString formatElapsed(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    // Minutes and seconds are not zero-padded: 3725000 ms gives "1:2:5", 65432 ms gives "1:5", and
    // 1234 ms gives "1.234 second".
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(seconds / 60 % 60).arg(seconds % 60);
    if (seconds >= 60)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1.%2 second").arg(seconds).arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

QString progressText(qint64 position, qint64 total)
{
    if (total == 0)
        return {};
    // `p` is in tenths of a percent, capped at 1000. Position 300 of 1024 gives 292, shown as
    // "29.2%(1/4)", where the counts are whole 256-byte blocks.
    const qint64 p = std::min<qint64>(position * 1000 / total, 1000);
    return QStringLiteral("Finished: %1.%2%(%3/%4)").arg(p / 10).arg(p % 10).arg(position / 256).arg(total / 256);
}

QString fileSizeText(qint64 size)
{
    // Only one thousands group is split off: 1234567 gives "1234,567" and 999 gives "0,999".
    return QStringLiteral("    File Size: %1,%2 bytes").arg(size / 1000).arg(size % 1000, 3, 10, QLatin1Char('0'));
}

std::optional<qint64> parseNumber(const QString &text)
{
    const auto v = tmk::rtl::tryStrToInt64(tmk::rtl::trim(text));
    // The range spans both the signed and the unsigned 32-bit reading, so -1 and FFFFFFFFh both
    // pass.
    if (!v || *v < -0x80000000LL || *v > 0xFFFFFFFFLL)
        return std::nullopt;
    return v;
}

QString formatFontJob(const FontJobLine &job)
{
    return QStringLiteral("%1 %2 %3")
        .arg(QString::number(job.command, 16).toUpper(), 2)
        .arg(QString::number(job.parameter, 16).toUpper(), 8)
        .arg(job.path);
}

std::optional<FontJobLine> parseFontJob(const QString &line)
{
    // The layout is fixed: two hex command digits, a blank at 2, eight hex parameter digits at 3
    // to 10, a blank at 11, and the path from 12 on. This is the layout `formatFontJob` writes
    // with right-aligned, blank-padded fields, which the trims here accept.
    if (line.size() < 13)
        return std::nullopt;
    bool okCommand = false, okParameter = false;
    FontJobLine job;
    job.command = line.mid(0, 2).trimmed().toUInt(&okCommand, 16);
    job.parameter = line.mid(3, 8).trimmed().toUInt(&okParameter, 16);
    job.path = tmk::rtl::trim(line.mid(12));
    if (!okCommand || !okParameter || job.path.isEmpty() || line[2] != u' ' || line[11] != u' ')
        return std::nullopt;
    return job;
}

quint32 wordAt(const QByteArray &bytes, int offset)
{
    // The caller must make sure `offset + 3` lies inside `bytes`; there is no bounds check here.
    return quint32(quint8(bytes[offset])) | quint32(quint8(bytes[offset + 1])) << 8 |
           quint32(quint8(bytes[offset + 2])) << 16 | quint32(quint8(bytes[offset + 3])) << 24;
}

namespace {

void setWordAt(QByteArray &bytes, int offset, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char(v >> (8 * i));
}

quint32 vectorSum(const QByteArray &image)
{
    quint32 sum = 0;
    // The eight vector words at 0 to 1Fh are summed with 32-bit wraparound.
    for (int i = 0; i < 8; ++i)
        sum += wordAt(image, 4 * i);
    return sum;
}

} // namespace

bool vectorChecksumValid(const QByteArray &image)
{
    return image.size() >= 32 && vectorSum(image) == 0;
}

BootFileCheck checkAndPatchBootFile(QByteArray &image)
{
    if (image.size() < 32)
        return BootFileCheck::TooShort;
    const quint32 sum = vectorSum(image);
    // If the sum is 10h, the word at 14h is lowered by 10h, which makes the vector sum zero. The
    // length word is checked only when the sum was already zero.
    if (sum != 0) {
        // The reserved vector at 14h carries the checksum; adjusting it by -sum zeroes the total.
        setWordAt(image, 0x14, wordAt(image, 0x14) - sum);
        return BootFileCheck::Accepted;
    }
    return wordAt(image, 4) == quint32(image.size()) ? BootFileCheck::Accepted : BootFileCheck::LengthInvalid;
}

bool updateFileValid(const QByteArray &file)
{
    if (file.size() < 256 || wordAt(file, 4) != quint32(file.size()))
        return false;
    quint32 sum = 0;
    // Only whole words count, so 1 to 3 trailing bytes are left out of the sum.
    for (int at = 0; at + 4 <= file.size(); at += 4)
        sum += wordAt(file, at);
    return sum == 0;
}

QByteArray uuEncodeLine(const QByteArray &bytes)
{
    const auto ch = [](quint32 v) { return v == 0 ? '`' : char(v + 0x20); };
    QByteArray line;
    // The length character is the count plus 20h, so 45 bytes give 'M'. Each 3-byte group becomes
    // four 6-bit characters, a zero value is written as a backquote instead of a blank, and a
    // short last group is padded with zero bytes.
    line += char(bytes.size() + 0x20);
    for (int i = 0; i < bytes.size(); i += 3) {
        quint32 group = 0;
        for (int k = 0; k < 3; ++k)
            group = group << 8 | (i + k < bytes.size() ? quint8(bytes[i + k]) : 0);
        for (int shift = 18; shift >= 0; shift -= 6)
            line += ch(group >> shift & 0x3F);
    }
    return line;
}

quint8 xorOf(const char *bytes, int count)
{
    quint8 x = 0;
    for (int i = 0; i < count; ++i)
        x ^= quint8(bytes[i]);
    return x;
}

QByteArray buildLoaderFrame(quint16 command, quint32 parameter, const QByteArray &data)
{
    QByteArray frame(12, '\0');
    frame[0] = '\x03';
    // Requests carry FFh as their second byte, while replies are checked for FEh. Byte 10 makes
    // the XOR of bytes 0 to 10 zero, which is the same header test `replyHeaderValid` applies to
    // replies.
    frame[1] = '\xFF';
    frame[2] = char(command);
    frame[3] = char(command >> 8);
    for (int i = 0; i < 4; ++i)
        frame[4 + i] = char(parameter >> (8 * i));
    frame[8] = char(data.size());
    frame[9] = char(data.size() >> 8);
    frame[10] = char(xorOf(frame.constData(), 10));
    frame[11] = char(xorOf(data.constData(), int(data.size())));
    return frame + data;
}

tmk::files::ReadBound bootFileBound()
{
    // 78000h is where `sectorOf` stops finding a flash sector.
    return {0x78000, QStringLiteral("a boot file")};
}

tmk::files::ReadBound updateFileBound()
{
    return {0x78000, QStringLiteral("an update file")};
}

tmk::files::ReadBound dataFileBound()
{
    return {16 * 1024 * 1024, QStringLiteral("a font or data file")};
}

bool readUserFile(const QString &path, const tmk::files::ReadBound &bound, QByteArray &bytes, QString *message)
{
    QString why;
    if (tmk::files::readAll(path, bytes, &why, bound))
        return true;
    // On failure `bytes` is always emptied. The message says the file is missing only if neither
    // the path nor a symlink with that name exists.
    bytes.clear();
    if (message)
        *message = QFileInfo::exists(path) || QFileInfo(path).isSymLink() ? tmk::files::namedReadError(path, why)
                                                                           : QStringLiteral("File: %1 not exist").arg(path);
    return false;
}

} // namespace romflash
