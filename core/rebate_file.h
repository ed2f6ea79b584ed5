#pragma once
// The rebate map: LF code to rebate schedule number, kept by the PLU manager beside a sheet
// as <sheet>.REB (one "LF code TAB number" line per entry, ANSI, CR LF, in the order the
// entries were added) and named for the scale-link program in [Applition] REBATEFILE.
#include "core/base/ansi_codec.h"
#include "core/plu_sheet.h"

#include <QHash>
#include <QList>
#include <QString>

namespace tmk {

struct TRebateItem {
    qint32 LfCode = 0;
    qint32 RebateId = 0;
    AnsiString txt() const;  // the entry's line
};

class TRebatefile {
public:
    enum class Reading {
        Strict,   // scale-link program: a line whose two fields are not integers is an error
        Lenient,  // PLU manager: a field that is not an integer counts as 0
    };

    // Replaces the map by the file's entries; a later line for the same LF code wins. A missing
    // file leaves the map empty and is no error. Returns false (with *error) when the file
    // exists but cannot be read, and in Strict reading at the first line whose two fields are
    // not integers (an empty line included): that line goes to *errors, *error names the file
    // and the line, and the entries of the lines before it stay in the map.
    bool LoadFromFile(const QString &path, Reading reading, QList<LineError> *errors = nullptr,
                      QString *error = nullptr);
    bool SaveToFile(const QString &path, QString *error = nullptr) const;

    void Clear();
    void SetRebate(qint32 lfCode, qint32 rebateId);
    // The entry's number, 0 when the LF code has none.
    qint32 GetRebateId(qint32 lfCode) const;
    // The entry of that LF code, appended when missing.
    TRebateItem &FindOrAdd(qint32 lfCode);

    const QList<TRebateItem> &items() const { return m_items; }

private:
    QList<TRebateItem> m_items;
    QHash<qint32, qsizetype> m_index; // LF code -> position in m_items
};

} // namespace tmk
