// Today's bytes on the scale wire, pinned for the same inputs in every program that writes or
// reads them: TMK5824 (scale_link/), Itemdesk (plu_manager/) and, for identification and label
// records, Tagsmith (label_editor/). One table per codec kind: PLU records, PLU blocks and the
// price record, message blocks and message images, key records, .PLU files, font codes of
// names, identification blocks, label record addresses and Tagsmith's label upload requests.
//
// A row where the programs agree holds one value that each of them must give. A row where they
// give different bytes for the same input is named for the difference (P3_..., M2_..., the ids
// of issue 35's wire inventory) and holds each program's bytes, so the commit that settles a
// difference edits exactly that row (and merges its values into one once the programs agree).
//
// Literals: hex bytes, 'text' for ASCII, hh*n for n bytes hh, hh..kk for bytes counting up or
// down by one; a failure prints what the program gave in the same notation.
#include "scale_rig.h"
#include "test_support.h"

#include "core/base/files.h"
#include "core/language.h"
#include "core/plu_line.h"
#include "core/message_block.h"
#include "core/plu_sheet.h"
#include "core/plu_wire.h"
#include "core/records.h"
#include "label_editor/label_transfer.h"
#include "plu_manager/download_images.h"
#include "plu_manager/plu_binary_file.h"
#include "plu_manager/scale_connection.h"
#include "plu_manager/scale_description.h"
#include "core/font_codes.h"
#include "scale_link/download_images.h"
#include "core/font_codes.h"
#include "scale_link/key_images.h"
#include "scale_link/label_images.h"
#include "scale_link/scale_transfer.h"
#include "scale_link/transfer_run.h"

#include <QDateTime>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

using tmk::TPlu;
using testsupport::TempFolder;

namespace {

// ------------------------------------------------------------------ literals

int hexValue(char c)
{
    // Digits give 0..9 and the letters A..F in either case give 10..15, so "7b" and "7B" read
    // alike.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // Any other character gives -1, which H's scan loop takes as the end of a run of hex digits.
    return -1;
}

// The bytes of a literal (see the top of the file); blanks, '|' and ',' only separate.
QByteArray H(std::string_view s)
{
    // Tokens are read left to right into `out`: quoted text, a run of hex digit pairs, or one pair
    // followed by *n or ..kk. A malformed token stops parsing with a test failure and returns the
    // bytes read so far.
    QByteArray out;
    size_t i = 0;
    // Called only once the scan has found two hex digits at `at`; "7B" gives 7*16+11 = 123.
    const auto byteAt = [&](size_t at) { return hexValue(s[at]) * 16 + hexValue(s[at + 1]); };
    while (i < s.size()) {
        const char c = s[i];
        // Separators carry no bytes, so "00 01", "0001" and "00,01" give the same two bytes, and a
        // sum written as "| D601" loses its bar here.
        if (c == ' ' || c == '\n' || c == '|' || c == ',') {
            ++i;
            continue;
        }
        // Quoted text is copied byte for byte up to the next quote. There is no escape, so a
        // literal cannot hold a quote character, which is why lit does not quote a stretch that
        // contains one.
        if (c == '\'') {
            const size_t end = s.find('\'', i + 1);
            // A quote without a closing partner ends parsing with the bytes read so far and no
            // failure.
            if (end == std::string_view::npos)
                break;
            out.append(s.data() + i + 1, qsizetype(end - i - 1));
            i = end + 1;
            continue;
        }
        // j runs to the end of the hex digits starting at i; the character found there decides
        // which form the token takes.
        size_t j = i;
        while (j < s.size() && hexValue(s[j]) >= 0)
            ++j;
        // An empty run (a stray character such as '*' or 'x') or an odd number of digits is
        // reported. For example "2020*3" reads 20 20 as plain pairs and then fails at '*', because
        // a count is taken only after a single byte.
        if (j == i || (j - i) % 2 != 0) {
            ADD_FAILURE() << "bad literal at " << i << ": " << s;
            return out;
        }
        // hh*n gives n copies of the one byte before '*'; "20*31" appends 31 blanks.
        if (j < s.size() && s[j] == '*' && j - i == 2) {
            size_t k = j + 1;
            int n = 0;
            // The count is decimal; with no digits after '*' it stays 0 and nothing is appended.
            while (k < s.size() && s[k] >= '0' && s[k] <= '9')
                n = n * 10 + (s[k++] - '0');
            out.append(n, char(byteAt(i)));
            i = k;
        } else if (s.substr(j, 2) == ".." && j - i == 2) {
            const int from = byteAt(i), to = byteAt(j + 2);
            for (int v = from;; v += from <= to ? 1 : -1) {
                out.append(char(v));
                if (v == to)
                    break;
            }
            // j points at the first '.', so j + 4 is just past the two digits of kk.
            i = j + 4;
        } else {
            // A plain run is read as consecutive pairs, so "00001299" gives the four bytes 00 00
            // 12 99.
            for (size_t k = i; k < j; k += 2)
                out.append(char(byteAt(k)));
            i = j;
        }
    }
    return out;
}

// Gives two uppercase hex digits, the form that H reads and that the failure messages print.
std::string hex2(quint8 b)
{
    static const char d[] = "0123456789ABCDEF";
    return {d[b >> 4], d[b & 15]};
}

// The literal of bytes: runs of 4 or more as hh*n, counting runs of 6 or more as hh..kk, ASCII of
// 4 or more characters quoted, the rest hex.
std::string lit(const QByteArray &b)
{
    // `hex` gathers consecutive single bytes with no blank between them, so a CR LF shows as
    // "0D0A". put flushes it before any other token so that the bytes keep their order in the
    // output.
    std::string out, hex;
    const auto put = [&](const std::string &token) {
        if (!hex.empty()) {
            out += (out.empty() ? "" : " ") + hex;
            hex.clear();
        }
        out += (out.empty() ? "" : " ") + token;
    };
    const auto at = [&](qsizetype k) { return quint8(b[k]); };
    // Gives the length of the run of bytes equal to b[k] from k on; for an index inside b it is at
    // least 1.
    const auto sameRun = [&](qsizetype k) {
        qsizetype e = k;
        while (e < b.size() && at(e) == at(k))
            ++e;
        return e - k;
    };
    qsizetype i = 0;
    while (i < b.size()) {
        const qsizetype same = sameRun(i);
        qsizetype step = 1;
        // A counting run starts only where the next byte differs by exactly one. `step` then grows
        // while each further difference stays the same, +1 or -1.
        if (i + 1 < b.size() && std::abs(int(at(i + 1)) - int(at(i))) == 1) {
            const int d = int(at(i + 1)) - int(at(i));
            while (i + step < b.size() && int(at(i + step)) - int(at(i + step - 1)) == d)
                ++step;
        }
        // Counting runs are tried before equal runs and text: "abcdef" prints as 61..66, while
        // "abcde" (five bytes) goes on to the text test and prints as 'abcde'.
        if (step >= 6) {
            put(hex2(at(i)) + ".." + hex2(at(i + step - 1)));
            i += step;
            continue;
        }
        // Four or more equal bytes print as hh*n, so 31 blanks print as 20*31; three or fewer go
        // on to the text and hex tests.
        if (same >= 4) {
            put(hex2(at(i)) + '*' + std::to_string(same));
            i += same;
            continue;
        }
        qsizetype j = i;
        // The text stretch takes printable ASCII other than the quote. It stops before a byte that
        // starts a run of four equal bytes, so that run gets its own hh*n token: "APPLE" followed
        // by 31 blanks prints as 'APPLE' 20*31.
        while (j < b.size() && at(j) >= 0x20 && at(j) < 0x7F && at(j) != '\'' && sameRun(j) < 4)
            ++j;
        // Shorter printable stretches stay hex, so "AB" prints as 4142.
        if (j - i >= 4) {
            put('\'' + b.mid(i, j - i).toStdString() + '\'');
            i = j;
            continue;
        }
        // A byte that no other form took joins the pending hex run.
        hex += hex2(at(i++));
    }
    // A trailing hex run is flushed here, because no later token calls put to flush it.
    if (!hex.empty())
        out += (out.empty() ? "" : " ") + hex;
    return out;
}

// A file of 261-byte records, one line a record: "cc @aaaa data | sum", the address as a
// number; "@aaaa..bbbb" stands for records at consecutive addresses with the same command and
// bytes (blank records, whose sum bytes stay FFh FFh).
QByteArray records(std::string_view text)
{
    // Each non-blank line expands to one or more 261-byte records: command, address low byte,
    // address high byte, 256 data bytes and 2 sum bytes.
    QByteArray out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // Leading blanks are dropped, which lets the raw-string tables indent their record lines.
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        if (line.empty())
            continue;
        // '@' ends the command, and the first blank after it ends the address range; a line
        // missing either one is reported.
        const size_t at = line.find('@');
        const size_t blank = at == std::string_view::npos ? at : line.find(' ', at);
        if (blank == std::string_view::npos) {
            ADD_FAILURE() << "bad record line: " << line;
            return out;
        }
        // The command is the hex before '@' and must be one byte; for example "62 " gives 62h.
        const QByteArray command = H(line.substr(0, at));
        const std::string_view range = line.substr(at + 1, blank - at - 1);
        // Everything after the range, data and "| sum", must come to 258 bytes: 256 data bytes and
        // 2 sum bytes, with H skipping the '|'.
        const QByteArray rest = H(line.substr(blank));
        const QByteArray first = H(range.substr(0, 4));
        // In a range such as "0000..00C4" the last address starts at offset 6 of the range text; a
        // single address serves as both first and last.
        const QByteArray last = range.size() > 4 ? H(range.substr(6, 4)) : first;
        if (command.size() != 1 || first.size() != 2 || last.size() != 2 || rest.size() != 258) {
            ADD_FAILURE() << "bad record line: " << line;
            return out;
        }
        // The address is written big-endian in the text, as in "01FE", and stored low byte first
        // below, so record 01FE starts with its command, then FE, then 01.
        const int a = quint8(first[0]) << 8 | quint8(first[1]), z = quint8(last[0]) << 8 | quint8(last[1]);
        // A range gives z - a + 1 records with the same command and bytes; "62 @0000..00C4" gives
        // 197 records.
        for (int address = a; address <= z; ++address)
            out += command + char(address) + char(address >> 8) + rest;
    }
    return out;
}

// Gives four hex digits, high byte first, the way record lines and heads write addresses.
std::string address4(int a) { return hex2(quint8(a >> 8)) + hex2(quint8(a)); }

std::string recordLines(const QByteArray &file)
{
    std::string out;
    // Whole records are listed as lines; a remainder shorter than a record is listed at the end.
    const qsizetype n = file.size() / 261;
    for (qsizetype r = 0; r < n;) {
        const QByteArray rec = file.mid(r * 261, 261);
        // Addresses are stored low byte first, at bytes 1 and 2 of the record.
        const int address = quint8(rec[1]) | quint8(rec[2]) << 8;
        qsizetype e = r + 1;
        // A run of records with one command, the same data and sum, and addresses going up by one
        // folds into a single "@aaaa..bbbb" line. This undoes the expansion in records, so a range
        // line of a table comes back as one line.
        while (e < n && file.at(e * 261) == rec[0] && file.mid(e * 261 + 3, 258) == rec.mid(3)
               && (quint8(file[e * 261 + 1]) | quint8(file[e * 261 + 2]) << 8) == address + (e - r))
            ++e;
        out += "    " + hex2(quint8(rec[0])) + " @" + address4(address);
        if (e - r > 1)
            out += ".." + address4(address + int(e - r) - 1);
        // The data prints through lit, and the sum prints as its two bytes in stored order, for
        // example "| D601".
        out += ' ' + lit(rec.mid(3, 256)) + " | " + hex2(quint8(rec[259])) + hex2(quint8(rec[260])) + '\n';
        r = e;
    }
    // Bytes past the last whole record are listed with their count, so a file of an unexpected
    // length still shows in full.
    if (file.size() % 261)
        out += "    and " + std::to_string(file.size() % 261) + " bytes: " + lit(file.right(file.size() % 261)) + '\n';
    return out;
}

// The literal of a 64-byte PLU record, split at its fields: name 0..35, LF code 36..38, then
// bytes 39, 40, 41, 42, price 43..46, 47, shelf time 48..49, 50, 51, fixed weight 52..54, 55,
// tare 56..58 and item code 59..63.
std::string pluLit(const QByteArray &r)
{
    // Any size other than 64 bytes prints as a plain literal.
    if (r.size() != 64)
        return lit(r);
    // Each field goes through lit on its own, so no run crosses a field boundary and the output
    // keeps the field spacing of the table rows.
    std::string out = lit(r.left(36));
    static const std::pair<int, int> fields[] = {{36, 3}, {39, 1}, {40, 1}, {41, 1}, {42, 1}, {43, 4}, {47, 1},
                                                  {48, 2}, {50, 1}, {51, 1}, {52, 3}, {55, 1}, {56, 3}, {59, 5}};
    for (const auto &[at, n] : fields)
        out += ' ' + lit(r.mid(at, n));
    return out;
}

// What a row compares: bytes, a PLU record, a file of records, a PLU block record, or a text.
enum class Form { Bytes, Plu, Records, PluBlock, Text };

// PLU rows read like byte rows, and PLU block rows read like record rows; the forms differ only in
// how show prints a failure.
QByteArray parse(Form form, const char *want)
{
    switch (form) {
    case Form::Bytes:
    case Form::Plu: return H(want);
    case Form::Records:
    case Form::PluBlock: return records(want);
    // Text rows compare the characters as they stand.
    case Form::Text: return QByteArray(want);
    }
    return {};
}

