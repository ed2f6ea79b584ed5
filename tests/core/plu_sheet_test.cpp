// Sheet files with their message and information side files.
#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/plu_sheet.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace tmk;
using testsupport::TempFolder;

namespace {

// Default options give the scale-link layout used across these tests; Manager picks the PLU
// manager variant with only its first flag set.
const PluLineOptions ScaleLink{};
const PluLineOptions Manager{PluLineVariant::PluManager, true, false, false};

// Joins the given lines into one ANSI text, so a whole sheet or message file can be written in a
// single call.
QByteArray lines(std::initializer_list<QByteArray> ls)
{
    return files::joinAnsiLines(QList<QByteArray>(ls));
}

// parseMessageLines takes views, so the owned lines are wrapped as views that point into `lines`;
// the caller's list must outlive the call.
MessageList parseMessages(const QList<QByteArray> &lines)
{
    return parseMessageLines(QList<QByteArrayView>(lines.begin(), lines.end()));
}

// A failed read is recorded with EXPECT rather than ASSERT, so the helper still returns, and the
// caller's size assertions on the empty result then fail.
QList<QByteArray> readLines(const TempFolder &dir, const QString &name)
{
    QList<QByteArray> out;
    EXPECT_TRUE(files::readAnsiLines(dir.file(name), out));
    return out;
}

// Builds one scale-link sheet line whose PLU is named "P<lf>" with weight unit 4. The tail is
// appended after formatting, so extra fields beyond the formatter's output can be added; for
// example sheetLine(200, 7) is the line for LF 200 carrying message number 7.
QByteArray sheetLine(int lf, int messageNo, const QByteArray &tail = {})
{
    TPlu p;
    p.Name = "P" + QByteArray::number(lf);
    p.LfCode = lf;
    p.WeightUnit = 4;
    p.MessageNo = messageNo;
    return FormatPluLine(p, ScaleLink) + tail;
}

} // namespace

// The cases show that line n holds the text from its own marker up to the marker of n+1, trimmed.
// With no n+1 marker the text runs to the end of the text, other markers included. If the n+1
// marker lies before marker n, the line is empty.
TEST(MessageTable, SplitMessageIdsTakesTheTextBetweenMarkers)
{
    struct Case { QByteArray text; std::array<const char *, 8> lines; };
    const Case cases[] = {
        {"<MessageID=1> Fresh <MessageID=2>daily\t<MessageID=3>", {"Fresh", "daily", "", "", "", "", "", ""}},
        {"<MessageID=2>two<MessageID=1>one", {"", "two<MessageID=1>one", "", "", "", "", "", ""}},
        {"<MessageID=1>a<MessageID=3>c<MessageID=8>h", {"a<MessageID=3>c<MessageID=8>h", "", "c<MessageID=8>h", "", "", "", "", "h"}},
        {"no markers", {"", "", "", "", "", "", "", ""}},
    };
    for (const Case &c : cases) {
        const TPLUMSG m = SplitMessageIds(c.text);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(m.Lines[i], QByteArray(c.lines[i])) << c.text.constData() << " line " << i + 1;
    }
}

