// Itemdesk's side tables: the department list (DB/DeptSet.db) read, changed and written by its
// rules and through its form opened from the sheet's department column; the package-type codes
// in PackTypeFun and their form; the barcode type catalogue and its form;
// the preferences dialog; the rebate picker.
#include "test_support.h"
#include "itemdesk_window.h"
#include "plu_manager/department_list.h"
#include "plu_manager/barcode_catalogue.h"
#include "plu_manager/itemdesk_db.h"
#include "plu_manager/package_types.h"
#include "plu_manager/preferences.h"
#include "plu_manager/rebate_choice.h"
#include "plu_manager/ui/package_type_form.h"
#include "plu_manager/ui/preferences_form.h"
#include "plu_manager/ui/rebate_select_form.h"
#include "plu_manager/ui/sheet_table_model.h"
#include "plu_manager/ui/barcode_form.h"
#include "plu_manager/ui/department_form.h"
#include "plu_manager/ui/grid_styles.h"
#include "plu_manager/ui/main_form.h"
#include "plu_manager/ui/sheet_view.h"

#include "core/base/ansi_codec.h"
#include "core/base/ini_file.h"
#include "core/mem_table_file.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QSpinBox>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTreeWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace itemdesk;

namespace {

using Window = itemdesk_test::ItemdeskWindow;
using itemdesk_test::openDialog;
using itemdesk_test::readFile;

// Appends v in little-endian byte order, as many bytes as its type holds, so the caller's type
// sets the width: 1.91 is a double and writes 8 bytes, qint32(6) writes 4, and a bare int where
// qint16 is meant would shift every later field.
void putLe(QByteArray &out, auto v)
{
    char b[sizeof(v)];
    qToLittleEndian(v, b);
    out.append(b, sizeof(v));
}

// The department file written field by field from the layout, not by the product's writer.
QByteArray deptFile(const QList<std::tuple<int, QByteArray, bool, bool, double, double>> &rows)
{
    // Header: the tag "Ver", a double version, the field count, then one descriptor per field:
    // size as qint32, type code as qint16, name length as qint16, then the name with its
    // terminating NUL.
    QByteArray out("Ver");
    putLe(out, 1.91);
    putLe(out, qint32(6));
    // Sizes, type codes and names of the six fields in file order; the 14-byte name field matches
    // the 14-character cut seen in the tests below.
    const std::tuple<qint32, qint16, const char *> fields[] = {{4, 3, "DeptId"}, {14, 1, "DeptName"}, {2, 5, "IsPrintDeptId"},
                                                               {2, 5, "IsPrintDeptName"}, {8, 6, "CGST"}, {8, 6, "SGST"}};
    for (const auto &[size, type, name] : fields) {
        putLe(out, size);
        putLe(out, type);
        // The length counts the NUL, so "DeptId" is stored as 7 followed by its 7 bytes.
        putLe(out, qint16(qstrlen(name) + 1));
        out += QByteArray(name) + '\0';
    }
    // Each row starts with a byte 1; each field then has a presence byte, 1 before a value or 0
    // alone. For "Fish" the name is 01, 04 00 00 00, then the four letters; the two flags are
    // qint16 (true gives 1) and the taxes are 8-byte doubles.
    for (const auto &[id, name, pid, pname, c, s] : rows) {
        out += '\1';
        putLe(out, qint32(id));
        // An empty name is written as the lone 0 marker, with no length and no bytes.
        if (name.isEmpty()) {
            out += '\0';
        } else {
            out += '\1';
            putLe(out, qint32(name.size()));
            out += name;
        }
        out += '\1';
        putLe(out, qint16(pid));
        out += '\1';
        putLe(out, qint16(pname));
        out += '\1';
        putLe(out, c);
        out += '\1';
        putLe(out, s);
    }
    return out;
}

} // namespace

// addDefaults gives rows numbered 1 to 10. add numbers the new row one past the largest number
// present, not the first gap, and refuses once the list holds MaxDepartments rows.
TEST(DepartmentList, NumbersFollowTheLargestAndTheListStopsAtSixty)
{
    DepartmentList list;
    list.addDefaults();
    ASSERT_EQ(list.rows.size(), 10);
    EXPECT_EQ(list.rows.first().id, 1);
    EXPECT_TRUE(list.rows.first().printId);
    EXPECT_FALSE(list.rows.first().printName);
    // Removes the row at index 9, the one numbered 10, so the largest left is 9.
    list.remove(9);
    ASSERT_TRUE(list.add());
    EXPECT_EQ(list.rows.last().id, 10);   // the largest is 9 again

    // Numbers 1, 2 and 7: add gives 8, one past the largest, and leaves the gap 3 to 6 unused.
    DepartmentList gaps;
    for (int id : {1, 2, 7}) {
        gaps.rows << Department{};
        gaps.rows.last().id = id;
    }
    gaps.add();
    EXPECT_EQ(gaps.rows.last().id, 8);

    // Filling up to 60 rows must succeed; the 61st add returns false and leaves the size at 60.
    while (list.rows.size() < DepartmentList::MaxDepartments)
        ASSERT_TRUE(list.add());
    EXPECT_FALSE(list.add());
    EXPECT_EQ(list.rows.size(), 60);
}

