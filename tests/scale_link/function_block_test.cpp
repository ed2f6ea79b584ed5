// The function block: every data byte from the settings keys and their defaults, the barcode
// composition bytes, the section choice, FUNCTION.USR, and the block read back into the settings.
#include "core/base/ini_file.h"
#include "core/des_cipher.h"
#include "scale_link/function_block.h"
#include "test_support.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tmk5824;
using tmk::BarcodeElementTable;
using tmk::TSetBarCode;

namespace {

// Name of the settings section that the block reads by default; FunctionSection falls back to this
// name whenever it does not pick the scale's own section.
const QString kDef = QStringLiteral("Default");
// A fixed clock keeps the first data bytes predictable: 14 December 2026, 21:07:30 gives the BCD
// bytes 0x14, 0x12, 0x26, 0x21, 0x07 at offsets 0 to 4. The seconds do not appear in the block.
const QDateTime kClock(QDate(2026, 12, 14), QTime(21, 7, 30));

// Each test gets a fresh temporary folder holding its own SYSTEM.CFG, the built-in ScaleLink
// element table, a default FunctionContext and a barcode format, so no setting carries over
// between tests.
struct BlockFixture : ::testing::Test {
    testsupport::TempFolder folder;
    tmk::IniFile cfg{folder.file(QStringLiteral("SYSTEM.CFG"))};
    BarcodeElementTable elements = BarcodeElementTable::builtIn(BarcodeElementTable::Kind::ScaleLink);
    FunctionContext context;
    // Value-initialised first; the constructor then fills every slot with the table's null
    // element, so unused positions encode as empty rather than as a zeroed element.
    BarcodeFormat format{};

    BlockFixture()
    {
        for (auto &s : format)
            s = elements.nullElement();
    }
    QByteArray build(QStringList *warnings = nullptr)
    {
        // Every build uses the fixed clock and the Default section. Warnings are collected only
        // when the caller passes a list.
        return BuildFunctionData(cfg, kDef, context, format, elements, kClock, warnings);
    }
    TSetBarCode element(int id, int digits, int option = 0)
    {
        // Starts from the table's entry for the id and overrides only digits, option and the
        // enabled flag, so the other fields stay as the built-in table defines them.
        TSetBarCode e = elements.BarcodeElementById(id);
        e.Digits = quint8(digits);
        e.Option = option;
        e.Enabled = 1;
        return e;
    }
    // Writes into the Default section, which is the section that build() reads.
    void set(const char *key, const QString &value) { cfg.writeString(kDef, QLatin1String(key), value); }
};

// Builds the expected byte strings from ints; each value is cut to a char, so 0xAB becomes the
// single byte AB.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}

} // namespace

TEST_F(BlockFixture, EmptySettingsGiveTheDefaultOfEveryByte)
{
    // Every byte not listed in the table below must come out zero when SYSTEM.CFG holds no keys.
    QByteArray expected(256, '\0');
    const std::pair<int, int> set[] = {
        {0, 0x14}, {1, 0x12}, {2, 0x26}, {3, 0x21}, {4, 0x07},     // the clock in BCD
        {5, 5}, {6, 3}, {9, 7}, {10, 6}, {13, 1}, {14, 1}, {15, 0x7F}, {16, 0x3F}, {17, 2},
        {18, 0x3E}, {19, 0x80}, {25, 2},
        {27, 0x62}, {28, 0x84}, {29, 0x62}, {30, 0x84}, {31, 0x62}, {32, 0x84}, {33, 0x62}, {34, 0x84},
        {36, 5}, {42, 0x62}, {43, 0x84}, {55, 0x62}, {56, 0x84}, {65, 0x56},
        {67, 0xC0}, {68, 0xA8}, {69, 0x02}, {70, 0x57}, {73, 1}, {90, 1}, {96, 1}, {97, 0xAA}, {98, 1},
        {99, 1}, {100, 4}, {101, 1},
    };
    for (const auto &[at, v] : set)
        expected[at] = char(v);
    const QByteArray got = build();
    ASSERT_EQ(got.size(), 256);
    // The bytes are compared one at a time, so a failure names the offending data byte instead of
    // dumping two 256-byte arrays.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(quint8(got[i]), quint8(expected[i])) << "data byte " << i;
}

