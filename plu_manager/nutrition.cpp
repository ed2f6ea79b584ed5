/*
 * Defines the nutrient units and range checks and the field layouts of the nutrient-element list
 * and the per-lfcode nutrition table, and reads and writes both tables as files under the
 * program's DB folder. A note file per sheet records the cleaned absolute path of the sheet that
 * owns its tables. When a sheet's table file is missing, the tables of a moved sheet with the same
 * file name are renamed over to it; failing that, a file named after the base name alone is used.
 * Loading turns rows into NutrientElement or NutritionRow values and collects unreadable files and
 * damaged ends in a problems list. Saving writes a whole table atomically.
 */
#include "plu_manager/nutrition.h"

#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/file_kinds.h"
#include "core/mem_table_file.h"
#include "plu_manager/itemdesk_db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace itemdesk {

QString NutrientUnitName(int unit)
{
    // Index 0 is empty, so unit 0 and any out-of-range unit give an empty name.
    static const char *const names[] = {"", "KJ", "g", "mg", "ug"};
    return unit >= 1 && unit <= 4 ? QString::fromLatin1(names[unit]) : QString();
}

int ContentDecimals(int unit)
{
    // Decimals a content keeps: none for KJ, one for g and mg, two for ug and for unknown units.
    switch (unit) {
    case 1: return 0;
    case 2:
    case 3: return 1;
    default: return 2;
    }
}

bool ContentFits(double content, int unit)
{
    // The scaled value must fit 16 bits. With grams, 6553.5 scales to 65535 and fits, while 6553.6
    // does not; with ug the limit is 655.35.
    return std::isfinite(content) && content >= 0
           && std::round(content * std::pow(10.0, ContentDecimals(unit))) <= 65535;
}

// NRV is compared in hundredths after rounding, so a value just above MaxNrv that rounds down to
// it still fits.
bool NrvFits(double nrv) { return std::isfinite(nrv) && nrv >= 0 && std::round(nrv * 100) <= MaxNrv * 100; }

QList<tmk::MemTableField> nutrientElementFields()
{
    // The field order matches the indexes load reads: 0 choice, 1 id, 2 name, 3 unit.
    return {{QStringLiteral("Choice"), tmk::MemTableField::Boolean, 2},
            {QStringLiteral("id"), tmk::MemTableField::Integer, 4},
            {QStringLiteral("name"), tmk::MemTableField::Text, 14},
            {QStringLiteral("Unit"), tmk::MemTableField::Integer, 4}};
}

QList<tmk::MemTableField> lfcodeNutritionFields()
{
    // The order matches r.value(0..4) in LfcodeNutritionTable::load and the list in toTable.
    return {{QStringLiteral("lfcode"), tmk::MemTableField::Text, 20},
            {QStringLiteral("ItemId"), tmk::MemTableField::Integer, 4},
            {QStringLiteral("content"), tmk::MemTableField::Real, 8},
            {QStringLiteral("NRV"), tmk::MemTableField::Real, 8},
            {QStringLiteral("flag"), tmk::MemTableField::Integer, 4}};
}

