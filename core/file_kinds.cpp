/*
 * Defines the size bound that each file kind's readers pass to files::ReadBound. Text kinds add a
 * line cap, while binary kinds give only a byte size and a kind name for the refusal message.
 */
#include "file_kinds.h"

namespace tmk::kinds {

namespace {
constexpr qint64 kKB = 1024;
constexpr qint64 kMB = 1024 * kKB;

// A text bound sets the third field to true and carries a line cap; languageFile passes -1 as its
// cap.
files::ReadBound text(qint64 bytes, const char *kind, qint64 lines)
{
    return files::ReadBound{bytes, QString::fromUtf8(kind), true, lines};
}
files::ReadBound binary(qint64 bytes, const char *kind)
{
    // A binary bound fills only the size and the kind name; the other fields keep their defaults.
    return files::ReadBound{bytes, QString::fromUtf8(kind)};
}
} // namespace

files::ReadBound viewedText() { return binary(16 * kMB, "a text file shown in the viewer"); }
files::ReadBound languageFile() { return text(1 * kMB, "a language file", -1); }
files::ReadBound linkFile() { return binary(1 * kMB, "a link file"); }
files::ReadBound pluSheet() { return text(32 * kMB, "a PLU sheet", 100000); }
files::ReadBound pluList() { return text(40 * kMB, "a PLU list", 100000); }
files::ReadBound messageFile() { return text(64 * kMB, "a message file", 400000); }
files::ReadBound labelFile() { return binary(5 * kMB, "a label file"); }
files::ReadBound keyTable() { return text(64 * kKB, "a key table", 4096); }
files::ReadBound hotKeyLayout() { return binary(32 * kMB, "a hotkey layout"); }
files::ReadBound rebateMap() { return text(4 * kMB, "a rebate map", 100000); }
// The largest a 16-bit PLU count and message count describe (65535 messages of 256 bytes and
// 65535 records of at most 144) with the information blocks, about 25 MB; both programs.
files::ReadBound binaryPluFile() { return binary(26 * kMB, "a binary PLU file"); }
files::ReadBound departmentTable() { return binary(1 * kMB, "a department table"); }
files::ReadBound tableFile() { return binary(16 * kMB, "a table file"); }
// 65536 records of 261 bytes come to 17,104,896 bytes.
files::ReadBound downloadImage() { return binary(65536 * 261, "a download image"); }
files::ReadBound scaleProgram() { return binary(16 * kMB, "a scale program file"); }
files::ReadBound saleList() { return binary(256 * kMB, "a sale list"); }
files::ReadBound picture() { return binary(32 * kMB, "a picture"); }
files::ReadBound shortList() { return binary(1 * kMB, "a list file"); }

} // namespace tmk::kinds
