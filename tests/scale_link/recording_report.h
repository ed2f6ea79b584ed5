#pragma once
// A transfer report that keeps what a run tells, for the tests to look at.
#include "scale_link/transfer_report.h"

#include <QMap>
#include <QStringList>

class RecordingReport : public tmk5824::TransferReport {
public:
    QString LangStr(const QString &key) const override { return key; }
    void AddLine(const QString &line) override { lines << line; }
    void ShowCount(const QString &text, int current, int total) override
    {
        counts << (total > 0 ? QStringLiteral("%1(%2/%3)").arg(text).arg(current).arg(total)
                             : QStringLiteral("%1(%2)").arg(text).arg(current));
    }
    void SetRowMark(int row, char mark) override { marks[row] = mark; }

    bool hasLine(const QString &text) const { return lines.contains(text); }
    bool anyLineContains(const QString &part) const
    {
        for (const QString &l : lines)
            if (l.contains(part))
                return true;
        return false;
    }

    QStringList lines;
    QStringList counts;
    QMap<int, char> marks;
};
