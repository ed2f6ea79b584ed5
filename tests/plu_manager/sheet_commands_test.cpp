// The sheet's editing commands, generators and sorts on the plain sheet value.
#include "test_support.h"
#include "plu_manager/sheet_commands.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace itemdesk;

namespace {
// Rows 1..count get names P1, P2, ... and LF codes 101, 102, ...; namedSheet(3) holds P1/101,
// P2/102, P3/103 and a PLU count of 3.
PluSheet namedSheet(int count)
{
    PluSheet s;
    for (int r = 1; r <= count; ++r) {
        s.setCell(ColName, r, QStringLiteral("P%1").arg(r));
        s.setCell(ColLfCode, r, QString::number(100 + r));
    }
    s.setPluCount(count);
    return s;
}
} // namespace

TEST(SheetCommands, CopyPasteInsertsAtTheRowAndKeepsTareBlanks)
{
    PluSheet s = namedSheet(10);
    s.setCell(ColTare, 5, QStringLiteral("0.150"));
    // Rows 5..7 give three lines joined by two CR LF pairs, so the last line has no line end; each
    // line has 18 tab-separated fields, the tare written with a leading space.
    const QString text = CopyRowsText(s, 5, 7);
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), 2);
    EXPECT_EQ(text.split(QStringLiteral("\r\n")).first().split(u'\t').size(), 18);
    EXPECT_TRUE(text.contains(QStringLiteral("\t 0.150\t"))) << text.toStdString();
    int pasted = 0;
    // Pasting at row 2 inserts the rows there: 10 + 3 = 13 PLUs, P5..P7 in rows 2..4, the old P2
    // pushed to 2 + 3 = 5, P10 to 13; the tare reads back without its space.
    EXPECT_EQ(PasteRowsText(s, 2, text, &pasted), PasteResult::Pasted);
    EXPECT_EQ(pasted, 3);
    EXPECT_EQ(s.pluCount(), 13);
    EXPECT_EQ(s.cell(ColName, 2), QStringLiteral("P5"));
    EXPECT_EQ(s.cell(ColName, 4), QStringLiteral("P7"));
    EXPECT_EQ(s.cell(ColName, 5), QStringLiteral("P2"));
    EXPECT_EQ(s.cell(ColName, 13), QStringLiteral("P10"));
    EXPECT_EQ(s.cell(ColTare, 2), QStringLiteral("0.150"));
    EXPECT_TRUE(s.modified());
}

