/*
 * Reads and writes the memory-table stream described in the header. writeMemTable lays out the
 * head, each field's size, type and zero-ended Latin-1 name, then each record field by field.
 * readMemTable walks the same layout through a Reader whose every read is bounded by the bytes
 * left, maps the stored fields onto the caller's fields by name, and gathers records until the
 * stream ends. Each refusal goes through fail, which sets the one shared error text.
 */
#include "core/mem_table_file.h"

#include <QtEndian>
#include <cstring>

namespace tmk {

namespace {

const QString kIncorrect = QStringLiteral("The data is incorrect");

// A forward cursor over a byte array it only refers to, so the array must outlive the reader.
// has() refuses a negative count and any count past the end, so get() and bytes() leave the cursor
// where it was when they fail.
class Reader {
public:
    explicit Reader(const QByteArray &b) : m_b(b) {}
    bool has(qint64 n) const { return n >= 0 && m_at + n <= m_b.size(); }
    template <typename T>
    bool get(T &v)
    {
        if (!has(sizeof(T)))
            return false;
        std::memcpy(&v, m_b.constData() + m_at, sizeof(T));
        v = qFromLittleEndian(v);
        m_at += sizeof(T);
        return true;
    }
    bool bytes(qint64 n, QByteArray &out)
    {
        if (!has(n))
            return false;
        out = m_b.mid(m_at, n);
        m_at += n;
        return true;
    }
    bool atEnd() const { return m_at >= m_b.size(); }
    qint64 left() const { return m_b.size() - m_at; }

private:
    const QByteArray &m_b;
    qint64 m_at = 0;
};

template <typename T>
void put(QByteArray &out, T v)
{
    v = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&v), sizeof(T));
}

// Returns false, so a refusal reads as `return fail(error)`; a null error pointer is allowed.
bool fail(QString *error)
{
    if (error)
        *error = kIncorrect;
    return false;
}

} // namespace

