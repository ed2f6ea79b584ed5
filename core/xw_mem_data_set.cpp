/*
 * Keeps a table of records in memory, each record a QVariantList with one entry per field, and
 * loads it from or saves it to delimited ANSI text lines. Fields are found by case-insensitive
 * name, and text passes through editText and setEditText, which cut strings to the field size,
 * parse numbers and check the SmallInt range. Loading splits each line at Delimiter and skips the
 * field's run from FieldTabList, and saving writes those runs back. TIntList holds integers as
 * decimal strings.
 */
#include "core/xw_mem_data_set.h"

#include "core/base/files.h"
#include "core/base/rtl.h"

#include <algorithm>

namespace tmk {

namespace {
// Most field texts are plain ASCII: they skip the code page converter.
QString fieldFromAnsi(QByteArrayView b)
{
    // A single byte at or above 0x80 sends the whole field through fromAnsi; pure ASCII gives the
    // same characters through Latin-1.
    for (char c : b)
        if (uchar(c) >= 0x80)
            return fromAnsi(b.toByteArray());
    return QString::fromLatin1(b);
}

QByteArray fieldToAnsi(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x80)
            return toAnsi(s);
    return s.toLatin1();
}
} // namespace

TXWMemDataSet::TXWMemDataSet(QList<XWField> fields) : m_fields(std::move(fields)) {}

// Linear search where the first match wins; -1 for an unknown name, which setValueAt and value
// then treat as no field.
int TXWMemDataSet::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TXWMemDataSet::append()
{
    // A new record holds one invalid QVariant per field, so cells never set read as null.
    records.append(QVariantList(m_fields.size()));
    return int(records.size()) - 1;
}

void TXWMemDataSet::setValue(int record, const QString &field, const QVariant &v)
{
    setValueAt(record, fieldIndex(field), v);
}

void TXWMemDataSet::setValueAt(int record, int f, const QVariant &v)
{
    // A field or record out of range is ignored without a sign.
    if (f < 0 || f >= m_fields.size() || record < 0 || record >= records.size())
        return;
    // Strings are cut to the field size, so with size 5 "abcdefg" is stored as "abcde"; an invalid
    // variant stays null rather than becoming an empty string.
    if (m_fields[f].type == XWField::String && v.isValid())
        records[record][f] = v.toString().left(m_fields[f].size);
    else
        records[record][f] = v;
}

QVariant TXWMemDataSet::value(int record, const QString &field) const
{
    const int f = fieldIndex(field);
    if (f < 0 || record < 0 || record >= records.size())
        return {};
    return records[record][f];
}

QString TXWMemDataSet::editText(int field, const QVariant &v) const
{
    if (!v.isValid())
        return {};
    // The caller passes a field index within m_fields; an invalid value gives an empty text for
    // every type.
    switch (m_fields[field].type) {
    case XWField::String: return v.toString();
    case XWField::Float: return rtl::floatToStr(v.toDouble());
    // Every type other than String and Float is written as an integer.
    default: return QString::number(v.toInt());
    }
}

bool TXWMemDataSet::setEditText(int record, int field, const QString &text)
{
    // The caller passes record and field in range.
    QVariant &cell = records[record][field];
    const XWField &f = m_fields[field];
    if (f.type == XWField::String) {
        cell = text.left(f.size);
        return true;
    }
    if (text.isEmpty()) {   // the empty edit text of a number is null
        cell = QVariant();
        return true;
    }
    if (f.type == XWField::Float) {
        const auto d = rtl::tryStrToFloat(text);
        if (!d)
            return false;
        cell = *d;
        return true;
    }
    const auto n = rtl::tryStrToInt(text);
    // SmallInt holds -32768..32767: "40000" is refused and the cell keeps its old value.
    if (!n || (f.type == XWField::SmallInt && (*n < -32768 || *n > 32767)))
        return false;
    cell = *n;
    return true;
}

bool TXWMemDataSet::LoadFromText(const QString &path, QString *error, const files::ReadBound &bound)
{
    QByteArray bytes;
    if (!files::readAll(path, bytes, error, bound))
        return false;
    return loadFromBytes(bytes, error);
}