// Paste makes one row per clipboard line: a line too short for a PLU leaves its row with the
// default cells, a final line end gives one default row more, and below the last PLU nothing
// shifts while the PLU count grows to cover the lines.
TEST(SheetCommands, PasteMakesOneRowPerClipboardLine)
{
    const QString line = CopyRowsText(namedSheet(9), 9, 9);   // the PLU "P9"
    struct Case {
        const char *name;
        // plus is the PLU count before, at the row pasted at, written the number of lines taken as
        // PLUs; one copied row has no line end, so each case adds its own.
        int plus, at;
        QString text;
        int count;                 // PLU count afterwards
        QStringList names;         // rows 1..count
        int written;
    };
    const QString crlf = QStringLiteral("\r\n");
    // Short-line case traced: two lines pasted at row 1 of two PLUs insert two rows, row 1 with
    // default cells and row 2 holding P9; P1 and P2 move to rows 3 and 4, and only the whole line
    // counts as written.
    const Case cases[] = {
        {"two lines inside the sheet", 3, 2, line + crlf + line, 5,
         {QStringLiteral("P1"), QStringLiteral("P9"), QStringLiteral("P9"), QStringLiteral("P2"), QStringLiteral("P3")}, 2},
        {"a final line end inserts one default row more", 3, 2, line + crlf, 5,
         {QStringLiteral("P1"), QStringLiteral("P9"), QString(), QStringLiteral("P2"), QStringLiteral("P3")}, 1},
        {"a short line keeps its row's default cells", 2, 1, QStringLiteral("short\tline") + crlf + line, 4,
         {QString(), QStringLiteral("P9"), QStringLiteral("P1"), QStringLiteral("P2")}, 1},
        {"LF line ends count as line ends", 1, 1, line + QStringLiteral("\n") + line, 3,
         {QStringLiteral("P9"), QStringLiteral("P9"), QStringLiteral("P1")}, 2},
        {"below the last PLU nothing shifts", 2, 5, line + crlf + line, 6,
         {QStringLiteral("P1"), QStringLiteral("P2"), QString(), QString(), QStringLiteral("P9"), QStringLiteral("P9")}, 2},
        {"text of no PLU still gives its rows", 2, 1, QStringLiteral("hello"), 3,
         {QString(), QStringLiteral("P1"), QStringLiteral("P2")}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PluSheet s = namedSheet(c.plus);
        // Cleared first so the last check shows the paste itself marked the sheet.
        s.setModified(false);
        // Starts at -1 so a paste that never sets it fails even the cases expecting 0.
        int written = -1;
        ASSERT_EQ(PasteRowsText(s, c.at, c.text, &written), PasteResult::Pasted);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(s.pluCount(), c.count);
        QStringList names;
        for (int r = 1; r <= c.count; ++r)
            names << s.cell(ColName, r);
        EXPECT_EQ(names, c.names);
        EXPECT_TRUE(s.modified());
    }
}

TEST(SheetCommands, PasteThatNeedsTooManyRowsChangesNothing)
{
    PluSheet s = namedSheet(3);
    s.setModified(false);
    QString garbage;
    // 65536 chunks with one CR LF each give more lines than the sheet may hold; the refusal must
    // leave count, cells and flag untouched.
    for (int i = 0; i < 1024 * 1024 / 16; ++i)
        garbage += QStringLiteral("x\ty;z\r\n\x01\xff...");
    EXPECT_EQ(PasteRowsText(s, 2, garbage), PasteResult::TooMany);
    EXPECT_EQ(s.pluCount(), 3);
    EXPECT_EQ(s.cell(ColName, 2), QStringLiteral("P2"));
    EXPECT_FALSE(s.modified());
    EXPECT_EQ(PasteRowsText(s, 2, QString()), PasteResult::NothingToPaste);
    // Room for 20001 PLUs is refused.
    const QString line = CopyRowsText(s, 1, 1);
    // 19999 PLUs plus two lines would need 20001 rows; inserting two rows is refused likewise, and
    // so is pasting two lines at row 20000.
    PluSheet big = namedSheet(19999);
    EXPECT_EQ(PasteRowsText(big, 1, line + QStringLiteral("\n") + line), PasteResult::TooMany);
    EXPECT_EQ(big.pluCount(), 19999);
    EXPECT_FALSE(InsertRows(big, 1, 2));
    EXPECT_EQ(PasteRowsText(big, 20000, line + QStringLiteral("\n") + line), PasteResult::TooMany);
}

TEST(SheetCommands, RemoveMoveFillClearAndFind)
{
    PluSheet s = namedSheet(4);
    // Four PLUs become two and row 3 is empty, so P4 did not move up: rows 3 and 4 both went.
    RemoveRows(s, 3, 3);
    EXPECT_EQ(s.pluCount(), 2);
    EXPECT_EQ(s.cell(ColName, 3), QString());

    PluSheet m = namedSheet(300);
    // P1 goes to the end and the rows below move up one, but the hotkeys stay with row positions:
    // no key was set here, yet row 300 reads 0 and row 224 reads 224.
    MoveRowTo(m, 1, 300);
    EXPECT_EQ(m.cell(ColName, 300), QStringLiteral("P1"));
    EXPECT_EQ(m.cell(ColHotkey, 300), QStringLiteral("0"));
    EXPECT_EQ(m.cell(ColHotkey, 224), QStringLiteral("224"));
    EXPECT_EQ(m.cell(ColName, 1), QStringLiteral("P2"));
    // Rows 1..224 carry keys 1..224 whether they hold PLUs or not.
    PluSheet few = namedSheet(3);
    MoveRowTo(few, 3, 1);
    EXPECT_EQ(few.cell(ColName, 1), QStringLiteral("P3"));
    EXPECT_EQ(few.cell(ColHotkey, 1), QStringLiteral("1"));
    EXPECT_EQ(few.cell(ColHotkey, 200), QStringLiteral("200"));
    EXPECT_EQ(few.cell(ColHotkey, 225), QStringLiteral("0"));
    EXPECT_EQ(few.pluCount(), 3);

    PluSheet f = namedSheet(3);
    f.setCell(ColUnit, 1, QStringLiteral("Kg"));
    f.setCell(ColTare, 1, QStringLiteral("0.150"));
    f.setCell(ColUnit, 2, QStringLiteral("g"));
    f.setCell(ColPrice, 1, QStringLiteral("77"));
    f.setCell(ColTotal, 1, QStringLiteral("9"));
    // Row 1's values fill down into rows 2 and 3: price 77 reaches row 3, and row 2's unit g
    // becomes Kg with tare 0.150.
    FillSelection(f, {1, 1, 20, 3});
    EXPECT_EQ(f.cell(ColPrice, 3), QStringLiteral("77"));
    EXPECT_EQ(f.cell(ColName, 3), QStringLiteral("P3"));        // columns 1..3 are never filled
    EXPECT_EQ(f.cell(ColTotal, 3), QStringLiteral("0"));        // nor columns from 19 on
    EXPECT_EQ(f.cell(ColUnit, 2), QStringLiteral("Kg"));
    EXPECT_EQ(f.cell(ColTare, 2), QStringLiteral("0.150"));

    tmk::MemTable nutrition;
    nutrition.fields = {{QStringLiteral("lfcode"), tmk::MemTableField::Text, 20}, {QStringLiteral("flag"), tmk::MemTableField::Integer, 4}};
    nutrition.rows = {{QByteArray("101"), 1}, {QByteArray("102"), 1}};
    f.setCell(ColNutrition, 1, QStringLiteral("1"));
    ClearSelection(f, {23, 1, 23, 1}, &nutrition, [] { return false; });   // Cancel keeps flags and records
    EXPECT_EQ(f.cell(ColNutrition, 1), QStringLiteral("1"));
    EXPECT_EQ(nutrition.rows.size(), 2);
    // The records hold LF codes 101 and 102, those of rows 1 and 2; confirming clears row 1's flag
    // and deletes record 101, leaving 102.
    EXPECT_TRUE(ClearSelection(f, {23, 1, 23, 1}, &nutrition, [] { return true; }));
    EXPECT_EQ(f.cell(ColNutrition, 1), QStringLiteral("0"));
    ASSERT_EQ(nutrition.rows.size(), 1);
    EXPECT_EQ(nutrition.rows.at(0).at(0).toByteArray(), QByteArray("102"));

    PluSheet n = namedSheet(3);
    n.setCell(ColName, 1, QStringLiteral("Fresh milk"));
    n.setCell(ColName, 3, QStringLiteral("Milk"));
    // Case is ignored: MILK finds row 3's Milk, not row 1's Fresh milk, which comes first; the
    // items give the searched text, then the other name holding it.
    const FindResult r = FindInSheet(n, ColName, QStringLiteral("MILK"));
    EXPECT_EQ(r.row, 3);
    EXPECT_EQ(r.items, (QStringList{QStringLiteral("MILK"), QStringLiteral("Fresh milk")}));
}

TEST(SheetCommands, GeneratorsFindFreeValuesAndWrap)
{
    PluSheet s = namedSheet(4);
    for (int r = 1; r <= 4; ++r)
        s.setCell(ColHotkey, r, QString::number(r == 2 ? 3 : 0));
    // Keys 0, 3, 0, 0 in rows 1..4 come out 1, 2, 3, 4.
    GenerateValues(s, GenerateKind::Hotkey, 1, 4);
    EXPECT_EQ((QStringList{s.cell(1, 1), s.cell(1, 2), s.cell(1, 3), s.cell(1, 4)}),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));

    PluSheet full = namedSheet(225);
    for (int r = 1; r <= 224; ++r)
        full.setCell(ColHotkey, r, QString::number(r));
    // Keys 1..224 are all taken, so row 225 gets 0.
    GenerateValues(full, GenerateKind::Hotkey, 225, 225);
    EXPECT_EQ(full.cell(ColHotkey, 225), QStringLiteral("0"));

    PluSheet lf = namedSheet(2);
    lf.setCell(ColLfCode, 1, QStringLiteral("999999"));
    // Row 1 keeps 999999 and the value generated for row 2 wraps to 1; the code generator below
    // wraps the same way after 9999999999.
    GenerateValues(lf, GenerateKind::LfCode, 1, 2);
    EXPECT_EQ(lf.cell(ColLfCode, 1), QStringLiteral("999999"));
    EXPECT_EQ(lf.cell(ColLfCode, 2), QStringLiteral("1"));

    PluSheet code = namedSheet(2);
    code.setCell(ColCode, 1, QStringLiteral("9999999999"));
    GenerateValues(code, GenerateKind::Code, 1, 2);
    EXPECT_EQ(code.cell(ColCode, 1), QStringLiteral("9999999999"));
    EXPECT_EQ(code.cell(ColCode, 2), QStringLiteral("1"));

    GenerateMessageIds(code);
    EXPECT_EQ(code.cell(ColMessage1, 2), QStringLiteral("2"));
}

