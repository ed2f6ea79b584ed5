// Itemdesk's nutrition tables: the element list and the per-PLU values read and written by
// their rules (hand-built files compared byte for byte, damaged and hostile files), and the two
// forms driven from the main window's nutrition column and menu.
#include "test_support.h"
#include "itemdesk_window.h"
#include "plu_manager/itemdesk_db.h"
#include "plu_manager/nutrition.h"
#include "plu_manager/ui/main_form.h"
#include "plu_manager/ui/nutrition_forms.h"
#include "plu_manager/ui/sheet_view.h"

#include "core/base/ansi_codec.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <gtest/gtest.h>

#include <limits>

using namespace itemdesk;

namespace {

using Window = itemdesk_test::ItemdeskWindow;
using itemdesk_test::openDialog;
using itemdesk_test::readFile;

// Writes bytes over the file at path. An ASSERT inside a void helper ends only this helper, so
// after a failed open the calling test carries on and fails later on the file's content.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Appends v as little-endian bytes, with the width taken from the argument's own type. The caller
// picks the field width by the cast it writes: qint16(...) gives 2 bytes, qint32 gives 4 and a
// double gives 8.
void putLe(QByteArray &out, auto v)
{
    char b[sizeof(v)];
    qToLittleEndian(v, b);
    out.append(b, sizeof(v));
}

// A memory-table file written field by field from the layout, not by the product's writer.
// Values: null (empty), QByteArray (text), int (integer, or Boolean when the type is 5), double.
using Field = std::tuple<qint32, qint16, const char *>;
// Lays out "Ver", the 8-byte double 1.91 and the field count, then for each field its size, type,
// name length and NUL-ended name. Rows follow with no count, and each value is led by a presence
// byte of 1 or 0. The declared size goes only into the header: a text value is written with its
// own 4-byte length and bytes, never padded to that size.
QByteArray memFile(const QList<Field> &fields, const QList<QVariantList> &rows)
{
    QByteArray out("Ver");
    putLe(out, 1.91);
    putLe(out, qint32(fields.size()));
    for (const auto &[size, type, name] : fields) {
        putLe(out, size);
        putLe(out, type);
        // The name length counts the terminating NUL, so "id" is written as length 3 followed by
        // 'i', 'd', 0.
        putLe(out, qint16(qstrlen(name) + 1));
        out += QByteArray(name) + '\0';
    }
    for (const QVariantList &r : rows) {
        for (int i = 0; i < fields.size(); ++i) {
            const QVariant v = r.value(i);
            if (v.isNull()) {   // a fixed-size value still takes its bytes
                const qint16 type = std::get<1>(fields[i]);
                out += '\0';
                // For an absent value the width follows the type. Text (1) adds nothing after the
                // 0 byte, Boolean (5) adds 2 bytes, double (6) adds 8 and any other type, integer
                // 3 here, adds 4. So a null integer field takes 5 bytes in all.
                out += QByteArray(type == 1 ? 0 : type == 5 ? 2 : type == 6 ? 8 : 4, '\0');
                continue;
            }
            out += '\1';
            // For a present value, text gets a 4-byte length and then its bytes, so "12" becomes
            // 02 00 00 00 '1' '2'. A type with no case here writes only its presence byte.
            switch (std::get<1>(fields[i])) {
            case 1: putLe(out, qint32(v.toByteArray().size())); out += v.toByteArray(); break;
            case 3: putLe(out, qint32(v.toInt())); break;
            case 5: putLe(out, qint16(v.toInt())); break;
            case 6: putLe(out, v.toDouble()); break;
            }
        }
    }
    return out;
}

// Element rows are Choice (Boolean), id, name (14 bytes declared) and Unit. Value rows are lfcode
// (20 bytes declared), ItemId, content, NRV and flag. The columns of each QVariantList handed to
// memFile follow this order.
const QList<Field> kElementFields{{2, 5, "Choice"}, {4, 3, "id"}, {14, 1, "name"}, {4, 3, "Unit"}};
const QList<Field> kValueFields{{20, 1, "lfcode"}, {4, 3, "ItemId"}, {8, 6, "content"}, {8, 6, "NRV"}, {4, 3, "flag"}};

} // namespace