TEST_F(BlockFixture, EveryKeyGoesIntoItsByte)
{
    struct Case {
        const char *key;
        const char *value;
        int byte;
        int expected;
    };
    // The stored byte does not always equal the key's value. Some keys are inverted ("Print
    // Background" 0 gives 1, "Power on Auto Print" 1 gives 0). Label-type keys go through
    // LabelTypeToCode ("c0" gives 16, "E1" gives 12). Pairs of keys share one byte, as 102 and 105
    // do, so the expectation there is the combined value with both keys on.
    const Case cases[] = {
        {"Package torlance", "12", 5, 12},     {"Heat time", "-4", 6, 5},
        {"Print Background", "0", 7, 1},       {"Only PluKey can be used", "1", 8, 1},
        {"Align", "8", 9, 17},                 {"Label type", "9", 10, 9},
        {"Paper type", "3", 11, 3},            {"Date format", "2", 12, 2},
        {"Print weight unit of unit price", "0", 13, 0}, {"Print weight unit of weight", "0", 14, 0},
        {"Decimal position", "3", 17, 3},      {"Adjust AD value", "5", 20, 5},
        {"Lock system function", "1", 21, 1},  {"Lock account function", "1", 22, 1},
        {"Lock discount function", "1", 23, 1}, {"Lock PLU edit function", "1", 24, 1},
        {"Total price precision", "4", 25, 4}, {"Barcode type", "99", 26, 99},
        {"Print Time", "1", 35, 1},            {"Rounding", "10", 36, 10},
        {"Year format", "1", 37, 1},           {"Print speed", "7", 38, 7},
        {"Use extended hotkey", "1", 39, 1},   {"Print rebate mark", "0", 40, 1},
        {"Lock change price function", "1", 41, 1}, {"Use original price", "1", 44, 1},
        {"Print quantity", "1", 45, 1},        {"Message1", "197", 46, 197},
        {"Message2", "3", 47, 3},              {"18-Barcode", "7", 48, 7},
        {"Account type", "2", 49, 2},          {"Print direction", "3", 50, 3},
        {"Horizontal offset", "16", 51, 16},   {"Update time", "0", 52, 1},
        {"Anti-wind", "0", 53, 1},             {"Lock tare function", "1", 54, 1},
        {"Auto Name Width", "0", 59, 1},       {"Display darkness", "2", 60, 2},
        {"Total price discount", "1", 61, 1},  {"Use new shelf mode", "1", 62, 1},
        {"Back step", "96", 63, 96},           {"Lock price", "1", 64, 1},
        {"Rebate to 23 department", "1", 66, 1}, {"Use Ext Shelf Time", "0", 73, 0},
        {"Sale date adjust", "200", 74, 200},  {"Allow print zero weight", "2", 81, 2},
        {"Use Message2", "1", 83, 1},          {"Allow zero price Rejigger", "0", 90, 0},
        {"All PLU Barcode Type", "105", 93, 105}, {"Prohibit printing EAN-13 code", "1", 94, 1},
        {"Non print after enter price", "1", 95, 1}, {"Power on Auto Print", "1", 97, 0},
        {"Power on PaperCoverPrn", "0", 98, 0x55}, {"DispUnitItem", "0", 99, 0},
        {"LcdBackGround", "0", 100, 0},        {"Long Press ChangePrice", "0", 101, 0},
        {"ChkSYS_66_12", "1", 102, 0x82},      {"ChkSYS_66_78", "1", 102, 0x82},
        {"ChkSYS_67_34", "1", 103, 0x08},      {"ChkSYS_68_56", "1", 104, 0x20},
        {"Enable BarCodeType", "1", 105, 0x21}, {"Enable LabelType", "2", 105, 0x21},
        {"All PCS BarCodeType", "104", 106, 104}, {"All weight LabelType", "c0", 107, 16},
        {"All PCS LabelType", "E1", 108, 12},  {"Sleep Times", "200", 109, 200},
        {"Number of copies", "100", 110, 100}, {"Tick Align", "2", 111, 2},
    };
    // All cases are written before the single build, so the test also shows that no key overwrites
    // another key's byte.
    for (const Case &c : cases)
        set(c.key, QLatin1String(c.value));
    set("Weight unit flag", QStringLiteral("1042"));
    set("AD value", QStringLiteral("1536"));
    set("Server IP", QStringLiteral("10.1.200.7"));
    // writePin stores the PIN enciphered; the block must still carry its digits.
    writePin(cfg, kDef, QStringLiteral("UnLock system password"), "1234");
    // The account PIN is written as a plain string, as older settings files hold it, and must
    // still reach the block as 0x00 0x78.
    cfg.writeString(kDef, QStringLiteral("UnLock account password"), QStringLiteral("0078"));   // plain, older files
    writePin(cfg, kDef, QStringLiteral("UnLock discount password"), "5");
    writePin(cfg, kDef, QStringLiteral("UnLock PLU edit password"), "9999");
    writePin(cfg, kDef, QStringLiteral("UnLock change price password"), "4321");
    writePin(cfg, kDef, QStringLiteral("UnLock tare password"), "2468");
    context.isFullCode = true;

    const QByteArray d = build();
    for (const Case &c : cases)
        EXPECT_EQ(quint8(d[c.byte]), c.expected) << c.key << " in data byte " << c.byte;
    EXPECT_EQ(d.mid(15, 2), bytes({0x12, 0x08}));   // 1042 = 10g, Oz and pcs(Kg)
    // 1536 is 0x0600, stored high byte first.
    EXPECT_EQ(d.mid(18, 2), bytes({0x06, 0x00}));
    // Each PIN takes two bytes with its four digits packed as BCD. The system, account, discount
    // and PLU-edit PINs come in that order, and "5" is padded to 0x00 0x05.
    EXPECT_EQ(d.mid(27, 8), bytes({0x12, 0x34, 0x00, 0x78, 0x00, 0x05, 0x99, 0x99}));
    EXPECT_EQ(d.mid(42, 2), bytes({0x43, 0x21}));
    EXPECT_EQ(d.mid(55, 2), bytes({0x24, 0x68}));
    // The server address takes one byte per dotted part, in order.
    EXPECT_EQ(d.mid(67, 4), bytes({10, 1, 200, 7}));
    EXPECT_EQ(quint8(d[58]), 1);
    EXPECT_EQ(quint8(d[65]), 0x56);
    EXPECT_EQ(quint8(d[96]), 1);
    // Even with every key set, these bytes stay zero.
    for (int unused : {57, 71, 72, 82, 84, 85, 86, 87, 88, 89, 91, 92})
        EXPECT_EQ(d[unused], 0) << "data byte " << unused;
    // Bytes 112 to 255 (144 bytes) are never filled by any key.
    EXPECT_EQ(d.mid(112), QByteArray(144, '\0'));

    // The PINs are stored enciphered, never as their digits.
    EXPECT_NE(cfg.readBytes(kDef, QStringLiteral("UnLock system password"), {}), QByteArray("1234"));
    // readPin reverses the cipher, which proves the stored form holds the PIN rather than losing
    // it.
    EXPECT_EQ(readPin(cfg, kDef, QStringLiteral("UnLock system password")), QByteArray("1234"));

    // The context flag overrides "Lock tare function": the key is still 1, but byte 54 becomes 0.
    context.lockTareFlag = true;
    EXPECT_EQ(build()[54], 0);
}

