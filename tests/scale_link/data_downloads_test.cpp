// Download data, Download hotkey and the function-set download over real sockets against
// simulated scales of every family: what each scale holds afterwards (labels, keys, PLUs,
// function block, weight units, its cleared sales) is compared with the files sent. Also the
// two small images, the listed-only font codes, the dialog's rules and the item rules.
#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/corvex_machine.h"
#include "core/plu_line.h"
#include "core/scale_bus_comm.h"
#include "core/scale_packing.h"
#include "label_fixture.h"
#include "plu_fixture.h"
#include "recording_report.h"
#include "scale_link/data_downloads.h"
#include "scale_link/key_images.h"
#include "core/font_codes.h"
#include "scale_link/font_libraries.h"
#include "scale_link/other_barcodes.h"
#include "scale_link/scale_grid.h"
#include "scale_sim/data_commands.h"
#include "scale_sim/function_commands.h"
#include "scale_sim/key_store.h"
#include "scale_sim/label_store.h"
#include "scale_sim/plu_store.h"
#include "scale_sim/sales_commands.h"
#include "scale_sim/simulator.h"
#include "scale_rig.h"
#include "test_support.h"
#include "window_texts.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

using namespace tmk5824;
using scalesim::ScaleModel;

namespace {

ScaleModel model(ScaleModel::Plu plu, ScaleModel::Family family, quint16 firmware = 0x1560, int byte23 = 0)
{
    ScaleModel m;
    m.plu = plu;
    m.family = family;
    m.firmwareWord = firmware;
    m.byte23 = byte23;
    return m;
}

// Scales at 127.0.<net>.1, .2 ... on a thread of their own, a grid with a row for each, and
// the Download data runs over them.
class DataRig {
public:
    explicit DataRig(int net) : comm(folder.path()), m_net(net)
    {
        comm.setCommName(QStringLiteral("COM1"));
        cfg = std::make_unique<tmk::IniFile>(folder.file(QStringLiteral("SYSTEM.CFG")));
    }
    int addUdp(const ScaleModel &m)
    {
        scalesim::SimScale s;
        s.udpAddress = QStringLiteral("127.0.%1.%2").arg(m_net).arg(sim.scaleCount() + 1);
        s.model = m;
        const int i = sim.addScale(s);
        const int row = ++m_rows;
        grid.setText(row, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        grid.setText(row, ScaleGrid::Name, QStringLiteral("Scale %1").arg(row));
        grid.setText(row, ScaleGrid::Address, s.udpAddress);
        return i;
    }
    bool start()
    {
        QString error;
        if (!m_thread.start([](scalesim::Simulator &) {}, &error)) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        return true;
    }
    DataDownloads &runs()
    {
        if (!m_runs) {
            DataDownloads::Env e;
            e.programDir = e.workDir = folder.path();
            e.cfg = cfg.get();
            e.language = language ? language : &report.language;
            e.images.code = QStringLiteral("ENGLISH");
            e.images.area = QString();
            e.images.map = map;
            e.grid = &grid;
            e.comm = &comm;
            e.profile = &profile;
            e.fonts = &fonts;
            e.libraries = &libraries;
            e.control = &control;
            e.status = &report;
            e.log = &log;
            e.retryInterval = 150;
            e.retryCount = 2;
            e.barcodeFormat = &format;
            e.elements = &elements;
            e.userWeightUnits[0] = QStringLiteral("kg");
            e.userWeightUnits[8] = QStringLiteral("catty");
            e.userWeightUnits[24] = QStringLiteral("$");
            e.message = [this](const QString &m) { messages << m; };
            m_runs = std::make_unique<DataDownloads>(e);
        }
        return *m_runs;
    }
    template <typename F>
    auto on(int scale, F f) { return sim.withScale(scale, [&](scalesim::SimScale &s) { return f(s); }); }
    int logCount(int scale, int command, int address = -1)
    {
        int n = 0;
        for (const scalesim::LogEntry &e : sim.log())
            n += e.length > 0 && e.scale == scale && e.command == command && (address < 0 || e.address == address);
        return n;
    }
    char mark(int row) const { return report.marks.value(row); }

    testsupport::TempFolder folder;

private:
    scalesim::SimulatorThread m_thread;

public:
    scalesim::Simulator &sim = m_thread.sim();
    tmk::TScaleBusComm comm;
    std::unique_ptr<tmk::IniFile> cfg;
    tmk::MemoryMap map;   // [Address], taken when runs() is first called
    ScaleGrid grid;
    ScaleProfile profile;
    tmk::FontCodeMap fonts;
    FontLibraries libraries{folder.path(), FontLibrarySettings()};
    TransferControl control;
    RecordingReport report;
    const tmk::LanguageFile *language = nullptr;   // the run's words; none: identifiers only
    DayLog log{folder.path()};
    BarcodeFormat format{};
    tmk::BarcodeElementTable elements = tmk::BarcodeElementTable::builtIn(tmk::BarcodeElementTable::Kind::ScaleLink);
    QStringList messages;

private:
    int m_net;
    int m_rows = 0;
    std::unique_ptr<DataDownloads> m_runs;
};

QStringList keyLines()
{
    QStringList l;
    for (int k = 1; k <= 224; ++k)
        l << (k % 5 == 0 ? QStringLiteral("-1") : QString::number(k * 37 + 100));
    return l;
}

QByteArray keyFileBytes(const QStringList &lines) { return lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n"; }

// What a scale of the model holds of the key file: no place for keys 169..224 below the
// unlimited models; "-1" is no PLU.
QList<qint32> expectedKeys(const QStringList &lines, bool unlimited)
{
    QList<qint32> want;
    for (int k = 0; k < 224; ++k)
        want << (!unlimited && k >= 168 ? scalesim::kNoKey : qMax(lines[k].toInt(), 0));
    return want;
}

QList<tmk::TPlu> parsed(const QList<tmk::TPlu> &plus)
{
    QList<tmk::TPlu> out;
    for (const tmk::TPlu &p : plus) {
        tmk::TPlu q;
        tmk::ParsePluLine(tmk::FormatPluLine(p, {}), {}, q);
        out << q;
    }
    return out;
}

QByteArray rowsOf(int width, int height, int rowBytes)
{
    const QByteArray bits = labelfixture::picture(width / 8 * height);
    QByteArray out;
    for (int r = 0; r < height; ++r) {
        QByteArray row = bits.mid(r * (width / 8), width / 8).left(rowBytes);
        row.append(rowBytes - row.size(), '\0');
        out += row;
    }
    return out;
}

DataChoices choose(std::initializer_list<DataBox> boxes)
{
    DataChoices c;
    for (DataBox b : boxes)
        c[b] = true;
    return c;
}

} // namespace

// ---------------------------------------------------------------- small images

TEST(DataImages, ClearAccountAndUserWeightUnitRecords)
{
    const QByteArray clear = ClearAccountRecord();
    EXPECT_EQ(clear, QByteArray("\x0E\x07\x00", 3) + QByteArray(256, '\0') + QByteArray("\x15\x00", 2));

    std::array<QByteArray, 25> texts;
    texts[0] = "kg";
    texts[3] = "a unit longer than fourteen";
    texts[9] = "oz";
    texts[24] = "$";
    const QByteArray r = UserWeightUnitRecord(texts, [](const QByteArray &t) { return t; });
    ASSERT_EQ(r.size(), 261);
    EXPECT_EQ(quint8(r[0]), 10);
    EXPECT_EQ(quint8(r[1]) | quint8(r[2]) << 8, 0xF8);
    const QByteArray d = r.mid(3, 256);
    EXPECT_EQ(d.mid(0, 3), QByteArray("kg\0", 3));
    EXPECT_EQ(d.mid(42, 14), QByteArray("a unit longer "));   // cut to its 14 bytes
    EXPECT_EQ(quint8(d[126]), 1);
    EXPECT_EQ(quint8(d[127]), 0);
    EXPECT_EQ(d.mid(128, 8), QByteArray("oz\0\0\0\0\0\0", 8));
    EXPECT_EQ(d.mid(248, 8), QByteArray("$\0\0\0\0\0\0\0", 8));

    // Byte 126 is the length of text 24 as the record holds it: the scale reads that many of the
    // last 8 bytes, never past the record's end, whatever the length in SYSTEM.CFG.
    struct Row {
        QByteArray text;
        QByteArray held;
    };
    for (const Row &row : {Row{"", ""}, Row{"per piece", "per piec"}, Row{"12345678", "12345678"},
                           Row{"a whole sentence of a unit", "a whole "}}) {
        texts[24] = row.text;
        const QByteArray data = UserWeightUnitRecord(texts, [](const QByteArray &t) { return t; }).mid(3, 256);
        EXPECT_EQ(quint8(data[126]), row.held.size()) << row.text.toStdString();
        EXPECT_EQ(data.mid(248, 8), row.held.leftJustified(8, '\0')) << row.text.toStdString();
    }
}

TEST(DataImages, ListedOnlyTextMapsListedCharactersAndBlanksTheOthers)
{
    const QList<quint16> codes{0xB0A1, 0xC8E2, 0xD3E3};
    const QByteArray text = QByteArray("1") + "\xC8\xE2" + "kg" + "\xBF\xBF" + "\xD3\xE3" + "\xB0";
    // 5120 and unlimited: A000h + index; 1024: A71Ch + index; beyond the limit: blanks.
    EXPECT_EQ(tmk::FontCodeMap::listedOnlyText(text, codes, 3, kPluType5120, false),
              QByteArray("1\xA0\x01kg  \xA0\x02\xB0"));
    EXPECT_EQ(tmk::FontCodeMap::listedOnlyText(text, codes, 3, kPluTypeNoLimit, false), QByteArray("1\xA0\x01kg  \xA0\x02\xB0"));
    EXPECT_EQ(tmk::FontCodeMap::listedOnlyText(text, codes, 3, kPluType1024, false), QByteArray("1\xA7\x1D" "kg  \xA7\x1E\xB0"));
    EXPECT_EQ(tmk::FontCodeMap::listedOnlyText(text, codes, 2, kPluType5120, false), QByteArray("1\xA0\x01kg    \xB0"));
    EXPECT_EQ(tmk::FontCodeMap::listedOnlyText(text, codes, 3, kPluType5120, true), text);
    EXPECT_EQ(tmk::FontCodeMap::listedOnlyText(text, {}, 0, kPluType5120, false), QByteArray("1  kg    \xB0"));
}

// ---------------------------------------------------------------- dialog rules and items

TEST(DataDialogRules, BoxesFollowLanguageAreaScaleAndFactoryTool)
{
    struct Case {
        const char *name;
        DataDialogContext context;
        QList<DataBox> hidden;
        QList<DataBox> cleared;     // checked before, unchecked after
        QList<DataBox> kept;        // checked before and after
        int formHeight;
    };
    const auto ctx = [](const char *code, const char *area, const char *family, bool factory, bool restricted = false) {
        return DataDialogContext{QLatin1String(code), QLatin1String(area), QLatin1String(family), factory, restricted};
    };
    const Case cases[] = {
        {"ENGLISH", ctx("ENGLISH", "", "KM", true), {BoxDoubleFont, BoxInputMethod, BoxOtherFont, BoxLogo},
         {BoxDoubleFont, BoxInputMethod, BoxOtherFont, BoxLogo}, {BoxPlu, BoxSingleFont, BoxFactory}, 390},
        {"CHINESE CHINA", ctx("CHINESE", "CHINA", "KM", false), {BoxOtherFont, BoxLogo, BoxFactory},
         {BoxFactory}, {BoxDoubleFont, BoxInputMethod, BoxOtherFont}, 390},
        {"RUSSIAN shows the logo", ctx("RUSSIAN", "", "KN", false), {BoxDoubleFont, BoxInputMethod, BoxFactory},
         {BoxDoubleFont}, {BoxLogo}, 420},
        {"TAIWAN KN", ctx("CHINESE", "TAIWAN", "KN", true), {BoxInputMethod, BoxLogo}, {BoxInputMethod}, {BoxDoubleFont}, 390},
        {"KT keeps the input method check", ctx("CHINESE", "CHINA", "KT", true), {BoxInputMethod, BoxLogo}, {},
         {BoxInputMethod}, 390},
        {"INDONESIA keeps the single-byte check", ctx("INDONESIA", "", "KM", true),
         {BoxSingleFont, BoxDoubleFont, BoxInputMethod, BoxLogo}, {},
         {BoxSingleFont}, 390},
        {"a user who is no administrator", ctx("ENGLISH", "", "KM", true, true),
         {BoxFunctionSet, BoxDoubleFont, BoxInputMethod, BoxLogo},
         {BoxFunctionSet}, {BoxPlu}, 390},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DataChoices choices;
        choices.on.fill(true);
        const DataDialogLayout l = ApplyDataDialogRules(c.context, choices);
        for (int b = 0; b < kDataBoxCount; ++b)
            EXPECT_EQ(l.visible[size_t(b)], b != BoxOtherFont && !c.hidden.contains(DataBox(b)))
                << kDataBoxes[size_t(b)].name;
        for (DataBox b : c.cleared)
            EXPECT_FALSE(choices[b]) << kDataBoxes[size_t(b)].name;
        for (DataBox b : c.kept)
            EXPECT_TRUE(choices[b]) << kDataBoxes[size_t(b)].name;
        EXPECT_EQ(l.formHeight(), c.formHeight);
    }
    // CHINESE in CHINA turns the other-font choice on.
    DataChoices none;
    ApplyDataDialogRules(ctx("CHINESE", "CHINA", "KM", false), none);
    EXPECT_TRUE(none[BoxOtherFont]);
}

TEST(DataDialogRules, ChoicesLiveInChoiceDownLoad)
{
    testsupport::TempFolder folder;
    tmk::IniFile cfg(folder.file(QStringLiteral("SYSTEM.CFG")));
    DataChoices c;
    LoadDataChoices(cfg, false, c);
    EXPECT_EQ(c.on, choose({BoxPlu}).on);
    LoadDataChoices(cfg, true, c);
    EXPECT_EQ(c.on, choose({BoxPlu, BoxFactory}).on);
    ASSERT_TRUE(SaveDataChoices(cfg, choose({BoxLabelD1, BoxUserWeightUnit})));
    EXPECT_EQ(cfg.readString(QStringLiteral("ChoiceDownLoad"), QStringLiteral("Download Plu"), QString()), QStringLiteral("0"));
    EXPECT_EQ(cfg.readString(QStringLiteral("ChoiceDownLoad"), QStringLiteral("Download Label-D1"), QString()),
              QStringLiteral("1"));
    LoadDataChoices(cfg, true, c);
    EXPECT_EQ(c.on, choose({BoxLabelD1, BoxUserWeightUnit}).on);
}

TEST(DataItems, SubTypeAndMessageTypeRules)
{
    const ItemMask all = 0x1FFFFFF;
    ScaleProfile p;
    p.SubType = 0;
    p.MessageType = 0;
    QList<int> items = ItemsToSend(all, p);
    EXPECT_FALSE(items.contains(Img24L24));
    EXPECT_FALSE(items.contains(Img12L24));
    EXPECT_FALSE(items.contains(ImgGb3s1516));
    EXPECT_EQ(items.size(), 22);
    p.SubType = 4;
    p.MessageType = 1;
    items = ItemsToSend(all, p);
    EXPECT_EQ(items.size(), 25);
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end()));

