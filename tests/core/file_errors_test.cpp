// Failures of file writes are told with the file's name and the system's reason.
#include "core/base/files.h"
#include "file_size_limit.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(FileErrors, AFullDiskGivesTheSystemsReasonAndTheFileAndKeepsTheOldFile)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("PLU.USR"), "old image");
    QString error;
    {
        testsupport::FileSizeLimit limit(4096);
        EXPECT_FALSE(tmk::files::writeAtomic(dir.file(QStringLiteral("PLU.USR")), QByteArray(100000, 'x'), &error));
    }
    EXPECT_EQ(error, QDir::toNativeSeparators(dir.file(QStringLiteral("PLU.USR"))) + QStringLiteral(": ")
                         + testsupport::FileSizeLimit::reason());
    EXPECT_EQ(dir.read(QStringLiteral("PLU.USR")), QByteArray("old image"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("PLU.USR")});
}

TEST(FileErrors, EveryWriteSizeMeetsTheFullDiskWithTheSystemsReason)
{
    // A file smaller than Qt's write buffer used to reach the disk only at the commit, whose
    // failure gave "Unknown error" (or none at all, and a short file put in place).
    struct Case { rlim_t limit; qsizetype size; };
    for (const Case c : {Case{0, 10}, Case{10, 100}, Case{100, 5000}, Case{4096, 20000}}) {
        SCOPED_TRACE(c.size);
        testsupport::TempFolder dir;
        dir.write(QStringLiteral("a.lab"), "old label");
        const QString path = dir.file(QStringLiteral("a.lab"));
        QString error;
        {
            testsupport::FileSizeLimit limit(c.limit);
            EXPECT_FALSE(tmk::files::writeAtomic(path, QByteArray(c.size, 'x'), &error));
        }
        EXPECT_EQ(error, QDir::toNativeSeparators(path) + QStringLiteral(": ") + testsupport::FileSizeLimit::reason());
        EXPECT_EQ(dir.read(QStringLiteral("a.lab")), QByteArray("old label"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.lab")});
    }
}

TEST(FileErrors, AFileOpenedBeforeItsBytesAreGatheredIsCheckedAtTheCommit)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("TEMP.BIN"), "old");
    const QString path = dir.file(QStringLiteral("TEMP.BIN"));
    QSaveFile file(path);
    QString error;
    ASSERT_TRUE(tmk::files::openForReplace(file, &error)) << error.toStdString();
    {
        testsupport::FileSizeLimit limit(256);
        EXPECT_FALSE(tmk::files::commitReplace(file, QByteArray(1024, '\x55'), &error));
    }
    EXPECT_EQ(error, QDir::toNativeSeparators(path) + QStringLiteral(": ") + testsupport::FileSizeLimit::reason());
    EXPECT_EQ(dir.read(QStringLiteral("TEMP.BIN")), QByteArray("old"));

    // Without the limit the same steps put the new file in place.
    QSaveFile again(path);
    ASSERT_TRUE(tmk::files::openForReplace(again, &error));
    ASSERT_TRUE(tmk::files::commitReplace(again, QByteArray(1024, '\x55'), &error)) << error.toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("TEMP.BIN")), QByteArray(1024, '\x55'));

    // A folder that cannot be written is told when the file is opened.
    QSaveFile nowhere(dir.file(QStringLiteral("no such folder/TEMP.BIN")));
    EXPECT_FALSE(tmk::files::openForReplace(nowhere, &error));
    EXPECT_TRUE(error.startsWith(QDir::toNativeSeparators(dir.file(QStringLiteral("no such folder/TEMP.BIN"))) + u':'))
        << error.toStdString();
}

TEST(FileErrors, AFileALibraryWritesByNameReplacesTheOldOneOnlyWhenComplete)
{
    testsupport::TempFolder dir;
    dir.write(QStringLiteral("report.xlsx"), "old workbook");
    const QString path = dir.file(QStringLiteral("report.xlsx"));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QString error;

    // The writer fails half-way: the old file stays as it was, nothing is left beside it, and
    // the reason is told with the file's name.
    QString seenTemp;
    EXPECT_FALSE(tmk::files::writeAtomicBy(
        path,
        [&](const QString &temp, QString *reason) {
            seenTemp = temp;
            EXPECT_EQ(QFileInfo(temp).absolutePath(), QFileInfo(path).absolutePath());
            // The old file is whole while the new one is written.
            EXPECT_EQ(dir.read(QStringLiteral("report.xlsx")), QByteArray("old workbook"));
            QFile f(temp);
            f.open(QIODevice::WriteOnly);
            f.write("half");
            *reason = QStringLiteral("No space left on device");
            return false;
        },
        &error));
    EXPECT_EQ(error, QDir::toNativeSeparators(path) + QStringLiteral(": No space left on device"));
    EXPECT_EQ(dir.read(QStringLiteral("report.xlsx")), QByteArray("old workbook"));
    EXPECT_FALSE(QFileInfo::exists(seenTemp));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("report.xlsx")});

    // Complete: renamed over the old file in one step, with the old file's permissions.
    ASSERT_TRUE(tmk::files::writeAtomicBy(
        path,
        [&](const QString &temp, QString *) {
            QFile f(temp);
            return f.open(QIODevice::WriteOnly) && f.write("new workbook") == 12;
        },
        &error))
        << error.toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("report.xlsx")), QByteArray("new workbook"));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                            | QFileDevice::WriteOther;
    EXPECT_TRUE(QFile::permissions(path).testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_FALSE(QFile::permissions(path) & others);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("report.xlsx")});
}

