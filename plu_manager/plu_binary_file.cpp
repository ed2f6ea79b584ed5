/*
 * Converts a PluSheet to and from the bytes of a binary .PLU file through the tmk::wire codec.
 * Encoding takes the sheet's messages, PLU records and three information texts, cuts long texts
 * and reports each cut as a warning. Decoding empties the sheet, checks the mark and version and
 * then decodes; any refusal leaves the sheet empty and gives the reason. A version-255 file whose
 * records look wrong is decoded a second time with the old 112-byte layout. ReadPluBinary and
 * WritePluBinary wrap these with file reading and writing.
 */
#include "plu_binary_file.h"
#include "plu_manager/itemdesk_startup.h"

#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/file_kinds.h"
#include "core/plu_file.h"
#include "core/records.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>
#include <cstring>

namespace itemdesk {

namespace {

// A NUL-ended text of at most 255 bytes (the file's 256); false when it had to be cut.
bool fileText(const QString &text, QByteArray &out)
{
    const QByteArray ansi = sheetAnsi(text);
    out = tmk::AnsiCodec::current().cut(ansi, tmk::wire::kPluFileTextSize - 1);
    // False exactly when the cut dropped bytes, which encodePluBinary turns into a warning.
    return out.size() == ansi.size();
}

// A text as the file holds it: up to its 00h, at most 255 bytes.
QString textOf(const QByteArray &rec)
{
    const qsizetype nul = rec.indexOf('\0');
    // Without a NUL, the text is taken to at most 255 bytes rather than the whole field.
    return sheetText(rec.left(nul < 0 ? std::min<qsizetype>(rec.size(), tmk::wire::kPluFileTextSize - 1) : nul));
}

bool readsAsRecord(const tmk::TPlu &p)
{
    // decodePluBinary takes a version-255 record with a unit outside 0..12 or a package type
    // outside 0..5 as a sign that the file holds old records.
    return p.WeightUnit >= 0 && p.WeightUnit <= 12 && p.PackageType >= 0 && p.PackageType <= 5;
}

} // namespace

bool encodePluBinary(const PluSheet &sheet, QByteArray &bytes, QStringList *warnings, QString *error)
{
    int badRow = 0, badCol = 0;
    // plusForFile reports the first row and column it could not make a record from; a nonzero row
    // refuses the sheet before any bytes are produced.
    const QList<tmk::TPlu> plus = sheet.plusForFile(&badRow, &badCol);
    if (badRow) {
        if (error)
            *error = ItemdeskText("sRowColumnNoNumber", {badRow, badCol});
        return false;
    }
    tmk::wire::PluFile file;
    file.version = kPluBinaryVersion;
    const int m = std::min<int>(sheet.messages.size(), SheetRowCount);
    for (int i = 0; i < m; ++i) {
        file.messages << QByteArray();
        if (!fileText(sheet.messages.at(i), file.messages.last()) && warnings)
            *warnings << QStringLiteral("Message %1 is longer than 255 characters; the .PLU file keeps the first 255.").arg(i + 1);
    }
    for (tmk::TPlu p : plus) {
        p.BarcodeFlag = 0;   // reserved in this file
        file.plus << p;
    }
    for (int i = 0; i < 3; ++i)
        if (!fileText(sheet.infoTexts[i], file.info[size_t(i)]) && warnings)
            *warnings << QStringLiteral("Information text %1 is longer than 255 characters; the .PLU file keeps the first 255.").arg(i + 1);
    // Only a warning: the bytes are still produced and true is returned.
    if (warnings && sheet.sixteenLines)
        *warnings << QStringLiteral("The .PLU file does not keep the 16-line message form.");
    bytes = tmk::wire::encodePluFile(file);
    return true;
}

bool decodePluBinary(PluSheet &sheet, const QByteArray &bytes, QString *error)
{
    // Every refusal goes through here, so the caller never sees a partly filled sheet.
    auto fail = [&](const QString &why) {
        sheet.InitStringGrid();
        sheet.messages.clear();
        if (error)
            *error = why;
        return false;
    };
    sheet.InitStringGrid();
    sheet.messages.clear();
    // Every .PLU file starts with "PL" and its version: a file of zeros or of another kind read
    // as records would be an empty sheet, and a save would then replace the file with it.
    switch (tmk::wire::pluFileHeaderFault(bytes)) {
    case tmk::wire::PluFileRead::NoMark:
        return fail(QStringLiteral("It does not start with the mark PL of a .PLU file, so it is not read."));
    case tmk::wire::PluFileRead::EndsInHeader:
        return fail(QStringLiteral("The file is too short for a .PLU file (%1 bytes).").arg(bytes.size()));
    default:
        break;
    }
    const int version = tmk::wire::pluFileVersion(bytes);
    // TMK5824's own version: its records are not this program's, and reading them as such gives
    // wrong rows.
    if (version == tmk::wire::kPluFileTmk5824)
        return fail(QStringLiteral("This .PLU file is of version %1, which TMK5824 writes; Itemdesk reads versions %2 and %3.")
                        .arg(version).arg(kPluBinaryVersion).arg(kPluBinaryOldVersion));
    if (version != kPluBinaryVersion && version != kPluBinaryOldVersion)
        return fail(QStringLiteral("This .PLU file is of version %1; Itemdesk reads versions %2 and %3.")
                        .arg(version).arg(kPluBinaryVersion).arg(kPluBinaryOldVersion));
    using Read = tmk::wire::PluFileRead;
    // A version-241 file sets old on both passes, so readsAsRecord and the retry never apply and
    // it returns on the first pass. A version-255 file is retried as 241 on the second pass when
    // its length fits 112-byte records or a decoded record fails readsAsRecord. A fault on that
    // pass ends in the general refusal after the loop.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Each pass starts from an empty sheet, so nothing of a discarded first pass remains.
        sheet.InitStringGrid();
        sheet.messages.clear();
        const bool old = version == kPluBinaryOldVersion || attempt == 1;
        tmk::wire::PluFile file;
        const Read read = tmk::wire::decodePluFile(bytes, old ? kPluBinaryOldVersion : kPluBinaryVersion, file);
        const int m = read.messageCount, n = read.pluCount;
        if (m > SheetRowCount)
            return fail(QStringLiteral("The file claims %1 messages; at most %2 are possible.").arg(m).arg(SheetRowCount));
        if (read.fault == Read::EndsInMessages)
            return fail(QStringLiteral("The file ends inside its %1 messages.").arg(m));
        if (read.fault == Read::EndsInCount)
            return fail(QStringLiteral("The file ends after its %1 messages, before its count of PLUs.").arg(m));
        if (n > SheetRowCount)
            return fail(QStringLiteral("The file claims %1 PLUs; 0 to %2 are possible.").arg(n).arg(SheetRowCount));
        // Version-255 records that are 112 bytes long, to the byte: read as old records.
        if (!old && read.fault != Read::None && bytes.size() == tmk::wire::pluFileSize(m, n, kPluBinaryOldVersion))
            continue;
        // On the second pass a fault skips the specific messages below.
        if (read.fault != Read::None && attempt == 1)
            break;
        const QString sizes = QStringLiteral("it has %1 bytes; its %2 messages and %3 PLUs take %4.")
                                  .arg(read.size).arg(m).arg(n).arg(read.statedSize);
        if (read.fault == Read::EndsInRecords)
            return fail(QStringLiteral("The file ends inside its %1 PLU records: %2").arg(n).arg(sizes));
        if (read.fault == Read::EndsInInfo)
            return fail(QStringLiteral("The file ends inside its three information texts: %1").arg(sizes));
        if (read.fault == Read::Longer)
            return fail(QStringLiteral("The file is longer than its counts state: %1").arg(sizes));
        for (const QByteArray &text : file.messages)
            sheet.messages << textOf(text);
        sheet.noteMessageLines();   // the file keeps no 16-line flag
        bool sound = true;
        // BarcodeFlag and DateText are cleared on every decoded record, so neither is taken from
        // the file.
        for (tmk::TPlu &p : file.plus) {
            p.BarcodeFlag = 0;
            p.DateText.clear();
            sound = sound && (old || readsAsRecord(p));
        }
        // One implausible record sends a version-255 file to the second pass, which empties the
        // messages already put in the sheet.
        if (!sound)
            continue;
        if (old) {
            // The old record has no hotkey, PCS type, multi-label, rebate or later columns:
            // those cells keep their defaults.
            for (int i = 0; i < n; ++i) {
                sheet.ResetRows(i + 1, i + 1);
                // The old record carries no hotkey, so the hotkey left by ResetRows is saved
                // before PluToGridRow and written back after it, and the row keeps its default.
                const QString hotkey = sheet.cell(ColHotkey, i + 1);
                sheet.PluToGridRow(file.plus.at(i), i + 1);
                sheet.setCell(ColHotkey, i + 1, hotkey);
            }
            sheet.setPluCount(n);
        } else {
            sheet.loadRows(file.plus);
        }
        for (int i = 0; i < 3; ++i)
            sheet.infoTexts[size_t(i)] = textOf(file.info[size_t(i)]);
        return true;
    }
    return fail(QStringLiteral("The PLU records can be read neither as version 255 nor as version 241."));
}

bool ReadPluBinary(PluSheet &sheet, const QString &path, QStringList *, QString *error)
{
    QByteArray bytes;
    if (!tmk::files::readAll(path, bytes, error, tmk::kinds::binaryPluFile()))
        return false;
    QString why;
    // The reason is prefixed with the file's native path so the message names the file.
    if (!decodePluBinary(sheet, bytes, &why)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
        return false;
    }
    return true;
}

bool WritePluBinary(PluSheet &sheet, const QString &path, QString *error, QStringList *warnings)
{
    QByteArray bytes;
    // Nothing is written when encoding refuses the sheet, so an existing file stays as it was.
    if (!encodePluBinary(sheet, bytes, warnings, error))
        return false;
    return tmk::files::writeAtomic(path, bytes, error);
}

} // namespace itemdesk