TEST_F(BlockFixture, UnusableValuesTakeDefaultsOrBoundsAndAreNamed)
{
    set("Label type", QStringLiteral("c0"));           // not a number
    set("Sleep Times", QStringLiteral("300"));         // beyond a byte
    set("Heat time", QStringLiteral("-200"));
    set("AD value", QStringLiteral("abc"));
    set("Server IP", QStringLiteral("300.1.1.1"));
    set("All PCS LabelType", QStringLiteral("F9"));
    cfg.writeString(kDef, QStringLiteral("UnLock tare password"), QStringLiteral("12a4"));
    QStringList warnings;
    const QByteArray d = build(&warnings);
    // Text that is not a number falls back to the byte's default, 6, the same value an empty file
    // gives.
    EXPECT_EQ(quint8(d[10]), 6);
    // 300 does not fit in a byte and is clamped to 255 rather than wrapped.
    EXPECT_EQ(quint8(d[109]), 255);
    EXPECT_EQ(quint8(d[6]), 0x80);                     // -128 + ... clamped to one signed byte
    // An unreadable AD value gives the default bytes 0x3E 0x80, which is 16000. The warnings loop
    // below does not require a warning for this key.
    EXPECT_EQ(d.mid(18, 2), bytes({0x3E, 0x80}));
    EXPECT_EQ(d.mid(67, 4), bytes({0, 0, 0x04, 0xD2}));   // the address conversion's default, 1234
    // "F9" is no label type known to LabelTypeToCode, so the byte is 0.
    EXPECT_EQ(quint8(d[108]), 0);
    // A tare PIN with a non-digit falls back to the default PIN bytes 0x62 0x84, the same digits
    // that defaultScalePin returns when no valid override is set. The "default PIN" warning below
    // records this.
    EXPECT_EQ(d.mid(55, 2), bytes({0x62, 0x84}));
    // Each listed name must occur in at least one warning; filter matches substrings, so the
    // warning's wording around the name is free.
    for (const char *named : {"Label type", "Sleep Times", "Heat time", "Server IP", "All PCS LabelType",
                              "UnLock tare password", "default PIN"})
        EXPECT_TRUE(warnings.filter(QLatin1String(named)).size() > 0) << named;
}