// The match ignores case and the first match wins: "deptid" finds DeptId.
int MemTable::fieldIndex(const QString &name) const
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool readMemTable(const QByteArray &stream, const QList<MemTableField> &fields, MemTable &table, QString *error)
{
    // The table is reset before any read, so rows of an earlier table never remain in it.
    table = MemTable{fields, {}};
    Reader r(stream);
    QByteArray magic;
    double version = 0;
    qint32 count = 0;
    // A field descriptor takes at least 9 bytes (size, type, name length, a name of one byte).
    if (!r.bytes(3, magic) || magic != "Ver" || !r.get(version) || !r.get(count) || count < 0 || count > 4096
        || count * qint64(9) > r.left())
        return fail(error);
    // Records of no fields would take no bytes: a table without fields holds nothing more.
    if (count == 0)
        return r.atEnd() || fail(error);
    // One entry per stored field, in stream order, because records follow the stored order. target
    // is the index of the caller's field with the same name, or -1.
    struct Stored { qint32 size; qint16 type; int target; };
    QList<Stored> stored;
    for (qint32 i = 0; i < count; ++i) {
        Stored s{};
        qint16 nameLength = 0;
        QByteArray name;
        if (!r.get(s.size) || !r.get(s.type) || !r.get(nameLength) || nameLength < 1 || nameLength > 255
            || !r.bytes(nameLength, name))
            return fail(error);
        const bool fixed = s.type == MemTableField::Integer || s.type == MemTableField::Boolean || s.type == MemTableField::Real;
        if (s.size < 0 || (s.type != MemTableField::Text && s.size > 8) || (fixed && s.size == 0))
            return fail(error);
        // The stored length counts the ending zero: "DeptId" is stored with length 7, and left(6)
        // gives the name back.
        s.target = table.fieldIndex(QString::fromLatin1(name.left(nameLength - 1)));
        stored << s;
    }
    // Every record takes at least one byte per stored field, so the loop ends with the stream.
    while (!r.atEnd()) {
        // Each row is as wide as the caller's fields and starts all null, so a field the stream
        // lacks stays empty.
        QVariantList row(fields.size());
        for (const Stored &s : stored) {
            quint8 hasValue = 0;
            QVariant v;
            QByteArray raw;
            // A text value is a presence byte, then a length and the bytes only when present; an
            // empty text has no length in the stream.
            if (s.type == MemTableField::Text) {
                qint32 n = 0;
                if (!r.get(hasValue) || (hasValue && !r.get(n)))
                    return true; // a record cut short at the end of the stream
                if (n < 0)
                    return fail(error);
                if (hasValue && !r.bytes(n, raw))
                    return true;
                if (hasValue)
                    v = raw;
            } else if (s.type == MemTableField::Integer || s.type == MemTableField::Boolean || s.type == MemTableField::Real) {
                // Integer, Boolean and real values are a presence byte and always s.size bytes,
                // even when the value is empty.
                if (!r.get(hasValue) || !r.bytes(s.size, raw))
                    return true;
                if (hasValue) {
                    // Padding with zeros to 8 bytes keeps each read inside the buffer when the
                    // size is shorter than the type: a 2-byte integer field gives its 16 bits with
                    // zero high bytes.
                    raw.resize(8, '\0');
                    const auto *p = reinterpret_cast<const uchar *>(raw.constData());
                    if (s.type == MemTableField::Integer)
                        v = qFromLittleEndian<qint32>(p);
                    else if (s.type == MemTableField::Boolean)
                        v = qFromLittleEndian<qint16>(p) != 0;
                    else
                        v = qFromLittleEndian<double>(p);
                }
            } else {
                // Any other stored type has no presence byte: it is a length and that many bytes,
                // kept as a QByteArray.
                qint32 n = 0;
                if (!r.get(n))
                    return true;
                if (n < 0)
                    return fail(error);
                if (!r.bytes(n, raw))
                    return true;
                v = raw;
            }
            // A stored field the caller lacks is still read, to move past it, and then dropped.
            if (s.target >= 0)
                row[s.target] = v;
        }
        table.rows << row;
    }
    return true;
}

QByteArray writeMemTable(const MemTable &table)
{
    QByteArray out("Ver");
    put(out, 1.91);
    put(out, qint32(table.fields.size()));
    for (const MemTableField &f : table.fields) {
        const QByteArray name = f.name.toLatin1();
        put(out, f.size);
        put(out, f.type);
        // The length counts the zero appended below, which matches left(nameLength - 1) in the
        // reader.
        put(out, qint16(name.size() + 1));
        out += name;
        out += '\0';
    }
    for (const QVariantList &row : table.rows) {
        for (int i = 0; i < table.fields.size(); ++i) {
            const MemTableField &f = table.fields[i];
            const QVariant v = row.value(i);
            // Every field gets a presence byte. Non-text values are written even when null,
            // because the reader always takes their bytes.
            out += char(v.isNull() ? 0 : 1);
            switch (f.type) {
            case MemTableField::Text:
                if (!v.isNull()) {
                    const QByteArray t = v.toByteArray();
                    put(out, qint32(t.size()));
                    out += t;
                }
                break;
            case MemTableField::Boolean: put(out, qint16(v.toBool() ? 1 : 0)); break;
            case MemTableField::Real: put(out, v.toDouble()); break;
            default: put(out, qint32(v.toInt())); break;
            }
        }
    }
    return out;
}

QList<MemTableField> departmentFields()
{
    return {{QStringLiteral("DeptId"), MemTableField::Integer, 4},
            {QStringLiteral("DeptName"), MemTableField::Text, 14},
            {QStringLiteral("IsPrintDeptId"), MemTableField::Boolean, 2},
            {QStringLiteral("IsPrintDeptName"), MemTableField::Boolean, 2},
            {QStringLiteral("CGST"), MemTableField::Real, 8},
            {QStringLiteral("SGST"), MemTableField::Real, 8}};
}

} // namespace tmk
