/*
 * Shows and edits the current part of the open label. The constructor builds one form row per
 * property and wires each box to a handler; RefreshPartPanel loads the current part's record into
 * the boxes, and each handler writes one field back and calls changed, which marks the document
 * modified and runs the labelChanged hook. m_refreshing is held true whenever the panel sets boxes
 * itself, so the signals this raises write nothing back. Every hook is tested before it is called.
 * In background mode the part boxes are disabled and only the direction box stays live, reporting
 * through directionChosen.
 */
#include "part_panel.h"

#include "label_editor/mouse_editing.h"
#include "label_editor/part_properties.h"

#include <QComboBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScopedValueRollback>
#include <QVBoxLayout>

namespace tagsmith {

namespace {

QComboBox *combo(const char *name, const QStringList &items, bool editable = false)
{
    auto *c = new QComboBox;
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(items);
    c->setEditable(editable);
    if (editable)
        c->setInsertPolicy(QComboBox::NoInsert);
    return c;
}

QLineEdit *edit(const char *name)
{
    auto *e = new QLineEdit;
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

QLabel *caption(const char *name, const char *text)
{
    auto *l = new QLabel(QString::fromLatin1(text));
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// Format(pattern, [a, b]) of a pattern with two %s.
QString withTwoValues(QString pattern, const QString &a, const QString &b)
{
    // Fills the first %s with a and the next with b, e.g. "between %s and %s" with 1 and 10 gives
    // "between 1 and 10"; a pattern with fewer %s simply leaves the remaining values unused.
    for (const QString &v : {a, b}) {
        const qsizetype at = pattern.indexOf(QStringLiteral("%s"));
        if (at < 0)
            break;
        pattern.replace(at, 2, v);
    }
    return pattern;
}

} // namespace

PartPanel::PartPanel(LabelDocument &doc, const LabelEnv &env, QWidget *parent)
    : QWidget(parent), m_doc(doc), m_env(env)
{
    setObjectName(QStringLiteral("Panel1"));
    PartsComboBox = combo("PartsComboBox", {});
    LeftProp = edit("LeftProp");
    TopProp = edit("TopProp");
    // The entry index is the barcode's font value 0..6, which RefreshPartPanel and
    // BarCodePropChange convert in both directions, so the order of these entries matters.
    BarCodeProp = combo("BarCodeProp", {"1.00Height", "0.75Height", "0.50Height", "1.25Height", "1.50Height",
                                        "1.75Height", "2.00Height"}, true);
    BarCodeDirection = combo("BarCodeDirection", {"0", "90", "270"});
    BarCodeFormat = combo("BarCodeFormat", {});
    WidthProp = edit("WidthProp");
    // Only digits can be typed; an empty text can still arrive and is judged by checkColumns.
    WidthProp->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), WidthProp));
    QStringList rows;
    for (int i = 1; i <= 16; ++i)
        rows << QStringLiteral("%1 Line").arg(i);
    // Entry i stands for i + 1 rows; RefreshPartPanel and RowsPropChange both rely on this.
    RowsProp = combo("RowsProp", rows, true);
    CboxFontStyle = combo("CboxFontStyle", {"Normal", "Bold"});
    FontProp = new QListWidget;
    FontProp->setObjectName(QStringLiteral("FontProp"));
    // Row f of the list is font number f.
    for (int f = 0; f < kFontCount; ++f)
        FontProp->addItem(QString::fromLatin1(tagsmith::fontInfo(f)->listText));
    // Keys arrive at the list itself and mouse presses at its viewport, so eventFilter has to
    // watch both.
    FontProp->installEventFilter(this);
    FontProp->viewport()->installEventFilter(this);
    CboxPrintDirect = combo("CboxPrintDirect", {"NOT SET", "Auto", "0", "90", "180", "270"});
    btn1 = new QPushButton(QStringLiteral("QR"));
    btn1->setObjectName(QStringLiteral("btn1"));
    // Stays disabled until setQrSettingsHandler supplies a handler.
    btn1->setEnabled(false);

