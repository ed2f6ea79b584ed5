#include "sheet_view.h"

#include <QApplication>
#include <QDateEdit>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>

namespace itemdesk {

namespace {
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");   // fixed: the text goes into files
bool isPickerColumn(int col)
{
    switch (col) {
    case 5: case 7: case 9: case 12: case 15: case 16: case 17: case 18: case 19: case 21: case 23:
        return true;
    default:
        return false;
    }
}

// Columns whose cells take no typed text: a key there opens their picker or is refused, and an
// editor opened on them (F2) changes nothing by itself (no Backspace, Delete or paste either).
bool takesTypedText(int col)
{
    switch (col) {
    case 7: case 12: case 17: case 18: case 19: case 21: case 23:
        return false;
    default:
        return true;
    }
}

// The row header, whose sections are numbered 1, 2, ... by their place. Its size hint measures a
// hundred numbers at each end, and the view asks for it again after every change of its layout
// (the font, the row height, a model reset), several times over while the window is first built
// with its 20000 rows; a number's size is kept until the font, the style or the numbers change.
class RowNumberHeader : public QHeaderView {
public:
    explicit RowNumberHeader(QWidget *parent) : QHeaderView(Qt::Vertical, parent)
    {
        // As the view's own row header.
        setSectionsClickable(true);
        setHighlightSections(true);
    }

    void setModel(QAbstractItemModel *model) override
    {
        disconnect(m_numbersChanged);
        m_sizes.clear();
        QHeaderView::setModel(model);
        if (model)
            m_numbersChanged = connect(model, &QAbstractItemModel::headerDataChanged, this, [this](Qt::Orientation o, int, int) {
                if (o == Qt::Vertical)
                    m_sizes.clear();
            });
    }

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override
    {
        auto it = m_sizes.constFind(logicalIndex);
        if (it == m_sizes.cend())
            it = m_sizes.insert(logicalIndex, QHeaderView::sectionSizeFromContents(logicalIndex));
        return *it;
    }

    // A new font or style reaches the viewport (where the header measures again) before the
    // header itself; the sizes are dropped at whichever comes first.
    bool event(QEvent *e) override
    {
        dropSizesAt(e);
        return QHeaderView::event(e);
    }
    bool viewportEvent(QEvent *e) override
    {
        dropSizesAt(e);
        return QHeaderView::viewportEvent(e);
    }

private:
    void dropSizesAt(const QEvent *e)
    {
        if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
            m_sizes.clear();
    }

    mutable QHash<int, QSize> m_sizes;
    QMetaObject::Connection m_numbersChanged;
};
} // namespace

SheetDelegate::SheetDelegate(SheetView *view) : QStyledItemDelegate(view), m_view(view) {}

QWidget *SheetDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QStringLiteral("InplaceEditor"));
    e->setFrame(false);
    e->installEventFilter(const_cast<SheetDelegate *>(this));
    m_editor = e;
    return e;
}

void SheetDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The cell taking the editor's own text leaves the editor (its cursor and selection) alone.
    if (auto *e = qobject_cast<QLineEdit *>(editor); e && e->text() == index.data(Qt::EditRole).toString())
        return;
    QStyledItemDelegate::setEditorData(editor, index);
}

bool SheetDelegate::eventFilter(QObject *o, QEvent *e)
{
    if (e->type() == QEvent::KeyPress && o == m_editor.data() && m_view->editorKey(static_cast<QKeyEvent *>(e)))
        return true;
    if (e->type() == QEvent::FocusOut)
        return false;   // the window's own check decides when editing ends
    return QStyledItemDelegate::eventFilter(o, e);
}

SheetView::SheetView(SheetTableModel *model, QWidget *parent) : QTableView(parent), m_model(model)
{
    setObjectName(QStringLiteral("StringGrid1"));
    setVerticalHeader(new RowNumberHeader(this));
    // The headers' rules are set before the model's thousands of rows make their sections, which
    // then take them at once rather than one section after another.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(21);
    horizontalHeader()->setDefaultSectionSize(48);
    verticalHeader()->setSectionsMovable(true);
    setModel(model);
    m_delegate = new SheetDelegate(this);
    setItemDelegate(m_delegate);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setColumnHidden(0, true);   // the vertical header shows the row number
}

