// The list a stopped sheet save leaves (<sheet>.replacing) is acted on only when it names the
// sheet's own set; any other list is kept aside and the open tells it.
#include "test_support.h"
#include "plu_manager/sheet_file.h"

#include "core/base/files.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace itemdesk;

namespace {

SheetFileEnv env()
{
    SheetFileEnv e;
    e.options = {tmk::PluLineVariant::PluManager, false, false, false};
    return e;
}

} // namespace

TEST(SheetJournal, AnOpenTellsAndKeepsAsideAListNamingFilesOutsideTheSheetsSet)
{
    testsupport::TempFolder dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("shop")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("outside")));
    const QString path = dir.file(QStringLiteral("shop/a.TXP"));
    SheetRules rules;
    rules.priceDecimals = 2;
    PluSheet sheet(rules);
    sheet.setCell(ColName, 1, QStringLiteral("Apples"));
    sheet.setCell(ColLfCode, 1, QStringLiteral("101"));
    sheet.setPluCount(1);
    QString error;
    ASSERT_TRUE(SaveSheet(sheet, path, 0, env(), &error)) << error.toStdString();

    dir.write(QStringLiteral("outside/victim.txt"), "victim");
    dir.write(QStringLiteral("outside/victim.txt.merging"), "evil");
    dir.write(QStringLiteral("other.txt.merging"), "evil");
    const QByteArray list = "replacing\n../../outside/victim.txt\n../outside/victim.txt\n" + QFile::encodeName(dir.file(QStringLiteral("other.txt"))) + "\n";
    dir.write(QStringLiteral("shop/a.TXP.replacing"), list);

    PluSheet opened(rules);
    QStringList problems;
    ASSERT_TRUE(OpenSheet(opened, path, 1, env(), &problems, &error)) << error.toStdString();
    EXPECT_EQ(opened.cell(ColName, 1), QStringLiteral("Apples"));
    const QString told = problems.join(u'\n');
    EXPECT_TRUE(told.contains(QDir::toNativeSeparators(path + QStringLiteral(".replacing"))) && told.contains(QStringLiteral("kept as")))
        << told.toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("outside/victim.txt")), QByteArray("victim"));
    EXPECT_EQ(dir.read(QStringLiteral("outside/victim.txt.merging")), QByteArray("evil"));
    EXPECT_EQ(dir.read(QStringLiteral("other.txt.merging")), QByteArray("evil"));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("other.txt"))));
    EXPECT_EQ(dir.read(QStringLiteral("shop/a.TXP.replacing.refused")), list);

    // Kept aside, it is told once: the next open and save go ahead without it.
    problems.clear();
    ASSERT_TRUE(OpenSheet(opened, path, 1, env(), &problems, &error)) << error.toStdString();
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    ASSERT_TRUE(SaveSheet(opened, path, 0, env(), &error)) << error.toStdString();
}

// A list that is a link, and a list naming a member that is a link, are refused before anything
// is touched: neither the file a link names nor a new file planted beside it is removed or moved.
TEST(SheetJournal, AListOrAMemberThatIsALinkIsRefusedBeforeAnythingIsTouched)
{
    struct Row {
        const char *name;
        const char *link;     // the link made in the shop folder
        QByteArray list;      // the list written (a link when empty: `link` is the list)
    };
    const Row rows[] = {{"the list is a link", "a.TXP.replacing", QByteArray()},
                        {"a member is a link", "a.REB", "replacing\na.TXP\na.REB\n"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        testsupport::TempFolder dir;
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("shop")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("outside")));
        const QString path = dir.file(QStringLiteral("shop/a.TXP"));
        SheetRules rules;
        PluSheet sheet(rules);
        sheet.setCell(ColName, 1, QStringLiteral("Apples"));
        sheet.setCell(ColLfCode, 1, QStringLiteral("101"));
        sheet.setPluCount(1);
        QString error;
        ASSERT_TRUE(SaveSheet(sheet, path, 0, env(), &error)) << error.toStdString();
        const QByteArray saved = dir.read(QStringLiteral("shop/a.TXP"));

        dir.write(QStringLiteral("outside/victim"), "victim");
        dir.write(QStringLiteral("outside/victim.merging"), "evil");
        const QString link = dir.file(QStringLiteral("shop/") + QLatin1String(r.link));
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(QStringLiteral("../outside/victim"), link));
        if (!r.list.isEmpty()) {
            dir.write(QStringLiteral("shop/a.TXP.replacing"), r.list);
            dir.write(QStringLiteral("shop/a.TXP.merging"), "new sheet");
        }

        PluSheet opened(rules);
        QStringList problems;
        OpenSheet(opened, path, 1, env(), &problems, &error);
        const QString told = problems.join(u'\n');
        EXPECT_TRUE(told.contains(QDir::toNativeSeparators(path + QStringLiteral(".replacing"))) && told.contains(QStringLiteral("a link")))
            << told.toStdString();
        EXPECT_EQ(dir.read(QStringLiteral("outside/victim")), QByteArray("victim"));
        EXPECT_EQ(dir.read(QStringLiteral("outside/victim.merging")), QByteArray("evil"));
        EXPECT_EQ(dir.read(QStringLiteral("shop/a.TXP")), saved);
        // The link itself stays a link: a list is kept aside under its .refused name.
        EXPECT_TRUE(QFileInfo(r.list.isEmpty() ? link + QStringLiteral(".refused") : link).isSymLink());
    }
}
