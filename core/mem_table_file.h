#pragma once
// The memory-table file the PLU manager keeps its department list (DB/DeptSet.db) and its
// nutrition tables in: "Ver", the version 1.91 as a double, the stored fields (size, type,
// name) and then the records one after the other, all little endian. Both programs read it;
// the PLU manager writes it.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

namespace tmk {

struct MemTableField {
    // DateTime (a QDateTime value) is for tables kept in memory only; the files never hold it.
    enum Type : qint16 { Text = 1, Integer = 3, Boolean = 5, Real = 6, DateTime = 11 };
    QString name;
    qint16 type = Integer;
    qint32 size = 4;     // characters of a text field; bytes of the other kinds (4, 2, 8)
};

// A table as the file holds it. A value is a null QVariant when empty, else a QByteArray
// (text, ANSI bytes), an int (integer), a bool (Boolean) or a double (real).
struct MemTable {
    QList<MemTableField> fields;
    QList<QVariantList> rows;

    int fieldIndex(const QString &name) const;   // -1 when the table has no such field
};

// Reads the stream into a table with the given fields: stored fields are matched by name (a
// stored field the table lacks is passed over, a field the file lacks stays empty), and the
// records are read up to the end of the stream (a record cut short at the end is dropped).
// False with "The data is incorrect" for a stream that is not such a file: counts and lengths
// that the bytes left cannot hold, a negative length, records after a table of no fields.
bool readMemTable(const QByteArray &stream, const QList<MemTableField> &fields, MemTable &table, QString *error = nullptr);
// The stream of a table, in version 1.91.
QByteArray writeMemTable(const MemTable &table);

// The PLU manager's department list: DeptId, DeptName (14), IsPrintDeptId, IsPrintDeptName,
// CGST, SGST.
QList<MemTableField> departmentFields();

} // namespace tmk