void SheetView::setCurrentCell(int col, int row)
{
    setCurrentIndex(m_model->index(row - 1, col));
}

bool SheetView::isEditing() const { return state() == QAbstractItemView::EditingState && editor(); }

void SheetView::ownChange(const std::function<void()> &change)
{
    if (m_editOpen && sheet().changeCount() != m_ownChanges)
        m_othersChanged = true;
    change();
    m_ownChanges = sheet().changeCount();
}

void SheetView::takeEditorText(const QModelIndex &i)
{
    if (isEditing())
        ownChange([&] { m_model->setData(i, editor()->text()); });
}

void SheetView::reset()
{
    const bool editing = m_editOpen || isEditing();
    m_editOpen = false;
    QTableView::reset();
    if (editing)
        emit editingChanged(false);
}

void SheetView::finishEditing(bool commit)
{
    if (QLineEdit *e = editor()) {
        if (commit)
            takeEditorText(currentIndex());
        closeEditor(e, QAbstractItemDelegate::NoHint);
        // Only the editing's own change is taken back: not when anything else changed the sheet.
        if (m_editOpen && sheet().changeCount() != m_ownChanges)
            m_othersChanged = true;
        if (m_editOpen && !m_modifiedBefore && !m_othersChanged
            && m_model->sheet().cell(m_editCol, m_editRow) == m_savedText) {
            m_model->sheet().setModified(false);
            m_model->rowsChanged(m_editRow, m_editRow);
        }
        m_editOpen = false;
        emit editingChanged(false);
    }
}

bool SheetView::checkCurrentCell()
{
    const QModelIndex i = currentIndex();
    if (!i.isValid() || i.column() < 1)
        return true;
    bool ok = true;
    ownChange([&] {
        if (isEditing())
            m_model->setData(i, editor()->text());
        ok = !validate || validate(i.column(), i.row() + 1);
    });
    m_model->rowsChanged(i.row() + 1, i.row() + 1);
    if (ok) {
        finishEditing(false);
    } else if (isEditing()) {
        editor()->setText(m_model->sheet().cell(i.column(), i.row() + 1));
    } else {
        startEditing(false);
    }
    return ok;
}

void SheetView::startEditing(bool empty)
{
    const QModelIndex i = currentIndex();
    if (!i.isValid() || i.column() < 1)
        return;
    // A refused cell whose editing starts again keeps what it held and the sheet's state from
    // before its editing began.
    if (!(m_editOpen && m_editCol == i.column() && m_editRow == i.row() + 1)) {
        m_savedText = m_model->sheet().cell(i.column(), i.row() + 1);
        m_modifiedBefore = m_model->sheet().modified();
        m_editCol = i.column();
        m_editRow = i.row() + 1;
        m_ownChanges = sheet().changeCount();
        m_othersChanged = false;
    }
    m_editOpen = true;
    ownChange([&] {
        m_model->sheet().setModified();
        if (empty)
            m_model->setData(i, QString());
    });
    if (!isEditing())
        edit(i);
    if (QLineEdit *e = editor()) {
        e->setText(m_model->sheet().cell(i.column(), i.row() + 1));
        e->setReadOnly(!takesTypedText(i.column()));
        e->setFocus();
    }
    emit editingChanged(true);
}

void SheetView::moveAfterEnter()
{
    const int col = currentCol(), row = currentSheetRow();
    if (col <= 18)
        setCurrentCell(col + 1, row);
    else if (row < SheetRowCount)
        setCurrentCell(1, row + 1);
}