    p.MessageType = 3;
    EXPECT_EQ(PluItems(p, false), itemBit(ImgPlu) | itemBit(ImgMessage) | itemBit(ImgMapped));
    p.MessageType = 0;
    EXPECT_EQ(PluItems(p, true), itemBit(ImgPlu) | itemBit(ImgMessage) | itemBit(ImgUserFont) | itemBit(ImgUserIndex));
}

// ---------------------------------------------------------------- the runs

TEST(DownloadData, EveryFamilyHoldsTheLabelsKeysPlusAndSettingsSent)
{
    using M = ScaleModel;
    struct Want { const char *name; M model; int rowBytesD1; };
    const Want scales[] = {
        {"KN 1024", model(M::Plu1024, M::KN), 56},
        {"KM old firmware", model(M::PluUnlimited, M::KM, 0x1500), 56},
        {"KM new firmware", model(M::PluUnlimited, M::KM, 0x1600), 56},
        {"KT, flag B", model(M::PluUnlimited, M::KT, 0x1600, 1), 56},
    };
    DataRig rig(31);
    for (const Want &w : scales)
        rig.addUdp(w.model);
    ASSERT_TRUE(rig.start());

    const QList<tmk::TPlu> plus = plufixture::makePlus(12);
    rig.folder.write(QStringLiteral("shop.txp"), plufixture::sheetBytes(plus));
    rig.folder.write(QStringLiteral("d0.scr"), labelfixture::alFile(448, 40));
    rig.folder.write(QStringLiteral("d1.scr"), labelfixture::blFile(320, 24));
    const QStringList keys = keyLines();
    rig.folder.write(QStringLiteral("shop.Key"), keyFileBytes(keys));
    rig.grid.setText(1, ScaleGrid::LabelD0, QStringLiteral("d0.scr"));
    rig.grid.setText(1, ScaleGrid::LabelD1, QStringLiteral("d1.scr"));
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.txp"));
    rig.grid.setText(1, ScaleGrid::KeyFile, QStringLiteral("shop.Key"));
    // Sales the clear must take away.
    rig.on(1, [](scalesim::SimScale &s) {
        scalesim::loadSales(s, {QByteArray(128, '\x01'), QByteArray(128, '\x02')});
        return 0;
    });

    ASSERT_TRUE(rig.runs().Download1Click(choose({BoxPlu, BoxLabelD0, BoxLabelD1, BoxFunctionSet, BoxClearAccount,
                                                  BoxUserWeightUnit})));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(scales[i].name);
        EXPECT_EQ(rig.mark(i + 1), 'O') << rig.report.all.join(QLatin1Char('\n')).toStdString();
        for (const auto &[number, width, height, rowBytes] :
             {std::tuple{6, 448, 40, 56}, std::tuple{7, 320, 24, scales[i].rowBytesD1}}) {
            const scalesim::HeldLabel held = rig.on(i, [&](scalesim::SimScale &s) { return scalesim::heldLabel(s, number); });
            ASSERT_TRUE(held.present) << number;
            EXPECT_EQ(held.width, width);
            EXPECT_EQ(held.height, height);
            // The composition's elements as the label's element table names them, then part
            // 30's direction and rows; the picture in the scale's rows; the file's QR block. A
            // 1024-PLU scale keeps D0 and D1 in one block, each its first 128 bytes: its D0's
            // composition place holds D1's part 14, its D1 has none.
            if (scales[i].model.plu != M::Plu1024)
                EXPECT_EQ(held.barcode.toHex(' '), QByteArray("a6 05 66 91 00 00 06 04"));
            else
                EXPECT_EQ(held.parts[1].x, 300) << number;
            EXPECT_EQ(held.picture, rowsOf(width, height, rowBytes)) << number;
            EXPECT_EQ(held.qrBlock, QByteArray(1024, 'q'));
        }
        const bool unlimited = scales[i].model.plu == M::PluUnlimited;
        EXPECT_EQ(rig.on(i, [](scalesim::SimScale &s) { return scalesim::heldKeys(s); }), expectedKeys(keys, unlimited));
        const int nameBytes = rig.on(i, [](scalesim::SimScale &s) { return scalesim::nameLength(s.model); });
        plufixture::expectHolds(rig.on(i, [](scalesim::SimScale &s) { return scalesim::heldPlus(s); }), parsed(plus),
                                nameBytes);
        EXPECT_EQ(rig.on(i, [](scalesim::SimScale &s) { return s.state<scalesim::FunctionState>().writes; }), 1);
        const scalesim::DataState data = rig.on(i, [](scalesim::SimScale &s) { return s.state<scalesim::DataState>(); });
        EXPECT_EQ(data.salesClears, 1);
        ASSERT_EQ(data.units.size(), 25);
        EXPECT_EQ(data.units[0], "kg");
        EXPECT_EQ(data.units[8], "catty");
        EXPECT_EQ(data.units[24], "$");
        EXPECT_EQ(data.lastUnitLength, 1);
        // ENGLISH: no user font goes with the PLUs.
        EXPECT_EQ(rig.logCount(i, 7) + rig.logCount(i, 8), 0);
    }
    EXPECT_TRUE(rig.on(1, [](scalesim::SimScale &s) { return s.state<scalesim::SalesState>().records.isEmpty(); }));
    // The KM scale of new firmware takes its labels with 90h / 91h, the old one with 9 / 0.
    EXPECT_EQ(rig.logCount(2, 0x90), 2);
    EXPECT_EQ(rig.logCount(1, 0x90), 0);
    EXPECT_GE(rig.logCount(1, 9), 2);
    EXPECT_TRUE(rig.report.anyLineContains(QStringLiteral("Last download data time:")));
    EXPECT_TRUE(rig.messages.isEmpty());
    // The PLUs were built from the binary PLU file written beside the sheet.
    QList<int> lfCodes;
    for (const tmk::TPlu &p : plus)
        lfCodes << int(p.LfCode);
    plufixture::expectBinaryPluFile(rig.folder.read(QStringLiteral("shop.PLU")), lfCodes);
}