// firstDuplicate reports the number of the earliest row whose number occurs again later; byNumber
// returns a sorted copy and leaves rows untouched.
TEST(DepartmentList, DuplicateNumbersAreFoundInListOrder)
{
    DepartmentList list;
    for (int id : {5, 3, 9, 3, 5}) {
        list.rows << Department{};
        list.rows.last().id = id;
    }
    // For 5, 3, 9, 3, 5 the scan meets the repeated 3 first, but 5 owns the earliest row, so the
    // answer is 5.
    EXPECT_EQ(list.firstDuplicate(), 5);
    list.rows[4].id = 6;
    EXPECT_EQ(list.firstDuplicate(), 3);
    list.rows[3].id = 4;
    EXPECT_FALSE(list.firstDuplicate().has_value());
    // Sorted, the smallest number 3 comes first, while rows still starts with 5.
    EXPECT_EQ(list.byNumber().first().id, 3);
    EXPECT_EQ(list.rows.first().id, 5);   // the list keeps its order
}

// save must give exactly the bytes deptFile builds for the same rows, and load must read them back
// with no problems reported.
TEST(DepartmentList, FileHoldsTheBytesOfTheLayoutAndReadsBack)
{
    testsupport::TempFolder folder;
    const QString file = folder.file(QStringLiteral("DB/DeptSet.db"));
    DepartmentList list;
    list.rows = {Department{3, QStringLiteral("Fish"), true, true, 2.5, 0}, Department{1, QString(), true, false, 0, 9.25}};
    ASSERT_TRUE(list.save(file));
    // The second department has an empty name, so it is written with the lone 0 marker rather than
    // a zero length.
    EXPECT_EQ(readFile(file), deptFile({{3, "Fish", true, true, 2.5, 0}, {1, "", true, false, 0, 9.25}}));

    DepartmentList back;
    QStringList problems;
    back.load(file, problems);
    EXPECT_TRUE(problems.isEmpty());
    ASSERT_EQ(back.rows.size(), 2);
    EXPECT_EQ(back.rows[0].name, QStringLiteral("Fish"));
    EXPECT_EQ(back.rows[1].sgst, 9.25);
}

// load drops rows numbered outside 1 to 99, cuts names to 14 characters, keeps at most 60 rows in
// file order, and adds one problem line per kind of omission.
TEST(DepartmentList, HandEditedFilesKeepTheSoundRowsAndSayWhatWasLeftOut)
{
    testsupport::TempFolder folder;
    const QString file = folder.file(QStringLiteral("DeptSet.db"));
    // Numbers past 1..99, a name longer than 14, more than 60 rows.
    QList<std::tuple<int, QByteArray, bool, bool, double, double>> rows{
        {0, "zero", true, false, 0, 0}, {150, "big", true, false, 0, 0}, {2, "a name that is far too long", true, false, 0, 0}};
    // 62 more rows numbered 1 to 62; with the cut-down row numbered 2 that makes 63 sound rows,
    // three past the limit. The second number 2 raises no problem of its own.
    for (int i = 0; i < 62; ++i)
        rows.append({i % 99 + 1, "", true, false, 0, 0});
    folder.write(QStringLiteral("DeptSet.db"), deptFile(rows));
    DepartmentList list;
    QStringList problems;
    list.load(file, problems);
    // Rows 0 and 150 take no slot, so the first row kept is the one with the cut name, and only 60
    // of the 63 remain.
    EXPECT_EQ(list.rows.size(), 60);
    EXPECT_EQ(list.rows.first().name, QStringLiteral("a name that is"));
    // One line names the skipped numbers "0, 150", the other the 60-row limit.
    ASSERT_EQ(problems.size(), 2);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("0, 150"))) << problems[0].toStdString();
    EXPECT_TRUE(problems[1].contains(QStringLiteral("60"))) << problems[1].toStdString();

    // A hostile length: a message, an empty list, the file as it was.
    QByteArray bad = deptFile({{1, "x", true, false, 0, 0}});
    // Finds the first name's presence byte and its length 1, and sets that length to 0x7fffffff,
    // far past the end of the file.
    bad.replace(QByteArray("\1\1\0\0\0x", 6), QByteArray("\1\xff\xff\xff\x7fx", 6));
    folder.write(QStringLiteral("DeptSet.db"), bad);
    problems.clear();
    list.load(file, problems);
    EXPECT_TRUE(list.rows.isEmpty());
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("damaged"))) << problems[0].toStdString();
    // The loader must not write back over a file it could not read.
    EXPECT_EQ(readFile(file), bad);
}

