// Key tables sent to simulated scales of every memory model: what each scale holds of its 224
// keys (read back by the simulator's own decoding) against the key file the test made; key
// files that must not be sent; the key table made from a PLU sheet.
#include "core/base/files.h"
#include "core/data_module.h"
#include "core/scale_packing.h"
#include "core/sqlite_db.h"
#include "recording_report.h"
#include "scale_link/download_images.h"
#include "scale_link/key_images.h"
#include "scale_link/scale_transfer.h"
#include "scale_rig.h"
#include "scale_sim/key_store.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace tmk5824;
using namespace testsupport;

namespace {

// The profile, report and map are declared before transfer, so they are built before it and can be
// handed to it; comm and folder come from ScaleRig.
struct KeyRig : ScaleRig {
    RecordingReport report;
    ScaleProfile profile;
    tmk::MemoryMap map;
    ScaleTransfer transfer{comm, profile, report, folder.path(), map};

    // An ASSERT failing in this void helper only returns from the helper, so each caller checks
    // HasFatalFailure before going on.
    void connect(const scalesim::ScaleModel &model)
    {
        addUdpScale(QStringLiteral("127.0.0.1"), model);
        ASSERT_TRUE(start());
        useUdp(0);
        ASSERT_TRUE(comm.ConnectScale(tmk::ParseScaleSN(QStringLiteral("127.0.0.1"), true)));
        ASSERT_TRUE(transfer.IdentifyScale());
    }
    // Reads the 224 keys back out of scale 0 through the simulator's own decoding; lfcodeLen
    // should match the LF code length the download used.
    QList<qint32> held(int lfcodeLen = 6)
    {
        return sim.withScale(0, [&](scalesim::SimScale &s) { return scalesim::heldKeys(s, lfcodeLen); });
    }
};

// Each line is converted to Latin-1 and ends in CRLF, so a list of n lines gives n CRLF-terminated
// lines.
QByteArray keyFile(const QStringList &lines)
{
    QByteArray out;
    for (const QString &l : lines)
        out += l.toLatin1() + "\r\n";
    return out;
}

// A full table: LF codes up to six digits, empty keys ("-1") and an empty run of keys 85..168
// when asked.
QStringList keyLines(bool secondRunEmpty)
{
    QStringList l;
    // Every seventh key is empty; any other key k gets k * 4099 % 999999 + 1, for example key 1
    // gets 4100 and key 101 gets 414000, so codes stay within six digits.
    for (int k = 1; k <= kKeyCount; ++k) {
        if (k % 7 == 0 || (secondRunEmpty && k > 84 && k <= 168))
            l << QStringLiteral("-1");
        else
            l << QString::number(k * 4099 % 999999 + 1);
    }
    return l;
}

// Only the PLU memory and the family are set; every other field of the model keeps its default.
scalesim::ScaleModel model(scalesim::ScaleModel::Plu plu, scalesim::ScaleModel::Family family)
{
    scalesim::ScaleModel m;
    m.plu = plu;
    m.family = family;
    return m;
}

} // namespace