TEST(DownloadData, BadFilesEndTheirScaleAndSendNothingOld)
{
    DataRig rig(32);
    rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KM));
    rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KM));
    // Row 1: a foreign .TXT list; row 2: a label file that ends inside its picture. Images of
    // an earlier run lie in the program folder.
    rig.folder.write(QStringLiteral("PLU.USR"), QByteArray(261 * 4, '\x01'));
    rig.folder.write(QStringLiteral("LABELD0.USR"), QByteArray(261, '\x09'));
    rig.folder.write(QStringLiteral("list.txt"), "1,2,3\r\n");
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("list.txt"));
    const QByteArray good = labelfixture::alFile(448, 40);
    rig.folder.write(QStringLiteral("cut.scr"), good.left(good.size() - 2000));
    rig.grid.setText(2, ScaleGrid::LabelD0, QStringLiteral("cut.scr"));
    // Row 3: a sound sheet, but a keyboard layout where its key table belongs.
    rig.addUdp(model(ScaleModel::Plu1024, ScaleModel::KN));
    rig.folder.write(QStringLiteral("shop.txp"), plufixture::sheetBytes(plufixture::makePlus(3)));
    rig.folder.write(QStringLiteral("layout.HotKey"), "1\t2\r\n");
    rig.grid.setText(3, ScaleGrid::PluFile, QStringLiteral("shop.txp"));
    rig.grid.setText(3, ScaleGrid::KeyFile, QStringLiteral("layout.HotKey"));
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.runs().Download1Click(choose({BoxPlu, BoxLabelD0})));
    EXPECT_EQ(rig.mark(1), 'E');
    EXPECT_EQ(rig.mark(2), 'E');
    EXPECT_EQ(rig.mark(3), 'E');
    for (int scale : {0, 1})
        for (int command : {1, 11, 2, 9, 0, 0x90, 0x91})
            EXPECT_EQ(rig.logCount(scale, command), 0) << scale << " " << command << "\n"
                                                       << rig.report.all.join(u'\n').toStdString();
    // Nothing was cleared either.
    EXPECT_EQ(rig.logCount(0, 14, 4), 0);
    EXPECT_TRUE(rig.report.anyLineContains(QStringLiteral("list.txt is a foreign PLU list")));
    // Row 3: the layout is refused as a key table; the sheet's PLUs still go, no keys do.
    EXPECT_EQ(rig.on(2, [](scalesim::SimScale &s) { return scalesim::heldPlus(s); }).size(), 3);
    EXPECT_EQ(rig.logCount(2, 2, 0x1FD), 0);
    // Each row names what it did not get: the items refused, and the chosen items whose file
    // cell is empty for it (said with their own line).
    EXPECT_EQ(rig.report.all.filter(QStringLiteral("Not sent to this scale: ")),
              (QStringList{QStringLiteral("Not sent to this scale: Label D0, PLU."),
                           QStringLiteral("Not sent to this scale: Label D0, PLU."),
                           QStringLiteral("Not sent to this scale: Label D0, Hotkey.")}))
        << rig.report.all.join(u'\n').toStdString();
    EXPECT_EQ(rig.report.all.filter(QStringLiteral("No label D0 file is named for this scale")).size(), 2);
    EXPECT_EQ(rig.report.all.filter(QStringLiteral("No PLU file is named for this scale")).size(), 1);
}