// Only LF 200 has a table entry. Its text must land in the block of the sheet line it sits on,
// which is the second line, and that line must take the block's number as its message number.
TEST(MessageTable, MergePlacesEachMessageInTheBlockOfItsLine)
{
    TempFolder dir;
    // The extra fields after the formatted line check that the merge does not drop or rewrite
    // anything it does not renumber.
    const QByteArray withTail = sheetLine(200, 7, "\t2024-05-01\t0\t30\t0\t1.5");
    dir.write("S.TXP", lines({sheetLine(100, 5), withTail, sheetLine(300, 9)}));
    dir.write("S.MSG", lines({"[MessageTable]", "200=<MessageID=1>Line one<MessageID=2>Line two"}));
    // On success both files are rewritten in place: the message file in its 8-line block form, and
    // the sheet with new message numbers.
    ASSERT_TRUE(MergeMessageTable(dir.file("S.MSG"), dir.file("S.TXP"), ScaleLink));

    const QList<QByteArray> msg = readLines(dir, "S.MSG");
    // 16 lines are two 8-line blocks. Block 1 is padding for LF 100, so LF 200's text starts at
    // index 8, and nothing is written for the line after the last entry.
    ASSERT_EQ(msg.size(), 16);
    EXPECT_EQ(msg[7], QByteArray());
    EXPECT_EQ(msg[8], QByteArray("Line one"));
    EXPECT_EQ(msg[9], QByteArray("Line two"));
    const QList<QByteArray> sheet = readLines(dir, "S.TXP");
    ASSERT_EQ(sheet.size(), 3);
    EXPECT_EQ(sheet[0], sheetLine(100, 5)); // no entry: its message number stays
    // The new message number 2 is the 1-based block that holds LF 200's text.
    EXPECT_EQ(sheet[1], sheetLine(200, 2, "\t2024-05-01\t0\t30\t0\t1.5")); // fields 19.. kept
    EXPECT_EQ(sheet[2], sheetLine(300, 9));

    // Not a .TXP, or the message file already in line form: nothing changes.
    dir.write("U.TXU", lines({sheetLine(200, 1)}));
    // A sheet without the .TXP extension is refused.
    EXPECT_FALSE(MergeMessageTable(dir.file("S.MSG"), dir.file("U.TXU"), ScaleLink));
    // Once merged, S.MSG is in line form and no longer a table, so a second merge is refused and
    // leaves it alone.
    EXPECT_FALSE(MergeMessageTable(dir.file("S.MSG"), dir.file("S.TXP"), ScaleLink));
    EXPECT_EQ(readLines(dir, "S.MSG").size(), 16);
}

// A file counts as a message table when any whole line, trimmed and compared without case, is
// [MessageTable]. The cases check this under CR, LF or CRLF ends, across read boundaries and in
// UTF-8 or UTF-16 with a byte order mark.
TEST(MessageTable, TheTableLineIsKnownInEveryEncodingTheFileMayBeIn)
{
    // Builds UTF-16 bytes by hand: the byte order mark first, then each code unit split into a
    // high and a low byte.
    const auto utf16 = [](const QString &text, bool littleEndian) {
        QByteArray out = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        for (const QChar c : text) {
            const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
            // Little endian puts the low byte first; big endian the high byte.
            out.append(littleEndian ? lo : hi).append(littleEndian ? hi : lo);
        }
        return out;
    };
    struct Case { const char *what; QByteArray bytes; bool table; };
    // The read-boundary cases put the line end at byte 65535 or 65536, the last and first byte of
    // a read as their names say. A NUL anywhere makes the file not text, so even a valid table
    // line is not enough.
    const Case cases[] = {
        {"code page", "[MessageTable]\r\n1=<MessageID=1>one\r\n", true},
        {"later line, blanks and case", "\r\n  [messagetable] \t\r\n1=<MessageID=1>one\r\n", true},
        {"last line without its end", "x\r[MESSAGETABLE]", true},
        {"after a line longer than a read", QByteArray(70000, 'x') + "\n[MessageTable]\n", true},
        {"a line end as the last byte of a read", QByteArray(65535, 'x') + "\n[MessageTable]\n", true},
        {"a line end as the first byte of a read", QByteArray(65536, 'x') + "\r[MessageTable]", true},
        {"UTF-8 with its mark", "\xEF\xBB\xBF[MessageTable]\r\n1=<MessageID=1>\xC3\xA9t\xC3\xA9\r\n", true},
        {"UTF-16 LE", utf16(QStringLiteral("[MessageTable]\r\n1=<MessageID=1>one\r\n"), true), true},
        {"UTF-16 BE", utf16(QStringLiteral("[MessageTable]\r\n1=<MessageID=1>one\r\n"), false), true},
        {"messages in lines", "Fresh\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n", false},
        {"UTF-16 messages in lines", utf16(QStringLiteral("Fresh\r\nMessageTable\r\n"), true), false},
        {"the line inside a longer one", "x [MessageTable]\r\n[MessageTable] x\r\n[Message Table]\r\n", false},
        {"a NUL: no text file", QByteArray("[MessageTable]\r\n\0\r\n", 19), false},
    };
    for (const Case &c : cases) {
        TempFolder dir;
        dir.write("S.MSG", c.bytes);
        EXPECT_EQ(isMessageTableFile(dir.file("S.MSG")), c.table) << c.what;
    }
    TempFolder dir;
    // A file that does not exist is reported as no table.
    EXPECT_FALSE(isMessageTableFile(dir.file("none.MSG")));
}

