/*
 * Loads, saves and queries the rebate map. m_items keeps the entries in the order they were added,
 * and that order is how they are saved. m_index maps each LF code to its position in m_items, so
 * lookups and updates need no scan. The two containers change together only in FindOrAdd and
 * Clear, which keeps every position valid.
 */
#include "core/rebate_file.h"

#include "core/base/files.h"
#include "core/file_kinds.h"
#include "core/base/rtl.h"

#include <QFileInfo>

namespace tmk {

AnsiString TRebateItem::txt() const
{
    // Both numbers are written in decimal, e.g. "1234\t5".
    return QByteArray::number(LfCode) + '\t' + QByteArray::number(RebateId);
}

bool TRebatefile::LoadFromFile(const QString &path, Reading reading, QList<LineError> *errors, QString *error)
{
    // Cleared first, so a missing file gives an empty map and a failed read leaves it empty.
    Clear();
    if (!QFileInfo::exists(path))
        return true;
    QList<AnsiString> lines;
    if (!files::readAnsiLines(path, lines, error, kinds::rebateMap()))
        return false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split('\t');
        // fields.value gives an empty field for a line without a TAB, so that line fails
        // conversion.
        const auto lf = rtl::tryStrToInt(QString::fromLatin1(fields.value(0)));
        const auto id = rtl::tryStrToInt(QString::fromLatin1(fields.value(1)));
        if (reading == Reading::Strict && (!lf || !id)) {
            // A conversion error: the load ends here, the entries before the line stay.
            const QString why = QStringLiteral("\"%1\" is not an LF code, a TAB and a rebate number")
                                    .arg(QString::fromLatin1(lines[i].left(60)));
            if (errors)
                errors->append({int(i + 1), why});
            if (error)
                *error = QStringLiteral("%1: line %2: %3").arg(path).arg(i + 1).arg(why);
            return false;
        }
        // A repeated LF code overwrites the earlier number but keeps the earlier position in the
        // save order.
        SetRebate(lf.value_or(0), id.value_or(0));
    }
    return true;
}

bool TRebatefile::SaveToFile(const QString &path, QString *error) const
{
    QList<AnsiString> lines;
    lines.reserve(m_items.size());
    for (const TRebateItem &item : m_items)
        lines.append(item.txt());
    return files::writeAtomic(path, files::joinAnsiLines(lines), error);
}

void TRebatefile::Clear()
{
    m_items.clear();
    m_index.clear();
}

void TRebatefile::SetRebate(qint32 lfCode, qint32 rebateId)
{
    FindOrAdd(lfCode).RebateId = rebateId;
}

qint32 TRebatefile::GetRebateId(qint32 lfCode) const
{
    const auto it = m_index.constFind(lfCode);
    // An entry whose number is 0 cannot be told apart from an LF code that has no entry.
    return it == m_index.cend() ? 0 : m_items[*it].RebateId;
}

TRebateItem &TRebatefile::FindOrAdd(qint32 lfCode)
{
    auto it = m_index.constFind(lfCode);
    if (it == m_index.cend()) {
        // The index is inserted before the append, so the stored position is the old size, i.e.
        // the new item's index.
        it = m_index.insert(lfCode, m_items.size());
        m_items.append({lfCode, 0});
    }
    return m_items[*it];
}

} // namespace tmk
