#include "sheet_file.h"
#include "core/base/files.h"
#include "core/plu_sheet.h"

#include <QFileInfo>

namespace itemdesk {

QString sheetSideFile(const QString &sheetPath, const QString &extension)
{
    const QFileInfo fi(sheetPath);
    return tmk::files::findNoCase(fi.absolutePath(), fi.completeBaseName() + extension);
}

bool OpenSheetFile(PluSheet &sheet, const QString &path, const tmk::PluLineOptions &options, QStringList *problems,
                   QString *error)
{
    QList<tmk::SheetRow> rows;
    QList<tmk::LineError> lineErrors;
    if (!tmk::readPluSheet(path, options, rows, &lineErrors, error))
        return false;
    QList<tmk::TPlu> plus;
    plus.reserve(rows.size());
    for (const tmk::SheetRow &r : rows)
        plus.append(r.plu);
    if (problems) {
        for (const tmk::LineError &e : lineErrors)
            *problems << QStringLiteral("Line %1: %2").arg(e.line).arg(e.message);
        if (plus.size() > SheetRowCount)
            *problems << QStringLiteral("The sheet has %1 lines; the first %2 are read.").arg(plus.size()).arg(SheetRowCount);
    }
    // Every line read is a PLU row: an update sheet's lines may carry no name ("-1" keeps it).
    sheet.loadRows(plus);
    sheet.messages.clear();
    sheet.sixteenLines = false;
    const QString msg = sheetSideFile(path, QStringLiteral(".MSG"));
    if (QFileInfo::exists(msg)) {
        tmk::MessageList list;
        QString msgError;
        if (tmk::LoadMessageFile(msg, list, &msgError)) {
            for (const tmk::AnsiString &m : list.messages) {
                QString text = sheetText(m);
                while (text.endsWith(QLatin1String("\r\n")))   // the list keeps no trailing empty lines
                    text.chop(2);
                sheet.messages << text;
            }
            while (sheet.messages.size() > SheetRowCount)
                sheet.messages.removeLast();
            sheet.sixteenLines = list.sixteenLines;
        } else if (problems) {
            *problems << msgError;
        }
    }
    sheet.ClearInfoTexts();
    const QString info = sheetSideFile(path, QStringLiteral(".INFO"));
    QList<QByteArray> infoLines;
    if (QFileInfo::exists(info) && tmk::files::readAnsiLines(info, infoLines)) {
        const tmk::InfoTexts t = tmk::parseInfoLines(infoLines, false);
        for (int i = 0; i < 3; ++i)
            sheet.infoTexts[i] = sheetText(t[i]);
    }
    QStringList rebateProblems;
    sheet.rebates.load(path, rebateProblems);
    if (problems)
        *problems << rebateProblems;
    sheet.setFileName(path);
    sheet.setModified(false);
    return true;
}

bool SaveSheetFile(PluSheet &sheet, const QString &path, const tmk::PluLineOptions &options, QString *error)
{
    int badRow = 0, badCol = 0;
    const QList<tmk::TPlu> plus = sheet.plusForFile(&badRow, &badCol);
    if (badRow) {
        if (error)
            *error = QStringLiteral("Row %1, column %2 holds no number.").arg(badRow).arg(badCol);
        return false;
    }
    if (!tmk::writePluSheet(path, plus, options, error))
        return false;
    QList<tmk::AnsiString> messages;
    for (const QString &m : sheet.messages)
        messages << sheetAnsi(m);
    const bool sixteen = sheet.sixteenLines;
    if (!tmk::files::writeAtomic(sheetSideFile(path, QStringLiteral(".MSG")),
                                 tmk::formatMessageFile(messages, sixteen ? 16 : 8, sixteen), error))
        return false;
    tmk::InfoTexts texts;
    for (int i = 0; i < 4; ++i)
        texts[i] = sheetAnsi(sheet.infoTexts[i]);
    if (!tmk::files::writeAtomic(sheetSideFile(path, QStringLiteral(".INFO")),
                                 tmk::files::joinAnsiLines(tmk::infoFileLines(texts, false)), error))
        return false;
    if (!sheet.rebates.save(path, error))
        return false;
    sheet.setFileName(path);
    sheet.setModified(false);
    return true;
}

} // namespace itemdesk