TEST(MessageTable, RepeatedLfCodesKeepEveryMessageWithItsPlu)
{
    // Two lines share LF code 1; the table has two entries. Counting placed PLUs against the
    // table size would stop padding after line 2 and shift LF 3's message into block 3.
    TempFolder dir;
    dir.write("D.TXP", lines({sheetLine(1, 0), sheetLine(1, 0), sheetLine(2, 0), sheetLine(3, 0)}));
    dir.write("D.MSG", lines({"[MessageTable]", "1=<MessageID=1>one", "3=<MessageID=1>three"}));
    ASSERT_TRUE(MergeMessageTable(dir.file("D.MSG"), dir.file("D.TXP"), ScaleLink));
    const QList<QByteArray> msg = readLines(dir, "D.MSG");
    ASSERT_EQ(msg.size(), 32);
    EXPECT_EQ(msg[0], QByteArray("one"));
    EXPECT_EQ(msg[8], QByteArray("one"));
    EXPECT_EQ(msg[16], QByteArray());
    EXPECT_EQ(msg[24], QByteArray("three"));
    QList<SheetRow> rows;
    ASSERT_TRUE(readPluSheet(dir.file("D.TXP"), ScaleLink, rows));
    // The fourth sheet line's message number is its block, 4.
    EXPECT_EQ(rows[3].plu.MessageNo, 4);
}

// A line refused under the strict options is reported by its 1-based number and written back byte
// for byte. It still takes a block, so LF 6's text goes into block 2 at index 8.
TEST(MessageTable, BadSheetLinesAreReportedAndKept)
{
    TempFolder dir;
    const PluLineOptions strict{PluLineVariant::ScaleLink, true, false, false};
    // The three empty TAB fields push "soon" into a numeric field, which the strict options
    // refuse.
    const QByteArray bad = sheetLine(5, 0, "\t\t\tsoon");
    dir.write("B.TXP", lines({bad, sheetLine(6, 0)}));
    dir.write("B.MSG", lines({"[messagetable]", "6=<MessageID=1>six"}));
    QList<LineError> errors;
    ASSERT_TRUE(MergeMessageTable(dir.file("B.MSG"), dir.file("B.TXP"), strict, &errors));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].line, 1);
    EXPECT_EQ(readLines(dir, "B.TXP")[0], bad);
    const QList<QByteArray> msg = readLines(dir, "B.MSG");
    ASSERT_EQ(msg.size(), 16);
    EXPECT_EQ(msg[8], QByteArray("six"));
}

// In the PLU manager variant the block is chosen by the PLU's own message number instead of its
// sheet position. Its sheet line keeps that number.
TEST(MessageTable, PluManagerFillsSlotsByMessageNumber)
{
    TempFolder dir;
    TPlu a;
    a.Name = "A";
    a.LfCode = 10;
    a.MessageNo = 3;
    a.WeightUnit = 4;
    a.DateText = "d";
    TPlu b = a;
    b.LfCode = 11;
    // Message numbers above 20000 have no block, so the table entry for LF 11 is dropped.
    b.MessageNo = 20001; // outside the table: not stored
    dir.write("M.TXP", lines({FormatPluLine(a, Manager), FormatPluLine(b, Manager)}));
    dir.write("M.MSG", lines({"[MessageTable]", "10=<MessageID=1>ten<MessageID=2>two", "11=<MessageID=1>x"}));
    const PluLineOptions oldLayout{PluLineVariant::PluManager, true, false, true};
    ASSERT_TRUE(MergeMessageTable(dir.file("M.MSG"), dir.file("M.TXP"), oldLayout));
    const QList<QByteArray> msg = readLines(dir, "M.MSG");
    // 160000 lines are 20000 blocks of 8. Message 3's block starts at index (3 − 1) × 8 = 16, and
    // its second ID goes to 17.
    ASSERT_EQ(msg.size(), 160000);
    EXPECT_EQ(msg[16], QByteArray("ten"));
    EXPECT_EQ(msg[17], QByteArray("two"));
    EXPECT_EQ(msg.count(QByteArray("x")), 0);
    const QList<QByteArray> sheet = readLines(dir, "M.TXP");
    EXPECT_EQ(sheet[0], FormatPluLine(a, Manager)); // 24 fields, message number kept
}