    auto *form = new QFormLayout;
    form->addRow(PartsComboBox);
    form->addRow(caption("lbl1", "Left(mm):"), LeftProp);
    form->addRow(caption("lbl2", "top(mm):"), TopProp);
    form->addRow(caption("lbl3", "Size:"), BarCodeProp);
    form->addRow(caption("lbl4", "direction:"), BarCodeDirection);
    form->addRow(caption("lbl5", "formate:"), BarCodeFormat);
    form->addRow(caption("lbl6", "column:"), WidthProp);
    form->addRow(caption("lbl7", "row:"), RowsProp);
    auto *styleLabel = caption("lblFonttype", "Font style");
    form->addRow(styleLabel, CboxFontStyle);
    // The caption is kept so setStyleBoxShown can hide the whole row, not just the box.
    m_styleRow = styleLabel;
    form->addRow(FontProp);
    form->addRow(caption("lblPrintDirect", "print direction"), CboxPrintDirect);
    form->addRow(btn1);
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(form);
    outer->addStretch();

    // activated is emitted only for a choice the user makes, so setCurrentIndex calls made here do
    // not reach these handlers; the font list's currentRowChanged is emitted for programmatic
    // changes too, which is one reason the handlers also check m_refreshing.
    connect(PartsComboBox, &QComboBox::activated, this, &PartPanel::PartsComboBoxChange);
    connect(LeftProp, &QLineEdit::editingFinished, this, [this] { positionExit(true); });
    connect(TopProp, &QLineEdit::editingFinished, this, [this] { positionExit(false); });
    connect(WidthProp, &QLineEdit::editingFinished, this, &PartPanel::WidthPropExit);
    connect(RowsProp, &QComboBox::activated, this, &PartPanel::RowsPropChange);
    // A typed row count is taken when editing finishes, in addition to an entry picked from the
    // list.
    connect(RowsProp->lineEdit(), &QLineEdit::editingFinished, this, &PartPanel::RowsPropChange);
    connect(FontProp, &QListWidget::currentRowChanged, this, &PartPanel::FontPropClick);
    connect(BarCodeFormat, &QComboBox::activated, this, &PartPanel::BarCodeFormatChange);
    connect(BarCodeProp, &QComboBox::activated, this, &PartPanel::BarCodePropChange);
    connect(BarCodeProp->lineEdit(), &QLineEdit::editingFinished, this, &PartPanel::BarCodePropChange);
    connect(BarCodeDirection, &QComboBox::activated, this, &PartPanel::BarCodeDirectionChange);
    connect(CboxFontStyle, &QComboBox::activated, this, &PartPanel::CboxFontStyleChange);
    connect(CboxPrintDirect, &QComboBox::activated, this, &PartPanel::CboxPrintDirectChange);
    connect(btn1, &QPushButton::clicked, this, [this] {
        if (m_qrHandler)
            m_qrHandler();
    });
    // These second connections hand focus back after any choice; Qt runs connected slots in the
    // order they were connected, so the value has already been written when focus moves.
    for (QComboBox *box : {BarCodeProp, BarCodeDirection, BarCodeFormat, RowsProp, CboxFontStyle, CboxPrintDirect})
        connect(box, &QComboBox::activated, this, &PartPanel::chosen);
    RefreshPartPanel();
}

void PartPanel::chosen()
{
    if (returnFocus)
        returnFocus();
}

void PartPanel::restoreFontRow()
{
    // With m_refreshing held for this scope, moving the row does not run FontPropClick; a stored
    // -1 clears both the current row and the selection.
    QScopedValueRollback guard(m_refreshing, true);
    if (m_fontRow >= 0) {
        FontProp->setCurrentRow(m_fontRow, QItemSelectionModel::ClearAndSelect);
    } else {
        FontProp->setCurrentRow(-1);
        FontProp->clearSelection();
    }
}

QString PartPanel::text(const char *key) const
{
    // Without a langStr hook the key itself is shown.
    return langStr ? langStr(key) : QString::fromLatin1(key);
}

void PartPanel::setQrSettingsHandler(std::function<void()> handler)
{
    m_qrHandler = std::move(handler);
    btn1->setEnabled(bool(m_qrHandler));
}