// A key table line that is no LF code puts LF code 0 on its key and is told with the file and
// line; the scale gets its key table, PLUs, labels and function block all the same.
TEST(DownloadData, AWordInTheKeyTableSendsThatKeyAsZeroAndEverythingElse)
{
    DataRig rig(36);
    rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KM, 0x1600));
    ASSERT_TRUE(rig.start());
    const QList<tmk::TPlu> plus = plufixture::makePlus(5);
    rig.folder.write(QStringLiteral("shop.txp"), plufixture::sheetBytes(plus));
    rig.folder.write(QStringLiteral("d0.scr"), labelfixture::alFile(448, 40));
    QStringList keys = keyLines();
    keys[40] = QStringLiteral("abc");
    rig.folder.write(QStringLiteral("shop.Key"), keyFileBytes(keys));
    rig.grid.setText(1, ScaleGrid::LabelD0, QStringLiteral("d0.scr"));
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.txp"));
    rig.grid.setText(1, ScaleGrid::KeyFile, QStringLiteral("shop.Key"));
    ASSERT_TRUE(rig.runs().Download1Click(choose({BoxPlu, BoxLabelD0, BoxFunctionSet})));
    EXPECT_EQ(rig.mark(1), 'O') << rig.report.all.join(u'\n').toStdString();
    EXPECT_TRUE(rig.report.hasLine(QStringLiteral("shop.Key, line 41: \"abc\" is no LF code; that key is sent as LF code 0.")));
    QList<qint32> want = expectedKeys(keys.replaceInStrings(QStringLiteral("abc"), QStringLiteral("0")), true);
    EXPECT_EQ(rig.on(0, [](scalesim::SimScale &s) { return scalesim::heldKeys(s); }), want);
    EXPECT_EQ(rig.on(0, [](scalesim::SimScale &s) { return scalesim::heldPlus(s); }).size(), plus.size());
    EXPECT_TRUE(rig.on(0, [](scalesim::SimScale &s) { return scalesim::heldLabel(s, 6); }).present);
    EXPECT_EQ(rig.on(0, [](scalesim::SimScale &s) { return s.state<scalesim::FunctionState>().writes; }), 1);
    // The day log has the line too.
    QByteArray log;
    ASSERT_TRUE(tmk::files::readAll(rig.log.todayPath(), log));
    EXPECT_TRUE(log.contains("shop.Key, line 41"));
}

// The line naming what a scale did not get, and the note of a key code the key record cannot
// carry, speak the run's language (the shipped Chinese file here).
TEST(DownloadData, TheNotSentLineAndTheKeyCodeNoteSpeakTheRunsLanguage)
{
    DataRig rig(213);
    tmk::AnsiCodec::setCurrent("GBK");   // the code page of the Chinese file
    testsupport::TempFolder lang;
    lang.write(QStringLiteral("tmk5824_cn.lng"), testsupport::shippedLanguageFile("scale_link", "tmk5824_cn.lng"));
    const tmk::LanguageFile chinese(lang.file(QStringLiteral("tmk5824_cn.lng")));
    rig.language = &chinese;
    rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KM, 0x1600));
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.runs().Download1Click(choose({BoxInputMethod, BoxClearAccount})));
    EXPECT_EQ(rig.mark(1), 'E');
    const QString inputMethod = chinese.LangStr(QStringLiteral("sNotSentToScale")).split(u'%').first();
    EXPECT_EQ(inputMethod, QStringLiteral("未发送到此秤："));
    EXPECT_EQ(rig.report.all.filter(inputMethod).size(), 1) << rig.report.all.join(u'\n').toStdString();
    EXPECT_TRUE(rig.report.all.filter(QStringLiteral("Not sent to this scale")).isEmpty());

    rig.folder.write(QStringLiteral("big.Key"), "1\r\n1234567\r\n");
    KeyImageSettings keys;
    keys.lfcodeLen = 6;
    keys.language = &chinese;
    QList<qint32> codes;
    QStringList notes;
    int refused = 0;
    ASSERT_TRUE(ReadKeyList(rig.folder.file(QStringLiteral("big.Key")), keys, codes, nullptr, &notes, &refused));
    EXPECT_EQ(refused, 1);
    EXPECT_TRUE(notes.contains(QStringLiteral("big.Key，第2行：生鲜码 1234567 超出秤的生鲜码长度(LfcodeLen 6)；该键不调用任何PLU。")))
        << notes.join(u'\n').toStdString();
}