TEST(KeyImages, RecordLayoutPerModel)
{
    QList<qint32> codes;
    for (int k = 1; k <= kKeyCount; ++k)
        codes << k;
    // Index 4 is key 5, which here gets custom function 5 in place of an LF code.
    codes[4] = tmk::kCustomKeyBase + 5;

    // The unlimited model gives three records of 261 bytes, each starting with the byte 2 and a
    // little-endian address 0x3F8 + r; the key data starts at offset 3.
    const QByteArray unlimited = tmk::wire::keyRecords(codes, true, 6);
    ASSERT_EQ(unlimited.size(), 3 * 261);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(quint8(unlimited[r * 261]), 2);
        EXPECT_EQ(quint8(unlimited[r * 261 + 1]) | quint8(unlimited[r * 261 + 2]) << 8, 0x3F8 + r);
    }
    // Each key takes 3 bytes, so key 5 sits at offset 12 and key 84 at offset 249; 84 keys fill
    // 252 bytes, leaving 4 zero bytes, and key 85 opens the second record.
    const QByteArray d1 = unlimited.mid(3, 256);
    EXPECT_EQ(d1.mid(12, 3), QByteArray("\xAA\xAA\x05", 3));   // key 5: custom function 5
    EXPECT_EQ(d1.mid(249, 3), QByteArray("\x00\x00\x84", 3));  // key 84 in BCD
    EXPECT_EQ(d1.mid(252, 4), QByteArray(4, '\0'));
    EXPECT_EQ(unlimited.mid(261 + 3, 3), QByteArray("\x00\x00\x85", 3));

    // Without unlimited memory only two records go out, at addresses 0x1FD and 0x0FD, which cover
    // keys 1..168.
    const QByteArray both = tmk::wire::keyRecords(codes, false, 6);
    ASSERT_EQ(both.size(), 2 * 261);
    EXPECT_EQ(both.mid(1, 2), QByteArray("\xFD\x01", 2));
    EXPECT_EQ(both.mid(261 + 1, 2), QByteArray("\xFD\x00", 2));

    // Keys 85..168 without a PLU still go, as zeros that clear them on the scale.
    for (int k = 84; k < 168; ++k)
        codes[k] = k % 2 ? 0 : -1;
    // Keys 85..168 alternate between 0 and -1, and both give zero bytes, so the second record
    // still goes out and is entirely zeros.
    const QByteArray cleared = tmk::wire::keyRecords(codes, false, 6);
    ASSERT_EQ(cleared.size(), 2 * 261);
    EXPECT_EQ(cleared.mid(261 + 1, 2), QByteArray("\xFD\x00", 2));
    EXPECT_EQ(cleared.mid(261 + 3, 256), QByteArray(256, '\0'));
}

