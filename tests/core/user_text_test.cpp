// The one rule for the text files a user hands to the programs: a byte-order mark as it says,
// UTF-8 throughout as UTF-8, a mix refused by its first line of other bytes, the code page
// otherwise; a NUL, or a character the code page cannot store, refused by line and character.
#include "core/base/ansi_codec.h"
#include "core/base/user_text.h"
#include "test_support.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

using namespace tmk;

namespace {

QByteArray utf16(const QString &text, bool bigEndian = false)
{
    QStringEncoder e(bigEndian ? QStringEncoder::Utf16BE : QStringEncoder::Utf16LE);
    return (bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE")) + QByteArray(e.encode(text));
}

} // namespace

// Each file is read into code-page lines; a refused one names its line and what is wrong, and
// its text is never given.
TEST(UserText, OneRuleForEveryFileAUserHandsOver)
{
    setUserTextWords({});
    const AnsiCodec gbk("GBK"), latin("windows-1252"), cyrillic("windows-1251");
    const QString leeks = QStringLiteral("Leeks 韭菜"), creme = QStringLiteral("Crème fraîche");
    const QByteArray gbkSheet = gbk.fromUnicode(QStringLiteral("1\t猪肉\n2\t鸡蛋\n3\t西红柿\n4\t花生油\n"));
    const QByteArray honey = cyrillic.fromUnicode(QStringLiteral("Мёд\nМолоко свежее\n"));
    const struct {
        const char *what;
        const AnsiCodec &codec;
        QByteArray bytes;
        QList<QByteArray> lines;   // the lines read; empty when refused
        QString refusal;           // the start of the refusal: "line 2: ..."
    } cases[] = {
        {"pure UTF-8 in GBK", gbk, (leeks + u'\n' + QStringLiteral("Crème") + u'\n').toUtf8(),
         {gbk.fromUnicode(leeks), gbk.fromUnicode(QStringLiteral("Crème"))}, {}},
        {"pure UTF-8 in 1252", latin, (creme + u'\n').toUtf8(), {latin.fromUnicode(creme)}, {}},
        {"UTF-8 with its mark", latin, "\xEF\xBB\xBF" + (creme + u'\n').toUtf8(), {latin.fromUnicode(creme)}, {}},
        {"UTF-16 LE", gbk, utf16(leeks + QStringLiteral("\r\n")), {gbk.fromUnicode(leeks)}, {}},
        {"UTF-16 BE", gbk, utf16(leeks, true), {gbk.fromUnicode(leeks)}, {}},
        {"GBK sheet", gbk, gbkSheet, gbkSheet.split('\n').mid(0, 4), {}},
        {"1251 list", cyrillic, honey, honey.split('\n').mid(0, 2), {}},
        {"1252 list", latin, latin.fromUnicode(creme), {latin.fromUnicode(creme)}, {}},
        {"UTF-8 and a Latin-1 byte", gbk, (creme + QStringLiteral("\nLeeks ")).toUtf8() + "\xE9\n", {},
         QStringLiteral("line 2: this line holds bytes that are not UTF-8")},
        // A UTF-8 sequence that reads as text beside other bytes is a mix, however many other
        // bytes there are.
        {"one UTF-8 sequence and one other byte", latin, "Cr\xC3\xA8me\nLeeks \xE9\n", {},
         QStringLiteral("line 2: this line holds bytes that are not UTF-8")},
        {"one UTF-8 sequence and two other bytes", latin, "Cr\xC3\xA8me\nLeeks \xE9\xE9\n", {},
         QStringLiteral("line 2: this line holds bytes that are not UTF-8")},
        {"UTF-8 mark and a Latin-1 byte", latin, "\xEF\xBB\xBF" "abc\nd\xE9" "f\n", {},
         QStringLiteral("line 2: this line holds bytes that are not UTF-8")},
        {"UTF-8 mark and a NUL", latin, QByteArray("\xEF\xBB\xBF" "abc\nd\0f\n", 12), {},
         QStringLiteral("line 2: this line holds a NUL character")},
        {"UTF-16 with a NUL", gbk, utf16(QStringLiteral("a\r\nLee") + QChar(0) + QStringLiteral("ks\r\n")), {},
         QStringLiteral("line 2: this line holds a NUL character")},
        {"a NUL in the code page", gbk, QByteArray("a\r\nb\r\n\0\0\r\n", 9), {},
         QStringLiteral("line 3: this line holds a NUL character")},
        {"UTF-8 the code page cannot store", gbk, (leeks + u'\n' + creme + u'\n').toUtf8(), {},
         QStringLiteral("line 2: î (U+00EE) cannot be stored in the code page GBK")},
        {"UTF-16 the code page cannot store", latin, utf16(creme + u'\n' + leeks), {},
         QStringLiteral("line 2: 韭 (U+97ED), 菜 (U+83DC) cannot be stored in the code page windows-1252")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QList<QByteArray> lines;
        QString why;
        const bool read = decodeUserAnsiLines(c.bytes, lines, &why, c.codec);
        ASSERT_EQ(read, c.refusal.isEmpty()) << why.toStdString();
        if (read) {
            EXPECT_EQ(lines, c.lines);
            QByteArray text;
            ASSERT_TRUE(decodeUserAnsiText(c.bytes, text, &why, c.codec));
            QStringList unicode;
            ASSERT_TRUE(decodeUserLines(c.bytes, unicode, &why, c.codec));
            EXPECT_EQ(unicode.size(), c.lines.size());
            continue;
        }
        EXPECT_TRUE(why.startsWith(c.refusal)) << why.toStdString();
        EXPECT_TRUE(lines.isEmpty());
        QByteArray text;
        QStringList unicode;
        EXPECT_FALSE(decodeUserAnsiText(c.bytes, text, nullptr, c.codec));
        EXPECT_FALSE(decodeUserLines(c.bytes, unicode, nullptr, c.codec));
    }
}

// What a writer puts down in the code page reads back as the same bytes: names whose bytes
// happen to be valid UTF-8 go as UTF-8 with its mark, everything else as it is; a NUL is never
// written.
TEST(UserText, WhatIsWrittenReadsBackAsItWas)
{
    setUserTextWords({});
    const AnsiCodec gbk("GBK"), latin("windows-1252");
    const struct {
        const char *what;
        const AnsiCodec &codec;
        QByteArray ansi;
        bool marked;   // written as UTF-8 with its mark
    } cases[] = {
        {"ASCII", latin, "1\tBread\r\n", false},
        {"GBK names", gbk, gbk.fromUnicode(QStringLiteral("1\t猪肉\r\n2\t鸡蛋\r\n")), false},
        {"1252 names", latin, latin.fromUnicode(QStringLiteral("1\tCrème\r\n")), false},
        {"1252 bytes that pass for UTF-8", latin, latin.fromUnicode(QStringLiteral("1\tPÃ©\r\n")), true},
        {"1252 bytes that pass for a mix", latin, latin.fromUnicode(QStringLiteral("1\tPÃ©\r\n2\tCrème\r\n")), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes, back;
        QString why;
        ASSERT_TRUE(userTextToWrite(c.ansi, bytes, &why, c.codec)) << why.toStdString();
        EXPECT_EQ(bytes.startsWith("\xEF\xBB\xBF"), c.marked);
        ASSERT_TRUE(decodeUserAnsiText(bytes, back, &why, c.codec)) << why.toStdString();
        EXPECT_EQ(back, c.ansi);
    }
    QByteArray bytes;
    QString why;
    EXPECT_FALSE(userTextToWrite(QByteArray("a\r\nb\0c\r\n", 8), bytes, &why, latin));
    EXPECT_TRUE(why.startsWith(QStringLiteral("line 2: this line holds a NUL character"))) << why.toStdString();
    EXPECT_FALSE(userLinesToWrite({QStringLiteral("a"), QStringLiteral("b") + QChar(0)}, &why));
    EXPECT_TRUE(why.startsWith(QStringLiteral("line 2: "))) << why.toStdString();
}

// A file refused is named with the line; the language file's words stand in for the English.
TEST(UserText, ARefusalNamesTheFileAndTakesTheProgramsWords)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("mixed.TXP"), QByteArray("Cr\xC3\xA8me\r\nPur\xC3\xA9" "e\r\nLeeks \xE9\r\n"));
    UserTextWords words;
    words.mixed = QStringLiteral("混合");
    setUserTextWords(words);
    QList<QByteArray> lines;
    QString error;
    EXPECT_FALSE(readUserAnsiLines(dir.file(QStringLiteral("mixed.TXP")), lines, &error));
    EXPECT_EQ(error, QStringLiteral("mixed.TXP, line 3: 混合"));
    setUserTextWords({});
    EXPECT_FALSE(readUserAnsiLines(dir.file(QStringLiteral("mixed.TXP")), lines, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("mixed.TXP, line 3: this line holds bytes that are not UTF-8")));
}

// Every line with characters the code page cannot store is named in one refusal, each character
// with its code point (a log in the code page shows the character as "?"), up to a screenful of
// lines and then how many more there are.
TEST(UserText, ARefusalNamesEveryCharacterTheCodePageLacks)
{
    setUserTextWords({});
    const AnsiCodec gbk("GBK");
    const struct {
        const char *what;
        int lines;   // lines with a character GBK lacks, after a first plain line
        QStringList told;
    } cases[] = {
        {"two lines", 2,
         {QStringLiteral("line 2: î (U+00EE), ñ (U+00F1) cannot be stored in the code page GBK: the sheet and the scale "
                         "would get \"?\" instead, so the file is not read. Write the text without î (U+00EE), "
                         "ñ (U+00F1), ß (U+00DF)."),
          QStringLiteral("line 3: ß (U+00DF)")}},
        {"a screenful and more", 26, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QString text = QStringLiteral("1\tBread\n");
        for (int k = 0; k < c.lines; ++k)
            text += k == 0 ? QStringLiteral("2\tFraîche piñata\n") : QStringLiteral("%1\tStraße\n").arg(k + 2);
        for (const QByteArray &bytes : {text.toUtf8(), QByteArray("\xEF\xBB\xBF") + text.toUtf8()}) {
            QList<QByteArray> lines;
            QString why;
            ASSERT_FALSE(decodeUserAnsiLines(bytes, lines, &why, gbk));
            const QStringList told = why.split(u'\n');
            if (!c.told.isEmpty()) {
                EXPECT_EQ(told, c.told);
                continue;
            }
            ASSERT_EQ(told.size(), 21);
            EXPECT_TRUE(told[0].startsWith(QStringLiteral("line 2: î (U+00EE), ñ (U+00F1) cannot be stored"))) << why.toStdString();
            for (int k = 1; k < 20; ++k)
                EXPECT_EQ(told[k], QStringLiteral("line %1: ß (U+00DF)").arg(k + 2));
            EXPECT_EQ(told[20], QStringLiteral("and 6 more lines"));
        }
    }
    // A character beyond the 16-bit plane is one character with its own code point.
    QStringList lines;
    QString why;
    EXPECT_FALSE(decodeUserLines(QStringLiteral("Pie \U0001F967\n").toUtf8(), lines, &why, gbk));
    EXPECT_TRUE(why.startsWith(QStringLiteral("line 1: \U0001F967 (U+1F967) cannot be stored"))) << why.toStdString();
}

// A sheet of 20000 Chinese names under a code page without them is refused in a few lines: each
// line names at most 20 characters and then how many more it holds, in the language file's
// words, and the list of the whole file does the same.
TEST(UserText, ARefusalNamesAtMostTwentyCharactersALine)
{
    setUserTextWords({});
    const AnsiCodec latin("windows-1252");
    QString sheet;
    for (int k = 0; k < 20000; ++k) {
        QString name;
        for (int i = 0; i < 24; ++i)
            name += QChar(char16_t(0x4E00 + (k * 24 + i) % 20000));
        sheet += QStringLiteral("%1\t%2\t%3\n").arg(k + 1).arg(100000 + k).arg(name);
    }
    QList<QByteArray> lines;
    QString why;
    ASSERT_FALSE(decodeUserAnsiLines(sheet.toUtf8(), lines, &why, latin));
    const QStringList told = why.split(u'\n');
    ASSERT_EQ(told.size(), 21);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("line 1: 一 (U+4E00), 丁 (U+4E01), ")));
    EXPECT_TRUE(told[0].contains(QStringLiteral("(U+4E13) and 4 more cannot be stored in the code page windows-1252")))
        << told[0].toStdString();
    EXPECT_TRUE(told[0].endsWith(QStringLiteral("(U+4E13) and 19980 more."))) << told[0].toStdString();
    EXPECT_EQ(told[1].count(QStringLiteral("(U+")), 20);
    EXPECT_TRUE(told[1].endsWith(QStringLiteral(" and 4 more"))) << told[1].toStdString();
    EXPECT_EQ(told[20], QStringLiteral("and 19980 more lines"));
    EXPECT_LT(why.size(), 8000);