TEST(Nutrition, FilesHoldTheBytesOfTheLayoutAndReadBack)
{
    testsupport::TempFolder folder;
    // These paths go straight to save and load, so no file-name rule is involved in this test.
    const QString elements = folder.path() + QStringLiteral("/DB/NutritionSet_x.db");
    const QString values = folder.path() + QStringLiteral("/DB/LfcodeNutrition_x.db");

    NutrientElementList list;
    // As the expected bytes below show, addDefaults gives 12 rows with ids 1 to 12, no name, no
    // unit and choice off.
    list.addDefaults();
    list.rows[0].name = QStringLiteral("Energy value per 100 g");   // cut to 14
    list.rows[0].unit = 1;
    list.rows[2].choice = true;
    ASSERT_TRUE(list.save(elements));
    QList<QVariantList> expected;
    // In the expected file only id 3 is chosen and only id 1 has a name and unit. That name is the
    // first 14 bytes of the long text, because the name field is declared 14 bytes wide.
    for (int id = 1; id <= 12; ++id)
        expected << QVariantList{id == 3 ? 1 : 0, id, id == 1 ? QVariant(QByteArray("Energy value p")) : QVariant(),
                                 id == 1 ? QVariant(1) : QVariant()};
    EXPECT_EQ(readFile(elements), memFile(kElementFields, expected));
    QStringList problems;
    NutrientElementList back;
    // load reports through problems here rather than through a return value; an empty list after a
    // plain save shows the written file reads back without complaint.
    back.load(elements, problems);
    EXPECT_TRUE(problems.isEmpty());
    ASSERT_EQ(back.rows.size(), 12);
    EXPECT_EQ(back.rows[0].name, QStringLiteral("Energy value p"));
    EXPECT_EQ(back.rows[0].unit, 1);
    // rows[2] is id 3, the only row with choice set.
    EXPECT_EQ(back.tickedIds(), QStringLiteral("3"));

    LfcodeNutritionTable table;
    // Each row is LF code, element id, content, NRV and flag, written in the order held, not
    // sorted.
    table.rows = {{QStringLiteral("12"), 3, 1.5, 20.25, 0}, {QStringLiteral("7"), 1, 350, 4, 0}};
    ASSERT_TRUE(table.save(values));
    // Content 350 and NRV 4 are written as 8-byte doubles, since those columns are type 6.
    EXPECT_EQ(readFile(values), memFile(kValueFields, {{QByteArray("12"), 3, 1.5, 20.25, 0}, {QByteArray("7"), 1, 350.0, 4.0, 0}}));
    LfcodeNutritionTable again;
    ASSERT_TRUE(again.load(values, problems));
    EXPECT_TRUE(problems.isEmpty());
    ASSERT_EQ(again.rows.size(), 2);
    EXPECT_EQ(again.rows[1].lfcode, QStringLiteral("7"));
    EXPECT_EQ(again.rows[0].nrv, 20.25);
}

TEST(Nutrition, PickingKeepsChosenRowsDropsTheOthersAndAddsNewOnesAtZero)
{
    LfcodeNutritionTable t;
    t.rows = {{QStringLiteral("12"), 3, 8, 10, 0}, {QStringLiteral("12"), 1, 5, 2, 0}, {QStringLiteral("120"), 1, 9, 9, 0}};
    // Ids come back ascending and comma-joined as "1,3", even though the rows hold 3 before 1.
    EXPECT_EQ(t.idsOf(QStringLiteral("12")), QStringLiteral("1,3"));
    // Picking "3,5" keeps row 3 with its values, drops row 1 and adds a row for 5 with content and
    // NRV of 0.
    t.applyPick(QStringLiteral("12"), QStringLiteral("3,5"));
    EXPECT_EQ(t.idsOf(QStringLiteral("12")), QStringLiteral("3,5"));
    const QList<int> rows = t.rowsOf(QStringLiteral("12"));
    EXPECT_EQ(t.rows[rows[0]].content, 8);   // 3 keeps its values
    EXPECT_EQ(t.rows[rows[1]].content, 0);
    EXPECT_EQ(t.rows[rows[1]].nrv, 0);
    EXPECT_EQ(t.idsOf(QStringLiteral("120")), QStringLiteral("1"));   // exact LF code only
    EXPECT_EQ(t.savedResult(QStringLiteral("12")), 1);
    // An empty pick drops every row of "12" and leaves only the row of "120". savedResult then
    // gives 2 where it gave 1 while rows remained.
    t.applyPick(QStringLiteral("12"), QString());
    EXPECT_EQ(t.savedResult(QStringLiteral("12")), 2);
    EXPECT_EQ(t.rows.size(), 1);

    NutrientElementList list;
    list.addDefaults();
    // tick takes a comma list and accepts a space before an id. It skips "x" and 99, since 99 is
    // no id among the 12 defaults.
    list.tick(QStringLiteral("5, 2,x,99"));
    EXPECT_EQ(list.tickedIds(), QStringLiteral("2,5"));   // list order
}

TEST(Nutrition, ContentAndNrvMustFitTheScale)
{
    // Content limits follow the unit's decimals: 65535 for unit 1, 6553.5 for units 2 and 3, and
    // 655.35 for unit 4 and for 0. Each limit is 65535 divided by ten to the power
    // ContentDecimals(unit). Negative and NaN content never fit.
    struct Case { double value; int unit; bool fits; };
    const Case contents[] = {{65535, 1, true}, {65536, 1, false}, {6553.5, 2, true}, {6553.6, 3, false},
                             {655.35, 4, true}, {655.36, 0, false}, {-0.1, 2, false}, {std::nan(""), 1, false}};
    for (const Case &c : contents)
        EXPECT_EQ(ContentFits(c.value, c.unit), c.fits) << c.value << " unit " << c.unit;
    // NRV has one limit whatever the unit: 327.67 fits, while 327.68 and anything below zero do
    // not.
    EXPECT_TRUE(NrvFits(327.67));
    EXPECT_FALSE(NrvFits(327.68));
    EXPECT_FALSE(NrvFits(-1));
    EXPECT_EQ(ContentDecimals(1), 0);
    EXPECT_EQ(ContentDecimals(2), 1);
    EXPECT_EQ(ContentDecimals(3), 1);
    EXPECT_EQ(ContentDecimals(4), 2);
    EXPECT_EQ(ContentDecimals(0), 2);
}