// A chosen item whose image is not there fails that item with its reason; the scale's other
// items go, and the row and the day log say which item failed.
TEST(DownloadData, AChosenImageThatIsNotThereFailsItsItemAlone)
{
    DataRig rig(137);
    rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KM, 0x1600));
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.runs().Download1Click(choose({BoxInputMethod, BoxClearAccount, BoxFunctionSet})));
    EXPECT_EQ(rig.mark(1), 'E');
    EXPECT_TRUE(rig.report.hasLine(QStringLiteral("Input method: IM.BIN is not in the program folder; it is not sent.")))
        << rig.report.all.join(u'\n').toStdString();
    EXPECT_TRUE(rig.report.hasLine(QStringLiteral("Not sent to this scale: Input method.")));
    EXPECT_EQ(rig.on(0, [](scalesim::SimScale &s) { return s.state<scalesim::FunctionState>().writes; }), 1);
    EXPECT_EQ(rig.logCount(0, 14, 7), 1);   // the sales were cleared
    QByteArray log;
    ASSERT_TRUE(tmk::files::readAll(rig.log.todayPath(), log));
    EXPECT_TRUE(log.contains("Not sent to this scale: Input method."));

    // An empty image is no image either.
    rig.folder.write(QStringLiteral("IM.BIN"), QByteArray());
    ASSERT_TRUE(rig.runs().Download1Click(choose({BoxInputMethod})));
    EXPECT_EQ(rig.mark(1), 'E');
    EXPECT_TRUE(rig.report.hasLine(QStringLiteral("Input method: IM.BIN is empty; it is not sent.")));
    // One placed there goes.
    rig.report.all.clear();
    rig.folder.write(QStringLiteral("IM.BIN"), QByteArray(300, '\x5A'));
    ASSERT_TRUE(rig.runs().Download1Click(choose({BoxInputMethod})));
    EXPECT_EQ(rig.mark(1), 'O') << rig.report.all.join(u'\n').toStdString();
}

TEST(DownloadData, LogoGoesOnlyToScalesWithALogoLayoutAndReplacesLabelD0)
{
    DataRig rig(33);
    rig.addUdp(model(ScaleModel::Plu1024, ScaleModel::KN));
    rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KM));
    ASSERT_TRUE(rig.start());
    QImage logo(64, 32, QImage::Format_Mono);
    logo.fill(1);
    ASSERT_TRUE(logo.save(rig.folder.file(QStringLiteral("logo.bmp"))));
    rig.folder.write(QStringLiteral("Logo.hex"), QByteArray(256, '\x77'));   // of an earlier run
    rig.folder.write(QStringLiteral("d0.scr"), labelfixture::alFile(448, 40));
    rig.grid.setText(1, ScaleGrid::LabelD0, QStringLiteral("d0.scr"));
    DataChoices c = choose({BoxLogo, BoxLabelD0});
    c.logoPath = rig.folder.file(QStringLiteral("logo.bmp"));
    ASSERT_TRUE(rig.runs().Download1Click(c));
    // The 1024 scale takes no logo and, the logo standing for label D0, gets nothing: no success.
    EXPECT_EQ(rig.mark(1), 'E');
    EXPECT_TRUE(rig.report.hasLine(QStringLiteral("This scale takes no logo picture; the logo is not sent to it.")));
    EXPECT_EQ(rig.mark(2), 'O');
    EXPECT_EQ(rig.logCount(0, 20), 0);   // the 1024 scale takes no logo, and no old one
    EXPECT_GT(rig.logCount(1, 20), 0);
    for (int scale : {0, 1})
        EXPECT_FALSE(rig.on(scale, [](scalesim::SimScale &s) { return scalesim::heldLabel(s, 6); }).present);
    QByteArray sent;
    ASSERT_TRUE(tmk::files::readAll(rig.folder.file(QStringLiteral("Logo.hex")), sent));
    EXPECT_TRUE(sent.startsWith("PPX"));
}

TEST(DownloadData, NoSelectedScaleSaysSo)
{
    DataRig rig(34);
    rig.addUdp(model(ScaleModel::Plu1024, ScaleModel::KN));
    ASSERT_TRUE(rig.start());
    rig.grid.setText(1, ScaleGrid::ScaleFlag, QStringLiteral("N"));
    ASSERT_TRUE(rig.runs().Download1Click(choose({BoxPlu})));
    EXPECT_EQ(rig.mark(1), 'S');
    ASSERT_EQ(rig.messages.size(), 1);
    EXPECT_TRUE(rig.messages[0].startsWith(QStringLiteral("Please check the selected scales")));
    EXPECT_EQ(rig.sim.log().size(), 0);
}

TEST(DownloadHotkey, EachScaleHoldsItsKeyFile)
{
    DataRig rig(35);
    rig.addUdp(model(ScaleModel::Plu5120, ScaleModel::KN));
    rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KT));
    rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KM));
    ASSERT_TRUE(rig.start());
    // Row 1 names a key file; row 2 takes it over; row 3 names a PLU file whose .KEY is missing.
    const QStringList keys = keyLines();
    rig.folder.write(QStringLiteral("a.Key"), keyFileBytes(keys));
    rig.grid.setText(1, ScaleGrid::KeyFile, QStringLiteral("a.Key"));
    ASSERT_TRUE(rig.runs().Downloadshortcut1Click());
    EXPECT_EQ(rig.mark(1), 'O');
    EXPECT_EQ(rig.mark(2), 'O');
    EXPECT_EQ(rig.mark(3), 'O');
    EXPECT_EQ(rig.on(0, [](scalesim::SimScale &s) { return scalesim::heldKeys(s); }), expectedKeys(keys, false));
    EXPECT_EQ(rig.on(1, [](scalesim::SimScale &s) { return scalesim::heldKeys(s); }), expectedKeys(keys, true));
    EXPECT_TRUE(rig.report.anyLineContains(QStringLiteral("Last download hotkey time:")));

    // Without a key file the PLU file's .KEY is looked for; it is missing: 'E' and nothing sent.
    DataRig second(36);
    second.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KM));
    ASSERT_TRUE(second.start());
    second.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.txp"));
    ASSERT_TRUE(second.runs().Downloadshortcut1Click());
    EXPECT_EQ(second.mark(1), 'E');
    EXPECT_EQ(second.logCount(0, 2), 0);
    EXPECT_TRUE(second.report.anyLineContains(QStringLiteral("The hotkey file does not exist!")));
    // Once shop.KEY is there it is the one sent.
    second.folder.write(QStringLiteral("shop.KEY"), keyFileBytes(keys));
    ASSERT_TRUE(second.runs().Downloadshortcut1Click());
    EXPECT_EQ(second.mark(1), 'O');
    EXPECT_EQ(second.on(0, [](scalesim::SimScale &s) { return scalesim::heldKeys(s); }), expectedKeys(keys, true));
}

