// The user barcode formats 101..110: BarcodeSet.db, patterns to elements, the two records on
// the simulated scale, and the editing rules of the form.
#include "recording_report.h"
#include "scale_link/other_barcodes.h"
#include "scale_rig.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace tmk5824;
using tmk::BarcodeElementTable;

namespace {

// The ScaleLink built-in element table that every helper and test here passes to the encode and
// check functions.
const BarcodeElementTable &table()
{
    // A function-local static, built on the first call and shared by every later one, so all tests
    // encode against the same table.
    static const BarcodeElementTable t = BarcodeElementTable::builtIn(BarcodeElementTable::Kind::ScaleLink);
    return t;
}

// Builds expected byte strings from int literals; each value is narrowed to char, so 0xA6 keeps
// only its low eight bits.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}

// Shorthand for a record: number, kind (the length a pattern must have), pattern and offset, with
// the offset defaulting to 0.
OtherBarcodeRecord record(int number, int kind, const char *pattern, int offset = 0)
{
    return {number, kind, QByteArray(pattern), offset};
}

// Encodes one record alone by placing it in slot 0 of an otherwise value-initialized set of
// formats. Only the first six bytes of the encoding are compared, so a test sees that record's
// element bytes and nothing after them. The optional warnings list is passed straight through to
// PatternToFormat.
QByteArray slotBytes(const OtherBarcodeRecord &r, QStringList *warnings = nullptr)
{
    OtherBarcodeFormats f{};
    f[0] = PatternToFormat(r, table(), true, warnings);
    return EncodeOtherBarcodes(f, 0, table()).left(6);
}

} // namespace

// Each case pairs a pattern with the six element bytes its slot must encode to. The pattern is
// streamed on failure so the failing case is named.
TEST(OtherBarcodes, PatternsBecomeElementBytes)
{
    struct Case {
        OtherBarcodeRecord r;
        QByteArray expected;
    };
    // The cases cover a pattern with an offset, constant digits, an all-zero pattern that encodes
    // to no bytes at all, and symbol characters including a byte above 7Fh. Case 106 is a pattern
    // longer than its kind: twelve characters for kind 8.
    const Case cases[] = {
        {record(101, 18, "LLLLLLWWWWWPPPPPPC", 3), bytes({0xA6, 0x35, 0x66, 0x91, 0, 0})},
        {record(102, 13, "2LLLLLLWWWWWC"), bytes({0xC2, 0xA6, 0x05, 0, 0, 0})},   // the 13th C is not sent
        {record(103, 13, "0000000000000"), bytes({0, 0, 0, 0, 0, 0})},
        {record(104, 10, "#DDDUUUUU$"), bytes({0x18, 0x43, 0x75, 0x1A, 0, 0})},
        {record(105, 9, "TTTTTJ%@\x80"), bytes({0x4D, 0xE1, 0x1B, 0x2F, 0x41, 0})},
        {record(106, 8, "IIIIIIIIIIII"), bytes({0x5A, 0, 0, 0, 0, 0})},                // at most 10 digits
    };
    for (const Case &c : cases)
        EXPECT_EQ(slotBytes(c.r), c.expected) << c.r.pattern.constData();
}

// Hand-edited patterns do not pass through the form's key rules, so the encoder itself must bound
// them and say what it dropped.
TEST(OtherBarcodes, HandEditedPatternsAreBoundedAndReported)
{
    QStringList warnings;
    // Record 107 has more elements than a slot holds. Exactly six bytes come out, and one warning
    // mentions "six".
    EXPECT_EQ(slotBytes(record(107, 26, "WDIPULR9C8"), &warnings), bytes({0x01, 0x41, 0x51, 0x61, 0x71, 0xA1}));
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.value(0).contains(QLatin1String("six")));
    // Cleared so that the next count covers only record 108.
    warnings.clear();
    // The unknown letters are dropped, leaving only the LL and WW bytes. They are reported
    // together in a single warning that quotes them as "XXQ".
    EXPECT_EQ(slotBytes(record(108, 13, "LLXXQWW"), &warnings), bytes({0xA2, 0x02, 0, 0, 0, 0}));
    // ASSERT rather than EXPECT, because warnings[0] on the next line would index past the end of
    // an empty list.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QLatin1String("XXQ")));
}