void PartPanel::setStyleBoxShown(bool shown)
{
    CboxFontStyle->setVisible(shown);
    m_styleRow->setVisible(shown);
}

void PartPanel::changed()
{
    // Every edit that should lead to a save question passes through here; CboxPrintDirectChange
    // does not, so it leaves modified untouched.
    m_doc.modified = true;
    if (labelChanged)
        labelChanged();
}

void PartPanel::FillPartsList()
{
    QScopedValueRollback guard(m_refreshing, true);
    PartsComboBox->clear();
    // Only present parts are listed, each carrying its part number as item data, so an entry's
    // index is not the part number; the other handlers map between the two with findData and
    // itemData.
    for (int p = 0; p < kPartCount; ++p)
        if (m_doc.label.present(p))
            PartsComboBox->addItem(p < m_names.size() ? m_names[p] : partName(p), p);
}

void PartPanel::showPrintDirection()
{
    CboxPrintDirect->setCurrentIndex(PrintDirectionIndex(m_doc.label.header.printDirection));
}

void PartPanel::setBackgroundMode(bool on)
{
    m_backgroundMode = on;
    // The geometry boxes are disabled, while the direction box is reset to its first entry and
    // stays enabled because it now sets the text tool's direction.
    if (on) {
        for (QWidget *w : std::initializer_list<QWidget *>{PartsComboBox, LeftProp, TopProp, BarCodeProp, BarCodeFormat,
                                                           WidthProp, RowsProp})
            w->setEnabled(false);
        QScopedValueRollback guard(m_refreshing, true);
        BarCodeDirection->setCurrentIndex(0);
        BarCodeDirection->setEnabled(true);
    } else {
        PartsComboBox->setEnabled(true);
        // Restores the enabled state and the values of the current part.
        RefreshPartPanel();
    }
}

