/*
 * Patches the prices of an update file into its full sheet, turns non-sheet update files into PLU
 * lines through the PLU text import, moves sent files aside and turns INI message files into
 * message update files. PatchSheetPrices indexes the sheet lines by price key, patches or appends
 * each update line against that index, and writes the sheet only when something changed, in the
 * encoding it was read with. Every file is written with writeAtomic. MakeUpdateFile and
 * ConvertIniMessages report a failure through *error, as PatchSheetPrices does.
 */
#include "sheet_files.h"

#include "core/base/user_text.h"
#include "core/base/files.h"
#include "core/file_kinds.h"
#include "core/base/ini_file.h"
#include "core/base/rtl.h"
#include "core/language.h"
#include "core/plu_import.h"
#include "scale_link/transfer_run.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace tmk5824 {

using tmk::AnsiString;

namespace {

// The key a price update finds its sheet line by: the LF code and, for the barcode types that
// carry a weight or count in the item code (36..38), the code's last four digits.
using PriceKey = QPair<qint32, int>;
// Every line of a non-weighed barcode type has -1 as its second half, so the LF code alone
// decides. For type 37 with an item code ending "0250", LF 12 gives (12, 250). Non-numeric last
// digits give 0.
PriceKey priceKey(const tmk::TPlu &p)
{
    const bool codePart = p.BarcodeType >= 36 && p.BarcodeType <= 38;
    return {p.LfCode, codePart ? tmk::rtl::strToIntDef(QString::fromLatin1(p.Code.right(4)), 0) : -1};
}

} // namespace

bool PatchSheetPrices(const QString &updateFile, const tmk::PluLineOptions &options, StatusSink &status,
                      const tmk::LanguageFile &language, QString *error)
{
    const QFileInfo fi(updateFile);
    // completeBaseName drops only the last suffix, so "A.B.TXU" looks for "A.B.TXP" in the same
    // folder, found whatever its case.
    const QString sheetPath = tmk::files::findNoCase(fi.path(), fi.completeBaseName() + QStringLiteral(".TXP"));
    QList<AnsiString> update, sheet;
    if (!tmk::readUserAnsiLines(updateFile, update, error, tmk::kinds::pluSheet()))
        return false;
    // The sheet is written back the way it was read.
    tmk::UserTextEncoding sheetRead = tmk::UserTextEncoding::CodePage;
    // A missing sheet leaves the list empty, and sheetRead keeps the code page, which then is the
    // encoding of the new file.
    if (QFileInfo::exists(sheetPath)
        && !tmk::readUserAnsiLines(sheetPath, sheet, error, tmk::kinds::pluSheet(), &sheetRead))
        return false;

    status.addLine(language.LangStr(QStringLiteral("sIndexTXPFile")) + QStringLiteral("..."));
    QHash<PriceKey, int> index;
    // A sheet line that does not parse gets no index entry but stays in the sheet unchanged.
    for (int i = 0; i < sheet.size(); ++i) {
        tmk::TPlu p;
        if (tmk::ParsePluLine(sheet[i], options, p))
            index.insert(priceKey(p), i);   // a later line of the same key wins, as a search would find any
    }
    const QString modify = language.LangStr(QStringLiteral("sModifyTXPFile")) + QStringLiteral("...");
    const int total = int(update.size());
    status.showCount(modify, 0, total);
    bool changed = false;
    for (int u = 0; u < total; ++u) {
        // Progress every tenth line and on the last: 25 lines show 10, 20 and 25.
        if ((u + 1) % 10 == 0 || u + 1 == total)
            status.showCount(modify, u + 1, total);
        tmk::TPlu p;
        if (!tmk::ParsePluLine(update[u], options, p) || p.LfCode <= 0)
            continue;
        const auto it = index.constFind(priceKey(p));
        if (it == index.constEnd()) {
            // The appended line is indexed, so a later update line with the same key patches it
            // instead of appending a second copy.
            index.insert(priceKey(p), int(sheet.size()));
            sheet << update[u];
            changed = true;
            continue;
        }
        tmk::TPlu line;
        // This line parsed when the index was built, so the result is not checked again.
        tmk::ParsePluLine(sheet[*it], options, line);
        if (line.UnitPrice == p.UnitPrice)
            continue;
        line.UnitPrice = p.UnitPrice;
        // The parsed fields are rewritten with the new price, and any fields past the standard
        // layout are copied from the old text.
        sheet[*it] = tmk::FormatPluLine(line, options) + tmk::PluLineTrailingFields(sheet[*it]);
        changed = true;
    }
    // With nothing changed the file is not touched, so a second run with the same update file
    // writes nothing.
    if (!changed)
        return true;
    QByteArray bytes;
    QString why;
    // The text can be refused for the sheet's encoding; the refusal names the sheet file.
    if (!tmk::userTextToWrite(tmk::files::joinAnsiLines(sheet), bytes, &why, tmk::AnsiCodec::current(), sheetRead)) {
        if (error)
            *error = tmk::userTextFileRefusal(sheetPath, why);
        return false;
    }
    return tmk::files::writeAtomic(sheetPath, bytes, error);
}