TEST(KeyDownload, EachModelHoldsTheKeyFileSent)
{
    using M = scalesim::ScaleModel;
    // lfcodeLen defaults to 6, so only the 8-digit case sets it.
    struct Case { const char *name; M model; bool secondRunEmpty; int lfcodeLen = 6; };
    const Case cases[] = {
        {"1024 KN", model(M::Plu1024, M::KN), false},
        {"1024 KN, keys 85..168 empty", model(M::Plu1024, M::KN), true},
        {"5120 KN", model(M::Plu5120, M::KN), false},
        {"unlimited KM", model(M::PluUnlimited, M::KM), false},
        {"unlimited KT", model(M::PluUnlimited, M::KT), true},
        {"unlimited KM, LF codes of 8 digits", model(M::PluUnlimited, M::KM), false, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KeyRig rig;
        rig.connect(c.model);
        // The connect helper's assertions only leave the helper, so the test stops here on a fatal
        // failure.
        if (HasFatalFailure())
            return;

        const QStringList lines = keyLines(c.secondRunEmpty);
        // A blank line after the table is no key.
        rig.folder.write(QStringLiteral("shop.Key"), keyFile(lines) + "\r\n");
        // The PLU manager's custom function 5 on key 9.
        KeyImageSettings settings;
        // With customFunctions on, the HotkeyFunDetail row for hot key 9 is expected on key 9
        // (index 8) in place of that key's line in the table.
        settings.customFunctions = true;
        settings.lfcodeLen = c.lfcodeLen;
        settings.databasePath = rig.folder.file(QStringLiteral("TMK5824.db"));
        {
            tmk::SqliteDb db;
            db.open(settings.databasePath);
            tmk::createHotkeyTables(db);
            db.exec(QStringLiteral("INSERT INTO HotkeyFunDetail (iHotKey, KeyValue) VALUES (9, ?)"),
                    {tmk::kCustomKeyBase + 5});
        }
        ASSERT_TRUE(SendKeys(rig.transfer, rig.profile, rig.folder.path(), rig.folder.file(QStringLiteral("shop.Key")),
                             settings, rig.report))
            << rig.report.all.join(QLatin1Char('\n')).toStdString();

        const bool unlimited = c.model.plu == M::PluUnlimited;
        const QList<qint32> held = rig.held(c.lfcodeLen);
        for (int k = 0; k < kKeyCount; ++k) {
            // A "-1" line is expected to be held as 0.
            qint32 want = qMax(lines[k].toInt(), 0);
            if (k == 8)
                want = tmk::kCustomKeyBase + 5;
            if (!unlimited && k >= 168)
                want = scalesim::kNoKey;   // not sent: the scale has no place for them
            EXPECT_EQ(held[k], want) << "key " << k + 1;
        }
        // One command-2 transfer per record: three for unlimited memory and two otherwise, the
        // same as the record counts from keyRecords.
        EXPECT_EQ(rig.logCount(2), unlimited ? 3 : 2);
    }
}

// Keys taken off the table are cleared on the scale: a second download whose keys 85..168 are
// all free leaves none of the first download's LF codes there.
TEST(KeyDownload, ClearedKeysLeaveNoStaleKeyOnTheScale)
{
    using M = scalesim::ScaleModel;
    // One scale for each of the three PLU memory models.
    for (const M &m : {model(M::Plu1024, M::KN), model(M::Plu5120, M::KN), model(M::PluUnlimited, M::KM)}) {
        SCOPED_TRACE(int(m.plu));
        KeyRig rig;
        rig.connect(m);
        if (HasFatalFailure())
            return;
        const QString file = rig.folder.file(QStringLiteral("shop.Key"));
        rig.folder.write(QStringLiteral("shop.Key"), keyFile(keyLines(false)));
        ASSERT_TRUE(SendKeys(rig.transfer, rig.profile, rig.folder.path(), file, {}, rig.report));
        // Key 101 gets 101 * 4099 % 999999 + 1 = 414000, which shows the first download reached
        // the scale.
        EXPECT_EQ(rig.held()[100], 101 * 4099 % 999999 + 1);
        rig.folder.write(QStringLiteral("shop.Key"), keyFile(keyLines(true)));
        // The second table empties keys 85..168, and those keys must now read 0 rather than keep
        // the first download's codes.
        ASSERT_TRUE(SendKeys(rig.transfer, rig.profile, rig.folder.path(), file, {}, rig.report));
        const QList<qint32> held = rig.held();
        for (int k = 84; k < 168; ++k)
            EXPECT_EQ(held[k], 0) << "key " << k + 1 << " kept an LF code of the first download";
        // Key 1 is the same in both tables and still holds 4100.
        EXPECT_EQ(held[0], 4099 % 999999 + 1);
    }
}

TEST(KeyDownload, NoKeyFileGivesKeyNTheLfCodeN)
{
    KeyRig rig;
    rig.connect(model(scalesim::ScaleModel::PluUnlimited, scalesim::ScaleModel::KM));
    const QString gone = rig.folder.file(QStringLiteral("gone.Key"));
    // An empty name and a missing file both give key n the LF code n; only the missing file is
    // reported.
    for (const QString &name : {QString(), gone}) {
        rig.report.all.clear();
        ASSERT_TRUE(SendKeys(rig.transfer, rig.profile, rig.folder.path(), name, {}, rig.report));
        const QList<qint32> held = rig.held();
        for (int k = 0; k < kKeyCount; ++k)
            EXPECT_EQ(held[k], k + 1);
        EXPECT_EQ(rig.report.all, name.isEmpty() ? QStringList()
                                                  : QStringList{QStringLiteral("The key file %1 does not exist; key n "
                                                                               "calls up LF code n.").arg(gone)});
    }
}

// A table of other than 224 lines is read as its first 224 lines, the missing keys getting no PLU.
TEST(KeyDownload, ShortAndLongKeyFilesSendTheirFirst224LinesAndSaySo)
{
    const QStringList full = keyLines(false);
    struct Case { const char *file; QStringList lines; QString line; };
    const Case cases[] = {
        {"short.Key", full.mid(0, 10),
         QStringLiteral("short.Key has 10 lines instead of 224; the keys after its last line get no PLU.")},
        {"long.Key", QStringList(full) << QStringLiteral("5"),
         QStringLiteral("long.Key has 225 lines instead of 224; the lines after the table are not sent.")},
    };
    KeyRig rig;
    rig.connect(model(scalesim::ScaleModel::PluUnlimited, scalesim::ScaleModel::KM));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        rig.folder.write(QString::fromLatin1(c.file), keyFile(c.lines));
        rig.report.all.clear();
        ASSERT_TRUE(SendKeys(rig.transfer, rig.profile, rig.folder.path(), rig.folder.file(QString::fromLatin1(c.file)),
                             {}, rig.report));
        EXPECT_EQ(rig.report.all, QStringList{c.line});
        const QList<qint32> held = rig.held();
        for (int k = 0; k < kKeyCount; ++k) {
            const int want = k < c.lines.size() ? qMax(c.lines[k].toInt(), 0) : 0;
            EXPECT_EQ(held[k], want) << "key " << k + 1;
        }
    }
}

