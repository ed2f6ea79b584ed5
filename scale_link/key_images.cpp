/*
 * Turns a key file into the list of LF codes for the scale's keys, writes it as the key image and
 * sends it. ReadKeyList reads and pads the table, can overlay custom functions from the database,
 * and reports problem lines as notes. BuildKeyImage deletes the old image before calling it, so a
 * refused file leaves no image. SendKeys passes the notes to the status sink and sends only when
 * the build succeeded. BuildKeyTable is a separate path that derives a .Key table from a
 * tab-separated PLU sheet.
 */
#include "key_images.h"

#include "core/lang_fmt.h"
#include "core/base/files.h"
#include "core/base/user_text.h"
#include "core/file_kinds.h"
#include "core/data_module.h"
#include "core/key_records.h"
#include "core/scale_packing.h"
#include "core/sqlite_db.h"
#include "scale_link/download_images.h"
#include "scale_link/transfer_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tmk5824 {

namespace {

// Upper bound on the sheet rows BuildKeyTable collects; reading stops at this many.
constexpr int kMaxSheetLines = 65536;

// Stores the message when a sink was given and returns false, so callers can return its result
// directly.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Surrounding whitespace is ignored. `value` is written even when parsing fails, and toLongLong
// gives 0 in that case.
bool readNumber(const QByteArray &text, qint64 &value)
{
    bool ok = false;
    value = text.trimmed().toLongLong(&ok);
    return ok;
}

QString imagePath(const QString &programDir)
{
    // Looked up case-insensitively in the program folder under the file name of the hotkey
    // download item.
    return tmk::files::findNoCase(programDir, QString::fromLatin1(kDownloadImages[ImgHotkey].file));
}

} // namespace