// Prints what a program gave in the notation of its table, so the failure message can be pasted
// into the row.
std::string show(Form form, const QByteArray &b)
{
    switch (form) {
    case Form::Bytes: return lit(b);
    case Form::Plu: return pluLit(b);
    case Form::Records: return '\n' + recordLines(b);
    case Form::PluBlock:
        // A single block record prints as its command and address, its four 64-byte slots from
        // offsets 3, 67, 131 and 195 split at their fields, and its sum from offsets 259 and 260.
        // Records of other sizes print as record lines.
        if (b.size() == 261)
            return hex2(quint8(b[0])) + " @" + address4(quint8(b[1]) | quint8(b[2]) << 8) + " | "
                   + pluLit(b.mid(3, 64)) + " | " + pluLit(b.mid(67, 64)) + " | " + pluLit(b.mid(131, 64)) + " | "
                   + pluLit(b.mid(195, 64)) + " | " + hex2(quint8(b[259])) + hex2(quint8(b[260]));
        return '\n' + recordLines(b);
    case Form::Text: return b.toStdString();
    }
    return {};
}

// Fails with the offsets where the bytes differ and what the program gave, in the literal
// notation, ready to be put in the row.
void pinned(Form form, const std::string &row, const char *program, const QByteArray &got, const char *want)
{
    // The wanted value is parsed again on each call; a literal that fails to parse adds its own
    // failure besides the mismatch.
    const QByteArray w = parse(form, want);
    if (got == w)
        return;
    std::string diff;
    // Text rows show only the whole text a program gave, while the byte forms also list the first
    // offsets that differ.
    if (form != Form::Text) {
        int told = 0;
        // At most 8 differing offsets are listed, scanning up to the longer of the two values; an
        // offset past the end of one side shows "--".
        for (qsizetype i = 0; i < std::max(got.size(), w.size()) && told < 8; ++i) {
            const std::string g = i < got.size() ? hex2(quint8(got[i])) : "--";
            const std::string p = i < w.size() ? hex2(quint8(w[i])) : "--";
            if (g == p)
                continue;
            ++told;
            // For record files the offset is also given as a record and a byte within it: offset
            // 600 is record 2, byte 78.
            const std::string where =
                form == Form::Records ? " (record " + std::to_string(i / 261) + ", byte " + std::to_string(i % 261) + ")" : "";
            diff += "\n  byte " + std::to_string(i) + where + ": " + g + ", pinned " + p;
        }
        // The sizes are listed even when the two values differ only in length.
        diff += "\n  size " + std::to_string(got.size()) + ", pinned " + std::to_string(w.size());
    }
    ADD_FAILURE() << row << ": " << program << " gives other bytes than pinned" << diff << "\n  " << program
                  << " gives: " << show(form, got);
}

// A row of two programs: `second` null means both give `first`. A row that holds two values is
// named for the difference it shows and its values differ.
void pinnedPair(Form form, const std::string &row, const char *names[2], const QByteArray got[2], const char *first,
                const char *second)
{
    // The names of difference rows start with one or more id prefixes such as "P6_" or "L1_L2_",
    // followed by a letter or digit; "AllFields" does not match.
    static const QRegularExpression difference(QStringLiteral("^([A-Z][0-9]+_)+[A-Za-z0-9]"));
    // The naming rule and the check below apply to rows holding two values. Both use EXPECT, so
    // both programs are still compared when a check fails.
    if (second) {
        EXPECT_TRUE(difference.match(QString::fromStdString(row)).hasMatch())
            << row << " holds two values but is not named for a difference (P3_..., M2_...)";
        // The values are compared after parsing, so two literals spelled differently that give the
        // same bytes count as one value.
        EXPECT_NE(parse(form, first), parse(form, second))
            << row << ": both values are the same; the row is one value now";
    }
    pinned(form, row, names[0], got[0], first);
    // A null second value makes the second program answer to the first value.
    pinned(form, row, names[1], got[1], second ? second : first);
}

// This is the usual pair of programs for the codec tables, in the order the rows hold their
// values.
void pinnedTmkItemdesk(Form form, const std::string &row, const QByteArray &tmk, const QByteArray &itemdesk,
                       const char *wantTmk, const char *wantItemdesk)
{
    static const char *names[2] = {"TMK5824", "Itemdesk"};
    const QByteArray got[2] = {tmk, itemdesk};
    pinnedPair(form, row, names, got, wantTmk, wantItemdesk);
}

// ------------------------------------------------------------------ the programs

// The identification block of a scale: all zero but for `set`; a 5120-PLU scale answers the
// descending pattern in bytes 1..255, a scale without PLU limit "KN1.00" in bytes 1..6.
enum class Base { Plain, Descending, NoLimit };
QByteArray idBlock(Base base, std::initializer_list<std::pair<int, int>> set = {})
{
    // The block has 256 bytes, zero except where a base or `set` fills them.
    QByteArray b(256, '\0');
    // Byte k holds 256 - k: byte 1 is FFh, byte 25 is E7h and byte 255 is 01h, while byte 0 is
    // left for `set`.
    if (base == Base::Descending)
        for (int k = 1; k < 256; ++k)
            b[k] = char(256 - k);
    // Bytes 1..6 take the six characters "KN1.00".
    if (base == Base::NoLimit)
        b.replace(1, 6, "KN1.00");
    // Pairs of offset and value are applied after the base, so they override it, as at byte 0 of
    // kn5120.
    for (const auto &[at, value] : set)
        b[at] = char(value);
    return b;
}

// The scales of the tables, by message model (Itemdesk's numbers).
const QByteArray kn197 = idBlock(Base::Plain);
const QByteArray kn1221 = idBlock(Base::Plain, {{0, 0xAA}});
const QByteArray kn20000 = idBlock(Base::Plain, {{0, 0xAA}, {7, 0xAA}});
const QByteArray knMapped = idBlock(Base::Plain, {{8, 0x02}});
// Bytes 10 and 11 hold 012Ch, which is 300.
const QByteArray knStated = idBlock(Base::Plain, {{9, 0xAB}, {10, 0x01}, {11, 0x2C}});   // 300 messages
const QByteArray kn5120 = idBlock(Base::Descending, {{0, 0xAA}});
const QByteArray kt = idBlock(Base::NoLimit, {{0, 0xAA}, {8, 0x50}});
const QByteArray ktStated = idBlock(Base::NoLimit, {{8, 0x50}, {9, 0xAB}, {10, 0x01}, {11, 0x2C}});
const QByteArray km = idBlock(Base::NoLimit, {{0, 0xAA}});
// Byte 25 holds 30, the name length that the comment names.
const QByteArray kn30 = idBlock(Base::Plain, {{0, 0xAA}, {25, 30}});   // 30-byte names

// The glyph stand-in of both programs: character code, then bytes counting from 02h, so a cell
// cut, shifted or taken for another shows.
QByteArray standInCell(quint16 code)
{
    // Each cell is 72 bytes, the size the font rows step by.
    QByteArray cell(72, '\0');
    cell[0] = char(code >> 8);
    cell[1] = char(code);
    // Bytes 2..71 hold their own offsets, 02h..47h, which lit prints as "02..47" in the font rows;
    // a cell filled only in part prints shorter, as "02..0F".
    for (int i = 2; i < 72; ++i)
        cell[i] = char(i);
    return cell;
}

// One set of inputs for both programs.
struct Inputs {
    QByteArray id = kn1221;                    // what the scale answers to identification
    QString language = QStringLiteral("ENGLISH");
    // These are switches each program gets in its own settings; the rows set them through their
    // lambdas.
    bool fullCode = false, useMessage2 = false, ice = false, recommend = false;
    // The LF code length in digits, passed to both programs and, in the key table, to the key
    // builder.
    int lfcodeLen = 6;
    QByteArray charList;                       // LFZK.DAT (LFZKFULL.DAT with fullCode)
    // CHINESE maps to area CHINA and every other language to ENGLAND, the same way for both
    // programs.
    QString area() const
    {
        return language == QLatin1String("CHINESE") ? QStringLiteral("CHINA") : QStringLiteral("ENGLAND");
    }
};

// Collects status output for TMK5824's builder: text lines are kept in `all`, which is cleared
// when a run begins, and row marks and counts are dropped.
class Sink : public tmk5824::StatusSink {
public:
    void beginRun() override { all.clear(); }
    void setRowMark(int, char) override {}
    void addLine(const QString &text) override { all << text; }
    void showCount(const QString &, int, int) override {}
    QStringList lines() const override { return all; }
    QStringList all;
};

// Members are built in declaration order, so the folder, settings, profile, fonts, sink and texts
// exist before `builder` is constructed with references to them.
struct Tmk {
    TempFolder dir;
    Sink sink;
    tmk::LanguageFile texts{QStringLiteral("/nonexistent/none.lng")};
    tmk5824::ImageSettings settings;
    tmk5824::ScaleProfile profile;
    tmk::FontCodeMap fonts;
    tmk5824::ImageBuilder builder{dir.path(), settings, profile, fonts, sink, texts};

    // The constructor fills the settings the builder already refers to, then loads the character
    // list and decodes the identification.
    explicit Tmk(const Inputs &s)
    {
        settings.code = s.language;
        settings.area = s.area();
        settings.isFullCode = s.fullCode;
        settings.useMessage2 = s.useMessage2;
        settings.showIce = s.ice;
        settings.showRecomdays = s.recommend;
        settings.lfcodeLen = s.lfcodeLen;
        // The line rules take the same ice and recommend flags as the image settings.
        settings.line.showIce = s.ice;
        settings.line.showRecommendDays = s.recommend;
        // The character list file is written only when the row gives one, under the name the
        // fullCode flag selects, and before LoadCharList reads the folder.
        if (!s.charList.isEmpty())
            dir.write(s.fullCode ? QStringLiteral("LFZKFULL.DAT") : QStringLiteral("LFZK.DAT"), s.charList);
        tmk5824::LoadCharList(fonts, dir.path(), s.fullCode);
        fonts.setGlyphDrawer(standInCell);
        // The identification goes last because it is given the count of codes loaded from the
        // character list.
        tmk5824::ApplyIdentification(profile, s.id, fonts.loadedCount());
    }
    // What the PLU images pack their records with.
    tmk::wire::PluWireContext context() { return tmk5824::PluWireContextFor(settings, profile, &fonts); }
    // The 64-byte PLU record as the PLU images carry it.
    QByteArray slot(const TPlu &p) { return tmk::wire::packPluRecord(p, context(), tmk::wire::tmk5824WireRules()); }
    // Reads a file that the builder wrote into the temporary folder.
    QByteArray image(const char *name) const { return dir.read(QString::fromLatin1(name)); }
};

// Set up from the same Inputs as Tmk. DownloadImages gets pointers to the settings, sheet and
// fonts held here; because it is declared last, it is destroyed before them.
struct Itemdesk {
    TempFolder dir;
    itemdesk::ItemdeskSettings settings;
    itemdesk::PluSheet sheet;
    itemdesk::ScaleFontCodes fonts;
    std::unique_ptr<itemdesk::DownloadImages> images;

    explicit Itemdesk(const Inputs &s)
    {
        // The folder path, with a trailing slash, serves as the program directory.
        settings.exeDir = dir.path() + u'/';
        settings.languageCode = s.language;
        settings.areaCode = s.area();
        settings.isFullCode = s.fullCode;
        settings.useMessage2 = s.useMessage2;
        // The sheet's rules carry the flags that TMK5824 keeps in its image settings.
        itemdesk::SheetRules rules;
        rules.languageCode = s.language;
        rules.areaCode = s.area();
        rules.useMessage2 = s.useMessage2;
        rules.lfcodeLen = s.lfcodeLen;
        rules.showIce = s.ice;
        rules.showRecommendDays = s.recommend;
        sheet.setRules(rules);
        if (!s.charList.isEmpty())
            dir.write(s.fullCode ? QStringLiteral("LFZKFULL.DAT") : QStringLiteral("LFZK.DAT"), s.charList);
        fonts.LoadLfzkCharList(dir.path(), s.fullCode);
        fonts.renderer = standInCell;
        // The build begins after the renderer is set, so glyphs are drawn by standInCell.
        fonts.beginBuild();
        images = std::make_unique<itemdesk::DownloadImages>(
            itemdesk::DownloadImages::Env{dir.path(), &settings, &sheet, &fonts, {}});
        // The identification goes last, given the size of the code table loaded from the character
        // list.
        itemdesk::ApplyIdentification(images->description, s.id, int(fonts.codeTable().size()));
        // useMessage2 is set on the images object as well as on the settings.
        images->useMessage2 = s.useMessage2;
    }
    // Packs a block at address 1 with p in the first slot and three empty PLUs, then cuts out that
    // slot: bytes 3..66, past the command and the two address bytes.
    QByteArray slot(const TPlu &p) { return images->PackPluBlock(1, {p, TPlu{}, TPlu{}, TPlu{}}).mid(3, 64); }
    QByteArray image(const char *name) const { return dir.read(QString::fromLatin1(name)); }
};

// A PLU with every field the wire carries set.
TPlu apple()
{
    // Every value set here is nonzero, so describe lists each of them, and the reading rows expect
    // the same list.
    TPlu p;
    p.Name = "APPLE";
    p.LfCode = 123;
    p.Code = "2468";
    p.BarcodeType = 7;
    p.UnitPrice = 1299;
    p.WeightUnit = 4;
    p.DeptNo = 5;
    p.Tare = 0.015;
    p.ShelfTime = -3;
    p.PackageType = 2;
    p.FixedWeight = 0.5;
    p.Tolerance = 5;
    p.MessageNo = 300;
    p.Message2No = 9;
    p.PcsType = 1;
    p.MultiLabel = 2;
    p.RebateNo = 3;
    p.RecommendDays = 300;
    p.IcePercent = 12.5;
    return p;
}