// The merge renumbers messages and nothing else: a field it does not own keeps its bytes,
// also one the reading settings leave unread (recommend days while they are not shown).
TEST(MessageTable, MergeKeepsEveryFieldItDoesNotRenumber)
{
    TempFolder dir;
    // Differs from Manager only in the first flag, so some fields are left unread on this read;
    // the sheet must still come back unchanged.
    const PluLineOptions managerNoDays{PluLineVariant::PluManager, false, false, false};
    TPlu a;
    a.Name = "Apples";
    a.LfCode = 10;
    a.MessageNo = 3;
    a.WeightUnit = 4;
    a.RecommendDays = 30;
    a.NutritionFlag = 1;
    const QByteArray managerSheet = lines({FormatPluLine(a, Manager), sheetLine(11, 0)});
    dir.write("M.TXP", managerSheet);
    dir.write("M.MSG", lines({"[MessageTable]", "10=<MessageID=1>ten"}));
    ASSERT_TRUE(MergeMessageTable(dir.file("M.MSG"), dir.file("M.TXP"), managerNoDays));
    // The whole sheet is byte-identical. The manager line keeps message number 3, and LF 11 has no
    // entry, so its message number 0 stays.
    EXPECT_EQ(dir.read("M.TXP"), managerSheet);
    EXPECT_EQ(readLines(dir, "M.MSG")[16], QByteArray("ten"));

    // Scale-link program: only field 13 of a renumbered line changes, in TAB, comma and
    // fixed-column lines alike; a name longer than a record holds, a code with leading zeros,
    // a tare as typed and fields 19 onwards stay as they stood.
    const QByteArray longName(40, 'N');
    // Counting fields from 0, field 2 is the LF code, 13 the message number (7 here) and 19 the
    // date. The padded code "00123" and the 40-byte name must survive untouched.
    const QByteArray tab = "0\t" + longName + "\t200\t00123\t0\t150\t4\t1\t0.5\t0\t0\t0\t0\t7\t0\t0\t0\t0\t0\t2024-05-01\t0\t30";
    const QByteArray comma = "0,Pears,300,0042,0,99,4,1, 1.25,0,0,0,0,9,0,0,0,0,0";
    TPlu f;
    f.Name = "Fixed";
    f.LfCode = 400;
    f.MessageNo = 5;
    f.WeightUnit = 4;
    // The fourth flag here gives the fixed-column layout; the column checks below rely on it. The
    // merge reads it back under the scale-link options.
    const QByteArray fixed = FormatPluLine(f, {PluLineVariant::PluManager, false, false, true});
    dir.write("S.TXP", lines({tab, comma, sheetLine(350, 8), fixed}));
    dir.write("S.MSG", lines({"[MessageTable]", "200=<MessageID=1>two", "300=<MessageID=1>three",
                              "400=<MessageID=1>four"}));
    ASSERT_TRUE(MergeMessageTable(dir.file("S.MSG"), dir.file("S.TXP"), ScaleLink));
    const QList<QByteArray> sheet = readLines(dir, "S.TXP");
    ASSERT_EQ(sheet.size(), 4);
    QByteArray want = tab;
    // The TAB line is the first sheet line, so its message number 7 becomes 1.
    want.replace("\t7\t0\t0\t0\t0\t0\t2024", "\t1\t0\t0\t0\t0\t0\t2024");
    EXPECT_EQ(sheet[0], want);
    // The comma line keeps its commas, the padded code and the space before 1.25. Only its message
    // number changes, from 9 to 2.
    EXPECT_EQ(sheet[1], QByteArray("0,Pears,300,0042,0,99,4,1, 1.25,0,0,0,0,2,0,0,0,0,0"));
    // LF 350 has no table entry, so block 3 is left empty and its number 8 stays.
    EXPECT_EQ(sheet[2], sheetLine(350, 8));
    constexpr int column13 = 100;   // the fixed column of field 13, 3 wide
    EXPECT_EQ(sheet[3].left(column13), fixed.left(column13));
    // The new number 4 is written right-aligned in the 3-wide column; every byte before and after
    // is unchanged.
    EXPECT_EQ(sheet[3].mid(column13, 3), QByteArray("  4"));
    EXPECT_EQ(sheet[3].mid(column13 + 3), fixed.mid(column13 + 3));
    QList<SheetRow> rows;
    ASSERT_TRUE(readPluSheet(dir.file("S.TXP"), ScaleLink, rows));
    EXPECT_EQ(rows[3].plu.MessageNo, 4);
    EXPECT_EQ(rows[3].plu.LfCode, 400);
    const QList<QByteArray> msg = readLines(dir, "S.MSG");
    ASSERT_EQ(msg.size(), 32);
    EXPECT_EQ(msg[0], QByteArray("two"));
    EXPECT_EQ(msg[8], QByteArray("three"));
    EXPECT_EQ(msg[24], QByteArray("four"));
}