namespace {

// Index 0 is the set table and 1 the lfcode table, the same order as ownFiles in
// takeOverMovedTables.
const QString kTablePrefixes[2] = {QStringLiteral("NutritionSet_"), QStringLiteral("LfcodeNutrition_")};

QByteArray sheetPathNote(const QString &sheetFile)
{
    // The path is cleaned and absolute, so a relative spelling and an absolute spelling of one
    // sheet give the same bytes.
    return QDir::cleanPath(QFileInfo(sheetFile).absoluteFilePath()).toUtf8();
}

// The sheet path a note names (empty when there is none or it cannot be read).
QString notedSheet(const QString &note)
{
    QByteArray bytes;
    if (!tmk::files::readAll(note, bytes, nullptr, tmk::kinds::shortList()))
        return {};
    return QString::fromUtf8(bytes);
}

// Notes that the tables of the sheet's tag belong to it; written only when the note says
// otherwise. A note that cannot be written only loses the finding after a move.
void noteSheet(const QString &programDir, const QString &sheetFile)
{
    const QString note = NutritionSheetNoteFile(programDir, sheetFile);
    const QByteArray path = sheetPathNote(sheetFile);
    // Comparing first avoids rewriting the note on every read.
    if (notedSheet(note).toUtf8() != path)
        tmk::files::writeAtomic(note, path, nullptr);
}

// The tables of a sheet that was moved (or whose folder was): the tag of the sheet's base name
// whose note names a sheet of the same file name that is no longer there. Taken only when
// exactly one tag fits, by renaming its tables to the sheet's present names; a sheet still in
// its old place keeps its tables (a copied sheet gets none).
void takeOverMovedTables(const QString &programDir, const QString &sheetFile)
{
    const QFileInfo sheet(sheetFile);
    const QString ownNote = QFileInfo(NutritionSheetNoteFile(programDir, sheetFile)).fileName();
    // Note files are named NutritionSheet_<base>_<tag>.txt. The size check admits exactly eight
    // tag characters.
    const QString head = QStringLiteral("NutritionSheet_") + sheet.completeBaseName() + u'_';
    const QDir db(QDir(programDir).filePath(QStringLiteral("DB")));
    QStringList tags;
    for (const QString &name : db.entryList(QDir::Files)) {
        if (name == ownNote || !name.startsWith(head) || !name.endsWith(QLatin1String(".txt"))
            || name.size() != head.size() + 8 + 4)
            continue;
        const QString noted = notedSheet(db.filePath(name));
        // Skipped notes: those that cannot be read, those naming a sheet that still exists (a
        // sheet in place or the source of a copy), and those naming a different file name.
        if (noted.isEmpty() || QFileInfo::exists(noted) || QFileInfo(noted).fileName() != sheet.fileName())
            continue;
        tags << name.mid(head.size(), 8);
    }
    // With no candidate, or with several, nothing is taken.
    if (tags.size() != 1)
        return;
    const QString ownFiles[2] = {NutritionSetFileName(programDir, sheetFile), LfcodeNutritionFileName(programDir, sheetFile)};
    bool moved = false;
    for (int k = 0; k < 2; ++k) {
        const QString old = db.filePath(kTablePrefixes[k] + sheet.completeBaseName() + u'_' + tags[0] + QStringLiteral(".db"));
        // A table is renamed only when the sheet has none of its own, so existing tables are never
        // replaced. The two tables move independently.
        if (QFileInfo(old).isFile() && !QFileInfo::exists(ownFiles[k]) && QFile::rename(old, ownFiles[k]))
            moved = true;
    }
    if (!moved)
        return;
    // The new note is written before the old one is removed. If nothing moved, the old note stays.
    noteSheet(programDir, sheetFile);
    QFile::remove(db.filePath(head + tags[0] + QStringLiteral(".txt")));
}

QString fileToRead(const QString &current, const QString &programDir, const QString &sheetFile, const QString &prefix)
{
    // An empty name passes through without touching any note.
    if (current.isEmpty())
        return current;
    // After a take-over the existence check runs again, since the rename may have created the
    // file.
    if (!QFileInfo::exists(current))
        takeOverMovedTables(programDir, sheetFile);
    if (QFileInfo::exists(current)) {
        noteSheet(programDir, sheetFile);
        return current;
    }
    // An earlier version named the file after the sheet's file name alone.
    const QString earlier = tmk::files::findNoCase(
        programDir, QStringLiteral("DB/") + prefix + QFileInfo(sheetFile).completeBaseName() + QStringLiteral(".db"));
    // When the older name is missing too, the present name is returned, so the caller still gets
    // the path to write.
    return QFileInfo(earlier).isFile() ? earlier : current;
}

} // namespace

bool CopyNutritionTables(const QString &programDir, const QString &fromSheet, const QString &toSheet, QString *error)
{
    // Empty inputs, or two names for the same cleaned path, count as success with nothing copied.
    if (programDir.isEmpty() || fromSheet.trimmed().isEmpty() || toSheet.trimmed().isEmpty()
        || sheetPathNote(fromSheet) == sheetPathNote(toSheet))
        return true;
    // Sources go through the ToRead lookups, so a moved or older-named table is found; targets
    // always get the present names.
    const QString from[2] = {NutritionSetFileToRead(programDir, fromSheet), LfcodeNutritionFileToRead(programDir, fromSheet)};
    const QString to[2] = {NutritionSetFileName(programDir, toSheet), LfcodeNutritionFileName(programDir, toSheet)};
    bool any = false;
    for (int k = 0; k < 2; ++k) {
        // A missing source table is not an error. A failure on the second table leaves the first
        // one already written.
        if (!QFileInfo(from[k]).isFile())
            continue;
        QByteArray bytes;
        if (!tmk::files::readAll(from[k], bytes, error, tmk::kinds::tableFile())) {
            if (error)
                *error = tmk::files::namedReadError(from[k], *error);
            return false;
        }
        QDir().mkpath(QFileInfo(to[k]).absolutePath());
        if (!tmk::files::writeAtomic(to[k], bytes, error))
            return false;
        any = true;
    }
    // The note is written only when something was copied, so a copy of a sheet without tables gets
    // no note.
    if (any)
        noteSheet(programDir, toSheet);
    return true;
}

