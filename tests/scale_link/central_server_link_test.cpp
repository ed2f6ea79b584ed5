// The central server dialogue against a server of ours on loopback.
#include "central_server_peer.h"
#include "recording_report.h"
#include "scale_link/central_server_link.h"
#include "scale_link/sales_store.h"
#include "test_support.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

// A 110 text of 98 characters in the server's fixed layout.
QByteArray pluText(const QByteArray &sheet, const QByteArray &name, int lf, const QByteArray &code = "0000000045")
{
    QByteArray t = "X" + sheet;
    t += name.leftJustified(36, ' ');
    t += QByteArray::number(lf).rightJustified(6, ' ');
    t += code.rightJustified(10, ' ');
    t += " 7" "    1234" "4" " 1" " 0.010" "  3" "0" " 0.000" " 0" "  2" "  0" "  0" "  0";
    return t;
}

struct Fixture {
    testsupport::TempFolder work;
    RecordingReport report;
    CentralServerPeer server;
    CentralServerLink::Options options;

    bool run(bool use = true)
    {
        ServerLinkSettings s;
        s.useTcpIp = use;
        s.port = server.port();
        CentralServerLink link(work.path(), report, report.language, options);
        const bool ok = link.IPExchangeData(s);
        (void)QTest::qWaitFor([this] { return server.connections == 0 || server.closed; }, 30000);
        return ok;
    }
    QList<int> commands() const
    {
        QList<int> c;
        for (const QByteArray &m : server.received)
            c << m.mid(4, 4).trimmed().toInt();
        return c;
    }
};

const QByteArray kSaleLine = "192.168.1.20\t12\t123456\tApples\t4.35\t4\t6.53\t 1.500\t20240301102000\t3\t20240301102105\t1\t2";
const QByteArray kSaleText = "3232235796    12123456     4354       653 1.50020240301102000320240301102105";

} // namespace

TEST(CentralServerLink, PluTextAndSaleTextLayouts)
{
    const tmk::TPlu p = CentralServerLink::ParseServerPluText(pluText("07", "  Apples ", 123));
    EXPECT_EQ(tmk::FormatPluLine(p, {}), QByteArray("0\tApples\t123\t45\t7\t1234\t4\t1\t 0.010\t3\t0\t 0.000\t0\t2\t0\t0\t0\t0\t0"));
    // A short text leaves the missing fields empty.
    const tmk::TPlu shortPlu = CentralServerLink::ParseServerPluText("X07Pears");
    EXPECT_EQ(shortPlu.Name, QByteArray("Pears"));
    EXPECT_EQ(shortPlu.LfCode, 0);

    // Any two characters name a sheet, but for those that would leave the work folder.
    for (auto [text, name] : {std::pair{"X07", "07"}, {"xAb", "Ab"}, {"X 7", " 7"}, {"X-_", "-_"}, {"X..", ".."},
                              {"X/.", ""}, {"X\\a", ""}, {"Xa:", ""}, {"X0", ""}, {"X\t1", ""}})
        EXPECT_EQ(CentralServerLink::UpdateSheetName(text), QString::fromLatin1(name)) << text;

    CentralServerLink::Options o;
    testsupport::TempFolder work;
    RecordingReport report;
    CentralServerLink link(work.path(), report, report.language, o);
    const tmk::TAccount sale = link.ParseSaleLine(kSaleLine);
    EXPECT_EQ(sale.UnitPrice, 435);
    EXPECT_EQ(CentralServerLink::FormatSaleText(sale), QByteArray(kSaleText));
    tmk::TAccount serial = sale;
    serial.ScaleId = "1234";
    serial.WeightUnit = 10;
    serial.Weight = 3;
    EXPECT_TRUE(CentralServerLink::FormatSaleText(serial).startsWith("    1234    12123456     435A       653 3.000"));
    // A line the store wrote round-trips through the reader (times as day counts).
    EXPECT_EQ(dateTimeText(sale.OnlineTime, 0), QStringLiteral("20240301102105"));
    EXPECT_EQ(link.ParseSaleLine("garbage").LfCode, 0);
}