// Ending the line list with MessageEndLine marks the 16-line form: 32 lines become two messages,
// each holding 16 lines joined by 15 CRLFs.
TEST(MessageFile, LineFormsAndTheEndLine)
{
    QList<QByteArray> sixteen(32, "x");
    sixteen.append(MessageEndLine);
    MessageList list = parseMessages(sixteen);
    EXPECT_TRUE(list.sixteenLines);
    ASSERT_EQ(list.messages.size(), 2);
    EXPECT_EQ(list.messages[0].count("\r\n"), 15);

    // Without the end line the 8-line form applies.
    list = parseMessages(QList<QByteArray>(17, QByteArray(40, 'y')));
    EXPECT_FALSE(list.sixteenLines);
    ASSERT_EQ(list.messages.size(), 2);
    EXPECT_EQ(list.messages[0].size(), 248); // 8 x 40 + 7 x 2 bytes is over 248
    // Both messages go over 248 bytes, so both indices appear in cut.
    EXPECT_EQ(list.cut, (QList<qsizetype>{0, 1}));

    // In the 16-line form the last line is the end line that marks it.
    EXPECT_EQ(ExpandMessageLines(QList<QByteArray>(16, "m")).size(), 16 + 16 + 1);

    // Written and read back: short messages are padded, a longer one keeps all its lines.
    const QList<QByteArray> messages = {"a\r\nb", QByteArray(), "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9"};
    // Three messages in 16-line form with the end line give 3 × 16 + 1 lines.
    const QList<QByteArray> written = files::decodeAnsiLines(formatMessageFile(messages, 16, true));
    EXPECT_EQ(written.size(), 16 + 16 + 16 + 1);
    const MessageList back = parseMessages(written);
    EXPECT_TRUE(back.sixteenLines);
    // A short message comes back padded with empty lines to 16, that is 14 more CRLFs after
    // "a\r\nb".
    EXPECT_EQ(back.messages[0], QByteArray("a\r\nb") + QByteArray("\r\n").repeated(14));
    EXPECT_EQ(back.messages[1], QByteArray("\r\n").repeated(15));
    // In the 8-line form without the end line, the 9-line message keeps all 9 lines instead of
    // being cut to its block.
    EXPECT_EQ(files::decodeAnsiLines(formatMessageFile(messages, 8, false)).size(), 8 + 8 + 9);
}

