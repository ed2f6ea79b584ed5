// Which reading of a user's file without a byte-order mark is its text: the bytes of real names
// in each code page the programs offer, many of which are valid UTF-8 as well, against real
// UTF-8 text; a file that mixes the two is refused. Real sheets of each code page are read
// through the sheet reader with and without a byte-order mark, and written back the way they
// were read.
#include "core/base/ansi_codec.h"
#include "core/base/user_text.h"
#include "core/plu_sheet.h"
#include "test_support.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

using namespace tmk;

namespace {

enum class Read { CodePage, Utf8, Refused };

const char *nameOf(Read r) { return r == Read::CodePage ? "code page" : r == Read::Utf8 ? "UTF-8" : "refused"; }

struct Case {
    const char *what;
    QByteArray codePage;
    QByteArray bytes;
    Read read;
    QString text;   // the text read (lines joined by LF); for a refusal the start of the refusal
};

QByteArray in(const QByteArray &page, const QString &text) { return AnsiCodec(page).fromUnicode(text); }

// The code page a run of the programs may be set to, restored when the test ends.
class CodePageScope {
public:
    explicit CodePageScope(const QByteArray &page) : m_old(AnsiCodec::current().codePage()) { AnsiCodec::setCurrent(page); }
    ~CodePageScope() { AnsiCodec::setCurrent(m_old); }

private:
    QByteArray m_old;
};

} // namespace