TEST_F(BlockFixture, BarcodeCompositionBytes)
{
    // Weight 5 digits with 2 decimals, item code 5, total price 5: no constant, no mark.
    format[0] = element(1, 5, 2);
    format[1] = element(3, 5);
    format[2] = element(4, 5 | 8);
    // Composition bytes sit at offsets 75 to 81, one byte per element. With three elements and no
    // constant or mark, the last four bytes stay zero.
    EXPECT_EQ(build().mid(75, 7), bytes({0x25, 0x55, 0x6D, 0, 0, 0, 0}));

    // A constant II in the middle: the sum covers the elements before it, the mark follows
    // the last non-zero byte.
    format[0] = element(8, 6);            // LF code
    format[1] = element(10, 2);           // constant II 2
    format[2] = element(4, 5);
    format[3] = element(42, 3);           // PT
    EXPECT_EQ(build().mid(75, 7), bytes({0xA6, 0xC2, 0x65, 0x4B, 0xD6, 0, 0}));

    // Six elements and a constant: byte 81 carries "Allow print zero weight", not the mark.
    format[4] = element(18, 1);           // "#"
    format[5] = element(11, 1);           // pricing mode
    set("Allow print zero weight", QStringLiteral("2"));
    // With six elements in use, byte 81 carries the key's value 2, where a shorter composition
    // leaves it zero.
    EXPECT_EQ(build().mid(75, 7), bytes({0xA6, 0xC2, 0x65, 0x4B, 0x18, 0xE0, 2}));
}

