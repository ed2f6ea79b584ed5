// The flash tool's settings file read and written without a window: hostile counts and the
// defaults that decide what the ISP job erases.
#include "test_support.h"

#include "printer_flash/iap_settings.h"

#include "core/base/ini_file.h"

#include <gtest/gtest.h>

using namespace romflash;

namespace {

QStringList paths(const QList<FontJobLine> &jobs)
{
    QStringList out;
    for (const FontJobLine &job : jobs)
        out << job.path;
    return out;
}

// A COUNT larger than the jobs in the file names only the jobs the file holds: a huge one
// costs nothing, and a save writes back only real jobs, dropping the keys past the new count.
TEST(IapSettings, FontCountIsBoundedByTheJobsTheFileHolds)
{
    testsupport::TempFolder folder;
    for (const char *count : {"2147483647", "2000"}) {
        SCOPED_TRACE(count);
        const QString path = folder.file(QStringLiteral("iap.ini"));
        folder.write(QStringLiteral("iap.ini"),
                     QByteArray("[FONT]\r\nCOUNT=") + count +
                         "\r\nCmd1=45\r\nPara1=4096\r\nFILE1=a.fnt\r\nFILE2=b.fnt\r\nCmd7=58\r\nPara7=0\r\nFILE7=c.fnt\r\n"
                         "FILE07=not-a-job.fnt\r\nCmdX=1\r\n");
        IapSettings s = IapSettings::load(path);
        ASSERT_EQ(s.fontJobs.size(), 3);
        EXPECT_EQ(paths(s.fontJobs), (QStringList{"a.fnt", "b.fnt", "c.fnt"}));
        EXPECT_EQ(s.fontJobs[0].parameter, 4096u);
        EXPECT_EQ(s.fontJobs[1].command, 45u) << "a missing command takes its default";
        EXPECT_EQ(s.fontJobs[2].command, 58u);

        s.fontJobs.removeLast();
        ASSERT_TRUE(s.save(path, QString()));
        const tmk::IniFile ini(path);
        EXPECT_EQ(ini.readInteger("FONT", "COUNT", -1), 2);
        EXPECT_EQ(ini.readString("FONT", "FILE2", ""), "b.fnt");
        EXPECT_EQ(ini.readString("FONT", "Cmd2", ""), "45");
        for (const char *gone : {"Cmd3", "FILE3", "Cmd7", "Para7", "FILE7"})
            EXPECT_FALSE(ini.valueExists("FONT", QString::fromLatin1(gone))) << gone;
        EXPECT_EQ(paths(IapSettings::load(path).fontJobs), (QStringList{"a.fnt", "b.fnt"}));
    }
}

// SECTORS missing gives 7, the last sector of the LPC2103 (sectors 0..7): 8 would make the boot
// loader refuse the prepare and erase commands.
TEST(IapSettings, CpuValuesAndTheirDefaults)
{
    testsupport::TempFolder folder;
    folder.write(QStringLiteral("iap.ini"), "[CPU]\r\nLPC2103=32K\r\nLPC2101=8K\r\n"
                                            "[LPC2101]\r\nSECTORS=1\r\nRAM ADDRESS=0x40000300\r\nRUN ADDRESS=$100\r\nRUN MODE=1\r\n");
    const QString path = folder.file(QStringLiteral("iap.ini"));
    EXPECT_EQ(IapSettings::load(path).cpus, (QStringList{"LPC2103", "LPC2101"}));
    const CpuSettings plain = readCpuSettings(path, QStringLiteral("LPC2103"));
    EXPECT_EQ(plain.sectors, 7);
    EXPECT_EQ(plain.ramAddress, 0x40000200u);
    EXPECT_EQ(plain.runAddress, 0u);
    EXPECT_FALSE(plain.thumb);
    const CpuSettings small = readCpuSettings(path, QStringLiteral("LPC2101"));
    EXPECT_EQ(small.sectors, 1);
    EXPECT_EQ(small.runAddress, 0x100u);
    EXPECT_TRUE(small.thumb);
}

} // namespace
