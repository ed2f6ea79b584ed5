#pragma once
// The scale's package-type codes as Itemdesk keeps them in PackTypeFun of DB/TMK5824.db: at
// most 14 codes of 5 characters, in row-id order (the order of the places on the scale). The
// list form works on a PackTypeList: additions, changes and deletions are held until save(),
// which writes them all in one transaction or none of them.
#include <QByteArray>
#include <QList>
#include <QString>
#include <algorithm>

namespace tmk {
class SqliteDb;
}

namespace itemdesk {

class PackTypeList {
public:
    static constexpr int MaxRows = 14;
    static constexpr int CodeLength = 5;

    struct Row {
        qint64 id = 0;   // the row's ID in PackTypeFun; 0 until saved
        QString code;
        bool changed = false;
    };

    // Reads every row of PackTypeFun; drops what was pending.
    void open(tmk::SqliteDb &db);
    const QList<Row> &rows() const { return m_rows; }
    bool pending() const { return !m_deleted.isEmpty() || std::any_of(m_rows.begin(), m_rows.end(), [](const Row &r) { return r.changed || r.id == 0; }); }

    // Appends the code "0"; false when the list holds 14 rows already.
    bool append();
    void remove(int index);
    // Longer text is cut to 5 characters.
    void setCode(int index, const QString &code);

    // Writes the pending changes in one transaction. Throws tmk::DbError after rolling back;
    // the changes then stay pending.
    void save(tmk::SqliteDb &db);

    // The 14 places of the scale's record, 5 characters each: every code left-padded with "0"
    // (a code of 5 is sent as it is), places without a code zero bytes.
    QByteArray scaleEntries() const;
    // Replaces the list (as pending changes) with the 14 places read from the scale, each
    // trimmed; `entries` shorter than 70 bytes gives empty codes for the missing places.
    void takeScaleEntries(const QByteArray &entries);

private:
    QList<Row> m_rows;
    QList<qint64> m_deleted;
};

} // namespace itemdesk