// Label formats moved onto the key table's second block: Download data and Download hotkey
// refuse the scale with the line, after identification and before anything is written.
TEST(DownloadData, AnOverlappingMemoryMapIsRefusedBeforeAnythingIsSent)
{
    DataRig rig(47);
    rig.addUdp(model(ScaleModel::Plu1024, ScaleModel::KN));
    ASSERT_TRUE(rig.start());
    rig.map.labelFormatBase = 250;
    rig.folder.write(QStringLiteral("a.Key"), keyFileBytes(keyLines()));
    rig.grid.setText(1, ScaleGrid::KeyFile, QStringLiteral("a.Key"));
    const QList<tmk::TPlu> sheet = plufixture::makePlus(8);
    rig.folder.write(QStringLiteral("shop.TXP"), plufixture::sheetBytes(sheet));
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    const QString line = QStringLiteral(
        "The scale's memory map overlaps: the key table (keys 85..168) (block 253, fixed by the scale) and the label "
        "D0/D1 format (block 253, [Address] \"Label Format Base\") share block 253. Change [Address] \"Label Format Base\" "
        "in SYSTEM.CFG; nothing is sent to this scale.");
    const auto expectRefused = [&] {
        EXPECT_EQ(rig.mark(1), 'E');
        EXPECT_EQ(rig.report.all.count(line), 1) << rig.report.all.join(u'\n').toStdString();
        for (const scalesim::LogEntry &e : rig.sim.log())
            EXPECT_TRUE(e.length == 0 || (e.command == 14 && QList<int>{1, 2, 3, 16}.contains(e.address)))
                << "sent " << int(e.command) << "/" << e.address;
    };
    ASSERT_TRUE(rig.runs().Download1Click(choose({BoxPlu})));
    expectRefused();
    rig.sim.clearLog();
    rig.report.all.clear();
    ASSERT_TRUE(rig.runs().Downloadshortcut1Click());
    expectRefused();
    EXPECT_TRUE(rig.on(0, [](scalesim::SimScale &s) { return scalesim::heldPlus(s); }).isEmpty());
}

TEST(DownloadHotkey, AQueuedTaskGetsItsStateAndTheFileGoesToBak)
{
    DataRig rig(37);
    rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KM));
    rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KM));
    ASSERT_TRUE(rig.start());
    rig.folder.write(QStringLiteral("a.Key"), keyFileBytes(keyLines()));
    rig.grid.setText(1, ScaleGrid::KeyFile, QStringLiteral("a.Key"));
    tmk::TCorvexMachine machine;
    machine.texts[tmk::TCorvexMachine::Address] = rig.grid.cell(2, ScaleGrid::Address);
    machine.tasks[tmk::TCorvexMachine::TaskHotkey].State = 5;
    ASSERT_TRUE(rig.runs().Downloadshortcut1Click(&machine));
    EXPECT_EQ(rig.mark(1), 'S');
    EXPECT_EQ(rig.mark(2), 'O');
    EXPECT_EQ(machine.tasks[tmk::TCorvexMachine::TaskHotkey].State, 0);
    EXPECT_FALSE(QFileInfo::exists(rig.folder.file(QStringLiteral("a.Key"))));
    EXPECT_TRUE(QFileInfo::exists(rig.folder.file(QStringLiteral("bak/a.Key"))));
}

TEST(DownloadFunctionSet, FunctionBlockAndUserBarcodesToEveryScale)
{
    DataRig rig(38);
    rig.addUdp(model(ScaleModel::Plu1024, ScaleModel::KN));
    rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KT));
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.runs().DownloadFunctionSet());
    for (int i : {0, 1}) {
        EXPECT_EQ(rig.mark(i + 1), 'O');
        EXPECT_EQ(rig.on(i, [](scalesim::SimScale &s) { return s.state<scalesim::FunctionState>().writes; }), 1);
        EXPECT_EQ(rig.logCount(i, 90, 0), 1);
        EXPECT_EQ(rig.logCount(i, 91, 256), 1);
    }
    // Another transfer runs: nothing is sent.
    ASSERT_TRUE(rig.control.tryBegin());
    EXPECT_FALSE(rig.runs().DownloadFunctionSet());
    rig.control.end();
    EXPECT_EQ(rig.messages, QStringList{QStringLiteral("sSystemBusy")});
}

// A user barcode pattern the form refuses (seven weight digits, an unknown letter, one shorter
// or longer than its barcode) never reaches the scale: its format goes empty, the line names it
// and the row does not end OK. The patterns the form keeps go as they are.
TEST(DownloadFunctionSet, AUserBarcodeTheFormRefusesIsNeverSent)
{
    DataRig rig(186);
    const EnglishTexts english;
    rig.language = &english.language;
    rig.addUdp(model(ScaleModel::Plu1024, ScaleModel::KN));
    ASSERT_TRUE(rig.start());
    QList<OtherBarcodeRecord> records;
    for (int i = 0; i < 10; ++i)
        records.append({101 + i, 13, QByteArray(), 0});
    records[0] = {101, 18, QByteArray("LLLLLLWWWWWPPPPPPC"), 3};
    records[2].pattern = "WWWWWWWLLLLLL";
    records[3].pattern = "LLLLLLXXXXXXC";
    records[4] = {105, 8, QByteArray("LLLLLLWWC"), 0};
    records[6].pattern = "2LLLLLLWWWWWC";
    records[8].pattern = "LLLLLL";
    ASSERT_TRUE(WriteBarcodeSet(rig.folder.file(QStringLiteral("BarcodeSet.db")), records));

    ASSERT_TRUE(rig.runs().DownloadFunctionSet());
    EXPECT_NE(rig.mark(1), 'O');
    const auto held = [&](int command, int address) {
        return rig.on(0, [&](scalesim::SimScale &s) { return s.block(scalesim::commandArea(command), address); });
    };
    QByteArray first(256, '\0'), second(256, '\0');
    first.replace(0, 4, QByteArray("\xA6\x35\x66\x91", 4));
    second.replace(6, 3, QByteArray("\xC2\xA6\x05", 3));
    EXPECT_EQ(held(90, 0).toHex(' '), first.toHex(' '));
    EXPECT_EQ(held(91, 256).toHex(' '), second.toHex(' '));
    for (int n : {103, 104, 105, 109})
        EXPECT_TRUE(rig.report.anyLineContains(QStringLiteral("Barcode [%1] is refused and not sent").arg(n)))
            << n << "\n" << rig.report.all.join(u'\n').toStdString();
    EXPECT_FALSE(rig.report.anyLineContains(QStringLiteral("Barcode [107]")));
}

// LFZK.FNT of a long character list goes only as far as the scale's LFZK area: the user-font
// index after it on a 1024-PLU scale stays as it was.
TEST(DownloadData, LfzkStopsAtTheEndOfItsArea)
{
    testsupport::ScaleRig rig;
    rig.addUdpScale(QStringLiteral("127.0.0.1"), model(ScaleModel::Plu1024, ScaleModel::KN));
    ASSERT_TRUE(rig.start());
    rig.useUdp(0);
    RecordingReport report;
    ScaleProfile profile;
    tmk::MemoryMap map;
    ScaleTransfer transfer(rig.comm, profile, report, rig.folder.path(), map);
    ASSERT_TRUE(rig.comm.ConnectScale(tmk::ParseScaleSN(QStringLiteral("127.0.0.1"), true)));
    ASSERT_TRUE(transfer.IdentifyScale());
    EXPECT_EQ(LfzkAreaBlocks(kPluType1024, map), 3039 - 2560);
    EXPECT_EQ(LfzkAreaBlocks(kPluType5120, map), 3840 - 2048);
    rig.folder.write(QStringLiteral("LFZK.FNT"), QByteArray(600 * 256, '\x5A'));
    ASSERT_TRUE(transfer.SendImageFile(ImgLfzk));
    EXPECT_EQ(rig.logCount(7), 479);
    EXPECT_EQ(rig.logCount(7, 2560 + 478), 1);
    EXPECT_EQ(rig.logCount(7, 3039), 0);
    EXPECT_TRUE(report.anyLineContains(QStringLiteral("LFZK: the library needs 600 blocks, the scale's area only 479")));
}