TEST(TextReading, EachFileIsReadAsTheTextItHolds)
{
    setUserTextWords({});
    const QString creme = QStringLiteral("Crème fraîche");
    const Case cases[] = {
        // Code-page names whose bytes are valid UTF-8 throughout.
        {"GBK 卤味 小蟹", "GBK", QByteArray("1\t\xC2\xB1\xCE\xB6\r\n2\t\xD0\xA1\xD0\xB7\r\n"), Read::CodePage,
         QStringLiteral("1\t卤味\n2\t小蟹")},
        {"GBK 山药", "GBK", QByteArray("3\t\xC9\xBD\xD2\xA9\r\n"), Read::CodePage, QStringLiteral("3\t山药")},
        {"GBK names that pass for UTF-8", "GBK",
         in("GBK", QStringLiteral("梅\n猫\n煤\n墨\n伞\n胃\n尾\n位\n鞋\n谢\n小学\n一夜\n墨水\n")), Read::CodePage,
         QStringLiteral("梅\n猫\n煤\n墨\n伞\n胃\n尾\n位\n鞋\n谢\n小学\n一夜\n墨水")},
        {"GBK name beside figures", "GBK", in("GBK", QStringLiteral("卤味 500g\t12\n")), Read::CodePage,
         QStringLiteral("卤味 500g\t12")},
        {"windows-1251 Мёд", "windows-1251", QByteArray("4\t\xCC\xB8\xE4\r\n"), Read::CodePage, QStringLiteral("4\tМёд")},
        {"windows-1251 upper-case words", "windows-1251", in("windows-1251", QStringLiteral("МЁД\nЖЁЛУДИ\nВЁДРО\n")),
         Read::CodePage, QStringLiteral("МЁД\nЖЁЛУДИ\nВЁДРО")},
        {"windows-1252 names", "windows-1252", in("windows-1252", creme + QStringLiteral("\nPurée\nÉclair\n")),
         Read::CodePage, creme + QStringLiteral("\nPurée\nÉclair")},
        {"Big5 names that pass for UTF-8", "Big5", QByteArray("1\t\xC3\xA8\n"),
         Read::CodePage, QStringLiteral("1\t") + AnsiCodec("Big5").toUnicode("\xC3\xA8")},
        {"Shift-JIS half-width kana", "Shift_JIS", QByteArray("1\t\xC3\xA8\r\n"), Read::CodePage,
         QStringLiteral("1\tﾃｨ")},
        // Real UTF-8 text under each code page.
        {"UTF-8 Latin under GBK", "GBK", QStringLiteral("Crème\nCafé\nLeeks 韭菜\n").toUtf8(), Read::Utf8,
         QStringLiteral("Crème\nCafé\nLeeks 韭菜")},
        {"UTF-8 Chinese under GBK", "GBK", QStringLiteral("1\t卤味\n2\t小蟹\n3\t山药\n4\t猪肉\n").toUtf8(), Read::Utf8,
         QStringLiteral("1\t卤味\n2\t小蟹\n3\t山药\n4\t猪肉")},
        {"UTF-8 signs under GBK", "GBK", QStringLiteral("Keep at 4°C\n").toUtf8(), Read::Utf8,
         QStringLiteral("Keep at 4°C")},
        {"UTF-8 under windows-1252", "windows-1252", (creme + QStringLiteral("\nBob’s pie – 2 €\nÉclair\n")).toUtf8(),
         Read::Utf8, creme + QStringLiteral("\nBob’s pie – 2 €\nÉclair")},
        {"UTF-8 under windows-1251", "windows-1251", QStringLiteral("Молоко\nМёд\nСыр\n").toUtf8(), Read::Utf8,
         QStringLiteral("Молоко\nМёд\nСыр")},
        {"UTF-8 under Big5", "Big5", QStringLiteral("韭菜\n牛肉麵\n").toUtf8(), Read::Utf8, QStringLiteral("韭菜\n牛肉麵")},
        {"UTF-8 under Shift-JIS", "Shift_JIS", QStringLiteral("りんご\n牛肉\nカレー\n").toUtf8(), Read::Utf8,
         QStringLiteral("りんご\n牛肉\nカレー")},
        // A mix of UTF-8 and code-page bytes has no one right reading.
        {"one UTF-8 è and two Latin-1 é", "windows-1252", QByteArray("Cr\xC3\xA8me\r\nPur\xE9" "e\r\nCaf\xE9\r\n"),
         Read::Refused, QStringLiteral("line 2: this line holds bytes that are not UTF-8")},
        {"UTF-8 Chinese and GBK", "GBK", QStringLiteral("韭菜\n").toUtf8() + in("GBK", QStringLiteral("猪肉\n")), Read::Refused,
         QStringLiteral("line 2: this line holds bytes that are not UTF-8")},
        {"UTF-8 Cyrillic and windows-1251", "windows-1251",
         in("windows-1251", QStringLiteral("Мёд\n")) + QStringLiteral("Молоко\n").toUtf8(), Read::Refused,
         QStringLiteral("line 1: this line holds bytes that are not UTF-8")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const AnsiCodec codec(c.codePage);
        QStringList lines;
        QString why;
        UserTextEncoding read = UserTextEncoding::Utf16LE;
        const bool ok = decodeUserLines(c.bytes, lines, &why, codec, &read);
        const Read got = !ok ? Read::Refused : read == UserTextEncoding::CodePage ? Read::CodePage : Read::Utf8;
        EXPECT_STREQ(nameOf(got), nameOf(c.read)) << why.toStdString();
        if (got != c.read)
            continue;
        if (ok)
            EXPECT_EQ(lines.join(u'\n'), c.text);
        else
            EXPECT_TRUE(why.startsWith(c.text)) << why.toStdString();
    }
}

// Real shop names of each market, each written once in its code page and once in UTF-8 without
// a mark: every file is read as the text it holds. UTF-8 with a sequence of three or four bytes
// is never read in a double-byte code page; the second byte of a double-byte character is never
// taken for a letter (Big5 針 B0 77); a sign after a word or a figure and a letter beside Latin
// words are weighed as text. A UTF-8 file the code page cannot store is refused naming only
// characters it holds.
TEST(TextReading, RealNamesOfEachMarketAreReadRightInBothEncodings)
{
    setUserTextWords({});
    QString items;   // 25 lines of one accented letter each among Latin words
    const QString letters = QStringLiteral("çåøéèêëàâîïôûùüñäöÿáíóúìò");
    for (int k = 0; k < 25; ++k)
        items += QStringLiteral("Item %1 %2\n").arg(letters.at(k)).arg(k + 1);
    const struct {
        const char *what;
        const char *codePage;
        QString text;
        QString utf8Refusal;   // for the UTF-8 file: the start of its refusal, empty when read
    } cases[] = {
        {"squid", "GBK", QStringLiteral("1\t鱿鱼\t1290\n"), {}},
        {"six fish", "GBK", QStringLiteral("1\t鲨鱼\n2\t鱿鱼\n3\t鲶鱼\n4\t鲳鱼\n5\t鲢鱼\n6\t鲱鱼\n"), {}},
        {"steamed buns", "GBK", QStringLiteral("饽饽\n"), {}},
        {"Chinese onion", "GBK", QStringLiteral("1\t藠头\t880\n"), {}},
        {"degrees after a figure", "GBK", QStringLiteral("Whisky 40° 70cl\n"), {}},
        {"letters among Latin words", "GBK", items, QStringLiteral("line 1: ç (U+00E7) cannot be stored in the code page GBK")},
        {"letters GBK stores among Latin words", "GBK", QStringLiteral("Item é 1\nItem è 2\nItem à 3\n"), {}},
        {"Taiwanese mushrooms", "Big5", QStringLiteral("金針菇\n冬菇\n洋菇\n鮮菇\n"), {}},
        {"one mushroom", "Big5", QStringLiteral("1\t鮮菇\t150\n"), {}},
        {"squid in Big5", "Big5", QStringLiteral("魷魚\n"), {}},
        {"butter", "Shift_JIS", QStringLiteral("バター\n"), {}},
        {"guillemets", "windows-1251", QStringLiteral("«Я»\n"), {}},
        {"trade mark", "windows-1252", QStringLiteral("CAFÉ™\n"), {}},
        {"apostrophe beside Latin-1", "windows-1252", QStringLiteral("JOSÉ’S SALSA\nCrème fraîche\n"), {}},
        {"degrees in 1252", "windows-1252", QStringLiteral("Whisky 40° 70cl\n"), {}},
    };
    for (const auto &c : cases) {
        const AnsiCodec codec(c.codePage);
        ASSERT_EQ(codec.toUnicode(codec.fromUnicode(c.text)) == c.text, c.utf8Refusal.isEmpty()) << c.what;
        const QString expected = c.text.chopped(1);
        for (const bool utf8 : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (utf8 ? " in UTF-8" : " in the code page"));
            if (!utf8 && !c.utf8Refusal.isEmpty())
                continue;   // the code page has no such text
            const QByteArray bytes = utf8 ? c.text.toUtf8() : codec.fromUnicode(c.text);
            QStringList lines;
            QString why;
            UserTextEncoding read = UserTextEncoding::Utf16LE;
            const bool ok = decodeUserLines(bytes, lines, &why, codec, &read);
            if (utf8 && !c.utf8Refusal.isEmpty()) {
                EXPECT_FALSE(ok);
                EXPECT_TRUE(why.startsWith(c.utf8Refusal)) << why.toStdString();
                continue;
            }
            EXPECT_TRUE(ok) << why.toStdString();
            if (!ok)
                continue;
            EXPECT_EQ(read, utf8 ? UserTextEncoding::Utf8 : UserTextEncoding::CodePage);
            EXPECT_EQ(lines.join(u'\n'), expected);
        }
    }
}