TEST(Nutrition, DamagedAndHostileFilesKeepTheirRowsAndSaySo)
{
    testsupport::TempFolder folder;
    const QString file = folder.path() + QStringLiteral("/v.db");
    // Rows a scale could not take (content no number, NRV past 327.67, no LF code, element 0)
    // are rows of the file all the same: they are read and written back as they are.
    const QList<QVariantList> rows{{QByteArray("12"), 3, 1.5, 20.0, 0},
                                   {QByteArray("12"), 4, std::nan(""), 1.0, 0},
                                   {QByteArray("12"), 5, 2.0, 900.0, 0},
                                   {QVariant(), 6, 2.0, 1.0, 0},
                                   {QByteArray("14"), 0, -3.0, -1.0, 0},
                                   {QByteArray("13"), 1, 2.0, 1.0, 0}};
    const QByteArray good = memFile(kValueFields, rows);
    // The last row's flag takes a presence byte plus 4 bytes. Cutting 5 bytes removes it whole, so
    // the sixth record is incomplete and only the first five are read.
    writeFile(file, good.left(good.size() - 5));   // the last record cut short
    LfcodeNutritionTable t;
    QStringList problems;
    ASSERT_TRUE(t.load(file, problems));
    ASSERT_EQ(t.rows.size(), 5);
    EXPECT_EQ(t.rows[0].itemId, 3);
    // NRV 900 is past what NrvFits takes, yet the row is kept with its value as read.
    EXPECT_EQ(t.rows[2].nrv, 900.0);
    EXPECT_TRUE(t.rows[3].lfcode.isEmpty());
    // There is exactly one problem, for the damaged record; the rows a scale could not take add
    // none.
    ASSERT_EQ(problems.size(), 1) << problems.join(u'\n').toStdString();
    EXPECT_TRUE(problems[0].contains(QStringLiteral("damaged record"))) << problems[0].toStdString();
    const QString again = folder.path() + QStringLiteral("/again.db");
    ASSERT_TRUE(t.save(again));
    // Saving the five rows read gives the same bytes memFile writes for them, the NaN content and
    // the negative values included.
    EXPECT_EQ(readFile(again), memFile(kValueFields, rows.mid(0, 5)));

    // A text length far past the end of the file: refused whole, with the reason.
    QByteArray hostile = memFile(kValueFields, {});
    hostile += '\1';
    hostile += '\1';
    putLe(hostile, qint32(0x7fffffff));
    hostile += "12";
    writeFile(file, hostile);
    QString error;
    problems.clear();
    // load returns false and fills error. It also clears the rows held from the previous load
    // rather than keeping a partial table.
    EXPECT_FALSE(t.load(file, problems, &error));
    EXPECT_TRUE(t.rows.isEmpty());
    EXPECT_FALSE(error.isEmpty());

    // The element list: an unknown unit is shown as none; garbage gives the defaults' chance.
    writeFile(file, memFile(kElementFields, {{0, 1, QByteArray("Fat"), 9}, {0, 2, QVariant(), 2}}));
    NutrientElementList list;
    problems.clear();
    list.load(file, problems);
    ASSERT_EQ(list.rows.size(), 2);
    EXPECT_EQ(list.rows[0].unit, 0);
    EXPECT_EQ(list.rows[1].unit, 2);
    EXPECT_EQ(problems.size(), 1);
    // A file without the header gives no rows and one problem.
    writeFile(file, QByteArray("not a table at all"));
    problems.clear();
    list.load(file, problems);
    EXPECT_TRUE(list.rows.isEmpty());
    EXPECT_EQ(problems.size(), 1);
}