// The 8-line form keeps what one block holds, 248 bytes (line breaks at the end not counted), the
// 16-line form 1024; every message cut is named, whether the file is read whole or in pieces.
TEST(MessageFile, EachFormKeepsWhatItsMessagesHoldAndNamesEveryCut)
{
    // Restores the code page in its destructor, so a failed ASSERT that leaves the test early
    // cannot leave GBK set for later tests.
    struct Page {
        QByteArray was = AnsiCodec::current().codePage();
        ~Page() { AnsiCodec::setCurrent(was); }
    } page;
    // Under GBK the bytes B0 A1 form one double-byte character, so a cut can be checked for not
    // splitting it.
    AnsiCodec::setCurrent("GBK");
    // Pads a one-line message to an 8-line block with empty lines.
    const auto eight = [](const QByteArray &first) {
        QList<QByteArray> m{first};
        m.resize(8);
        return m;
    };
    // 246 + 2 = 248 bytes, exactly the 8-line limit, with the character's two bytes at positions
    // 246 and 247.
    const QByteArray wide = QByteArray(246, 'w') + "\xB0\xA1";   // 248 bytes, a double-byte character last
    const struct {
        const char *name;
        QList<QByteArray> lines;   // one message
        QByteArray kept;
        // `kept` is the expected message after reading; a cut message loses its trailing empty
        // lines, since only 248 bytes are kept.
        bool cut;
    } cases[] = {
        {"247 in line 1", eight(QByteArray(247, 'a')), QByteArray(247, 'a') + QByteArray("\r\n").repeated(7), false},
        {"248 in line 1", eight(QByteArray(248, 'b')), QByteArray(248, 'b') + QByteArray("\r\n").repeated(7), false},
        {"249 in line 1", eight(QByteArray(249, 'c')), QByteArray(248, 'c'), true},
        {"248 ending in a double-byte character", eight(wide), wide + QByteArray("\r\n").repeated(7), false},
        {"249 splitting a double-byte character", eight("x" + wide), "x" + wide.left(246), true},
        {"248 in 8 lines", QList<QByteArray>(7, QByteArray(29, 'd')) << QByteArray(31, 'D'),
         (QList<QByteArray>(7, QByteArray(29, 'd')) << QByteArray(31, 'D')).join("\r\n"), false},
        {"249 in 8 lines", QList<QByteArray>(7, QByteArray(29, 'd')) << QByteArray(32, 'D'),
         (QList<QByteArray>(7, QByteArray(29, 'd')) << QByteArray(31, 'D')).join("\r\n"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Message 2 is the case, between two short ones.
        const QList<QByteArray> file = eight("one") + c.lines + eight("three");
        const MessageList byLines = parseMessages(file);
        MessageList whole;
        // Decoding the whole byte text must agree with parsing its lines, cut list included.
        ASSERT_TRUE(decodeMessageFile(QStringLiteral("x.MSG"), files::joinAnsiLines(file), whole));
        for (const MessageList &list : {byLines, whole}) {
            ASSERT_EQ(list.messages.size(), 3);
            EXPECT_EQ(list.messages[1], c.kept);
            EXPECT_EQ(list.cut, c.cut ? QList<qsizetype>{1} : QList<qsizetype>{});
        }
    }
    // A file large enough to be read in pieces names the cuts of every piece.
    QList<QByteArray> many;
    QList<qsizetype> cutOnes;
    // 16000 blocks, so 128000 lines. Each k ending in 999 gets a 249-byte line, making 16 cuts at
    // 999, 1999 and so on up to 15999.
    for (int k = 0; k < 16000; ++k) {
        if (k % 1000 == 999)
            cutOnes << k;
        many += eight(k % 1000 == 999 ? QByteArray(249, 'e') : QByteArray("m") + QByteArray::number(k));
    }
    MessageList big;
    ASSERT_TRUE(decodeMessageFile(QStringLiteral("x.MSG"), files::joinAnsiLines(many), big));
    EXPECT_EQ(big.cut, cutOnes);
    EXPECT_EQ(big.messages[15999], QByteArray(248, 'e'));

    // The 16-line form keeps 1024.
    QList<QByteArray> sixteen(16);
    sixteen[0] = QByteArray(1025, 'f');
    sixteen << QByteArray(16, 'g') << QList<QByteArray>(15) << MessageEndLine;
    const MessageList s = parseMessages(sixteen);
    ASSERT_TRUE(s.sixteenLines);
    EXPECT_EQ(s.messages[0], QByteArray(1024, 'f'));
    EXPECT_EQ(s.cut, QList<qsizetype>{0});
    EXPECT_EQ(messageFormMax(true), 1024);
    EXPECT_EQ(messageFormMax(false), 248);
}

// The writers take the 16-line form exactly when a message would not come back whole from the
// 8-line form.
TEST(MessageFile, TheSixteenLineFormIsTakenWhenAMessageNeedsIt)
{
    // Nine short lines need the 16-line form by their count alone, although they are only 25
    // bytes.
    const QByteArray nineLines = QList<QByteArray>(9, "n").join("\r\n");
    const struct {
        QByteArray message;
        bool sixteen;
    } cases[] = {{QByteArray(248, 'a'), false},
                 {QByteArray(248, 'a') + QByteArray("\r\n").repeated(7), false},
                 {QByteArray(249, 'a'), true},
                 {QList<QByteArray>(8, "e").join("\r\n"), false},
                 {nineLines, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.size());
        const QList<QByteArray> messages{"short", c.message};
        EXPECT_EQ(needsSixteenLineForm(messages), c.sixteen);
        const int lines = c.sixteen ? 16 : 8;
        // Whichever form is chosen, the message must come back uncut; startsWith allows for
        // padding lines after it.
        const MessageList back = parseMessages(files::decodeAnsiLines(formatMessageFile(messages, lines, c.sixteen)));
        EXPECT_TRUE(back.cut.isEmpty());
        EXPECT_TRUE(back.messages.value(1).startsWith(c.message));
    }
}

// One rule for the four information texts: the BRAZIL edition on a KT scale, nothing else.
TEST(InfoFile, FourBlocksOnlyInTheBrazilEditionOnAKtScale)
{
    const struct {
        const char *code, *family;
        bool four;
    } cases[] = {{"BRAZIL", "KT", true},   {"AUSTRALIA", "KT", false}, {"BRAZIL", "KN", false},
                 {"BRAZIL", "KM", false},  {"ENGLISH", "KT", false},   {"BRAZIL", "", false}};
    for (const auto &c : cases)
        EXPECT_EQ(fourBlockInfo(QString::fromLatin1(c.code), QString::fromLatin1(c.family)), c.four) << c.code << " " << c.family;
}

TEST(InfoFile, BothLayoutsReadBackWhatTheyWrite)
{
    // In this layout the texts at index 1 and 2 are written as lines: here "Head" takes one line
    // and the rest hold index 2. Empty texts at 0 and 3 add nothing and read back empty.
    InfoTexts t{"", "Head", "Bottom only", ""};
    QList<QByteArray> written = infoFileLines(t, false);
    EXPECT_EQ(written, (QList<QByteArray>{"Head", "Bottom only"}));
    EXPECT_EQ(parseInfoLines(written, false), t);
    t[2] = "First\r\nSecond";
    // A two-line text at index 2 adds a line, and it is still read back as one text.
    written = infoFileLines(t, false);
    EXPECT_EQ(written.size(), 3);
    EXPECT_EQ(parseInfoLines(written, false), t);

    // Four blocks of exactly eight lines, so a short text cannot shift the next block.
    const InfoTexts four{"seller", "head\r\nline 2", "bottom", "temporary"};
    written = infoFileLines(four, true);
    ASSERT_EQ(written.size(), 32);
    const InfoTexts back = parseInfoLines(written, true);
    // Each block comes back as exactly eight lines, so "seller" gets seven CRLFs after it.
    EXPECT_EQ(back[0], QByteArray("seller") + QByteArray("\r\n").repeated(7));
    EXPECT_TRUE(back[1].startsWith("head\r\nline 2\r\n"));
    EXPECT_TRUE(back[3].startsWith("temporary"));
    EXPECT_EQ(parseInfoLines(QList<QByteArray>(10, "z"), true)[1], QByteArray());
}

TEST(PluSheetFile, BadLinesAreReportedWithTheirNumberAndTheRestIsRead)
{
    TempFolder dir;
    const PluLineOptions strict{PluLineVariant::ScaleLink, true, false, false};
    dir.write("S.TXP", lines({sheetLine(1, 0), sheetLine(2, 0, "\t\t\tx"), "", sheetLine(4, 0)}));
    QList<SheetRow> rows;
    QList<LineError> errors;
    ASSERT_TRUE(readPluSheet(dir.file("S.TXP"), strict, rows, &errors));
    // The refused line gets no row. The blank line still yields a row with a default PLU and its
    // own line number 3.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1].line, 3);
    EXPECT_EQ(rows[1].plu, TPlu());
    EXPECT_EQ(rows[2].plu.LfCode, 4);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].line, 2);

    QList<TPlu> plus;
    for (const SheetRow &r : rows)
        plus.append(r.plu);
    ASSERT_TRUE(writePluSheet(dir.file("T.TXP"), plus, ScaleLink));
    // Writing the rows back turns the blank line's default PLU into a full formatted line, not an
    // empty one.
    EXPECT_EQ(dir.read("T.TXP"), lines({sheetLine(1, 0), FormatPluLine(TPlu(), ScaleLink), sheetLine(4, 0)}));
    // A missing file makes the read fail.
    EXPECT_FALSE(readPluSheet(dir.file("missing.TXP"), ScaleLink, rows));
}

