// Itemdesk's table files and settings, against what no real file of their kind is: a device
// node, a pipe, a link to a device, a link to a pipe, a file of 2 GB. Each is refused within a
// second with the file named and the reason, and the settings file is told instead of being
// taken as empty (and never written over).
#include "hostile_files.h"
#include "test_support.h"

#include "plu_manager/department_list.h"
#include "plu_manager/itemdesk_startup.h"
#include "plu_manager/nutrition.h"
#include "plu_manager/sheet_file.h"

#include "core/base/files.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace itemdesk;
using testsupport::Hostile;

namespace {

struct Reader {
    const char *kind;
    const char *name;
    // Reads the file; the problems it told.
    std::function<QStringList(const QString &path)> read;
};

const Reader kReaders[] = {
    {"department table", "DeptSet.db",
     [](const QString &p) {
         DepartmentList list;
         QStringList problems;
         list.load(p, problems);
         return problems;
     }},
    {"nutrient elements", "Nutrient.db",
     [](const QString &p) {
         NutrientElementList list;
         QStringList problems;
         list.load(p, problems);
         return problems;
     }},
    {"nutrition rows", "LfNutri.db",
     [](const QString &p) {
         LfcodeNutritionTable table;
         QStringList problems;
         QString error;
         if (!table.load(p, problems, &error))
             problems << error;
         return problems;
     }},
};

} // namespace

TEST(ReaderKinds, ItemdeskTableFilesThatNoRealFileIsAreRefusedAtOnceAndTold)
{
    // The loaders give no answer of their own but the problems they told.
    for (const Reader &r : kReaders)
        testsupport::expectEveryKindRefused(r.kind, QLatin1String(r.name),
                                            [&](const testsupport::TempFolder &, const QString &p) {
                                                testsupport::HostileRead result;
                                                result.told = r.read(p).join(u'\n');
                                                return result;
                                            });
}

TEST(ReaderKinds, ItemdeskReportsASettingsOrLanguageFileThatIsNoRegularFile)
{
    for (const char *name : {"SYSTEM.CFG", "itemdesk_en.lng"}) {
        for (Hostile h : testsupport::kHostileKindsForWrittenFiles) {
            testsupport::TempFolder folder;
            if (QLatin1String(name) != QLatin1String("SYSTEM.CFG"))
                folder.write(QStringLiteral("SYSTEM.CFG"), "[Language]\r\nlngstr=_en\r\n");
            const QString path = folder.file(QLatin1String(name));
            QString pipe;
            const std::string row = std::string(name) + " as " + testsupport::hostileName(h);
            if (!testsupport::makeHostile(h, path, &pipe))
                continue;   // a device node needs the right to make one
            struct stat before {};
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
            QStringList problems;
            EXPECT_TRUE(testsupport::refusedInTime([&] { problems = InitItemdeskStartup(folder.path()).problems; }, pipe))
                << row << ": the start hung";
            const QString all = problems.join(u'\n');
            EXPECT_TRUE(all.contains(QStringLiteral("%1 cannot be read").arg(path))) << row << ": " << all.toStdString();
            EXPECT_TRUE(all.contains(testsupport::hostileReason(h))) << row << ": " << all.toStdString();
            struct stat after {};
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0) << row;
            EXPECT_EQ(after.st_ino, before.st_ino) << row << ": the file was replaced";
            EXPECT_EQ(after.st_size, before.st_size) << row;
        }
    }
}

// A UTF-16 sheet whose last character lost its second byte (a copy that stopped) is told as
// cut, not opened as a sheet with fewer rows or none.
TEST(ReaderKinds, AUtf16SheetOfOddLengthIsToldAsCut)
{
    testsupport::TempFolder folder;
    QByteArray bytes = tmk::files::encodeUtf16Lines({QStringLiteral("0\tApple\t31\t\t0\t250\t4")});
    bytes.chop(1);
    folder.write(QStringLiteral("a.TXP"), bytes);
    SheetFileEnv env;
    env.options.variant = tmk::PluLineVariant::PluManager;
    PluSheet sheet;
    QStringList problems;
    QString error;
    EXPECT_FALSE(OpenSheet(sheet, folder.file(QStringLiteral("a.TXP")), 1, env, &problems, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("a.TXP is cut: it is UTF-16 text"))) << error.toStdString();
}

