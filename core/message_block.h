#pragma once
// The scale's message records, written once for every program that sends or reads messages.
//
// Where the bytes live: a message block is the 256 data bytes of one record. A short message
// has its text from byte 7 (each CR LF as FFh FFh) and the start of lines 2..8 in bytes 0..6; a
// text of at most 8 lines may run to byte 254 (248 characters), one of more lines stops at byte
// 247 (241 characters), the starts of its lines 9..16 taking bytes 248..255. An empty message is
// FFh then zeros. The
// text is in scale codes, so a 00h is kept (a double-byte code may have a zero low byte): the
// text ends at 00h 00h. A longer message is a pointer record at its number (bytes 2..3 the
// number from 1, 4..5 its first text block, 6 = 1) and text blocks from that block (the first:
// bytes 0..1 the length, 4 = 6, the text from byte 6; the others 256 text bytes each).
//
// MessageImageRules holds where the two programs' message images really differ: Itemdesk's
// image follows itemdeskMessageImageRules(), TMK5824's the default value (every field off).
#include <QByteArray>

namespace tmk::wire {

constexpr int kShortMessageMax = 241;    // text bytes of a short message block (7..247)
// Text bytes of a short block of at most 8 lines, whose bytes 248..255 hold no line starts: a
// text of up to 248 characters (7..254) goes in one record to a scale that numbers its messages.
constexpr int kEightLineMessageMax = 248;
constexpr int kLongMessageMax = 1024;    // text bytes of a long message
constexpr quint8 kMessageCommand = 98;   // a numbered message or a long message's pointer
constexpr quint8 kLongTextCommand = 121; // a text block of a long message
constexpr quint8 kAreaCommand = 2;       // a block of the message area (message base + n)

// Message area offsets of the shop texts, from the message base.
constexpr int kSellerTextOffset = 197;   // KT scales in BRAZIL only
constexpr int kHeadTextOffset = 198;
constexpr int kBottomTextOffset = 199;
constexpr int kTemporaryTextOffset = 203;

struct MessageImageRules {
    // An empty message inside the list: Itemdesk sends an all-FFh record (command 98) at its
    // number, so the scale forgets what it held there (not to scales of the stated-count model,
    // which keep a map); TMK5824 sends no record for it.
    bool blankForEmpty = false;
    // The temporary text at message base + 203 on KT scales in BRAZIL: Itemdesk has the fourth
    // information text for it; TMK5824's information file has three.
    bool temporaryText = false;
    // MAPPED.USR, the scale's map of used messages, is sent by TMK5824 to scales whose
    // identification byte 8 is 02h (sized from the stated count) and by Itemdesk to scales that
    // state a count (byte 9 ABh): each program keys on the byte its scales carry. Named here, kept
    // in each program's image.
};

MessageImageRules itemdeskMessageImageRules();

// The 256-byte short message block of a text in scale codes (see the top). Text beyond
// `textMax` bytes is left out (a CR LF that does not fit whole too): a caller cuts first and
// tells it. Up to kEightLineMessageMax bytes may be given for a text of at most 8 lines; the
// text of a longer one still stops at byte 247, before the starts of its lines 9..16.
QByteArray formatMessageBlock(const QByteArray &codedText, int textMax = kShortMessageMax);
// The number of lines of a text (its CR LF pairs + 1).
int messageLineCount(const QByteArray &text);
// The text of a message as a message file (.MSG) or a message update (.MSU) may keep it: `max`
// is kEightLineMessageMax for a text of the 8-line form (what its block holds), kLongMessageMax
// for one of the 16-line form. A longer text is cut to `max` bytes (a double-byte character is
// never split); line breaks at its end do not count, as they print nothing. True when the text
// was cut: every caller tells the user so.
bool cutMessageText(QByteArray &text, int max);
// Whether a text goes whole into one short block: up to 241 characters, or up to 248 in at most
// 8 lines.
bool fitsOneMessageBlock(const QByteArray &text);
// What one block holds of a text (a double-byte character is never split): the text itself when
// it fits, else its first 248 characters when they make at most 8 lines, else its first 241.
// `kept` gets the most the cut text's block holds (248 or 241).
QByteArray cutToOneMessageBlock(const QByteArray &text, int *kept = nullptr);
// The text of a short message block, in scale codes: up to 00h 00h, or to the end of what the
// block holds: byte 254 while the text has at most 8 lines, byte 247 from its 9th line on (a
// double-byte code is taken whole, its low byte may be 00h); empty for an empty or all-FFh block.
QByteArray parseMessageBlock(const QByteArray &block);
// Whether a block read at a message's number is the pointer record of a long message: bytes 0
// and 1 are 0 and bytes 2..3 hold a number (the message's number + 1, low byte first). A short
// message whose lines 2 and 3 do not exist has no line starts at all, so its bytes 2..3 are 0.
bool isLongMessagePointer(const QByteArray &block);
// The first text block a long message's pointer record names (bytes 4..5, low byte first).
int longMessageFirstBlock(const QByteArray &pointer);
// The length a long message's first text block states (0 for an FFh block).
int longMessageLength(const QByteArray &firstBlock);
// The text of a long message from its text blocks one after the other (the first with its
// 6-byte head, the others 256 bytes each): its stated length, at most kLongMessageMax, ended
// early by 00h 00h as a short text. A block's piece of the text (the first block's from byte 6)
// that begins with FFh is left out.
QByteArray longMessageText(const QByteArray &blocks);

// Text blocks of a long message of `length` bytes: 1 below 250, else 2 + (length - 250) / 256.
int longMessageBlockCount(int length);
// The records of a long message (text in scale codes, at most kLongMessageMax bytes): the
// pointer record at message index `index` (from 0) and longMessageBlockCount() text blocks from
// `firstBlock`.
QByteArray longMessageRecords(int index, int firstBlock, const QByteArray &codedText);
// An all-FFh message record (command 98) at `address`: no message there.
QByteArray blankMessageRecord(quint16 address);

} // namespace tmk::wire
