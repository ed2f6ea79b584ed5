// The flash tool's settings file is written only as a regular file, or at the regular file a
// link names; a pipe or a device in its place, or a link to one, is refused with the file named
// and left as it was.
#include "test_support.h"

#include "printer_flash/iap_settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace romflash;

TEST(IapSettingsKinds, ARegularFileOrALinkToOneIsWrittenAPipeOrDeviceIsRefused)
{
    enum Kind { LinkToRegular, Pipe, LinkToPipe, Device, LinkToDevice };
    for (const Kind kind : {LinkToRegular, Pipe, LinkToPipe, Device, LinkToDevice}) {
        SCOPED_TRACE(int(kind));
        testsupport::TempFolder folder;
        const QString path = folder.file(QStringLiteral("iap.ini"));
        const QByteArray where = QFile::encodeName(kind == Pipe || kind == Device ? path : folder.file(QStringLiteral("shared.ini")));
        if (kind == LinkToRegular)
            folder.write(QStringLiteral("shared.ini"), "[COMM]\r\nCOM=COM3\r\n");
        else if (kind == Pipe || kind == LinkToPipe)
            ASSERT_EQ(::mkfifo(where.constData(), 0600), 0);
        else if (::mknod(where.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)   // the null device's numbers
            continue;   // this process may not make a device node: the row is left out
        if (kind != Pipe && kind != Device) {
            ASSERT_EQ(::symlink("shared.ini", QFile::encodeName(path).constData()), 0);
        }

        IapSettings s = IapSettings::load(path);
        s.com = QStringLiteral("COM7");
        QString error;
        QElapsedTimer took;
        took.start();
        const bool ok = s.save(path, QString(), &error);
        EXPECT_LT(took.elapsed(), 1000);
        EXPECT_EQ(QFileInfo(path).isSymLink(), kind != Pipe && kind != Device);
        if (kind == LinkToRegular) {
            EXPECT_TRUE(ok) << error.toStdString();
            EXPECT_TRUE(folder.read(QStringLiteral("shared.ini")).contains("COM=COM7"));
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(path))) << error.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_TRUE(kind == Pipe || kind == LinkToPipe ? S_ISFIFO(st.st_mode) : S_ISCHR(st.st_mode));
    }
}
