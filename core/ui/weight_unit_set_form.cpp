/*
 * A modal dialog that pairs each weight unit's name with the text that stands for it, edited in
 * the second column. The constructor fills the grid from the caller's map and keeps the translated
 * repeat message. The event filter makes Enter move down a row. accept() checks for repeated
 * texts, saves them to the configuration and copies the saved list into the map; on either failure
 * it reports through `message` and leaves the dialog open.
 */
#include "weight_unit_set_form.h"

#include "core/base/ini_file.h"
#include "core/import_dialogs.h"
#include "core/language.h"
#include "core/weight_units.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tmk {

namespace {
const QString kSection = QStringLiteral("FrmWeightUnitSet");
}

TFrmWeightUnitSet::TFrmWeightUnitSet(IniFile &cfg, const LanguageFile &language, QStringList &map, QWidget *parent)
    : QDialog(parent), m_cfg(cfg), m_map(map)
{
    setObjectName(kSection);
    setWindowTitle(language.text(kSection, QStringLiteral("Caption"), QStringLiteral("单位值设置")));
    // The repeat message is a hidden part of the form, so its section of the language file holds it.
    auto *repeat = new QLabel(language.text(kSection, QStringLiteral("lblRepeat.Caption"), weightUnitRepeatText()), this);
    repeat->setObjectName(QStringLiteral("lblRepeat"));
    repeat->hide();
    m_repeatText = repeat->text();
    // This is only the default reporter, a warning box without title. accept() reads `message` at
    // call time, so it can be replaced after construction.
    message = [this](const QString &m) { QMessageBox::warning(this, QString(), m); };
    auto *layout = new QVBoxLayout(this);
    auto *tip = new QLabel(language.text(kSection, QStringLiteral("Label1.Caption"),
                                         QStringLiteral("Enter the value that stands for each unit in the other file")),
                           this);
    tip->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(tip);
    m_grid = new QTableWidget(kWeightUnitCount, 2, this);
    m_grid->horizontalHeader()->setVisible(false);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    for (int n = 0; n < kWeightUnitCount; ++n) {
        m_grid->setItem(n, 0, new QTableWidgetItem(weightUnitName(n)));
        // map.value(n) gives an empty text past the map's end, so a short map leaves the lower
        // cells blank.
        m_grid->setItem(n, 1, new QTableWidgetItem(map.value(n)));
    }
    m_grid->installEventFilter(this);
    layout->addWidget(m_grid);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OKBtn"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelBtn"));
    buttons->button(QDialogButtonBox::Ok)->setText(language.text(kSection, QStringLiteral("OKBtn.Caption"), QStringLiteral("OK")));
    buttons->button(QDialogButtonBox::Cancel)->setText(language.text(kSection, QStringLiteral("CancelBtn.Caption"), QStringLiteral("Cancel")));
    connect(buttons, &QDialogButtonBox::accepted, this, &TFrmWeightUnitSet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool TFrmWeightUnitSet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter moves to the next row in the same column instead of reaching the default
            // button, and stays put on the last row. With no current cell (row and column -1), it
            // goes to min(0, last) = 0 and max(0, -1) = 0, the first cell.
            const int row = qMin(m_grid->currentRow() + 1, kWeightUnitCount - 1);
            m_grid->setCurrentCell(row, qMax(0, m_grid->currentColumn()));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFrmWeightUnitSet::accept()
{
    QStringList texts;
    for (int n = 0; n < kWeightUnitCount; ++n)
        texts << (m_grid->item(n, 1) ? m_grid->item(n, 1)->text() : QString());
    if (!WeightUnitTextsDistinct(texts)) {
        message(m_repeatText);
        return;
    }
    bool ok = false;
    const QStringList saved = SaveWeightUnitTexts(m_cfg, texts, &ok);
    if (!ok) {
        message(m_cfg.lastError());
        return;
    }
    // The map takes the list SaveWeightUnitTexts returned rather than the grid's texts, so it
    // holds what was written.
    m_map = saved;
    QDialog::accept();
}

} // namespace tmk
