#pragma once
// The in-memory table the keyboard layout editor writes its .HotKey files through: typed
// fields, records of values, and a delimited text layout with a configurable run of delimiter
// characters after each field (FieldTabList). One record a line, CR LF, ANSI code page, no
// header; the run after field i is skipped on reading by its count, not by its content, and
// the last character of every written line is dropped.
#include "core/base/ansi_codec.h"
#include "core/base/files.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace tmk {

struct XWField {
    enum Type { String, Integer, SmallInt, Float };
    QString name;
    Type type = Integer;
    int size = 0;   // characters of a string field
};

class TXWMemDataSet {
public:
    explicit TXWMemDataSet(QList<XWField> fields = {});

    const QList<XWField> &fields() const { return m_fields; }
    int fieldIndex(const QString &name) const;

    // Entry i: the number of delimiters after the i-th field, as decimal text.
    QStringList FieldTabList;
    QString Remark;
    char Delimiter = '\t';
    // The most records the file's format holds (0: no bound). A load reads that many lines and
    // refuses the rest, so a huge file cannot take the memory of millions of empty records.
    int MaxRecords = 0;

    // Records: one value per field; an invalid QVariant is a null field. Strings are QString,
    // integer fields int, the float field double.
    QList<QVariantList> records;
    void clear() { records.clear(); }
    // Appends a record with every field null and returns its index.
    int append();
    void setValue(int record, const QString &field, const QVariant &v);
    void setValueAt(int record, int field, const QVariant &v);   // strings cut to the field's size
    QVariant value(int record, const QString &field) const;

    // The field's edit text and its reverse; false when the text does not suit the field.
    QString editText(int field, const QVariant &v) const;
    bool setEditText(int record, int field, const QString &text);

    // Delimited load. A file with no line leaves the records alone. A text that a field cannot
    // take, or a line past MaxRecords, stops the load there: the records read so far stay and
    // false comes back with *error.
    // Reads the file within `bound` (a device or pipe is never read).
    bool LoadFromText(const QString &path, QString *error = nullptr, const files::ReadBound &bound = {});
    bool loadFromBytes(const QByteArray &bytes, QString *error = nullptr);
    // Delimited save, replacing the file. False with *error when a run is missing or not a
    // number (nothing is written then) or when the file cannot be written. Delimiters, CR and LF
    // inside a text are written as blanks, so a text can never add a field or a line.
    bool SaveToText(const QString &path, QString *error = nullptr) const;
    bool saveToBytes(QByteArray &bytes, QString *error = nullptr) const;

private:
    QList<XWField> m_fields;
};

// Numbers of the integer list: decimal texts sorted by value.
class TIntList {
public:
    int AddInt(int n);                 // appends; returns the index
    void RemoveInt(int n);             // the first equal item; nothing when there is none
    int GetInt(int i) const;           // the value of item i (0 for a text that is no integer)
    int IndexOfInt(int n) const;       // first position, -1 when absent
    void Sort();                       // by value, stable
    void Clear() { m_items.clear(); }
    int Count() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.isEmpty(); }
    const QStringList &items() const { return m_items; }

private:
    QStringList m_items;
};

} // namespace tmk
