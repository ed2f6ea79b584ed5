/*
 * Loads, edits and saves the department list as a mem-table file. load reads and parses the file,
 * keeps rows numbered 1..99 up to the 60-row cap, clamps the rates, cuts the names, and adds one
 * problem line for each kind of loss. toTable turns the rows back into a table, and save writes
 * that table in place of the file. add numbers a new row through NextFieldValue on the table built
 * from the current rows.
 */
#include "plu_manager/department_list.h"

#include "plu_manager/itemdesk_db.h"

#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/file_kinds.h"
#include "core/mem_table_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace itemdesk {

void DepartmentList::load(const QString &file, QStringList &problems)
{
    rows.clear();
    // A dangling symbolic link is not treated as missing, so its read fails below and is reported.
    if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink())
        return;
    const QString shown = QFileInfo(file).fileName();
    // Refused before it is read: a device, a pipe, a file larger than any department table.
    QString error;
    QByteArray stream;
    if (!tmk::files::readAll(file, stream, &error, tmk::kinds::departmentTable())) {
        problems << tmk::files::namedReadError(file, error);
        return;
    }
    tmk::MemTable table;
    if (!tmk::readMemTable(stream, tmk::departmentFields(), table, &error)) {
        problems << QStringLiteral("%1: %2").arg(shown, error);
        return;
    }
    // The reader stops at a record it cannot finish; the same table written again is then
    // shorter than the file.
    if (tmk::writeMemTable(table).size() < stream.size())
        problems << QStringLiteral("%1: the file ends in a damaged record; the %2 departments before it were loaded")
                        .arg(shown)
                        .arg(table.rows.size());
    QStringList outOfRange;
    int overLimit = 0;
    for (const QVariantList &r : table.rows) {
        Department d;
        const QVariant id = r.value(0);
        // A null number becomes 0, so it is listed among the out-of-range numbers.
        d.id = id.isNull() ? 0 : id.toInt();
        // The range test comes before the count, so out-of-range rows never take one of the 60
        // places.
        if (d.id < MinId || d.id > MaxId) {
            outOfRange << QString::number(d.id);
            continue;
        }
        if (rows.size() >= MaxDepartments) {
            ++overLimit;
            continue;
        }
        d.name = cutName(tmk::fromAnsi(r.value(1).toByteArray()));
        d.printId = r.value(2).toBool();
        d.printName = r.value(3).toBool();
        // Rates outside 0..99.99 are clamped with no problem line reported.
        d.cgst = std::clamp(r.value(4).toDouble(), 0.0, 99.99);
        d.sgst = std::clamp(r.value(5).toDouble(), 0.0, 99.99);
        rows << d;
    }
    if (!outOfRange.isEmpty())
        problems << QStringLiteral("%1: departments numbered outside %2..%3 were left out: %4")
                        .arg(shown)
                        .arg(MinId)
                        .arg(MaxId)
                        .arg(outOfRange.join(QStringLiteral(", ")));
    if (overLimit > 0)
        problems << QStringLiteral("%1: only the first %2 departments were loaded (%3 more left out)")
                        .arg(shown)
                        .arg(MaxDepartments)
                        .arg(overLimit);
}

tmk::MemTable DepartmentList::toTable() const
{
    tmk::MemTable t;
    t.fields = tmk::departmentFields();
    for (const Department &d : rows) {
        const QString name = cutName(d.name);
        // An empty name is stored as a null field rather than as empty bytes.
        t.rows << QVariantList{d.id, name.isEmpty() ? QVariant() : QVariant(tmk::toAnsi(name)), d.printId,
                               d.printName, d.cgst, d.sgst};
    }
    return t;
}

bool DepartmentList::save(const QString &file, QString *error) const
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    return tmk::files::writeAtomic(file, tmk::writeMemTable(toTable()), error);
}

void DepartmentList::addDefaults()
{
    // On a non-empty list, the numbering continues from the largest number, and add stops adding
    // at 60 without a report.
    for (int i = 0; i < 10; ++i)
        add();
}

bool DepartmentList::add()
{
    if (rows.size() >= MaxDepartments)
        return false;
    Department d;
    // The table is rebuilt on each call, so each of addDefaults' ten calls sees the rows added
    // before it.
    d.id = NextFieldValue(toTable(), QStringLiteral("DeptId"));
    rows << d;
    return true;
}

void DepartmentList::remove(int index)
{
    // An index outside the list is ignored.
    if (index >= 0 && index < rows.size())
        rows.removeAt(index);
}

std::optional<int> DepartmentList::firstDuplicate() const
{
    // Ids 7, 5, 5 give 5, and ids 5, 7, 5 also give 5: the first row that has any match anywhere
    // wins.
    for (int i = 0; i < rows.size(); ++i)
        for (int j = 0; j < rows.size(); ++j)
            if (i != j && rows[i].id == rows[j].id)
                return rows[i].id;
    return std::nullopt;
}

QList<Department> DepartmentList::byNumber() const
{
    QList<Department> sorted = rows;
    // A stable sort keeps rows that share a number in their list order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Department &a, const Department &b) { return a.id < b.id; });
    return sorted;
}

} // namespace itemdesk