// The single-byte libraries are built once and go to every scale; 24L24 / 12L24 only to the
// scale of sub-type 4, 12X24 only to the unlimited one.
TEST(DownloadData, SingleByteFontsGoByScaleSubType)
{
    DataRig rig(39);
    ScaleModel wide = model(ScaleModel::PluUnlimited, ScaleModel::KM);
    wide.subType = 4;
    rig.addUdp(wide);
    rig.addUdp(model(ScaleModel::Plu1024, ScaleModel::KN));
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.runs().Download1Click(choose({BoxSingleFont}))) << rig.report.all.join(u'\n').toStdString();
    EXPECT_EQ(rig.mark(1), 'O');
    EXPECT_EQ(rig.mark(2), 'O');
    const auto blocks = [&](const char *name) {
        return int((QFileInfo(tmk::files::findNoCase(rig.folder.path(), QLatin1String(name))).size() + 255) / 256);
    };
    ASSERT_GT(blocks("8H16.FNT"), 0);
    ASSERT_GT(blocks("12L24.FNT"), 0);
    for (int scale : {0, 1}) {
        EXPECT_EQ(rig.logCount(scale, 3), blocks("8X16.FNT"));
        EXPECT_EQ(rig.logCount(scale, 4), blocks("8X24.FNT"));
        EXPECT_EQ(rig.logCount(scale, 5), blocks("16X32.FNT"));
    }
    EXPECT_EQ(rig.logCount(0, 6), blocks("12X24.FNT"));
    EXPECT_EQ(rig.logCount(1, 6), 0);
    EXPECT_EQ(rig.logCount(0, 149), blocks("8H16.FNT") + blocks("12L24.FNT"));
    EXPECT_EQ(rig.logCount(1, 149), blocks("8H16.FNT"));
    EXPECT_EQ(rig.logCount(1, 148), 0);
    // Nothing of the PLU areas is touched by a font download.
    EXPECT_EQ(rig.logCount(0, 14, 4) + rig.logCount(1, 14, 4), 0);
}

// Another transfer holds the lock: Download data waits while it may, then says the system is
// busy and sends nothing.
TEST(DownloadData, WaitsForTheRunningTransfer)
{
    DataRig rig(40);
    rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KM));
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.control.tryBegin());
    int waits = 0;
    rig.runs().env().waitStep = [&] {
        if (++waits == 3)
            rig.control.end();
    };
    ASSERT_TRUE(rig.runs().Download1Click(choose({BoxClearAccount})));
    EXPECT_EQ(waits, 3);
    EXPECT_EQ(rig.mark(1), 'O');
    EXPECT_EQ(rig.on(0, [](scalesim::SimScale &s) { return s.state<scalesim::DataState>().salesClears; }), 1);

    ASSERT_TRUE(rig.control.tryBegin());
    rig.runs().env().waitStep = nullptr;
    EXPECT_FALSE(rig.runs().Download1Click(choose({BoxClearAccount})));
    rig.control.end();
    EXPECT_EQ(rig.messages, QStringList{QStringLiteral("sSystemBusy")});
    EXPECT_EQ(rig.on(0, [](scalesim::SimScale &s) { return s.state<scalesim::DataState>().salesClears; }), 1);
}

// The records one scale gets, in order (runs of one command, or of one sub-code of command 14,
// counted once): connect, identification, firmware age, the two clears of a 1024-PLU scale,
// then the items in their order (the messages as 98 and the shop texts as 2), then disconnect.
TEST(DownloadData, RecordSequenceOfOneScale)
{
    DataRig rig(41);
    rig.addUdp(model(ScaleModel::Plu1024, ScaleModel::KN));
    ASSERT_TRUE(rig.start());
    rig.folder.write(QStringLiteral("shop.txp"), plufixture::sheetBytes(plufixture::makePlus(12)));
    rig.folder.write(QStringLiteral("d0.scr"), labelfixture::alFile(448, 40));
    rig.folder.write(QStringLiteral("shop.Key"), keyFileBytes(keyLines()));
    rig.grid.setText(1, ScaleGrid::LabelD0, QStringLiteral("d0.scr"));
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.txp"));
    rig.grid.setText(1, ScaleGrid::KeyFile, QStringLiteral("shop.Key"));
    ASSERT_TRUE(rig.runs().Download1Click(choose({BoxPlu, BoxLabelD0, BoxFunctionSet, BoxClearAccount,
                                                  BoxUserWeightUnit})));
    EXPECT_EQ(rig.mark(1), 'O');
    // Every block the scale can be asked for is read back right after it went: the function
    // settings with 108, messages by number with 114, the others with a block read; the clears
    // are shown done by the usage maps, and the messages without text together by the
    // message-usage map after them.
    QStringList runs;
    int written = 0, readBack = 0;
    for (const scalesim::LogEntry &e : rig.sim.log()) {
        if (e.length == 0)
            continue;
        const bool identification = e.command == 14 && e.address == 3 && (quint8(e.data[0]) | quint8(e.data[1]) << 8) == 0xFFF;
        if ((e.command == 14 && e.address == 3 && !identification) || e.command == 108 || e.command == 114) {
            ++readBack;
            continue;
        }
        const bool blankMessage = (e.command == 98 || e.command == 2) && e.data.left(256).count(char(0xFF)) == 256;
        written += !blankMessage
                   && (e.command == 1 || e.command == 98 || e.command == 2 || e.command == 9 || e.command == 0
                       || (e.command == 14 && e.address == 20));
        const QString key = e.command == 14 ? QStringLiteral("14/%1").arg(e.address) : QString::number(e.command);
        if (runs.isEmpty() || runs.last() != key || key == QLatin1String("14/4"))
            runs << key;
    }
    EXPECT_EQ(runs.join(u' '), QStringLiteral("14/1 14/3 14/16 14/4 14/17 14/4 14/18 14/20 1 98 2 14/18 9 0 14/7 10 2 14/2"));
    EXPECT_GE(readBack, written);   // equal blocks are read once more
}

// Chinese weight units reach the scale in its font codes: listed characters as A000h + their
// index on an unlimited scale, A71Ch + index on a 1024-PLU scale, others as two blanks.
TEST(DownloadData, ChineseWeightUnitsInScaleFontCodes)
{
    struct CodePage {
        QByteArray before = tmk::AnsiCodec::current().codePage();
        CodePage() { tmk::AnsiCodec::setCurrent("GBK"); }
        ~CodePage() { tmk::AnsiCodec::setCurrent(before); }
    } gbk;
    DataRig rig(42);
    rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KM));
    rig.addUdp(model(ScaleModel::Plu1024, ScaleModel::KN));
    ASSERT_TRUE(rig.start());
    rig.fonts.setCodes({0xB0A1, 0xB9AB, 0xBDEF});   // 啊 公 斤
    rig.runs().env().images.code = QStringLiteral("CHINESE");
    rig.runs().env().images.area = QStringLiteral("CHINA");
    rig.runs().env().userWeightUnits[0] = QStringLiteral("公斤");
    rig.runs().env().userWeightUnits[24] = QStringLiteral("两");
    ASSERT_TRUE(rig.runs().Download1Click(choose({BoxUserWeightUnit})));
    const auto units = [&](int scale) {
        return rig.on(scale, [](scalesim::SimScale &s) { return s.state<scalesim::DataState>().units; });
    };
    ASSERT_EQ(units(0).size(), 25);
    EXPECT_EQ(units(0)[0], QByteArray("\xA0\x01\xA0\x02"));
    EXPECT_EQ(units(0)[24], QByteArray("  "));
    ASSERT_EQ(units(1).size(), 25);
    EXPECT_EQ(units(1)[0], QByteArray("\xA7\x1D\xA7\x1E"));
}