void PartPanel::RefreshPartPanel()
{
    QScopedValueRollback guard(m_refreshing, true);
    const int p = m_doc.currentPart;
    Label &label = m_doc.label;
    const bool present = label.present(p);
    const QString name = p >= 0 && p < m_names.size() ? m_names[p] : partName(p);
    PartsComboBox->setCurrentIndex(present ? PartsComboBox->findData(p) : -1);
    // Every box starts out disabled and is enabled only where the current part's kind needs it, so
    // a box the code below leaves alone stays disabled.
    for (QWidget *w : std::initializer_list<QWidget *>{BarCodeFormat, BarCodeProp, BarCodeDirection, FontProp, RowsProp,
                                                       LeftProp, TopProp, WidthProp})
        w->setEnabled(false);
    showPrintDirection();
    // With no part, or in background mode, only the print direction box (plus the direction box in
    // background mode) is live; setting m_fontRow to -1 makes restoreFontRow clear the list.
    if (!present || m_backgroundMode) {
        m_fontRow = -1;
        BarCodeDirection->setEnabled(m_backgroundMode); // the text tool's direction
        return;
    }
    PartRecord &r = label.part(p);
    LeftProp->setEnabled(true);
    TopProp->setEnabled(true);
    LeftProp->setText(millimetreText(r.x));
    TopProp->setText(millimetreText(r.y));
    // Cleared so that a box this kind of part does not use shows no stale value.
    RowsProp->setCurrentIndex(-1);
    FontProp->setCurrentRow(-1);
    BarCodeFormat->setCurrentIndex(-1);
    BarCodeProp->setCurrentIndex(-1);
    BarCodeDirection->setCurrentIndex(-1);
    WidthProp->clear();

    BarCodeFormat->clear();
    // Name, unit price and price get three alignments, and the entry index equals the alignment
    // value; the first entry reads Middle for the name and Default for the others.
    if (p == PartName || p == PartUnitPrice || p == PartPrice) {
        BarCodeFormat->addItems({p == PartName ? QStringLiteral("Middle") : QStringLiteral("Default"),
                                 QStringLiteral("Left"), QStringLiteral("Right")});
        // A turned name is forced to alignment 0 in the record and keeps its box disabled.
        if (p == PartName && isTurned(p, r)) {
            r.alignment = 0;
        } else {
            BarCodeFormat->setEnabled(true);
            BarCodeFormat->setCurrentIndex(r.alignment <= 2 ? int(r.alignment) : -1);
        }
    } else if (p == PartBarcode) {
        BarCodeFormat->addItems({QStringLiteral("Ean-13"), QStringLiteral("Int25")});
        BarCodeFormat->setEnabled(true);
        // An alignment the list does not hold shows no entry, e.g. 2 on the barcode.
        BarCodeFormat->setCurrentIndex(r.alignment <= 1 ? int(r.alignment) : -1);
    }

    if (p == PartBarcode) {
        BarCodeProp->setEnabled(true);
        // A font outside 0..6 shows the first entry without changing the record.
        BarCodeProp->setCurrentIndex(r.font >= 0 && r.font <= 6 ? r.font : 0);
        BarCodeDirection->setEnabled(true);
        BarCodeDirection->setCurrentIndex(directionIndex(r, p));
    } else {
        // The nutrition part shows its font row but cannot change it.
        FontProp->setEnabled(p != PartNutrition);
        FontProp->setCurrentRow(r.font >= 0 && r.font < kFontCount ? r.font : -1);
        if (isTextBlock(p)) {
            RowsProp->setEnabled(hasRowsBox(p));
            if (xBoxDisabled(p))
                LeftProp->setEnabled(false);
            // Automatic columns are fixed first: measured while still -1, a part keeps one row
            // (the bottom part's two would be lost, its rows box being disabled).
            if (r.columns == -1)
                r.columns = int16_t(label.width() / GetFontWidth(r.font));
            GetPartHeight(label, p, m_env); // rows as the geometry keeps them
            // Rows 1..16 map to entries 0..15; 0 or more than 16 shows no entry.
            RowsProp->setCurrentIndex(r.rows >= 1 && r.rows <= 16 ? r.rows - 1 : -1);
            WidthProp->setEnabled(true);
            WidthProp->setText(QString::number(r.columns));
        }
        BarCodeDirection->setCurrentIndex(directionIndex(r, p));
        BarCodeDirection->setEnabled(true);
    }
    // Nutrition and QR cannot change direction; QR always shows entry 0.
    if (p == PartNutrition || p == PartQr)
        BarCodeDirection->setEnabled(false);
    if (p == PartBarcode || p == PartQr) {
        CboxFontStyle->setEnabled(false);
        if (p == PartQr)
            BarCodeDirection->setCurrentIndex(0);
    } else {
        CboxFontStyle->setEnabled(true);
        // The style sits in the bits from 4 up: direction 0x12 gives 1 (Bold), 0x02 gives 0, and
        // 0x22 is clamped to 1.
        CboxFontStyle->setCurrentIndex(std::clamp(r.direction >> 4, 0, 1));
    }
    // Kept as the last accepted font row so a refused font can be undone.
    m_fontRow = FontProp->currentRow();
}

void PartPanel::PartsComboBoxChange(int index)
{
    const int p = PartsComboBox->itemData(index).toInt();
    // Choosing the part that is already current does nothing, not even a refresh.
    if (p == m_doc.currentPart || !m_doc.label.present(p))
        return;
    m_doc.currentPart = p;
    RefreshPartPanel();
    if (currentChanged)
        currentChanged();
    TopProp->setFocus();
}