// The fields of a PLU that are not at their defaults, in record order.
std::string describe(const TPlu &p)
{
    // Names and values come in a fixed order, separated by blanks; a row's expected text lists the
    // same fields in the same order.
    std::string out;
    const auto field = [&](const char *name, const std::string &value) {
        out += (out.empty() ? "" : " ") + std::string(name) + '=' + value;
    };
    // A byte field prints quoted when every byte is printable ASCII other than a quote, and as a
    // literal otherwise; an empty field is left out.
    const auto bytes = [&](const char *name, const QByteArray &b) {
        if (!b.isEmpty())
            field(name, std::all_of(b.begin(), b.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '\''; })
                            ? '\'' + b.toStdString() + '\''
                            : lit(b));
    };
    // A number prints only when it is nonzero, with up to 15 significant digits, so 0.015 prints
    // as 0.015 and 12.5 as 12.5.
    const auto number = [&](const char *name, double v) {
        if (v != 0)
            field(name, QString::number(v, 'g', 15).toStdString());
    };
    bytes("Name", p.Name);
    number("Lf", p.LfCode);
    bytes("Code", p.Code);
    number("Barcode", p.BarcodeType);
    number("Price", p.UnitPrice);
    number("Unit", p.WeightUnit);
    number("Dept", p.DeptNo);
    number("Tare", p.Tare);
    number("Shelf", p.ShelfTime);
    number("Package", p.PackageType);
    number("Fixed", p.FixedWeight);
    number("Tolerance", p.Tolerance);
    number("Message", p.MessageNo);
    number("Message2", p.Message2No);
    number("Pcs", p.PcsType);
    number("Multi", p.MultiLabel);
    number("Rebate", p.RebateNo);
    number("Account", p.AccountTotal);
    number("Hotkey", p.HotKey);
    bytes("Date", p.DateText);
    number("BarcodeFlag", p.BarcodeFlag);
    number("Extra", p.ExtraValue);
    number("Nutrition", p.NutritionFlag);
    number("Recommend", p.RecommendDays);
    number("Ice", p.IcePercent);
    return out;
}

// Gives the bytes of a std::string, for Text rows.
QByteArray text(const std::string &s) { return QByteArray::fromStdString(s); }

} // namespace

// ------------------------------------------------------------------ PLU records

// The 64-byte PLU record of both programs (TMK5824's PackPluWire, Itemdesk's slot of
// PackPluBlock), checked on every scale of `scales` with the same bytes.
TEST(WirePins, PluRecords)
{
    // `small` holds the two scales of the Message2OnSmallModels row, and `others` the scales on
    // which AllFields is checked.
    const std::vector<QByteArray> others = {kn1221, kn20000, knStated, kt, km};
    const std::vector<QByteArray> small = {kn197, knMapped};
    // A row names the scales it runs on and edits the Inputs and the apple() PLU before packing; a
    // null `itemdesk` means both programs must give `tmk`.
    struct Row {
        const char *name;
        std::vector<QByteArray> scales;
        std::function<void(Inputs &, TPlu &)> set;
        const char *tmk;
        const char *itemdesk = nullptr;
    };
    // Each row is checked once for each scale in its list, with the scale's index in the reported
    // name.
    const Row rows[] = {
        {"AllFields", others, [](Inputs &, TPlu &) {},
         "'APPLE' 20*31 000123 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 0000002468"},
        {"NameLayout30", {kn30}, [](Inputs &, TPlu &) {},
         "'APPLE' 20*25 FF 00*5 000123 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 0000002468"},
        // The descending pattern of a 5120-PLU scale has E7h in byte 25: both take 30-byte names.
        {"NameLayoutOf5120Scales", {kn5120}, [](Inputs &, TPlu &) {},
         "'APPLE' 20*25 FF 00*5 000123 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 0000002468"},
        {"SriLankaLayout", {kn1221},
         [](Inputs &s, TPlu &p) {
             // With SRI LANKA the ten-character item code is split, as the row shows: its first
             // five characters sit beside the name and its last five in the item code field.
             s.language = QStringLiteral("SRI LANKA");
             p.Code = "ABCDEFGHIJ";
         },
         "'APPLE' 20*25 'ABCDE' 01 000123 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 'FGHIJ'"},
        {"RecommendDaysLayout", {kn1221}, [](Inputs &s, TPlu &) { s.recommend = true; },
         "'APPLE' 20*29 A12C 000123 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 0000002468"},
        {"P6_EmptyNameLayout30", {kn30}, [](Inputs &, TPlu &p) { p.Name.clear(); },
         "00*36 000123 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 0000002468",
         "00*30 FF 00*5 000123 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 0000002468"},
        {"P6_EmptyNameRecommendDays", {kn1221}, [](Inputs &s, TPlu &p) { s.recommend = true; p.Name.clear(); },
         "00*36 000123 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 0000002468",
         "00*34 A12C 000123 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 0000002468"},
        {"P6_EmptyNameSriLanka", {kn1221},
         [](Inputs &s, TPlu &p) {
             s.language = QStringLiteral("SRI LANKA");
             p.Name.clear();
             p.Code = "ABCDEFGHIJ";
         },
         "00*36 000123 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 'FGHIJ'",
         "00*30 'ABCDE' 01 000123 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 'FGHIJ'"},
        {"EmptySlot", {kn1221, kn30}, [](Inputs &s, TPlu &p) { s.ice = true; p = TPlu{}; },
         "00*64"},
        {"IceMode", {kn1221}, [](Inputs &s, TPlu &) { s.ice = true; },
         "'APPLE' 20*31 000123 02 03 05 07 00001299 14 0380 2C 01 000500 85 0F401F 0000002468"},
        {"P1_HalfUnitsRounded", {kn1221},
         [](Inputs &, TPlu &p) {
             p.WeightUnit = 5;
             p.Tare = 0.25;
             p.FixedWeight = 0.45;
         },
         "'APPLE' 20*31 000123 02 03 05 07 00001299 15 0380 2C 01 000004 85 000002 0000002468"},
        {"P1_HalfUnitsRoundedIceMode", {kn1221},
         [](Inputs &s, TPlu &p) {
             s.ice = true;
             p.WeightUnit = 5;
             p.Tare = 0.25;
             p.IcePercent = 0.05;
         },
         "'APPLE' 20*31 000123 02 03 05 07 00001299 15 0380 2C 01 000005 85 020000 0000002468"},
        {"P2_IceModeTareMask", {kn1221}, [](Inputs &s, TPlu &p) { s.ice = true; p.Tare = 20; },
         "'APPLE' 20*31 000123 02 03 05 07 00001299 14 0380 2C 01 000500 85 204E1F 0000002468"},
        {"RebateSelection", {kn1221}, [](Inputs &, TPlu &p) { p.RebateNo = 130; },
         "'APPLE' 20*31 000123 02 82 05 07 00001299 14 0380 2C 01 000500 85 000015 0000002468"},
        {"NegativeRebate", {kn1221}, [](Inputs &, TPlu &p) { p.RebateNo = quint8(-10); },
         "'APPLE' 20*31 000123 02 8A 05 07 00001299 14 0380 2C 01 000500 85 000015 0000002468"},
        {"P4_ItemCodeWithNonDigit", {kn1221}, [](Inputs &, TPlu &p) { p.Code = "12A4"; },
         "'APPLE' 20*31 000123 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 0000001214"},
        {"ItemCodeTenDigits", {kn1221}, [](Inputs &, TPlu &p) { p.Code = "0012345678"; },
         "'APPLE' 20*31 000123 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 0012345678"},
        {"Message2OnSmallModels", small, [](Inputs &, TPlu &) {},
         "'APPLE' 20*31 000123 02 03 05 07 00001299 14 0380 2C 09 000500 85 000015 0000002468"},
        {"UseMessage2", {kn197, kn1221, kt}, [](Inputs &s, TPlu &) { s.useMessage2 = true; },
         "'APPLE' 20*31 000123 02 03 05 07 00001299 14 0380 2C 09 000500 85 000015 0000002468"},
        {"SixDigitWeights", {kn1221},
         [](Inputs &, TPlu &p) {
             // With weight unit 0 the six-digit values appear digit for digit in the fixed weight
             // and tare fields.
             p.WeightUnit = 0;
             p.FixedWeight = 150000;
             p.Tare = 123456;
         },
         "'APPLE' 20*31 000123 02 03 05 07 00001299 10 0380 2C 01 150000 85 123456 0000002468"},
        {"P8_BarcodeFlagInBit7", {kn1221}, [](Inputs &, TPlu &p) { p.BarcodeFlag = 1; },
         "'APPLE' 20*31 000123 02 03 05 87 00001299 14 0380 2C 01 000500 85 000015 0000002468"},
        {"P8_BarcodeTypeAbove127", {kn1221}, [](Inputs &, TPlu &p) { p.BarcodeType = 200; },
         "'APPLE' 20*31 000123 02 03 05 C8 00001299 14 0380 2C 01 000500 85 000015 0000002468"},
        {"PackageType4", {kn1221}, [](Inputs &, TPlu &p) { p.PackageType = 4; p.Tolerance = 3; },
         "'APPLE' 20*31 000123 02 03 05 07 00001299 14 0380 2C 01 000500 23 000015 0000002468"},
        {"PackageType5", {kn1221}, [](Inputs &, TPlu &p) { p.PackageType = 5; p.Tolerance = 20; },
         "'APPLE' 20*31 000123 02 03 05 07 00001299 14 0380 2C 01 000500 B4 000015 0000002468"},
        {"P9_PackageOutOfRange", {kn1221}, [](Inputs &, TPlu &p) { p.PackageType = 7; p.Tolerance = 8; },
         "'APPLE' 20*31 000123 02 03 05 07 00001299 14 0380 2C 01 000500 08 000015 0000002468"},
        // A tolerance the package byte cannot carry beside the type leaves the slot empty.
        {"ToleranceBeyondPackageByte", {kn1221, kn197}, [](Inputs &, TPlu &p) { p.PackageType = 4; p.Tolerance = 8; },
         "00*64"},
        {"ToleranceBeyondFiveBits", {kn1221}, [](Inputs &, TPlu &p) { p.PackageType = 7; p.Tolerance = 40; },
         "00*64"},
        {"P11_NameCutSplitsDoubleByte", {kn1221}, [](Inputs &, TPlu &p) { p.Name = QByteArray(35, 'N') + "\xB0\xA1"; },
         "4E*35 20 000123 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 0000002468"},
        {"P12_RecommendDaysAbove4095", {kn1221},
         [](Inputs &s, TPlu &p) {
             // 5000 does not fit in 12 bits, where 4095 is the largest value; the row holds the
             // bytes both programs give.
             s.recommend = true;
             p.RecommendDays = 5000;
         },
         "'APPLE' 20*29 B388 000123 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 0000002468"},
        {"LfCodeOfSevenDigits", {kn1221}, [](Inputs &s, TPlu &p) { s.lfcodeLen = 7; p.LfCode = 1234567; },
         "'APPLE' 20*31 12D687 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 0000002468"},
        {"LfcodeLen7", {kn1221}, [](Inputs &s, TPlu &) { s.lfcodeLen = 7; },
         "'APPLE' 20*31 00007B 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 0000002468"},
        {"OverlongNumbers", {kn1221},
         [](Inputs &, TPlu &p) {
             // Each value has more digits than its field holds; the row shows the digits that
             // remain, such as 23456789 of the price.
             p.UnitPrice = 123456789;
             p.DeptNo = 123;
             p.ShelfTime = 40000;
         },
         "'APPLE' 20*31 000123 02 03 23 07 23456789 14 409C 2C 01 000500 85 000015 0000002468"},
    };
    // Every row and scale gets fresh Inputs and freshly built programs, so the fonts or
    // identification of one case do not reach the next.
    for (const Row &row : rows) {
        for (size_t k = 0; k < row.scales.size(); ++k) {
            Inputs s;
            s.id = row.scales[k];
            TPlu p = apple();
            row.set(s, p);
            Tmk tmk(s);
            Itemdesk itemdesk(s);
            // The scale's index in the row's list is part of the reported name; "EmptySlot on
            // scale 1" is the kn30 case.
            pinnedTmkItemdesk(Form::Plu, std::string(row.name) + " on scale " + std::to_string(k), tmk.slot(p),
                              itemdesk.slot(p), row.tmk, row.itemdesk);
        }
    }
}

