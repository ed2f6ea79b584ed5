// TMK5824's start-up settings on SYSTEM.CFG and the language file.
#include "core/startup.h"
#include "test_support.h"

#include "core/ui/qt_translations.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

using namespace tmk;

namespace {
// Each test gets a fresh temporary program folder in `dir`, and InitStartup reads and writes its
// files only there.
class StartupTest : public ::testing::Test {
protected:
    // InitStartup installs the chosen code page as the process-wide codec, which the code-page
    // test checks through AnsiCodec::current(). Putting GBK back here keeps a windows-1251 or Big5
    // run from changing the next test's GBK expectations.
    void TearDown() override { AnsiCodec::setCurrent("GBK"); }
    testsupport::TempFolder dir;
};
// Encodes UTF-8 source text as GBK bytes, so expected names compare as the AnsiString bytes the
// values hold, whatever the process code page is.
AnsiString gbk(const char *utf8) { return AnsiCodec("GBK").fromUnicode(QString::fromUtf8(utf8)); }
} // namespace

TEST_F(StartupTest, EmptyFolderGivesDefaultsAndNoProblems)
{
    // With no SYSTEM.CFG, every value is a default. InitStartup also creates SYSTEM.CFG and
    // tmk5824_en.lng in the folder, which the end of this test checks.
    Startup s = InitStartup(dir.path());
    const StartupValues &v = s.values();
    EXPECT_TRUE(s.problems().isEmpty()) << s.problems().join('\n').toStdString();
    EXPECT_EQ(v.code, QStringLiteral("CHINESE"));
    EXPECT_EQ(v.area, QStringLiteral("CHINA"));
    EXPECT_EQ(v.city, QStringLiteral("NULL"));
    EXPECT_EQ(v.lngstr, QStringLiteral("_en"));
    EXPECT_EQ(v.codePage, QByteArray("GBK"));
    EXPECT_EQ(v.decimalPosition, 2);
    EXPECT_EQ(v.retryDelay, 800);
    EXPECT_EQ(v.broadcastDelay, 50);
    EXPECT_EQ(v.clear64kDelay, 4000);
    EXPECT_EQ(v.flashDataDelay, 8000);
    EXPECT_EQ(v.memoryMap.pluBase, 512);
    EXPECT_EQ(v.memoryMap.backgroundBase, 768);
    EXPECT_EQ(v.memoryMap.labelFormatBase, 248);
    EXPECT_EQ(v.memoryMap.im, 3984);   // clear of label D1's pictures (864..959)
    EXPECT_EQ(v.certiStatus, QStringLiteral("0"));
    EXPECT_EQ(v.mainCaption, QStringLiteral("TMK5824"));
    EXPECT_EQ(v.askRebuildFont, QStringLiteral("saskrebuildfnt"));
    // There are sixty captions, indexes 0..59. A caption with no text in the language file reads
    // back as its own key, as "lngstr59" shows.
    ASSERT_EQ(v.functionCaptions.size(), 60);
    EXPECT_EQ(v.functionCaptions[59], QStringLiteral("lngstr59"));
    // Element indexes are one below the key numbers: element 42 is "name43" in [Set BarCode
    // Language], the same entry read back from the written file below.
    EXPECT_EQ(v.barcodeElements[42].Name, AnsiString("Barcode chksum2"));
    EXPECT_EQ(v.barcodeElements[0].Name, gbk("数(重)量"));
    EXPECT_EQ(v.setBCodeMsg, QStringLiteral("条码总长度超过%d位,请重新调整"));

    // Reading the file InitStartup wrote proves the defaults were stored, not only returned.
    IniFile cfg(dir.file(QStringLiteral("SYSTEM.CFG")));
    EXPECT_EQ(cfg.readBytes("Set BarCode Language", "name43", ""), QByteArray("Barcode chksum2"));
    EXPECT_EQ(cfg.readInteger("Function", "IsConfirmMakeFont", -1), 1); // TConfig has loaded
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("tmk5824_en.lng"))));
}

