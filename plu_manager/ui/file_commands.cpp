// The File menu's file commands: New, Open with the 17-entry filter, Save and Save as, the
// export for Excel, the import from a workbook or TAB text under the import rule, the data
// import by the [Itemdesk_ImportPluSet] map and the .Key export of the hotkeys.
#include "import_dialog.h"
#include "main_form.h"
#include "print_forms.h"
#include "sheet_table_model.h"
#include "plu_manager/spreadsheet_io.h"
#include "plu_manager/workbook_reader.h"

#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/config.h"
#include "core/plu_import.h"
#include "core/ui/import_plu_set_form.h"
#include "core/ui/progress_form.h"

#include <QApplication>
#include <QFileInfo>

namespace itemdesk {

namespace {

SpreadsheetOptions spreadsheetOptions(TMainForm &f)
{
    SpreadsheetOptions o;
    o.showIce = f.sheet().rules().showIce;
    for (int n = 0; n <= 24; ++n)
        o.titles << f.LangStr(QStringLiteral("sPluFieldTitle%1").arg(n));
    o.unstorablePattern = f.LangStr(QStringLiteral("sCharNotInCodePageFile"));
    return o;
}

QString withSuffix(const QString &path, const QString &suffix)
{
    return QFileInfo(path).suffix().compare(suffix, Qt::CaseInsensitive) == 0 ? path : path + u'.' + suffix;
}

void exportForExcel(TMainForm &f)
{
    int index = 1;
    // The export goes beside the sheet by default (a new sheet: the program folder).
    const QString sheetFolder = f.sheet().fileName().isEmpty() ? f.programDir()
                                                              : QFileInfo(f.sheet().fileName()).absolutePath();
    QString path = f.askFile(true, {QStringLiteral("Excel file (*.xls)"), QStringLiteral("Excel workbook (*.xlsx)")},
                             &index, {}, sheetFolder);
    if (path.isEmpty())
        return;
    const bool workbook = QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0 ||
                          (index == 2 && QFileInfo(path).suffix().compare(QLatin1String("xls"), Qt::CaseInsensitive) != 0);
    path = withSuffix(path, workbook ? QStringLiteral("xlsx") : QStringLiteral("xls"));
    // From now on, for the rest of the run, sheets are saved in the TAB line layout and
    // workbooks read without the header switch (SYSTEM.CFG keeps its values).
    f.startup().settings.oldPluStruct = false;
    f.startup().settings.useExcelHead = false;
    QList<QStringList> rows;
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool ok = ExportRows(f.sheet(), spreadsheetOptions(f), rows, &error);
    if (ok)
        ok = workbook ? WriteXlsxWorkbook(path, rows, &error)
                      : WriteTabText(path, rows, f.startup().settings.isUnicodeExport, &error);
    QApplication::restoreOverrideCursor();
    if (!ok) {
        f.message(error, tmk::MsgDlgType::Error);
        return;
    }
    f.message(f.LangStr(QStringLiteral("sTransferOK")), tmk::MsgDlgType::Information);
}

void importFromExcel(TMainForm &f)
{
    int index = 1;
    const QString path = f.askFile(false, {QStringLiteral("Excel File(*.xls,*.xlsx) (*.xls *.xlsx)"),
                                           QStringLiteral("text file(*.txt) (*.txt)")}, &index);
    if (path.isEmpty())
        return;
    const SpreadsheetOptions options = spreadsheetOptions(f);
    // A workbook is read as one; a file that is none (such as the export, TAB text named .xls)
    // is read as TAB text. It is read before the sheet is emptied: a file that is refused or
    // cannot be read leaves the window as it was (its sheet, name and modified mark).
    QList<QStringList> source;
    bool workbook = false;
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool read = ReadImportSource(path, source, &workbook, &error);
    QApplication::restoreOverrideCursor();
    if (!read) {
        f.message(error, tmk::MsgDlgType::Error);
        return;
    }
    // The import starts from an empty sheet, which stays empty when the import rule is cancelled.
    f.ClearSheet();
    PluSheet &sheet = f.sheet();
    const bool heading = hasHeading(source, options.titles.value(1));
    const int count = workbook ? workbookRowCount(source, heading) : textRowCount(source, heading);
    tmk::IniFile cfg(tmk::TConfig::fileIn(f.programDir()));
    ImportRule rule = ImportRule::load(cfg, options.showIce);
    TImportDlg dlg(options.titles, sheet.rules(), &f);
    if (!dlg.Execute(rule, count))
        return;
    rule.save(cfg, options.showIce);
    // The progress window; its Cancel stops the import at the next row.
    tmk::TProgressForm progress(tmk::TProgressForm::Variant::PluManager, &f);
    f.prepareForm(&progress);
    progress.SetStatus(false, f.LangStr(QStringLiteral("sTransferData")) + QStringLiteral("..."));
    progress.show();   // showing starts the counters at 0
    progress.SetTotal(std::max(rule.rangeEnd - rule.rangeStart + 1, 0) + 1);
    bool cancelled = false;
    int done = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QStringList notes;
    const bool ok = ImportRows(sheet, source, heading, rule, options, !workbook, &error, [&] {
        progress.SetCurrent(++done);
        if (done % 64 == 0)
            QApplication::processEvents();
        cancelled = progress.state() == tmk::TProgressForm::Closed || !progress.isVisible();
        return cancelled;
    }, &notes);
    QApplication::restoreOverrideCursor();
    progress.hide();
    sheet.setModified(sheet.pluCount() > 0);
    f.model()->sheetReset();
    f.sheetChanged();
    if (!notes.isEmpty())
        f.message(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), notes.join(u'\n')), tmk::MsgDlgType::Warning);
    if (!ok) {
        f.message(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), error), tmk::MsgDlgType::Error);
        return;
    }
    if (!cancelled)
        f.message(f.LangStr(QStringLiteral("sTransferOK")), tmk::MsgDlgType::Information);
}