// Itemdesk's reading of uploaded PLU records (TMK5824 reads none back): the fields, and "bad
// package" when the package byte names no type.
TEST(WirePins, PluRecordsReadByItemdesk)
{
    // Each row gives a record in literal notation and the fields Itemdesk reads from it, as
    // describe prints them.
    struct Row {
        const char *name;
        QByteArray scale;
        std::function<void(Inputs &)> set;
        const char *record;
        const char *fields;
    };
    // The ice-mode record, with the same bytes as the IceMode row of the packing table.
    const char *const ice = "'APPLE' 20*31 000123 02 03 05 07 00001299 14 0380 2C 01 000500 85 0F401F 0000002468";
    const Row rows[] = {
        {"AllFields", kn1221, [](Inputs &) {},
         "'APPLE' 20*31 000123 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 0000002468",
         "Name='APPLE' Lf=123 Code='2468' Barcode=7 Price=1299 Unit=4 Dept=5 Tare=0.015 Shelf=-3 Package=2"
         " Fixed=0.5 Tolerance=5 Message=300 Pcs=1 Multi=2 Rebate=3"},
        {"Message2OnSmallModels", kn197, [](Inputs &) {},
         "'APPLE' 20*31 000123 02 03 05 07 00001299 14 0380 2C 09 000500 85 000015 0000002468",
         "Name='APPLE' Lf=123 Code='2468' Barcode=7 Price=1299 Unit=4 Dept=5 Tare=0.015 Shelf=-3 Package=2"
         " Fixed=0.5 Tolerance=5 Message=44 Message2=9 Pcs=1 Multi=2 Rebate=3"},
        {"NameLayout30", kn30, [](Inputs &) {},
         "'APPLE' 20*25 FF 00*5 000123 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 0000002468",
         "Name='APPLE' Lf=123 Code='2468' Barcode=7 Price=1299 Unit=4 Dept=5 Tare=0.015 Shelf=-3 Package=2"
         " Fixed=0.5 Tolerance=5 Message=300 Pcs=1 Multi=2 Rebate=3"},
        {"RecommendDays", kn1221, [](Inputs &s) { s.recommend = true; },
         "'APPLE' 20*29 A12C 000123 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 0000002468",
         "Name='APPLE' Lf=123 Code='2468' Barcode=7 Price=1299 Unit=4 Dept=5 Tare=0.015 Shelf=-3 Package=2"
         " Fixed=0.5 Tolerance=5 Message=300 Pcs=1 Multi=2 Rebate=3 Recommend=300"},
        {"SriLanka", kn1221, [](Inputs &s) { s.language = QStringLiteral("SRI LANKA"); },
         "'APPLE' 20*25 'ABCDE' 01 000123 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 'FGHIJ'",
         "Name='APPLE' Lf=123 Code='ABCDEFGHIJ' Barcode=7 Price=1299 Unit=4 Dept=5 Tare=0.015 Shelf=-3 Package=2"
         " Fixed=0.5 Tolerance=5 Message=300 Pcs=1 Multi=2 Rebate=3"},
        {"IceMode", kn1221, [](Inputs &s) { s.ice = true; }, ice,
         "Name='APPLE' Lf=123 Code='2468' Barcode=7 Price=1299 Unit=4 Dept=5 Tare=0.015 Shelf=-3 Package=2"
         " Fixed=0.5 Tolerance=5 Message=300 Pcs=1 Multi=2 Rebate=3 Ice=12.5"},
        {"SignMagnitudeRebateAndBarcodeFlag", kn1221, [](Inputs &) {},
         "'APPLE' 20*31 000123 02 FE 05 87 00001299 14 0380 2C 01 000500 85 000015 0000002468",
         "Name='APPLE' Lf=123 Code='2468' Barcode=7 Price=1299 Unit=4 Dept=5 Tare=0.015 Shelf=-3 Package=2"
         " Fixed=0.5 Tolerance=5 Message=300 Pcs=1 Multi=2 Rebate=254 BarcodeFlag=1"},
        {"SixDigitWeights", kn1221, [](Inputs &) {},
         "'APPLE' 20*31 000123 02 03 05 07 00001299 10 0380 2C 01 150000 85 123456 0000002468",
         "Name='APPLE' Lf=123 Code='2468' Barcode=7 Price=1299 Dept=5 Tare=123456 Shelf=-3 Package=2 Fixed=150000"
         " Tolerance=5 Message=300 Pcs=1 Multi=2 Rebate=3"},
        {"PackageByte28h", kn1221, [](Inputs &) {},
         "'APPLE' 20*31 000123 02 03 05 07 00001299 14 0380 2C 01 000500 28 000015 0000002468",
         "Name='APPLE' Lf=123 Code='2468' Barcode=7 Price=1299 Unit=4 Dept=5 Tare=0.015 Shelf=-3"
         " Fixed=0.5 Tolerance=8 Message=300 Pcs=1 Multi=2 Rebate=3"},
        {"PackageByteE0h", kn1221, [](Inputs &) {},
         "'APPLE' 20*31 000123 02 03 05 07 00001299 14 0380 2C 01 000500 E0 000015 0000002468",
         "Name='APPLE' Lf=123 Code='2468' Barcode=7 Price=1299 Unit=4 Dept=5 Tare=0.015 Shelf=-3 Fixed=0.5"
         " Message=300 Pcs=1 Multi=2 Rebate=3 bad package"},
        {"ItemCodeNibbleAboveNine", kn1221, [](Inputs &) {},
         "'APPLE' 20*31 000123 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 000000121F",
         "Name='APPLE' Lf=123 Code='1210' Barcode=7 Price=1299 Unit=4 Dept=5 Tare=0.015 Shelf=-3 Package=2"
         " Fixed=0.5 Tolerance=5 Message=300 Pcs=1 Multi=2 Rebate=3"},
    };
    for (const Row &row : rows) {
        Inputs s;
        s.id = row.scale;
        row.set(s);
        // Itemdesk is set up from the row's scale and switches before it reads the record.
        Itemdesk itemdesk(s);
        const QByteArray record = H(row.record);
        bool badPackage = false;
        // ParsePluRecord takes a pointer to the record's bytes, here those of `record`, which
        // stays alive across the call.
        const auto *d = reinterpret_cast<const quint8 *>(record.constData());
        const TPlu p = itemdesk.images->ParsePluRecord(d, &badPackage);
        // The bad-package flag is appended to the described fields so that it takes part in the
        // comparison.
        pinned(Form::Text, row.name, "Itemdesk", text(describe(p) + (badPackage ? " bad package" : "")), row.fields);
    }
}

// ------------------------------------------------------------------ PLU blocks and addresses

namespace {

// Command and address of each record, runs at consecutive addresses as cc@aaaa..bbbb and
// repeats of one address as cc@aaaa*n.
std::string heads(const QList<std::pair<int, int>> &list)
{
    // Groups consecutive entries into one token: if the second entry equals the first, the group
    // counts repeats of one address; otherwise it covers addresses going up by one.
    std::string out;
    for (qsizetype i = 0; i < list.size();) {
        qsizetype e = i + 1;
        const auto [command, address] = list[i];
        // The grouping is chosen from the first two entries: 257 records 0B at 0000 give
        // "0B@0000*257", and 256 records 01 at 0200..02FF give "01@0200..02FF".
        const bool same = e < list.size() && list[e] == list[i];
        while (e < list.size() && list[e].first == command
               && list[e].second == (same ? address : address + int(e - i)))
            ++e;
        out += (out.empty() ? "" : " ") + hex2(quint8(command)) + '@' + address4(address);
        // A group of one entry prints with no suffix.
        if (e - i > 1)
            out += same ? '*' + std::to_string(e - i) : ".." + address4(address + int(e - i) - 1);
        i = e;
    }
    return out;
}

std::string heads(const QByteArray &file)
{
    QList<std::pair<int, int>> list;
    // Only whole 261-byte records are read, each as a command and a little-endian address.
    for (qsizetype i = 0; i + 261 <= file.size(); i += 261)
        list.append({quint8(file[i]), quint8(file[i + 1]) | quint8(file[i + 2]) << 8});
    return heads(list);
}

// Gives PLUs named 'A', 'B', ... with LF codes 1, 2, ..., and the other fields of apple().
std::vector<TPlu> lettered(int count)
{
    std::vector<TPlu> plus;
    for (int k = 0; k < count; ++k) {
        TPlu p = apple();
        p.Name = QByteArray(1, char('A' + k));
        p.LfCode = k + 1;
        plus.push_back(p);
    }
    return plus;
}

} // namespace

TEST(WirePins, PluBlocks)
{
    // PLU block records: command 1 at the address, 11 at address 0; a slot without PLU stays 0.
    struct BlockRow {
        // A block row packs `count` lettered PLUs at `address`.
        const char *name;
        int address, count;
        const char *tmk;
        const char *itemdesk = nullptr;
    };
    const BlockRow blocks[] = {
        {"ThreePlusAndAnEmptySlot", 0x200, 3,
         "01 @0200"
         " | 41 20*35 000001 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 0000002468"
         " | 42 20*35 000002 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 0000002468"
         " | 43 20*35 000003 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 0000002468"
         " | 00*64 | F015"},
        {"AddressZeroTakesCommand11", 0, 4,
         "0B @0000"
         " | 41 20*35 000001 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 0000002468"
         " | 42 20*35 000002 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 0000002468"
         " | 43 20*35 000003 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 0000002468"
         " | 44 20*35 000004 02 03 05 07 00001299 14 0380 2C 01 000500 85 000015 0000002468 | 4B1D"},
    };
    for (const BlockRow &row : blocks) {
        Inputs s;
        Tmk tmk(s);
        Itemdesk itemdesk(s);
        // TMK5824 packs a span of exactly `count` PLUs, while Itemdesk packs a fixed array of four
        // whose remaining slots stay default PLUs; the rows pin both as the same bytes.
        const std::vector<TPlu> plus = lettered(row.count);
        const QByteArray t = tmk::wire::packPluBlock(row.address, std::span(plus.data(), size_t(row.count)), tmk.context(),
                                                     tmk::wire::tmk5824WireRules());
        std::array<TPlu, 4> four{};
        std::copy(plus.begin(), plus.end(), four.begin());
        pinnedTmkItemdesk(Form::PluBlock, row.name, t, itemdesk.images->PackPluBlock(row.address, four), row.tmk,
                          row.itemdesk);
    }

    // The PLU image of 1027 PLUs (one block more than the first PLU area holds) by scale, and
    // the update image as its records go to the scale (TMK5824 sends UPLU records as built,
    // Itemdesk's sender puts command 11 and address 0 in place).
    struct AddressRow {
        const char *name;
        QByteArray scale;
        const char *tmk;
        const char *itemdesk = nullptr;
    };
    const AddressRow addresses[] = {
        // TMK5824 sends every PLU of an update; Itemdesk the first 1024 of a 1024-PLU scale.
        {"P14_Scale1024", kn1221,
         "image 01@0200..02FF update 0B@0000*257",
         "image 01@0200..02FF update 0B@0000*256"},
        {"Scale5120", kn5120,
         "image 01@0200..02FF 01@0400 update 0B@0000*257"},
        {"ScaleWithoutLimit", kt,
         "image 0B@0000 01@0001..0100 update 0B@0000*257"},
    };
    // Builds 1027 PLUs named P1..P1027, with LF code and price both equal to the PLU's number.
    QList<TPlu> plus;
    for (int i = 1; i <= 1027; ++i) {
        TPlu p;
        p.Name = "P" + QByteArray::number(i);
        p.LfCode = i;
        p.UnitPrice = i;
        p.WeightUnit = 4;
        plus << p;
    }
    for (const AddressRow &row : addresses) {
        Inputs s;
        s.id = row.scale;
        Tmk tmk(s);
        Itemdesk itemdesk(s);
        const QString sheet = tmk.dir.file(QStringLiteral("shop.TXP"));
        // The image is built from the list of PLUs.
        ASSERT_TRUE(tmk.builder.BuildPLUImage(sheet, plus));
        // PLU.USR is read now, before BuildUpdatePLUImage writes PLU.USR again.
        const QByteArray tmkImage = tmk.image("PLU.USR");
        // The update image is built from a sheet file, so the list is written out first.
        ASSERT_TRUE(tmk::writePluSheet(sheet, plus, tmk.settings.line));
        ASSERT_TRUE(tmk.builder.BuildUpdatePLUImage(sheet));
        // Both images of TMK5824 reduce to their command and address heads.
        const std::string tmkHeads = "image " + heads(tmkImage) + " update " + heads(tmk.image("PLU.USR"));

        // Itemdesk's images come from its sheet rows: BuildDownloadFiles(false) writes PLU.USR and
        // BuildDownloadFiles(true) writes UPLU.USR.
        itemdesk.sheet.loadRows(plus);
        ASSERT_TRUE(itemdesk.images->BuildDownloadFiles(false)) << itemdesk.images->problems().join(u' ').toStdString();
        const QByteArray itemdeskImage = itemdesk.image("PLU.USR");
        ASSERT_TRUE(itemdesk.images->BuildDownloadFiles(true));
        QList<std::pair<int, int>> update;
        // The update's heads are taken from the blocks Itemdesk plans to send, with the command
        // and address its sender puts in place, rather than from the file's own bytes.
        const QList<itemdesk::PlannedBlock> planned = itemdesk::PlanFileBlocks(
            itemdesk::KindUpdatePlu, itemdesk.image("UPLU.USR"), -1, itemdesk.images->description, itemdesk.settings);
        for (const itemdesk::PlannedBlock &b : planned)
            update.append({b.command, b.address});
        const std::string itemdeskHeads = "image " + heads(itemdeskImage) + " update " + heads(update);
        pinnedTmkItemdesk(Form::Text, row.name, text(tmkHeads), text(itemdeskHeads), row.tmk, row.itemdesk);
    }

    // TMK5824's price record (command 14, sub-code 6): 36 PLUs of LF code and price.
    TPlu big = apple();
    // `big` has a seven-digit LF code and a nine-digit price, wider than those of apple().
    big.LfCode = 1234567;
    big.UnitPrice = 123456789;
    // The two PLUs take 7 bytes each, 3 for the LF code and 4 for the price, which leaves 242 of
    // the 256 data bytes zero.
    pinned(Form::Records, "PriceRecord", "TMK5824", tmk::wire::packPriceRecord(std::array{apple(), big}, 7),
         "    0E @0006 00007B0000129912D68723456789 00*242 | 0104");
}

// ------------------------------------------------------------------ message blocks

