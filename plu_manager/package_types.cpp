/*
 * Keeps an editable copy of the PackTypeFun rows in memory. open() loads them, while append,
 * remove and setCode only mark edits. save() replays the deletions, updates and inserts in one
 * transaction and then adopts the new row ids. scaleEntries() and takeScaleEntries() convert
 * between the list and the scale's fixed 14 x 5 byte block; takeScaleEntries() turns every current
 * row into a pending deletion.
 */
#include "plu_manager/package_types.h"

#include "core/base/ansi_codec.h"
#include "core/sqlite_db.h"

#include <sqlite3.h>

#include <algorithm>

namespace itemdesk {

void PackTypeList::open(tmk::SqliteDb &db)
{
    m_rows.clear();
    m_deleted.clear();
    tmk::SqlStatement q = db.prepare(QStringLiteral("select ID, KeyValue from PackTypeFun order by ID"));
    while (q.next())
        m_rows << Row{q.int64(0), q.isNull(1) ? QString() : q.text(1), false};
}

bool PackTypeList::append()
{
    if (m_rows.size() >= MaxRows)
        return false;
    m_rows << Row{0, QStringLiteral("0"), true};
    return true;
}

void PackTypeList::remove(int index)
{
    if (index < 0 || index >= m_rows.size())
        return;
    // A row never saved just disappears; a saved one is queued so save() deletes it from the
    // table.
    if (m_rows[index].id != 0)
        m_deleted << m_rows[index].id;
    m_rows.removeAt(index);
}

void PackTypeList::setCode(int index, const QString &code)
{
    if (index < 0 || index >= m_rows.size())
        return;
    m_rows[index].code = code.left(CodeLength);
    m_rows[index].changed = true;
}

void PackTypeList::save(tmk::SqliteDb &db)
{
    // newIds runs parallel to m_rows, so after the commit row i gets entry i, including the rowid
    // each insert produced.
    QList<qint64> newIds;
    {
        tmk::Transaction t(db);
        for (qint64 id : m_deleted)
            db.exec(QStringLiteral("delete from PackTypeFun where ID = ?"), {id});
        for (const Row &r : m_rows) {
            if (r.id != 0) {
                if (r.changed)
                    db.exec(QStringLiteral("update PackTypeFun set KeyValue = ? where ID = ?"), {r.code, r.id});
                newIds << r.id;
            } else {
                db.exec(QStringLiteral("insert into PackTypeFun (KeyValue) values (?)"), {r.code});
                newIds << sqlite3_last_insert_rowid(db.handle());
            }
        }
        t.commit();
    }
    // Only a committed save clears what was pending.
    for (int i = 0; i < m_rows.size(); ++i) {
        m_rows[i].id = newIds[i];
        m_rows[i].changed = false;
    }
    m_deleted.clear();
}

QByteArray PackTypeList::scaleEntries() const
{
    QByteArray out(MaxRows * CodeLength, '\0');
    for (int i = 0; i < m_rows.size() && i < MaxRows; ++i) {
        QByteArray code = tmk::toAnsi(m_rows[i].code).left(CodeLength);
        // Example: code "12" is sent as "00012" and an empty code as "00000"; places past the last
        // row keep their zero bytes.
        code = QByteArray(CodeLength - code.size(), '0') + code;
        out.replace(i * CodeLength, CodeLength, code);
    }
    return out;
}

void PackTypeList::takeScaleEntries(const QByteArray &entries)
{
    // Every saved row is queued for deletion and 14 unsaved rows take its place, so the next
    // save() replaces the table with the scale's codes.
    for (const Row &r : m_rows)
        if (r.id != 0)
            m_deleted << r.id;
    m_rows.clear();
    for (int i = 0; i < MaxRows; ++i) {
        QByteArray place = entries.mid(i * CodeLength, CodeLength);
        // A place is cut at its first zero byte before decoding and trimming, so a place of zero
        // bytes becomes an empty code.
        const int nul = place.indexOf('\0');
        if (nul >= 0)
            place.truncate(nul);
        m_rows << Row{0, tmk::fromAnsi(place).trimmed(), true};
    }
}

} // namespace itemdesk
