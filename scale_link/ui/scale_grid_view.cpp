/*
 * Puts ScaleGrid behind a Qt table model and view. The model maps Qt's 0-based rows and columns to
 * the grid's 1-based ones. It shows flag columns only as a check mark and writes an edit back only
 * when the text differs. Qt's own edit triggers are off, so the view starts editing itself: a
 * printable key replaces the cell, a double click edits, and space or a double click on flag and
 * file cells toggles the flag or signals the window. A delegate supplies length-limited editors;
 * its event filter ends an edit on Enter or the vertical arrows and moves the current cell through
 * the view.
 */
#include "scale_grid_view.h"
#include "appearance.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

namespace tmk5824 {

namespace {

// The check mark drawn in the flag columns for "Y" (17 x 17).
QPixmap checkMark()
{
    QPixmap pm(17, 17);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 128, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // A tick from (3,9) down to (7,13) and up to (14,4), drawn with a 3-pixel green pen with round
    // caps.
    p.drawPolyline(QPolygon({QPoint(3, 9), QPoint(7, 13), QPoint(14, 4)}));
    return pm;
}

// A cell editor that refuses a key with a beep once the cell holds its column's limit, and
// hands Enter and the up and down arrows to the grid.
class CellEditor : public QLineEdit {
public:
    CellEditor(int limit, QWidget *parent) : QLineEdit(parent), m_limit(limit)
    {
        // setMaxLength already cuts pasted or inserted text to the limit; the key check below only
        // adds the beep for typing.
        setMaxLength(limit);
        setFrame(false);
    }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        const QString t = e->text();
        // Printable means the key gives text whose first character is not a control character, and
        // neither Ctrl nor Alt is held.
        const bool printable = !t.isEmpty() && t[0] >= u' ' && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        // With a selection the key replaces selected text, so it is let through even at the limit.
        // For example, with limit 4 and "ABCD", typing "E" beeps, but typing "E" over a selected
        // "B" is allowed.
        if (printable && text().size() >= m_limit && !hasSelectedText()) {
            QApplication::beep();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }

private:
    int m_limit;
};

class CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(ScaleGridView *view) : QStyledItemDelegate(view), m_view(view) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // Model column 0 is grid column 1, so the limit is looked up with the 1-based column.
        return new CellEditor(ScaleGrid::lengthLimit(index.column() + 1), parent);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        // The editor always comes from createEditor above and is a CellEditor, so the cast to
        // QLineEdit holds.
        model->setData(index, static_cast<QLineEdit *>(editor)->text(), Qt::EditRole);
    }

    // The flag columns: the cell's colour and, for "Y", the check mark centred over it.
    void paint(QPainter *p, const QStyleOptionViewItem &opt, const QModelIndex &index) const override
    {
        // Other columns are painted the standard way, text included.
        if (!ScaleGrid::isFlagColumn(index.column() + 1))
            return QStyledItemDelegate::paint(p, opt, index);
        // Only the background and the mark are drawn: the model gives flag cells no display text.
        const bool current = opt.state & QStyle::State_Selected;
        p->fillRect(opt.rect, current ? opt.palette.highlight() : opt.palette.base());
        const QVariant mark = index.data(Qt::DecorationRole);
        if (mark.isValid()) {
            const QPixmap pm = mark.value<QPixmap>();
            // The pixmap's top-left is placed half its size before the cell centre; for the 17 x
            // 17 mark that is 8 pixels left and 8 up.
            p->drawPixmap(opt.rect.center() - QPoint(pm.width() / 2, pm.height() / 2), pm);
        }
    }

    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress) {
            auto *editor = qobject_cast<QWidget *>(o);
            const int key = static_cast<QKeyEvent *>(e)->key();
            if (editor && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Up || key == Qt::Key_Down)) {
                // The text is committed and the editor closed with NoHint, so the view does not
                // move on its own; the move is made explicitly below.
                emit const_cast<CellDelegate *>(this)->commitData(editor);
                emit const_cast<CellDelegate *>(this)->closeEditor(editor, NoHint);
                if (key == Qt::Key_Up || key == Qt::Key_Down)
                    m_view->moveVertically(key == Qt::Key_Up ? -1 : 1);
                else
                    m_view->moveAfterEnter();
                // The key is swallowed, so the line edit never sees Enter or the arrows.
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(o, e);
    }