TEST(NutritionForms, AnUnsavedSheetOpensNoElementListAndSavesNothing)
{
    testsupport::TempFolder folder;
    Window w(folder.path());
    // The menu's element list asks for the sheet to be saved first, in its fixed words, and
    // does not open.
    bool opened = false;
    // A zero-delay timer runs once an event loop turns, so a modal dialog's own loop would run it
    // while the dialog is open. Here nothing opens, so it runs in processEvents below and finds no
    // dialog.
    QTimer::singleShot(0, [&] {
        if (auto *d = openDialog<TFrmNutritionSet>()) {
            opened = true;
            d->reject();
        }
    });
    // runCommand succeeds even though the list never opens.
    ASSERT_TRUE(w.form->runCommand(QStringLiteral("NNutritionSet")));
    QApplication::processEvents();
    EXPECT_FALSE(opened);
    ASSERT_EQ(w.messages.size(), 1);
    EXPECT_EQ(w.messages[0], QStringLiteral("请先保存plu文件"));
    w.messages.clear();
    // In the picker the element list's Save says the same in the language's text.
    int shown = -1;
    // Built directly on the form, PickNutrients opens the picker modally. With the sheet unsaved
    // it still shows the 12 default elements, but it returns false.
    TFrmNutritionSet picker(*w.form);
    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TFrmNutritionSet>();
        ASSERT_TRUE(d);
        shown = d->grid()->rowCount();
        // Edit followed by Save is what asks for the sheet to be saved. Cancel and reject then end
        // the dialog with no pick.
        d->findChild<QPushButton *>(QStringLiteral("btnEdit"))->click();
        d->findChild<QPushButton *>(QStringLiteral("btnSave"))->click();
        d->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
        d->reject();
    });
    QString ids;
    EXPECT_FALSE(picker.PickNutrients(ids));
    EXPECT_EQ(shown, 12);
    ASSERT_EQ(w.messages.size(), 1);
    EXPECT_EQ(w.messages[0], QStringLiteral("Please save the plu file!"));
    w.messages.clear();

    // Space on the nutrition cell opens the per-PLU form. Delete starts disabled because the PLU
    // has no rows yet.
    w.grid()->setCurrentCell(ColNutrition, 1);
    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TFrmLfcodeNutritionSet>();
        ASSERT_TRUE(d);
        EXPECT_FALSE(d->findChild<QPushButton *>(QStringLiteral("btnDelete"))->isEnabled());
        d->findChild<QPushButton *>(QStringLiteral("btnAdd"))->click();
        d->findChild<QPushButton *>(QStringLiteral("btnSave"))->click();
        // Save on an unsaved sheet leaves the form open, so Cancel is needed to end its loop.
        EXPECT_TRUE(d->isVisible());
        d->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
    });
    const QString before = w.sheet().cell(ColNutrition, 1);
    QTest::keyClick(w.grid(), Qt::Key_Space);
    // Two messages are recorded, the first being the English save request, and the PLU's nutrition
    // cell is left as it was.
    EXPECT_EQ(w.messages.size(), 2);
    EXPECT_EQ(w.messages.value(0), QStringLiteral("Please save the plu file!"));
    EXPECT_EQ(w.sheet().cell(ColNutrition, 1), before);
    // Passes when the DB folder was never made or holds no file with Nutrition in its name, that
    // is, when nothing was written.
    EXPECT_FALSE(QFile::exists(folder.path() + QStringLiteral("/DB")) && !QDir(folder.path() + QStringLiteral("/DB")).entryList({QStringLiteral("*Nutrition*")}).isEmpty());
}

