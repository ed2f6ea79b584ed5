#pragma once
// What a transfer run tells the user while it works: status lines, a running count and the
// mark of each grid row ('D' running, 'O' done, 'E' error, 'S' skipped). The transfer status
// window implements it; tests collect what a run reports.
#include <QString>

namespace tmk5824 {

class TransferReport {
public:
    virtual ~TransferReport() = default;
    // The language text of a key (the key itself when the language file lacks it).
    virtual QString LangStr(const QString &key) const = 0;
    virtual void AddLine(const QString &line) = 0;
    // "text(current)" or, with a total above 0, "text(current/total)".
    virtual void ShowCount(const QString &text, int current, int total) = 0;
    virtual void SetRowMark(int row, char mark) = 0;
};

} // namespace tmk5824
