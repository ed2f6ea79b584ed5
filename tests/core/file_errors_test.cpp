// Failures of file writes are told with the file's name and the system's reason.
#include "core/base/files.h"
#include "file_size_limit.h"
#include "test_support.h"

#include <QDir>
#include <gtest/gtest.h>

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
