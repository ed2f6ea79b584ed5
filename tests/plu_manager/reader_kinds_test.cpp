// Itemdesk's table files and settings, against what no real file of their kind is: a device
// node, a pipe, a link to a device, a link to a pipe, a file of 2 GB. Each is refused within a
// second with the file named and the reason, and the settings file is told instead of being
// taken as empty (and never written over).
#include "hostile_files.h"
#include "test_support.h"

#include "plu_manager/department_list.h"
#include "plu_manager/itemdesk_db.h"
#include "plu_manager/itemdesk_startup.h"
#include "plu_manager/nutrition.h"
#include "plu_manager/sheet_file.h"

#include "core/base/files.h"

#include <QDir>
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

// Itemdesk's settings and language file with NUL bytes: told by name and reason, once, and
// never written over, not even by the keys the start writes back.
TEST(ReaderKinds, ItemdeskTellsASettingsOrLanguageFileWithNulBytesAndKeepsIt)
{
    QByteArray damaged("[Language]\r\nlngstr=_en\r\n");
    while (damaged.size() < 200 * 1024)
        damaged += QByteArray("[Shop") + QByteArray::number(damaged.size()) + "]\r\nOwner=Mine\r\n" + QByteArray(1, '\0');
    for (const char *name : {"SYSTEM.CFG", "itemdesk_en.lng"}) {
        testsupport::Sandbox box;
        const QString path = box.inProgram(QLatin1String(name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged);
        f.close();
        const QStringList outside = box.outsideState();
        const QString all = InitItemdeskStartup(box.program()).problems.join(u'\n');
        EXPECT_TRUE(all.contains(QStringLiteral("%1 cannot be read").arg(path))) << name << ": " << all.toStdString();
        EXPECT_TRUE(all.contains(QStringLiteral("holds NUL bytes"))) << name << ": " << all.toStdString();
        EXPECT_FALSE(all.contains(QStringLiteral("%1 cannot be written").arg(path))) << name << ": " << all.toStdString();
        QFile back(path);
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_EQ(back.readAll(), damaged) << name << " was written over";
        EXPECT_EQ(box.outsideState(), outside) << name;
    }
}

// DB/TMK5824.db as a link to nothing outside the folder, junk, zeros or 2 GB: the start-up work
// and the later connection (the package type window) refuse it by name with the reason, not
// with a statement, and nothing is made where the link points.
TEST(ReaderKinds, ItemdeskRefusesADatabaseThatIsNoDatabaseFileAndMakesNothingOutside)
{
    struct Case {
        const char *what;
        std::function<bool(const QString &path)> make;
        QString reason;
    };
    const auto bytes = [](QByteArray content) {
        return [content](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
        };
    };
    const Case cases[] = {
        {"a link to nothing outside the folder",
         [](const QString &path) { return QFile::link(QStringLiteral("../../outside/nothing.db"), path); },
         QStringLiteral("which does not exist")},
        {"junk", bytes(QByteArray(4096, 'x')), QStringLiteral("file is not a database")},
        {"zeros", bytes(QByteArray(8192, '\0')), QStringLiteral("file is not a database")},
        {"2 GB of zeros", [](const QString &path) { return testsupport::makeHostile(Hostile::Huge, path); },
         QStringLiteral("file is not a database")},
    };
    for (const Case &c : cases) {
        for (const bool hotkeys : {false, true}) {
            testsupport::Sandbox box;
            QDir(box.program()).mkpath(QStringLiteral("DB"));
            const QString path = box.inProgram(QStringLiteral("DB/TMK5824.db"));
            ASSERT_TRUE(c.make(path)) << c.what;
            const QStringList outside = box.outsideState();
            const QStringList inside = testsupport::treeSnapshot(box.program());
            ItemdeskDb db(box.program());
            for (const bool later : {false, true}) {
                QString told;
                try {
                    if (later)
                        db.connection().scalar(QStringLiteral("SELECT count(*) FROM PackTypeFun"));
                    else
                        db.dataModuleCreate(hotkeys);
                    ADD_FAILURE() << c.what << ": taken";
                } catch (const tmk::DbError &e) {
                    told = e.message();
                }
                EXPECT_TRUE(told.contains(path) && told.contains(c.reason)) << c.what << ": " << told.toStdString();
                EXPECT_EQ(told.count(path), 1) << c.what << ": " << told.toStdString();
                EXPECT_FALSE(told.contains(QLatin1String("CREATE")) || told.contains(QLatin1String("SELECT")))
                    << c.what << ": " << told.toStdString();
            }
            EXPECT_EQ(box.outsideState(), outside) << c.what;
            EXPECT_EQ(testsupport::treeSnapshot(box.program()), inside) << c.what;
        }
    }
}

// A binary .PLU sheet of zeros (no mark, no version) is refused with its name, not opened as an
// empty sheet that a save would then write over it.
TEST(ReaderKinds, ANulFilledBinarySheetIsRefusedByName)
{
    testsupport::Sandbox box;
    const QString path = box.inProgram(QStringLiteral("shop.PLU"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5000, '\0'));
    f.close();
    const QStringList before = testsupport::treeSnapshot(box.program());
    PluSheet sheet;
    QStringList problems;
    QString error;
    SheetFileEnv env;
    env.options.variant = tmk::PluLineVariant::PluManager;
    EXPECT_FALSE(OpenSheet(sheet, path, 1, env, &problems, &error));
    EXPECT_TRUE(error.contains(path) && error.contains(QStringLiteral("mark PL"))) << error.toStdString();
    EXPECT_TRUE(sheet.fileName().isEmpty());
    EXPECT_EQ(testsupport::treeSnapshot(box.program()), before);
}
