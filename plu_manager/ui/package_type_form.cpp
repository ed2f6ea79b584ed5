/*
 * Shows the package-type list as a one-column grid of codes and keeps it mirrored in m_list, which
 * holds every edit until Save writes it to the database. Grid edits flow into m_list through
 * itemChanged. fill() pushes m_list back into the grid under the m_filling guard, so its own
 * setItem calls are not taken as edits. New, Delete and the upload change m_list first and then
 * refill. Down sends the codes as they stand in the form, saved or not.
 */
#include "plu_manager/ui/package_type_form.h"

#include "plu_manager/ui/main_form.h"
#include "plu_manager/ui/transfer_commands.h"
#include "plu_manager/ui/grid_styles.h"

#include "core/ui/translate_form.h"
#include "core/ui/ui_routines.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace itemdesk {

TFrmPackTypeFunSet::TFrmPackTypeFunSet(TMainForm &form) : QDialog(&form), m_form(form)
{
    setObjectName(QStringLiteral("FrmPackTypeFunSet"));
    setWindowTitle(QStringLiteral("Package type function setting"));
    resize(685, 420);
    m_grid = new QTableWidget(0, 1, this);
    m_grid->setObjectName(QStringLiteral("cxGridMain"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral("Code")});
    m_grid->setProperty("columnNames", QStringList{QStringLiteral("cxGridMainColumnKeyValue")});
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    useRowIndicator(m_grid);
    // Each edited cell goes straight into m_list by its row. A code longer than CodeLength
    // triggers a queued fill from m_list, which runs after this signal returns so the item that
    // sent it is not replaced while its own handler runs.
    connect(m_grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (m_filling)
            return;
        m_list.setCode(item->row(), item->text());
        if (item->text().size() > PackTypeList::CodeLength)
            QMetaObject::invokeMethod(this, [this] { fill(); }, Qt::QueuedConnection);
    });

    auto *buttons = new QHBoxLayout;
    auto button = [&](const char *name, const char *caption, auto slot) {
        auto *b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QLatin1String(name));
        // Not auto-default, so none of these buttons becomes the dialog's default button when it
        // takes focus.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
    };
    button("btnAppend", "New", [this] { append(); });
    button("btnDelete", "Delete", [this] { remove(); });
    button("btnSave", "Save", [this] { save(); });
    button("btnDownload", "Down", [this] { sendPackageTypes(m_form, m_list.scaleEntries()); });
    button("btnUpload", "Upload", [this] { upload(); });
    button("btnClose", "Close", [this] { reject(); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    layout->addLayout(buttons);

    tmk::TranslateForm(this, *m_form.startup().language);
    tmk::ApplyFormFont(this, 0, m_form.programDir());
    try {
        m_list.open(m_form.db().connection());
    } catch (const tmk::DbError &e) {
        m_form.message(e.message(), tmk::MsgDlgType::Error);
    }
    fill();
}

void TFrmPackTypeFunSet::fill()
{
    m_filling = true;
    // The current row is kept across the refill, clamped to the new size: current row 5 with 3
    // rows gives row 2, and no current row (-1) gives row 0.
    const int current = m_grid->currentRow();
    m_grid->setRowCount(m_list.rows().size());
    for (int r = 0; r < m_list.rows().size(); ++r)
        m_grid->setItem(r, 0, new QTableWidgetItem(m_list.rows()[r].code));
    if (!m_list.rows().isEmpty())
        m_grid->setCurrentCell(std::clamp(current, 0, int(m_list.rows().size()) - 1), 0);
    m_filling = false;
}

void TFrmPackTypeFunSet::append()
{
    // False when the list refuses another row; the message names PackTypeList::MaxRows.
    if (!m_list.append()) {
        m_form.message(m_form.startup().language->LangFmt(QStringLiteral("sCannotbeAddMorethen"), {PackTypeList::MaxRows}),
                       tmk::MsgDlgType::Information);
        return;
    }
    fill();
    m_grid->setCurrentCell(m_list.rows().size() - 1, 0);
}

void TFrmPackTypeFunSet::remove()
{
    if (m_list.rows().isEmpty())
        return;
    // With no current row, -1 is raised to 0, so the first code is removed.
    m_list.remove(std::max(0, m_grid->currentRow()));
    fill();
}

void TFrmPackTypeFunSet::upload()
{
    QByteArray entries;
    // A failed read has been reported by the transfer; nothing is saved.
    if (!readPackageTypes(m_form, entries))
        return;
    // The scale's entries replace m_list and are saved at once, before the list is reopened.
    m_list.takeScaleEntries(entries);
    if (!save()) {
        // When the save fails, the uploaded codes are shown unsaved so Save can be tried again.
        fill();
        return;
    }
    m_form.message(m_form.LangStr(QStringLiteral("sUploadsucc")), tmk::MsgDlgType::Information);
    try {
        // Reopened from the database so the grid shows what was stored.
        m_list.open(m_form.db().connection());
    } catch (const tmk::DbError &e) {
        m_form.message(e.message(), tmk::MsgDlgType::Error);
    }
    fill();
}

bool TFrmPackTypeFunSet::save()
{
    try {
        m_list.save(m_form.db().connection());
        return true;
    } catch (const tmk::DbError &e) {
        // Rolled back; the changes stay in the form to be saved again.
        m_form.message(e.message(), tmk::MsgDlgType::Error);
        return false;
    }
}

} // namespace itemdesk
