// Language files: lookup, escapes, seeding of the default texts and TMK5824's shipped files.
#include "core/base/files.h"
#include "core/startup.h"
#include "test_support.h"

#include <QSet>
#include <gtest/gtest.h>
#include <map>

using namespace tmk;

namespace {
// Encodes a UTF-8 literal into the GBK bytes expected in the Chinese language files.
AnsiString gbk(const char *utf8) { return AnsiCodec("GBK").fromUnicode(QString::fromUtf8(utf8)); }
}

TEST(Language, LookupFallsBackToTheIdentifierAndUnescapes)
{
    testsupport::TempFolder dir;
    // The file name is written in capitals while the constructor gets lower-case name parts, and
    // the lookups below still find its texts.
    dir.write(QStringLiteral("TMK5824_EN.LNG"),
              "[strings]\r\nTwo=first\\nsecond\\r\\nthird\r\nEmpty=\r\nBad=%d of %s\r\nGood=%s: %d\r\n[Form1]\r\n"
              "Caption=Title\r\n");
    const LanguageFile lang(dir.path(), QStringLiteral("tmk5824"), QStringLiteral("_en"));
    // The escaped \n and \r\n in the file come back as real line breaks.
    EXPECT_EQ(lang.LangStr(QStringLiteral("Two")), QStringLiteral("first\nsecond\r\nthird"));
    EXPECT_EQ(lang.LangStr(QStringLiteral("Missing")), QStringLiteral("Missing"));
    // A key that exists with an empty value gives an empty text, not the identifier.
    EXPECT_EQ(lang.LangStr(QStringLiteral("Empty")), QString());
    // Section and key match whatever their case.
    EXPECT_EQ(lang.text(QStringLiteral("form1"), QStringLiteral("caption"), QStringLiteral("x")), QStringLiteral("Title"));
    // A translator's pattern that does not fit its arguments is shown as it stands.
    bool ok = true;
    // The first argument is a string where the pattern starts with %d, so the untouched pattern
    // comes back and ok is false.
    EXPECT_EQ(lang.LangFmt(QStringLiteral("Bad"), {QStringLiteral("x"), 3}, &ok), QStringLiteral("%d of %s"));
    EXPECT_FALSE(ok);
    EXPECT_EQ(lang.LangFmt(QStringLiteral("Good"), {QStringLiteral("x"), 3}, &ok), QStringLiteral("x: 3"));
    EXPECT_TRUE(ok);

    const QString text = QStringLiteral("a\r\nb\nc\\n");
    // Real CR and LF become backslash sequences, while the literal backslash-n already in the text
    // passes through unchanged.
    EXPECT_EQ(EscapeLineBreaks(text), QStringLiteral("a\\r\\nb\\nc\\n"));
    EXPECT_EQ(UnescapeLineBreaks(EscapeLineBreaks(QStringLiteral("a\r\nb"))), QStringLiteral("a\r\nb"));
}

TEST(Language, DefaultTableOfTmk5824)
{
    QSet<QString> keys;
    int strings = 0, empty = 0;
    for (const LanguageDefault &d : tmk5824LanguageDefaults()) {
        const QString key = QString::fromUtf8(d.section) + u'/' + QString::fromUtf8(d.key);
        EXPECT_FALSE(keys.contains(key)) << key.toStdString();
        keys.insert(key);
        // Adding the bool counts 1 for each entry in Strings.
        strings += QLatin1String(d.section) == QLatin1String("Strings");
        // An entry counts as empty only when both its English and Chinese texts are empty C
        // strings.
        empty += !*d.english && !*d.chinese;
    }
    // The set rejects duplicates via the check above, so 502 distinct section/key pairs are
    // required.
    EXPECT_EQ(keys.size(), 502);
    EXPECT_EQ(strings, 228);
    EXPECT_EQ(empty, 12);
}

TEST(Language, EnglishTextsOfTheInputBoxAndTheImportCheck)
{
    const std::map<QString, QString> expected = {
        {QStringLiteral("sEnterChars"), QStringLiteral("Please enter characters")},
        {QStringLiteral("sInputbox"), QStringLiteral("Input box")},
        {QStringLiteral("sNofindLfcode"), QStringLiteral("Did not find the Lfcode field")},
        {QStringLiteral("sNofindBarcode"), QStringLiteral("Did not find the Barcode field")},
    };
    int found = 0;
    for (const LanguageDefault &d : tmk5824LanguageDefaults()) {
        const auto it = expected.find(QString::fromUtf8(d.key));
        if (QLatin1String(d.section) != QLatin1String("Strings") || it == expected.end())
            continue;
        EXPECT_EQ(QString::fromUtf8(d.english), it->second);
        ++found;
    }
    // found must equal the map size, so every expected key is present in Strings.
    EXPECT_EQ(found, int(expected.size()));
}

