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
    static const char *const names[] = {"", "KJ", "g", "mg", "ug"};
    return unit >= 1 && unit <= 4 ? QString::fromLatin1(names[unit]) : QString();
}

int ContentDecimals(int unit)
{
    switch (unit) {
    case 1: return 0;
    case 2:
    case 3: return 1;
    default: return 2;
    }
}

bool ContentFits(double content, int unit)
{
    return std::isfinite(content) && content >= 0
           && std::round(content * std::pow(10.0, ContentDecimals(unit))) <= 65535;
}

bool NrvFits(double nrv) { return std::isfinite(nrv) && nrv >= 0 && std::round(nrv * 100) <= MaxNrv * 100; }

QList<tmk::MemTableField> nutrientElementFields()
{
    return {{QStringLiteral("Choice"), tmk::MemTableField::Boolean, 2},
            {QStringLiteral("id"), tmk::MemTableField::Integer, 4},
            {QStringLiteral("name"), tmk::MemTableField::Text, 14},
            {QStringLiteral("Unit"), tmk::MemTableField::Integer, 4}};
}

QList<tmk::MemTableField> lfcodeNutritionFields()
{
    return {{QStringLiteral("lfcode"), tmk::MemTableField::Text, 20},
            {QStringLiteral("ItemId"), tmk::MemTableField::Integer, 4},
            {QStringLiteral("content"), tmk::MemTableField::Real, 8},
            {QStringLiteral("NRV"), tmk::MemTableField::Real, 8},
            {QStringLiteral("flag"), tmk::MemTableField::Integer, 4}};
}

namespace {

QString fileToRead(const QString &current, const QString &programDir, const QString &sheetFile, const QString &prefix)
{
    if (current.isEmpty() || QFileInfo::exists(current))
        return current;
    // An earlier version named the file after the sheet's file name alone.
    const QString earlier = tmk::files::findNoCase(
        programDir, QStringLiteral("DB/") + prefix + QFileInfo(sheetFile).completeBaseName() + QStringLiteral(".db"));
    return QFileInfo(earlier).isFile() ? earlier : current;
}

} // namespace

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

QVariant textValue(const QString &text) { return text.isEmpty() ? QVariant() : QVariant(tmk::toAnsi(text)); }

QList<int> parseIds(const QString &ids)
{
    QList<int> out;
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
