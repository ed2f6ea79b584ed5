#pragma once
// PLU sheet files and their side files.
//
// A sheet (*.TXP, or *.TXU for an update sheet) holds one PLU text line per line, ANSI, CR LF,
// no header. Its messages are in <sheet>.MSG, either in line form (8 lines a message in
// message-number order, or 16 when the last line is the end line 1Ch) or in table form: a
// [MessageTable] section keyed by LF code whose values hold the 8 lines behind the markers
// "<MessageID=1>" .. "<MessageID=8>". <sheet>.INFO holds the information texts.
#include "core/base/user_text.h"
#include "core/plu_line.h"

#include <QList>
#include <QString>
#include <array>

namespace tmk {

// A line of an input file that could not be used: reported, skipped, and the rest is read.
struct LineError {
    int line = 0;        // 1-based
    QString message;
    bool operator==(const LineError &) const = default;
};

// One PLU read from a sheet, with the number of the line it came from.
struct SheetRow {
    int line = 0;        // 1-based
    TPlu plu;
};

// Parses sheet lines. Every line gives a row (an empty line a zero record) except the lines
// that ParsePluLine refuses, which go to *errors.
QList<SheetRow> parsePluSheet(const QList<QByteArrayView> &lines, const PluLineOptions &options,
                              QList<LineError> *errors = nullptr);
// The same over the text of a whole sheet (ANSI bytes), split into lines as files::lineViews does;
// a large sheet is parsed on several threads, with the same rows and refusals in line order.
QList<SheetRow> parsePluSheet(QByteArrayView text, const PluLineOptions &options, QList<LineError> *errors = nullptr);
// The same, but a line of blanks only (bytes up to 20h) gives no row and no refusal.
QList<SheetRow> parsePluSheetSkippingBlankLines(QByteArrayView text, const PluLineOptions &options,
                                                QList<LineError> *errors = nullptr);
// Reads a sheet file. False (with *error) only when the file cannot be read.
bool readPluSheet(const QString &path, const PluLineOptions &options, QList<SheetRow> &rows,
                  QList<LineError> *errors = nullptr, QString *error = nullptr);
// The same with the records alone, read straight into `plus` (the lines refused are in *errors).
// *read says how the file was read (UTF-8 or the code page, core/base/user_text.h).
bool readPluRecords(const QString &path, const PluLineOptions &options, QList<TPlu> &plus,
                    QList<LineError> *errors = nullptr, QString *error = nullptr, UserTextEncoding *read = nullptr);
// The same from the bytes read from the file at `path` (which only names it in *error).
bool decodePluRecords(const QString &path, const QByteArray &bytes, const PluLineOptions &options, QList<TPlu> &plus,
                      QList<LineError> *errors = nullptr, QString *error = nullptr, UserTextEncoding *read = nullptr);
// Fields 19 onwards of a line as they stood, with their leading TAB (commas become TABs); empty
// when there are none. A line rewritten in the 19-field layout keeps them so.
AnsiString PluLineTrailingFields(const AnsiString &line);

// The bytes of a sheet: one line per PLU, each with CR LF, gathered in one buffer.
AnsiString formatPluSheet(const QList<TPlu> &plus, const PluLineOptions &options);
// Writes one line per PLU with a replace that never leaves a half-written sheet.
bool writePluSheet(const QString &path, const QList<TPlu> &plus, const PluLineOptions &options,
                   QString *error = nullptr);

// The end line that marks the 16-line form of a message file.
inline const AnsiString MessageEndLine = AnsiString(1, '\x1C');

// Lines 1..8 of a [MessageTable] value: line n is the text after marker n up to marker n+1
// (or to the end when that marker is missing), trimmed; a missing marker leaves its line empty.
TPLUMSG SplitMessageIds(const AnsiString &text);

// Copies the lines and inserts 8 empty lines after every 8th line, then appends the end line.
QList<AnsiString> ExpandMessageLines(const QList<AnsiString> &lines);

// The messages of a message file in line form, each its lines joined with CR LF.
struct MessageList {
    QList<AnsiString> messages;
    bool sixteenLines = false;
    // The messages (index from 0) the reader cut to what their form keeps: the caller tells
    // each, with messageFormMax(sixteenLines).
    QList<qsizetype> cut;
};
// 16-line form when there are at least two lines and the last is the end line: (count - 1) div 16
// messages cut to 1024 bytes; otherwise count div 8 messages cut to the 248 bytes their block
// holds (wire::cutMessageText).
MessageList parseMessageLines(const QList<QByteArrayView> &lines);
// The most bytes a message of the form keeps: 1024 in the 16-line form, else 248.
int messageFormMax(bool sixteenLines);
// Whether messages need the 16-line form of a message file to come back whole: one has more
// than 8 lines, or more bytes than the 8-line form keeps (line breaks at its end not counted).
// Every writer of a sheet's message file decides by it.
bool needsSixteenLineForm(const QList<AnsiString> &messages);
bool LoadMessageFile(const QString &path, MessageList &list, QString *error = nullptr,
                     UserTextEncoding *read = nullptr);
// The same from the bytes read from the file at `path` (which only names it in *error).
bool decodeMessageFile(const QString &path, const QByteArray &bytes, MessageList &list, QString *error = nullptr,
                       UserTextEncoding *read = nullptr);
// The bytes of a message file in line form: each message's lines (split at CR LF), padded with
// empty lines to `linesPerMessage` (a message with more lines keeps them all), then the end line
// when asked; CR LF after every line.
AnsiString formatMessageFile(const QList<AnsiString> &messages, int linesPerMessage, bool endLine);

// True when the file holds a line "[MessageTable]" (case ignored).
bool isMessageTableFile(const QString &path);

// Turns a message file in table form into line form and rewrites the sheet to match. Acts only
// when the sheet is a .TXP (case ignored), both files exist and the message file is in table
// form; returns true when it rewrote them.
//  - Scale-link program: the PLU on sheet line k (from 0) that has a table entry gets message
//    number k + 1 and its 8 lines land in block k + 1; the lines before it get empty blocks,
//    so each message stays with its PLU also when LF codes repeat. A PLU without an entry
//    keeps its message number. Only the message number field of a line changes: every other
//    field stays as its bytes stood (a fixed-column line whose column cannot hold the number
//    is written in the 19-field layout, fields 19 onwards carried over).
//  - PLU manager: the entry goes to slot MessageNo (1..20000), message numbers are kept, the
//    file gets 20000 x 8 lines; the sheet is not rewritten, as none of its fields changes.
// Sheet lines that cannot be parsed are reported in *errors and kept as they stood.
// The sheet is replaced before the message file, each through <file>.merging: a merge killed at
// any moment leaves the table and a sheet that the next merge turns into the same new pair
// (it first removes the .merging files a killed merge left).
bool MergeMessageTable(const QString &messageFile, const QString &sheetFile, const PluLineOptions &options,
                       QList<LineError> *errors = nullptr, QString *error = nullptr);

// The information texts 1..4 (index 0..3) of <sheet>.INFO. Standard layout: line 1 is text 2,
// line 2 is text 3, joined with CR LF and line 3 when the file has more lines. Four-block
// layout: text i is lines 8(i-1)+1 .. 8i joined with CR LF when the file has that many lines.
using InfoTexts = std::array<AnsiString, 4>;
// The edition whose shop has four information texts (seller, head, bottom, temporary): Code
// BRAZIL with a scale of the KT family. Its .INFO file holds them in four blocks of 8 lines, and
// its scales get the seller's text at message base + 197 (and Itemdesk's temporary text at + 203);
// every other edition and family has the standard .INFO and the head and bottom texts only.
// Both programs' readers, writers and editors ask here.
bool fourBlockInfo(const QString &languageCode, const QString &family);
InfoTexts parseInfoLines(const QList<AnsiString> &lines, bool fourBlocks);
// The inverse: standard layout text 2, the first line of text 3 and its rest (at most 256
// bytes); four-block layout the four texts in blocks of exactly 8 lines.
QList<AnsiString> infoFileLines(const InfoTexts &texts, bool fourBlocks);

} // namespace tmk
