/*
 * Edits the user barcode formats in a four-column grid whose cells are widgets: a read-only number
 * item, a kind combo, a pattern line edit and an offset spin. LoadFormats reads the file into one
 * row a record and keeps each record's number in m_numbers, which records() pairs back with the
 * widgets of the same row. A pattern is checked at three points: eventFilter vets each typed key
 * through OtherBarcodeKey, commitPattern checks the whole text when editing finishes, and save
 * checks all lengths and then every row again before WriteBarcodeSet. Patterns pass between the
 * cells and the records through the ANSI codec.
 */
#include "other_barcode_form.h"

#include "core/base/ansi_codec.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tmk5824 {

namespace {
// Column indexes of the grid; patternEdit, kindBox and offsetBox look their cell widgets up by
// these.
enum Column { NumberCol, KindCol, PatternCol, OffsetCol };
// Language-file section for every caption, also used as the dialog's object name.
const char kSection[] = "FrmOtherBarCodeSet";
} // namespace

TFrmOtherBarCodeSet::TFrmOtherBarCodeSet(const QString &programDir, const tmk::LanguageFile &language,
                                         const tmk::BarcodeElementTable &elements, bool showPt, QWidget *parent)
    : QDialog(parent), m_path(QDir(programDir).filePath(QLatin1String(kBarcodeSetFile))), m_language(language),
      m_elements(elements), m_showPt(showPt)
{
    setObjectName(QLatin1String(kSection));
    setWindowTitle(text("Caption", QStringLiteral("扩展自定义条码")));
    QFont f = font();
    f.setPointSize(10);
    setFont(f);
    // Default message: a modal information box with an empty title and one OK button.
    message = [this](const QString &m) {
        QMessageBox box(QMessageBox::Information, QString(), m, QMessageBox::Ok, this);
        box.exec();
    };

    auto *layout = new QVBoxLayout(this);
    // Each hint label is appended below the previous one; the red ones list the element letters
    // and their lengths.
    auto hint = [&](const char *key, const QString &def, bool red) {
        auto *l = new QLabel(text(key, def), this);
        // ".Caption" has eight characters, so "LblFormatTips1.Caption" gives the object name
        // "LblFormatTips1".
        l->setObjectName(QLatin1String(key).chopped(8));   // the key without ".Caption"
        if (red)
            l->setStyleSheet(QStringLiteral("color: red"));
        layout->addWidget(l);
        return l;
    };
    hint("LblFormatTips1.Caption", QStringLiteral("L:生鲜码(6)          I:货号(10)           P:总价(7)"), true);
    hint("LblFormatTips2.Caption", QStringLiteral("D:部门(3)            U:单价(7)            R:折扣(2)"), true);
    hint("LblFormatTips3.Caption", QStringLiteral("W:重量或者数量(6)      C:校验(1)     0..9：常数(3)"), true);
    hint("lblFormat.Caption", QStringLiteral("#,&&,$,€,%,@,+ (2)"), false);
    // The PT hint shows only when the dialog was made with showPt, the same flag passed to the key
    // and pattern checks.
    hint("lblPTTips.Caption", QStringLiteral("T:PT(5)"), false)->setVisible(m_showPt);
    hint("lblChecksum2Tips.Caption", QStringLiteral("J:校验2(1)"), false);

    m_grid = new QTableWidget(0, 4, this);
    m_grid->setHorizontalHeaderLabels({text("cxGrid1DBTableView1BarcordNo.Caption", QStringLiteral("Barcord No")),
                                       text("cxGrid1DBTableView1BarcodeKind.Caption", QStringLiteral("Barcode Kind")),
                                       text("cxGrid1DBTableView1barcodeFormat.Caption", QStringLiteral("barcode Format")),
                                       text("cxGrid1DBTableView1QtyWeightoff.Caption",
                                            QStringLiteral("weight/Quantity   offset"))});
    m_grid->setProperty("columnNames", QStringList{QStringLiteral("cxGrid1DBTableView1BarcordNo"),
                                                   QStringLiteral("cxGrid1DBTableView1BarcodeKind"),
                                                   QStringLiteral("cxGrid1DBTableView1barcodeFormat"),
                                                   QStringLiteral("cxGrid1DBTableView1QtyWeightoff")});
    // Only the pattern column stretches with the dialog.
    m_grid->horizontalHeader()->setSectionResizeMode(PatternCol, QHeaderView::Stretch);
    layout->addWidget(m_grid);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_save = new QPushButton(text("btnSave.Caption", QStringLiteral("保存")), this);
    m_save->setObjectName(QStringLiteral("btnSave"));
    auto *close = new QPushButton(text("btnClose.Caption", QStringLiteral("关闭")), this);
    close->setObjectName(QStringLiteral("btnClose"));
    buttons->addWidget(m_save);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    resize(720, 480);
    // The grid is filled at construction, so the file's formats are there on the first open.
    LoadFormats();
}