TEST(NutritionForms, PickEditSaveReopenAndDeleteTheLastRow)
{
    testsupport::TempFolder folder;
    Window w(folder.path());
    QDir().mkpath(folder.path() + QStringLiteral("/shop"));
    const QString sheetPath = folder.path() + QStringLiteral("/shop/Fruit.TXP");
    w.sheet().setCell(ColName, 1, QStringLiteral("Apple"));
    w.sheet().setCell(ColLfCode, 1, QStringLiteral("12"));
    ASSERT_TRUE(w.form->SaveFile(sheetPath)) << w.messages.join(u'\n').toStdString();
    ASSERT_EQ(w.sheet().fileName(), sheetPath);
    // Both table names come from the folder and the full sheet path. The check at the end of this
    // test shows that a same-named sheet in another folder maps to another file.
    const QString elements = NutritionSetFileName(folder.path(), sheetPath);
    const QString values = LfcodeNutritionFileName(folder.path(), sheetPath);

    w.grid()->setCurrentCell(ColNutrition, 1);
    // The inner timer is queued before Add is clicked. It therefore fires inside the picker's
    // modal loop that Add opens, while d waits in its own loop.
    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TFrmLfcodeNutritionSet>();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->findChild<QLabel *>(QStringLiteral("lblPluname"))->text(), QStringLiteral("Apple"));
        EXPECT_EQ(d->grid()->rowCount(), 0);
        EXPECT_FALSE(d->findChild<QPushButton *>(QStringLiteral("btnDelete"))->isEnabled());
        QTimer::singleShot(0, [&] {
            auto *p = openDialog<TFrmNutritionSet>();
            ASSERT_TRUE(p);
            // Opened from Add, the list is in picking mode. Edit leaves that mode and Save returns
            // to it.
            EXPECT_TRUE(p->picking());
            EXPECT_EQ(p->grid()->rowCount(), 12);
            EXPECT_EQ(p->windowTitle(), QStringLiteral("Adding product nutrient elements"));
            p->findChild<QPushButton *>(QStringLiteral("btnEdit"))->click();
            EXPECT_FALSE(p->picking());
            // Row 2 is element id 3; column 2 is its name and column 3 holds the unit combo.
            p->grid()->item(2, 2)->setText(QStringLiteral("Protein"));
            auto *units = qobject_cast<QComboBox *>(p->grid()->cellWidget(2, 3));
            // The four unit names, none chosen for an element without a unit.
            EXPECT_EQ(units->count(), 4);
            EXPECT_EQ(units->currentIndex(), -1);
            EXPECT_EQ(units->itemText(0), QStringLiteral("KJ"));
            // Index 1 is "g". The saved element file below stores unit 2 for it, one more than the
            // combo index.
            emit units->activated(1);   // g
            // Enter goes along the row to the next cell, and from the row's end to the next row;
            // a cell takes its editor as it becomes current, and Enter there ends the edit.
            const auto enter = [&] {
                QWidget *target = p->grid();
                for (QLineEdit *e : p->grid()->viewport()->findChildren<QLineEdit *>())
                    if (e->isVisible())
                        target = e;
                QTest::keyClick(target, Qt::Key_Return);
                QApplication::processEvents();
            };
            p->grid()->setCurrentCell(2, 1);
            // From column 1, Enter moves to column 2 of the same row.
            enter();
            EXPECT_EQ(p->grid()->currentColumn(), 2);
            p->grid()->setCurrentCell(2, 3);
            enter();
            EXPECT_EQ(std::make_pair(p->grid()->currentRow(), p->grid()->currentColumn()), std::make_pair(3, 1))
                << "the hidden choice column is passed over";
            EXPECT_TRUE(p->isVisible());
            p->findChild<QPushButton *>(QStringLiteral("btnSave"))->click();
            EXPECT_TRUE(p->picking());
            // Rows 2 and 4 are ids 3 and 5. OK hands "3,5" back to the per-PLU form, which adds a
            // row at zero for each.
            p->grid()->item(2, 0)->setCheckState(Qt::Checked);
            p->grid()->item(4, 0)->setCheckState(Qt::Checked);
            p->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
        });
        d->findChild<QPushButton *>(QStringLiteral("btnAdd"))->click();
        ASSERT_EQ(d->grid()->rowCount(), 2);
        EXPECT_EQ(d->grid()->item(0, 1)->text(), QStringLiteral("Protein"));
        EXPECT_EQ(d->grid()->item(0, 2)->text(), QStringLiteral("g"));
        EXPECT_TRUE(d->findChild<QPushButton *>(QStringLiteral("btnDelete"))->isEnabled());
        d->grid()->item(0, 3)->setText(QStringLiteral("12.34"));   // 1 decimal for g
        d->grid()->item(0, 4)->setText(QStringLiteral("20.5"));
        d->grid()->item(1, 4)->setText(QStringLiteral("400"));     // past 327.67: refused
        QApplication::processEvents();
        // 12.34 becomes 12.3 because unit 2 shows ContentDecimals(2), which is one decimal.
        EXPECT_EQ(d->grid()->item(0, 3)->text(), QStringLiteral("12.3"));
        EXPECT_EQ(d->grid()->item(1, 4)->text(), QStringLiteral("0.00"));
        // Save writes the rows and ends the form. The refused NRV yields the single message
        // checked after the Space press.
        d->findChild<QPushButton *>(QStringLiteral("btnSave"))->click();
    });
    QTest::keyClick(w.grid(), Qt::Key_Space);
    // The cell reads "1" once the PLU has rows.
    EXPECT_EQ(w.sheet().cell(ColNutrition, 1), QStringLiteral("1"));
    ASSERT_EQ(w.messages.size(), 1);
    EXPECT_EQ(w.messages[0], QStringLiteral("The NRV% must be a number from 0 to 327.67")) << w.messages[0].toStdString();

    QList<QVariantList> expectedElements;
    for (int id = 1; id <= 12; ++id)
        expectedElements << QVariantList{0 /* saved before the ticks */, id, id == 3 ? QVariant(QByteArray("Protein")) : QVariant(),
                                         id == 3 ? QVariant(2) : QVariant()};
    EXPECT_EQ(readFile(elements), memFile(kElementFields, expectedElements));
    const QByteArray saved = readFile(values);
    // Id 3 is saved with content 12.3 and NRV 20.5. Id 5 is saved with both at 0; the refused 400
    // is not kept.
    EXPECT_EQ(saved, memFile(kValueFields, {{QByteArray("12"), 3, 12.3, 20.5, 0}, {QByteArray("12"), 5, 0.0, 0.0, 0}}));

    // Reopened: the same rows; Close leaves the file; deleting every row and saving gives "0".
    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TFrmLfcodeNutritionSet>();
        ASSERT_TRUE(d);
        ASSERT_EQ(d->grid()->rowCount(), 2);
        EXPECT_EQ(d->grid()->item(0, 3)->text(), QStringLiteral("12.3"));
        EXPECT_EQ(d->grid()->item(1, 0)->text(), QStringLiteral("5"));
        // One Delete followed by Cancel must leave both the file and the cell as they were.
        d->findChild<QPushButton *>(QStringLiteral("btnDelete"))->click();
        d->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
    });
    QTest::keyClick(w.grid(), Qt::Key_Space);
    EXPECT_EQ(readFile(values), saved);
    EXPECT_EQ(w.sheet().cell(ColNutrition, 1), QStringLiteral("1"));
    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TFrmLfcodeNutritionSet>();
        ASSERT_TRUE(d);
        auto *del = d->findChild<QPushButton *>(QStringLiteral("btnDelete"));
        // Two Deletes remove both rows and disable Delete. Save then writes a header-only file
        // rather than no file, and the cell becomes "0".
        del->click();
        del->click();
        EXPECT_FALSE(del->isEnabled());
        d->findChild<QPushButton *>(QStringLiteral("btnSave"))->click();
    });
    QTest::keyClick(w.grid(), Qt::Key_Space);
    EXPECT_EQ(w.sheet().cell(ColNutrition, 1), QStringLiteral("0"));
    EXPECT_EQ(readFile(values), memFile(kValueFields, {}));

    // The menu's list shows the saved elements; a same-named sheet elsewhere starts afresh.
    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TFrmNutritionSet>();
        ASSERT_TRUE(d);
        EXPECT_FALSE(d->picking());
        // Opened from the menu, the list is not picking, so the choice column is hidden.
        EXPECT_TRUE(d->grid()->isColumnHidden(0));
        EXPECT_EQ(d->grid()->item(2, 2)->text(), QStringLiteral("Protein"));
        d->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
    });
    ASSERT_TRUE(w.form->runCommand(QStringLiteral("NNutritionSet")));
    EXPECT_FALSE(QFile::exists(NutritionSetFileName(folder.path(), folder.path() + QStringLiteral("/stall/Fruit.TXP"))));
}