TEST(Language, SeedingFillsMissingAndBlankKeysOnlyInOneWrite)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("tmk5824_en.lng"),
              "; translated by the shop\r\n[Strings]\r\nsButtonOK=Fine\r\nsButtonCancel=   \r\n[Mine]\r\nKeep=1\r\n");
    LanguageFile lang(dir.path(), QStringLiteral("tmk5824"), QStringLiteral("_en"));
    // Seeding keeps the shop's sButtonOK value and replaces the blank, spaces-only sButtonCancel.
    // It also adds keys the file lacks, in other sections too.
    ASSERT_TRUE(lang.SeedLanguageDefaults(QStringLiteral("_en"), tmk5824LanguageDefaults()));
    EXPECT_EQ(lang.LangStr(QStringLiteral("sButtonOK")), QStringLiteral("Fine"));
    EXPECT_EQ(lang.LangStr(QStringLiteral("sButtonCancel")), QStringLiteral("Cancel"));
    EXPECT_EQ(lang.LangStr(QStringLiteral("sStopResponding")),
              QStringLiteral("This command will cause all the scales to stop responding!\r\nDo you want to continue?"));
    EXPECT_EQ(lang.text(QStringLiteral("SetFunForm"), QStringLiteral("Label34.Caption"), QString()).trimmed(),
              QStringLiteral("所有计重条码类型"));
    EXPECT_TRUE(lang.ini().valueExists(QStringLiteral("SetFunForm"), QStringLiteral("ChkSYS_68_78.Caption")));
    const QByteArray first = dir.read(QStringLiteral("tmk5824_en.lng"));
    // The comment line, the existing keys and the unrelated [Mine] section stay in place.
    EXPECT_TRUE(first.startsWith("; translated by the shop\r\n[Strings]\r\nsButtonOK=Fine\r\n"));
    EXPECT_TRUE(first.contains("[Mine]\r\nKeep=1\r\n"));

    LanguageFile again(dir.path(), QStringLiteral("tmk5824"), QStringLiteral("_en"));
    ASSERT_TRUE(again.SeedLanguageDefaults(QStringLiteral("_en"), tmk5824LanguageDefaults()));
    // A second seed over a complete file must leave it byte for byte the same.
    EXPECT_EQ(dir.read(QStringLiteral("tmk5824_en.lng")), first);
}

TEST(Language, ChineseForAnEmptyOrCnSuffix)
{
    for (const char *suffix : {"", "_CN", "_cn"}) {
        testsupport::TempFolder dir;
        LanguageFile lang(dir.path(), QStringLiteral("tmk5824"), QString::fromLatin1(suffix));
        ASSERT_TRUE(lang.SeedLanguageDefaults(QString::fromLatin1(suffix), tmk5824LanguageDefaults()));
        const QString file = QStringLiteral("tmk5824") + QString::fromLatin1(suffix) + QStringLiteral(".lng");
        // The empty suffix and both cases of _cn select the Chinese texts, written as GBK bytes.
        EXPECT_TRUE(dir.read(file).contains("sButtonCancel=" + gbk("取消") + "\r\n")) << suffix;
    }
    EXPECT_FALSE(isChineseSuffix(QStringLiteral("_en")));
    // Only an exact _cn match counts, so _cnx does not.
    EXPECT_FALSE(isChineseSuffix(QStringLiteral("_cnx")));
}

TEST(Language, ShippedFilesHoldEveryDefaultText)
{
    for (const char *name : {"tmk5824_en.lng", "tmk5824_cn.lng"}) {
        testsupport::TempFolder dir;
        QByteArray shipped;
        ASSERT_TRUE(files::readAll(testsupport::sourceDir() + QStringLiteral("/scale_link/lang/") + QLatin1String(name),
                                   shipped));
        dir.write(QLatin1String(name), shipped);
        LanguageFile lang(dir.file(QLatin1String(name)));
        EXPECT_NE(lang.LangStr(QStringLiteral("saskrebuildfnt")), QStringLiteral("saskrebuildfnt"));
        // mid(7, 3) of "tmk5824_en.lng" is "_en", and of the Chinese file "_cn".
        lang.SeedLanguageDefaults(QString::fromLatin1(name).mid(7, 3), tmk5824LanguageDefaults());
        // If the shipped file comes out unchanged after seeding, it already held every default
        // key.
        EXPECT_EQ(dir.read(QLatin1String(name)), shipped) << name << " lacks default texts";
    }
}