TEST_F(BlockFixture, SectionOfTheScaleOrDefault)
{
    set("Label type", QStringLiteral("1"));
    cfg.writeString(QStringLiteral("192.168.1.5"), QStringLiteral("Label type"), QStringLiteral("7"));
    // The scale's own section is chosen only when it exists and the flag is false.
    EXPECT_EQ(FunctionSection(cfg, QStringLiteral("192.168.1.5"), false), QStringLiteral("192.168.1.5"));
    // When the flag is true, the Default section is used even though the scale has a section.
    EXPECT_EQ(FunctionSection(cfg, QStringLiteral("192.168.1.5"), true), kDef);
    // No section exists for this address, so the choice falls back to Default.
    EXPECT_EQ(FunctionSection(cfg, QStringLiteral("192.168.1.6"), false), kDef);
    // An empty address also falls back to Default.
    EXPECT_EQ(FunctionSection(cfg, QString(), false), kDef);

    // PrepareFunction builds the block from the chosen section and writes FUNCTION.USR into the
    // folder.
    ASSERT_TRUE(PrepareFunction(folder.path(), cfg, QStringLiteral("192.168.1.5"), false, context, format, elements, kClock));
    const QByteArray rec = folder.read(QStringLiteral("FUNCTION.USR"));
    // 261 bytes: a 3-byte header, the 256 data bytes and a 2-byte sum.
    ASSERT_EQ(rec.size(), 261);
    EXPECT_EQ(rec.left(3), bytes({14, 20, 0}));
    // Data byte 10 (label type) sits at record offset 13. It holds 7, from the scale's section,
    // not the Default section's 1.
    EXPECT_EQ(rec[3 + 10], 7);
    // The checksum is the 16-bit wrapping sum of the first 259 bytes (header plus data), stored
    // low byte first.
    quint16 sum = 0;
    for (int i = 0; i < 259; ++i)
        sum = quint16(sum + quint8(rec[i]));
    EXPECT_EQ(quint8(rec[259]), sum & 0xFF);
    EXPECT_EQ(quint8(rec[260]), sum >> 8);

    // With the flag set and no address, the Default section is used and the header's first byte
    // changes from 14 to 84.
    ASSERT_TRUE(PrepareFunction(folder.path(), cfg, QString(), true, context, format, elements, kClock));
    const QByteArray factory = folder.read(QStringLiteral("FUNCTION.USR"));
    EXPECT_EQ(quint8(factory[0]), 84);
    EXPECT_EQ(factory[3 + 10], 1);
}

TEST_F(BlockFixture, CompositionOverTwentySixDigitsIsSentAsItStands)
{
    // 30 digits: only the settings form warns. Each element keeps its own byte, and the bytes
    // around the composition keep their keys.
    format[0] = element(3, 10);
    format[1] = element(8, 6);
    format[2] = element(4, 7);
    format[3] = element(5, 7);
    // 10 + 6 + 7 + 7 = 30 digits. The item code's 10 count in full rather than being capped.
    EXPECT_EQ(BarcodeCompositionDigits(format), 30);   // item code counts all its digits
    set("Sale date adjust", QStringLiteral("9"));
    set("Allow print zero weight", QStringLiteral("2"));
    QString error;
    ASSERT_TRUE(PrepareFunction(folder.path(), cfg, QString(), false, context, format, elements, kClock, &error))
        << error.toStdString();
    const QByteArray rec = folder.read(QStringLiteral("FUNCTION.USR"));
    ASSERT_EQ(rec.size(), 261);
    // Record offsets 77 to 84 are data bytes 74 to 81: the sale date adjust 9, four composition
    // bytes, two zeros, then the zero-weight key 2 in byte 81.
    EXPECT_EQ(rec.mid(3 + 74, 8), bytes({9, 0x5A, 0xA6, 0x67, 0x77, 0, 0, 2}));
    // Decoding the written composition gives back the 10-digit first element unchanged; nothing
    // was cut to fit 26 digits.
    EXPECT_EQ(DecodeBarcodeFormat(reinterpret_cast<const quint8 *>(rec.constData()) + 3 + 75, elements)[0].Digits, 10);
}

TEST_F(BlockFixture, SmallHelpers)
{
    // BintoByteBCD writes the two low decimal digits as two nibbles, so 59 becomes 0x59.
    EXPECT_EQ(BintoByteBCD(0), 0x00);
    EXPECT_EQ(BintoByteBCD(59), 0x59);
    // Only the last two decimal digits survive: 2026 becomes 0x26, which is how the year is stored
    // at offset 2.
    EXPECT_EQ(BintoByteBCD(2026), 0x26);
    EXPECT_EQ(PackCustomParamByte(1, 1, 1, 1), 0xAA);
    // Round trip over every label name. A0 to D1 map to single bits (1 to 128), E0 to 3 and E1 to
    // 12, and lower-case names are accepted.
    const char *names[] = {"A0", "A1", "B0", "B1", "C0", "C1", "D0", "D1", "E0", "E1"};
    const int codes[] = {1, 2, 4, 8, 16, 32, 64, 128, 3, 12};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(LabelTypeToCode(QString::fromLatin1(names[i]).toLower()), codes[i]);
        EXPECT_EQ(CodeToLabelType(codes[i]), QLatin1String(names[i]));
    }
    // An unknown name maps to 0, and CodeToLabelType(5) below gives an empty string, because 5 is
    // neither a single bit nor one of the E codes.
    EXPECT_EQ(LabelTypeToCode(QStringLiteral("F0")), 0);
    // With no override in the Security section, the default PIN is "6284".
    EXPECT_EQ(defaultScalePin(cfg), QByteArray("6284"));
    cfg.writeString(QStringLiteral("Security"), QStringLiteral("DefaultScalePin"), QStringLiteral("9x"));
    // An override that is not four digits is ignored and the built-in default stays.
    EXPECT_EQ(defaultScalePin(cfg), QByteArray("6284"));
    cfg.writeString(QStringLiteral("Security"), QStringLiteral("DefaultScalePin"), QStringLiteral("0415"));
    EXPECT_EQ(defaultScalePin(cfg), QByteArray("0415"));
    EXPECT_EQ(CodeToLabelType(5), QString());
}