QString NutritionSetFileToRead(const QString &programDir, const QString &sheetFile)
{
    return fileToRead(NutritionSetFileName(programDir, sheetFile), programDir, sheetFile, QStringLiteral("NutritionSet_"));
}

QString LfcodeNutritionFileToRead(const QString &programDir, const QString &sheetFile)
{
    return fileToRead(LfcodeNutritionFileName(programDir, sheetFile), programDir, sheetFile,
                      QStringLiteral("LfcodeNutrition_"));
}

namespace {

// Reads a memory-table file. Returns false with the reason when it exists but cannot be taken;
// a damaged end is added to `problems`.
bool readTable(const QString &file, const QList<tmk::MemTableField> &fields, tmk::MemTable &table,
               QStringList &problems, QString *error, const QString &what)
{
    table = {};
    // A missing file gives an empty table and success. A dangling symlink is not treated as
    // missing, so readAll reports it.
    if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink())
        return true;
    const QString shown = QFileInfo(file).fileName();
    // A device or a pipe is never read, nor a file larger than any table.
    QByteArray stream;
    if (!tmk::files::readAll(file, stream, error, tmk::kinds::tableFile())) {
        if (error)
            *error = tmk::files::namedReadError(file, *error);
        return false;
    }
    QString reason;
    if (!tmk::readMemTable(stream, fields, table, &reason)) {
        // Cleared again so that a partly parsed table never reaches the caller.
        table = {};
        if (error)
            *error = QStringLiteral("%1: %2").arg(shown, reason);
        return false;
    }
    // The reader stops at a record it cannot finish; the same table written again is then
    // shorter than the file.
    if (tmk::writeMemTable(table).size() < stream.size())
        problems << QStringLiteral("%1: the file ends in a damaged record; the %2 %3 before it were loaded")
                        .arg(shown)
                        .arg(table.rows.size())
                        .arg(what);
    return true;
}

bool writeTable(const QString &file, const tmk::MemTable &table, QString *error)
{
    if (file.isEmpty()) {
        if (error)
            *error = QStringLiteral("The sheet has no file name");
        return false;
    }
    QDir().mkpath(QFileInfo(file).absolutePath());
    return tmk::files::writeAtomic(file, tmk::writeMemTable(table), error);
}

// Empty text is stored as null. On load, toByteArray turns null back into an empty string.
QVariant textValue(const QString &text) { return text.isEmpty() ? QVariant() : QVariant(tmk::toAnsi(text)); }

QList<int> parseIds(const QString &ids)
{
    QList<int> out;
    // For example, "3, 1,x,3" gives [3, 1]: parts that are not numbers and repeats are dropped,
    // and first-seen order is kept.
    for (const QString &part : ids.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int v = part.trimmed().toInt(&ok);
        if (ok && !out.contains(v))
            out << v;
    }
    return out;
}

} // namespace

void NutrientElementList::load(const QString &file, QStringList &problems)
{
    rows.clear();
    tmk::MemTable table;
    QString error;
    // A read failure becomes a problem entry rather than a failure, and the list stays empty.
    if (!readTable(file, nutrientElementFields(), table, problems, &error, QStringLiteral("nutrient elements"))) {
        problems << error;
        return;
    }
    QStringList badUnits;
    for (const QVariantList &r : table.rows) {
        NutrientElement e;
        e.choice = r.value(0).toBool();
        e.id = r.value(1).toInt();
        e.name = cutName(tmk::fromAnsi(r.value(2).toByteArray()));
        // A null unit means none (0). Units outside 0..4 are listed by id and reset to 0.
        e.unit = r.value(3).isNull() ? 0 : r.value(3).toInt();
        if (e.unit < 0 || e.unit > 4) {
            badUnits << QString::number(e.id);
            e.unit = 0;
        }
        rows << e;
    }
    if (!badUnits.isEmpty())
        problems << QStringLiteral("%1: elements with an unknown unit were shown without a unit: %2")
                        .arg(QFileInfo(file).fileName(), badUnits.join(QStringLiteral(", ")));
}