TEST(SheetCommands, SortsPutZerosAndEmptyNamesLastAndLeaveTheModifiedFlag)
{
    PluSheet s = namedSheet(3);
    s.setCell(ColLfCode, 1, QStringLiteral("5"));
    s.setCell(ColLfCode, 2, QStringLiteral("0"));
    s.setCell(ColLfCode, 3, QStringLiteral("2"));
    s.setModified(false);
    // LF codes 5, 0, 2 sort to 2, 5, 0, zero last; the sort neither sets nor clears the modified
    // flag, as the name sort after setting it shows.
    SortRows(s, SortKey::LfCode);
    EXPECT_EQ((QStringList{s.cell(3, 1), s.cell(3, 2), s.cell(3, 3)}),
              (QStringList{QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("0")}));
    EXPECT_FALSE(s.modified());
    s.setModified(true);
    SortRows(s, SortKey::Name);
    EXPECT_TRUE(s.modified());

    PluSheet n;
    const QStringList names{QStringLiteral("pear"), QString(), QStringLiteral("Apple"), QStringLiteral("banana")};
    for (int r = 0; r < names.size(); ++r)
        n.setCell(ColName, r + 1, names.at(r));
    n.setPluCount(4);
    // pear, empty, Apple, banana become Apple, banana, pear, with the empty name last.
    SortRows(n, SortKey::Name);
    EXPECT_EQ((QStringList{n.cell(2, 1), n.cell(2, 2), n.cell(2, 3), n.cell(2, 4)}),
              (QStringList{QStringLiteral("Apple"), QStringLiteral("banana"), QStringLiteral("pear"), QString()}));

    // The locale's comparison, not the character codes: an accented letter sorts beside its
    // plain letter, and case does not count.
    struct RestoreLocale {
        // Saves the default locale and restores it when the scope ends, so the en_US default set
        // below does not reach later tests.
        QLocale before = QLocale();
        ~RestoreLocale() { QLocale::setDefault(before); }
    } restore;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    PluSheet a;
    const QStringList accented{QStringLiteral("Zebra"), QStringLiteral("\u00c9clair"), QStringLiteral("eel"),
                               QStringLiteral("Fig")};
    for (int r = 0; r < accented.size(); ++r)
        a.setCell(ColName, r + 1, accented.at(r));
    a.setPluCount(4);
    // In character-code order É (U+00C9) would follow Z and Fig would precede eel; the locale puts
    // Éclair first and eel before Fig.
    SortRows(a, SortKey::Name);
    EXPECT_EQ((QStringList{a.cell(2, 1), a.cell(2, 2), a.cell(2, 3), a.cell(2, 4)}),
              (QStringList{QStringLiteral("\u00c9clair"), QStringLiteral("eel"), QStringLiteral("Fig"), QStringLiteral("Zebra")}));

    PluSheet c = namedSheet(3);   // codes beyond 32 bits compare as numbers
    c.setCell(ColCode, 1, QStringLiteral("9999999999"));
    c.setCell(ColCode, 2, QStringLiteral("4294967297"));
    c.setCell(ColCode, 3, QStringLiteral("12"));
    // 4294967297 is 2^32 + 1: cut to 32 bits it would read 1 and sort before 12, but as a number
    // it falls between 12 and 9999999999.
    SortRows(c, SortKey::Code);
    EXPECT_EQ(c.cell(ColCode, 1), QStringLiteral("12"));
    EXPECT_EQ(c.cell(ColCode, 3), QStringLiteral("9999999999"));
}