TEST_F(StartupTest, LanguageAreaAndEditionSwitches)
{
    // Section and key names are given in other letter cases, and the file is named in lower case,
    // yet every value is still found. Lower-case values such as "south africa" come back
    // upper-cased.
    dir.write(QStringLiteral("system.cfg"),
              "[language]\r\nCODE=south africa\r\nArea=hongkong\r\nCity=cape\r\nlngstr=_cn\r\nisFullCode=1\r\n"
              "[Set BarCode Language]\r\nname2=Dept\r\nname43=\r\nSetBCodeMsg=Longer than %d\r\n"
              "[Address]\r\nBackground Base=1000\r\nPLU Base=128\r\n"
              "[Version]\r\nCompanyID=zuduzived\r\n[Decimal]\r\nPosition=0\r\n");
    Startup s = InitStartup(dir.path());
    const StartupValues &v = s.values();
    EXPECT_TRUE(s.problems().isEmpty()) << s.problems().join('\n').toStdString();
    EXPECT_EQ(v.code, QStringLiteral("SOUTH AFRICA"));
    // An Area of HONGKONG is read as TAIWAN.
    EXPECT_EQ(v.area, QStringLiteral("TAIWAN"));
    EXPECT_EQ(v.city, QStringLiteral("CAPE"));
    EXPECT_EQ(v.companyId, QStringLiteral("ZUDUZIVED"));
    EXPECT_TRUE(v.isFullCode);
    EXPECT_EQ(v.decimalPosition, 0);
    EXPECT_EQ(v.memoryMap.pluBase, 128);
    EXPECT_EQ(v.memoryMap.backgroundBase, 1000);
    EXPECT_EQ(v.memoryMap.im, 3984);   // the input method no longer follows the label pictures
    EXPECT_EQ(v.barcodeElements[1].Name, AnsiString("Dept"));
    // The empty name43 does not stay empty: with lngstr=_cn, element 42 takes the Chinese default
    // name.
    EXPECT_EQ(v.barcodeElements[42].Name, gbk("条码校验和2"));
    // With isFullCode=1, every barcode element ends with Enabled set to 1.
    for (const TSetBarCode &e : v.barcodeElements.elements())
        EXPECT_EQ(e.Enabled, 1) << e.Id;
    EXPECT_EQ(v.setBCodeMsg, QStringLiteral("Longer than %d"));
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("tmk5824_cn.lng"))));
    // Chinese texts are GBK even where the process code page is a western one.
    EXPECT_EQ(s.language().ini().readBytes("CorvexForm", "NRestore.Caption", ""), gbk("还原"));
}

// The language suffix becomes part of the language file's name, and the file is completed with
// the default texts: a suffix leading out of the program folder creates nothing there, and the
// program uses the default language instead. The other readers of the suffix agree.
TEST_F(StartupTest, SuffixLeadingOutOfTheProgramFolderGivesTheDefaultLanguage)
{
    // Joined as "tmk5824" + suffix + ".lng", each suffix would climb out of the folder. Both slash
    // kinds and a bare ".." are tried.
    const char *const hostile[] = {"/../../escaped", "_x/../../escaped", "/../escaped", "..", "_x\\..\\escaped"};
    for (const char *suffix : hostile) {
        SCOPED_TRACE(suffix);
        // A new outer folder for each suffix, with the program two levels down at a/b/prog. A path
        // that climbs one or two levels still lands inside `outer`, where the scan below finds it.
        testsupport::TempFolder outer;
        const QString program = outer.file(QStringLiteral("a/b/prog"));
        ASSERT_TRUE(QDir().mkpath(program));
        QFile cfg(program + QStringLiteral("/SYSTEM.CFG"));
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        cfg.write(QByteArray("[Language]\r\nlngstr=") + suffix + "\r\n");
        cfg.close();

        Startup s = InitStartup(program);
        EXPECT_EQ(s.values().lngstr, QStringLiteral("_en"));
        EXPECT_EQ(s.language().path(), program + QStringLiteral("/tmk5824_en.lng"));
        EXPECT_EQ(s.language().ini().readBytes("CorvexForm", "NRestore.Caption", ""), QByteArray("Restore"));
        // languageSuffixIn and LanguageFile read the suffix on their own, and each must fall back
        // to "_en" as InitStartup does.
        EXPECT_EQ(languageSuffixIn(program), QStringLiteral("_en"));
        EXPECT_EQ(LanguageFile(program, QStringLiteral("tmk5824"), QString::fromLatin1(suffix)).path(),
                  program + QStringLiteral("/tmk5824_en.lng"));

        EXPECT_TRUE(QFile::exists(program + QStringLiteral("/tmk5824_en.lng")));
        QStringList outside;
        // Walks every file under `outer`, hidden ones included. Any file not under a/b/prog/ was
        // made outside the program folder.
        QDirIterator it(outer.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = QDir(outer.path()).relativeFilePath(it.next());
            if (!name.startsWith(QLatin1String("a/b/prog/")))
                outside << name;
        }
        EXPECT_TRUE(outside.isEmpty()) << outside.join(u' ').toStdString();
    }
}