bool SheetView::editorKey(QKeyEvent *e)
{
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (checkCurrentCell())
            moveAfterEnter();
        else
            QApplication::beep();
        return true;
    case Qt::Key_Escape:
        if (QLineEdit *ed = editor())
            ed->setText(m_savedText);
        if (checkCurrentCell())
            moveAfterEnter();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (!checkCurrentCell()) {
            QApplication::beep();
            return true;
        }
        const int row = currentSheetRow(), count = sheet().pluCount();
        int target = row;
        if (ctrl && e->key() == Qt::Key_Up)
            target = count < row ? std::max(count, 1) : 1;
        else if (ctrl)
            target = row < count ? count : SheetRowCount;
        else if (e->key() == Qt::Key_Up)
            target = std::max(row - 1, 1);
        else
            target = std::min(row + 1, SheetRowCount);
        setCurrentCell(currentCol(), target);
        return true;
    }
    default:
        break;
    }
    const QString t = e->text();
    if (t.size() == 1 && t.at(0).isPrint() && !ctrl) {
        // A key that opens a picker (or is refused) does so while editing too: the cell takes
        // what was typed first, and the editor then shows what the picker left in it.
        if (typedCharacter) {
            const QModelIndex i = currentIndex();
            if (t.at(0) == u' ' || !takesTypedText(i.column()))
                takeEditorText(i);
            if (typedCharacter(i.column(), i.row() + 1, t.at(0))) {
                if (QLineEdit *ed = editor(); ed && isEditing() && currentIndex() == i)
                    ed->setText(m_model->sheet().cell(i.column(), i.row() + 1));
                return true;
            }
        }
        QLineEdit *ed = editor();
        const QString base = ed ? (ed->hasSelectedText() ? QString(ed->text()).remove(ed->selectionStart(), ed->selectedText().size())
                                                          : ed->text())
                                : QString();
        if (!TypedKeyAllowed(sheet(), currentCol(), base, t.at(0))) {
            QApplication::beep();
            return true;
        }
    }
    return false;
}

void SheetView::typed(QChar ch)
{
    const int col = currentCol(), row = currentSheetRow();
    if (typedCharacter && typedCharacter(col, row, ch))
        return;
    startEditing(true);
    if (QLineEdit *e = editor()) {
        if (TypedKeyAllowed(sheet(), col, QString(), ch))
            e->insert(QString(ch));
        else
            QApplication::beep();
    }
}

void SheetView::keyPressEvent(QKeyEvent *e)
{
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (ctrl) {
            editorKey(e);
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (checkCurrentCell())
            moveAfterEnter();
        else
            QApplication::beep();
        return;
    case Qt::Key_Delete:
        if (runCommand)
            runCommand(QStringLiteral("ClearSelectionItem"));
        return;
    case Qt::Key_A:
        if (ctrl) {
            if (runCommand)
                runCommand(QStringLiteral("All1"));
            return;
        }
        break;
    case Qt::Key_F2: {
        const int col = currentCol();
        if (col != 7 && col != 12 && col != 17 && col != 19)
            startEditing(false);
        return;
    }
    default:
        break;
    }
    const QString t = e->text();
    if (t.size() == 1 && t.at(0).isPrint() && !ctrl && !(e->modifiers() & Qt::AltModifier)) {
        typed(t.at(0));
        return;
    }
    QTableView::keyPressEvent(e);
}

void SheetView::mousePressEvent(QMouseEvent *e)
{
    // A right click first makes the cell under the mouse current, then the pop-up menu opens.
    if (e->button() == Qt::RightButton) {
        const QModelIndex i = indexAt(e->position().toPoint());
        if (i.isValid() && !selectionModel()->isSelected(i))
            setCurrentIndex(i);
        return;
    }
    QTableView::mousePressEvent(e);
}

void SheetView::mouseDoubleClickEvent(QMouseEvent *e)
{
    const QModelIndex i = indexAt(e->position().toPoint());
    if (!i.isValid())
        return;
    if (i != currentIndex())
        setCurrentIndex(i);
    if (currentIndex() != i)
        return;   // the cell being left did not pass its check
    if (isPickerColumn(i.column()))
        typed(u' ');
    else
        startEditing(false);
}