// The per-PLU form saves the rows of every PLU: rows of other PLUs that a scale could not take
// stay on disk as they were, beside the PLU's edited row.
TEST(NutritionForms, SavingOnePlusValuesKeepsEveryOtherRowOnDisk)
{
    testsupport::TempFolder folder;
    Window w(folder.path());
    const QString sheetPath = folder.path() + QStringLiteral("/Fruit.TXP");
    w.sheet().setCell(ColName, 1, QStringLiteral("Apple"));
    w.sheet().setCell(ColLfCode, 1, QStringLiteral("12"));
    ASSERT_TRUE(w.form->SaveFile(sheetPath)) << w.messages.join(u'\n').toStdString();
    const QString values = LfcodeNutritionFileName(folder.path(), sheetPath);
    // The DB folder may not exist yet after saving the sheet, so it is made before the table is
    // written by hand.
    QDir().mkpath(QFileInfo(values).absolutePath());
    const QList<QVariantList> others{{QByteArray("13"), 2, 5.0, 400.0, 0},   // NRV past 327.67
                                     {QVariant(), 3, 1.0, 1.0, 0},           // no LF code
                                     {QByteArray("14"), 4, 70000.0, 1.0, 0}, // content past 16 bits
                                     {QByteArray("15"), 0, 1.0, 1.0, 0}};    // no element
    // The PLU's own row comes first, then rows a scale could not take. The form shows only the one
    // row of "12".
    writeFile(values, memFile(kValueFields, QList<QVariantList>{{QByteArray("12"), 1, 1.0, 2.0, 0}} + others));
    w.grid()->setCurrentCell(ColNutrition, 1);
    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TFrmLfcodeNutritionSet>();
        ASSERT_TRUE(d);
        ASSERT_EQ(d->grid()->rowCount(), 1);
        d->grid()->item(0, 4)->setText(QStringLiteral("7.5"));
        QApplication::processEvents();
        d->findChild<QPushButton *>(QStringLiteral("btnSave"))->click();
    });
    QTest::keyClick(w.grid(), Qt::Key_Space);
    EXPECT_TRUE(w.messages.isEmpty()) << w.messages.join(u'\n').toStdString();
    EXPECT_EQ(w.sheet().cell(ColNutrition, 1), QStringLiteral("1"));
    // Only the NRV of "12" changes, from 2.0 to 7.5. The four other rows keep their bytes and
    // their place after it.
    EXPECT_EQ(readFile(values), memFile(kValueFields, QList<QVariantList>{{QByteArray("12"), 1, 1.0, 7.5, 0}} + others));
}

