// A label save stopped part way leaves its temporary beside the label; the next open or save of
// that label removes it, and no other file of the folder.
#include "test_support.h"

#include "core/base/files.h"
#include "label_editor/label_document.h"

#include <QDir>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tagsmith;

namespace {

QStringList leftBeside(const testsupport::TempFolder &dir)
{
    QStringList names = QDir(dir.path()).entryList(QDir::Files);
    names.sort();
    return names;
}

// Saves the label in a child process that ends (as if killed) just before the new file is put
// in place.
void saveKilled(LabelDocument &doc, const QString &path, const LabelEnv &env)
{
    const pid_t child = fork();
    if (child == 0) {
        tmk::files::setReplaceHook([](const QString &) { _exit(9); });
        saveLabelFile(doc, path, tmk::LabelFile::BL, env, nullptr);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
}

} // namespace

TEST(LabelTemporaries, TheNextOpenOrSaveOfTheLabelRemovesWhatAKilledSaveLeft)
{
    testsupport::TempFolder dir;
    const LabelEnv env;
    LabelDocument doc;
    doc.label = NewLabel(56, 40, 6, env);
    const QString path = dir.file(QStringLiteral("a.scr"));
    QString error;
    ASSERT_TRUE(saveLabelFile(doc, path, tmk::LabelFile::BL, env, &error)) << error.toStdString();
    const QByteArray saved = dir.read(QStringLiteral("a.scr"));
    dir.write(QStringLiteral("a.scr.backup"), "a user's copy");   // a name of the user's own
    dir.write(QStringLiteral("b.scr"), saved);

    for (const bool byOpen : {true, false}) {
        SCOPED_TRACE(byOpen ? "open" : "save");
        saveKilled(doc, path, env);
        const QStringList killed = leftBeside(dir);
        ASSERT_EQ(killed.size(), 4) << killed.join(u' ').toStdString();   // a.scr, its temporary, the others
        EXPECT_EQ(dir.read(QStringLiteral("a.scr")), saved);
        // Another label's open or save leaves it.
        ASSERT_TRUE(openLabelFile(doc, dir.file(QStringLiteral("b.scr")), env, &error)) << error.toStdString();
        EXPECT_EQ(leftBeside(dir), killed);
        if (byOpen)
            ASSERT_TRUE(openLabelFile(doc, path, env, &error)) << error.toStdString();
        else
            ASSERT_TRUE(saveLabelFile(doc, path, tmk::LabelFile::BL, env, &error)) << error.toStdString();
        EXPECT_EQ(leftBeside(dir), (QStringList{QStringLiteral("a.scr"), QStringLiteral("a.scr.backup"), QStringLiteral("b.scr")}));
    }
}
