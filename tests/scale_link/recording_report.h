#pragma once
// A status sink that keeps what a run tells, for the tests to look at, and a language file
// without texts (every text reads as its identifier). EnglishTexts is the language file a first
// start writes for the suffix "_en", for tests that look at the texts users see.
#include "core/language.h"
#include "core/startup.h"
#include "scale_link/transfer_run.h"
#include "test_support.h"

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

struct EnglishTexts {
    EnglishTexts() { language.SeedLanguageDefaults(QStringLiteral("_en"), tmk::tmk5824LanguageDefaults()); }
    testsupport::TempFolder folder;
    tmk::LanguageFile language{folder.path(), QStringLiteral("tmk5824"), QStringLiteral("_en")};
};