TEST_F(StartupTest, CodePageFollowsTheLanguageUnlessOverridden)
{
    // Code alone picks the page: Russian gives windows-1251, and Chinese with Area HongKong gives
    // Big5. CodePage overrides it, given as a number that becomes "windows-" plus the number, or
    // as a name.
    struct { const char *cfg; const char *page; } cases[] = {
        {"[Language]\r\nCode=Russian\r\n", "windows-1251"},
        {"[Language]\r\nCode=Chinese\r\nArea=HongKong\r\n", "Big5"},
        {"[Language]\r\nCode=Russian\r\nCodePage=1254\r\n", "windows-1254"},
        {"[Language]\r\nCode=English\r\nCodePage=GBK\r\n", "GBK"},
    };
    for (const auto &c : cases) {
        testsupport::TempFolder folder;
        folder.write(QStringLiteral("SYSTEM.CFG"), c.cfg);
        Startup s = InitStartup(folder.path());
        EXPECT_EQ(s.values().codePage, QByteArray(c.page)) << c.cfg;
        // The chosen page is also installed as the process-wide codec, which TearDown resets.
        EXPECT_EQ(AnsiCodec::current().codePage(), QByteArray(c.page)) << c.cfg;
    }
}

TEST_F(StartupTest, BadValuesReadAsDefaultsAndAreReported)
{
    // There are four bad values: Position=3 out of range, "fast" and "on" that are not numbers,
    // and control bytes for PLU Base. The unknown [Keep] section must survive the rewrite, and the
    // file ends inside a section header.
    dir.write(QStringLiteral("SYSTEM.CFG"),
              "[Decimal]\r\nPosition=3\r\n[Comm]\r\nRetry delay=fast\r\n[Default]\r\ntasktimer=on\r\n"
              "[Address]\r\nPLU Base=\x01\x02\r\n[Keep]\r\nmine=1\r\n[Decim"); // truncated at the end
    Startup s = InitStartup(dir.path());
    EXPECT_EQ(s.values().decimalPosition, 2);
    EXPECT_EQ(s.values().retryDelay, 800);
    EXPECT_FALSE(s.values().taskTimer);
    EXPECT_EQ(s.values().memoryMap.pluBase, 512);
    const QString all = s.problems().join('\n');
    // Exactly four problems are expected, so neither the truncated "[Decim" header nor the unknown
    // [Keep] section is reported.
    EXPECT_EQ(s.problems().size(), 4) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("[Comm] Retry delay=fast"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Position=3"))) << all.toStdString();
    EXPECT_TRUE(dir.read(QStringLiteral("SYSTEM.CFG")).contains("[Keep]\r\nmine=1\r\n"));

    // A negative position falls back to the default of 2 as well.
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Decimal]\r\nPosition=-1\r\n");
    EXPECT_EQ(InitStartup(dir.path()).values().decimalPosition, 2);
}

TEST_F(StartupTest, TurkeyRewritesTheDefaultUsersAtEveryStart)
{
    dir.write(QStringLiteral("SYSTEM.CFG"), "[language]\r\nCODE=turkey\r\n");
    int calls = 0;
    // The hook runs once for each start while Code is turkey, so two starts give two calls. After
    // the switch to English, the third start adds none.
    const StartupHooks hooks{[&] { ++calls; }};
    InitStartup(dir.path(), hooks);
    InitStartup(dir.path(), hooks);
    EXPECT_EQ(calls, 2);
    dir.write(QStringLiteral("SYSTEM.CFG"), "[language]\r\nCODE=English\r\n");
    InitStartup(dir.path(), hooks);
    EXPECT_EQ(calls, 2);
}