TEST(PluSheetFile, ALargeSheetReadInPiecesGivesTheRowsAndRefusalsOfOnePass)
{
    // A sheet large enough to be parsed on several threads, with refused, blank, comma and
    // fixed-column lines and every kind of line end; shifted byte by byte so that the pieces
    // begin everywhere, between a CR and its LF too.
    const PluLineOptions strict{PluLineVariant::ScaleLink, true, false, false};
    QByteArray body;
    // CRLF, LF, CR and CRLF again cycle over the lines, so every kind of line end meets every
    // other.
    const char *const ends[] = {"\r\n", "\n", "\r", "\r\n"};
    for (int i = 0; i < 4000; ++i) {
        // i % 97 == 5 is tested first, so 42 of the 4000 lines carry the refused field. That count
        // is why more than 30 refusals are expected below.
        QByteArray line = sheetLine(i + 1, i % 3);
        if (i % 97 == 5)
            line += "\t\t\tnot a number";   // field 21 refused
        else if (i % 89 == 7)
            line = i % 2 ? QByteArray("   ") : QByteArray();
        else if (i % 83 == 3)
            line.replace('\t', ',');
        else if (i % 79 == 2)
            line = "   1 Fixed columns                         " + QByteArray::number(i);
        body += line + ends[i % 4];
    }
    for (int shift = 0; shift < 6; ++shift) {
        SCOPED_TRACE(shift);
        // A prefix of 0 to 5 junk bytes and a CRLF moves every later byte, so the piece boundaries
        // fall at different places in the lines.
        const QByteArray text = QByteArray(shift, 'x') + "\r\n" + body;
        // Splitting into line views first gives the one-pass reference that the piecewise parse is
        // compared with.
        const QList<QByteArrayView> views = files::lineViews(text);
        QList<LineError> oneErrors, errors, skipErrors;
        const QList<SheetRow> one = parsePluSheet(views, strict, &oneErrors);
        const QList<SheetRow> rows = parsePluSheet(QByteArrayView(text), strict, &errors);
        ASSERT_EQ(rows.size(), one.size());
        for (qsizetype k = 0; k < rows.size(); ++k) {
            ASSERT_EQ(rows[k].line, one[k].line);
            ASSERT_EQ(rows[k].plu, one[k].plu) << "line " << one[k].line;
        }
        EXPECT_EQ(errors, oneErrors);
        EXPECT_GT(oneErrors.size(), 30);

        // Without the blank lines: the same rows less those, and the same refusals.
        const QList<SheetRow> skipped = parsePluSheetSkippingBlankLines(QByteArrayView(text), strict, &skipErrors);
        QList<int> expected;
        for (const SheetRow &r : one)
            if (!views[r.line - 1].trimmed().isEmpty())
                expected << r.line;
        QList<int> got;
        for (const SheetRow &r : skipped)
            got << r.line;
        EXPECT_EQ(got, expected);
        EXPECT_EQ(skipErrors, oneErrors);

        TempFolder dir;
        dir.write("S.TXP", text);
        QList<TPlu> plus;
        // Reading the same text from a file must yield the PLUs of the one-pass parse in the same
        // order.
        ASSERT_TRUE(readPluRecords(dir.file("S.TXP"), strict, plus));
        ASSERT_EQ(plus.size(), one.size());
        for (qsizetype k = 0; k < plus.size(); ++k)
            ASSERT_EQ(plus[k], one[k].plu);
    }
}

