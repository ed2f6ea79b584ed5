// Every reader of core that takes a file a user names, against what no real file of its kind
// is: a device node, a pipe, a link to /dev/zero, a link to a pipe, a file of 2 GB. Each is
// refused within a second with the file named and the reason (not a regular file, or its size
// and the bound of its kind); none reads the file as empty and none hangs.
#include "hostile_files.h"
#include "test_support.h"

#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/corvex_machine.h"
#include "core/file_kinds.h"
#include "core/hotkey_layout.h"
#include "core/label_file.h"
#include "core/language.h"
#include "core/plu_csv_file.h"
#include "core/plu_import.h"
#include "core/plu_sheet.h"
#include "core/rebate_file.h"
#include "core/startup.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace tmk;
using testsupport::Hostile;

namespace {

struct CoreReader {
    const char *kind;
    const char *name;   // the file's name in the test's folder
    // Reads the file; false with *error when it refused it.
    std::function<bool(const QString &path, QString *error)> read;
};

const CoreReader kCoreReaders[] = {
    {"link file", "shop.CVX",
     [](const QString &p, QString *e) {
         TMachineList list;
         return list.LoadFromFile(p, e);
     }},
    {"PLU sheet", "a.TXP",
     [](const QString &p, QString *e) {
         QList<SheetRow> rows;
         return readPluSheet(p, PluLineOptions{}, rows, nullptr, e);
     }},
    {"message file", "a.MSG",
     [](const QString &p, QString *e) {
         MessageList list;
         return LoadMessageFile(p, list, e);
     }},
    {"other maker's PLU list", "a.TXT",
     [](const QString &p, QString *e) {
         TPluCsvFile list;
         return list.LoadFromFile(p, e);
     }},
    {"PLU text to import", "import.TXT",
     [](const QString &p, QString *e) {
         const LanguageFile texts(p + QStringLiteral(".lng"));
         return ValidateImportFile(p, PluImportSettings{}, texts, e);
     }},
    {"label file", "a.scr",
     [](const QString &p, QString *e) {
         LabelFile label;
         return LabelFile::load(p, label, e);
     }},
    {"key table", "a.Key",
     [](const QString &p, QString *e) {
         QList<QByteArray> lines;
         return readKeyTable(p, lines, e);
     }},
    {"hotkey layout", "a.HotKey",
     [](const QString &p, QString *e) {
         KeyBoardModel board;
         LayoutLoadReport report;
         const bool ok = loadHotKeyFile(p, board, QString(), report);
         *e = report.error;
         return ok;
     }},
    {"rebate map", "a.REB",
     [](const QString &p, QString *e) {
         TRebatefile rebates;
         return rebates.LoadFromFile(p, TRebatefile::Reading::Strict, nullptr, e);
     }},
    {"language file", "tmk5824_en.lng",
     [](const QString &p, QString *e) {
         const LanguageFile language(p);
         *e = language.ini().readError();
         return e->isEmpty();
     }},
};

} // namespace

TEST(ReaderKinds, EveryCoreReaderRefusesADevicePipeLinkOrHugeFileAtOnceAndSaysWhy)
{
    for (const CoreReader &r : kCoreReaders)
        testsupport::expectEveryKindRefused(r.kind, QLatin1String(r.name),
                                            [&](const testsupport::TempFolder &, const QString &p) {
                                                testsupport::HostileRead result;
                                                result.read = r.read(p, &result.told);
                                                return result;
                                            });
}

TEST(ReaderKinds, EachKindSaysItsBound)
{
    testsupport::TempFolder folder;
    const QString path = folder.file(QStringLiteral("shop.CVX"));
    ASSERT_TRUE(testsupport::makeHostile(Hostile::Huge, path));
    TMachineList list;
    QString error;
    EXPECT_FALSE(list.LoadFromFile(path, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("shop.CVX is 2.0 GB; a link file holds at most 1 MB"))) << error.toStdString();

    QFile::remove(path);
    ASSERT_TRUE(testsupport::makeHostile(Hostile::Huge, folder.file(QStringLiteral("a.scr"))));
    LabelFile label;
    EXPECT_FALSE(LabelFile::load(folder.file(QStringLiteral("a.scr")), label, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("a.scr is 2.0 GB; a label file holds at most 5 MB"))) << error.toStdString();
}

// SYSTEM.CFG and the language file at TMK5824's start: reported, their defaults used, and the
// file left as it is (nothing is written over a file that was not read). The rows link to a
// device node of the test's own, as the start-up would write to these files.
TEST(ReaderKinds, StartupReportsASettingsOrLanguageFileThatIsNoRegularFile)
{
    for (const char *name : {"SYSTEM.CFG", "tmk5824_en.lng"}) {
        for (Hostile h : testsupport::kHostileKindsForWrittenFiles) {
            testsupport::TempFolder folder;
            const QString path = folder.file(QLatin1String(name));
            QString pipe;
            const std::string row = std::string(name) + " as " + testsupport::hostileName(h);
            if (!testsupport::makeHostile(h, path, &pipe)) {
                EXPECT_TRUE(h == Hostile::Device || h == Hostile::LinkToOwnDevice) << row << ": could not be made";
                continue;
            }
            struct stat before {};
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
            QStringList problems;
            QString caption;
            EXPECT_TRUE(testsupport::refusedInTime(
                [&] {
                    const Startup s = InitStartup(folder.path());
                    problems = s.problems();
                    caption = s.values().mainCaption;
                },
                pipe))
                << row << ": the start hung";
            const QString all = problems.join(u'\n');
            EXPECT_TRUE(all.contains(QStringLiteral("%1 cannot be read").arg(path))) << row << ": " << all.toStdString();
            EXPECT_TRUE(all.contains(testsupport::hostileReason(h))) << row << ": " << all.toStdString();
            EXPECT_EQ(caption, QStringLiteral("TMK5824")) << row;
            struct stat after {};
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0) << row;
            EXPECT_EQ(after.st_ino, before.st_ino) << row << ": the file was replaced";
            EXPECT_EQ(after.st_mode, before.st_mode) << row;
            EXPECT_EQ(after.st_size, before.st_size) << row;
        }
    }
}