// Closing the default list unchanged must not create DeptSet.db; a double-click on a row puts that
// row's number into the sheet's department cell and marks the sheet modified.
TEST(DepartmentForm, DefaultListIsNotSavedAndADoubleClickFillsTheCell)
{
    testsupport::TempFolder folder;
    Window w(folder.path());
    const QString file = ItemdeskDb(folder.path()).deptSetFile();
    w.grid()->setCurrentCell(ColDept, 1);
    // The dialog is modal, so the key press below blocks in its event loop; this zero-delay timer
    // runs inside that loop and drives the dialog until it closes.
    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TFrmDepartmentSet>();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->grid()->rowCount(), 10);
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Select department (double-click the form and make a selection)"));
        d->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
    });
    QTest::keyClick(w.grid(), Qt::Key_Space);
    EXPECT_FALSE(QFile::exists(file));
    // Closed without a pick, the cell keeps the new sheet's 0.
    EXPECT_EQ(w.sheet().cell(ColDept, 1), QStringLiteral("0"));

    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TFrmDepartmentSet>();
        ASSERT_TRUE(d);
        // Row 6 of the default list is department 7.
        emit d->grid()->cellDoubleClicked(6, 2);
    });
    QTest::keyClick(w.grid(), Qt::Key_Space);
    EXPECT_EQ(w.sheet().cell(ColDept, 1), QStringLiteral("7"));
    // The value must survive a save and reopen, not just sit in the grid.
    EXPECT_TRUE(w.sheet().modified());
    const QString sheetFile = folder.file(QStringLiteral("dept.TXP"));
    w.sheet().setCell(ColName, 1, QStringLiteral("Named"));   // only named rows are written
    ASSERT_TRUE(w.form->SaveFile(sheetFile));
    ASSERT_TRUE(w.form->OpenFile(sheetFile));
    EXPECT_EQ(w.sheet().cell(ColDept, 1), QStringLiteral("7"));
}

// In edit mode a double-click picks nothing, a save with a repeated number is refused with one
// message, and Cancel after changes leaves the file as it was.
TEST(DepartmentForm, EditSaveAndReopenGiveTheSameList)
{
    testsupport::TempFolder folder;
    Window w(folder.path());
    const QString file = ItemdeskDb(folder.path()).deptSetFile();
    w.grid()->setCurrentCell(ColDept, 2);
    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TFrmDepartmentSet>();
        ASSERT_TRUE(d);
        d->findChild<QPushButton *>(QStringLiteral("btnEdit"))->click();
        EXPECT_TRUE(d->editing());
        // The dialog stays open, since in edit mode a double-click does not choose.
        emit d->grid()->cellDoubleClicked(0, 2);   // nothing in edit mode
        EXPECT_TRUE(d->isVisible());
        d->grid()->item(0, 4)->setText(QStringLiteral("Fruit and vegetables"));
        d->grid()->item(1, 2)->setText(QStringLiteral("3"));
        // Rows 1 and 2 now both hold 3; the save is refused and the form stays in edit mode.
        d->findChild<QPushButton *>(QStringLiteral("Button2"))->click();   // duplicate 3: refused
        EXPECT_TRUE(d->editing());
        d->grid()->setCurrentCell(2, 2);
        // Row 2 is the original department 3, so the rows read 1, 3, 4 to 10.
        d->findChild<QPushButton *>(QStringLiteral("Button1"))->click();   // delete the first 3
        // The largest number is 10, so the new row gets 11.
        d->findChild<QPushButton *>(QStringLiteral("btnAdd"))->click();    // number 11
        d->findChild<QPushButton *>(QStringLiteral("Button2"))->click();
        EXPECT_FALSE(d->editing());
        // Out of edit mode again, so this picks row 9, department 11.
        emit d->grid()->cellDoubleClicked(9, 2);
    });
    QTest::keyClick(w.grid(), Qt::Key_Space);
    ASSERT_EQ(w.messages.size(), 1);
    EXPECT_EQ(w.messages[0], QStringLiteral("Department id[3] duplication"));
    EXPECT_EQ(w.sheet().cell(ColDept, 2), QStringLiteral("11"));

    QList<std::tuple<int, QByteArray, bool, bool, double, double>> expected{{1, "Fruit and vege", true, false, 0, 0},
                                                                             {3, "", true, false, 0, 0}};
    for (int id = 4; id <= 11; ++id)
        expected.append({id, "", true, false, 0, 0});
    // Ten rows: 1 with its name cut to 14 characters, the renumbered 3, then 4 to 11, all with the
    // default flags and zero taxes.
    EXPECT_EQ(readFile(file), deptFile(expected));

    // Reopened: the saved list; Cancel after changes leaves the file as it was.
    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TFrmDepartmentSet>();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->grid()->rowCount(), 10);
        EXPECT_EQ(d->grid()->item(0, 4)->text(), QStringLiteral("Fruit and vege"));
        d->findChild<QPushButton *>(QStringLiteral("btnEdit"))->click();
        d->findChild<QPushButton *>(QStringLiteral("btnAdd"))->click();
        // Cancel drops the added row; the file and the sheet cell must stay unchanged.
        d->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
    });
    QTest::keyClick(w.grid(), Qt::Key_Space);
    EXPECT_EQ(readFile(file), deptFile(expected));
    EXPECT_EQ(w.sheet().cell(ColDept, 2), QStringLiteral("11"));
}

// setCode keeps at most five characters. scaleEntries gives 14 five-byte slots: codes padded on
// the left with '0' ("12" becomes "00012") and NUL bytes for slots with no row, so 3 rows give 15
// bytes plus 55 NULs. The list holds at most 14 rows.
TEST(PackTypeList, ScaleEntriesArePaddedAndReadBackTrimmed)
{
    PackTypeList list;
    for (int i = 0; i < 3; ++i)
        list.append();
    list.setCode(1, QStringLiteral("12"));
    list.setCode(2, QStringLiteral("ABCDEFG"));
    EXPECT_EQ(list.rows()[2].code, QStringLiteral("ABCDE"));
    // Row 0 keeps the code a new row gets, which pads to "00000".
    EXPECT_EQ(list.scaleEntries(), QByteArray("00000" "00012" "ABCDE") + QByteArray(55, '\0'));
    for (int i = 3; i < 14; ++i)
        ASSERT_TRUE(list.append());
    EXPECT_FALSE(list.append());

    // Slots padded with spaces or NULs come back trimmed, leading zeros stay, an all-blank slot
    // gives an empty code, and slots past the 20 bytes given come back empty while the list keeps
    // 14 rows.
    QByteArray fromScale = QByteArray("  7  " "00012") + QByteArray(5, ' ') + QByteArray("AB\0\0\0", 5);
    list.takeScaleEntries(fromScale);
    ASSERT_EQ(list.rows().size(), 14);
    EXPECT_EQ(list.rows()[0].code, QStringLiteral("7"));
    EXPECT_EQ(list.rows()[1].code, QStringLiteral("00012"));
    EXPECT_EQ(list.rows()[2].code, QString());
    EXPECT_EQ(list.rows()[3].code, QStringLiteral("AB"));
    EXPECT_EQ(list.rows()[13].code, QString());
}