QString TFrmOtherBarCodeSet::text(const char *key, const QString &def) const
{
    return m_language.text(QLatin1String(kSection), QLatin1String(key), def);
}

QLineEdit *TFrmOtherBarCodeSet::patternEdit(int row) const
{
    return qobject_cast<QLineEdit *>(m_grid->cellWidget(row, PatternCol));
}
QComboBox *TFrmOtherBarCodeSet::kindBox(int row) const
{
    return qobject_cast<QComboBox *>(m_grid->cellWidget(row, KindCol));
}
QSpinBox *TFrmOtherBarCodeSet::offsetBox(int row) const
{
    return qobject_cast<QSpinBox *>(m_grid->cellWidget(row, OffsetCol));
}
QString TFrmOtherBarCodeSet::patternError(int row) const
{
    return patternEdit(row)->toolTip();
}

void TFrmOtherBarCodeSet::setRowCount(int rows)
{
    // Only rows from the old count up get new cells; when the count shrinks, QTableWidget drops
    // the extra rows with their widgets.
    const int had = m_grid->rowCount();
    m_grid->setRowCount(rows);
    for (int row = had; row < rows; ++row) {
        auto *number = new QTableWidgetItem;
        number->setFlags(Qt::ItemIsEnabled);
        m_grid->setItem(row, NumberCol, number);
        auto *kind = new QComboBox(m_grid);
        for (int k : otherBarcodeKinds())
            kind->addItem(QString::number(k), k);
        m_grid->setCellWidget(row, KindCol, kind);
        auto *pattern = new QLineEdit(m_grid);
        pattern->installEventFilter(this);
        // The row is stored on the edit so eventFilter can find the kind combo of the same row.
        pattern->setProperty("row", row);
        m_grid->setCellWidget(row, PatternCol, pattern);
        auto *offset = new QSpinBox(m_grid);
        // Decimals of the weight or quantity, limited to 0..3.
        offset->setRange(0, 3);
        m_grid->setCellWidget(row, OffsetCol, offset);
        // Choosing a kind cuts or warns about the pattern; finishing an edit of the pattern runs
        // the full check.
        connect(kind, &QComboBox::activated, this, [this, row] { kindChanged(row); });
        connect(pattern, &QLineEdit::editingFinished, this, [this, row] { commitPattern(row); });
    }
}

void TFrmOtherBarCodeSet::LoadFormats()
{
    QString error;
    const QList<OtherBarcodeRecord> list = tmk5824::LoadFormats(m_path, &error);
    // A read error is shown, yet the grid still takes whatever list came back.
    if (!error.isEmpty())
        message(error);
    // One row a record: a table of three records shows eight rows, not ten.
    setRowCount(int(list.size()));
    m_numbers.clear();
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        // setRowCount just made the row count equal to list.size(), so list[row] is in range.
        const OtherBarcodeRecord &r = list[row];
        m_numbers << r.number;
        m_grid->item(row, NumberCol)->setText(QString::number(r.number));
        const int at = kindBox(row)->findData(r.kind);
        // A kind missing from the combo falls back to the entry holding 13; if that is missing
        // too, findData gives -1 and no entry is selected.
        kindBox(row)->setCurrentIndex(at >= 0 ? at : kindBox(row)->findData(13));
        patternEdit(row)->setText(tmk::fromAnsi(r.pattern));
        offsetBox(row)->setValue(r.offset);
    }
}

QList<OtherBarcodeRecord> TFrmOtherBarCodeSet::records() const
{
    QList<OtherBarcodeRecord> list;
    for (int row = 0; row < m_grid->rowCount(); ++row)
        list.append({m_numbers.value(row), kindBox(row)->currentData().toInt(), tmk::toAnsi(patternEdit(row)->text()),
                     offsetBox(row)->value()});
    return list;
}