TEST(ReaderKinds, AUtf16FileOfOddLengthIsToldAsCut)
{
    testsupport::TempFolder folder;
    QByteArray bytes = files::encodeUtf16Lines({QStringLiteral("1\tApple\t31")});
    bytes.chop(1);
    folder.write(QStringLiteral("a.TXP"), bytes);
    QList<SheetRow> rows;
    QString error;
    EXPECT_FALSE(readPluSheet(folder.file(QStringLiteral("a.TXP")), PluLineOptions{}, rows, nullptr, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("a.TXP is cut: it is UTF-16 text"))) << error.toStdString();
    // Whole, it reads.
    folder.write(QStringLiteral("a.TXP"), files::encodeUtf16Lines({QStringLiteral("1\tApple\t31")}));
    EXPECT_TRUE(readPluSheet(folder.file(QStringLiteral("a.TXP")), PluLineOptions{}, rows, nullptr, &error))
        << error.toStdString();
}

TEST(ReaderKinds, ASettingsFileThatWasNotReadIsNeverWrittenOver)
{
    testsupport::TempFolder folder;
    const QString path = folder.file(QStringLiteral("SYSTEM.CFG"));
    // Past the bound of a settings file: a real file, but none that this program wrote.
    QByteArray big("[Version]\r\nCompanyID=X\r\n");
    big += QByteArray(2 * 1024 * 1024, ';');
    folder.write(QStringLiteral("SYSTEM.CFG"), big);
    IniFile ini(path);
    EXPECT_TRUE(ini.readError().contains(QStringLiteral("SYSTEM.CFG is 2.0 MB; a settings file holds at most 1 MB")))
        << ini.readError().toStdString();
    EXPECT_EQ(ini.readString(QStringLiteral("Version"), QStringLiteral("CompanyID"), QStringLiteral("none")),
              QStringLiteral("none"));
    EXPECT_FALSE(ini.writeString(QStringLiteral("Version"), QStringLiteral("CompanyID"), QStringLiteral("Y")));
    EXPECT_TRUE(ini.lastError().contains(QStringLiteral("is 2.0 MB"))) << ini.lastError().toStdString();
    ini.beginUpdate();
    ini.writeString(QStringLiteral("Version"), QStringLiteral("CompanyID"), QStringLiteral("Z"));
    EXPECT_FALSE(ini.endUpdate());
    EXPECT_EQ(folder.read(QStringLiteral("SYSTEM.CFG")), big);
}

// A settings or language file with NUL bytes (a damaged copy, or no text at all) is as a file
// that cannot be read: told with its name and the reason, its defaults used, and never written
// over, not even by the keys the start writes back. UTF-16 with byte-order mark holds NUL bytes
// rightly and is read.
TEST(ReaderKinds, StartupTellsASettingsOrLanguageFileWithNulBytesAndKeepsIt)
{
    // 200 KB of settings lines with a few hundred NUL bytes among them.
    QByteArray damaged("[Version]\r\nCompanyID=X\r\n[Decimal]\r\nPosition=1\r\n");
    while (damaged.size() < 200 * 1024)
        damaged += QByteArray("[Shop") + QByteArray::number(damaged.size()) + "]\r\nOwner=Mine\r\n" + QByteArray(1, '\0');
    for (const char *name : {"SYSTEM.CFG", "tmk5824_en.lng"}) {
        testsupport::Sandbox box;
        const QString path = box.inProgram(QLatin1String(name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged);
        f.close();
        const QStringList outside = box.outsideState();
        const Startup s = InitStartup(box.program());
        const QString all = s.problems().join(u'\n');
        EXPECT_TRUE(all.contains(QStringLiteral("%1 cannot be read").arg(path))) << name << ": " << all.toStdString();
        EXPECT_TRUE(all.contains(QStringLiteral("holds NUL bytes"))) << name << ": " << all.toStdString();
        EXPECT_EQ(s.problems().filter(path).size(), 1) << name << ": told more than once: " << all.toStdString();
        EXPECT_EQ(s.values().decimalPosition, 2) << name;
        QFile back(path);
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_EQ(back.readAll(), damaged) << name << " was written over";
        EXPECT_EQ(box.outsideState(), outside) << name;
    }
    // UTF-16 with byte-order mark: read, and the start's keys written back.
    testsupport::Sandbox box;
    QFile wide(box.inProgram(QStringLiteral("SYSTEM.CFG")));
    ASSERT_TRUE(wide.open(QIODevice::WriteOnly));
    wide.write(files::encodeUtf16Lines({QStringLiteral("[Decimal]"), QStringLiteral("Position=1")}));
    wide.close();
    const Startup s = InitStartup(box.program());
    EXPECT_FALSE(s.problems().join(u'\n').contains(QStringLiteral("SYSTEM.CFG"))) << s.problems().join(u'\n').toStdString();
    EXPECT_EQ(s.values().decimalPosition, 1);
}