TEST(PluSheetFile, ALargeSheetFormattedInPiecesIsTheOnePassText)
{
    // Enough PLUs to be formatted on several threads, with texts holding TABs and line breaks,
    // decimals that take the general formatter and both layouts of the PLU manager.
    QList<TPlu> plus;
    // 9001 PLUs. Every 7th name holds a TAB and a CRLF, every 11th tare is about 1e12, and every
    // 13th fixed weight is 0.0005.
    for (int i = 0; i < 9001; ++i) {
        TPlu p;
        p.LfCode = i + 1;
        p.Name = i % 7 ? "Item " + QByteArray::number(i) : "Tab\there\r\nand break";
        p.Code = QByteArray::number(4000000 + i);
        p.WeightUnit = i % 14;
        p.Tare = i % 11 ? (i % 50) * 0.005 : 1e12 + i;
        p.FixedWeight = i % 13 ? 0.25 : 0.0005;
        p.DateText = "2024-05-01";
        p.IcePercent = (i % 100) / 10.0;
        plus.append(p);
    }
    // The reference text is built line by line with CRLF after each line, the last one included.
    for (const PluLineOptions &options : {ScaleLink, Manager, PluLineOptions{PluLineVariant::PluManager, false, false, true}}) {
        AnsiString expected;
        for (const TPlu &p : plus)
            expected += FormatPluLine(p, options) + "\r\n";
        // EXPECT_TRUE on == reports only the expression, not the multi-megabyte texts, if they
        // differ.
        EXPECT_TRUE(formatPluSheet(plus, options) == expected);
    }
}
