// Every text TMK5824's runs and windows take from the language file by its key has that key in
// both editions: in the built-in table that completes the file at every start (English and
// Chinese), or in both shipped language files. A key that is in neither shows as the bare key,
// and one the Chinese edition lacks shows in English there.
#include "test_support.h"
#include "window_texts.h"

#include "core/base/files.h"
#include "core/startup.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// The [Strings] keys a program's source asks for, with the file that asks.
QHash<QString, QString> keysAskedIn(const QString &folder)
{
    // LangStr("sKey"), LangStr(QStringLiteral("sKey")), LangFmt(QStringLiteral("sKey"), ...),
    // LangFmtOr(language, QStringLiteral("sKey"), ...), and the runs' text("sKey") helpers.
    static const QRegularExpression asked(
        QStringLiteral(R"re((?:LangStr|LangFmt)\((?:QStringLiteral\()?"(\w+)"|LangFmtOr\([^;]*?(?:QStringLiteral|QLatin1String)\("(\w+)"\)|\btext\("(s\w+)")re"));
    QHash<QString, QString> keys;
    QDirIterator it(folder, {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QByteArray bytes;
        EXPECT_TRUE(tmk::files::readAll(path, bytes)) << path.toStdString();
        const QString source = QString::fromUtf8(bytes);
        for (auto m = asked.globalMatch(source); m.hasNext();) {
            const auto match = m.next();
            for (int g = 1; g <= 3; ++g)
                if (!match.captured(g).isEmpty())
                    keys.insert(match.captured(g), QFileInfo(path).fileName());
        }
    }
    return keys;
}

QSet<QString> stringKeysOf(const char *file)
{
    QSet<QString> keys;
    for (const auto &[section, list] : testsupport::languageSections(testsupport::shippedLanguageFile("scale_link", file)))
        if (section == QLatin1String("Strings"))
            for (const QString &k : list)
                keys.insert(k);
    return keys;
}

TEST(LanguageKeys, EveryKeyTmk5824AsksForHasItsTextInBothEditions)
{
    QHash<QString, std::pair<QString, QString>> table;
    for (const tmk::LanguageDefault &d : tmk::tmk5824LanguageDefaults())
        if (qstrcmp(d.section, "Strings") == 0)
            table.insert(QString::fromLatin1(d.key), {QString::fromUtf8(d.english), QString::fromUtf8(d.chinese)});
    const QSet<QString> english = stringKeysOf("tmk5824_en.lng");
    const QSet<QString> chinese = stringKeysOf("tmk5824_cn.lng");

    const QHash<QString, QString> asked = keysAskedIn(testsupport::sourceDir() + QStringLiteral("/scale_link"));
    ASSERT_GT(asked.size(), 100) << "the source scan found too few keys to be looking in the right place";
    for (auto it = asked.cbegin(); it != asked.cend(); ++it) {
        const QString &key = it.key();
        if (table.contains(key)) {
            EXPECT_FALSE(table[key].first.isEmpty()) << key.toStdString() << " (" << it.value().toStdString() << ")";
            EXPECT_FALSE(table[key].second.isEmpty()) << key.toStdString() << " (" << it.value().toStdString() << ")";
            continue;
        }
        EXPECT_TRUE(english.contains(key) && chinese.contains(key))
            << key.toStdString() << " asked for in " << it.value().toStdString()
            << " is in neither the built-in table nor both shipped files";
    }
}

// The runs' status lines, refusals and notes are no English sentences written into the code:
// each comes from the language file (the self test speaks English whatever the language).
TEST(LanguageKeys, TheRunsOfTmk5824WriteTheirSentencesFromTheLanguageFile)
{
    static const QRegularExpression told(QStringLiteral(
        R"re(\b(?:addLine|line|tell|lack|fail|warn|refuse)\s*\((?:[\w.>\-]+,\s*)?QStringLiteral\(\s*"((?:[^"\\]|\\.)*)"|\*notes\s*<<\s*QStringLiteral\(\s*"((?:[^"\\]|\\.)*)")re"));
    static const QRegularExpression sentence(QStringLiteral(R"(\b[a-z]+ [a-z]+ [a-z]+\b)"));
    const QDir folder(testsupport::sourceDir() + QStringLiteral("/scale_link"));
    const QStringList sources = folder.entryList({QStringLiteral("*.cpp")}, QDir::Files);
    ASSERT_GT(sources.size(), 30);
    int calls = 0;
    for (const QString &name : sources) {
        if (name.startsWith(QLatin1String("self_test")))
            continue;
        QByteArray bytes;
        ASSERT_TRUE(tmk::files::readAll(folder.filePath(name), bytes));
        const QString source = QString::fromUtf8(bytes);
        for (auto m = told.globalMatch(source); m.hasNext();) {
            const auto match = m.next();
            ++calls;
            const QString text = match.captured(1) + match.captured(2);
            EXPECT_FALSE(sentence.match(text).hasMatch())
                << name.toStdString() << ":" << source.left(match.capturedStart()).count(u'\n') + 1 << ": \""
                << text.toStdString() << "\" is written in English into the code";
        }
    }
    // The scan itself finds what it looks for.
    const QString sample = QStringLiteral(R"(fail(error, QStringLiteral("The label file is empty.")))");
    ASSERT_TRUE(told.match(sample).hasMatch());
    EXPECT_TRUE(sentence.match(told.match(sample).captured(1)).hasMatch());
    EXPECT_GT(calls, 0);
}

} // namespace