TEST(CentralServerLink, WholeDialogueWithSplitAndJoinedMessages)
{
    Fixture f;
    const QByteArray m1 = CentralServerPeer::message(110, pluText("07", "Apples", 123));
    const QByteArray m2 = CentralServerPeer::message(110, pluText("07", "Pears", 124));
    const QByteArray m3 = CentralServerPeer::message(110, pluText("ab", "Plums", 9));
    // m1 split in three reads, m2 and m3 joined in one, a zero byte after the end message.
    f.server.pluChunks = {m1.left(5), m1.mid(5, 50), m1.mid(55), m2 + m3, CentralServerPeer::message(999, "x"),
                          CentralServerPeer::message(120, "") + QByteArray(1, '\0')};
    f.work.write(QStringLiteral("salelist.txt"), tmk5824::SaleListHeader() + "\r\n" + kSaleLine + "\r\n" + kSaleLine + "\r\n");

    EXPECT_TRUE(f.run());
    EXPECT_EQ(f.commands(), (QList<int>{201, 202, 202, 202, 210, 210, 220}));
    EXPECT_EQ(f.server.received[0], QByteArray("   8 201"));
    EXPECT_EQ(f.server.received[1], QByteArray("  22 2020110   1230000"));
    EXPECT_EQ(f.server.received[4], CentralServerPeer::message(210, kSaleText));
    EXPECT_EQ(f.work.read(QStringLiteral("07.TXU")).count("\r\n"), 2);
    EXPECT_TRUE(f.work.read(QStringLiteral("ab.TXU")).startsWith("0\tPlums\t9\t"));
    EXPECT_FALSE(QFile::exists(f.work.file(QStringLiteral("salelist.txt"))));
    EXPECT_EQ(f.report.counts.last(), QStringLiteral("sTransferAccountDataToServer(2/2)"));
    EXPECT_TRUE(f.report.hasLine(QStringLiteral("sDisconnectFromServer...")));
}

TEST(CentralServerLink, SwitchedOffUnreachableAndSilentServers)
{
    Fixture off;
    EXPECT_TRUE(off.run(false));
    EXPECT_EQ(off.server.connections, 0);
    EXPECT_TRUE(off.report.all.isEmpty());

    Fixture unreachable;
    ServerLinkSettings s;
    s.useTcpIp = true;
    s.port = 1; // nothing listens there
    CentralServerLink link(unreachable.work.path(), unreachable.report, unreachable.report.language, unreachable.options);
    EXPECT_TRUE(link.IPExchangeData(s));
    EXPECT_TRUE(unreachable.report.hasLine(QStringLiteral("sConnectToServer...sError")));

    // Silent after one PLU: the PLU stays in its sheet, the sale list is kept.
    Fixture silent;
    silent.options.timeoutMs = 300;
    silent.server.pluChunks = {CentralServerPeer::message(110, pluText("07", "Apples", 123))};
    silent.work.write(QStringLiteral("salelist.txt"), kSaleLine + "\r\n");
    EXPECT_TRUE(silent.run());
    EXPECT_TRUE(silent.report.hasLine(QStringLiteral("sReceivePLUFromServer...sError")));
    EXPECT_EQ(silent.work.read(QStringLiteral("07.TXU")).count("\r\n"), 1);
    EXPECT_TRUE(QFile::exists(silent.work.file(QStringLiteral("salelist.txt"))));

    // Sales not answered: the list stays for the next run.
    Fixture unanswered;
    unanswered.options.timeoutMs = 300;
    unanswered.server.answerSales = false;
    unanswered.server.pluChunks = {CentralServerPeer::message(120, "")};
    unanswered.work.write(QStringLiteral("salelist.txt"), kSaleLine + "\r\n");
    EXPECT_TRUE(unanswered.run());
    EXPECT_TRUE(unanswered.report.hasLine(QStringLiteral("sTransferAccountDataToServer...sError")));
    EXPECT_TRUE(QFile::exists(unanswered.work.file(QStringLiteral("salelist.txt"))));
}

TEST(CentralServerLink, NoSalesAndHostileSheetNames)
{
    Fixture f;
    f.server.pluChunks = {CentralServerPeer::message(110, pluText("/.", "Evil", 5)),
                          CentralServerPeer::message(110, pluText("\\.", "Evil", 6)),
                          CentralServerPeer::message(110, pluText(" 7", "Plums", 7)),
                          CentralServerPeer::message(120, "")};
    EXPECT_TRUE(f.run());
    // The two that would leave the folder are neither written nor acknowledged; " 7" is written
    // to " 7.TXU" and answered; with no sale list the end follows at once.
    EXPECT_EQ(f.commands(), (QList<int>{201, 202, 220}));
    EXPECT_EQ(QDir(f.work.path()).entryList(QDir::Files), QStringList{QStringLiteral(" 7.TXU")});
    EXPECT_EQ(f.work.read(QStringLiteral(" 7.TXU")).count("\r\n"), 1);
    EXPECT_TRUE(f.report.anyLineContains(QStringLiteral("sInvalidUpdateSheet")));

    // A malformed length ends the dialogue as a silent server would.
    Fixture bad;
    bad.options.timeoutMs = 300;
    bad.server.pluChunks = {QByteArray("abcd110 whatever")};
    EXPECT_TRUE(bad.run());
    EXPECT_TRUE(bad.report.hasLine(QStringLiteral("sReceivePLUFromServer...sError")));
}