QString MakeUpdateFile(const QString &file, const QString &workDir, const tmk::PluImportSettings &import,
                       QString *error)
{
    // The per-scale update files (UPLU + address) have no extension and are sheets as well.
    const QString ext = QFileInfo(file).suffix().toUpper();
    if (ext == QLatin1String("TXP") || ext == QLatin1String("TXU") || ext.isEmpty())
        return file;
    // The name, not the full path, is returned, and the import writes it into the work folder set
    // at 213.
    const QString name = QStringLiteral("updatefile.txm");
    const QString target = tmk::files::findNoCase(workDir, name);
    // Deleted first so that the existence check below sees only a file this import wrote.
    QFile::remove(target);
    QStringList lines;
    if (!tmk::readUserLines(tmk::files::mapWindowsPath(file, workDir), lines, error, tmk::kinds::pluList()))
        return QString();
    tmk::PluImportSettings s = import;
    s.workFolder = workDir;
    QList<tmk::LineError> errors;
    QString why;
    if (!tmk::ImportPluText(lines, name, s, &errors, &why)) {
        // When the import reports line errors, the first one is given with the file and its line
        // number, not the general reason.
        if (error)
            *error = errors.isEmpty() ? why
                                      : QStringLiteral("%1: line %2: %3").arg(file).arg(errors[0].line).arg(errors[0].message);
        return QString();
    }
    if (!QFileInfo::exists(target)) {
        if (error)
            *error = QStringLiteral("%1: no PLU line").arg(file);
        return QString();
    }
    return name;
}

bool MoveSentFile(const QString &source, const QString &destination)
{
    // Without this check the remove below would delete the very file that is to be moved.
    if (QFileInfo(source).absoluteFilePath() == QFileInfo(destination).absoluteFilePath())
        return true;
    QFile::remove(destination);
    // The source is removed only after a successful copy. The destination is already gone by then,
    // so a failed copy leaves no destination.
    return QFile::copy(source, destination) && QFile::remove(source);
}

bool ConvertIniMessages(const QString &ini, const QString &msu, QString *error)
{
    // Messages in INI form: read within the bound of a message file, and told when not read
    // (an empty .MSU would take the place of the messages).
    const tmk::IniFile file(ini, tmk::kinds::messageFile());
    if (const QString unread = file.readError(); !unread.isEmpty()) {
        if (error)
            *error = unread;
        return false;
    }
    const QString section = QStringLiteral("extra_text_ex");
    QList<AnsiString> out;
    for (const QString &key : file.readSection(section)) {
        AnsiString value = file.readBytes(section, key, AnsiString());
        // Done before the tag removal, which would otherwise strip "<br>" as a tag.
        value.replace("<br>", "\r\n");
        // Each tag is removed from "<" through ">", and an unclosed "<" removes the rest of the
        // value. The search goes on at the same position because the text moved up: "a<b>c"
        // becomes "ac".
        for (qsizetype open = value.indexOf('<'); open >= 0; open = value.indexOf('<', open)) {
            const qsizetype close = value.indexOf('>', open);
            value.remove(open, close < 0 ? value.size() - open : close - open + 1);
        }
        const QList<AnsiString> lines = value.split('\n');
        out << tmk::toAnsi(key);
        // Each key gets exactly 8 lines: shorter values are padded with empty lines and lines past
        // the eighth are dropped. A key thus takes 9 output lines.
        for (int i = 0; i < 8; ++i) {
            AnsiString l = i < lines.size() ? lines[i] : AnsiString();
            if (l.endsWith('\r'))
                l.chop(1);
            out << l;
        }
    }
    return tmk::files::writeAtomic(msu, tmk::files::joinAnsiLines(out), error);
}

} // namespace tmk5824