// save writes the list to PackTypeFun in one go. If any statement fails it throws, leaves the
// table as it was and keeps pending() true so a later save can retry.
TEST(PackTypeList, SaveWritesAllChangesOrNone)
{
    testsupport::TempFolder folder;
    ItemdeskDb db(folder.path());
    db.dataModuleCreate(false);
    tmk::SqliteDb &c = db.connection();
    auto codes = [&] {
        QStringList out;
        tmk::SqlStatement q = c.prepare(QStringLiteral("select KeyValue from PackTypeFun order by ID"));
        while (q.next())
            out << q.text(0);
        return out;
    };
    PackTypeList list;
    list.open(c);
    for (int i = 0; i < 3; ++i)
        list.append();
    // setCode cuts this text to its first five characters, and exactly those come back from the
    // table while the table keeps working.
    list.setCode(0, QStringLiteral("x'); drop table PackTypeFun; --"));
    list.save(c);
    EXPECT_EQ(codes(), (QStringList{QStringLiteral("x'); "), QStringLiteral("0"), QStringLiteral("0")}));

    // A failure half way (the table locked for writing by a trigger) leaves the table as it was.
    list.remove(0);
    list.setCode(0, QStringLiteral("11"));
    list.append();
    // The trigger aborts every insert, making save fail part way.
    c.exec(QStringLiteral("create trigger stop before insert on PackTypeFun begin select raise(abort, 'locked'); end"));
    EXPECT_THROW(list.save(c), tmk::DbError);
    EXPECT_EQ(codes(), (QStringList{QStringLiteral("x'); "), QStringLiteral("0"), QStringLiteral("0")}));
    // Still pending after the failure, so the next save after the trigger is gone writes 11, 0, 0.
    EXPECT_TRUE(list.pending());
    c.exec(QStringLiteral("drop trigger stop"));
    list.save(c);
    EXPECT_EQ(codes(), (QStringList{QStringLiteral("11"), QStringLiteral("0"), QStringLiteral("0")}));
    EXPECT_FALSE(list.pending());
}

// The form opens empty on a new database, Save stores the rows, and Close without Save drops later
// edits. stored() reads the table through a fresh list, so it shows only what reached the
// database.
TEST(PackTypeForm, NewSaveReopenAndCloseWithoutSave)
{
    testsupport::TempFolder folder;
    Window w(folder.path());
    auto stored = [&] {
        PackTypeList l;
        l.open(w.form->db().connection());
        QStringList out;
        for (const auto &r : l.rows())
            out << r.code;
        return out;
    };
    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TFrmPackTypeFunSet>();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->grid()->rowCount(), 0);
        for (int i = 0; i < 3; ++i)
            d->findChild<QPushButton *>(QStringLiteral("btnAppend"))->click();
        d->grid()->item(1, 0)->setText(QStringLiteral("12"));
        d->findChild<QPushButton *>(QStringLiteral("btnSave"))->click();
        d->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
    });
    // runCommand opens the modal form; the timer above drives it.
    EXPECT_TRUE(w.form->runCommand(QStringLiteral("NPacktypeSet")));
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("0"), QStringLiteral("12"), QStringLiteral("0")}));

    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TFrmPackTypeFunSet>();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->grid()->rowCount(), 3);
        EXPECT_EQ(d->grid()->item(1, 0)->text(), QStringLiteral("12"));
        EXPECT_EQ(d->list().scaleEntries().left(15), QByteArray("00000" "00012" "00000"));
        d->findChild<QPushButton *>(QStringLiteral("btnAppend"))->click();
        d->grid()->setCurrentCell(0, 0);
        d->findChild<QPushButton *>(QStringLiteral("btnDelete"))->click();
        d->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
    });
    // An append and a delete followed by Close with no save: the table must still hold 0, 12, 0.
    w.form->runCommand(QStringLiteral("NPacktypeSet"));
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("0"), QStringLiteral("12"), QStringLiteral("0")}));
}