namespace {

// n lines of `width` letters, line k of the letter 'a' + k, joined with CR LF.
QByteArray lines(int n, int width)
{
    // For example, lines(2, 3) gives "aaa\r\nbbb".
    QList<QByteArray> l;
    for (int k = 0; k < n; ++k)
        l << QByteArray(width, char('a' + k));
    return l.join("\r\n");
}

// A long message of n bytes: 'a' for its first 250 bytes (the first text block), then 'b', 'c',
// ... for each further 256.
QByteArray longText(int n)
{
    // longText(300) is 250 'a' and 50 'b'; longText(1024) is 250 'a', 256 each of 'b', 'c' and
    // 'd', and 6 'e', as the Long1024 row shows.
    QByteArray t;
    for (int i = 0; i < n; ++i)
        t += char(i < 250 ? 'a' : 'b' + (i - 250) / 256);
    return t;
}

} // namespace

// The 256-byte message block of a text already in scale codes, which both programs write with
// core's formatMessageBlock; and its reader parseMessageBlock (Itemdesk's; TMK5824 reads no
// message blocks).
TEST(WirePins, MessageBlocks)
{
    // Each row gives a text already in scale codes and the block core writes for it; the second
    // table reads blocks back.
    struct Row {
        const char *name;
        QByteArray text;
        const char *bytes;
    };
    const Row rows[] = {
        {"Empty", "", "FF 00*255"},
        {"Short", "HELLO", "00*7 'HELLO' 00*244"},
        {"TwoLines", "AB\r\nCD", "0B 00*6 'AB' FFFF 'CD' 00*243"},
        {"EightLines", lines(8, 3),
         "0C 11 16 1B 20 25 2A 'aaa' FFFF 'bbb' FFFF 'ccc' FFFF 'ddd' FFFF 'eee' FFFF 'fff' FFFF 'ggg' FFFF 'hhh'"
         " 00*211"},
        // Lines 2..8 start at bytes 0..6, lines 9..16 at bytes 248..255.
        {"SixteenLines", lines(16, 3),
         "0C 11 16 1B 20 25 2A 'aaa' FFFF 'bbb' FFFF 'ccc' FFFF 'ddd' FFFF 'eee' FFFF 'fff' FFFF 'ggg' FFFF 'hhh'"
         " FFFF 'iii' FFFF 'jjj' FFFF 'kkk' FFFF 'lll' FFFF 'mmm' FFFF 'nnn' FFFF 'ooo' FFFF 'ppp' 00*163"
         " 2F 34 39 3E 43 48 4D 52"},
        {"Length241", QByteArray(241, 'a'), "00*7 61*241 00*8"},
        {"M1_Length242", QByteArray(242, 'a'), "00*7 61*241 00*8"},
        {"M1_Length247", QByteArray(247, 'a'), "00*7 61*241 00*8"},
        {"M1_Length248", QByteArray(248, 'a'), "00*7 61*241 00*8"},
        {"M1_Length249", QByteArray(249, 'a'), "00*7 61*241 00*8"},
        {"M1_LineBreakAtTheEnd", QByteArray(240, 'a') + "\r\nb", "00*7 61*240 00*9"},
        // The text stops at byte 247; lines 9..16 start in bytes 248..255.
        {"SixteenLinesOfLongText", lines(16, 14),
         "17 27 37 47 57 67 77 61*14 FFFF 62*14 FFFF 63*14 FFFF 64*14 FFFF 65*14 FFFF 66*14 FFFF 67*14 FFFF 68*14"
         " FFFF 69*14 FFFF 6A*14 FFFF 6B*14 FFFF 6C*14 FFFF 6D*14 FFFF 6E*14 FFFF 6F*14 FFFF 70"
         " 87 97 A7 B7 C7 D7 E7 F7"},
        {"M2_ZeroLowByteCutsTmkMessage", H("A000 'AB' 0D0A 'CD'"), "0D 00*6 A000 'AB' FFFF 'CD' 00*241"},
    };
    // Both programs share formatMessageBlock, so one value per row is pinned under the name core.
    for (const Row &row : rows)
        pinned(Form::Bytes, row.name, "core", tmk::wire::formatMessageBlock(row.text), row.bytes);

    struct Read {
        const char *name;
        const char *block;
        const char *text;
    };
    const Read reads[] = {
        {"ReadAllFFh", "FF*256", ""},
        {"ReadFFhThenZeros", "FF 00*255", ""},
        {"ReadTwoLines", "0B 00*6 'AB' FFFF 'CD' 00*243", "'AB' 0D0A 'CD'"},
        {"ReadZeroLowByte", "00*7 A000 'AB' 00*245", "A000 'AB'"},
        {"ReadZeroLowByteAtTheEnd", "00*7 'AB' A000 00*245", "'AB' A000"},
        // A text of at most 8 lines reads on to byte 254 (TMK5824 writes up to 248 characters
        // there); a text on to byte 255 reads as its first 248.
        {"ReadTextUpTo255", "00*7 61*249", "61*248"},
        {"ReadTextUpTo254", "00*7 61*248 00", "61*248"},
        {"ReadEightLinesUpTo254", "0E 17 20 29 32 3B 44 61*5 FFFF 61*7 FFFF 61*7 FFFF 61*7 FFFF 61*7 FFFF 61*7 FFFF 61*7 FFFF 61*187 00",
         "61*5 0D0A 61*7 0D0A 61*7 0D0A 61*7 0D0A 61*7 0D0A 61*7 0D0A 61*7 0D0A 61*187"},
        {"ReadLateLineStarts", "0B 00*6 'AB' FFFF 'CD' 00*233 20*8", "'AB' 0D0A 'CD'"},
    };
    // Reading is pinned the same way: each row's block is parsed back to text, with CR LF between
    // lines.
    for (const Read &r : reads)
        pinned(Form::Bytes, r.name, "core", tmk::wire::parseMessageBlock(H(r.block)), r.text);
}

// MES.USR of both programs for the same messages and information texts: TMK5824 from the
// sheet's .MSG (16-line form) and .INFO, Itemdesk from the sheet's messages.
TEST(WirePins, MessageImages)
{
    // A row holds the messages, the optional info texts and the language, plus the MES.USR of each
    // program as record lines.
    struct Row {
        const char *name;
        QByteArray scale;
        QList<QByteArray> messages;
        const char *tmk;
        const char *itemdesk = nullptr;
        QString language = QStringLiteral("ENGLISH");
        // Info texts in the order seller, head, bottom, temporary; they default to empty.
        std::array<QByteArray, 4> info{};   // seller, head, bottom, temporary
    };
    // Three messages with an empty one in the middle, used by the rows that show how an empty
    // message is sent.
    const QList<QByteArray> three = {"HELLO", "", "WORLD"};
    const Row rows[] = {
        // Itemdesk writes the 197 blank records twice for an empty list.
        {"M6_EmptyList", kn1221, {},
         R"(
    62 @0000..00C4 FF*256 | FFFF
    02 @01FE FF 00*255 | 0002
    02 @01FF FF 00*255 | 0102)",
         R"(
    62 @0000..00C4 FF*256 | FFFF
    62 @0000..00C4 FF*256 | FFFF
    02 @01FE FF 00*255 | 0002
    02 @01FF FF 00*255 | 0102)"},
        {"M6_EmptyMessageInAList", kn1221, three,
         R"(
    62 @0000 00*7 'HELLO' 00*244 | D601
    62 @0002 00*7 'WORLD' 00*244 | EC01
    02 @01FE FF 00*255 | 0002
    02 @01FF FF 00*255 | 0102)",
         R"(
    62 @0000 00*7 'HELLO' 00*244 | D601
    62 @0001 FF*256 | FFFF
    62 @0002 00*7 'WORLD' 00*244 | EC01
    62 @0003..00C4 FF*256 | FFFF
    02 @01FE FF 00*255 | 0002
    02 @01FF FF 00*255 | 0102)"},
        {"ShortMessagesOnStatedCount", knStated, three,
         R"(
    62 @0000 00*7 'HELLO' 00*244 | D601
    62 @0002 00*7 'WORLD' 00*244 | EC01
    02 @01FE FF 00*255 | 0002
    02 @01FF FF 00*255 | 0102)"},
        // Both programs send a text of at most 8 lines and 248 characters in one record.
        {"Length245", knStated, {QByteArray(245, 'a')},
         R"(
    62 @0000 00*7 61*245 00*4 | 375D
    02 @01FE FF 00*255 | 0002
    02 @01FF FF 00*255 | 0102)"},
        {"Long249", knStated, {longText(249)},
         R"(
    62 @0000 00000100000001 00*249 | 6400
    79 @0000 F90000000600 61*249 00 | D15F
    02 @01FE FF 00*255 | 0002
    02 @01FF FF 00*255 | 0102)"},
        {"M3_Long250", knStated, {longText(250)},
         R"(
    62 @0000 00000100000001 00*249 | 6400
    79 @0000 FA0000000600 61*250 | 3360
    79 @0001 00*256 | 7A00
    02 @01FE FF 00*255 | 0002
    02 @01FF FF 00*255 | 0102)"},
        {"Long300", knStated, {longText(300)},
         R"(
    62 @0000 00000100000001 00*249 | 6400
    79 @0000 2C0100000600 61*250 | 665F
    79 @0001 62*50 00*206 | 9E13
    02 @01FE FF 00*255 | 0002
    02 @01FF FF 00*255 | 0102)"},
        {"M3_Long506ThenLong300", knStated, {longText(506), longText(300)},
         R"(
    62 @0000 00000100000001 00*249 | 6400
    79 @0000 FA0100000600 61*250 | 3460
    79 @0001 62*256 | 7A62
    79 @0002 00*256 | 7B00
    62 @0001 00000200030001 00*249 | 6900
    79 @0003 2C0100000600 61*250 | 695F
    79 @0004 62*50 00*206 | A113
    02 @01FE FF 00*255 | 0002
    02 @01FF FF 00*255 | 0102)"},
        {"Long1024", knStated, {longText(1024)},
         R"(
    62 @0000 00000100000001 00*249 | 6400
    79 @0000 000400000600 61*250 | 3D5F
    79 @0001 62*256 | 7A62
    79 @0002 63*256 | 7B63
    79 @0003 64*256 | 7C64
    79 @0004 65*6 00*250 | DB02
    02 @01FE FF 00*255 | 0002
    02 @01FF FF 00*255 | 0102)"},
        // These scales take no long messages: both programs send the first 248 characters of a
        // text of one line; the rows differ by M6, Itemdesk's blank records for the messages it
        // does not have.
        {"M6_LongOn197Messages", kn197, {"HELLO", longText(300)},
         R"(
    02 @0138 00*7 'HELLO' 00*244 | AF01
    02 @0139 00*7 61*248 00 | 345E
    02 @01FE FF 00*255 | 0002
    02 @01FF FF 00*255 | 0102)",
         R"(
    02 @0138 00*7 'HELLO' 00*244 | AF01
    02 @0139 00*7 61*248 00 | 345E
    62 @0002..00C4 FF*256 | FFFF
    02 @01FE FF 00*255 | 0002
    02 @01FF FF 00*255 | 0102)"},
        {"M6_LongOnMappedMessages", knMapped, {"HELLO", longText(300)},
         R"(
    02 @0138 00*7 'HELLO' 00*244 | AF01
    02 @0139 00*7 61*248 00 | 345E
    02 @01FE FF 00*255 | 0002
    02 @01FF FF 00*255 | 0102)",
         R"(
    02 @0138 00*7 'HELLO' 00*244 | AF01
    02 @0139 00*7 61*248 00 | 345E
    62 @0002..00C4 FF*256 | FFFF
    02 @01FE FF 00*255 | 0002
    02 @01FF FF 00*255 | 0102)"},
        {"M2_ChineseMessageWithZeroLowByte", knStated, {"\xC4\xE3" "AB"},
         R"(
    62 @0000 00*7 A0004142 00*245 | 8501
    02 @01FE FF 00*255 | 0002
    02 @01FF FF 00*255 | 0102)", nullptr, QStringLiteral("CHINESE")},
        // Itemdesk keeps its sheet's texts in Unicode: a lone lead byte does not reach its packer.
        {"C4_LoneLeadByteInMessage", knStated, {"AB\xB0"},
         R"(
    62 @0000 00*7 4142B0 00*246 | 9501
    02 @01FE FF 00*255 | 0002
    02 @01FF FF 00*255 | 0102)",
         R"(
    62 @0000 00*7 4142 00*247 | E500
    02 @01FE FF 00*255 | 0002
    02 @01FF FF 00*255 | 0102)", QStringLiteral("CHINESE")},
        {"InfoTextLength", knStated, {"HELLO"},
         R"(
    62 @0000 00*7 'HELLO' 00*244 | D601
    02 @01FE 00*7 68*248 00 | C165
    02 @01FF 00*7 'FOOT' 00*245 | 3A02)", nullptr, QStringLiteral("ENGLISH"), {"", QByteArray(250, 'h'), "FOOT", ""}},
        {"M7_TemporaryTextOnBrazilKt", ktStated, {"HELLO"},
         R"(
    62 @0000 00*7 'HELLO' 00*244 | D601
    02 @03F5 0F11131517191B 'SELLER' FF*14 00*229 | 4611
    02 @03F6 0D0F1113151719 'HEAD' FF*14 00*231 | 8410
    02 @03F7 0D0F1113151719 'FOOT' FF*14 00*231 | AB10)",
         R"(
    62 @0000 00*7 'HELLO' 00*244 | D601
    02 @03F5 00*7 'SELLER' 00*243 | C102
    02 @03F6 00*7 'HEAD' 00*245 | 0D02
    02 @03F7 00*7 'FOOT' 00*245 | 3402
    02 @03FB 00*7 'TEMP' 00*245 | 3602)", QStringLiteral("BRAZIL"), {"SELLER", "HEAD", "FOOT", "TEMP"}},
    };
    for (const Row &row : rows) {
        Inputs s;
        s.id = row.scale;
        s.language = row.language;
        // Every row gets the same one-character list, so the Chinese rows have a listed character.
        s.charList = "\xB0\xA1";
        Tmk tmk(s);
        Itemdesk itemdesk(s);
        // A BRAZIL row writes its .INFO with four blocks, the temporary text included.
        const bool fourBlocks = row.language == QLatin1String("BRAZIL");
        // TMK5824 reads its messages from a .MSG beside the sheet, written in the 16-line form and
        // only when the row has messages.
        if (!row.messages.isEmpty())
            tmk.dir.write(QStringLiteral("shop.MSG"), tmk::formatMessageFile(row.messages, 16, true));
        tmk::InfoTexts info;
        std::copy(row.info.begin(), row.info.end(), info.begin());
        // The .INFO is written for every row, empty texts included.
        tmk.dir.write(QStringLiteral("shop.INFO"), tmk::files::joinAnsiLines(tmk::infoFileLines(info, fourBlocks)));
        // The path passed is the sheet's, with the base name "shop" that the .MSG and .INFO above
        // carry.
        ASSERT_TRUE(tmk.builder.BuildMessageImage(tmk.dir.file(QStringLiteral("shop.TXP"))));

        // Itemdesk takes the same messages and info texts into its sheet through sheetText.
        for (const QByteArray &m : row.messages)
            itemdesk.sheet.messages << itemdesk::sheetText(m);
        for (int k = 0; k < 4; ++k)
            itemdesk.sheet.infoTexts[size_t(k)] = itemdesk::sheetText(row.info[size_t(k)]);
        // On failure, the problems Itemdesk collected are printed.
        ASSERT_TRUE(itemdesk.images->BuildMessageFile()) << itemdesk.images->problems().join(u' ').toStdString();
        pinnedTmkItemdesk(Form::Records, row.name, tmk.image("MES.USR"), itemdesk.image("MES.USR"), row.tmk,
                          row.itemdesk);
    }
}

