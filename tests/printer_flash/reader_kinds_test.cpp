// Romflash's boot, update and data files and its settings file, against what no real file of
// the kind is: a device node, a pipe, a link to /dev/zero, a link to a pipe, a file of 2 GB.
// Each is refused within a second with the file named and the real reason; only a missing file
// says "File: <path> not exist".
#include "hostile_files.h"
#include "test_support.h"

#include "printer_flash/flash_formats.h"
#include "printer_flash/iap_settings.h"

#include <gtest/gtest.h>

using namespace romflash;
using testsupport::Hostile;

TEST(ReaderKinds, BootUpdateAndDataFilesThatNoRealFileIsAreRefusedWithTheReason)
{
    const std::pair<const char *, tmk::files::ReadBound> kinds[] = {
        {"boot.bin", bootFileBound()}, {"update.bin", updateFileBound()}, {"font.bin", dataFileBound()}};
    for (const auto &[name, bound] : kinds)
        testsupport::expectEveryKindRefused(
            name, QLatin1String(name),
            [&, bound = bound](const testsupport::TempFolder &, const QString &p) {
                testsupport::HostileRead result;
                QByteArray bytes;
                result.read = readUserFile(p, bound, bytes, &result.told);
                return result;
            },
            [](const testsupport::HostileRead &result, const QString &path, const std::string &row) {
                EXPECT_TRUE(result.told.contains(path)) << row << ": " << result.told.toStdString();
                EXPECT_FALSE(result.told.contains(QStringLiteral("not exist"))) << row;
            });
    testsupport::TempFolder folder;
    QByteArray bytes;
    QString message;
    EXPECT_FALSE(readUserFile(folder.file(QStringLiteral("gone.bin")), bootFileBound(), bytes, &message));
    EXPECT_EQ(message, QStringLiteral("File: %1 not exist").arg(folder.file(QStringLiteral("gone.bin"))));
    // The bound of a boot or update file is the CPU's flash.
    folder.write(QStringLiteral("big.bin"), QByteArray(0x78001, '\xFF'));
    EXPECT_FALSE(readUserFile(folder.file(QStringLiteral("big.bin")), updateFileBound(), bytes, &message));
    EXPECT_TRUE(message.contains(QStringLiteral("big.bin is 480 KB; an update file holds at most 480 KB")))
        << message.toStdString();
}

TEST(ReaderKinds, RomflashTellsASettingsFileThatIsNoRegularFile)
{
    for (Hostile h : testsupport::kHostileKinds) {
        testsupport::TempFolder folder;
        const QString path = folder.file(QStringLiteral("iap.ini"));
        QString pipe;
        if (!testsupport::makeHostile(h, path, &pipe))
            continue;
        IapSettings s;
        EXPECT_TRUE(testsupport::refusedInTime([&] { s = IapSettings::load(path); }, pipe)) << testsupport::hostileName(h);
        EXPECT_TRUE(s.readError.contains(QStringLiteral("%1 cannot be read").arg(path))) << s.readError.toStdString();
        EXPECT_TRUE(s.readError.contains(testsupport::hostileReason(h))) << s.readError.toStdString();
    }
}