void PartPanel::positionExit(bool isX)
{
    QLineEdit *box = isX ? LeftProp : TopProp;
    // isModified is set only by typing, so leaving the box without typing, or text that
    // RefreshPartPanel set, writes nothing.
    if (m_refreshing || !box->isModified() || !m_doc.label.present(m_doc.currentPart))
        return;
    // Cleared first, so a second editingFinished for the same text (Return followed by focus loss)
    // is ignored.
    box->setModified(false);
    PartRecord &r = m_doc.label.part(m_doc.currentPart);
    const int held = isX ? r.x : r.y;
    const std::optional<int> dots = millimetresToDots(box->text(), decimalSeparator);
    // Text that does not parse brings an error and puts the stored value back.
    if (!dots) {
        if (showError)
            showError(text(isX ? "sInvalidLeftCoordinate" : "sInvalidTopCoordinate"));
        box->setText(millimetreText(held));
        return;
    }
    // A negative value is refused silently.
    if (*dots < 0) {
        box->setText(millimetreText(held));
        return;
    }
    const int x = isX ? *dots : r.x, y = isX ? r.y : *dots;
    // The new coordinate is checked with the other one unchanged, both against the int16_t range
    // and against the label area; either failure restores the stored value.
    if (*dots > 32767 || !overlapsLabel(m_doc.label, m_doc.currentPart, x, y, m_env)) {
        if (showError)
            showError(text("sOutOfRange"));
        box->setText(millimetreText(held));
        return;
    }
    // An equal value leaves the text as typed and the label unmodified.
    if (*dots != held) {
        (isX ? r.x : r.y) = int16_t(*dots);
        box->setText(millimetreText(*dots));
        changed();
    }
}

void PartPanel::WidthPropExit()
{
    const int p = m_doc.currentPart;
    if (m_refreshing || !WidthProp->isModified() || !m_doc.label.present(p))
        return;
    PartRecord &r = m_doc.label.part(p);
    int n = 0;
    // checkColumns judges the text and, when it accepts it, writes the count into n.
    switch (checkColumns(p, r.font, WidthProp->text(), &n)) {
    case ColumnsCheck::PriceRange:
        // After a PriceRange refusal the text stays selected with focus and isModified stays set,
        // so leaving the box checks it again; in the other refusals setText restores the stored
        // count and clears isModified.
        if (showError)
            showError(withTwoValues(text("sTotalPricebetween"), QStringLiteral("1"), QStringLiteral("10")));
        WidthProp->selectAll();
        WidthProp->setFocus();
        return;
    case ColumnsCheck::NotInteger:
        if (showError)
            showError(text("sColumnsMustBeInteger"));
        WidthProp->setText(QString::number(r.columns));
        return;
    case ColumnsCheck::NotPositive:
        if (showError)
            showError(text("sColumnsMustBeLarge0"));
        WidthProp->setText(QString::number(r.columns));
        return;
    case ColumnsCheck::Ok:
        break;
    }
    WidthProp->setModified(false);
    WidthProp->setText(QString::number(n));
    if (n == r.columns)
        return;
    r.columns = int16_t(n);
    // The name's row count follows from its columns, its font and the label width; the rows box is
    // updated under m_refreshing so RowsPropChange does not write it back.
    if (p == PartName) {
        r.rows = int16_t(nameRows(n, r.font, m_doc.label.width()));
        QScopedValueRollback guard(m_refreshing, true);
        RowsProp->setCurrentIndex(r.rows >= 1 && r.rows <= 16 ? r.rows - 1 : -1);
    }
    changed();
}

void PartPanel::RowsPropChange()
{
    if (m_refreshing || !m_doc.label.present(m_doc.currentPart))
        return;
    // A typed text that is no entry gives 0 rows (the geometry treats it as 1).
    const int index = RowsProp->findText(RowsProp->currentText());
    // Entry index i gives i + 1 rows, e.g. "3 Line" at index 2 gives 3.
    const int rows = index + 1;
    PartRecord &r = m_doc.label.part(m_doc.currentPart);
    if (r.rows == rows)
        return;
    r.rows = int16_t(rows);
    changed();
}

void PartPanel::FontPropClick(int index)
{
    const int p = m_doc.currentPart;
    if (m_refreshing || index < 0 || !m_doc.label.present(p))
        return;
    PartRecord &r = m_doc.label.part(p);
    // A refused font puts the previous row back and warns; the record stays unchanged.
    if (!fontAllowed(p, index)) {
        restoreFontRow();
        if (showWarning)
            showWarning(text("sFontLimit"));
        return;
    }
    // Recorded even when the font is unchanged, so a later refusal returns to this row.
    m_fontRow = index;
    if (r.font == index)
        return;
    r.font = int16_t(index);
    // As in WidthPropExit, the name's rows are recomputed for the new font.
    if (p == PartName) {
        r.rows = int16_t(nameRows(r.columns, r.font, m_doc.label.width()));
        QScopedValueRollback guard(m_refreshing, true);
        RowsProp->setCurrentIndex(r.rows >= 1 && r.rows <= 16 ? r.rows - 1 : -1);
    }
    changed();
}