// The catalogue has 69 rows in a fixed order that is not sorted by type. catalogueIndexOf returns
// -1 for a type that is not listed.
TEST(BarcodeCatalogue, RowsKeepTheirOrderAndTypesAreFoundWithTwoDigits)
{
    const auto &rows = barcodeCatalogue();
    ASSERT_EQ(rows.size(), 69);
    EXPECT_EQ(catalogueIndexOf(7), 7);
    EXPECT_STREQ(rows[catalogueIndexOf(95)].barcodeType, "95");
    EXPECT_EQ(catalogueIndexOf(42), -1);
    // 66 and 78 come before 60 and 61, so the lookup cannot rely on sorted order.
    EXPECT_LT(catalogueIndexOf(66), catalogueIndexOf(60));
    EXPECT_LT(catalogueIndexOf(78), catalogueIndexOf(61));
    EXPECT_STREQ(rows[catalogueIndexOf(15)].deptMent, "25(2)");
    EXPECT_STREQ(rows[catalogueIndexOf(27)].totalPrice, "XXX.XXX(5)");
}

// OK writes the typed type into the current PLU's cell. btnPCS writes it into rows 2 and 3, whose
// units are PCS(Kg) and pcs, and leaves row 1 (unit Kg). An empty type is refused with a message.
TEST(BarcodeForm, TakesATypeForOnePluOrForAllCountedPlus)
{
    testsupport::TempFolder folder;
    Window w(folder.path());
    PluSheet &s = w.sheet();
    const QStringList units{QStringLiteral("Kg"), QStringLiteral("PCS(Kg)"), QStringLiteral("pcs")};
    for (int row = 1; row <= 3; ++row) {
        s.setCell(ColUnit, row, units[row - 1]);
        s.setCell(ColBarcode, row, QStringLiteral("7"));
    }
    s.setPluCount(3);
    w.form->sheetChanged();

    w.grid()->setCurrentCell(ColBarcode, 1);
    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TFrmBarcode>();
        ASSERT_TRUE(d);
        // The cell's 7 is shown and selected as the two-digit "07".
        EXPECT_EQ(d->grid()->currentItem()->text(0), QStringLiteral("07"));
        EXPECT_EQ(d->typeBox()->text(), QStringLiteral("07"));
        d->typeBox()->clear();
        d->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();   // refused: empty
        EXPECT_TRUE(d->isVisible());
        // The box drops the letter, so "4a2" becomes "42".
        QTest::keyClicks(d->typeBox(), QStringLiteral("4a2"));
        EXPECT_EQ(d->typeBox()->text(), QStringLiteral("42"));
        d->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    });
    QTest::keyClick(w.grid(), Qt::Key_Space);
    // Exactly one message, the one for the empty type, from the refused first OK.
    EXPECT_EQ(w.messages, QStringList{QStringLiteral("条码类型不能为空!")});
    EXPECT_EQ(s.cell(ColBarcode, 1), QStringLiteral("42"));
    EXPECT_EQ(s.cell(ColBarcode, 2), QStringLiteral("7"));

    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TFrmBarcode>();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->typeBox()->text(), QStringLiteral("42"));   // not listed: no row chosen
        d->typeBox()->setText(QStringLiteral("95"));
        // Row 1 was current, yet it keeps 42, while rows 2 and 3 take 95.
        d->findChild<QPushButton *>(QStringLiteral("btnPCS"))->click();
    });
    QTest::keyClick(w.grid(), Qt::Key_Space);
    EXPECT_EQ(s.cell(ColBarcode, 1), QStringLiteral("42"));
    EXPECT_EQ(s.cell(ColBarcode, 2), QStringLiteral("95"));
    EXPECT_EQ(s.cell(ColBarcode, 3), QStringLiteral("95"));
    EXPECT_TRUE(s.modified());

    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TFrmBarcode>();
        ASSERT_TRUE(d);
        d->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
    });
    w.grid()->setCurrentCell(ColBarcode, 3);
    QTest::keyClick(w.grid(), Qt::Key_Space);
    EXPECT_EQ(s.cell(ColBarcode, 3), QStringLiteral("95"));

    // Saved and reopened, the sheet keeps the types.
    const QString file = folder.file(QStringLiteral("types.TXP"));
    // A row without a name would not be written, so every counted row gets one before the save.
    for (int row = 1; row <= s.pluCount(); ++row)
        s.setCell(ColName, row, QStringLiteral("Named %1").arg(row));   // only named rows are written
    ASSERT_TRUE(w.form->SaveFile(file));
    ASSERT_TRUE(w.form->OpenFile(file));
    EXPECT_EQ(w.sheet().cell(ColBarcode, 1), QStringLiteral("42"));
    EXPECT_EQ(w.sheet().cell(ColBarcode, 2), QStringLiteral("95"));
}

