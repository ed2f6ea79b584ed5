#pragma once
// The sheet grid: a table view over SheetTableModel with the sheet's typing rules. A typed
// character either opens a picker (the window decides, through typedCharacter) or starts the
// in-place editor on an emptied cell, which takes only the keys of its column up to its
// length. The cell being left must pass its check (validate); a failing check keeps the
// cursor and the editor on the cell. Column 20 is edited with a date picker.
#include "plu_manager/cell_validation.h"
#include "plu_manager/sheet_commands.h"
#include "sheet_table_model.h"

#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QDateEdit>
#include <QLineEdit>
#include <functional>


namespace itemdesk {

class SheetView;

class SheetDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SheetDelegate(SheetView *view);
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    QLineEdit *editor() const { return m_editor; }

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    SheetView *m_view;
    mutable QPointer<QLineEdit> m_editor;
};

class SheetView : public QTableView {
    Q_OBJECT
public:
    explicit SheetView(SheetTableModel *model, QWidget *parent = nullptr);

    SheetTableModel *sheetModel() const { return m_model; }
    PluSheet &sheet() const { return m_model->sheet(); }

    // Supplied by the window: the check of a cell (showing its message), and the picker
    // dispatch of a typed character (true when the character was taken or refused there).
    std::function<bool(int col, int row)> validate;
    std::function<bool(int col, int row, QChar key)> typedCharacter;
    std::function<void(const QString &command)> runCommand;

    int currentCol() const { return currentIndex().isValid() ? currentIndex().column() : 1; }
    int currentSheetRow() const { return currentIndex().isValid() ? currentIndex().row() + 1 : 1; }
    void setCurrentCell(int col, int row);
    bool isEditing() const;
    // Commits the editor and checks the current cell; editing ends when it passes.
    bool checkCurrentCell();
    // Starts editing the current cell (its text saved for Esc); `empty` clears it first.
    void startEditing(bool empty);
    QLineEdit *editor() const { return m_delegate ? m_delegate->editor() : nullptr; }
    QDateEdit *datePicker() const { return m_datePicker; }

    // The selection as a sheet rectangle (the current cell when nothing is selected).
    SheetSelection selectionRect() const;
    void setSelectionRect(const SheetSelection &s);

    // A key while the in-place editor has the focus; true when the view handled it.
    bool editorKey(QKeyEvent *e);

    // A new sheet in the model ends the editing of the old one's cell, without taking anything.
    void reset() override;

signals:
    void cellEntered(int col, int row);
    void editingChanged(bool on);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void finishEditing(bool commit);
    // Runs a change that the editing makes itself (the cell taken from the editor, its check);
    // a change of the sheet between two of them is another's.
    void ownChange(const std::function<void()> &change);
    // The editor's text into the cell, as the editing's own change.
    void takeEditorText(const QModelIndex &i);
    void moveAfterEnter();
    void typed(QChar ch);
    void placeDatePicker(const QModelIndex &index);
    void makeDatePicker();

    SheetTableModel *m_model;
    SheetDelegate *m_delegate = nullptr;
    QDateEdit *m_datePicker = nullptr;
    QString m_savedText;
    // Whether the sheet counted as changed before the editing started: an editing that ends
    // with the cell as it was (a refused text taken back, Esc) leaves it so, unless anything
    // else changed the sheet meanwhile (a message edited, a picker's rows).
    bool m_modifiedBefore = false;
    quint64 m_ownChanges = 0;           // the sheet's change count after the editing's last own change
    bool m_othersChanged = false;
    int m_editCol = 0, m_editRow = 0;   // the cell being edited (sheet column and row)
    bool m_editOpen = false;            // its editing has not ended yet
    bool m_guard = false;
};

} // namespace itemdesk
