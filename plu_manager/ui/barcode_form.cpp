/*
 * A dialog for choosing a barcode type: it shows the barcode catalogue as a tree, with one
 * top-level group per symbology name and the catalogue rows under it, and a digit-only type box
 * beside it. exec preselects the catalogue row that matches barcodeType and fills the box.
 * Choosing a row copies its type into the box, and apply turns the box into barcodeType and mode.
 * pickBarcodeType seeds the dialog from a sheet cell. It then writes the result back to that cell,
 * or passes it to SetBarcodeTypeByUnit for every weighed or every counted PLU.
 */
#include "plu_manager/ui/barcode_form.h"

#include "plu_manager/ui/main_form.h"
#include "plu_manager/ui/sheet_table_model.h"

#include "core/base/rtl.h"
#include "core/ui/translate_form.h"
#include "core/ui/ui_routines.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace itemdesk {

TFrmBarcode::TFrmBarcode(TMainForm &form) : QDialog(&form), m_form(form)
{
    setObjectName(QStringLiteral("FrmBarcode"));
    setWindowTitle(QStringLiteral("选择条码"));
    resize(820, 520);
    m_grid = new QTreeWidget(this);
    m_grid->setObjectName(QStringLiteral("cxGrid1"));
    m_grid->setHeaderLabels({QStringLiteral("条码类型"), QStringLiteral("部门"), QStringLiteral("货号"), QStringLiteral("生鲜码"),
                             QStringLiteral("总价"), QStringLiteral("单价"), QStringLiteral("重量"), QStringLiteral("批次号"),
                             QStringLiteral("折扣"), QStringLiteral("校验和")});
    QStringList columns;
    // Each column name is the fixed prefix plus a field name, in the same order as the header
    // labels.
    for (const char *field : {"BarcodeType", "DeptMent", "Code", "lfcode", "TotalPrice", "Unitprice", "Weight", "BatchNum",
                              "Discount", "CheckSum"})
        columns << QStringLiteral("cxGrid1DBTableView1") + QLatin1String(field);
    m_grid->setProperty("columnNames", columns);
    m_grid->setAlternatingRowColors(true);
    m_grid->setStyleSheet(QStringLiteral("QTreeView { alternate-background-color: #F4F4F4; }"));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QTreeWidgetItem *group = nullptr;
    for (const BarcodeTypeRow &r : barcodeCatalogue()) {
        const QString name = QString::fromLatin1(r.barcodeName);
        // When a row has the same name as the previous row, it reuses that group without a search.
        // For names A, A, B, A, the fourth row finds the existing A group through the loop below.
        if (!group || group->text(0) != name) {
            // Rows of one symbology that are not next to each other share its group.
            group = nullptr;
            for (int i = 0; i < m_grid->topLevelItemCount() && !group; ++i)
                if (m_grid->topLevelItem(i)->text(0) == name)
                    group = m_grid->topLevelItem(i);
            if (!group) {
                group = new QTreeWidgetItem(m_grid, {name});
                group->setFirstColumnSpanned(true);
                // Group headers are enabled but not selectable. The handlers below also skip any
                // item that has no parent, so a group never supplies a type.
                group->setFlags(Qt::ItemIsEnabled);
            }
        }
        QStringList cells;
        for (const char *t : {r.barcodeType, r.deptMent, r.code, r.lfcode, r.totalPrice, r.unitPrice, r.weight, r.batchNum,
                              r.discount, r.checkSum})
            cells << QString::fromLatin1(t);
        // m_rows is filled in catalogue order, so a catalogue index is also an index into m_rows;
        // exec relies on this.
        m_rows << new QTreeWidgetItem(group, cells);
    }
    m_grid->expandAll();

    m_type = new QLineEdit(this);
    m_type->setObjectName(QStringLiteral("edtBarCode"));
    m_type->setMaxLength(3);
    // The validator accepts an empty box, so apply has to reject empty text on its own.
    m_type->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_type));
    connect(m_grid, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *now) {
        if (now && now->parent())
            m_type->setText(now->text(0));
    });
    connect(m_grid, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        if (item && item->parent())
            apply(BarcodeApply::ThisPlu);
    });

    auto *buttons = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("条码类型"), this);
    label->setObjectName(QStringLiteral("Label1"));
    buttons->addWidget(label);
    buttons->addWidget(m_type);
    // The lambda captures the local layout by reference, so it is only valid during construction.
    // autoDefault is off so that focusing a button does not make it the dialog's default.
    auto button = [&](const char *name, const QString &caption, auto slot) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
    };
    button("btnOk", QStringLiteral("确定"), [this] { apply(BarcodeApply::ThisPlu); });
    button("btnWeight", QStringLiteral("批量更改计重商品"), [this] { apply(BarcodeApply::AllWeighed); });
    button("btnPCS", QStringLiteral("批量更改计件商品"), [this] { apply(BarcodeApply::AllCounted); });
    button("btnCancel", QStringLiteral("取消"), [this] {
        // mode is cleared so that the caller cannot act on a stale choice after Cancel.
        mode = BarcodeApply::Nothing;
        reject();
    });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    layout->addLayout(buttons);

    tmk::TranslateForm(this, *m_form.startup().language);
    tmk::ApplyFormFont(this, 0, m_form.programDir());
}

int TFrmBarcode::exec()
{
    // Clearing mode here means that closing the window without a button also returns Nothing.
    mode = BarcodeApply::Nothing;
    const int index = catalogueIndexOf(barcodeType);
    if (index >= 0) {
        m_grid->setCurrentItem(m_rows[index]);
        m_grid->scrollToItem(m_rows[index]);
    }
    // When the type is not in the catalogue (the index is negative), the box shows the raw number.
    // For example, 0 shows as "0" with no row selected.
    m_type->setText(index >= 0 ? m_rows[index]->text(0) : QString::number(barcodeType));
    return QDialog::exec();
}

void TFrmBarcode::apply(BarcodeApply how)
{
    if (m_type->text().trimmed().isEmpty()) {
        m_form.message(QStringLiteral("条码类型不能为空!"));   // the form's own fixed words
        return;
    }
    // Because of the validator the text is at most three digits, so this yields 0..999. A failed
    // parse gives 0.
    barcodeType = tmk::rtl::tryStrToInt(m_type->text().trimmed()).value_or(0);
    mode = how;
    accept();
}

void pickBarcodeType(TMainForm &form, int row)
{
    TFrmBarcode dialog(form);
    // A cell that is not a number seeds the dialog with 0.
    dialog.barcodeType = tmk::rtl::tryStrToInt(form.sheet().cell(ColBarcode, row).trimmed()).value_or(0);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (dialog.mode == BarcodeApply::ThisPlu) {
        // row counts from 1, so the model index uses row - 1.
        form.model()->setData(form.model()->index(row - 1, ColBarcode), QString::number(dialog.barcodeType));
    } else if (SetBarcodeTypeByUnit(form.sheet(), dialog.barcodeType, dialog.mode) > 0) {
        form.sheetChanged();
    }
}

} // namespace itemdesk