bool PartPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FontProp->viewport() && FontProp->isEnabled()) {
        // A click selects its row only after the list has reported the row: a font this part
        // cannot use is refused before the click reaches the list, so it is never highlighted.
        const auto type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const int row = FontProp->row(FontProp->itemAt(mouse->position().toPoint()));
            // No row is refused in background mode.
            const bool refused = row >= 0 && !fontAllowed(m_doc.currentPart, row) && !m_backgroundMode;
            if (refused && type != QEvent::MouseMove) {
                restoreFontRow();
                if (showWarning)
                    showWarning(text("sFontLimit"));
                chosen();
                // Returning true swallows the press, so the list never highlights the refused row.
                return true;
            }
            if (refused && type == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton))
                return true; // dragging over it does not choose it either
        } else if (type == QEvent::MouseButtonRelease) {
            // Focus goes back to the label once a click is released.
            chosen();
        }
    }
    if (watched == FontProp && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Up and Left step -1, Down and Right step +1, and fontKeyStep picks the target row
        // starting from the current one (row 0 when there is none); all other keys reach the list
        // unchanged.
        const int step = key == Qt::Key_Up || key == Qt::Key_Left ? -1 : key == Qt::Key_Down || key == Qt::Key_Right ? 1 : 0;
        if (step != 0) {
            const int from = FontProp->currentRow() < 0 ? 0 : FontProp->currentRow();
            FontProp->setCurrentRow(fontKeyStep(m_doc.currentPart, from, step));
            // The key is consumed, so the list's own arrow handling never runs; setting the row
            // still passes through FontPropClick and its fontAllowed check.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PartPanel::BarCodeFormatChange(int index)
{
    const int p = m_doc.currentPart;
    if (m_refreshing || index < 0 || !m_doc.label.present(p))
        return;
    // applyAlignment can move the name horizontally, so its Left box is refreshed.
    applyAlignment(m_doc.label, p, index);
    if (p == PartName) {
        QScopedValueRollback guard(m_refreshing, true);
        LeftProp->setText(millimetreText(m_doc.label.part(p).x));
    }
    changed();
}

void PartPanel::BarCodePropChange()
{
    // Only the barcode part uses this box.
    if (m_refreshing || m_doc.currentPart != PartBarcode || !m_doc.label.present(PartBarcode))
        return;
    const int index = BarCodeProp->findText(BarCodeProp->currentText());
    PartRecord &r = m_doc.label.part(PartBarcode);
    if (r.font == index)
        return;
    r.font = int16_t(index); // -1 for a typed text that is no entry: the geometry takes it as 0
    changed();
}

void PartPanel::BarCodeDirectionChange(int index)
{
    if (m_refreshing || index < 0)
        return;
    // directionChosen is told first, in background mode as well, and only then is a present part's
    // record updated.
    if (directionChosen)
        directionChosen(index);
    const int p = m_doc.currentPart;
    if (m_backgroundMode || !m_doc.label.present(p))
        return;
    applyDirectionIndex(m_doc.label.part(p), p, index);
    changed();
    if (p == PartName)
        RefreshPartPanel(); // its alignment box follows the direction
}

void PartPanel::CboxFontStyleChange(int index)
{
    const int p = m_doc.currentPart;
    if (m_refreshing || index < 0 || !m_doc.label.present(p))
        return;
    applyStyle(m_doc.label.part(p), index);
    changed();
}

void PartPanel::CboxPrintDirectChange(int index)
{
    if (m_refreshing || index < 0)
        return;
    // printDirectionValue maps the entry index to the stored value; an unchanged value stops here.
    const uint8_t value = printDirectionValue(index);
    if (m_doc.label.header.printDirection == value)
        return;
    // The print direction alone does not make the label one to save.
    m_doc.label.header.printDirection = value;
}

} // namespace tagsmith