bool ReadKeyList(const QString &keyFile, const KeyImageSettings &settings, QList<qint32> &codes, QString *error,
                 QStringList *notes, int *refused)
{
    // Outputs are reset first, so a refusal leaves no stale codes or count.
    codes.clear();
    if (refused)
        *refused = 0;
    const QFileInfo info(keyFile);
    // With no key file the result is the identity table: key 1 calls LF code 1, and so on up to
    // key kKeyCount.
    if (keyFile.isEmpty() || !info.exists()) {
        for (int k = 0; k < kKeyCount; ++k)
            codes << k + 1;
        return true;
    }
    const QString name = info.fileName();
    // A .HotKey layout (or any other file) read as a key table would give an empty table.
    if (info.suffix().compare(QLatin1String("key"), Qt::CaseInsensitive) != 0)
        return fail(error, tmk::LangFmtOr(settings.language, QStringLiteral("sNotAKeyTable"),
                                          QStringLiteral("%s is not a key table (.Key file); the keys are not sent."), {name}));
    QList<QByteArray> lines;
    QString why;
    if (!tmk::files::readAnsiLines(keyFile, lines, &why, tmk::kinds::keyTable()))
        return fail(error, tmk::LangFmtOr(settings.language, QStringLiteral("sFileCannotBeRead"),
                                          QStringLiteral("%s cannot be read: %s"), {name, why}));
    // Blank lines after the table are no keys.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    // The table is the file's first 224 lines, completed with "-1" (no key) up to 224.
    if (lines.size() != kKeyCount && notes)
        *notes << (lines.size() < kKeyCount
                       ? tmk::LangFmtOr(settings.language, QStringLiteral("sKeyTableShort"),
                                        QStringLiteral("%s has %d lines instead of %d; the keys after its last line get no PLU."),
                                        {name, int(lines.size()), kKeyCount})
                       : tmk::LangFmtOr(settings.language, QStringLiteral("sKeyTableLong"),
                                        QStringLiteral("%s has %d lines instead of %d; the lines after the table are not sent."),
                                        {name, int(lines.size()), kKeyCount}));
    QStringList keys;
    for (const QByteArray &l : lines.mid(0, kKeyCount))
        keys << QString::fromLatin1(l.trimmed());
    while (keys.size() < kKeyCount)
        keys << QStringLiteral("-1");
    // Custom functions overwrite entries of `keys` only when they are switched on and the database
    // path is a regular file. Any database error refuses the whole file rather than sending keys
    // without their functions.
    if (settings.customFunctions && QFileInfo(settings.databasePath).isFile()) {
        try {
            tmk::SqliteDb db;
            db.open(settings.databasePath, 5000, tmk::SqliteDb::Missing::Refuse);
            tmk::loadHotkeyFunctions(db, keys);
        } catch (const tmk::DbError &e) {
            return fail(error, tmk::LangFmtOr(settings.language, QStringLiteral("sCustomKeysUnread"),
                                              QStringLiteral("The custom key functions cannot be read: %s"),
                                              {QString::fromUtf8(e.what())}));
        }
    }
    // A line that is no LF code the scale can hold calls up LF code 0 (no PLU); each one is told,
    // and the other keys go as they are.
    constexpr int kToldLines = 10;
    // Counts the lines that are no LF code. Only the first kToldLines get a note of their own, and
    // the rest are summed in one note after the loop.
    int bad = 0;
    for (int k = 0; k < kKeyCount; ++k) {
        const std::optional<qint32> v = tmk::wire::keyValue(keys[k].toLatin1());
        // ++bad runs only when notes is non-null, so without notes bad stays 0 and the summary
        // note is skipped. With 15 bad lines there are 10 line notes, then one note for "5 more".
        if (!v && notes && ++bad <= kToldLines)
            *notes << tmk::LangFmtOr(settings.language, QStringLiteral("sKeyLineNoLfCode"),
                                     QStringLiteral("%s, line %d: \"%s\" is no LF code; that key is sent as LF code 0."),
                                     {name, k + 1, keys[k]});
        // A code longer than the scale's LF codes would reach it as a free key: told, counted.
        quint8 packed[5] = {};
        // The packed bytes are not used; only whether the code fits lfcodeLen matters. The code
        // itself is still appended below.
        if (v && !tmk::PackKeyCode(*v, settings.lfcodeLen, packed)) {
            if (refused)
                ++*refused;
            if (notes) {
                const QString english = QStringLiteral("%s, line %d: the LF code %d does not fit the scale's LF codes "
                                                       "(LfcodeLen %d); that key gets no PLU.");
                const std::initializer_list<tmk::rtl::FmtArg> args{name, k + 1, qint64(*v), settings.lfcodeLen};
                *notes << tmk::LangFmtOr(settings.language, QStringLiteral("sKeyCodeTooLong"), english, args);
            }
        }
        // A missing value becomes 0, while a code that did not fit is kept as it was read.
        codes << v.value_or(0);
    }
    if (notes && bad > kToldLines)
        *notes << tmk::LangFmtOr(settings.language, QStringLiteral("sKeyLinesNoLfCode"),
                                 QStringLiteral("%s: %d more lines are no LF code; those keys are sent as LF code 0."),
                                 {name, bad - kToldLines});
    return true;
}

bool BuildKeyImage(const QString &programDir, const QString &keyFile, int pluType, const KeyImageSettings &settings,
                   QString *error, QStringList *notes, int *refused)
{
    // Removed before the key file is read, so a refused or unreadable file leaves no image for
    // SendImageFile.
    QFile::remove(imagePath(programDir));
    QList<qint32> codes;
    if (!ReadKeyList(keyFile, settings, codes, error, notes, refused))
        return false;
    // The PLU type only chooses whether the records take the no-limit form.
    return tmk::files::writeAtomic(imagePath(programDir), tmk::wire::keyRecords(codes, pluType == kPluTypeNoLimit, settings.lfcodeLen), error);
}