tmk::MemTable NutrientElementList::toTable() const
{
    tmk::MemTable t;
    t.fields = nutrientElementFields();
    for (const NutrientElement &e : rows)
        t.rows << QVariantList{e.choice, e.id, textValue(cutName(e.name)), e.unit >= 1 && e.unit <= 4 ? QVariant(e.unit) : QVariant()};
    return t;
}

bool NutrientElementList::save(const QString &file, QString *error) const { return writeTable(file, toTable(), error); }

void NutrientElementList::addDefaults()
{
    for (int id = 1; id <= DefaultCount; ++id)
        rows << NutrientElement{false, id, QString(), 0};
}

void NutrientElementList::tick(const QString &ids)
{
    const QList<int> chosen = parseIds(ids);
    // Every row's choice is replaced: rows whose ids are not given are unticked, and given ids
    // that have no row are ignored.
    for (NutrientElement &e : rows)
        e.choice = chosen.contains(e.id);
}

QString NutrientElementList::tickedIds() const
{
    QStringList out;
    for (const NutrientElement &e : rows)
        if (e.choice)
            out << QString::number(e.id);
    return out.join(u',');
}

const NutrientElement *NutrientElementList::find(int id) const
{
    // The pointer goes into rows and holds only until rows changes.
    for (const NutrientElement &e : rows)
        if (e.id == id)
            return &e;
    return nullptr;
}

bool LfcodeNutritionTable::load(const QString &file, QStringList &problems, QString *error)
{
    rows.clear();
    tmk::MemTable table;
    if (!readTable(file, lfcodeNutritionFields(), table, problems, error, QStringLiteral("nutrition rows")))
        return false;
    for (const QVariantList &r : table.rows) {
        NutritionRow n;
        // The lfcode is cut to MaxLfcodeLength both here and in toTable.
        n.lfcode = tmk::fromAnsi(r.value(0).toByteArray()).left(MaxLfcodeLength);
        n.itemId = r.value(1).toInt();
        n.content = r.value(2).toDouble();
        n.nrv = r.value(3).toDouble();
        n.flag = r.value(4).toInt();
        // Every row is kept as it is, the rows of every PLU being saved together: a row the
        // scale could not take is refused where it would be sent.
        rows << n;
    }
    return true;
}

tmk::MemTable LfcodeNutritionTable::toTable() const
{
    tmk::MemTable t;
    t.fields = lfcodeNutritionFields();
    for (const NutritionRow &n : rows)
        t.rows << QVariantList{textValue(n.lfcode.left(MaxLfcodeLength)), n.itemId, n.content, n.nrv, n.flag};
    return t;
}

bool LfcodeNutritionTable::save(const QString &file, QString *error) const { return writeTable(file, toTable(), error); }

QList<int> LfcodeNutritionTable::rowsOf(const QString &lfcode) const
{
    QList<int> out;
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].lfcode == lfcode)
            out << i;
    // The stable sort keeps file order among rows that share an item id.
    std::stable_sort(out.begin(), out.end(), [this](int a, int b) { return rows[a].itemId < rows[b].itemId; });
    return out;
}

QString LfcodeNutritionTable::idsOf(const QString &lfcode) const
{
    QStringList out;
    for (int i : rowsOf(lfcode))
        out << QString::number(rows[i].itemId);
    return out.join(u',');
}

void LfcodeNutritionTable::applyPick(const QString &lfcode, const QString &ids)
{
    const QList<int> chosen = parseIds(ids);
    // Rows of other lfcodes are untouched. If lfcode A has ids 1 and 2 and the pick is "2,3", then
    // 1 is removed, 2 keeps its values, and 3 is appended with zero content, NRV and flag.
    rows.removeIf([&](const NutritionRow &n) { return n.lfcode == lfcode && !chosen.contains(n.itemId); });
    QSet<int> present;
    for (const NutritionRow &n : rows)
        if (n.lfcode == lfcode)
            present.insert(n.itemId);
    for (int id : chosen)
        if (!present.contains(id))
            rows << NutritionRow{lfcode, id, 0, 0, 0};
}

} // namespace itemdesk
