#pragma once
// Texts, numbers and file checks of the flash tool that need no port and no window: the log
// and memo hex dumps, time stamps and elapsed times, the numbers typed in the dialogs, the
// font job lines, the boot file check and patch, the update file check and the UU encoding of
// the boot loader's data lines.
#include "core/base/files.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace romflash {

// Log hex dump: 16 bytes a line, "    XX XX ..." with a wider gap after the eighth byte, then
// "    ;" and the bytes as characters (bytes at or below 20h as blanks). A short last line is
// padded so that its character column lines up.
QStringList logHexDump(const QByteArray &bytes);

// Memo hex dump: 16 bytes a line, optionally led by the address of the line ("HHHH-LLLL  ").
QStringList memoHexDump(const QByteArray &bytes, std::optional<quint32> address);
// Memo text: CR dropped, LF ends a line, the rest after the last LF is a line of its own.
QStringList memoTextLines(const QByteArray &bytes);

// `v` as `digits` upper-case hexadecimal digits, led by zeros.
QString hexDigits(quint32 v, int digits);

// " yy-MM-dd hh:mm:ss zzz " of the current local time (a blank at both ends), or of the local
// time at `msecsSinceEpoch`.
QString timeStamp();
QString timeStamp(qint64 msecsSinceEpoch);

// "1:2:3" from an hour up, "2:3" from a minute up, "12.034 second" below.
QString formatElapsed(qint64 ms);

// "Finished: 12.3%(4/32)"; empty when the total is 0.
QString progressText(qint64 position, qint64 total);

// "    File Size: 12,345 bytes".
QString fileSizeText(qint64 size);

// A number typed in a dialog: decimal, or hexadecimal after "0x", "0X" or "$"; blanks around
// are ignored. Values from -2^31 up to FFFFFFFFh.
std::optional<qint64> parseNumber(const QString &text);

// One line of the font job list: command and start parameter in hexadecimal and the file.
struct FontJobLine {
    quint32 command = 0;
    quint32 parameter = 0;
    QString path;
};
QString formatFontJob(const FontJobLine &job); // "%2x %8x %s"
std::optional<FontJobLine> parseFontJob(const QString &line);

// Boot file check before the ISP job, on the in-memory copy. A file whose eight vector words
// do not sum to zero gets the word at 14h set so that they do (the rule the LPC2000 boot ROM
// checks); a file that already sums to zero must carry its length in the word at offset 4.
enum class BootFileCheck { Accepted, TooShort, LengthInvalid };
BootFileCheck checkAndPatchBootFile(QByteArray &image);
// True when the eight vector words sum to zero (the boot ROM's valid-code test).
bool vectorChecksumValid(const QByteArray &image);
constexpr int kMaxBootFileSize = 4096;
// The last sector the ISP job prepares and erases must be a sector of the LPC2000 flash layout
// the tool knows (4 KB sectors 0..7, 32 KB sectors 8..21 up to 77FFFh).
constexpr int kMaxIspSector = 21;
inline bool ispSectorCountValid(int sectors) { return sectors >= 0 && sectors <= kMaxIspSector; }

// Update file check: at least 256 bytes, the word at offset 4 holds the length, and all whole
// 32-bit words sum to zero.
bool updateFileValid(const QByteArray &file);

// What a real file of each kind holds, for its reader. A boot or update file is a program for
// the CPU's flash, which ends at 77FFFh (480 KB) in the layout above; a font or data file, and
// a file sent to the port as it is, goes to the printer's data flash: 16 MB at most.
tmk::files::ReadBound bootFileBound();
tmk::files::ReadBound updateFileBound();
tmk::files::ReadBound dataFileBound();
// Reads a file the user named within `bound`. False with *message: "File: <path> not exist"
// when nothing is there, else the reader's reason (a device, a pipe, a file past the bound, the
// system's reason).
bool readUserFile(const QString &path, const tmk::files::ReadBound &bound, QByteArray &bytes, QString *message);

// Little-endian 32-bit word at `offset` (the caller makes sure it is inside).
quint32 wordAt(const QByteArray &bytes, int offset);

// One UU-encoded data line of the boot loader (at most 45 bytes): the count plus 20h, then
// four characters per three bytes, a 6-bit value v written as v + 20h and 0 as "`".
QByteArray uuEncodeLine(const QByteArray &bytes);

// A loader frame from the tool to the printer: 03h FFh, command, parameter, data length, the
// header check (XOR of bytes 0..9), the data check (XOR of the data) and the data.
QByteArray buildLoaderFrame(quint16 command, quint32 parameter, const QByteArray &data);
quint8 xorOf(const char *bytes, int count);

} // namespace romflash