// A content or NRV% of the file that is no number (a NaN double) shows as an empty cell, never
// as "nan".
TEST(NutritionForms, AValueThatIsNoNumberShowsAsAnEmptyCell)
{
    testsupport::TempFolder folder;
    Window w(folder.path());
    const QString sheetPath = folder.path() + QStringLiteral("/Fruit.TXP");
    w.sheet().setCell(ColName, 1, QStringLiteral("Apple"));
    w.sheet().setCell(ColLfCode, 1, QStringLiteral("12"));
    ASSERT_TRUE(w.form->SaveFile(sheetPath)) << w.messages.join(u'\n').toStdString();
    const QString values = LfcodeNutritionFileName(folder.path(), sheetPath);
    QDir().mkpath(QFileInfo(values).absolutePath());
    // Both content and NRV are NaN doubles in the file.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    writeFile(values, memFile(kValueFields, QList<QVariantList>{{QByteArray("12"), 1, nan, nan, 0}}));
    w.grid()->setCurrentCell(ColNutrition, 1);
    QStringList shown;
    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TFrmLfcodeNutritionSet>();
        ASSERT_TRUE(d);
        ASSERT_EQ(d->grid()->rowCount(), 1);
        // A cell with no item counts as empty text, so a missing item and an empty one read the
        // same.
        for (int c = 0; c < d->grid()->columnCount(); ++c)
            shown << (d->grid()->item(0, c) ? d->grid()->item(0, c)->text() : QString());
        d->reject();
    });
    QTest::keyClick(w.grid(), Qt::Key_Space);
    ASSERT_EQ(shown.size(), 5);
    // Columns 3 and 4 are content and NRV.
    EXPECT_EQ(shown[3], QString()) << shown.join(u'|').toStdString();
    EXPECT_EQ(shown[4], QString()) << shown.join(u'|').toStdString();
    EXPECT_FALSE(shown.join(u'|').contains(QStringLiteral("nan"), Qt::CaseInsensitive));
}

TEST(NutritionForms, UnreadableValuesFileIsReportedAndLeftAsItWas)
{
    testsupport::TempFolder folder;
    Window w(folder.path());
    const QString sheetPath = folder.path() + QStringLiteral("/Fruit.TXP");
    w.sheet().setCell(ColLfCode, 1, QStringLiteral("12"));
    ASSERT_TRUE(w.form->SaveFile(sheetPath));
    const QString values = LfcodeNutritionFileName(folder.path(), sheetPath);
    QDir().mkpath(QFileInfo(values).absolutePath());
    QByteArray hostile = memFile(kValueFields, {});
    putLe(hostile, qint32(-5));
    // Offset 3 + 8 is just past "Ver" and the 8-byte version double. The four 0xff bytes inserted
    // there read as a field count of -1, and the remove drops the original count of 5 that they
    // pushed along. The -5 appended above stays as trailing bytes.
    hostile.insert(3 + 8, QByteArray(4, '\xff'));   // a field count of -1
    hostile.remove(3 + 8 + 4, 4);
    writeFile(values, hostile);
    w.grid()->setCurrentCell(ColNutrition, 1);
    const QString before = w.sheet().cell(ColNutrition, 1);
    bool opened = false;
    QTimer::singleShot(0, [&] {
        if (auto *d = openDialog<TFrmLfcodeNutritionSet>()) {
            opened = true;
            d->reject();
        }
    });
    QTest::keyClick(w.grid(), Qt::Key_Space);
    QApplication::processEvents();
    // The form does not open, and the one message names the file; the file's bytes and the PLU's
    // cell stay unchanged.
    EXPECT_FALSE(opened);
    ASSERT_EQ(w.messages.size(), 1);
    EXPECT_TRUE(w.messages[0].contains(QFileInfo(values).fileName())) << w.messages[0].toStdString();
    EXPECT_EQ(readFile(values), hostile);
    EXPECT_EQ(w.sheet().cell(ColNutrition, 1), before);
}

TEST(NutritionForms, ClosedWithoutAChangeTheSheetStaysUnmodified)
{
    testsupport::TempFolder folder;
    Window w(folder.path());
    const QString sheetPath = folder.path() + QStringLiteral("/Fruit.TXP");
    // A one-PLU line, tab-separated and CR LF ended, is written by hand so that the sheet comes
    // from OpenFile and not from edits.
    writeFile(sheetPath, "0\tApple\t12\t2000101\t7\t349\t4\t1\t 0.005\t5\t0\t 0.000\t0\t0\t0\t0\t0\t0\t0\r\n");
    ASSERT_TRUE(w.form->OpenFile(sheetPath)) << w.messages.join(u'\n').toStdString();
    // OpenFile leaves the sheet unmodified, and each close below must keep it so.
    ASSERT_FALSE(w.sheet().modified());

    // The PLU's nutrition window from its cell, closed.
    w.grid()->setCurrentCell(ColNutrition, 1);
    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TFrmLfcodeNutritionSet>();
        ASSERT_TRUE(d);
        d->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
    });
    QTest::keyClick(w.grid(), Qt::Key_Space);
    EXPECT_FALSE(w.sheet().modified());
    // Opened by a double click, closed by its close box.
    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TFrmLfcodeNutritionSet>();
        ASSERT_TRUE(d);
        d->close();
    });
    const QModelIndex cell = w.form->model()->index(0, ColNutrition);
    // The double click lands on the centre of the nutrition cell in the model's row 0 and opens
    // the same form that Space does.
    QTest::mouseDClick(w.grid()->viewport(), Qt::LeftButton, {}, w.grid()->visualRect(cell).center());
    EXPECT_FALSE(w.sheet().modified());

    // The element list, cancelled.
    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TFrmNutritionSet>();
        ASSERT_TRUE(d);
        d->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
    });
    // The menu's element list, when cancelled, must not mark the sheet either.
    ASSERT_TRUE(w.form->runCommand(QStringLiteral("NNutritionSet")));
    EXPECT_FALSE(w.sheet().modified());
}

