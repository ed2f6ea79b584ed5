#include "service_commands.h"

#include "core/startup.h"
#include "core/ui/own_controls.h"
#include "core/ui/progress_form.h"
#include "core/ui/ui_routines.h"
#include "scale_link/online_probe.h"
#include "scale_link/service_runs.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/status_form.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace tmk5824 {

namespace {

// "Base addr(hex):", "Package count::" and the memory: the range of the memory functions.
class TDataDlg : public QDialog {
public:
    explicit TDataDlg(QWidget *parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("DataDlg"));
        auto *form = new QFormLayout;
        m_base = new QLineEdit(QStringLiteral("0"), this);
        m_base->setObjectName(QStringLiteral("BaseEdit"));
        m_base->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]*")), m_base));
        m_count = new QLineEdit(QStringLiteral("8"), this);
        m_count->setObjectName(QStringLiteral("CountEdit"));
        form->addRow(QStringLiteral("Base addr(hex):"), m_base);
        form->addRow(QStringLiteral("Package count::"), m_count);
        auto *kinds = new QHBoxLayout;
        m_kinds = new QButtonGroup(this);
        int id = 0;
        for (const char *name : {"ROM", "RAM", "EEPROM"}) {
            auto *b = new QRadioButton(QString::fromLatin1(name), this);
            m_kinds->addButton(b, id++);
            kinds->addWidget(b);
        }
        m_kinds->button(0)->setChecked(true);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto *top = new QVBoxLayout(this);
        top->addLayout(form);
        top->addLayout(kinds);
        top->addWidget(buttons);
    }

    // The range on OK with numbers that can be read; a number that cannot be read beeps.
    std::optional<MemoryRange> Execute(const QString &caption)
    {
        setWindowTitle(caption);
        if (exec() != QDialog::Accepted)
            return std::nullopt;
        const auto r = parseMemoryRange(m_base->text(), m_count->text(), MemoryKind(m_kinds->checkedId()));
        if (!r)
            QApplication::beep();
        return r;
    }

private:
    QLineEdit *m_base;
    QLineEdit *m_count;
    QButtonGroup *m_kinds;
};

class ServiceCommands : public QObject {
public:
    explicit ServiceCommands(TCorvexForm &form)
        : QObject(&form), m_form(form),
          m_probe(form.scaleGrid(), [&form](const QString &text) { form.statusLine()->setText(text); }, this)
    {
    }

    void uploadSecurityLog()
    {
        if (m_form.transfers().isBusy()) {
            m_form.showSystemBusy();
            return;
        }
        ServiceRuns runs(env());
        runs.UploadSecurityLog(m_form.scaleGrid());
    }

    void uploadProgram()
    {
        QString scale;
        if (!askScale(scale))
            return;
        const QString file = m_form.hooks().askFile(QStringLiteral("Binary files (*.bin);;All files (*)"),
                                                    QStringLiteral("bin"), true);
        if (file.isEmpty())
            return;
        QString countText = QStringLiteral("248");
        if (!m_form.hooks().askText(QStringLiteral("Input Box"), QStringLiteral("How many Packages?"), countText))
            return;
        bool ok = false;
        const int count = countText.trimmed().toInt(&ok);
        if (!ok || count < 1 || count > 0x10000) {
            QApplication::beep();
            return;
        }
        oneScale([&](ServiceRuns &runs) { return runs.UploadProgram(scale, file, count); },
                 QStringLiteral("Communicate OK!"));
    }

    void uploadRange()
    {
        QString scale;
        if (!askScale(scale))
            return;
        TDataDlg dlg(&m_form);
        const auto range = dlg.Execute(QStringLiteral("Upload data range"));
        if (!range)
            return;
        if (oneScale([&](ServiceRuns &runs) { return runs.UploadDataRange(scale, *range); }, QString()))
            m_form.hooks().openPath(ServiceRuns::tempLogPath(m_form.programDir()));
    }

