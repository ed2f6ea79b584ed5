// The bytes of the sheet and message writers, and what the readers make of odd input, pinned
// over a large varied sheet: every field, odd decimals and ties, blanks around numbers, signs,
// hexadecimal and exponents, texts with separators, line breaks and bytes the code page cannot
// show, all three line layouts and both message forms. The digests were taken from the writers
// as they stood before their fast paths; a changed byte anywhere changes a digest.
#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/base/rtl.h"
#include "core/plu_sheet.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

using namespace tmk;
using testsupport::TempFolder;

namespace {

const PluLineOptions ScaleLink{PluLineVariant::ScaleLink, true, true, false};
const PluLineOptions ScaleLinkPlain{};
const PluLineOptions Manager{PluLineVariant::PluManager, true, false, false};
const PluLineOptions ManagerOld{PluLineVariant::PluManager, false, true, true};

struct Random {
    quint64 s = 88172645463325252ull;
    quint64 next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    int below(int n) { return int(next() % quint64(n)); }
    template <typename T, size_t N> const T &pick(const T (&a)[N]) { return a[below(int(N))]; }
};

QByteArray digest(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(24);
}

const QByteArray Texts[] = {
    "Apples", "", " padded name ", "Pork, lean", "Bad\tname\r\nhere", "-1", "0815", "0000004711",
    "\xC6\xBB\xB9\xFB", "Bad\xFF\x81 one", "trail lead\x81", "a\xA1\xA1", "x", QByteArray("Name with NUL\0after", 19),
    "123456789012345678901234567890123456789", "\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1z",
    "2024-05-01", "  2024-05-01", "semi;colon", "quote\"d",
};

int anyInt(Random &r)
{
    static const int edges[] = {0, 1, -1, 5, 7, 99, 224, 225, 255, 256, 4095, 99999, 999999, 1000000, -9999,
                                2147483647, -2147483647 - 1, 65535, -128, 127, 128, 12, 20000};
    switch (r.below(4)) {
    case 0: return r.pick(edges);
    case 1: return r.below(1000);
    case 2: return int(r.next());
    default: return r.below(2000001) - 1000000;
    }
}

double anyDouble(Random &r)
{
    static const double edges[] = {0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.0005, 0.0015, -0.0004, 2.675, 1.005, 0.05, 0.25,
                                   0.35, 12.345, 999999.9995, 1e9, -1e12, 123456789.0125, 1e-300, 0.05, 99.95,
                                   -0.05, 0.45, 1e15, 1.0 / 3, 2.0 / 3, 16383.5, 0.1 + 0.2,
                                   std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    switch (r.below(5)) {
    case 0: return r.pick(edges);
    case 1: return r.below(100000) / 1000.0;
    case 2: return (r.below(200001) - 100000) / 2000.0;   // halves of the last digit
    case 3: return r.below(1000) / 10.0;
    default: return (double(r.next() % 2000000001) - 1e9) / double(1 + r.below(100000));
    }
}

QByteArray anyText(Random &r)
{
    return r.below(3) == 0 ? QByteArray("Item ") + QByteArray::number(r.below(100000)) : r.pick(Texts);
}

TPlu anyPlu(Random &r)
{
    TPlu p;
    p.HotKey = anyInt(r);
    p.Name = anyText(r);
    p.LfCode = anyInt(r);
    p.Code = anyText(r);
    p.BarcodeType = anyInt(r);
    p.UnitPrice = anyInt(r);
    static const int units[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 18, -1, 255};
    p.WeightUnit = r.pick(units);
    p.DeptNo = anyInt(r);
    p.Tare = anyDouble(r);
    p.ShelfTime = anyInt(r);
    p.PackageType = anyInt(r);
    p.FixedWeight = anyDouble(r);
    p.Tolerance = anyInt(r);
    p.MessageNo = anyInt(r);
    p.Message2No = quint8(r.below(256));
    p.PcsType = quint8(r.below(256));
    p.MultiLabel = quint8(r.below(256));
    p.RebateNo = quint8(r.below(256));
    p.AccountTotal = anyInt(r);
    p.DateText = r.below(2) ? QByteArray("2024-05-01") : anyText(r);
    p.ExtraValue = anyInt(r);
    p.NutritionFlag = anyInt(r);
    p.RecommendDays = anyInt(r);
    p.IcePercent = anyDouble(r);
    return p;
}

QList<TPlu> anySheet(int count)
{
    Random r;
    QList<TPlu> plus;
    for (int i = 0; i < count; ++i)
        plus.append(anyPlu(r));
    return plus;
}

// Field texts as people and other programs write them: blanks around, signs, hexadecimal,
// exponents, separators, words and overlong digits.
const QByteArray FieldTexts[] = {
    "", " ", "0", "5", " 5", "5 ", "  12  ", "-7", "+7", "- 7", "$1F", "0x10", "x10", "0X7fffffff", "$FFFFFFFF",
    "12a", "abc", "2147483647", "2147483648", "-2147483648", "-2147483649", "99999999999999999999", "007",
    "1.5", " 0.010", "  12.0", "   250", "1e3", "1E-2", "2.5e", ".5", "5.", "-0", "-0.0", "0,5", "1.2.3",
    "0.0005", "2.675", "99.95", "12.3456789012345678", "1e400", "1e-400", "\xB0\xA1", "c", "ff", "ffffffff",
    "123456789", "1234567890", " -12.5 ", "\x01" "5", "5\x01", "+", "-", "$", "0x",
};

// Lines of every layout built from those texts.
QList<QByteArray> oddLines()
{
    Random r;
    QList<QByteArray> lines;
    for (int i = 0; i < 3000; ++i) {
        const int fields = 1 + r.below(26);
        QList<QByteArray> f;
        for (int k = 0; k < fields; ++k)
            f << (k == 1 || k == 3 || k == 19 ? anyText(r).replace('\t', ' ').replace('\r', ' ').replace('\n', ' ')
                                               .replace('\0', ' ')
                                              : r.pick(FieldTexts));
        switch (r.below(4)) {
        case 0: {   // fixed columns
            static const int widths[] = {4, 36, 6, 10, 2, 8, 1, 2, 6, 3, 1, 6, 2, 3, 3, 10, 3, 3, 2};
            QByteArray line;
            for (int k = 0; k < std::min(fields, 19); ++k) {
                QByteArray v = f[k];
                v.replace(',', ' ');
                line += v.left(widths[k]).rightJustified(widths[k], ' ') + (k < 18 ? " " : "");
            }
            lines << line.left(r.below(3) == 0 ? r.below(int(line.size()) + 1) : line.size());
            break;
        }
        case 1: {   // commas
            QList<QByteArray> c;
            for (QByteArray v : f)
                c << v.replace(',', ' ');
            lines << c.join(',');
            break;
        }
        default:
            lines << f.join('\t');
        }
    }
    return lines;
}

// Everything of a record in text, exact to the bit of the doubles.
QByteArray dump(const TPlu &p)
{
    const auto bits = [](double d) { return QByteArray::number(qint64(std::bit_cast<quint64>(d)), 16); };
    return QList<QByteArray>{QByteArray::number(p.HotKey), p.Name.toHex(), QByteArray::number(p.LfCode),
                             p.Code.toHex(), QByteArray::number(p.BarcodeType), QByteArray::number(p.UnitPrice),
                             QByteArray::number(p.WeightUnit), QByteArray::number(p.DeptNo), bits(p.Tare),
                             QByteArray::number(p.ShelfTime), QByteArray::number(p.PackageType), bits(p.FixedWeight),
                             QByteArray::number(p.Tolerance), QByteArray::number(p.MessageNo),
                             QByteArray::number(p.Message2No), QByteArray::number(p.PcsType),
                             QByteArray::number(p.MultiLabel), QByteArray::number(p.RebateNo),
                             QByteArray::number(p.AccountTotal), p.DateText.toHex(), QByteArray::number(p.ExtraValue),
                             QByteArray::number(p.NutritionFlag), QByteArray::number(p.RecommendDays),
                             bits(p.IcePercent)}
        .join(' ');
}

// What reading `bytes` as a sheet gives: every row in full and every refused line.
QByteArray readDump(const TempFolder &dir, const QByteArray &bytes, const PluLineOptions &options)
{
    dir.write(QStringLiteral("in.TXP"), bytes);
    QList<SheetRow> rows;
    QList<LineError> errors;
    EXPECT_TRUE(readPluSheet(dir.file(QStringLiteral("in.TXP")), options, rows, &errors));
    QByteArray out;
    for (const SheetRow &row : rows)
        out += QByteArray::number(row.line) + ": " + dump(row.plu) + '\n';
    for (const LineError &e : errors)
        out += QByteArray::number(e.line) + "! " + e.message.toUtf8() + '\n';
    // The reader of records alone gives the same records and refuses the same lines.
    QList<TPlu> plus;
    QList<LineError> plusErrors;
    EXPECT_TRUE(readPluRecords(dir.file(QStringLiteral("in.TXP")), options, plus, &plusErrors));
    QList<QByteArray> expected, read;
    for (const SheetRow &row : rows)
        expected << dump(row.plu);
    for (const TPlu &p : plus)
        read << dump(p);
    EXPECT_EQ(read, expected);
    EXPECT_EQ(plusErrors, errors);
    return out;
}

} // namespace

TEST(SheetIdentity, WrittenSheetsKeepTheirBytes)
{
    AnsiCodec::setCurrent("GBK");
    TempFolder dir;
    const QList<TPlu> plus = anySheet(4000);
    // The PLU manager writes the weight unit's hexadecimal digits in upper case, the scale-link
    // program in lower case: with the manager's unit field put in lower case its bytes are the
    // pinned ones of the writers as they stood, so nothing else changed.
    const auto unitInLowerCase = [](const QByteArray &bytes, bool fixed) {
        QList<QByteArray> lines = bytes.split('\n');
        for (QByteArray &l : lines) {
            qsizetype from = 71, to = 73;   // the fixed layout's unit column
            if (!fixed) {
                from = 0;
                for (int tabs = 0; tabs < 6 && from >= 0; ++tabs)
                    from = l.indexOf('\t', from) + 1;
                to = l.indexOf('\t', from);
            }
            for (qsizetype i = from; from > 0 && i < std::min(to, l.size()); ++i)
                l[i] = char(QChar::toLower(uint(uchar(l[i]))));
        }
        return lines.join('\n');
    };
    QList<QByteArray> got;
    for (const PluLineOptions &o : {ScaleLink, ScaleLinkPlain, Manager, ManagerOld}) {
        ASSERT_TRUE(writePluSheet(dir.file(QStringLiteral("S.TXP")), plus, o));
        const QByteArray bytes = dir.read(QStringLiteral("S.TXP"));
        QByteArray lines;
        for (const TPlu &p : plus)
            lines += FormatPluLine(p, o) + "\r\n";
        EXPECT_EQ(bytes, lines);   // the sheet writer and the line writer agree
        got << digest(o.variant == PluLineVariant::PluManager ? unitInLowerCase(bytes, o.oldPluStruct) : bytes);
    }
    EXPECT_EQ(got, (QList<QByteArray>{"59cc37ba81bf297d23a40d98", "59cc37ba81bf297d23a40d98", "47d8a1e52ebb8f958e5113a9",
                                      "a8eca2c1ff1e9853edf7ab34"}));

    // With a comma as the decimal separator.
    rtl::setDecimalSeparator(u',');
    ASSERT_TRUE(writePluSheet(dir.file(QStringLiteral("S.TXP")), plus, Manager));
    rtl::setDecimalSeparator(u'.');
    EXPECT_EQ(digest(unitInLowerCase(dir.read(QStringLiteral("S.TXP")), false)), QByteArray("8ac170dd06ce562c798821d1"));
}

TEST(SheetIdentity, ReadersGiveTheSameRecordsAndRewriteTheSameBytes)
{
    AnsiCodec::setCurrent("GBK");
    TempFolder dir;
    // Odd lines of every layout, with CR LF, LF and CR line ends, an empty line and no end at the end.
    const QList<QByteArray> odd = oddLines();
    QByteArray input;
    for (qsizetype i = 0; i < odd.size(); ++i)
        input += odd[i] + (i % 7 == 0 ? "\n" : i % 11 == 0 ? "\r" : i % 13 == 0 ? "\r\n\r\n" : "\r\n");
    input += "0\tlast line without its end";
    QList<QByteArray> got;
    for (const PluLineOptions &o : {ScaleLink, ScaleLinkPlain, Manager, ManagerOld}) {
        const QByteArray rows = readDump(dir, input, o);
        got << digest(rows);
        // Read back and written again.
        QList<SheetRow> read;
        ASSERT_TRUE(readPluSheet(dir.file(QStringLiteral("in.TXP")), o, read));
        QList<TPlu> plus;
        for (const SheetRow &r : read)
            plus << r.plu;
        ASSERT_TRUE(writePluSheet(dir.file(QStringLiteral("out.TXP")), plus, o));
        got << digest(dir.read(QStringLiteral("out.TXP")));
    }
    // The writers' own output read back.
    ASSERT_TRUE(writePluSheet(dir.file(QStringLiteral("w.TXP")), anySheet(4000), Manager));
    got << digest(readDump(dir, dir.read(QStringLiteral("w.TXP")), Manager));
    ASSERT_TRUE(writePluSheet(dir.file(QStringLiteral("w.TXP")), anySheet(4000), ManagerOld));
    got << digest(readDump(dir, dir.read(QStringLiteral("w.TXP")), ManagerOld));
    // A UTF-16 sheet with its byte-order mark (è is in GBK; a character GBK lacks refuses the
    // file, see user_text_test.cpp).
    QString unicode = QString::fromLatin1("1\tW\xE8rme\t2\t\t0\t 12\t4\t0\t 0.500 \t0\r\n");
    QByteArray utf16("\xFF\xFE", 2);
    for (QChar c : unicode)
        utf16 += char(c.unicode() & 0xFF), utf16 += char(c.unicode() >> 8);
    got << digest(readDump(dir, utf16, Manager));
    rtl::setDecimalSeparator(u',');
    got << digest(readDump(dir, input, Manager));
    rtl::setDecimalSeparator(u'.');
    // Entries 5, 7 and 9 hold the PLU manager's upper-case weight units (9: the old layout's
    // lines whose names hold a comma are read comma by comma, the unit's letter in a name).
    EXPECT_EQ(got, (QList<QByteArray>{"4715b1456b0389e663f545f8", "3f34907712da0bd73ab89dd8", "3bcc1f1a2b076f9e7ba5b65e",
                                      "2418689845f32aab79337a8e", "03bb3734960ebb10d3d200ca", "0a197bd3b043a2475c2481e8",
                                      "c997888dd90e41f60474b639", "b55dc469f0fcc55e0c8bc128", "6a9d1237d3bdf460a224cfb4",
                                      "1268e6f49a2f6803b5f2e97b", "0864b0929f6e78db9d640af1", "cb1d0f9d2d81207e20894f6b"}));
}

TEST(SheetIdentity, NumberFieldsReadAsTheGeneralRulesSay)
{
    // Each text in an integer, a hexadecimal and a decimal field reads as the general routines
    // read it (0 where they refuse it), to the last bit.
    for (const QByteArray &text : FieldTexts) {
        QList<QByteArray> f(24, "0");
        f[0] = text;     // integer
        f[6] = text;     // hexadecimal
        f[8] = text;     // decimal
        f[11] = text;
        f[23] = text;
        f[20] = "";
        f[21] = "";
        f[22] = "";
        TPlu p;
        ASSERT_TRUE(ParsePluLine(f.join('\t'), Manager, p)) << text.constData();
        const QString s = QString::fromLatin1(text);
        EXPECT_EQ(p.HotKey, rtl::tryStrToInt(s).value_or(0)) << text.constData();
        EXPECT_EQ(p.WeightUnit, text.isEmpty() ? 0 : rtl::tryHexToInt(s).value_or(0)) << text.constData();
        const double d = rtl::tryStrToFloat(s).value_or(0.0);
        EXPECT_EQ(std::bit_cast<quint64>(p.Tare), std::bit_cast<quint64>(d)) << text.constData();
        EXPECT_EQ(std::bit_cast<quint64>(p.FixedWeight), std::bit_cast<quint64>(d)) << text.constData();
        if (!rtl::trim(text).isEmpty()) {
            EXPECT_EQ(std::bit_cast<quint64>(p.IcePercent), std::bit_cast<quint64>(d)) << text.constData();
        }
    }
    // Many decimals of every length, as the general routine reads them.
    Random r;
    for (int i = 0; i < 20000; ++i) {
        QByteArray text = QByteArray::number(qint64(r.next() % 100000000000000000ull));
        const int point = r.below(int(text.size()) + 1);
        if (point < text.size())
            text.insert(point, '.');
        if (r.below(2))
            text.prepend(QByteArray(r.below(6), ' '));
        if (r.below(3) == 0)
            text.prepend('-');
        const QByteArray line = "0\tx\t0\t\t0\t0\t4\t0\t" + text;
        TPlu p;
        ASSERT_TRUE(ParsePluLine(line, ScaleLinkPlain, p));
        const double d = rtl::tryStrToFloat(QString::fromLatin1(text)).value_or(0.0);
        ASSERT_EQ(std::bit_cast<quint64>(p.Tare), std::bit_cast<quint64>(d)) << text.constData();
    }
}

// A large message file is parsed in pieces on several threads; every message must come out
// as the plain line-by-line parse gives it, whatever the line ends, the lengths, the form and
// where the pieces fall (files of several hundred KB, mixed CR LF, LF and CR, a last line with or
// without its end).
TEST(SheetIdentity, LargeMessageFilesReadAsTheirLinesSay)
{
    AnsiCodec::setCurrent("GBK");
    TempFolder dir;
    Random r;
    const QByteArray ends[] = {"\r\n", "\r\n", "\r\n", "\n", "\r"};
    for (int round = 0; round < 12; ++round) {
        QByteArray text;
        // Half the files end on a whole message, so that their last line (open or not) counts.
        const int lines = (20000 + r.below(30000)) & (round < 6 ? ~15 : ~0);
        for (int i = 0; i < lines; ++i) {
            const int kind = r.below(6);
            text += kind == 0 ? QByteArray() : kind == 1 ? QByteArray(r.below(300), 'w') : QByteArray("line ") + QByteArray::number(i);
            if (i + 1 < lines || round % 4 >= 2)
                text += round % 3 == 0 ? QByteArray("\r\n") : r.pick(ends);
        }
        if (round % 2)
            text += round % 4 == 1 ? QByteArray("\x1C") : QByteArray("\x1C\r\n");
        dir.write(QStringLiteral("S.MSG"), text);
        MessageList got;
        ASSERT_TRUE(LoadMessageFile(dir.file(QStringLiteral("S.MSG")), got));
        const MessageList want = parseMessageLines(files::lineViews(text));
        ASSERT_EQ(got.sixteenLines, want.sixteenLines) << round;
        ASSERT_EQ(got.messages.size(), want.messages.size()) << round;
        for (qsizetype k = 0; k < want.messages.size(); ++k)
            ASSERT_EQ(got.messages[k], want.messages[k]) << round << " message " << k;
    }
}

TEST(SheetIdentity, MessageFilesKeepTheirBytes)
{
    AnsiCodec::setCurrent("GBK");
    TempFolder dir;
    Random r;
    QList<AnsiString> messages;
    for (int i = 0; i < 3000; ++i) {
        QList<QByteArray> lines;
        const int count = r.below(5) == 0 ? r.below(17) : r.below(4);
        for (int k = 0; k < count; ++k)
            lines << (r.below(4) == 0 ? QByteArray(r.below(80), 'w') : anyText(r).replace('\0', ' '));
        QByteArray m = lines.join("\r\n");
        if (r.below(10) == 0)
            m += "\nlone LF\rlone CR";
        messages << m;
    }
    QList<QByteArray> got;
    for (const auto &[block, end] : {std::pair{8, false}, std::pair{16, true}, std::pair{8, true}}) {
        const QByteArray bytes = formatMessageFile(messages, block, end);
        got << digest(bytes);
        dir.write(QStringLiteral("S.MSG"), bytes);
        MessageList list;
        ASSERT_TRUE(LoadMessageFile(dir.file(QStringLiteral("S.MSG")), list));
        QByteArray all = list.sixteenLines ? "16\n" : "8\n";
        for (const AnsiString &m : list.messages)
            all += m.toHex() + '\n';
        got << digest(all);
    }
    // Odd files: mixed line ends, a last line without its end, the end line alone, 17 lines.
    const QByteArray odd[] = {
        "a\r\nb\nc\rd\r\n\r\ne\r\nf\r\ng\r\nh\r\ni",
        "\x1C",
        "x\r\n\x1C\r\n",
        QByteArray("l\r\n").repeated(16) + "\x1C",
        QByteArray("l\r\n").repeated(17) + "\x1C\r\n",
        QByteArray("long line of text\r\n").repeated(17),
        QByteArray("\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\r\n").repeated(60)
            + "\x1C",
        QByteArray("\xFF\xFE" "a\0\r\0\n\0b\0\r\0\n\0", 14),
        "",
        "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n",
    };
    for (const QByteArray &bytes : odd) {
        dir.write(QStringLiteral("S.MSG"), bytes);
        MessageList list;
        ASSERT_TRUE(LoadMessageFile(dir.file(QStringLiteral("S.MSG")), list));
        QByteArray all = list.sixteenLines ? "16\n" : "8\n";
        for (const AnsiString &m : list.messages)
            all += m.toHex() + '\n';
        got << digest(all);
    }
    EXPECT_EQ(got, (QList<QByteArray>{"0f8dfc8db98fc94550378ccb", "f512a2e01f63c4591d55cad6", "7f8e194a1eac8526e9abf370",
                                      "c434457a485b0f7c414e11b2", "24ceb2c94faea690062207d8", "6795271906d31c4067bfec34",
                                      "c5eec80a63397dcd8da80bd9", "aa67a169b0bba217aa0aa88a", "e6c21e8d260fe71882debdb3",
                                      "ea901b35415e18e0fc763032", "ea901b35415e18e0fc763032", "b19cabfadffe173ff012742a",
                                      "48ae642cd1d01dc5f2028826", "aa67a169b0bba217aa0aa88a", "aa67a169b0bba217aa0aa88a",
                                      "03c74edab2e73d786fcd3de2"}));
}