// The dialog reads SYSTEM.CFG when it opens. OK writes the radio choices, the ExportCheck box and
// the column labels, keeps settings it does not show, and applies the labels to the sheet; Cancel
// writes nothing. Either way the sheet's rules are reloaded from the file.
TEST(PreferencesForm, OkWritesTheChoicesAndCancelKeepsTheFile)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Language]\r\nCode=ENGLISH\r\n[PLU]\r\nHotkey way=1\r\nExportCheck=1\r\n");
    Window w(folder.path());
    const QString cfg = folder.file(QStringLiteral("SYSTEM.CFG"));
    // Written straight into the file after the window started, so the 5 the dialog shows proves it
    // reads the file when it opens.
    tmk::IniFile(cfg).writeInteger(QStringLiteral("PLU"), QStringLiteral("PriceMaxdigit"), 5);   // edited while running
    const QString nameTitle = w.form->model()->title(ColName);

    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TDefineDlg>();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->hotkeyWay()->checkedId(), 1);
        EXPECT_EQ(d->sheetType()->checkedId(), 0);
        EXPECT_EQ(d->priceDigits()->value(), 5);
        EXPECT_FALSE(d->exportCheck()->isChecked());   // read only in Chinese
        EXPECT_EQ(d->labels()->rowCount(), 20);
        d->hotkeyWay()->button(2)->click();
        d->sheetType()->button(1)->click();
        d->labels()->item(ColName, 1)->setText(QStringLiteral("Article"));
        d->labels()->item(ColCode, 1)->setText(QString());
        // reject is the Cancel path: the changed choices must not reach the file or the titles.
        d->reject();
    });
    EXPECT_TRUE(w.form->runCommand(QStringLiteral("Preferences1")));
    const QByteArray afterCancel = readFile(cfg);
    EXPECT_TRUE(afterCancel.contains("Hotkey way=1"));
    EXPECT_EQ(w.form->model()->title(ColName), nameTitle);
    // The price digit limit of 5 reaches the sheet even though the dialog was cancelled.
    EXPECT_EQ(w.sheet().rules().priceMaxDigits, 5);   // refreshed whatever the button

    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TDefineDlg>();
        ASSERT_TRUE(d);
        d->hotkeyWay()->button(2)->click();
        d->sheetType()->button(1)->click();
        d->labels()->item(ColName, 1)->setText(QStringLiteral("Article"));
        d->labels()->item(ColCode, 1)->setText(QString());
        d->accept();
    });
    w.form->runCommand(QStringLiteral("Preferences1"));
    const tmk::IniFile ini(cfg);
    EXPECT_EQ(ini.readString(QStringLiteral("PLU"), QStringLiteral("Hotkey way"), {}), QStringLiteral("2"));
    EXPECT_EQ(ini.readString(QStringLiteral("PLU"), QStringLiteral("Hotkey Sheet Type"), {}), QStringLiteral("1"));
    EXPECT_EQ(ini.readString(QStringLiteral("PLU"), QStringLiteral("ExportCheck"), {}), QStringLiteral("0"));
    EXPECT_EQ(ini.readString(QStringLiteral("PLU"), QStringLiteral("PriceMaxdigit"), {}), QStringLiteral("5"));
    EXPECT_EQ(w.form->startup().settings.hotkeyWay, 2);
    EXPECT_EQ(w.form->model()->title(ColName), QStringLiteral("Article"));
    // A label left empty falls back to the language's default title for that column.
    EXPECT_EQ(w.form->model()->title(ColCode), w.form->LangStr(QStringLiteral("sPluFieldTitle4")));

    // Reopened: the stored choices.
    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TDefineDlg>();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->hotkeyWay()->checkedId(), 2);
        EXPECT_EQ(d->sheetType()->checkedId(), 1);
        EXPECT_EQ(d->labels()->item(ColName, 1)->text(), QStringLiteral("Article"));
        d->reject();
    });
    w.form->runCommand(QStringLiteral("Preferences1"));
}

// BRAZIL offers 15 label columns, without column 12. Out-of-range values read back as fixed ones:
// a hotkey way of 7 gives 0, a price limit of 12 gives 8. ExportCheck is read only for CHINESE.
TEST(Preferences, BrazilListsFifteenColumnsAndChineseReadsTheX100Flag)
{
    EXPECT_EQ(customLabelColumns(QStringLiteral("BRAZIL")).size(), 15);
    EXPECT_FALSE(customLabelColumns(QStringLiteral("BRAZIL")).contains(12));
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[PLU]\r\nExportCheck=1\r\nHotkey way=7\r\nPriceMaxdigit=12\r\n");
    const Preferences zh = readPreferences(folder.path(), QStringLiteral("CHINESE"));
    EXPECT_TRUE(zh.exportCheck);
    EXPECT_EQ(zh.hotkeyWay, 0);
    EXPECT_EQ(zh.priceMaxDigit, 8);
    EXPECT_FALSE(readPreferences(folder.path(), QStringLiteral("ENGLISH")).exportCheck);
}

// rebateChoiceOf splits a stored byte into a kind and a number, and rebateValueOf builds the byte
// back or returns nothing when the choice is refused.
TEST(RebateChoice, ValuesMapToKindsAndBack)
{
    struct Case {
        int value;
        RebateKind kind;
        int number;
    };
    // 0 to 128 are fixed with the number equal to the value; 129 to 138 are period modes, value
    // minus 129 (138 gives 9); 139 to 183 are date modes, value minus 139 (183 gives 44).
    for (const Case &c : {Case{0, RebateKind::Fixed, 0}, Case{128, RebateKind::Fixed, 128}, Case{129, RebateKind::Period, 0},
                          Case{138, RebateKind::Period, 9}, Case{139, RebateKind::Date, 0}, Case{183, RebateKind::Date, 44},
                          // Outside every range: no rebate (an erased record's FFh, also read as -1).
                          Case{184, RebateKind::Fixed, 0}, Case{255, RebateKind::Fixed, 0}, Case{-1, RebateKind::Fixed, 0}}) {
        const RebateChoice r = rebateChoiceOf(c.value);
        EXPECT_EQ(r.kind, c.kind) << c.value;
        EXPECT_EQ(r.number, c.number) << c.value;
    }
    EXPECT_EQ(rebateValueOf(RebateKind::Fixed, QStringLiteral("127"), -1), 127);
    // A typed fixed value must be 0 to 127, so 128 and an empty text give no value, even though a
    // stored 128 reads back as fixed.
    EXPECT_FALSE(rebateValueOf(RebateKind::Fixed, QStringLiteral("128"), -1));
    EXPECT_FALSE(rebateValueOf(RebateKind::Fixed, QString(), -1));
    EXPECT_EQ(rebateValueOf(RebateKind::Period, {}, 9), 138);
    EXPECT_EQ(rebateValueOf(RebateKind::Date, {}, 44), 183);
    // No mode chosen: a period gives 128; a date gives no value (138 would read back as
    // period mode 10).
    EXPECT_EQ(rebateValueOf(RebateKind::Period, {}, -1), 128);
    // Period with mode -1 gives 129 - 1 = 128, which reads back as fixed rather than as a period.
    EXPECT_EQ(rebateChoiceOf(128).kind, RebateKind::Fixed);
    EXPECT_FALSE(rebateValueOf(RebateKind::Date, {}, -1));
    EXPECT_EQ(rebateChoiceOf(138).kind, RebateKind::Period);
}