// A side file that the open refused (no regular file, past its bound, NUL bytes, cut UTF-16, a
// link to nothing) is never written over by the next save: the save says so, naming the file,
// and writes the sheet and its other side files.
TEST(ReaderKinds, ASideFileTheOpenRefusedIsNotWrittenOverBySave)
{
    struct Side {
        const char *name;
        SideFile kind;
    };
    const Side sides[] = {{"s.MSG", SideFile::Messages},
                          {"s.INFO", SideFile::Info},
                          {"s.REB", SideFile::RebateMap},
                          {"s.RSC", SideFile::RebateSchedule},
                          {"s.RSN", SideFile::RebateSchedule}};
    SheetFileEnv env;
    env.options.variant = tmk::PluLineVariant::PluManager;
    for (const Side &side : sides) {
        // Each row makes the side file in a fresh folder; `make` gives false when it cannot.
        struct Row {
            std::string name;
            std::function<bool(const testsupport::TempFolder &, const QString &)> make;
            QString reason;
        };
        std::vector<Row> rows;
        for (const testsupport::BadText &t : testsupport::badTexts(readBoundOf(side.kind).maxLines))
            rows.push_back({t.name, [t](const testsupport::TempFolder &, const QString &p) {
                                QFile f(p);
                                return f.open(QIODevice::WriteOnly) && f.write(t.bytes) == t.bytes.size();
                            },
                            t.reason});
        for (Hostile h : testsupport::kHostileKindsForWrittenFiles)
            rows.push_back({testsupport::hostileName(h),
                            [h](const testsupport::TempFolder &, const QString &p) { return testsupport::makeHostile(h, p); },
                            testsupport::hostileReason(h)});
        for (Hostile h : testsupport::kLinkKinds)
            rows.push_back({testsupport::hostileName(h),
                            [h](const testsupport::TempFolder &, const QString &p) { return testsupport::makeHostile(h, p); },
                            testsupport::hostileReason(h)});
        for (const Row &r : rows) {
            const std::string row = std::string(side.name) + " as " + r.name;
            testsupport::TempFolder folder;
            const QString sheetPath = folder.file(QStringLiteral("s.TXP"));
            folder.write(QStringLiteral("s.TXP"), "0\tApple\t31\t\t0\t250\t4\r\n");
            const QString path = folder.file(QLatin1String(side.name));
            if (!r.make(folder, path))
                continue;   // a device node needs the right to make one
            struct stat before {};
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0) << row;
            const QByteArray bytesBefore = S_ISREG(before.st_mode) && before.st_size < 4 * 1024 * 1024
                                               ? folder.read(QLatin1String(side.name)) : QByteArray();
            PluSheet sheet;
            QStringList problems;
            QString error;
            ASSERT_TRUE(OpenSheet(sheet, sheetPath, 1, env, &problems, &error)) << row << ": " << error.toStdString();
            const QString told = problems.join(u'\n');
            EXPECT_TRUE(told.contains(path) && told.contains(r.reason)) << row << ": " << told.toStdString();

            sheet.setCell(ColName, 1, QStringLiteral("Pear"));
            QStringList warnings;
            ASSERT_TRUE(SaveSheet(sheet, sheetPath, 0, env, &error, &warnings)) << row << ": " << error.toStdString();
            const QString said = warnings.join(u'\n');
            EXPECT_TRUE(said.contains(path) && said.contains(QStringLiteral("not written over"))) << row << ": "
                                                                                                 << said.toStdString();
            EXPECT_TRUE(folder.read(QStringLiteral("s.TXP")).contains("Pear")) << row;
            struct stat after {};
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0) << row;
            EXPECT_EQ(after.st_ino, before.st_ino) << row << ": it was replaced";
            EXPECT_EQ(after.st_mode, before.st_mode) << row;
            EXPECT_EQ(after.st_size, before.st_size) << row;
            if (!bytesBefore.isEmpty()) {
                EXPECT_EQ(folder.read(QLatin1String(side.name)), bytesBefore) << row;
            }
            // The other side files were written.
            const QString other = QLatin1String(side.name) == QLatin1String("s.INFO") ? QStringLiteral("s.MSG")
                                                                                       : QStringLiteral("s.INFO");
            EXPECT_TRUE(QFileInfo::exists(folder.file(other))) << row;
        }
    }
}
