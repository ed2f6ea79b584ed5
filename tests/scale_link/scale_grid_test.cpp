// The scale grid's editing rules, file cells and what a file cell starts.
#include "test_support.h"

#include "core/corvex_machine.h"
#include "scale_link/scale_grid.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

// Row 1 holds department A, rows 2 to 5 hold only names, and row 6 starts department B, so a fill
// from row 1's flag has a clear place to stop.
TEST(ScaleGrid, DepartmentFlagFillsDownToTheNextDepartment)
{
    ScaleGrid g;
    g.setText(1, ScaleGrid::Dept, QStringLiteral("A"));
    for (int r = 2; r <= 5; ++r)
        g.setText(r, ScaleGrid::Name, QStringLiteral("scale %1").arg(r));
    g.setText(6, ScaleGrid::Dept, QStringLiteral("B"));
    g.setText(6, ScaleGrid::Name, QStringLiteral("scale 6"));

    // Toggling the department flag sets it to "Y" and also sets the scale flag of every named row
    // below it, up to but not including the next row with a department. Toggling it again clears
    // those same rows.
    g.toggleFlag(1, ScaleGrid::DeptFlag);
    EXPECT_EQ(g.text(1, ScaleGrid::DeptFlag), QStringLiteral("Y"));
    EXPECT_EQ(g.text(1, ScaleGrid::ScaleFlag), QString()); // row 1 has no name
    for (int r = 2; r <= 5; ++r)
        EXPECT_EQ(g.text(r, ScaleGrid::ScaleFlag), QStringLiteral("Y")) << r;
    EXPECT_EQ(g.text(6, ScaleGrid::ScaleFlag), QString());

    g.toggleFlag(1, ScaleGrid::DeptFlag);
    for (int r = 1; r <= 6; ++r)
        EXPECT_EQ(g.text(r, ScaleGrid::ScaleFlag), QString()) << r;

    // A scale flag without a name stays empty; a department flag without a department too.
    g.setText(9, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
    // Row 9 has a "Y" typed straight in but no name, so the toggle leaves the cell empty.
    g.toggleFlag(9, ScaleGrid::ScaleFlag);
    EXPECT_EQ(g.text(9, ScaleGrid::ScaleFlag), QString());
    g.toggleFlag(9, ScaleGrid::DeptFlag);
    EXPECT_EQ(g.text(9, ScaleGrid::DeptFlag), QString());
    // Row 3 was named "scale 3" by the first loop and cleared by the second department toggle, so
    // one toggle sets it to "Y".
    g.toggleFlag(3, ScaleGrid::ScaleFlag);
    EXPECT_EQ(g.text(3, ScaleGrid::ScaleFlag), QStringLiteral("Y"));
}

// A typed name takes its column's extension and creates no file: an empty sheet in the cell
// would empty the scales it is sent to.
TEST(ScaleGrid, PrepareCellFileGivesTheColumnsExtensionAndCreatesNoFile)
{
    testsupport::TempFolder work;
    // The folder's only file is the lower-case "have.txp" holding "x". The checks after the loop
    // use it to show that names are matched without regard to case and that no other file appears.
    work.write(QStringLiteral("have.txp"), "x");
    // Each case pairs a column with a typed name and the name that comes back. Label columns end
    // in .SCR, the update file in .TXU and the key file in .KEY. In the PLU column ".plu" stays as
    // typed and any other ending becomes .TXP: for example "abc.txt" gives "abc.TXP", and
    // "a.b.scr" keeps its inner dot and gives "a.b.SCR".
    struct Case {
        int col;
        const char *typed, *want;
    } cases[] = {
        {ScaleGrid::LabelD0, "labels", "labels.SCR"}, {ScaleGrid::LabelD1, "a.b.scr", "a.b.SCR"},
        {ScaleGrid::PluFile, "abc.plu", "abc.plu"},   {ScaleGrid::PluFile, "abc.txt", "abc.TXP"},
        {ScaleGrid::PluFile, "have.TXP", "have.TXP"}, {ScaleGrid::UpdateFile, "up.txu", "up.TXU"},
        {ScaleGrid::KeyFile, "keys", "keys.KEY"},
    };
    for (const auto &c : cases) {
        const auto got = prepareCellFile(c.col, QString::fromLatin1(c.typed), work.path());
        ASSERT_TRUE(got.has_value()) << c.typed;
        EXPECT_EQ(*got, QString::fromLatin1(c.want));
    }
    // After all seven cases the folder still lists only have.txp. The returned names are just
    // names, and "have.TXP" resolves to the existing lower-case file rather than adding a second
    // copy.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("have.txp")});
    EXPECT_FALSE(QFile::exists(work.file(QStringLiteral("have.TXP")))); // matched "have.txp"
    EXPECT_EQ(work.read(QStringLiteral("have.txp")), QByteArray("x"));

    // Each of these gives an empty optional: an empty name, a path through folders that do not
    // exist, a 300-character name, a name with an embedded NUL, and the Name column, which holds
    // no file.
    EXPECT_FALSE(prepareCellFile(ScaleGrid::PluFile, QString(), work.path()));
    EXPECT_FALSE(prepareCellFile(ScaleGrid::PluFile, QStringLiteral("no/such/dir/a"), work.path()));
    EXPECT_FALSE(prepareCellFile(ScaleGrid::PluFile, QString(300, u'a'), work.path()));
    EXPECT_FALSE(prepareCellFile(ScaleGrid::PluFile, QStringLiteral("a") + QChar(0) + QStringLiteral("b"), work.path()));
    EXPECT_FALSE(prepareCellFile(ScaleGrid::Name, QStringLiteral("a"), work.path()));
}

TEST(ScaleGrid, FileCellsStartTheRightProgram)
{
    testsupport::TempFolder work;
    // Only meat.TXU exists. Row 7 also names gone.TXP and d0.scr, which are absent, and row 8
    // names a .csv file.
    work.write(QStringLiteral("meat.TXU"), "");
    ScaleGrid g;
    g.setText(7, ScaleGrid::UpdateFile, QStringLiteral("meat.TXU"));
    g.setText(7, ScaleGrid::PluFile, QStringLiteral("gone.TXP"));
    g.setText(7, ScaleGrid::LabelD0, QStringLiteral("d0.scr"));
    g.setText(8, ScaleGrid::UpdateFile, QStringLiteral("prices.csv"));

    // The fourth argument chooses how the PLU manager is started. With true it gets the arguments
    // "U" and the row number and no config entry. With false it gets no arguments, and the file's
    // full path is handed over through a config key instead.
    CellAction a = cellAction(g, 7, ScaleGrid::UpdateFile, true, work.path());
    EXPECT_EQ(a.kind, CellAction::PluManager);
    EXPECT_EQ(a.arguments, QStringList({QStringLiteral("U"), QStringLiteral("7")}));
    EXPECT_TRUE(a.cfgKey.isEmpty());

    a = cellAction(g, 7, ScaleGrid::UpdateFile, false, work.path());
    EXPECT_TRUE(a.arguments.isEmpty());
    EXPECT_EQ(a.cfgSection, QStringLiteral("Applition"));
    EXPECT_EQ(a.cfgKey, QStringLiteral("FileName"));
    EXPECT_EQ(a.cfgValue, work.file(QStringLiteral("meat.TXU")));

    a = cellAction(g, 7, ScaleGrid::PluFile, false, work.path());
    EXPECT_EQ(a.kind, CellAction::PluManager);
    EXPECT_EQ(a.cfgValue, QString()); // a missing file hands over an empty name

    // For an absent label file, the editor gets the full path plus the label kind taken from the
    // column (D0 or D1) as arguments, and the config value stays empty. Once d0.scr is written,
    // its path goes through LabelFileName and the argument list is empty.
    a = cellAction(g, 7, ScaleGrid::LabelD0, true, work.path());
    EXPECT_EQ(a.kind, CellAction::LabelEditor);
    EXPECT_EQ(a.cfgSection, QStringLiteral("Application"));
    EXPECT_EQ(a.cfgKey, QStringLiteral("LabelFileName"));
    // A label not made yet: the editor gets its name and kind, and no file is made for it.
    EXPECT_EQ(a.cfgValue, QString());
    EXPECT_EQ(a.arguments, QStringList({work.file(QStringLiteral("d0.scr")), QStringLiteral("D0")}));
    g.setText(7, ScaleGrid::LabelD1, QStringLiteral("second_label_for_counter.SCR"));
    a = cellAction(g, 7, ScaleGrid::LabelD1, true, work.path());
    EXPECT_EQ(a.arguments, QStringList({work.file(QStringLiteral("second_label_for_counter.SCR")), QStringLiteral("D1")}));
    EXPECT_FALSE(QFile::exists(work.file(QStringLiteral("second_label_for_counter.SCR"))));
    work.write(QStringLiteral("d0.scr"), "BL");
    a = cellAction(g, 7, ScaleGrid::LabelD0, true, work.path());
    EXPECT_EQ(a.cfgValue, work.file(QStringLiteral("d0.scr")));
    EXPECT_TRUE(a.arguments.isEmpty());

    // A foreign extension such as .csv in the update column opens the import dialog, and an empty
    // cell, as in row 9, starts nothing.
    EXPECT_EQ(cellAction(g, 8, ScaleGrid::UpdateFile, true, work.path()).kind, CellAction::ImportDialog);
    EXPECT_EQ(cellAction(g, 9, ScaleGrid::PluFile, true, work.path()).kind, CellAction::None);
}

TEST(ScaleGrid, RowsFollowTheLinkFileLinesBothWays)
{
    // Entries are keyed by an id string. Each one gets eleven byte-array columns, and column 3
    // carries the name that the grid shows.
    tmk::TMachineList list;
    std::array<QByteArray, 11> cols{};
    cols[3] = "two";
    list.AddOrUpdate("2", cols);
    cols[3] = "far";
    list.AddOrUpdate("120", cols);
    ScaleGrid g;
    // The entry with id "2" lands on grid row 2 and row 1 stays empty. Id 120 has no grid row, so
    // it comes back in the returned list instead of being shown.
    EXPECT_EQ(g.loadFrom(list), QList<int>({120}));
    EXPECT_TRUE(g.rowIsEmpty(1));
    EXPECT_EQ(g.text(2, ScaleGrid::Name), QStringLiteral("two"));

    g.setText(1, ScaleGrid::Name, QStringLiteral("one"));
    // Saving writes one entry per grid row, empty rows included, and then appends the kept entry
    // 120. The 98 grid rows plus that entry give the count of 99.
    g.saveTo(list);
    ASSERT_EQ(list.Count(), 99);
    EXPECT_EQ(list.GetMachine(0)->text(tmk::TCorvexMachine::Name), QByteArray("one"));
    EXPECT_EQ(list.GetMachine(1)->text(tmk::TCorvexMachine::Name), QByteArray("two"));
    EXPECT_EQ(list.GetMachine(98)->id(), QByteArray("120")); // kept, after the grid's rows
}

} // namespace