TEST_F(StartupTest, FilesThatCannotBeReadOrWrittenAreReported)
{
    // A folder in place of each file: neither readable nor replaceable, even for root.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("SYSTEM.CFG")));
    // A directory under the language file's name makes reading that file fail too.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("tmk5824_en.lng")));
    Startup s = InitStartup(dir.path());
    const QString all = s.problems().join('\n');
    // Each file is told once: unread, and so never written over.
    for (const char *name : {"SYSTEM.CFG", "tmk5824_en.lng"}) {
        const QString file = QString::fromLatin1(name);
        EXPECT_TRUE(all.contains(file + QStringLiteral(" cannot be read"))) << all.toStdString();
        // Each name appears in exactly one problem, so a failed read is not followed by a second
        // report of a failed write.
        EXPECT_EQ(s.problems().filter(file).size(), 1) << all.toStdString();
    }
    EXPECT_TRUE(all.contains(QStringLiteral("it is not written over"))) << all.toStdString();
    // When neither file can be read, the values still come from the defaults.
    EXPECT_EQ(s.values().barcodeElements[42].Name, AnsiString("Barcode chksum2"));
    EXPECT_EQ(s.values().mainCaption, QStringLiteral("TMK5824"));
}

TEST_F(StartupTest, CommDelaysOutsideTheTimingDialogsRangesReadAsDefaultsAndAreReported)
{
    // `field` is a pointer to member, so one loop checks four different delays of StartupValues.
    struct Case { const char *key; const char *value; int StartupValues::*field; int expected; bool reported; };
    // The bounds proven here: Retry delay accepts 50 and 3000 but not 49, 0, -100 or 2147483647;
    // Broadcast delay rejects 0; Clear 64K delay rejects 999; Flash data delay accepts 100000 but
    // not 100001.
    const Case cases[] = {
        {"Retry delay", "0", &StartupValues::retryDelay, 800, true},
        {"Retry delay", "-100", &StartupValues::retryDelay, 800, true},
        {"Retry delay", "2147483647", &StartupValues::retryDelay, 800, true},   // x30 for the clears overflows
        {"Retry delay", "49", &StartupValues::retryDelay, 800, true},
        {"Retry delay", "50", &StartupValues::retryDelay, 50, false},
        {"Retry delay", "3000", &StartupValues::retryDelay, 3000, false},
        {"Broadcast delay", "0", &StartupValues::broadcastDelay, 50, true},
        {"Broadcast delay", "1000", &StartupValues::broadcastDelay, 1000, false},
        {"Clear 64K delay", "999", &StartupValues::clear64kDelay, 4000, true},
        {"Flash data delay", "100001", &StartupValues::flashDataDelay, 8000, true},
        {"Flash data delay", "100000", &StartupValues::flashDataDelay, 100000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // SYSTEM.CFG is rewritten for each case, so only that one key differs from the defaults.
        dir.write(QStringLiteral("SYSTEM.CFG"), QByteArray("[Comm]\r\n") + c.key + "=" + c.value + "\r\n");
        Startup s = InitStartup(dir.path());
        EXPECT_EQ(s.values().*c.field, c.expected);
        const QString all = s.problems().join('\n');
        // A rejected value is named by key and text as "[Comm] key=value is outside". An accepted
        // value must produce no such problem.
        EXPECT_EQ(all.contains(QStringLiteral("[Comm] %1=%2 is outside").arg(QLatin1String(c.key), QLatin1String(c.value))),
                  c.reported) << all.toStdString();
    }
}

TEST_F(StartupTest, MemoryMapBasesOutsideTheScaleAreReported)
{
    // PLU Base=-1 is below zero and PLU Base Ext=64513 is one past the 64512 limit named in the
    // message. Message Base=65339 and LFZK=65535 are accepted, and IM=65536 is rejected.
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Address]\r\nPLU Base=-1\r\nPLU Base Ext=64513\r\nMessage Base=65339\r\n"
                                            "LFZK=65535\r\nIM=65536\r\n");
    Startup s = InitStartup(dir.path());
    const QString all = s.problems().join('\n');
    EXPECT_TRUE(all.contains(QStringLiteral("[Address] PLU Base=-1 is outside"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("[Address] PLU Base Ext=64513 is outside the scale's memory (0..64512)")));
    EXPECT_FALSE(all.contains(QStringLiteral("Message Base=")));   // its 197 blocks end at 65535
    EXPECT_FALSE(all.contains(QStringLiteral("LFZK=")));
    EXPECT_TRUE(all.contains(QStringLiteral("[Address] IM=65536 is outside")));
    // Only the three rejected bases are reported.
    EXPECT_EQ(s.problems().size(), 3) << all.toStdString();
    // The values stay as written: a run refuses to send with them rather than guess.
    EXPECT_EQ(s.values().memoryMap.pluBase, -1);
    // A default-constructed MemoryMap reports no problems.
    EXPECT_TRUE(MemoryMapProblems(MemoryMap()).isEmpty());
}