bool TFrmOtherBarCodeSet::eventFilter(QObject *watched, QEvent *event)
{
    auto *edit = qobject_cast<QLineEdit *>(watched);
    if (edit && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const int row = edit->property("row").toInt();
        // Editing and navigation keys reach the edit unchanged.
        if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete || key->key() == Qt::Key_Left
            || key->key() == Qt::Key_Right || key->key() == Qt::Key_Home || key->key() == Qt::Key_End
            || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            return false;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            return false;
        const QByteArray typed = tmk::toAnsi(key->text());
        // A key with no text, such as a bare modifier, passes; text that is not exactly one ANSI
        // byte is swallowed.
        if (typed.size() != 1)
            return !key->text().isEmpty();
        QByteArray current = tmk::toAnsi(edit->text());
        // The check must see the text as it will be after the key replaces the selection, so the
        // selection is cut from the copy first.
        if (edit->hasSelectedText())
            current.remove(edit->selectionStart(), edit->selectedText().size());
        // OtherBarcodeKey returns the character to insert, which may differ from the typed one, or
        // 0 to refuse the key.
        const char taken = OtherBarcodeKey(current, kindBox(row)->currentData().toInt(), typed[0], m_showPt);
        if (taken == 0)
            return true;
        edit->insert(tmk::fromAnsi(QByteArray(1, taken)));
        // The original event is consumed in both cases, so only the returned character reaches the
        // text.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool TFrmOtherBarCodeSet::commitPattern(int row)
{
    QLineEdit *edit = patternEdit(row);
    QString error;
    const auto kept = CheckOtherBarcodeFormat(tmk::toAnsi(edit->text()), kindBox(row)->currentData().toInt(), m_showPt,
                                              m_language, m_elements, &error);
    if (!kept) {
        // The tooltip carries the error, which patternError reads back.
        edit->setToolTip(error);
        edit->setStyleSheet(QStringLiteral("border: 1px solid red"));
        // Focus is pulled back only while the dialog is shown.
        if (isVisible())
            edit->setFocus();
        return false;
    }
    edit->setToolTip(QString());
    edit->setStyleSheet(QString());
    edit->setText(tmk::fromAnsi(*kept));
    return true;
}

void TFrmOtherBarCodeSet::kindChanged(int row)
{
    const int kind = kindBox(row)->currentData().toInt();
    QLineEdit *edit = patternEdit(row);
    const QByteArray p = tmk::toAnsi(edit->text());
    // kind is used as the pattern length: with kind 13 an 18-character pattern is cut to its first
    // 13, a 10-character one stays and the sBarcodeLenNotLess message names 13, and an empty
    // pattern passes silently.
    if (p.size() >= kind)
        edit->setText(tmk::fromAnsi(p.left(kind)));
    else if (!p.isEmpty())
        message(m_language.LangFmt(QStringLiteral("sBarcodeLenNotLess"), {kind}));
}

bool TFrmOtherBarCodeSet::save()
{
    QList<OtherBarcodeRecord> list = records();
    // An empty result means every length fits; otherwise the text is shown and nothing is written.
    const QString wrong = CheckLengths(list, m_language);
    if (!wrong.isEmpty()) {
        message(wrong);
        return false;
    }
    // A pattern refused on leaving its cell is never stored, also when Save is pressed while
    // the cell still shows it.
    for (qsizetype row = 0; row < list.size(); ++row) {
        QString why;
        // Each row is checked as a whole; the first refused row stops the save and its message
        // names the record number and the reason.
        const std::optional<QByteArray> kept = AcceptedOtherBarcode(list[row], m_showPt, m_language, m_elements, &why);
        if (!kept) {
            message(m_language.LangFmt(QStringLiteral("sBarcodeNotSaved"), {list[row].number, why}));
            return false;
        }
        // An empty result leaves the pattern as the cell holds it.
        if (!kept->isEmpty())
            list[row].pattern = *kept;   // as the cell keeps it: upper-cased
    }
    QString error;
    if (!WriteBarcodeSet(m_path, list, &error)) {
        message(error);
        return false;
    }
    // The success message comes only after the file was written.
    message(m_language.LangStr(QStringLiteral("sSaveSucc")));
    return true;
}

} // namespace tmk5824