TEST_F(BlockFixture, UploadWritesEveryKeyBack)
{
    // A block as a scale would send it. Each set byte is chosen so the key written back can be
    // checked, and the tare PIN bytes 0xAB 0x12 are deliberately not BCD digits.
    QByteArray d(256, '\0');
    d[5] = 9; d[6] = 3; d[9] = 17; d[13] = 2; d[15] = 0x12; d[16] = 0x08; d[17] = 3;
    d[18] = char(0x3E); d[19] = char(0x80); d[20] = 5;
    d[27] = 0x12; d[28] = 0x34; d[29] = 0x62; d[30] = char(0x84); d[31] = 0; d[32] = 5;
    d[33] = char(0x99); d[34] = char(0x99); d[42] = 0x43; d[43] = 0x21; d[55] = char(0xAB); d[56] = 0x12;
    d[67] = 10; d[68] = 1; d[69] = char(200); d[70] = 7; d[73] = 2; d[83] = 1; d[97] = 0; d[98] = 0x55;
    d[102] = char(0x82); d[105] = 0x21; d[107] = 16; d[108] = 5;
    d[75] = char(0xC2); d[76] = char(0xA6); d[77] = 0x35; d[78] = char(0xD0);
    cfg.writeString(kDef, QStringLiteral("UnLock tare password"), QStringLiteral("1111"));
    format = {};
    QStringList warnings;
    QString error;
    // UpLoadFunction reads the block into the Default section, rebuilds the barcode format from
    // bytes 75 onwards, and stores the raw block as UpLoadParameter.hex.
    ASSERT_TRUE(UpLoadFunction(folder.path(), cfg, d, elements, format, &error, &warnings)) << error.toStdString();

    auto val = [&](const char *key) { return cfg.readString(kDef, QLatin1String(key), QStringLiteral("?")); };
    EXPECT_EQ(val("Package torlance"), QStringLiteral("9"));
    // Byte 6 = 3 reads back as -6. Build turned -4 into 5, so the two directions apply matching
    // conversions.
    EXPECT_EQ(val("Heat time"), QStringLiteral("-6"));
    // Byte 9 = 17 reads back as "8", the reverse of the build case where 8 gave 17.
    EXPECT_EQ(val("Align"), QStringLiteral("8"));
    EXPECT_EQ(val("Print Background"), QStringLiteral("1"));
    EXPECT_EQ(val("Print weight unit of unit price"), QStringLiteral("1"));   // not 0 is on
    // Byte 73 holds 2, and any non-zero value reads back as "1".
    EXPECT_EQ(val("Use Ext Shelf Time"), QStringLiteral("1"));
    EXPECT_EQ(val("Weight unit flag"), QStringLiteral("1042"));
    EXPECT_EQ(val("AD value"), QStringLiteral("16000"));
    EXPECT_EQ(val("Adjust AD value"), QStringLiteral("5"));
    EXPECT_EQ(val("Server IP"), QStringLiteral("10.1.200.7"));
    EXPECT_EQ(val("Use Message2"), QStringLiteral("1"));
    // The power-on bytes reverse their build mapping: 0 gives "1", and 0x55 gives "0".
    EXPECT_EQ(val("Power on Auto Print"), QStringLiteral("1"));
    EXPECT_EQ(val("Power on PaperCoverPrn"), QStringLiteral("0"));
    // The shared byte 102 = 0x82 turns on the two keys that produced it in the build test and
    // leaves ChkSYS_66_34 off.
    EXPECT_EQ(val("ChkSYS_66_12"), QStringLiteral("1"));
    EXPECT_EQ(val("ChkSYS_66_34"), QStringLiteral("0"));
    EXPECT_EQ(val("ChkSYS_66_78"), QStringLiteral("1"));
    EXPECT_EQ(val("Enable BarCodeType"), QStringLiteral("1"));
    EXPECT_EQ(val("Enable LabelType"), QStringLiteral("2"));
    // 16 is written back as the name "C0", in upper case.
    EXPECT_EQ(val("All weight LabelType"), QStringLiteral("C0"));
    // 5 is no label code, so the key is emptied and a warning names it.
    EXPECT_EQ(val("All PCS LabelType"), QString());
    EXPECT_EQ(readPin(cfg, kDef, QStringLiteral("UnLock system password")), QByteArray("1234"));
    EXPECT_EQ(readPin(cfg, kDef, QStringLiteral("UnLock discount password")), QByteArray("0005"));
    EXPECT_NE(cfg.readBytes(kDef, QStringLiteral("UnLock system password"), {}), QByteArray("1234"));
    // The tare PIN bytes are not digits, so the earlier "1111" is kept and a warning is raised.
    EXPECT_EQ(readPin(cfg, kDef, QStringLiteral("UnLock tare password")), QByteArray("1111"));   // ABh is no digit
    EXPECT_FALSE(warnings.filter(QStringLiteral("UnLock tare password")).isEmpty());
    EXPECT_FALSE(warnings.filter(QStringLiteral("All PCS LabelType")).isEmpty());

    // The composition: constant II 2, LF code 6, weight 5 with 3 decimals, then the mark ends it.
    EXPECT_EQ(format[0].Id, 10);
    EXPECT_EQ(format[0].Digits, 2);
    EXPECT_EQ(format[1].Id, 8);
    EXPECT_EQ(format[1].Digits, 6);
    EXPECT_EQ(format[2].Id, 1);
    EXPECT_EQ(format[2].Digits, 5);
    EXPECT_EQ(format[2].Option, 3);
    EXPECT_EQ(format[3].Id, BarcodeElementTable::kNullId);
    // The composition is also saved under the "Set BarCode" section, where LoadBarcodeFormat and
    // the BarCodeValueN keys read it.
    EXPECT_EQ(LoadBarcodeFormat(cfg, QStringLiteral("Set BarCode"), elements)[2].Option, 3);
    EXPECT_EQ(cfg.readInteger(QStringLiteral("Set BarCode"), QStringLiteral("BarCodeValue2"), -1), 6);

    // The raw block, for its owner only.
    const QFileInfo raw(folder.file(QStringLiteral("UpLoadParameter.hex")));
    // The raw copy has exactly the 256 data bytes, with no header or sum, and no read or write
    // rights for group or others.
    EXPECT_EQ(raw.size(), 256);
    EXPECT_EQ(raw.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                   | QFileDevice::WriteOther), QFileDevice::Permissions());

    // Built again, the block is the one read (but for the clock and the bytes the scale keeps
    // for itself: 57, 58, 65, 96; the PIN ABh 12h is not a PIN and 73 is a switch).
    context.decimalPosition = 0;
    const QByteArray again = build();
    // Only bytes that come from keys the upload wrote back are compared; a rebuild from those keys
    // must reproduce the scale's bytes.
    for (int i : {5, 6, 9, 15, 16, 17, 18, 19, 20, 27, 28, 29, 30, 31, 32, 33, 34, 42, 43, 67, 68, 69, 70, 75, 76,
                  77, 78, 79, 80, 83, 97, 98, 102, 105, 107})
        EXPECT_EQ(quint8(again[i]), quint8(d[i])) << "data byte " << i;
}