// Imports a text file by the [Itemdesk_ImportPluSet] map into an emptied sheet.
void ImportDelimitedText(TMainForm &f, const QString &path)
{
    ItemdeskStartup &s = f.startup();
    tmk::PluImportSettings settings = tmk::importSettingsFrom(*s.config, f.sheet().rules().priceDecimals, f.programDir());
    settings.unstorablePattern = f.LangStr(QStringLiteral("sCharNotInCodePageFile"));
    PluSheet &sheet = f.sheet();
    QStringList problems;
    QString error;
    // The progress window counts the lines; its Cancel stops the import at the next line.
    tmk::TProgressForm progress(tmk::TProgressForm::Variant::PluManager, &f);
    f.prepareForm(&progress);
    progress.SetStatus(false, f.LangStr(QStringLiteral("sTransferData")) + QStringLiteral("..."));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = ImportDataFile(sheet, path, settings, f.fileEnv().options, &problems, &error, [&](int done, int total) {
        if (done == 0) {
            progress.show();   // showing starts the counters at 0
            progress.SetTotal(total);
        } else {
            progress.SetCurrent(done);
        }
        if (done % 64 == 0)
            QApplication::processEvents();
        return progress.state() == tmk::TProgressForm::Closed || !progress.isVisible();
    }, [&f] { f.ClearSheet(); });
    QApplication::restoreOverrideCursor();
    progress.hide();
    // A refused file has left the sheet as it was.
    if (!ok) {
        f.message(error, tmk::MsgDlgType::Error);
        return;
    }
    sheet.setModified(sheet.pluCount() > 0);
    f.model()->sheetReset();
    f.sheetChanged();
    if (!problems.isEmpty())
        f.message(problems.join(u'\n'), tmk::MsgDlgType::Warning);
}

// Data import: the import map dialog; its Import button names the file, which is imported
// once the dialog has closed.
void dataImport(TMainForm &f)
{
    ItemdeskStartup &s = f.startup();
    QStringList weightMap;
    QString chosen;
    tmk::TFrmImportPluSet dlg(*s.config, *s.language, f.sheet().rules().priceDecimals, QString(), weightMap, &f);
    dlg.message = [&f](const QString &text) { f.message(text, tmk::MsgDlgType::Warning); };
    dlg.ask = [&f](const QString &text) {
        return f.message(text, tmk::MsgDlgType::Confirmation, tmk::mbYes | tmk::mbNo) == tmk::mrYes;
    };
    dlg.askImportFile = [&f] {
        return f.askFile(false, QStringLiteral("Text file(*.txt *.csv);;txt File(*.txt);;csv File(*.csv)"));
    };
    dlg.importFile = [&chosen](const QString &path) { chosen = path; };
    dlg.LoadSettings();
    dlg.exec();
    if (!chosen.isEmpty())
        ImportDelimitedText(f, chosen);
}

void exportHotkeys(TMainForm &f)
{
    QString path = f.askFile(true, QStringLiteral("Key file(*.Key) (*.Key)"));
    if (path.isEmpty())
        return;
    path = withSuffix(path, QStringLiteral("Key"));
    QStringList lines;
    QString error;
    if (!HotkeyKeyLines(f.sheet(), lines, &error) ||
        !tmk::files::writeAtomic(path, tmk::files::encodeAnsiLines(lines), &error))
        f.message(error, tmk::MsgDlgType::Error);
}

} // namespace

void registerFileCommands(TMainForm &form)
{
    TMainForm *f = &form;
    form.setCommand(QStringLiteral("NewItem"), [f] {
        if (f->AskSaveChanges())
            f->ClearSheet();
    });
    form.setCommand(QStringLiteral("Open1"), [f] {
        if (!f->AskSaveChanges())
            return;
        int index = 1;
        const QString path = f->askFile(false, OpenDialogFilters(), &index, QStringLiteral("PLU"));
        if (path.isEmpty())
            return;
        f->OpenFile(path, index, true);
    });
    form.setCommand(QStringLiteral("SaveItem"), [f] { f->Save(); });
    form.setCommand(QStringLiteral("Saveas1"), [f] { f->SaveAs(); });
    form.setCommand(QStringLiteral("ExporttoExcel1"), [f] { exportForExcel(*f); });
    form.setCommand(QStringLiteral("ImportfromExcel1"), [f] {
        if (f->AskSaveChanges())
            importFromExcel(*f);
    });
    form.setCommand(QStringLiteral("NDataImport"), [f] {
        if (f->AskSaveChanges())
            dataImport(*f);
    });
    form.setCommand(QStringLiteral("ExportPluKey"), [f] { exportHotkeys(*f); });
    registerPrintCommands(form);
}

} // namespace itemdesk
