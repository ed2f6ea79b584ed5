#include "progress_form.h"

#include "own_controls.h"

#include <algorithm>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tmk {

TProgressForm::TProgressForm(Variant variant, QWidget *parent) : QDialog(parent), m_variant(variant)
{
    setObjectName(QStringLiteral("ProgressForm"));
    setWindowTitle(QStringLiteral("Down loading..."));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(false);

    auto *grid = new QGridLayout;
    auto label = [this](const char *name, const char *text) {
        auto *l = new TLabel3D(QString::fromLatin1(text), this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    auto value = [this](const char *name) {
        auto *l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, Qt::darkBlue);
        l->setPalette(p);
        l->setAutoFillBackground(true);
        return l;
    };
    m_status = value("StatusLabel");
    // A long message wraps instead of widening the window past the one it belongs to.
    m_status->setWordWrap(true);
    m_status->setMinimumWidth(240);
    m_current = value("CurrentLabel");
    m_totalLabel = value("TotalLabel");
    grid->addWidget(label("Label1", "Status:"), 0, 0, Qt::AlignTop);
    grid->addWidget(m_status, 0, 1);
    grid->addWidget(label("Label2", "Current package:"), 1, 0);
    grid->addWidget(m_current, 1, 1);
    grid->addWidget(label("Label3", "Total Packages:"), 2, 0);
    grid->addWidget(m_totalLabel, 2, 1);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("ProgressBar1"));
    m_bar->setTextVisible(false);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("OKBtn"));
    m_ok->hide();
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("CancelBtn"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_bar);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, [this] { finish(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
        finish();
    });
}

void TProgressForm::finish()
{
    m_state = Closed;
    hide();
    emit closedByUser();
}

void TProgressForm::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        (m_cancel->isVisible() ? m_cancel : m_ok)->click();
        return;
    }
    // Enter closes an error shown, whichever control has the focus.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && m_ok->isVisible()) {
        m_ok->click();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TProgressForm::SetStatus(bool error, const QString &text)
{
    if (m_state == Closed)
        return;
    QPalette p = m_status->palette();
    if (error) {
        QApplication::beep();
        // White on dark red: an error stands out and stays readable (navy on red does not).
        p.setColor(QPalette::Window, QColor(0xB0, 0x00, 0x00));
        p.setColor(QPalette::WindowText, Qt::white);
        m_ok->show();
        m_ok->setDefault(true);
        m_cancel->hide();
        m_state = ErrorShown;
        if (isVisible()) {
            // The error comes to the front with OK ready for Enter, as a message box would.
            raise();
            activateWindow();
            m_ok->setFocus();
        }
    } else {
        p.setColor(QPalette::Window, palette().color(QPalette::Button));
        p.setColor(QPalette::WindowText, Qt::darkBlue);
        m_ok->hide();
        m_cancel->show();
        m_state = Running;
    }
    m_status->setPalette(p);
    m_status->setText(text);
    // The caption repeats the text's first line, cut at its end to the window's width: a title
    // bar would cut a long one in the middle.
    const QString first = text.section(u'\n', 0, 0);
    setWindowTitle(fontMetrics().elidedText(first, Qt::ElideRight, std::max(width(), 300)));
    if (isVisible() && layout()) {
        // The window keeps its width; a wrapped text makes it taller.
        layout()->activate();
        const int h = layout()->totalHeightForWidth(width());
        if (h > height())
            resize(width(), h);
    }
    m_status->repaint();
}

void TProgressForm::SetTotal(int count)
{
    m_current->setText(QStringLiteral("0"));
    if (count > 0) {
        m_totalLabel->setText(QString::number(count));
        m_total = count;
        m_bar->setMinimum(0);
        m_bar->setMaximum(m_variant == Variant::PluManager ? std::min(count, PluManagerBarSteps) : count);
    } else {
        m_totalLabel->setText(QStringLiteral("0"));
    }
    m_bar->setValue(0);
}

void TProgressForm::SetCurrent(int value)
{
    m_current->setText(QString::number(value));
    if (m_variant == Variant::PluManager && m_total > PluManagerBarSteps)
        m_bar->setValue(int(qint64(value) * PluManagerBarSteps / m_total));
    else
        m_bar->setValue(value);
}

QString TProgressForm::currentText() const { return m_current->text(); }
QString TProgressForm::totalText() const { return m_totalLabel->text(); }
QString TProgressForm::statusText() const { return m_status->text(); }

void TProgressForm::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    m_disabled = m_variant == Variant::PluManager ? QApplication::activeWindow() : m_mainWindow.data();
    if (m_disabled == this)
        m_disabled = nullptr;
    if (m_disabled) {
        m_disabled->setEnabled(false);
        // The form is a child of the window it disables: it stays usable itself (OK, Cancel, Esc).
        setEnabled(true);
    }
    SetTotal(0);
    SetCurrent(0);
    m_state = Running;
}

void TProgressForm::hideEvent(QHideEvent *e)
{
    QDialog::hideEvent(e);
    if (m_disabled)
        m_disabled->setEnabled(true);
    m_disabled = nullptr;
}

} // namespace tmk