private:
    ScaleGridView *m_view;
};

} // namespace

ScaleGridModel::ScaleGridModel(ScaleGrid &grid, QObject *parent) : QAbstractTableModel(parent), m_grid(grid)
{
}

int ScaleGridModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent has no children.
    return parent.isValid() ? 0 : ScaleGrid::RowCount;
}

int ScaleGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ScaleGrid::ColumnCount;
}

QVariant ScaleGridModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row() + 1;
    const int col = index.column() + 1;
    if (ScaleGrid::isFlagColumn(col)) {
        // The mark is shown only when the cell holds exactly "Y"; it is made once and shared by
        // all flag cells.
        if (role == Qt::DecorationRole && m_grid.cell(row, col) == "Y") {
            static const QPixmap mark = checkMark();
            return mark;
        }
        // Flag cells have no display or edit role, so they are never drawn as text or edited; only
        // accessibility gets their text.
        if (role == Qt::AccessibleTextRole)
            return m_grid.text(row, col);
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_grid.text(row, col);
    return {};
}

bool ScaleGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only edits reach the grid; any other role, or an invalid index, is refused.
    if (role != Qt::EditRole || !index.isValid())
        return false;
    const int row = index.row() + 1;
    const int col = index.column() + 1;
    const QString text = value.toString();
    // An untouched cell keeps its bytes (a text the code page cannot show survives unedited).
    if (text != m_grid.text(row, col))
        m_grid.setText(row, col, text);
    // Emitted even when the text was unchanged, so the view repaints the cell after every commit.
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags ScaleGridModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A column is editable only when its length limit is positive; all cells stay selectable.
    if (ScaleGrid::lengthLimit(index.column() + 1) > 0)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant ScaleGridModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role == Qt::ForegroundRole)
        return QBrush(kTitleColor);   // titles and row numbers
    // Alignment is decided only when the fit callback has been set; without it the header's
    // default applies.
    if (role == Qt::TextAlignmentRole && o == Qt::Horizontal && m_titleFits)
        return QVariant::fromValue(Qt::Alignment(m_titleFits(section) ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter));
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, o, role);
    // Row headers show the 1-based grid row numbers.
    if (o == Qt::Vertical)
        return section + 1;
    // The list starts with the row-number column's title, so section s uses titles[s + 1]. For
    // example, section 0 (grid column 1) shows titles[1]. A missing title shows as empty.
    return section + 1 < m_titles.size() ? m_titles[section + 1] : QString();
}

void ScaleGridModel::setTitles(const QStringList &titles)
{
    m_titles = titles;
    // All header sections are repainted, whatever changed.
    emit headerDataChanged(Qt::Horizontal, 0, ScaleGrid::ColumnCount - 1);
}

void ScaleGridModel::refresh()
{
    // Covers every cell, because callers do not say which cells changed.
    emit dataChanged(index(0, 0), index(ScaleGrid::RowCount - 1, ScaleGrid::ColumnCount - 1));
}

// ---------------------------------------------------------------------------------------------

ScaleGridView::ScaleGridView(ScaleGridModel *model, QWidget *parent) : QTableView(parent), m_model(model)
{
    setObjectName(QStringLiteral("StringGrid1"));
    setModel(model);
    setItemDelegate(new CellDelegate(this));
    // With no edit triggers, editing starts only from keyPressEvent and mouseDoubleClickEvent
    // below.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    horizontalHeader()->setSectionsMovable(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
}

int ScaleGridView::currentGridRow() const
{
    // Returns 0 when there is no current cell; callers test row >= 1.
    return currentIndex().isValid() ? currentIndex().row() + 1 : 0;
}

int ScaleGridView::currentGridColumn() const
{
    return currentIndex().isValid() ? currentIndex().column() + 1 : 0;
}

void ScaleGridView::setCurrentCell(int row, int col)
{
    setCurrentIndex(m_model->index(row - 1, col - 1));
}