// The picker opens on the kind and mode the cell's value maps to. OK refuses values it cannot
// build, with a message, and Cancel leaves the cell alone.
TEST(RebateSelectForm, OpensOnTheCellsKindAndOkPutsTheValueInTheCell)
{
    testsupport::TempFolder folder;
    Window w(folder.path());
    w.sheet().setCell(ColRebate, 1, QStringLiteral("128"));
    w.grid()->setCurrentCell(ColRebate, 1);
    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TRebateselectfrm>();
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->kindButton(RebateKind::Fixed)->isChecked());
        EXPECT_EQ(d->box()->text(), QStringLiteral("128"));
        // A stored 128 opens as fixed, with the edit button disabled.
        EXPECT_FALSE(d->editButton()->isEnabled());
        d->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();   // 128: refused
        EXPECT_TRUE(d->isVisible());
        d->kindButton(RebateKind::Date)->click();
        EXPECT_FALSE(d->kindButton(RebateKind::Fixed)->isChecked());
        EXPECT_FALSE(d->box()->isEnabled());
        d->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();   // no mode chosen: refused
        EXPECT_TRUE(d->isVisible());
        // Date mode 44 gives 139 + 44 = 183.
        d->dateGroup()->button(44)->click();
        d->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    });
    QTest::keyClick(w.grid(), Qt::Key_Space);
    EXPECT_EQ(w.messages.size(), 2);
    EXPECT_EQ(w.sheet().cell(ColRebate, 1), QStringLiteral("183"));

    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TRebateselectfrm>();
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->kindButton(RebateKind::Date)->isChecked());
        EXPECT_EQ(d->dateGroup()->checkedId(), 44);
        d->kindButton(RebateKind::Period)->click();
        d->periodGroup()->button(2)->click();
        d->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();   // Cancel
    });
    QTest::keyClick(w.grid(), Qt::Key_Space);
    EXPECT_EQ(w.sheet().cell(ColRebate, 1), QStringLiteral("183"));

    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TRebateselectfrm>();
        ASSERT_TRUE(d);
        d->kindButton(RebateKind::Fixed)->click();
        d->box()->setText(QStringLiteral("15"));
        d->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    });
    QTest::keyClick(w.grid(), Qt::Key_Space);
    EXPECT_EQ(w.sheet().cell(ColRebate, 1), QStringLiteral("15"));
    const QString sheetFile = folder.file(QStringLiteral("rebate.TXP"));
    w.sheet().setCell(ColName, 1, QStringLiteral("Named"));   // only named rows are written
    ASSERT_TRUE(w.form->SaveFile(sheetFile));
    ASSERT_TRUE(w.form->OpenFile(sheetFile));
    EXPECT_EQ(w.sheet().cell(ColRebate, 1), QStringLiteral("15"));

    // 255 (an erased record's byte) is no rebate: the picker opens on a discount of 0 %.
    w.sheet().setCell(ColRebate, 2, QStringLiteral("255"));
    // 255 lies outside every range, so it opens as a fixed 0 and OK writes "0".
    w.grid()->setCurrentCell(ColRebate, 2);
    QString shown;
    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TRebateselectfrm>();
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->kindButton(RebateKind::Fixed)->isChecked());
        shown = d->box()->text();
        d->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
    });
    QTest::keyClick(w.grid(), Qt::Key_Space);
    EXPECT_EQ(shown, QStringLiteral("0"));
    EXPECT_EQ(w.sheet().cell(ColRebate, 2), QStringLiteral("0"));
}