TEST(FileErrors, AnImageRebuiltOnEveryRunIsReplacedWholeOrNotAtAll)
{
    testsupport::TempFolder dir;
    const QString path = dir.file(QStringLiteral("PLU.USR"));
    QString error;
    ASSERT_TRUE(tmk::files::writeRebuiltFile(path, "first image", &error)) << error.toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("PLU.USR")), QByteArray("first image"));
    const auto mode = [&path] {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st.st_mode & 07777;
    };
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(mode(), 0666 & ~mask);   // a new file's permissions

    // A replaced image keeps the file's permissions.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(tmk::files::writeRebuiltFile(path, QByteArray(5000, 'x'), &error)) << error.toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("PLU.USR")), QByteArray(5000, 'x'));
    EXPECT_EQ(mode(), 0640u);

    // A full disk: the system's reason with the file's name, the old image whole, no temporary file.
    {
        testsupport::FileSizeLimit limit(4096);
        EXPECT_FALSE(tmk::files::writeRebuiltFile(path, QByteArray(100000, 'y'), &error));
    }
    EXPECT_EQ(error, QDir::toNativeSeparators(path) + QStringLiteral(": ") + testsupport::FileSizeLimit::reason());
    EXPECT_EQ(dir.read(QStringLiteral("PLU.USR")), QByteArray(5000, 'x'));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("PLU.USR")});

    EXPECT_FALSE(tmk::files::writeRebuiltFile(dir.file(QStringLiteral("no such folder/PLU.USR")), "x", &error));
    EXPECT_TRUE(error.startsWith(QDir::toNativeSeparators(dir.file(QStringLiteral("no such folder/PLU.USR"))) + u':'))
        << error.toStdString();
}

TEST(FileErrors, EveryByteOfASetIsWrittenAndCheckedBeforeItIsSynced)
{
    // Files smaller than Qt's write buffer (16 KB) reach the disk only when the buffer is written
    // out: with a full disk that write fails, and the set stays as it was. The limits fall in the
    // first file, in the second, and on the last byte of a file that fills the buffer exactly;
    // at 10 bytes already in the list of the set, which the failure does not name: it names the
    // sheet.
    struct Case {
        rlim_t limit;
        qsizetype first, second;
    };
    for (const Case c : {Case{10, 1000, 10}, Case{100, 1000, 10}, Case{1000, 10, 2000}, Case{16383, 16384, 10}}) {
        SCOPED_TRACE(c.limit);
        testsupport::TempFolder dir;
        dir.write(QStringLiteral("a.TXP"), "old sheet");
        dir.write(QStringLiteral("a.MSG"), "old messages");
        tmk::files::ReplacementSet set(dir.file(QStringLiteral("a.TXP")));
        set.add(dir.file(QStringLiteral("a.TXP")), QByteArray(c.first, 's'));
        set.add(dir.file(QStringLiteral("a.MSG")), QByteArray(c.second, 'm'));
        QString error;
        {
            testsupport::FileSizeLimit limit(c.limit);
            EXPECT_FALSE(set.commit(&error));
        }
        const QString failed = dir.file(QLatin1String(c.first > c.second ? "a.TXP" : "a.MSG"));
        EXPECT_TRUE(error.startsWith(QDir::toNativeSeparators(failed) + QStringLiteral(": "))) << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral(".merging")) || error.contains(QStringLiteral(".replacing")))
            << error.toStdString();
        EXPECT_EQ(dir.read(QStringLiteral("a.TXP")), QByteArray("old sheet"));
        EXPECT_EQ(dir.read(QStringLiteral("a.MSG")), QByteArray("old messages"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{QStringLiteral("a.MSG"), QStringLiteral("a.TXP")}));
    }
}
