/*
 * Implements the exit confirmation, the check for a due calibration and the form that sets the
 * next calibration date. Each of the three exit buttons stores its index as the choice and accepts
 * the dialog, and AskExitMode returns that choice. calibrationDue compares date texts. The
 * reminder form starts six months ahead and closes only when WriteCalibrationRemind succeeds.
 */
#include "small_forms.h"

#include "core/routines.h"
#include "core/ui/translate_form.h"
#include "core/ui/ui_routines.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tmk5824 {

TfrmExitConfirm::TfrmExitConfirm(const tmk::LanguageFile *language, const QString &programDir, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmExitConfirm"));
    setWindowTitle(QString());
    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    auto *text = new QLabel(QStringLiteral("您确定要退出吗？"), this);
    text->setObjectName(QStringLiteral("Label1"));
    auto *top = new QHBoxLayout;
    top->addWidget(picture);
    top->addWidget(text, 1);
    auto *row = new QHBoxLayout;
    // Index i becomes the Result value, so the order of these arrays must follow the Result
    // enumerators, with Minimize being the one made default below.
    const char *names[3] = {"btnOk", "btnMinimized", "btnCancel"};
    const char *captions[3] = {"退出", "最小化", "取消"};
    for (int i = 0; i < 3; ++i) {
        m_buttons[i] = new QPushButton(QString::fromUtf8(captions[i]), this);
        m_buttons[i]->setObjectName(QLatin1String(names[i]));
        row->addWidget(m_buttons[i]);
        // Every button accepts the dialog; only m_choice tells the buttons apart.
        connect(m_buttons[i], &QPushButton::clicked, this, [this, i] {
            m_choice = Result(i);
            accept();
        });
    }
    // Minimize is the default button, so Enter minimizes rather than exits.
    m_buttons[Minimize]->setDefault(true);
    m_buttons[Minimize]->setFocus();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(row);
    // Without a language file the built-in captions stay. The font is applied afterwards, at size
    // 10.
    if (language)
        tmk::TranslateForm(this, *language);
    tmk::ApplyFormFont(this, 10, programDir);
}

QPushButton *TfrmExitConfirm::button(Result r) const
{
    return m_buttons[r];
}

int AskExitMode(const tmk::LanguageFile *language, const QString &programDir, QWidget *parent)
{
    TfrmExitConfirm d(language, programDir, parent);
    d.exec();
    // The stored choice is returned as it stands, also when the dialog is closed without pressing
    // a button.
    return d.choice();
}

bool calibrationDue(const QString &storedDate, const QDate &today)
{
    const QString s = storedDate.trimmed();
    // The texts are fixed width and zero padded, so a text comparison orders them as dates:
    // "2024-03-05" <= "2024-03-10". An empty or blank date counts as due, and so does today's date
    // itself.
    return s.isEmpty() || s <= today.toString(QStringLiteral("yyyy-MM-dd"));
}

TFrmWeightCalibrationRemindSet::TFrmWeightCalibrationRemindSet(const QString &programDir,
                                                               const tmk::LanguageFile *language, QWidget *parent)
    : QDialog(parent), m_programDir(programDir)
{
    setObjectName(QStringLiteral("FrmWeightCalibrationRemindSet"));
    setWindowTitle(QStringLiteral("校准时间设置"));
    auto *tip = new QLabel(QStringLiteral("Please carry out weight calibration!"), this);
    tip->setObjectName(QStringLiteral("lblTip"));
    auto *next = new QLabel(QStringLiteral("Next calibration time:"), this);
    next->setObjectName(QStringLiteral("lblNextTime"));
    // The picker starts six months after today.
    m_date = new QDateEdit(QDate::currentDate().addMonths(6), this);
    m_date->setObjectName(QStringLiteral("DateTimePicker1"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("Button1"));
    connect(ok, &QPushButton::clicked, this, &TFrmWeightCalibrationRemindSet::confirm);
    auto *row = new QHBoxLayout;
    row->addWidget(next);
    row->addWidget(m_date);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tip);
    layout->addLayout(row);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    if (language)
        tmk::TranslateForm(this, *language);
    tmk::ApplyFormFont(this, 12, programDir);
    // The tip line stands out: red, bold, size 16.
    QFont f = tip->font();
    f.setPointSize(16);
    f.setBold(true);
    tip->setFont(f);
    QPalette p = tip->palette();
    p.setColor(QPalette::WindowText, Qt::red);
    tip->setPalette(p);
}

void TFrmWeightCalibrationRemindSet::confirm()
{
    // On a failed write the error is shown and the form stays open, so the user can retry or
    // cancel.
    if (!tmk::WriteCalibrationRemind(m_programDir, m_date->date().toString(QStringLiteral("yyyy-MM-dd")), &m_error)) {
        QMessageBox::critical(this, windowTitle(), m_error);
        return;
    }
    accept();
}

} // namespace tmk5824