void ScaleGridView::commitEditing()
{
    if (!isEditing())
        return;
    if (QWidget *editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void ScaleGridView::moveAfterEnter()
{
    const int row = currentGridRow();
    const int col = currentGridColumn();
    // Enter in columns 1..8 moves one cell right. From column 9 onward it moves to column 1 of the
    // next row, and on the last row it stays. For example, (5,8) goes to (5,9) and (5,9) goes to
    // (6,1). With no current cell, column 0 and row 0 give (1,1).
    if (col >= 1 && col <= 8)
        setCurrentCell(row, col + 1);
    else if (row < ScaleGrid::RowCount)
        setCurrentCell(row + 1, 1);
}

void ScaleGridView::moveVertically(int delta)
{
    int row = currentGridRow() + delta;
    // The rows wrap: up from row 1 goes to the last row, and down from the last row goes to row 1.
    if (row < 1)
        row = ScaleGrid::RowCount;
    else if (row > ScaleGrid::RowCount)
        row = 1;
    setCurrentCell(row, currentGridColumn());
}

void ScaleGridView::activate(int row, int col)
{
    if (ScaleGrid::isFlagColumn(col)) {
        m_model->grid().toggleFlag(row, col);
        // The toggle happens in the grid directly, not through setData, so the whole table is
        // refreshed.
        m_model->refresh();
    } else if (ScaleGrid::isFileColumn(col)) {
        // The window is told whether the cell is empty, so it can choose between starting and
        // naming a program.
        emit fileCellActivated(row, col, m_model->grid().cell(row, col).isEmpty());
    }
}

void ScaleGridView::keyPressEvent(QKeyEvent *e)
{
    const int row = currentGridRow();
    const int col = currentGridColumn();
    const QString t = e->text();
    const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    // DEL (0x7F) is excluded here as well, unlike in the cell editor.
    const bool printable = plain && !t.isEmpty() && t[0] >= u' ' && t[0] != QChar(0x7F);
    if (row >= 1 && printable) {
        // Flag and file cells never open an editor. Space activates them, any other printable key
        // on a file cell is sent to the window as typed text, and on a flag cell that key is
        // dropped.
        if (ScaleGrid::isFlagColumn(col) || ScaleGrid::isFileColumn(col)) {
            if (e->key() == Qt::Key_Space)
                activate(row, col);
            else if (ScaleGrid::isFileColumn(col))
                emit fileNameTyped(row, col, t);
            return;
        }
        // The edit is started by hand, because edit triggers are off; a column with no limit falls
        // through to the handling below.
        if (ScaleGrid::lengthLimit(col) > 0 && !isEditing()) {
            // Typing replaces the content: the editor starts empty and takes the key.
            const QModelIndex idx = currentIndex();
            edit(idx);
            if (auto *editor = qobject_cast<QLineEdit *>(indexWidget(idx))) {
                // The fresh editor is emptied, and a copy of the key is sent to it, so the key
                // becomes the cell's first character.
                editor->clear();
                QKeyEvent copy(e->type(), e->key(), e->modifiers(), t);
                QApplication::sendEvent(editor, &copy);
            }
            return;
        }
    }
    if (row >= 1 && !isEditing() && e->key() == Qt::Key_Delete && plain) {
        // Delete clears the cell through setData, the same path as a finished edit.
        m_model->setData(currentIndex(), QString(), Qt::EditRole);
        return;
    }
    if (row >= 1 && !isEditing() && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        // Enter outside editing moves the same way as Enter inside the editor.
        moveAfterEnter();
        return;
    }
    QTableView::keyPressEvent(e);
}

void ScaleGridView::mouseDoubleClickEvent(QMouseEvent *e)
{
    const QModelIndex idx = indexAt(e->position().toPoint());
    if (!idx.isValid())
        return QTableView::mouseDoubleClickEvent(e);
    const int col = idx.column() + 1;
    // The cell is made current first, so activation and the cellSelected signal refer to the
    // clicked cell; these cells are never edited.
    if (ScaleGrid::isFlagColumn(col) || ScaleGrid::isFileColumn(col)) {
        setCurrentIndex(idx);
        activate(idx.row() + 1, col);
        return;
    }
    // For any other valid cell the base handler is not called, so a double click on a cell that is
    // not editable does nothing.
    if (ScaleGrid::lengthLimit(col) > 0)
        edit(idx);
}

void ScaleGridView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // Emitted with the 1-based grid row and column.
    if (current.isValid())
        emit cellSelected(current.row() + 1, current.column() + 1);
}

} // namespace tmk5824