QString BuildKeyTable(const QString &sheetPath, const QString &workDir, QString *error, const tmk::LanguageFile *language)
{
    const QString out = QDir(workDir).filePath(QString::fromLatin1(kTempKeyTableName));
    // A table from an earlier run is removed first, so a failure leaves none behind.
    QFile::remove(out);
    QList<QByteArray> lines;
    QString why;
    if (!tmk::readUserAnsiLines(sheetPath, lines, &why, tmk::kinds::pluSheet())) {
        fail(error, tmk::LangFmtOr(language, QStringLiteral("sFileCannotBeRead"), QStringLiteral("%s cannot be read: %s"),
                                   {QFileInfo(sheetPath).fileName(), why}));
        return {};
    }
    // Every key starts as -1 (no key); only the keys the sheet names are filled in.
    QList<QByteArray> keys(kKeyCount, QByteArrayLiteral("-1"));
    // The sheet's lines up to the first one of fewer than five fields.
    QList<QList<QByteArray>> rows;
    // Blank lines are skipped. The first line with fewer than five tab-separated fields ends the
    // sheet, and so does reaching kMaxSheetLines.
    for (const QByteArray &line : lines) {
        if (rows.size() >= kMaxSheetLines)
            break;
        if (line.trimmed().isEmpty())
            continue;
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 5)
            break;
        rows << fields;
    }
    bool named = false;
    // Field 0 is the hotkey number and field 2 the LF code. A row "3\tx\t120\t.\t." puts 120 on
    // key 3 (index 2). A hotkey outside 1..kKeyCount is ignored, but one that is not a number
    // aborts the whole table. A later row that names the same key overwrites an earlier one.
    for (int i = 0; i < rows.size(); ++i) {
        qint64 hotkey = 0;
        if (!readNumber(rows[i][0], hotkey)) {
            fail(error, tmk::LangFmtOr(language, QStringLiteral("sHotkeyNoNumber"),
                                       QStringLiteral("%s, line %d: the hotkey \"%s\" is no number."),
                                       {QFileInfo(sheetPath).fileName(), i + 1, QString::fromLatin1(rows[i][0].trimmed())}));
            return {};
        }
        if (hotkey >= 1 && hotkey <= kKeyCount) {
            keys[int(hotkey - 1)] = rows[i][2].trimmed();
            named = true;
        }
    }
    // Used only when no row named a key: each LF code from 1 to kKeyCount goes on the key of the
    // same number, so code 5 lands on key 5. Codes that are not numbers are skipped here.
    if (!named) {
        for (const QList<QByteArray> &r : rows) {
            qint64 lf = 0;
            if (readNumber(r[2], lf) && lf >= 1 && lf <= kKeyCount)
                keys[int(lf - 1)] = r[2].trimmed();
        }
    }
    if (!tmk::files::writeAtomic(out, tmk::files::joinAnsiLines(keys), error))
        return {};
    return out;
}

bool SendKeys(ScaleTransfer &transfer, const ScaleProfile &profile, const QString &programDir,
              const QString &keyFile, const KeyImageSettings &settings, StatusSink &status)
{
    // Only a named file that is missing is reported; an empty name gives the identity table
    // without a line.
    if (!keyFile.isEmpty() && !QFileInfo::exists(keyFile))
        status.addLine(tmk::LangFmtOr(settings.language, QStringLiteral("sKeyFileMissingPlainKeys"),
                                      QStringLiteral("The key file %s does not exist; key n calls up LF code n."), {keyFile}));
    QString error;
    QStringList notes;
    int refused = 0;
    const bool built = BuildKeyImage(programDir, keyFile, profile.PluType, settings, &error, &notes, &refused);
    // Notes are shown even when the build fails, and they come before the error line.
    for (const QString &n : std::as_const(notes))
        status.addLine(n);
    if (!built) {
        status.addLine(error);
        return false;
    }
    // Refused codes make the result false even after a successful send, so the table still goes
    // out while the caller sees a failure.
    return transfer.SendImageFile(ImgHotkey) && refused == 0;
}

} // namespace tmk5824