TEST(OtherBarcodes, FileRoundTripAndTheFormCompletesTenRecords)
{
    // A fresh temporary folder; path names a database inside it that does not exist yet.
    testsupport::TempFolder folder;
    const QString path = folder.file(QStringLiteral("BarcodeSet.db"));
    EXPECT_EQ(LoadFormats(path).size(), 10);   // no file: ten empty records
    QList<OtherBarcodeRecord> five;
    for (int i = 0; i < 5; ++i)
        five << record(101 + i, 13, i == 2 ? "2LLLLLLWWWWWC" : "", i == 2 ? 1 : 0);
    ASSERT_TRUE(WriteBarcodeSet(path, five));
    QList<OtherBarcodeRecord> back;
    ASSERT_TRUE(ReadBarcodeSet(path, back));
    // List equality needs every field (number, kind, pattern and offset) to survive the write and
    // the read.
    EXPECT_EQ(back, five);
    // LoadFormats pads the five stored records to ten. The added ones are numbered on up to 110
    // and get kind 13.
    const QList<OtherBarcodeRecord> form = LoadFormats(path);
    ASSERT_EQ(form.size(), 10);
    EXPECT_EQ(form[2].pattern, QByteArray("2LLLLLLWWWWWC"));
    EXPECT_EQ(form[9].number, 110);
    EXPECT_EQ(form[9].kind, 13);

    // Overwrites the database with text that is not a table, so ReadBarcodeSet must fail and fill
    // in the error string.
    folder.write(QStringLiteral("BarcodeSet.db"), "not a table");
    QString error;
    EXPECT_FALSE(ReadBarcodeSet(path, back, &error));
    EXPECT_FALSE(error.isEmpty());
}

// The form shows every record of the table; one of five records or fewer gets 106..110 after
// them, an empty one 101..110.
TEST(OtherBarcodes, TheFormShowsEveryRecordAndAddsTheSecondFiveToAShortTable)
{
    // file lists the record numbers written to the database; shown lists, in order, the numbers
    // LoadFormats must return.
    struct Case {
        QList<int> file;
        QList<int> shown;
    };
    const QList<int> added{106, 107, 108, 109, 110};
    // A table with gaps (no 104 or 105) is shown as it is. One with more than ten records keeps
    // all of them, 111 and 112 included.
    const Case cases[] = {
        {{}, {101, 102, 103, 104, 105, 106, 107, 108, 109, 110}},
        {{101}, QList<int>{101} + added},
        {{101, 102, 103}, QList<int>{101, 102, 103} + added},
        {{101, 102, 103, 104}, QList<int>{101, 102, 103, 104} + added},
        {{101, 102, 103, 104, 105}, QList<int>{101, 102, 103, 104, 105} + added},
        {{101, 102, 103, 106, 107, 108, 109, 110}, {101, 102, 103, 106, 107, 108, 109, 110}},
        {{101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112},
         {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112}},
    };
    for (const Case &c : cases) {
        testsupport::TempFolder folder;
        const QString path = folder.file(QStringLiteral("BarcodeSet.db"));
        QList<OtherBarcodeRecord> file;
        // Stored records get kind 8 and an 8-character pattern, so they cannot be confused with
        // the empty kind-13 records the form adds.
        for (int n : c.file)
            file << record(n, 8, "LLLLLLWC");
        // The empty case writes no file at all, so it exercises the missing-file path.
        if (!c.file.isEmpty()) {
            ASSERT_TRUE(WriteBarcodeSet(path, file));
        }
        const QList<OtherBarcodeRecord> shown = LoadFormats(path);
        QList<int> numbers;
        for (const OtherBarcodeRecord &r : shown)
            numbers << r.number;
        EXPECT_EQ(numbers, c.shown) << c.file.size() << " records";
        // Stored records come first and unchanged. Every added record after them is an empty
        // kind-13 record.
        EXPECT_EQ(shown.mid(0, file.size()), file);
        for (const OtherBarcodeRecord &r : shown.mid(file.size()))
            EXPECT_EQ(r, record(r.number, 13, ""));
    }
}