TEST(KeyDownload, ALayoutInPlaceOfAKeyTableSendsNothing)
{
    KeyRig rig;
    rig.connect(model(scalesim::ScaleModel::Plu1024, scalesim::ScaleModel::KN));
    // An image left from an earlier run must not go out either.
    rig.folder.write(QStringLiteral("Hotkey.hex"), tmk::wire::keyRecords(QList<qint32>(kKeyCount, 1), false, 6));
    rig.folder.write(QStringLiteral("layout.HotKey"), keyFile(keyLines(false)));
    rig.report.all.clear();
    // A .HotKey layout file is refused, and SendKeys returns false.
    EXPECT_FALSE(SendKeys(rig.transfer, rig.profile, rig.folder.path(), rig.folder.file(QStringLiteral("layout.HotKey")),
                          {}, rig.report));
    EXPECT_EQ(rig.report.all,
              QStringList{QStringLiteral("layout.HotKey is not a key table (.Key file); the keys are not sent.")});
    // The refused send also removes the stale image and sends no command 2.
    EXPECT_FALSE(QFile::exists(rig.folder.file(QStringLiteral("Hotkey.hex"))));
    EXPECT_EQ(rig.logCount(2), 0);
}

// A line that is no LF code puts LF code 0 on its key, says so with the file and the line, and
// the other keys go as the table holds them.
TEST(KeyDownload, ALineThatIsNoLfCodeSendsItsKeyAsZero)
{
    QStringList word = keyLines(false);
    word[40] = QStringLiteral("abc");
    QStringList blank = keyLines(false);
    blank[100].clear();
    QStringList tooLarge = keyLines(false);
    // 16777216 is one more than 0xFFFFFF, the largest code the check below accepts.
    tooLarge[3] = QStringLiteral("16777216");
    QStringList many = keyLines(false);
    // Twelve bad lines: ten are reported one by one, and one line counts the other two.
    for (int k = 0; k < 12; ++k)
        many[k] = QStringLiteral("x");
    struct Case { const char *file; QStringList lines; QStringList said; };
    const Case cases[] = {
        {"word.Key", word, {QStringLiteral("word.Key, line 41: \"abc\" is no LF code; that key is sent as LF code 0.")}},
        {"blank.Key", blank, {QStringLiteral("blank.Key, line 101: \"\" is no LF code; that key is sent as LF code 0.")}},
        {"large.KEY", tooLarge,
         {QStringLiteral("large.KEY, line 4: \"16777216\" is no LF code; that key is sent as LF code 0.")}},
        {"many.Key", many, {}},
    };
    KeyRig rig;
    rig.connect(model(scalesim::ScaleModel::PluUnlimited, scalesim::ScaleModel::KM));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        rig.folder.write(QString::fromLatin1(c.file), keyFile(c.lines));
        rig.report.all.clear();
        ASSERT_TRUE(SendKeys(rig.transfer, rig.profile, rig.folder.path(), rig.folder.file(QString::fromLatin1(c.file)),
                             {}, rig.report));
        if (!c.said.isEmpty()) {
            EXPECT_EQ(rig.report.all, c.said);
        } else {
            ASSERT_EQ(rig.report.all.size(), 11);   // ten lines told, then the count of the rest
            EXPECT_EQ(rig.report.all.last(),
                      QStringLiteral("many.Key: 2 more lines are no LF code; those keys are sent as LF code 0."));
        }
        const QList<qint32> held = rig.held();
        for (int k = 0; k < kKeyCount; ++k) {
            bool number = false;
            const qint64 v = c.lines[k].toLongLong(&number);
            // A line that parses as a number of at most 0xFFFFFF is expected as it is, with
            // negatives held as 0; any other line is held as 0.
            EXPECT_EQ(held[k], number && v <= 0xFFFFFF ? qMax<qint64>(v, 0) : 0) << "key " << k + 1;
        }
    }
}