    UserTextWords words;
    words.moreCharacters = QStringLiteral("及另外%d个");
    setUserTextWords(words);
    ASSERT_FALSE(decodeUserAnsiLines(sheet.left(200).toUtf8(), lines, &why, latin));
    EXPECT_TRUE(why.startsWith(QStringLiteral("line 1: ")) && why.contains(QStringLiteral("(U+4E13) 及另外4个")))
        << why.toStdString();
    setUserTextWords({});
}

// A file marked as UTF-16 that is not (a byte left over, half a character) is refused as such,
// naming the line where it stops being UTF-16, and never as a character it does not hold.
TEST(UserText, AFileMarkedUtf16ThatIsNotIsRefusedAsSuch)
{
    setUserTextWords({});
    const AnsiCodec gbk("GBK");
    const QByteArray whole = utf16(QStringLiteral("1\t韭菜\r\n2\t猪肉\r\n"));
    QByteArray halfPair = utf16(QStringLiteral("1\t韭菜\r\n2\t"));
    halfPair += QByteArray("\x3D\xD8", 2) + utf16(QStringLiteral("猪\r\n")).mid(2);   // a high surrogate alone
    const struct {
        const char *what;
        QByteArray bytes;
        QString refusal;
    } cases[] = {
        {"a byte left over", whole + 'x', QStringLiteral("line 3: the file is marked as UTF-16, but this line is no UTF-16")},
        {"a byte short", whole.chopped(1), QStringLiteral("line 3: the file is marked as UTF-16, but this line is no UTF-16")},
        {"half a character", halfPair, QStringLiteral("line 2: the file is marked as UTF-16, but this line is no UTF-16")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList lines;
        QString why;
        EXPECT_FALSE(decodeUserLines(c.bytes, lines, &why, gbk));
        EXPECT_TRUE(why.startsWith(c.refusal)) << why.toStdString();
        EXPECT_FALSE(why.contains(QStringLiteral("U+FFFD"))) << why.toStdString();
    }
    QStringList lines;
    EXPECT_TRUE(decodeUserLines(whole, lines, nullptr, gbk));
    EXPECT_EQ(lines, QStringList({QStringLiteral("1\t韭菜"), QStringLiteral("2\t猪肉")}));
}