bool TXWMemDataSet::loadFromBytes(const QByteArray &bytes, QString *error)
{
    QStringList &tabs = FieldTabList;
    // A field with no run gets "1", a single delimiter.
    while (tabs.size() < m_fields.size())
        tabs.append(QStringLiteral("1"));
    const QByteArray text = files::decodeAnsiText(bytes);
    // An empty text returns before records.clear(), so the loaded records stay as they were.
    if (text.isEmpty())
        return true;
    records.clear();
    // Lines end with CR LF, LF or CR; a last empty line is no record.
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        const QByteArrayView line = QByteArrayView(text).sliced(pos, end - pos);
        // CR LF counts as one line end: in "a\r\nb" the next line starts at index 3. A text ending
        // in a line end gives no extra record, while a blank line inside the text becomes a record
        // whose fields are all null.
        pos = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
        // The check comes before a line is added, so MaxRecords lines load and one more line
        // fails, with the records already read kept.
        if (MaxRecords > 0 && records.size() >= MaxRecords) {
            if (error)
                *error = QStringLiteral("The file holds more than %1 records, the most its format holds; the lines "
                                        "after line %1 are not read.")
                             .arg(MaxRecords);
            return false;
        }
        const int r = append();
        QByteArrayView rest = line;
        for (int f = 0; f < m_fields.size() && !rest.isEmpty(); ++f) {
            const qsizetype at = rest.indexOf(Delimiter);
            QByteArrayView fieldText = at < 0 ? rest : rest.first(at);
            if (at < 0) {
                rest = {};
            } else {
                // A negative run counts as 0 and a non-number as 1; with a run of 2, "ab;;cd"
                // gives "ab" and goes on at "cd". Fields past the line's end stay null.
                const qsizetype skip = at + std::max(0, rtl::strToIntDef(tabs.value(f), 1));
                rest = skip >= rest.size() ? QByteArrayView() : rest.sliced(skip);
            }
            if (!setEditText(r, f, fieldFromAnsi(fieldText))) {
                if (error)
                    *error = QStringLiteral("'%1' is not a valid value for the field %2")
                                 .arg(fromAnsi(fieldText.toByteArray()), m_fields[f].name);
                // Only the record being read is dropped; the earlier ones stay, and the old ones
                // are already gone.
                records.removeLast();
                return false;
            }
        }
    }
    return true;
}

bool TXWMemDataSet::saveToBytes(QByteArray &bytes, QString *error) const
{
    QList<int> runs;
    for (int f = 0; f < m_fields.size(); ++f) {
        const auto n = rtl::tryStrToInt(FieldTabList.value(f));
        // Every field needs a run that parses as an integer of 0 or more, checked before any line
        // is built.
        if (f >= FieldTabList.size() || !n || *n < 0) {
            if (error)
                *error = QStringLiteral("The delimiter run of the field %1 is missing or not a number")
                             .arg(m_fields[f].name);
            return false;
        }
        runs.append(*n);
    }
    QList<QByteArray> lines;
    lines.reserve(records.size());
    for (const QVariantList &rec : records) {
        QByteArray line;
        for (int f = 0; f < m_fields.size(); ++f) {
            QByteArray t = fieldToAnsi(editText(f, rec.value(f)));
            // Delimiters and line ends inside a value become spaces, so on reload the value cannot
            // split a field or a record.
            for (char &c : t)
                if (c == Delimiter || c == '\r' || c == '\n')
                    c = ' ';
            line += t;
            line += QByteArray(runs[f], Delimiter);
        }
        // With a last run of 1, the line ends without a delimiter.
        line.chop(1);
        lines.append(line);
    }
    bytes = files::joinAnsiLines(lines);
    return true;
}

bool TXWMemDataSet::SaveToText(const QString &path, QString *error) const
{
    QByteArray bytes;
    if (!saveToBytes(bytes, error))
        return false;
    return files::writeAtomic(path, bytes, error);
}

int TIntList::AddInt(int n)
{
    // Duplicates are allowed, and the new item's index is returned.
    m_items.append(QString::number(n));
    return int(m_items.size()) - 1;
}

void TIntList::RemoveInt(int n)
{
    // Only the first matching item is removed.
    const qsizetype i = m_items.indexOf(QString::number(n));
    if (i >= 0)
        m_items.removeAt(i);
}

int TIntList::GetInt(int i) const
{
    // An item that is not a number reads as 0.
    return rtl::strToIntDef(m_items.at(i), 0);
}

int TIntList::IndexOfInt(int n) const
{
    return int(m_items.indexOf(QString::number(n)));
}

void TIntList::Sort()
{
    // Sorts by numeric value, non-numbers counting as 0; equal values keep their order.
    std::stable_sort(m_items.begin(), m_items.end(), [](const QString &a, const QString &b) {
        return rtl::strToIntDef(a, 0) < rtl::strToIntDef(b, 0);
    });
}

} // namespace tmk