TEST(KeyImages, KeyTableFromASheet)
{
    TempFolder folder;
    struct Case { const char *name; QByteArray sheet; QMap<int, QByteArray> keys; };
    // In the first sheet, hot key 3 gets LF code 17 and hot key 224 gets 900; hot key 300 is out
    // of range, the 0 and three-field lines set no key, and key 4's line after the three-field
    // line is not in the table either.
    const Case cases[] = {
        {"hotkey numbers", "3\tApple\t17\t100\t0\r\n\r\n0\tPear\t2\t100\t0\r\n224\tFig\t900\t1\t1\r\n300\tNut\t5\t1\t1\r\n"
                           "9\tshort\t8\r\n4\tafter\t6\t1\t1\r\n",
         {{3, "17"}, {224, "900"}}},
        {"all hotkeys 0", "0\tApple\t17\t100\t0\r\n0\tPear\t2\t100\t0\r\n0\tFig\t900\t1\t1\r\n0\tNut\t224\t1\t1\r\n",
         {{17, "17"}, {2, "2"}, {224, "224"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        folder.write(QStringLiteral("sheet.txt"), c.sheet);
        QString error;
        const QString path = BuildKeyTable(folder.file(QStringLiteral("sheet.txt")), folder.path(), &error);
        // On success, BuildKeyTable returns the path of tempRdKey.Key in the output folder.
        ASSERT_EQ(path, folder.file(QStringLiteral("tempRdKey.Key"))) << error.toStdString();
        QList<QByteArray> lines;
        ASSERT_TRUE(tmk::files::readAnsiLines(path, lines));
        ASSERT_EQ(lines.size(), kKeyCount);
        for (int k = 1; k <= kKeyCount; ++k)
            EXPECT_EQ(lines[k - 1], c.keys.value(k, "-1")) << "key " << k;
    }

    // A hot key that is not a number makes BuildKeyTable return an empty path and an error naming
    // the file and the line, and it writes no table.
    folder.write(QStringLiteral("bad.txt"), "3\tApple\t17\t100\t0\r\nx\tPear\t2\t100\t0\r\n");
    QString error;
    EXPECT_TRUE(BuildKeyTable(folder.file(QStringLiteral("bad.txt")), folder.path(), &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("bad.txt, line 2: the hotkey \"x\" is no number."));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("tempRdKey.Key"))));
}

TEST(KeyDownload, TwoScalesOnTheSerialBusEachHoldTheirKeys)
{
    using M = scalesim::ScaleModel;
    KeyRig rig;
    rig.addSerialScale(1001, 0, model(M::Plu1024, M::KN));
    rig.addSerialScale(2002, 0, model(M::PluUnlimited, M::KT));
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.useSerial());
    const QStringList lines = keyLines(false);
    rig.folder.write(QStringLiteral("bus.Key"), keyFile(lines));
    // Each scale on the bus is connected, identified, sent the same table and then disconnected
    // before the next one.
    for (qint64 serial : {1001, 2002}) {
        ASSERT_TRUE(rig.comm.ConnectScale(serial));
        ASSERT_TRUE(rig.transfer.IdentifyScale());
        ASSERT_TRUE(SendKeys(rig.transfer, rig.profile, rig.folder.path(), rig.folder.file(QStringLiteral("bus.Key")),
                             {}, rig.report));
        rig.comm.DisconnectScale(quint32(serial));
    }
    for (int scale : {0, 1}) {
        SCOPED_TRACE(scale);
        const QList<qint32> held =
            rig.sim.withScale(scale, [](scalesim::SimScale &s) { return scalesim::heldKeys(s); });
        for (int k = 0; k < kKeyCount; ++k)
            EXPECT_EQ(held[k], scale == 0 && k >= 168 ? scalesim::kNoKey : qMax(lines[k].toInt(), 0)) << "key " << k + 1;
    }
}