// The picker's box takes digits only (Backspace and letters are dropped); leaving it with a
// value outside 0..127 says "DiscountRage" and puts the focus back. A period choice without a
// mode gives 128; a date choice without one is refused.
TEST(RebateSelectForm, TheBoxTakesDigitsOnlyAndAPeriodWithoutAModeGives128)
{
    testsupport::TempFolder folder;
    Window w(folder.path());
    w.sheet().setCell(ColRebate, 1, QStringLiteral("12"));
    w.grid()->setCurrentCell(ColRebate, 1);
    QString typed;
    bool focusBack = false;
    int messagesWhenLeft = -1;
    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TRebateselectfrm>();
        if (!d)
            return;
        d->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        d->box()->setFocus();
        // The cursor goes after "12" so the typed keys test what the box accepts: Backspace is
        // dropped, 'a' is dropped and '9' gives "129".
        d->box()->end(false);
        QTest::keyClick(d->box(), Qt::Key_Backspace);
        QTest::keyClick(d->box(), 'a');
        QTest::keyClick(d->box(), '9');
        typed = d->box()->text();
        w.messages.clear();
        QTest::keyClick(d->box(), Qt::Key_Tab);   // leaves the box holding 129
        // A second zero-delay timer lets the focus change from the Tab and its out-of-range check
        // finish before the message count and the focus are read.
        QTimer::singleShot(0, [&, d] {
            messagesWhenLeft = int(w.messages.size());
            focusBack = d->box()->hasFocus();
            // A date without a mode is refused; a period without one gives 128.
            d->kindButton(RebateKind::Date)->click();
            d->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
            EXPECT_TRUE(d->isVisible());
            d->kindButton(RebateKind::Period)->click();
            d->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
            if (d->isVisible())
                d->reject();
        });
    });
    QTest::keyClick(w.grid(), Qt::Key_Space);
    EXPECT_EQ(typed, QStringLiteral("129"));
    EXPECT_EQ(messagesWhenLeft, 1);
    EXPECT_EQ(w.messages.value(0), w.form->LangStr(QStringLiteral("DiscountRage")));
    EXPECT_TRUE(focusBack);
    // Only the period choice without a mode got through, giving 128; the refused date choice left
    // the cell unchanged.
    EXPECT_EQ(w.sheet().cell(ColRebate, 1), QStringLiteral("128"));
}

namespace {

// The row indicator as the header paints it: the number shown, bold, red.
struct IndicatorCell {
    // The vertical header's display, font and foreground data for one row.
    QString text;
    bool bold = false;
    bool red = false;
};
// Reads what the grid's model reports for the row's vertical header, so it checks the data the
// header paints from, not the pixels.
IndicatorCell indicatorCell(QTableWidget *grid, int row)
{
    const QAbstractItemModel *m = grid->model();
    IndicatorCell c;
    c.text = m->headerData(row, Qt::Vertical, Qt::DisplayRole).toString();
    c.bold = m->headerData(row, Qt::Vertical, Qt::FontRole).value<QFont>().bold();
    c.red = m->headerData(row, Qt::Vertical, Qt::ForegroundRole).value<QBrush>().color() == QColor(Qt::red);
    return c;
}

// Every row must show its 1-based number, and only the focused row may be bold and red.
void expectFocusedRowMarked(QTableWidget *grid, int focused)
{
    for (int r = 0; r < grid->rowCount(); ++r) {
        const IndicatorCell c = indicatorCell(grid, r);
        EXPECT_EQ(c.text, QString::number(r + 1)) << r;
        EXPECT_EQ(c.bold, r == focused) << r;
        EXPECT_EQ(c.red, r == focused) << r;
    }
}

} // namespace

// Both side-table grids number rows in the vertical header and mark only the current row. The
// department grid's colours are also checked against the sheet's shared selection colour.
TEST(SideTableGrids, TheFocusedRowNumberIsBoldRedAndTheGridsShareTheirColours)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("SYSTEM.CFG"), "[Function]\r\nIsShowPT=1\r\n");
    Window w(folder.path());
    // The departments, from the department cell.
    w.grid()->setCurrentCell(ColDept, 1);
    // Set inside the callback so the test fails if the dialog never opened and the checks never
    // ran.
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TFrmDepartmentSet>();
        ASSERT_TRUE(d);
        // A failed ASSERT returns from the lambda early; without this guard the modal dialog would
        // stay open and the key press below would never return.
        const auto closeOnReturn = qScopeGuard([d] {   // also when a check fails
            if (d->isVisible())
                d->reject();
        });
        seen = true;
        QTableWidget *g = d->grid();
        ASSERT_GE(g->rowCount(), 4);
        g->setCurrentCell(3, 2);
        expectFocusedRowMarked(g, 3);
        g->setCurrentCell(1, 2);
        expectFocusedRowMarked(g, 1);
        // 15985897 holds blue, green and red from the high byte down.
        EXPECT_EQ(g->palette().color(QPalette::AlternateBase), QColor(15985897 & 0xFF, (15985897 >> 8) & 0xFF, 15985897 >> 16));
        // The highlight comes from kSelectionColour, so these grids follow any change made to it.
        EXPECT_EQ(g->palette().color(QPalette::Highlight), kSelectionColour);
        EXPECT_EQ(g->palette().color(QPalette::HighlightedText), QColor(Qt::black));
        d->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
    });
    QTest::keyClick(w.grid(), Qt::Key_Space);
    EXPECT_TRUE(seen);

    // The package types: rows added by the user are numbered too.
    seen = false;
    QTimer::singleShot(0, [&] {
        auto *d = openDialog<TFrmPackTypeFunSet>();
        ASSERT_TRUE(d);
        const auto closeOnReturn = qScopeGuard([d] {   // also when a check fails
            if (d->isVisible())
                d->reject();
        });
        seen = true;
        for (int i = 0; i < 3; ++i)
            d->findChild<QPushButton *>(QStringLiteral("btnAppend"))->click();
        d->grid()->setCurrentCell(1, 0);
        expectFocusedRowMarked(d->grid(), 1);
        d->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
    });
    w.form->runCommand(QStringLiteral("NPacktypeSet"));
    EXPECT_TRUE(seen);
}