// Under Chinese in China the dialog always chooses the extra characters' library. With no
// OtherFnt.txt nothing is listed: the run sends what else was chosen and no Other.FNT.
TEST(DownloadData, NoExtraCharacterListSendsTheRestWithoutOtherFont)
{
    DataRig rig(43);
    rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KM));
    ASSERT_TRUE(rig.start());
    rig.runs().env().images.code = QStringLiteral("CHINESE");
    rig.runs().env().images.area = QStringLiteral("CHINA");
    ASSERT_TRUE(rig.runs().Download1Click(choose({BoxClearAccount, BoxOtherFont})))
        << rig.report.all.join(u'\n').toStdString();
    EXPECT_EQ(rig.mark(1), 'O');
    EXPECT_EQ(rig.on(0, [](scalesim::SimScale &s) { return s.state<scalesim::DataState>().salesClears; }), 1);
    EXPECT_FALSE(tmk::files::existsNoCase(rig.folder.path(), QStringLiteral("Other.FNT")));
}

// Nothing ticked: the user is told, nothing is sent and no row is marked.
TEST(DownloadData, NothingTickedSaysSoAndMarksNothing)
{
    DataRig rig(41);
    rig.addUdp(model(ScaleModel::Plu1024, ScaleModel::KN));
    ASSERT_TRUE(rig.start());
    EXPECT_FALSE(rig.runs().Download1Click(choose({})));
    ASSERT_EQ(rig.messages.size(), 1);
    EXPECT_TRUE(rig.messages[0].startsWith(QStringLiteral("Nothing was chosen"))) << rig.messages[0].toStdString();
    EXPECT_TRUE(rig.report.marks.isEmpty());
    EXPECT_EQ(rig.sim.log().size(), 0);
    EXPECT_FALSE(QFile::exists(rig.log.todayPath()));
}

// A stop asked while no run went on (Esc in the main window, the status window of an ended run
// closed) is not the next run's; a font rebuild that fails is a run of its own: told, marked,
// logged, with the old libraries kept.
TEST(DownloadData, AStopOfAnEarlierRunIsNotTheNextOnesAndAFailedRebuildIsLogged)
{
    DataRig rig(42);
    rig.addUdp(model(ScaleModel::Plu1024, ScaleModel::KN));
    ASSERT_TRUE(rig.start());
    FontLibraries libraries(rig.folder.path(), FontLibrarySettings(), {},
                            [&](int, int, const QString &) { return !rig.control.abortRequested(); });
    rig.runs().env().libraries = &libraries;
    int asked = 0;
    bool rebuild = false;
    rig.runs().env().askRebuild = [&] {
        ++asked;
        return rebuild;
    };

    rig.control.setAbort();
    rig.control.requestAbort();
    ASSERT_TRUE(rig.runs().Download1Click(choose({BoxSingleFont}))) << rig.report.all.join(u'\n').toStdString();
    EXPECT_EQ(rig.mark(1), 'O');
    EXPECT_EQ(asked, 1);   // asked whenever a font is chosen, with no library on disk too
    rig.control.requestAbort();
    EXPECT_FALSE(rig.control.abortRequested());

    // The rebuild fails at its second library: the first is new, the others are the old ones.
    const QByteArray old24 = rig.folder.read(QStringLiteral("16X32.FNT"));
    rig.folder.write(QStringLiteral("8X16.FNT"), "old");
    QFile::remove(rig.folder.file(QStringLiteral("8X24.FNT")));
    ASSERT_TRUE(QDir(rig.folder.path()).mkdir(QStringLiteral("8X24.FNT")));   // cannot be written
    rebuild = true;
    const int records = int(rig.sim.log().size());
    EXPECT_FALSE(rig.runs().Download1Click(choose({BoxSingleFont})));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(rig.mark(1), 'E');
    EXPECT_EQ(rig.mark(2), 'S');
    EXPECT_TRUE(rig.report.anyLineContains(QStringLiteral("8X24.FNT"))) << rig.report.all.join(u'\n').toStdString();
    EXPECT_EQ(int(rig.sim.log().size()), records);
    EXPECT_NE(rig.folder.read(QStringLiteral("8X16.FNT")), QByteArray("old"));
    EXPECT_EQ(rig.folder.read(QStringLiteral("16X32.FNT")), old24);
    const QByteArray log = rig.folder.read(QFileInfo(rig.log.todayPath()).fileName());
    EXPECT_TRUE(log.contains("8X24.FNT")) << log.toStdString();
    EXPECT_TRUE(log.contains("Last download data time:")) << log.toStdString();
    EXPECT_FALSE(rig.control.isBusy());
}

// A key whose LF code is longer than the scale's LF codes (LfcodeLen 6) reaches the scale as a
// free key: the line and code are told and the row does not end OK, in Download hotkey and in
// Download data alike; the other keys go as they are.
TEST(DownloadHotkey, AKeyCodeTheRecordCannotCarryIsToldAndTheRowIsNotOk)
{
    struct Row {
        const char *what;
        bool data;   // Download data with the PLUs, else Download hotkey
    };
    const Row rows[] = {{"Download hotkey", false}, {"Download data", true}};
    int net = 185;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        DataRig rig(++net);
        rig.addUdp(model(ScaleModel::PluUnlimited, ScaleModel::KM));
        ASSERT_TRUE(rig.start());
        QStringList keys = keyLines();
        keys[1] = QStringLiteral("1234567");
        rig.folder.write(QStringLiteral("shop.Key"), keyFileBytes(keys));
        rig.folder.write(QStringLiteral("shop.txp"), plufixture::sheetBytes(plufixture::makePlus(3)));
        rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.txp"));
        rig.grid.setText(1, ScaleGrid::KeyFile, QStringLiteral("shop.Key"));
        ASSERT_TRUE(row.data ? rig.runs().Download1Click(choose({BoxPlu})) : rig.runs().Downloadshortcut1Click());
        EXPECT_EQ(rig.mark(1), 'E') << rig.report.all.join(u'\n').toStdString();
        EXPECT_TRUE(rig.report.hasLine(QStringLiteral(
            "shop.Key, line 2: the LF code 1234567 does not fit the scale's LF codes (LfcodeLen 6); that key gets no PLU.")))
            << rig.report.all.join(u'\n').toStdString();
        EXPECT_TRUE(rig.report.hasLine(QStringLiteral("sIncomplete")));
        QList<qint32> want = expectedKeys(keys, true);
        want[1] = 0;
        EXPECT_EQ(rig.on(0, [](scalesim::SimScale &s) { return scalesim::heldKeys(s); }), want);
    }
}