// Tables an earlier version kept under the sheet's file name alone are read while the sheet has
// none of its own, saved under this version's names, and left where they are.
TEST(NutritionForms, TablesOfAnEarlierVersionAreReadAndSavedUnderTheNewNames)
{
    testsupport::TempFolder folder;
    Window w(folder.path());
    QDir().mkpath(folder.path() + QStringLiteral("/shop"));
    QDir().mkpath(folder.path() + QStringLiteral("/DB"));
    const QString sheetPath = folder.path() + QStringLiteral("/shop/Fruit.TXP");
    w.sheet().setCell(ColName, 1, QStringLiteral("Apple"));
    w.sheet().setCell(ColLfCode, 1, QStringLiteral("12"));
    w.sheet().UpdatePluCount();
    ASSERT_TRUE(w.form->SaveFile(sheetPath)) << w.messages.join(u'\n').toStdString();
    QList<QVariantList> elementRows;
    for (int id = 1; id <= 12; ++id)
        elementRows << QVariantList{0, id, id == 3 ? QVariant(QByteArray("Protein")) : QVariant(),
                                    id == 3 ? QVariant(2) : QVariant()};
    const QByteArray oldElements = memFile(kElementFields, elementRows);
    const QByteArray oldValues = memFile(kValueFields, {{QByteArray("12"), 3, 12.3, 20.5, 0}});
    // Tables named by the sheet's base name alone are written to DB beside the names the name
    // functions give for this sheet.
    writeFile(folder.file(QStringLiteral("DB/NutritionSet_Fruit.db")), oldElements);
    writeFile(folder.file(QStringLiteral("DB/LfcodeNutrition_Fruit.db")), oldValues);
    const QString elements = NutritionSetFileName(folder.path(), sheetPath);
    const QString values = LfcodeNutritionFileName(folder.path(), sheetPath);
    // While the sheet's own files are absent, the ToRead functions return the base-name files.
    EXPECT_EQ(NutritionSetFileToRead(folder.path(), sheetPath), folder.file(QStringLiteral("DB/NutritionSet_Fruit.db")));
    EXPECT_EQ(LfcodeNutritionFileToRead(folder.path(), sheetPath), folder.file(QStringLiteral("DB/LfcodeNutrition_Fruit.db")));

    // Opening the sheet marks the PLU that has nutrition rows in the earlier table.
    w.sheet().setCell(ColNutrition, 1, QStringLiteral("0"));
    ASSERT_TRUE(w.form->SaveFile(sheetPath));
    ASSERT_TRUE(w.form->OpenFile(sheetPath));
    EXPECT_EQ(w.sheet().cell(ColNutrition, 1), QStringLiteral("1"));

    // The PLU's rows come from the earlier files; saving writes this version's file.
    w.grid()->setCurrentCell(ColNutrition, 1);
    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TFrmLfcodeNutritionSet>();
        ASSERT_TRUE(d);
        ASSERT_EQ(d->grid()->rowCount(), 1);
        EXPECT_EQ(d->grid()->item(0, 1)->text(), QStringLiteral("Protein"));
        EXPECT_EQ(d->grid()->item(0, 3)->text(), QStringLiteral("12.3"));
        d->findChild<QPushButton *>(QStringLiteral("btnSave"))->click();
    });
    QTest::keyClick(w.grid(), Qt::Key_Space);
    // The form saves the unchanged row, so the new file holds the same bytes as the base-name one.
    // From then on ToRead gives the new name.
    EXPECT_EQ(readFile(values), oldValues);
    EXPECT_EQ(LfcodeNutritionFileToRead(folder.path(), sheetPath), values);

    // The element list likewise; the earlier files stay as they were.
    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TFrmNutritionSet>();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->grid()->item(2, 2)->text(), QStringLiteral("Protein"));
        d->findChild<QPushButton *>(QStringLiteral("btnSave"))->click();
    });
    ASSERT_TRUE(w.form->runCommand(QStringLiteral("NNutritionSet")));
    // The element list's Save likewise writes the new file byte-equal to the base-name one, and
    // neither base-name file is touched.
    EXPECT_EQ(readFile(elements), oldElements);
    EXPECT_EQ(readFile(folder.file(QStringLiteral("DB/NutritionSet_Fruit.db"))), oldElements);
    EXPECT_EQ(readFile(folder.file(QStringLiteral("DB/LfcodeNutrition_Fruit.db"))), oldValues);

    // Once this version's files are there, a changed earlier file is no longer read.
    writeFile(folder.file(QStringLiteral("DB/LfcodeNutrition_Fruit.db")), memFile(kValueFields, {}));
    ASSERT_TRUE(w.form->OpenFile(sheetPath));
    EXPECT_EQ(w.sheet().cell(ColNutrition, 1), QStringLiteral("1"));
}