// ------------------------------------------------------------------ key records

// Hotkey.hex of both programs for one key table: TMK5824 from a .Key file of 224 lines,
// Itemdesk from its list of 224 texts ("-1" no key).
TEST(WirePins, KeyRecords)
{
    // A row lists key texts by key number, and the other keys hold "-1"; lfcodeLen goes to both
    // programs.
    struct Row {
        const char *name;
        std::vector<QByteArray> scales;
        std::map<int, QString> keys;   // key number 1..224 -> text
        const char *tmk;
        const char *itemdesk = nullptr;
        int lfcodeLen = 6;
    };
    // `low` sets keys 1, 2, 84 and 224 and leaves keys 85..168 free, while `mid` sets keys inside
    // 85..168.
    const std::map<int, QString> low = {{1, "5"}, {2, "123456"}, {84, "7"}, {224, "9"}};
    const std::map<int, QString> mid = {{1, "5"}, {85, "11"}, {168, "12"}};
    const Row rows[] = {
        {"Keys85to168Empty", {kn1221, kn5120}, low,
         R"(
    02 @01FD 000005123456 00*245 07 00*4 | A801
    02 @00FD 00*256 | FF00)"},
        {"Keys85to168Set", {kn1221, kn5120}, mid,
         R"(
    02 @01FD 000005 00*253 | 0501
    02 @00FD 000011 00*248 12 00*4 | 2201)"},
        {"KeysWithoutLimit", {kt}, {{1, "5"}, {85, "11"}, {168, "12"}, {169, "13"}, {224, "9"}},
         R"(
    02 @03F8 000005 00*253 | 0201
    02 @03F9 000011 00*248 12 00*4 | 2101
    02 @03FA 000013 00*164 09 00*88 | 1B01)"},
        {"KeyTextsAsLfCodes", {kn1221},
         {{1, " 12 "}, {2, "abc"}, {3, "16777215"}, {4, "16777216"}, {5, "-5"}, {6, "0x10"}, {7, "1234567"}},
         // Under LfcodeLen 6 the codes of 7 and 8 digits would read back as other codes: free keys.
         R"(
    02 @01FD 000012 00*253 | 1201
    02 @00FD 00*256 | FF00)"},
        {"KeysLfcodeLen7", {kn1221}, {{1, "5"}, {2, "123456"}},
         R"(
    02 @01FD 00000501E240 00*250 | 2802
    02 @00FD 00*256 | FF00)", nullptr, 7},
    };
    for (const Row &row : rows) {
        for (size_t k = 0; k < row.scales.size(); ++k) {
            Inputs s;
            s.id = row.scales[k];
            s.lfcodeLen = row.lfcodeLen;
            Tmk tmk(s);
            Itemdesk itemdesk(s);
            // There are 224 texts, "-1" for a key without a PLU, indexed from 0, so key 1 is
            // texts[0].
            QStringList texts(224, QStringLiteral("-1"));
            for (const auto &[key, value] : row.keys)
                texts[key - 1] = value;
            // The .Key file holds the 224 texts as CR LF lines, with a CR LF after the last one,
            // in Latin-1.
            tmk.dir.write(QStringLiteral("shop.Key"), texts.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
            tmk5824::KeyImageSettings ks;
            ks.lfcodeLen = row.lfcodeLen;
            QString error;
            const QString keyFile = tmk.dir.file(QStringLiteral("shop.Key"));
            // TMK5824's builder is given the PLU type from the decoded identification and the
            // row's LF code length; on failure it prints its error text.
            ASSERT_TRUE(tmk5824::BuildKeyImage(tmk.dir.path(), keyFile, tmk.profile.PluType, ks, &error))
                << error.toStdString();
            ASSERT_TRUE(itemdesk.images->WriteHotkeyFileFromList(texts));
            // The two programs name the file Hotkey.hex and HOTKEY.hex respectively.
            pinnedTmkItemdesk(Form::Records, std::string(row.name) + " on scale " + std::to_string(k),
                              tmk.image("Hotkey.hex"), itemdesk.image("HOTKEY.hex"), row.tmk, row.itemdesk);
        }
    }
}

// ------------------------------------------------------------------ .PLU files

TEST(WirePins, PluFiles)
{
    // pear sets HotKey and AccountTotal, which apple() leaves unset, so the files carry those
    // fields too.
    TPlu pear;
    pear.Name = "PEAR";
    pear.LfCode = 8;
    pear.Code = "1";
    pear.UnitPrice = 5;
    pear.HotKey = 3;
    pear.AccountTotal = 77;
    const QList<TPlu> plus = {apple(), pear};

    // Written: TMK5824 version 251 (136-byte records), Itemdesk version 255 (144-byte records).
    tmk5824::BinaryPluFile file;
    file.plus = plus;
    // TMK5824 keeps three info texts, while Itemdesk's sheet keeps four, with the fourth left
    // empty below.
    file.info = {"", "HEAD", "FOOT"};
    const QByteArray v251 = tmk5824::encodeBinaryPluFile(file);
    Inputs s;
    Itemdesk itemdesk(s);
    itemdesk.sheet.loadRows(plus);
    itemdesk.sheet.infoTexts = {QString(), QStringLiteral("HEAD"), QStringLiteral("FOOT"), QString()};
    QByteArray v255;
    ASSERT_TRUE(itemdesk::encodePluBinary(itemdesk.sheet, v255));
    // The row holds each program's whole file, as the two programs write them.
    pinnedTmkItemdesk(Form::Bytes, "F1_FileVersions", v251, v255,
         "504CFB0000000200 'APPLE' 00*35 7B000000 '2468' 00*8"
         " 07000000130500000400000005000000B81E85EB51B88E3FFDFFFFFF02 00*9 E03F050000002C01000009010203 00*16"
         " 2C01 00*8 ')@PEAR' 00*36 0800000031 00*15 05 00*47 4D00000003 00*279 'HEAD' 00*252 'FOOT' 00*252",
         "504CFF0000000200 'APPLE' 00*35 7B000000 '2468' 00*8"
         " 07000000130500000400000005000000B81E85EB51B88E3FFDFFFFFF02 00*9 E03F050000002C01000009010203 00*34"
         " ')@PEAR' 00*36 0800000031 00*15 05 00*47 4D00000003 00*287 'HEAD' 00*252 'FOOT' 00*252");

    // Read: each program's reading of a file of each version (a 241 file: one 112-byte record).
    const auto tmkReads = [](const QByteArray &bytes) {
        // A refused file reads as "refused: " followed by the error. Otherwise each PLU prints as
        // describe gives it, followed by "; ", then the three info texts as literals, so an empty
        // text leaves two blanks, as in "info  / 'HEAD'".
        tmk5824::BinaryPluFile f;
        QString error;
        if (!tmk5824::decodeBinaryPluFile(bytes, f, &error))
            return "refused: " + error.toStdString();
        std::string out;
        for (const TPlu &p : f.plus)
            out += describe(p) + "; ";
        return out + "info " + lit(f.info[0]) + " / " + lit(f.info[1]) + " / " + lit(f.info[2]);
    };
    // Itemdesk's info texts print as plain text rather than literals, as in "info  / HEAD / FOOT".
    const auto itemdeskReads = [](const QByteArray &bytes) {
        itemdesk::PluSheet sheet;
        QString error;
        if (!itemdesk::decodePluBinary(sheet, bytes, &error))
            return "refused: " + error.toStdString();
        std::string out;
        for (const TPlu &p : sheet.plusForFile())
            out += describe(p) + "; ";
        return out + "info " + sheet.infoTexts[0].toStdString() + " / " + sheet.infoTexts[1].toStdString() + " / "
               + sheet.infoTexts[2].toStdString();
    };
    // A version 241 file built by hand: a header, one record for the PLU 'OLD', then three
    // 256-byte info blocks, the first holding HEAD.
    const QByteArray v241 = H("'PL' F100 0000 0100 'OLD' 00*37 00 '12345' 00*6 07000000 D2040000 04000000 05000000 00*4"
                              " 000000000000E03F FDFFFFFF 02000000 000000000000F83F 05000000 07000000 09000000"
                              " 00000000"
                              " 'HEAD' 00*252 00*256 00*256");
    struct Row {
        const char *name;
        QByteArray bytes;
        const char *tmk;
        const char *itemdesk;
    };
    const Row rows[] = {
        // Itemdesk refuses a version 251 file (it read it as 144-byte records, wrong rows).
        {"F2_Version251", v251,
         "Name='APPLE' Lf=123 Code='2468' Barcode=7 Price=1299 Unit=4 Dept=5 Tare=0.015 Shelf=-3 Package=2"
         " Fixed=0.5 Tolerance=5 Message=300 Message2=9 Pcs=1 Multi=2 Rebate=3 Recommend=300 Ice=12.5;"
         " Name='PEAR' Lf=8 Code='1' Price=5 Account=77 Hotkey=3; info  / 'HEAD' / 'FOOT'",
         "refused: This .PLU file is of version 251, which TMK5824 writes; Itemdesk reads versions 255 and 241."},
        {"F1_Version255", v255,
         "refused: not a PLU file of version 251",
         "Name='APPLE' Lf=123 Code='2468' Barcode=7 Price=1299 Unit=4 Dept=5 Tare=0.015 Shelf=-3 Package=2"
         " Fixed=0.5 Tolerance=5 Message=300 Message2=9 Pcs=1 Multi=2 Rebate=3 Ice=12.5; Name='PEAR' Lf=8"
         " Code='1' Price=5 Account=77 Hotkey=3; info  / HEAD / FOOT"},
        {"F1_Version241", v241,
         "refused: not a PLU file of version 251",
         "Name='OLD' Lf=1 Code='12345' Barcode=7 Price=1234 Unit=4 Dept=5 Tare=0.5 Shelf=-3 Package=2 Fixed=1.5"
         " Tolerance=5 Message=7 Message2=9; info HEAD /  / "},
    };
    // Each file is read by both programs, and the row holds each program's reading.
    for (const Row &row : rows)
        pinnedTmkItemdesk(Form::Text, row.name, text(tmkReads(row.bytes)), text(itemdeskReads(row.bytes)), row.tmk,
                          row.itemdesk);
}

// ------------------------------------------------------------------ font codes of names

namespace {

// n double-byte characters from C0A1h on (none of them in the tables' character lists).
QList<QByteArray> otherChars(int n)
{
    // Lead bytes count up from C0h and trail bytes run A1h..FEh, 94 per lead: otherChars(100)
    // gives 94 characters with lead C0h and 6 with lead C1h.
    QList<QByteArray> chars;
    for (int lead = 0xC0; chars.size() < n; ++lead)
        for (int trail = 0xA1; trail <= 0xFE && chars.size() < n; ++trail)
            chars << QByteArray(1, char(lead)) + char(trail);
    return chars;
}

// Names of 15 characters (30 bytes, what every name layout keeps) holding the characters in order.
QList<QByteArray> namesOf(const QList<QByteArray> &chars)
{
    // Cuts the characters into names of 15 joined characters: 512 characters give 34 full names
    // and one of 2, and 911 give 60 full names and one of 11.
    QList<QByteArray> names;
    for (qsizetype i = 0; i < chars.size(); i += 15)
        names << chars.mid(i, 15).join();
    return names;
}

} // namespace

// The scale codes of double-byte characters in PLU names (the name bytes of the PLU record),
// the user index (User.Idx) and the user glyphs (USER.FNT) from the glyph `from` on, after
// every name of the row went through the PLU record packer in order.
TEST(WirePins, FontCodesOfNames)
{
    // The three characters of the default list: B0A1h, B0A2h and B0A3h.
    const QByteArray list = "\xB0\xA1\xB0\xA2\xB0\xA3";
    struct Row {
        const char *name;
        QByteArray scale;
        QList<QByteArray> names;
        const char *tmk;
        const char *itemdesk = nullptr;
        QByteArray charList = "\xB0\xA1\xB0\xA2\xB0\xA3";
        bool fullCode = false;
        // The index of the first user glyph shown; earlier entries are skipped, at 2 bytes each in
        // the index and 72 bytes each in the font.
        int from = 0;
    };
    // Names that fill 512 and 911 user glyphs with characters that are not in the list.
    const QList<QByteArray> fill512 = namesOf(otherChars(512));
    const QList<QByteArray> fill911 = namesOf(otherChars(911));
    const Row rows[] = {
        {"ListedOn1024", kn1221, {"\xB0\xA2" "AB" "\xB0\xA3"},
         "name A71D4142A71E 20*30 index - glyphs -"},
        {"ListedOn5120", kn5120, {"\xB0\xA2" "AB" "\xB0\xA3"},
         "name A0014142A002 20*24 FF 00*5 index - glyphs -"},
        {"UserGlyphsOn1024", kn1221, {"\xC4\xE3\xC4\xE3\xB0\xA1\xC4\xE4"},
         "name A000A000A71CA001 20*28 index C4E3C4E4 glyphs C4E3 02..47 C4E4 02..47"},
        {"UserGlyphsOn5120", kn5120, {"\xC4\xE3\xC4\xE3\xB0\xA1\xC4\xE4"},
         "name B346B346A000B347 20*22 FF 00*5 index C4E3C4E4 glyphs C4E3 02..47 C4E4 02..47"},
        {"FullCodeKeepsCharacters", kn1221, {"\xC4\xE3\xB0\xA1"},
         "name C4E3B0A1 20*32 index - glyphs -", nullptr, list, true},
        {"ScaleWithoutLimitKeepsCharacters", kt, {"\xC4\xE3\xB0\xA1"},
         "name C4E3B0A1 20*32 index - glyphs -"},
        // A pair that is no double-byte character keeps its place in both programs' lists, so the
        // characters after it have the codes the scale's LFZK.FNT gives them.
        {"ForeignPairKeepsItsPlace", kn1221, {"\xB0\xA2"},
         "name A71E 20*34 index - glyphs -", nullptr, "\xB0\xA1\x81\x30\xB0\xA2"},
        // Names are blank-padded before they are coded: a lone lead byte takes the blank.
        {"LoneLeadByteInName", kn1221, {"AB\xB0"},
         "name 4142A000 20*32 index B020 glyphs B020 02..47"},
        {"C3_UserTableFull", kn5120, fill512 + QList<QByteArray>{otherChars(513).last() + "AB"},
         "name '??AB' 20*26 FF 00*5 index C5CA glyphs C5CA 02..47",
         "name 00*30 FF 00*5 index C5CA glyphs C5CA 02..47", list, false, 511},
        {"UserFontFillerAfter910Cells", kn1221, fill911,
         "name A384A385A386A387A388A389A38AA38BA38CA38DA38E 20*14 index C9E0C9E1 glyphs C9E0 02..47 C9E0 02..0F"
         " C9E1 02..47", nullptr, list, false, 909},
    };
    // Every row runs under CHINESE, with its own character list and fullCode switch.
    for (const Row &row : rows) {
        Inputs s;
        s.id = row.scale;
        s.language = QStringLiteral("CHINESE");
        s.charList = row.charList;
        s.fullCode = row.fullCode;
        Tmk tmk(s);
        Itemdesk itemdesk(s);
        QByteArray tmkName, itemdeskName;
        // Names pass through both packers in order on the same program objects, so user glyphs
        // gathered from earlier names stay. Only the last name's 36 bytes are kept.
        for (const QByteArray &name : row.names) {
            TPlu p = apple();
            p.Name = name;
            tmkName = tmk.slot(p).left(36);
            itemdeskName = itemdesk.slot(p).left(36);
        }
        // An empty index or font prints as "-"; with `from` at 909, the output skips 1818 index
        // bytes and 65448 font bytes.
        const auto out = [&](const QByteArray &name, const QByteArray &index, const QByteArray &font) {
            const auto bytes = [](const QByteArray &b) { return b.isEmpty() ? std::string("-") : lit(b); };
            return text("name " + bytes(name) + " index " + bytes(index.mid(2 * row.from)) + " glyphs "
                        + bytes(font.mid(72 * row.from)));
        };
        pinnedTmkItemdesk(Form::Text, row.name, out(tmkName, tmk.fonts.userIndex(), tmk.fonts.userFont()),
                          out(itemdeskName, itemdesk.fonts.userIndex(), itemdesk.fonts.userFont()), row.tmk, row.itemdesk);
    }
}

// ------------------------------------------------------------------ identification

// The identification block as each program reads it (TMK5824's scale profile, Itemdesk's and
// Tagsmith's scale descriptions), from their start values or after the block `before`. TMK5824's
// picture mode (layout in the low bits: 1 rows of 56 bytes, 0 rows of 72) is there beside
// Tagsmith's row layout (I4), and the two agree.
TEST(WirePins, Identification)
{
    // When `before` is given, the three readers decode it first into the same object, so a row can
    // show what an earlier scale leaves behind. 2000 is passed as the count of loaded codes.
    const auto tmkReads = [](const QByteArray &before, const QByteArray &block) {
        tmk5824::ScaleProfile p;
        if (!before.isEmpty())
            tmk5824::ApplyIdentification(p, before, 2000);
        tmk5824::ApplyIdentification(p, block, 2000);
        // The picture mode prints in base 16, so "picture 10000" is a hex value.
        return QStringLiteral("plu %1 family %2 messages %3 stated %4 count %5 sub %6 flags %7%8%9 name %10 lfzk %11 "
                              "picture %12")
            .arg(p.PluType).arg(p.Family).arg(p.MessageType).arg(int(p.CountStated)).arg(p.MessageCount).arg(p.SubType)
            .arg(p.LabelFlagA ? "A" : "-").arg(p.LabelFlagB ? "B" : "-").arg(p.LabelFlagC ? "C" : "-").arg(p.NameLength)
            .arg(p.LfzkLimit).arg(tmk5824::LabelPictureMode(p), 0, 16).toLatin1();
    };
    const auto itemdeskReads = [](const QByteArray &before, const QByteArray &block) {
        itemdesk::ScaleDescription d;
        if (!before.isEmpty())
            itemdesk::ApplyIdentification(d, before, 2000);
        itemdesk::ApplyIdentification(d, block, 2000);
        return QStringLiteral("memory %1 family %2 model %3 capacity %4 limit %5 sub %6 rebate %7 record %8 usable %9")
            .arg(d.memoryType).arg(d.familyCode).arg(d.messageModel).arg(d.messageCapacity()).arg(d.mapLimit)
            .arg(d.fontSubType).arg(int(d.newRebateTable)).arg(d.pluRecordSize).arg(d.usableLibraryCodes).toLatin1();
    };
    // Tagsmith's description takes no count of codes.
    const auto tagsmithReads = [](const QByteArray &before, const QByteArray &block) {
        tagsmith::ScaleDescription d;
        if (!before.isEmpty())
            tagsmith::describeScale(before, d);
        tagsmith::describeScale(block, d);
        return QStringLiteral("type %1 memory %2 rows %3 multi %4")
            .arg(d.scaleType).arg(d.memoryType).arg(d.rowLayout).arg(int(d.multiLabel)).toLatin1();
    };
    struct Row {
        const char *name;
        QByteArray block;
        const char *tmk, *itemdesk, *tagsmith;
        // An empty `before` means the block is decoded from the start values.
        QByteArray before = {};
    };
    const Row rows[] = {
        {"Kn1024Messages197", kn197,
         "plu 0 family KN messages 0 stated 0 count 0 sub 0 flags AB- name 36 lfzk 1500 picture 1",
         "memory 0 family KN model 0 capacity 197 limit 1792 sub 0 rebate 0 record 36 usable 1500",
         "type KN memory 0 rows 1 multi 1"},
        {"Kn1024Messages1221", kn1221,
         "plu 0 family KN messages 1 stated 0 count 0 sub 0 flags AB- name 36 lfzk 1500 picture 1",
         "memory 0 family KN model 1 capacity 1221 limit 1792 sub 0 rebate 0 record 36 usable 1500",
         "type KN memory 0 rows 1 multi 1"},
        {"Kn1024Messages20000", kn20000,
         "plu 0 family KN messages 2 stated 0 count 0 sub 0 flags AB- name 36 lfzk 1500 picture 1",
         "memory 0 family KN model 2 capacity 20000 limit 1792 sub 0 rebate 0 record 36 usable 1500",
         "type KN memory 0 rows 1 multi 1"},
        {"Kn1024MappedMessages", knMapped,
         "plu 0 family KN messages 3 stated 0 count 0 sub 0 flags AB- name 36 lfzk 1500 picture 1",
         "memory 0 family KN model 3 capacity 197 limit 1792 sub 0 rebate 0 record 36 usable 1500",
         "type KN memory 0 rows 1 multi 1"},
        {"Kn1024StatedCount", knStated,
         "plu 0 family KN messages 0 stated 1 count 300 sub 0 flags AB- name 36 lfzk 1500 picture 1",
         "memory 0 family KN model 4 capacity 300 limit 300 sub 0 rebate 0 record 36 usable 1500",
         "type KN memory 0 rows 1 multi 1"},
        {"Kn5120", idBlock(Base::Descending),
         "plu 1 family KN messages 0 stated 0 count 0 sub 0 flags AB- name 231 lfzk 2000 picture 1",
         "memory 1 family KN model 0 capacity 197 limit 1792 sub 0 rebate 0 record 231 usable 2000",
         "type KN memory 1 rows 1 multi 1"},
        {"KtFlagB", idBlock(Base::NoLimit, {{8, 0x50}, {23, 0x01}}),
         "plu 2 family KT messages 0 stated 0 count 0 sub 0 flags AB- name 36 lfzk 1500 picture 1",
         "memory 2 family KT model 0 capacity 197 limit 1792 sub 0 rebate 1 record 36 usable 2000",
         "type KT memory 2 rows 1 multi 1"},
        {"KtWithoutFlagB", idBlock(Base::NoLimit, {{8, 0x50}, {22, 0x01}}),
         "plu 2 family KT messages 0 stated 0 count 0 sub 0 flags --- name 36 lfzk 1500 picture 0",
         "memory 2 family KT model 0 capacity 197 limit 1792 sub 0 rebate 0 record 36 usable 2000",
         "type KT memory 2 rows 0 multi 0"},
        {"Km", idBlock(Base::NoLimit, {{0, 0xAA}, {7, 0xAA}}),
         "plu 2 family KM messages 2 stated 0 count 0 sub 0 flags AB- name 36 lfzk 1500 picture 1",
         "memory 2 family KM model 2 capacity 20000 limit 1792 sub 0 rebate 0 record 36 usable 2000",
         "type KM memory 2 rows 1 multi 1"},
        {"I3_LabelMemory3", idBlock(Base::NoLimit, {{8, 0x50}, {9, 0xAE}, {23, 0x01}}),
         "plu 2 family KT messages 0 stated 0 count 0 sub 0 flags AB- name 36 lfzk 1500 picture 1",
         "memory 2 family KT model 0 capacity 197 limit 1792 sub 0 rebate 1 record 36 usable 2000",
         "type KT memory 3 rows 1 multi 1"},
        {"SubType3", idBlock(Base::Plain, {{8, 0x12}}),
         "plu 0 family KN messages 0 stated 0 count 0 sub 3 flags AB- name 36 lfzk 1500 picture 1",
         "memory 0 family KN model 0 capacity 197 limit 1792 sub 3 rebate 0 record 36 usable 1500",
         "type KN memory 0 rows 1 multi 1"},
        {"SubType4", idBlock(Base::NoLimit, {{8, 0x75}}),
         "plu 2 family KM messages 0 stated 0 count 0 sub 4 flags AB- name 36 lfzk 1500 picture 1",
         "memory 2 family KM model 0 capacity 197 limit 1792 sub 4 rebate 0 record 36 usable 2000",
         "type KM memory 2 rows 1 multi 1"},
        {"LabelBytes22to25", idBlock(Base::Plain, {{22, 0x01}, {23, 0x01}, {24, 0xAC}, {25, 30}}),
         "plu 0 family KN messages 0 stated 0 count 0 sub 0 flags -BC name 30 lfzk 1500 picture 10000",
         "memory 0 family KN model 0 capacity 197 limit 1792 sub 0 rebate 1 record 30 usable 1500",
         "type KN memory 0 rows 0 multi 1"},
        {"M9_MappedAndStated", idBlock(Base::Plain, {{8, 0x02}, {9, 0xAB}, {10, 0x07}, {11, 0x00}}),
         "plu 0 family KN messages 3 stated 1 count 1792 sub 0 flags AB- name 36 lfzk 1500 picture 1",
         "memory 0 family KN model 4 capacity 1792 limit 1792 sub 0 rebate 0 record 36 usable 1500",
         "type KN memory 0 rows 1 multi 1"},
        // Decoded after a scale of sub-type 4.
        {"I1_SubTypeKeptByItemdesk", kn1221,
         "plu 0 family KN messages 1 stated 0 count 0 sub 0 flags AB- name 36 lfzk 1500 picture 1",
         "memory 0 family KN model 1 capacity 1221 limit 1792 sub 4 rebate 0 record 36 usable 1500",
         "type KN memory 0 rows 1 multi 1", idBlock(Base::Plain, {{8, 0x75}})},
        // Decoded after a scale that stated 300 messages: TMK5824 no longer keeps that count (it
        // sized the mapped message file of the next scale); Itemdesk's map limit is read only for
        // a scale that states its count.
        {"I5_StaleMessageCount", knMapped,
         "plu 0 family KN messages 3 stated 0 count 0 sub 0 flags AB- name 36 lfzk 1500 picture 1",
         "memory 0 family KN model 3 capacity 197 limit 300 sub 0 rebate 0 record 36 usable 1500",
         "type KN memory 0 rows 1 multi 1", knStated},
    };
    // The three programs are checked one by one with pinned, so a row holds three values and no
    // difference naming is checked here.
    for (const Row &row : rows) {
        static const char *names[3] = {"TMK5824", "Itemdesk", "Tagsmith"};
        const QByteArray got[3] = {tmkReads(row.before, row.block), itemdeskReads(row.before, row.block),
                                   tagsmithReads(row.before, row.block)};
        const char *want[3] = {row.tmk, row.itemdesk, row.tagsmith};
        for (int k = 0; k < 3; ++k)
            pinned(Form::Text, row.name, names[k], got[k], want[k]);
    }
}

// ------------------------------------------------------------------ label records

// Command and address of the label format record and of picture blocks 0 and 1, by label number
// (6 = D0 ... 15 = E1), for the same bases (Label Format Base 248, Background Base 768).
TEST(WirePins, LabelRecordAddresses)
{
    // A record prints as command@address, both in hex, as in "09@00FB".
    const auto record = [](int command, int address) { return hex2(quint8(command)) + '@' + address4(address); };
    // One label prints as its number, then its format record, picture block 0 and picture block 1.
    const auto entry = [&](int n, int formatCommand, int formatAddress, const int pictures[2][2]) {
        return std::to_string(n) + ": " + record(formatCommand, formatAddress) + ' '
               + record(pictures[0][0], pictures[0][1]) + ' ' + record(pictures[1][0], pictures[1][1]);
    };
    struct Row {
        const char *name;
        QByteArray scale;
        // The firmware ages a row runs with; each run is reported with "(old firmware)" or "(new
        // firmware)" after the row name.
        std::vector<bool> oldFirmware;
        int first, last;
        const char *tmk;
        const char *tagsmith = nullptr;
    };
    const Row rows[] = {
        {"Kn", kn1221, {false, true}, 6, 15,
         "6: 09@00FB 00@0300 00@0301, 7: 09@00FB 00@0360 00@0361, 8: 09@00FC 00@03C0 00@03C1,"
         " 9: 09@00FC 00@0420 00@0421, 10: 09@00FD 00@0480 00@0481, 11: 09@00FD 00@04E0 00@04E1,"
         " 12: 09@00FE 00@0540 00@0541, 13: 09@00FE 00@05A0 00@05A1, 14: 09@00FF 00@0600 00@0601,"
         " 15: 09@00FF 00@0660 00@0661"},
        {"KtD0D1", kt, {false, true}, 6, 7,
         "6: 09@00FB 00@0300 00@0301, 7: 09@00FB 00@0360 00@0361"},
        // A KT scale takes the labels above D1 with the extended commands, format and picture
        // alike (where the upload's A0h / A1h read them); E0 and E1 take the second range
        // (TMK5824 sends D0 and D1 only).
        {"L1_KtAboveD1", kt, {false, true}, 8, 13,
         "8: 90@0002 91@0002 91@0102, 9: 90@0003 91@0003 91@0103, 10: 90@0004 91@0004 91@0104,"
         " 11: 90@0005 91@0005 91@0105, 12: 90@0006 91@0006 91@0106, 13: 90@0007 91@0007 91@0107"},
        {"L1_L2_KtE0E1", kt, {false, true}, 14, 15,
         "14: 55@0000 56@0000 56@0100, 15: 55@0001 56@0001 56@0101"},
        {"KmNewFirmware", km, {false}, 6, 13,
         "6: 90@0000 91@0000 91@0100, 7: 90@0001 91@0001 91@0101, 8: 90@0002 91@0002 91@0102,"
         " 9: 90@0003 91@0003 91@0103, 10: 90@0004 91@0004 91@0104, 11: 90@0005 91@0005 91@0105,"
         " 12: 90@0006 91@0006 91@0106, 13: 90@0007 91@0007 91@0107"},
        {"L2_KmNewFirmwareE0E1", km, {false}, 14, 15,
         "14: 55@0000 56@0000 56@0100, 15: 55@0001 56@0001 56@0101"},
        // Old firmware: both programs send D0 and D1 with the plain commands, the labels above
        // D1 as on any KM scale.
        {"L1_KmOldFirmware", km, {true}, 6, 13,
         "6: 09@00FB 00@0300 00@0301, 7: 09@00FB 00@0360 00@0361, 8: 90@0002 91@0002 91@0102,"
         " 9: 90@0003 91@0003 91@0103, 10: 90@0004 91@0004 91@0104, 11: 90@0005 91@0005 91@0105,"
         " 12: 90@0006 91@0006 91@0106, 13: 90@0007 91@0007 91@0107"},
        {"L1_L2_KmOldFirmwareE0E1", km, {true}, 14, 15,
         "14: 55@0000 56@0000 56@0100, 15: 55@0001 56@0001 56@0101"},
    };
    // Both programs get the same bases: 248 for label formats and 768 for backgrounds.
    tmk::MemoryMap map;
    map.labelFormatBase = 248;
    map.backgroundBase = 768;
    const tagsmith::LabelAddresses addresses{248, 768};
    for (const Row &row : rows) {
        for (const bool old : row.oldFirmware) {
            // The identification is decoded with 0 codes loaded, and the firmware age is set
            // afterwards so the row's value holds.
            tmk5824::ScaleProfile profile;
            tmk5824::ApplyIdentification(profile, row.scale, 0);
            profile.OldFirmware = old;
            tagsmith::ScaleDescription desc;
            tagsmith::describeScale(row.scale, desc);
            desc.oldFirmware = old;                      // as the firmware word after it said
            std::string tmk, tagsmith;
            for (int n = row.first; n <= row.last; ++n) {
                int pictures[2][2];
                // These are picture blocks 0 and 1 of label n.
                for (int b = 0; b < 2; ++b) {
                    const tmk::LabelRecordAddress r = tmk5824::LabelPictureRecord(profile, map, n, b);
                    pictures[b][0] = r.command;
                    pictures[b][1] = r.address;
                }
                const tmk::LabelRecordAddress format = tmk5824::LabelFormatRecord(profile, map, n);
                tmk += (tmk.empty() ? "" : ", ") + entry(n, format.command, format.address, pictures);
                // The same `pictures` array is reused for Tagsmith once TMK5824's entry has been
                // written out.
                for (int b = 0; b < 2; ++b) {
                    const tagsmith::RecordAddress r = tagsmith::blockDownloadRecord(desc, n, b, addresses);
                    pictures[b][0] = r.command;
                    pictures[b][1] = r.address;
                }
                const tagsmith::RecordAddress f = tagsmith::formatDownloadRecord(desc, n, addresses);
                tagsmith += (tagsmith.empty() ? "" : ", ") + entry(n, f.command, f.address, pictures);
            }
            static const char *names[2] = {"TMK5824", "Tagsmith"};
            const QByteArray got[2] = {text(tmk), text(tagsmith)};
            // A row with no Tagsmith value requires both programs to give `tmk`.
            pinnedPair(Form::Text, std::string(row.name) + (old ? " (old firmware)" : " (new firmware)"), names, got,
                       row.tmk, row.tagsmith);
        }
    }

    // The bases each program takes when SYSTEM.CFG names none.
    static const char *names[2] = {"TMK5824", "Tagsmith"};
    // Default-constructed, these hold the bases each program starts from.
    const tmk::MemoryMap tmkDefaults;
    const tagsmith::LabelAddresses tagsmithDefaults;
    const auto bases = [](int format, int background) {
        return text("format " + std::to_string(format) + " background " + std::to_string(background));
    };
    const QByteArray got[2] = {bases(tmkDefaults.labelFormatBase, tmkDefaults.backgroundBase),
                               bases(tagsmithDefaults.labelFormatBase, tagsmithDefaults.backgroundBase)};
    // A one-value row: both programs must give these defaults.
    pinnedPair(Form::Text, "L4_AddressDefaults", names, got, "format 248 background 768", nullptr);
}

// Tagsmith's label upload from simulated scales of each family: the requests it sends (command @
// address, data bytes 0..7; bytes from 3 on keep what the last answer left there) up to picture
// block 1, where the run is cancelled. The scale holds the label's format from a download
// cancelled after its format record (a block never written reads FFh).
TEST(WirePins, LabelUploadRequests)
{
    using M = scalesim::ScaleModel;
    // Builds a simulated scale of one PLU size and family; byte23 is 1 for a KT scale and 0
    // otherwise.
    const auto model = [](M::Plu plu, M::Family family) {
        M m;
        m.plu = plu;
        m.family = family;
        m.byte23 = family == M::KT ? 1 : 0;
        return m;
    };
    struct Row {
        const char *name;
        M model;
        int number;
        const char *requests;
    };
    // A block whose answer repeats the block read before it is asked for once more.
    const Row rows[] = {
        // The download read the block D0 shares with D1 before writing it (a blank block): the
        // first picture block, blank too, is read twice.
        {"Kn1024D0", model(M::Plu1024, M::KN), 6,
         "cancelled: 0E@0001 3412000024022913, 0E@0003 FF0F 00*6, 0E@0010 FF0F 00*6, 0E@0003 FB 00*7,"
         " 0E@0003 00030008 00*4, 0E@0003 00030008 00*4, 0E@0003 010300 FF*5, 0E@0003 010300 FF*5,"},
        // A1 goes to a KN scale with the plain commands and is read back from there: the format
        // from the upper half of block 248 + 4, the pictures from 768 + 3 x 96.
        {"Kn1024D2", model(M::Plu1024, M::KN), 9,
         "cancelled: 0E@0001 3412000024022913, 0E@0003 FF0F 00*6, 0E@0010 FF0F 00*6, 0E@0003 FC 00*7,"
         " 0E@0003 200400 FF*5, 0E@0003 200400 FF*5, 0E@0003 210400 FF*5, 0E@0003 210400 FF*5,"},
        {"KtD1", model(M::PluUnlimited, M::KT), 7,
         "cancelled: 0E@0001 3412000024022913, 0E@0003 FF0F 00*6, 0E@0010 FF0F 00*6, 0E@0003 070081 00*5,"
         " 0E@0003 07018108 00*4, 0E@0003 070281 FF*5, 0E@0003 070281 FF*5,"},
        // A KM scale of new firmware: read back with A0h and A1h, where the download put it.
        {"KmD0", model(M::PluUnlimited, M::KM), 6,
         "cancelled: 0E@0001 3412000024022913, 0E@0003 FF0F 00*6, 0E@0010 FF0F 00*6, A0@0000 00*8,"
         " A1@0000 F8400008 00*4, A1@0100 FF*8,"},
        {"KmE1", model(M::PluUnlimited, M::KM), 15,
         "cancelled: 0E@0001 3412000024022913, 0E@0003 FF0F 00*6, 0E@0010 FF0F 00*6, 57@0001 00*8,"
         " 58@0001 01400008 00*4, 58@0101 FF*8,"},
    };
    for (const Row &row : rows) {
        // Sets up one simulated scale answering on UDP at the loopback address.
        testsupport::ScaleRig rig;
        rig.addUdpScale(QStringLiteral("127.0.0.1"), row.model);
        ASSERT_TRUE(rig.start());
        rig.comm.setClock([] { return QDateTime(QDate(2024, 2, 29), QTime(13, 45, 56)); });   // in the connect record
        tagsmith::ScaleDescription desc;
        tagsmith::LabelTransfer::Env env;
        env.comm = &rig.comm;
        env.model = &desc;
        env.addresses = {248, 768};
        // Every question is answered yes.
        env.ask = [](const QString &) { return true; };
        // `cancelled` counts its calls and reports cancellation from call number cancelAt on, so
        // the download stops at its second check.
        int checks = 0, cancelAt = 2;
        env.cancelled = [&] { return ++checks >= cancelAt; };
        env.link = tmk::LinkTarget::network(QStringLiteral("127.0.0.1"), rig.sim.udpPort(0), 1234);
        tagsmith::Label label = tagsmith::NewLabel(8, 1, row.number, env.labelEnv);
        // The cancelled download returns false.
        ASSERT_FALSE(tagsmith::LabelTransfer(env).download(label, tagsmith::CompositionPanel{}));
        // No record with the picture commands of the address table (91h, 56h, 00h) reached the
        // scale.
        ASSERT_EQ(rig.logCount(0x91) + rig.logCount(0x56) + rig.logCount(0), 0);
        // The download's requests are dropped so that only the upload's requests are pinned.
        rig.sim.clearLog();
        // The upload gets one check more than the download before it is cancelled.
        checks = 0;
        cancelAt = 3;
        tagsmith::Label back;
        const bool ok = tagsmith::LabelTransfer(env).upload(row.number, back);
        std::string requests = ok ? "uploaded:" : "cancelled:";
        // Log entries without data are left out; the rest print as command@address followed by
        // their first 8 data bytes.
        for (const scalesim::LogEntry &e : rig.sim.log())
            if (e.length > 0)
                requests += ' ' + hex2(e.command) + '@' + address4(e.address) + ' ' + lit(e.data.left(8)) + ',';
        // Only Tagsmith is pinned here, as one text per row.
        pinned(Form::Text, row.name, "Tagsmith", text(requests), row.requests);
    }
}
