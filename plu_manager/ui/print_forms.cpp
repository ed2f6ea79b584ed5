/*
 * Builds the three print dialogs and hooks the File menu's page setup and print commands to the
 * main form. TPageDlg and TPrnDlg copy a PageSetup or a PrintRange into their controls and write
 * the controls back only on OK. One PrintState object, made a child of the form, holds the page
 * setup, the last print range and the printer, and both commands share it. A print run disables
 * the Print1 action and shows TPrintingDlg, whose Cancel button only hides it. The page callback
 * sees the hidden dialog and returns false to PrintPluList.
 */
#include "print_forms.h"
#include "main_form.h"
#include "sheet_view.h"

#include "core/base/ini_file.h"
#include "core/config.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace itemdesk {

TPageDlg::TPageDlg(const SheetRules &rules, const QStringList &titles, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PageDlg"));
    setWindowTitle(QStringLiteral("Page setup"));
    // List row i shows column m_listed[i]; Execute relies on this pairing to map check boxes to
    // the print flags, and titles.value gives an empty caption for a column past the end of
    // titles.
    m_listed = listedPrintColumns(rules);
    auto *tabs = new QTabWidget(this);
    auto *marginPage = new QWidget;
    marginPage->setObjectName(QStringLiteral("TabMargin"));
    auto *mf = new QFormLayout(marginPage);
    // Each pair is an object name and a caption, in the same order as m_margins: left, top, right,
    // bottom, header, footer. Execute reads margins in this order.
    const char *labels[6][2] = {{"lblLeft", "Left margin"},     {"lblTop", "Top margin"},
                                {"lblRight", "Right margin"},   {"lblBottom", "Bottom margin"},
                                {"lblHeaderMargin", "Header margin"}, {"lblFooterMargin", "Footer margin"}};
    for (int i = 0; i < 6; ++i) {
        m_margins[i] = new QSpinBox(marginPage);
        // setValue clamps to this range, so a stored margin of 150 is shown as 100 and is written
        // back as 100 on OK.
        m_margins[i]->setRange(0, 100);
        m_margins[i]->setSuffix(QStringLiteral(" mm"));
        auto *label = new QLabel(QString::fromLatin1(labels[i][1]), marginPage);
        label->setObjectName(QLatin1String(labels[i][0]));
        mf->addRow(label, m_margins[i]);
    }
    tabs->addTab(marginPage, QStringLiteral("Page &margin"));
    m_columns = new QListWidget;
    m_columns->setObjectName(QStringLiteral("TabFields"));
    for (int c : m_listed) {
        auto *item = new QListWidgetItem(titles.value(c), m_columns);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    }
    tabs->addTab(m_columns, QStringLiteral("PLU &field"));
    auto *headPage = new QWidget;
    headPage->setObjectName(QStringLiteral("TabHeader"));
    auto *hf = new QFormLayout(headPage);
    m_header = new QLineEdit(headPage);
    m_header->setObjectName(QStringLiteral("edtHeader"));
    m_pageNumber = new QCheckBox(QStringLiteral("Page Number"), headPage);
    m_pageNumber->setObjectName(QStringLiteral("chkPageNumber"));
    m_date = new QCheckBox(QStringLiteral("Date Printed"), headPage);
    m_date->setObjectName(QStringLiteral("chkDate"));
    auto *headerLabel = new QLabel(QStringLiteral("Header"), headPage);
    headerLabel->setObjectName(QStringLiteral("lblHeader"));
    hf->addRow(headerLabel, m_header);
    hf->addRow(m_pageNumber);
    hf->addRow(m_date);
    tabs->addTab(headPage, QStringLiteral("Page &header/footer"));
    auto *buttons = okCancelButtons(this);
    QPushButton *opt = buttons->addButton(QStringLiteral("Op&tions"), QDialogButtonBox::ActionRole);
    opt->setObjectName(QStringLiteral("btnOptions"));
    // options may be left empty, and then the button does nothing.
    connect(opt, &QPushButton::clicked, this, [this] {
        if (options)
            options();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *top = new QVBoxLayout(this);
    top->addWidget(tabs);
    top->addWidget(buttons);
    prepareDialog(this);
    // Wide enough for every tab title at once, without scroll arrows.
    tabs->setMinimumWidth(tabs->tabBar()->sizeHint().width() + 8);
}

bool TPageDlg::Execute(PageSetup &s)
{
    // The order matches m_margins, so values[i] goes to the box with the i-th label.
    const int values[6] = {s.leftMargin, s.topMargin, s.rightMargin, s.bottomMargin, s.headerMargin, s.footerMargin};
    for (int i = 0; i < 6; ++i)
        m_margins[i]->setValue(values[i]);
    // Only listed columns have a check box here, so the flags of columns the list leaves out stay
    // as they were.
    for (int i = 0; i < m_listed.size(); ++i)
        m_columns->item(i)->setCheckState(s.print[size_t(m_listed.at(i))] ? Qt::Checked : Qt::Unchecked);
    m_header->setText(s.header);
    m_pageNumber->setChecked(s.printPageNumber);
    m_date->setChecked(s.printDate);
    // On Cancel the setup is left untouched.
    if (exec() != QDialog::Accepted)
        return false;
    // On OK the flags are written first, then the margins, the header text and the two options,
    // all from the controls.
    for (int i = 0; i < m_listed.size(); ++i)
        s.print[size_t(m_listed.at(i))] = m_columns->item(i)->checkState() == Qt::Checked;
    s.leftMargin = m_margins[0]->value();
    s.topMargin = m_margins[1]->value();
    s.rightMargin = m_margins[2]->value();
    s.bottomMargin = m_margins[3]->value();
    s.headerMargin = m_margins[4]->value();
    s.footerMargin = m_margins[5]->value();
    s.header = m_header->text();
    s.printPageNumber = m_pageNumber->isChecked();
    s.printDate = m_date->isChecked();
    return true;
}

TPrnDlg::TPrnDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PrnDlg"));
    setWindowTitle(QStringLiteral("Print"));
    auto *group = new QButtonGroup(this);
    m_modes[0] = new QRadioButton(QStringLiteral("&All"), this);
    m_modes[1] = new QRadioButton(QStringLiteral("&Deptment"), this);
    m_modes[2] = new QRadioButton(QStringLiteral("&Partial"), this);
    const char *modeNames[3] = {"rbAll", "rbDept", "rbPartial"};
    for (int i = 0; i < 3; ++i) {
        group->addButton(m_modes[i], i);
        m_modes[i]->setObjectName(QLatin1String(modeNames[i]));
    }
    m_dept = new QSpinBox(this);
    // These ranges clamp the stored values on setValue; for example a stored `from` of 0 is shown
    // as 1 and saved as 1 on OK.
    m_dept->setRange(0, 99);
    m_from = new QSpinBox(this);
    m_from->setRange(1, 1024);
    m_to = new QSpinBox(this);
    m_to->setRange(1, 1024);
    auto *form = new QFormLayout;
    form->addRow(m_modes[0]);
    form->addRow(m_modes[1], m_dept);
    form->addRow(m_modes[2]);
    auto *fromLabel = new QLabel(QStringLiteral("From"), this);
    fromLabel->setObjectName(QStringLiteral("lblFrom"));
    auto *toLabel = new QLabel(QStringLiteral("To"), this);
    toLabel->setObjectName(QStringLiteral("lblTo"));
    form->addRow(fromLabel, m_from);
    form->addRow(toLabel, m_to);
    auto *buttons = okCancelButtons(this);
    QPushButton *opt = buttons->addButton(QStringLiteral("Op&tions"), QDialogButtonBox::ActionRole);
    opt->setObjectName(QStringLiteral("btnOptions"));
    connect(opt, &QPushButton::clicked, this, [this] {
        if (options)
            options();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(buttons);
    prepareDialog(this);
}

bool TPrnDlg::Execute(PrintRange &range)
{
    // An out-of-range stored mode still checks a real button; mode 5 checks Partial and mode -1
    // checks All.
    m_modes[std::clamp(range.mode, 0, 2)]->setChecked(true);
    m_dept->setValue(range.department);
    m_from->setValue(range.from);
    m_to->setValue(range.to);
    if (exec() != QDialog::Accepted)
        return false;
    // One of the grouped buttons is always checked after the clamp, so range.mode is always set to
    // 0, 1 or 2.
    for (int i = 0; i < 3; ++i)
        if (m_modes[i]->isChecked())
            range.mode = i;
    range.department = m_dept->value();
    range.from = m_from->value();
    range.to = m_to->value();
    return true;
}

TPrintingDlg::TPrintingDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PrintingDlg"));
    setWindowTitle(QStringLiteral("Printing"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("lblPage"));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    // Cancel only hides the dialog; printList's page callback treats an invisible dialog as the
    // request to stop.
    connect(cancel, &QPushButton::clicked, this, &QWidget::hide);
    auto *top = new QVBoxLayout(this);
    top->addWidget(m_text);
    top->addWidget(cancel, 0, Qt::AlignHCenter);
    prepareDialog(this);
}

void TPrintingDlg::ShowPage(const QString &printingPage, int page)
{
    // With printingPage "Page" and page 3 the text reads "Page 3 ...".
    m_text->setText(printingPage + u' ' + QString::number(page) + QStringLiteral(" ..."));
}

namespace {

// The page settings of the run and the print range, kept with the window.
struct PrintState : QObject {
    using QObject::QObject;
    // Loaded from SYSTEM.CFG when the commands are registered, and saved only when Page setup ends
    // with OK.
    PageSetup setup;
    // The range is kept only in memory, so the next print run in the same session starts from the
    // last one.
    PrintRange range;
    // Whichever comes first creates it: the Options button of Page setup, or the first print run.
    // Both then share it.
    QPrinter *printer = nullptr;   // created at the first print
};

// Returns one title per print column, taken from the language keys sPluFieldTitle0,
// sPluFieldTitle1 and so on, so list index equals column number.
QStringList printTitles(TMainForm &f)
{
    QStringList t;
    for (int c = 0; c < PrintColumnCount; ++c)
        t << f.LangStr(QStringLiteral("sPluFieldTitle%1").arg(c));
    return t;
}

void printList(TMainForm &f, PrintState &st)
{
    if (!st.printer)
        st.printer = new QPrinter(QPrinter::HighResolution);
    QPrinter &printer = *st.printer;
    TPrnDlg range(&f);
    // The lambda captures the printer and the dialog by reference, and it only runs while
    // range.Execute is on screen.
    range.options = [&] {
        QPrintDialog dlg(&printer, &range);
        dlg.exec();
    };
    if (!range.Execute(st.range))
        return;
    // Without a printer on this machine the list goes to a PDF file.
    if (QPrinterInfo::availablePrinters().isEmpty() || printer.outputFormat() == QPrinter::PdfFormat) {
        QString pdf = f.askFile(true, QStringLiteral("PDF file (*.pdf)"));
        if (pdf.isEmpty())
            return;
        // "list" becomes "list.pdf"; "LIST.PDF" is kept as it is because the test ignores case.
        if (!pdf.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
            pdf += QStringLiteral(".pdf");
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
    }
    // The command is disabled for the whole run because processEvents in the page callback would
    // otherwise let Print be started again.
    QAction *item = f.action(QStringLiteral("Print1"));
    if (item)
        item->setEnabled(false);
    PrintLook look;
    // A hidden grid column gets width 0. Every other column gets its on-screen width, so the
    // printout follows the grid layout.
    for (int c = 0; c < PrintColumnCount; ++c)
        look.columnWidths[size_t(c)] = f.grid()->isColumnHidden(c) ? 0 : f.grid()->columnWidth(c);   // as the grid shows it
    look.rowHeight = f.grid()->verticalHeader()->defaultSectionSize();
    look.headingHeight = f.grid()->horizontalHeader()->height();
    // 96 dpi is used when the form has no screen.
    look.screenDpi = f.screen() ? f.screen()->logicalDotsPerInch() : 96;
    look.font = f.grid()->font();
    look.titles = printTitles(f);
    TPrintingDlg printing(&f);
    printing.show();
    const QString printingPage = f.LangStr(QStringLiteral("sPrintingPage"));
    QString error;
    // PrintPluList calls this lambda once per page. processEvents lets the Cancel click through;
    // returning false stops printing.
    const bool ok = PrintPluList(printer, f.sheet(), st.setup, st.range, look, [&](int page) {
        QApplication::processEvents();
        if (!printing.isVisible())
            return false;
        printing.ShowPage(printingPage, page);
        return true;
    }, &error);
    printing.hide();
    if (item)
        item->setEnabled(true);
    // A failed print reports the error text from PrintPluList, and the Print command has already
    // been re-enabled.
    if (!ok)
        f.message(error, tmk::MsgDlgType::Error);
}

} // namespace

void registerPrintCommands(TMainForm &form)
{
    // The form owns the state, so it stays alive as long as the two command lambdas that hold its
    // pointer.
    auto *st = new PrintState(&form);
    // The column titles and the language text sPLUList are passed in with SYSTEM.CFG from the
    // program folder.
    st->setup = PageSetup::load(tmk::IniFile(tmk::TConfig::fileIn(form.programDir())), printTitles(form),
                                form.LangStr(QStringLiteral("sPLUList")));
    TMainForm *f = &form;
    form.setCommand(QStringLiteral("PrintSetup1"), [f, st] {
        TPageDlg dlg(f->sheet().rules(), printTitles(*f), f);
        // This lambda creates the printer if needed and shares it with Print1, so a printer chosen
        // here is also used by the next print run.
        dlg.options = [st, &dlg] {
            if (!st->printer)
                st->printer = new QPrinter(QPrinter::HighResolution);
            QPrintDialog printerSetup(st->printer, &dlg);
            printerSetup.exec();
        };
        // The setup is saved only on OK; the config file is opened again at that point and written
        // with the column titles.
        if (!dlg.Execute(st->setup))
            return;
        tmk::IniFile cfg(tmk::TConfig::fileIn(f->programDir()));
        st->setup.save(cfg, printTitles(*f));
    });
    form.setCommand(QStringLiteral("Print1"), [f, st] { printList(*f, *st); });
}

} // namespace itemdesk