void SheetView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (m_guard) {
        QTableView::currentChanged(current, previous);
        return;
    }
    // The BRAZIL edition skips the columns it does not use.
    if (current.isValid() && sheet().rules().languageCode == QLatin1String("BRAZIL")) {
        int col = current.column();
        const bool left = previous.isValid() && previous.column() > col;
        switch (col) {
        case ColTare: col = left ? ColDept : ColShelfTime; break;
        case ColPackage: col = ColMessage1; break;
        case ColTolerance: col = ColShelfTime; break;
        case ColTotal: col = ColRebate; break;
        default: break;
        }
        if (col != current.column()) {
            const QModelIndex target = m_model->index(current.row(), col);
            m_guard = true;
            selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
            m_guard = false;
            currentChanged(target, previous);
            return;
        }
    }
    if (previous.isValid() && previous != current && previous.column() >= 1) {
        bool ok = true;
        ownChange([&] {
            if (isEditing())
                m_model->setData(previous, editor()->text());
            ok = !validate || validate(previous.column(), previous.row() + 1);
        });
        m_model->rowsChanged(previous.row() + 1, previous.row() + 1);
        if (!ok) {
            m_guard = true;
            selectionModel()->setCurrentIndex(previous, QItemSelectionModel::ClearAndSelect);
            m_guard = false;
            if (isEditing())
                editor()->setText(m_model->sheet().cell(previous.column(), previous.row() + 1));
            else
                startEditing(false);
            QApplication::beep();
            return;
        }
        if (isEditing())
            finishEditing(false);
    }
    QTableView::currentChanged(current, previous);
    placeDatePicker(current);
    if (current.isValid())
        emit cellEntered(current.column(), current.row() + 1);
}

void SheetView::placeDatePicker(const QModelIndex &index)
{
    if (m_datePicker)
        m_datePicker->hide();
    if (!index.isValid() || index.column() != ColDate)
        return;
    if (!m_datePicker)
        makeDatePicker();   // the first time a date cell is entered
    m_guard = true;
    // A cell that holds no date (the default "0") shows a blank picker.
    const QDate d = QDate::fromString(m_model->sheet().cell(ColDate, index.row() + 1).trimmed(), kDateFormat);
    m_datePicker->setDate(d.isValid() ? d : m_datePicker->minimumDate());
    m_guard = false;
    m_datePicker->setGeometry(visualRect(index));
    m_datePicker->show();
}

void SheetView::makeDatePicker()
{
    m_datePicker = new QDateEdit(viewport());
    m_datePicker->setObjectName(QStringLiteral("DatePicker"));
    m_datePicker->setDisplayFormat(kDateFormat);
    m_datePicker->setCalendarPopup(true);
    m_datePicker->setSpecialValueText(QStringLiteral(" "));
    m_datePicker->setMinimumDate(QDate(1900, 1, 1));
    m_datePicker->hide();
    connect(m_datePicker, &QDateEdit::dateChanged, this, [this](const QDate &d) {
        if (m_guard || !m_datePicker->isVisible() || currentCol() != ColDate)
            return;
        if (d != m_datePicker->minimumDate())
            m_model->setData(currentIndex(), d.toString(kDateFormat));
    });
}

SheetSelection SheetView::selectionRect() const
{
    const QModelIndexList sel = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    const QModelIndex cur = currentIndex();
    SheetSelection s;
    if (sel.isEmpty()) {
        s.left = s.right = std::max(cur.isValid() ? cur.column() : 1, 1);
        s.top = s.bottom = cur.isValid() ? cur.row() + 1 : 1;
        return s;
    }
    const QItemSelectionRange r = selectionModel()->selection().first();
    s.left = std::max(r.left(), 1);
    s.right = std::max(r.right(), 1);
    s.top = r.top() + 1;
    s.bottom = r.bottom() + 1;
    for (const QItemSelectionRange &x : selectionModel()->selection()) {
        s.left = std::min(s.left, std::max(x.left(), 1));
        s.right = std::max(s.right, x.right());
        s.top = std::min(s.top, x.top() + 1);
        s.bottom = std::max(s.bottom, x.bottom() + 1);
    }
    return s;
}

void SheetView::setSelectionRect(const SheetSelection &s)
{
    const QItemSelection sel(m_model->index(s.top - 1, s.left), m_model->index(s.bottom - 1, s.right));
    selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
}

} // namespace itemdesk
