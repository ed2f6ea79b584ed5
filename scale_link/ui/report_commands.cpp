/*
 * Registers the sales report commands on the main window. One ReportCommands object, owned by the
 * form, serves both commands and keeps the condition panel alive. Sale report shows the panel, and
 * its OK button builds a text report from the work folder's salelist.txt and opens it in the
 * viewer. The Zuduzived edition skips the panel and opens a GST total window instead. Detail
 * report opens a modal report window chosen by the sales edition.
 */
#include "report_commands.h"

#include "core/sqlite_db.h"
#include "core/startup.h"
#include "core/ui/translate_form.h"
#include "scale_link/sales_store.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/report_forms.h"

#include <QAction>
#include <QDir>
#include <QPushButton>

#include <memory>

namespace tmk5824 {

namespace {

// The condition panel, kept while the window lives so it keeps the user's last choice.
class ReportCommands : public QObject {
public:
    // Parented to the form, so it is deleted with the window and the raw pointer in the command
    // lambdas stays valid for as long as the window lives.
    explicit ReportCommands(TCorvexForm &form) : QObject(&form), m_form(form) {}

    SalesEdition edition() const { return salesEditionFor(m_form.startup().values().companyId); }

    void saleReport()
    {
        if (edition() == SalesEdition::Zuduzived) {
            showForm(SalesReportForm::GstTotal);
            return;
        }
        // The panel is made and its OK button connected only once, so repeated openings neither
        // add connections nor lose the previous conditions.
        if (!m_panel) {
            m_panel = new TConditionPanel(&m_form);
            m_panel->setWindowFlag(Qt::Tool);
            tmk::TranslateForm(m_panel, m_form.startup().language());
            connect(m_panel->okButton(), &QPushButton::clicked, this, [this] { makeReport(); });
        }
        m_panel->show();
        m_panel->raise();
        // Brought to the front with the keyboard: typed keys go to its conditions, not the grid.
        m_panel->activateWindow();
        // The field it had last, else its first one.
        QWidget *field = m_panel->focusWidget();
        // On the first opening focusWidget() is null, so this walks the focus chain until it
        // returns to the panel and takes the first enabled, visible widget that accepts Tab focus.
        for (QWidget *w = m_panel->nextInFocusChain(); !field && w && w != m_panel; w = w->nextInFocusChain())
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(m_panel) && w->isEnabled())
                field = w;
        if (field)
            field->setFocus(Qt::ActiveWindowFocusReason);
    }

    void makeReport()
    {
        const QString list = QDir(m_form.workDir()).filePath(QStringLiteral("salelist.txt"));
        if (!QFileInfo::exists(list)) {
            QString text = m_form.LangStr(QStringLiteral("sAccountFileNotExist"));
            // An untranslated id can come back as itself, so both that and an empty string fall
            // back to the English text.
            if (text.isEmpty() || text == QLatin1String("sAccountFileNotExist"))
                text = QStringLiteral("Error: Account file doesn't exist!");
            m_form.hooks().message(QMessageBox::Critical, text);
            return;
        }
        SaleReportCaptions c = m_panel->captions();
        const QAction *a = m_form.action(QStringLiteral("Salereport1"));
        // The title follows the menu item's current (translated) text when the action exists.
        c.title = a ? a->text() : QStringLiteral("Sale report");
        c.clerk = m_form.LangStr(QStringLiteral("sClerk"));
        // The report is written to the program folder, and the panel is hidden only after it was
        // made, so on an error the user can change the conditions and retry.
        const QString report = QDir(m_form.programDir()).filePath(QStringLiteral("SalesR1.txt"));
        QString error;
        if (!MakeSaleReport(list, report, m_panel->filter(), c, &error)) {
            m_form.hooks().message(QMessageBox::Critical, error);
            return;
        }
        m_panel->hide();
        m_form.openInViewer(report);
    }

    void detailReport()
    {
        switch (edition()) {
        case SalesEdition::Dalvey: showForm(SalesReportForm::Dalvey); break;
        case SalesEdition::Zuduzived: showForm(SalesReportForm::ZuduzivedDetail); break;
        default: showForm(SalesReportForm::Detail); break;
        }
    }

    void showForm(SalesReportForm which)
    {
        ReportFormHooks hooks;
        hooks.error = [this](const QString &text) { m_form.hooks().message(QMessageBox::Warning, text); };
        // A database that cannot be opened (no database file, a link to nothing) is told by
        // name, and no report window opens.
        std::unique_ptr<TSalesReportForm> dialog;
        // The form's constructor opens the database and throws DbError when it cannot.
        try {
            dialog = std::make_unique<TSalesReportForm>(which, m_form.programDir(), &m_form.startup().language(), hooks,
                                                        &m_form);
        } catch (const tmk::DbError &e) {
            hooks.error(e.message());
            return;
        }
        dialog->setLfcodeLen(m_form.startup().config().LfcodeLen);
        // Modal; the unique_ptr deletes the window when exec returns.
        dialog->exec();
    }

    TConditionPanel *panel() const { return m_panel; }

private:
    TCorvexForm &m_form;
    TConditionPanel *m_panel = nullptr;
};

} // namespace

void installReportCommands(TCorvexForm &form)
{
    auto *commands = new ReportCommands(form);
    form.setCommand(QStringLiteral("Salereport1"), [commands] { commands->saleReport(); });
    form.setCommand(QStringLiteral("NSaleDetail"), [commands] { commands->detailReport(); });
}

} // namespace tmk5824