// What may be stored and sent is what the pattern cell keeps: a pattern it refuses, or one not
// exactly its kind long, is neither.
TEST(OtherBarcodes, OnlyAPatternTheCellKeepsIsStoredOrSent)
{
    // Real English texts, so refusals are matched by their wording.
    const EnglishTexts english;
    struct Case {
        OtherBarcodeRecord r;
        // std::nullopt means the record is refused. An empty QByteArray means it is kept but has
        // nothing to send.
        std::optional<QByteArray> kept;
        const char *reason;
    };
    const Case cases[] = {
        {record(101, 13, ""), QByteArray(), ""},
        {record(102, 13, "0000000000000"), QByteArray(), ""},
        {record(103, 13, "2llllllwwwwwc"), QByteArray("2LLLLLLWWWWWC"), ""},
        {record(104, 18, "LLLLLLWWWWWPPPPPPC", 3), QByteArray("LLLLLLWWWWWPPPPPPC"), ""},
        {record(105, 13, "WWWWWWWLLLLLL"), std::nullopt, "can not be greater than 6"},
        {record(106, 13, "LLLLLLXXXXXXC"), std::nullopt, "format is incorrect"},
        {record(107, 8, "WDIPULRC"), std::nullopt, "can not be greater than [6]"},
        {record(108, 13, "TTTTTLLLLLLLC"), std::nullopt, "format is incorrect"},   // T without PT
        {record(109, 13, "LLLLLL"), std::nullopt, "can not be less than 13"},
        {record(110, 8, "LLLLLLWWC"), std::nullopt, "length of [110] is not equal to [8]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.r.number);
        QString why;
        // why receives the refusal text and stays empty for a kept record.
        const std::optional<QByteArray> kept = AcceptedOtherBarcode(c.r, false, english.language, table(), &why);
        EXPECT_EQ(kept, c.kept);
        EXPECT_TRUE(why.contains(QLatin1String(c.reason))) << why.toStdString();
        // An empty reason in a case means no message at all. The contains() check above cannot
        // show that, because every string contains the empty string.
        EXPECT_EQ(why.isEmpty(), *c.reason == 0);
    }
}

// End to end over UDP: the database written into the rig folder is read by DownloadOtherBarcodes
// and sent to the simulated scale as two records.
TEST(OtherBarcodes, TwoRecordsReachTheScale)
{
    testsupport::ScaleRig rig;
    // The rig's UDP scale; useUdp points the rig's connection at it before the download.
    const int scale = rig.addUdpScale();
    ASSERT_TRUE(rig.start());
    rig.useUdp(scale);
    QList<OtherBarcodeRecord> records;
    for (int i = 0; i < 10; ++i)
        records << record(101 + i, 13, "");
    // Only 102 and 107 carry patterns; the other eight records are empty and of kind 13.
    records[1] = record(102, 18, "LLLLLLWWWWWPPPPPPC", 3);
    records[6] = record(107, 13, "2LLLLLLWWWWWC");
    ASSERT_TRUE(WriteBarcodeSet(rig.folder.file(QStringLiteral("BarcodeSet.db")), records));
    RecordingReport report;
    ASSERT_TRUE(DownloadOtherBarcodes(rig.comm, rig.folder.path(), table(), false, report.language));
    // Reads the 256-byte block the simulated scale holds in a command's area at the given address.
    const auto held = [&](int command, int address) {
        return rig.sim.withScale(scale, [&](scalesim::SimScale &s) {
            return s.block(scalesim::commandArea(command), address);
        });
    };
    // Both expected blocks are zero except for the element bytes at offset 6. Record 102's bytes
    // appear under command 90 at address 0, and record 107's under command 91 at address 256.
    QByteArray first(256, '\0'), second(256, '\0');
    first.replace(6, 4, bytes({0xA6, 0x35, 0x66, 0x91}));
    second.replace(6, 3, bytes({0xC2, 0xA6, 0x05}));
    EXPECT_EQ(held(90, 0), first);
    EXPECT_EQ(held(91, 256), second);

    // The first record refused: the second is not sent.
    scalesim::FaultRule refuse;
    // A fault on command 90 makes the scale refuse the first record.
    refuse.command = 90;
    rig.sim.addFault(scale, refuse);
    // The log is cleared so that the count for command 91 covers only this second download.
    rig.sim.clearLog();
    EXPECT_FALSE(DownloadOtherBarcodes(rig.comm, rig.folder.path(), table(), false, report.language));
    EXPECT_EQ(rig.logCount(91), 0);
}

TEST(OtherBarcodes, EditingRules)
{
    // Keys: (pattern, kind, key, PT shown) -> taken character or 0.
    struct Key {
        const char *pattern;
        int kind;
        char key;
        bool pt;
        char taken;
    };
    // Pairs show the limits: the same key is taken on the shorter pattern and refused on the
    // longer one. A full kind-8 pattern still takes backspace, t is taken only when PT is shown, x
    // is never taken, and \x80 is.
    const Key keys[] = {
        {"LLC", 13, 'c', false, 0},  {"LL", 13, 'c', false, 'C'}, {"123", 13, '4', false, 0},
        {"12", 13, '4', false, '4'}, {"#$", 13, '%', false, 0},   {"#", 13, '%', false, '%'},
        {"LLLLLLLL", 8, 'w', false, 0}, {"LLLLLLLL", 8, '\b', false, '\b'}, {"", 13, 'w', false, 'W'},
        {"", 13, 't', false, 0},     {"", 13, 't', true, 'T'},    {"", 13, 'x', false, 0},
        {"", 13, '\x80', false, '\x80'},
    };
    for (const Key &k : keys)
        EXPECT_EQ(OtherBarcodeKey(k.pattern, k.kind, k.key, k.pt), k.taken) << k.pattern << " + " << int(k.key);

    RecordingReport r;   // texts read as their names
    QString message;
    // An empty pattern yields an empty array. In the second call lower case is upper-cased and the
    // fourteenth character, X, is cut off at kind 13.
    EXPECT_EQ(CheckOtherBarcodeFormat("", 13, false, r.language, table(), &message), QByteArray());
    EXPECT_EQ(CheckOtherBarcodeFormat("2llllllwwwwwcX", 13, false, r.language, table(), &message),
              QByteArray("2LLLLLLWWWWWC"));
    // Each refusal returns an empty result and sets message to the name of its text: seven Ws,
    // then a pattern shorter than its kind, then unknown letters.
    EXPECT_FALSE(CheckOtherBarcodeFormat("WWWWWWWLLLLLL", 13, false, r.language, table(), &message));
    EXPECT_EQ(message, QStringLiteral("sBarcodeLenErr"));
    EXPECT_FALSE(CheckOtherBarcodeFormat("LLL", 13, false, r.language, table(), &message));
    EXPECT_EQ(message, QStringLiteral("sBarcodeLenNotLess"));
    EXPECT_FALSE(CheckOtherBarcodeFormat("LLLLLLXXXXXXC", 13, false, r.language, table(), &message));
    EXPECT_EQ(message, QStringLiteral("sBarcodeFormatErr"));
    // T without PT shown is refused; its text is not compared here.
    EXPECT_FALSE(CheckOtherBarcodeFormat("TTTTTLLLLLLLC", 13, false, r.language, table(), &message));
    // Seven element fields in a kind-8 pattern exceed the most a pattern may hold.
    EXPECT_FALSE(CheckOtherBarcodeFormat("WDIPULRC", 8, false, r.language, table(), &message));
    EXPECT_EQ(message, QStringLiteral("sBarcodeMaxFieldsMore"));

    // CheckLengths compares each pattern with its kind across the whole list. Record 102's six
    // characters against kind 18 give sBarcodeLenNotEqual. Once that pattern is cleared nothing is
    // reported, so the empty pattern of 103 is not a length error.
    QList<OtherBarcodeRecord> records{record(101, 13, "2LLLLLLWWWWWC"), record(102, 18, "LLLLLL"), record(103, 8, "")};
    EXPECT_EQ(CheckLengths(records, r.language), QStringLiteral("sBarcodeLenNotEqual"));
    records[1].pattern.clear();
    EXPECT_EQ(CheckLengths(records, r.language), QString());
}
