// Qt's own texts follow the language suffix: Qt's catalogue for Chinese, Qt's English otherwise.
#include "test_support.h"

#include "core/ui/qt_translations.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <gtest/gtest.h>

TEST(QtTranslations, StandardButtonsFollowTheLanguageSuffix)
{
    const struct {
        const char *suffix;
        const char *cancel;
    } cases[] = {{"_en", "Cancel"}, {"_cn", "取消"}, {"_CN", "取消"}, {"", "取消"}, {"_ru", "Cancel"}};
    // Each case installs the catalogue for its suffix, builds a fresh button box so the text is
    // read under that catalogue, then removes it so the next case starts from Qt's English.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.suffix);
        QString problem;
        EXPECT_TRUE(tmk::installQtTranslations(QString::fromLatin1(c.suffix), &problem)) << problem.toStdString();
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8(c.cancel));
        tmk::removeQtTranslations();
    }
    // After the last removal, a new box shows Qt's English again: removing leaves no catalogue
    // behind.
    QDialogButtonBox after(QDialogButtonBox::Cancel);
    EXPECT_EQ(after.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
}

TEST(QtTranslations, SuffixIsReadFromTheSettingsFile)
{
    testsupport::TempFolder dir;
    // An empty folder has no SYSTEM.CFG, so the suffix falls back to "_en".
    EXPECT_EQ(tmk::languageSuffixIn(dir.path()), QStringLiteral("_en"));
    // The value is read from lngstr in the [Language] section, with CRLF line ends.
    dir.write(QStringLiteral("SYSTEM.CFG"), "[Language]\r\nlngstr=_cn\r\n");
    EXPECT_EQ(tmk::languageSuffixIn(dir.path()), QStringLiteral("_cn"));
}
