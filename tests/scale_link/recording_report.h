#pragma once
// A status sink that keeps what a run tells, for the tests to look at, and a language file
// without texts (every text reads as its identifier).
#include "core/language.h"
#include "scale_link/transfer_run.h"

#include <QMap>
#include <QStringList>

class RecordingReport : public tmk5824::StatusSink {
public:
    void beginRun() override { all.clear(); }
    void addLine(const QString &line) override { all << line; }
    void showCount(const QString &text, int current, int total) override
    {
        counts << tmk5824::countLine(text, current, total);
    }
    void setRowMark(int row, char mark) override { marks[row] = mark; }
    QStringList lines() const override { return all; }

    bool hasLine(const QString &text) const { return all.contains(text); }
    bool anyLineContains(const QString &part) const
    {
        for (const QString &l : all)
            if (l.contains(part))
                return true;
        return false;
    }

    tmk::LanguageFile language{QStringLiteral("/nonexistent/none.lng")};
    QStringList all;
    QStringList counts;
    QMap<int, char> marks;
};