    void clearRange()
    {
        QString scale;
        if (!askScale(scale))
            return;
        TDataDlg dlg(&m_form);
        const auto range = dlg.Execute(QStringLiteral("Clear data range"));
        if (!range)
            return;
        const QString problem = clearRangeProblem(*range);
        if (!problem.isEmpty()) {
            m_form.hooks().message(QMessageBox::Warning, problem);
            return;
        }
        const QString question = QStringLiteral("Clear %1? What the blocks hold is lost.")
                                     .arg(rangeDescription(*range, scale));
        if (tmk::ShowMessageDlg(question, tmk::MsgDlgType::Confirmation, tmk::mbYes | tmk::mbNo, 0, &m_form)
            != tmk::mrYes)
            return;
        oneScale([&](ServiceRuns &runs) { return runs.ClearDataRange(scale, *range); }, QString());
    }

    OnlineProbe &probe() { return m_probe; }

private:
    ServiceRuns::Env env()
    {
        m_form.applyCommSettings();
        ServiceRuns::Env e;
        e.programDir = m_form.programDir();
        e.language = &m_form.startup().language();
        e.comm = &m_form.transport();
        e.control = &m_form.transfers();
        e.status = &m_form.statusForm();
        e.log = &m_form.dayLog();
        tmk::TProgressForm *p = &m_form.progressForm();
        e.progressText = [p](const QString &t) { p->SetStatus(false, t); };
        e.progress = [p](int current, int total) {
            p->SetTotal(total);
            p->SetCurrent(current);
        };
        return e;
    }

    // The scale's address, as in the connect dialog: text that is no scale address is refused
    // and asked again, never sent to some other scale.
    bool askScale(QString &scale)
    {
        if (m_form.transfers().isBusy()) {
            m_form.showSystemBusy();
            return false;
        }
        for (;;) {
            if (!m_form.hooks().askText(QStringLiteral("Connect"), QStringLiteral("Scale address:"), scale))
                return false;
            scale = scale.trimmed();
            if (ServiceRuns::isScaleText(scale))
                return true;
            QApplication::beep();
        }
    }

    // Runs a one-scale function under the transfer lock with the progress form; a failure stays
    // in the progress form until the user confirms it. True on success.
    template <typename F>
    bool oneScale(F &&f, const QString &successMessage)
    {
        if (!m_form.transfers().tryBegin()) {
            m_form.showSystemBusy();
            return false;
        }
        ServiceRuns runs(env());
        tmk::TProgressForm &p = m_form.progressForm();
        p.show();
        const QString error = f(runs);
        m_form.transfers().end();
        if (!error.isEmpty()) {
            p.SetStatus(true, error);
            return false;
        }
        p.hide();
        if (!successMessage.isEmpty())
            m_form.hooks().message(QMessageBox::Information, successMessage);
        return true;
    }

    TCorvexForm &m_form;
    OnlineProbe m_probe;
};

} // namespace

void installServiceCommands(TCorvexForm &form)
{
    auto *c = new ServiceCommands(form);
    form.setCommand(QStringLiteral("UploadSecurityLog"), [c] { c->uploadSecurityLog(); });
    form.setCommand(QStringLiteral("UploadScaleProgram"), [c] { c->uploadProgram(); });
    form.setCommand(QStringLiteral("UploadMemoryRange"), [c] { c->uploadRange(); });
    form.setCommand(QStringLiteral("ClearMemoryRange"), [c] { c->clearRange(); });
    form.setTimerHandler(QStringLiteral("OnlineTimer"), [c] { c->probe().PollOnlineState(); });

    // The same functions from a menu, for desktops that keep Ctrl+Alt+F keys for themselves.
    auto *menu = new QMenu(QStringLiteral("Ser&vice"), &form);
    menu->setObjectName(QStringLiteral("ServiceMenu"));
    const std::pair<const char *, const char *> items[] = {
        {"UploadScaleProgram", "Upload the scale &program...\tCtrl+Alt+F5"},
        {"UploadMemoryRange", "&Upload a memory range...\tCtrl+Alt+F6"},
        {"ClearMemoryRange", "&Clear a memory range...\tCtrl+Alt+F3"},
    };
    for (const auto &[name, caption] : items) {
        QAction *a = menu->addAction(QString::fromUtf8(caption));
        const QString command = QLatin1String(name);
        a->setObjectName(command + QStringLiteral("Item"));
        QObject::connect(a, &QAction::triggered, &form, [&form, command] { form.runCommand(command); });
    }
    QAction *help = form.action(QStringLiteral("HelpMenu"));
    form.menuBar()->insertMenu(help, menu);
}

} // namespace tmk5824
