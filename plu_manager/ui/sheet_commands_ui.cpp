// The Plu and Selections menus of the main window: row clipboard, move, insert, delete, the
// selection shortcuts, fill, clear, the generators and the sorts, on the sheet value.
#include "main_form.h"
#include "sheet_table_model.h"
#include "sheet_view.h"
#include "plu_manager/itemdesk_db.h"
#include "plu_manager/nutrition.h"
#include "plu_manager/sheet_commands.h"

#include "core/base/files.h"
#include "core/file_kinds.h"
#include "core/base/rtl.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>

namespace itemdesk {

namespace {

// Sets the wait cursor for exactly the life of the object. The destructor restores it, even when
// the work in between leaves by an exception.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

void copyRows(TMainForm &f, bool cut)
{
    SheetView *g = f.grid();
    SheetSelection s = g->selectionRect();
    int bad = 0;
    QString text;
    {
        // The inner block restores the cursor before any message box below is shown.
        WaitCursor wait;
        text = CopyRowsText(f.sheet(), s.top, s.bottom, &bad);
    }
    // If any selected row could not be copied, nothing goes to the clipboard and a cut removes
    // nothing; the message gives the number of rows that failed.
    if (bad) {
        f.message(ItemdeskText("sRowNotCopied", {bad}), tmk::MsgDlgType::Error);
        return;
    }
    QGuiApplication::clipboard()->setText(text);
    if (cut) {
        // Rows are removed only after the text is on the clipboard. The repaint runs from s.top to
        // the last row, because the rows below move up.
        RemoveRows(f.sheet(), s.top, s.rows());
        f.sheetChanged(s.top, SheetRowCount);
    }
    // Column 2 of the first selected row becomes current.
    g->setCurrentCell(2, s.top);
}

void pasteRows(TMainForm &f)
{
    const int row = f.grid()->currentSheetRow();
    int pasted = 0;
    PasteResult r;
    {
        WaitCursor wait;
        r = PasteRowsText(f.sheet(), row, QGuiApplication::clipboard()->text(), &pasted);
    }
    // A TooMany result shows an error and repaints nothing; any result other than Pasted does
    // nothing.
    if (r == PasteResult::TooMany)
        f.message(f.LangStr(QStringLiteral("sTooManyPLU")), tmk::MsgDlgType::Error);
    else if (r == PasteResult::Pasted)
        f.sheetChanged(row, SheetRowCount);
}

void moveTo(TMainForm &f)
{
    // The prompt, which names the range 1..SheetRowCount, is also reused as the error text when
    // the input is refused.
    const QString prompt = f.startup().LangFmt(QStringLiteral("sInputTargetRow"), {SheetRowCount});
    QString text;
    if (!f.inputBox(f.LangStr(QStringLiteral("sMoveTo")), prompt, text))
        return;
    // Text that is not an integer becomes 0 and fails the range check; for example, "abc" gives 0
    // and the error. Cancel returns quietly.
    const int target = tmk::rtl::tryStrToInt(text.trimmed()).value_or(0);
    if (target < 1 || target > SheetRowCount) {
        f.message(prompt, tmk::MsgDlgType::Error);
        return;
    }
    // Only the top row of the selection is moved, and the whole sheet is repainted, since every
    // row between source and target shifts.
    const int from = f.grid()->selectionRect().top;
    MoveRowTo(f.sheet(), from, target);
    f.sheetChanged(1, SheetRowCount);
    f.grid()->setCurrentCell(f.grid()->currentCol(), target);
}

void clearSelection(TMainForm &f)
{
    const SheetSelection s = f.grid()->selectionRect();
    const QString file = LfcodeNutritionFileName(f.programDir(), f.sheet().fileName());
    // The nutrition table is read from `read` but written to `file`. It is passed to
    // ClearSelection only when the file exists and both reading and parsing succeed; otherwise
    // ClearSelection gets null.
    const QString read = LfcodeNutritionFileToRead(f.programDir(), f.sheet().fileName());
    tmk::MemTable nutrition;
    bool loaded = false;
    if (!read.isEmpty() && QFileInfo::exists(read)) {
        QByteArray bytes;
        const QList<tmk::MemTableField> fields{
            {QStringLiteral("lfcode"), tmk::MemTableField::Text, 20}, {QStringLiteral("ItemId"), tmk::MemTableField::Integer, 4},
            {QStringLiteral("content"), tmk::MemTableField::Real, 8}, {QStringLiteral("NRV"), tmk::MemTableField::Real, 8},
            {QStringLiteral("flag"), tmk::MemTableField::Integer, 4}};
        loaded = tmk::files::readAll(read, bytes, nullptr, tmk::kinds::tableFile())
                 && tmk::readMemTable(bytes, fields, nutrition);
    }
    // ClearSelection decides when to ask; true means the user chose OK.
    auto confirm = [&f] {
        return f.message(f.LangStr(QStringLiteral("sureDelNutriInfo")), tmk::MsgDlgType::Confirmation,
                         tmk::mbOK | tmk::mbCancel) == tmk::mrOk;
    };
    const bool changed = ClearSelection(f.sheet(), s, loaded ? &nutrition : nullptr, confirm);
    // The table is written back atomically whenever ClearSelection returns true, and a write error
    // is shown with its text.
    if (changed) {
        QString error;
        if (!tmk::files::writeAtomic(file, tmk::writeMemTable(nutrition), &error))
            f.message(error, tmk::MsgDlgType::Error);
    }
    f.sheetChanged(s.top, s.bottom);
}

} // namespace

// Every command lambda holds f by reference, so f must outlive its commands. g is the grid
// pointer, taken once here.
void registerSheetCommands(TMainForm &f)
{
    SheetView *g = f.grid();
    f.setCommand(QStringLiteral("CopyItem"), [&f] { copyRows(f, false); });
    f.setCommand(QStringLiteral("CutItem"), [&f] { copyRows(f, true); });
    f.setCommand(QStringLiteral("PasteItem"), [&f] { pasteRows(f); });
    f.setCommand(QStringLiteral("MoveItem"), [&f] { moveTo(f); });
    f.setCommand(QStringLiteral("InsertItem"), [&f, g] {
        const SheetSelection s = g->selectionRect();
        // InsertRows fails when the sheet has no room for the rows; the repaint runs either way.
        if (!InsertRows(f.sheet(), s.top, s.rows()))
            f.message(f.LangStr(QStringLiteral("sTooManyPLU")), tmk::MsgDlgType::Error);
        f.sheetChanged(s.top, SheetRowCount);
    });
    f.setCommand(QStringLiteral("DeleteItem"), [&f, g] {
        const SheetSelection s = g->selectionRect();
        RemoveRows(f.sheet(), s.top, s.rows());
        f.sheetChanged(s.top, SheetRowCount);
    });
    // PLU1 only changes the selection, so no repaint is requested.
    f.setCommand(QStringLiteral("PLU1"), [g] { g->setSelectionRect(PluSelection(g->selectionRect())); });
    f.setCommand(QStringLiteral("Field1"), [&f, g] {
        g->setSelectionRect(FieldSelection(f.sheet(), g->selectionRect()));
        f.sheetChanged();
    });
    f.setCommand(QStringLiteral("All1"), [&f, g] {
        WaitCursor wait;
        g->setSelectionRect(AllSelection(f.sheet()));
        f.sheetChanged();
    });
    f.setCommand(QStringLiteral("FillSelectionItem"), [&f, g] {
        const SheetSelection s = g->selectionRect();
        FillSelection(f.sheet(), s);
        f.sheetChanged(s.top, s.bottom);
    });
    f.setCommand(QStringLiteral("ClearSelectionItem"), [&f] { clearSelection(f); });
    const std::pair<const char *, GenerateKind> generators[] = {
        {"GenerateHotkey1", GenerateKind::Hotkey}, {"GenerateLFCode1", GenerateKind::LfCode}, {"GenerateCode1", GenerateKind::Code}};
    for (const auto &[name, kind] : generators) {
        // The binding is copied into a plain local so the lambda can capture it by value;
        // structured bindings cannot be captured before C++20.
        const GenerateKind k = kind;
        f.setCommand(QLatin1String(name), [&f, g, k] {
            const SheetSelection s = g->selectionRect();
            GenerateValues(f.sheet(), k, s.top, s.bottom);
            f.sheetChanged();
        });
    }
    f.setCommand(QStringLiteral("GenerateMessageID1"), [&f] {
        GenerateMessageIds(f.sheet());
        f.sheetChanged();
    });
    const std::pair<const char *, SortKey> sorts[] = {
        {"Sortbyname1", SortKey::Name}, {"SortbyLFcode1", SortKey::LfCode}, {"SortbyCode1", SortKey::Code}};
    for (const auto &[name, key] : sorts) {
        const SortKey k = key;
        f.setCommand(QLatin1String(name), [&f, k] {
            WaitCursor wait;
            SortRows(f.sheet(), k);
            f.sheetChanged();
        });
    }
    // Paste is offered while the clipboard holds text.
    auto updatePaste = [&f] {
        if (QAction *a = f.action(QStringLiteral("PasteItem")))
            a->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
    };
    // With f as the context object, the connection ends when f is destroyed. The direct call sets
    // the Paste action's state at start.
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &f, updatePaste);
    updatePaste();
}

} // namespace itemdesk
