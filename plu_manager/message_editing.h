#pragma once
// The message editor's grid as a plain value (16 line rows by one column per message
// number; only the columns up to the last one written are stored, the others read empty) with
// its load from and store to the sheet's message list, the import of a TAB-separated message
// file, the .msg export, the information texts and the trace-code rule.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace itemdesk {

class PluSheet;

constexpr int MessageLines = 16;

class MessageGrid {
public:
    explicit MessageGrid(int columns = 20000);
    int columnCount() const { return m_columnCount; }
    void setColumnCount(int columns);

    // Column 1..columnCount, line 1..16; other positions read empty and are not written.
    const QString &cell(int column, int line) const;
    void setCell(int column, int line, const QString &text);
    void clear();

    // The sheet's list into the grid: 16 lines a message when the 16-line flag is set, else 8.
    void LoadFromMessageList(const QStringList &messages, bool sixteenLines);
    // The grid into a list: columns up to the last used one, each its lines up to the last
    // non-empty one joined by CR LF; *sixteenLines when some column uses a line below 8.
    QStringList StoreToMessageList(bool *sixteenLines) const;

    // Column of one message (lines 1..16) for the one-message editor.
    std::array<QString, MessageLines> column(int column) const;
    void setColumn(int column, const std::array<QString, MessageLines> &lines);

private:
    void storeColumns(int count);
    int m_columnCount;
    QList<std::array<QString, MessageLines>> m_columns;   // index 0 unused; up to the last column written
};

// The message columns the editor offers: 255 with Use Message2, else 20000 (always 20000 on
// a KT scale of area TW).
int messageColumnCount(bool useMessage2, const QString &areaCode, const QString &scaleType);
// The title of message column `column` (from 1): its number; on KT scales of TW two columns
// make one message: column 1 shows 1, every even column nothing, an odd one from 3 on
// (column div 2) + 1.
QString messageColumnTitle(int column, const QString &areaCode, const QString &scaleType);

// A TAB-separated import file: "number TAB line1 TAB line2 ..." per line. Numbers outside
// 1..20000 and fields beyond the eighth are ignored. A first field that is no number stops
// the import: nullopt with *errorLine (1-based).
struct MessageImport {
    QList<std::array<QString, 8>> messages;   // index n - 1 = message n, 20000 entries
};
std::optional<MessageImport> ParseMessageImport(const QStringList &lines, int *errorLine = nullptr);

// The .msg export: each message's lines padded with empty lines to 8; when a message has
// more than 8 lines, every message takes 16 and the end line 1Ch closes the file (the form
// the sheet's message reader takes). ANSI bytes, CR LF.
QByteArray FormatMessageExport(const QStringList &messages);

// Lines beginning with "<@" hold trace codes and are protected from typing and deleting.
inline bool isTraceCodeLine(const QString &text) { return text.startsWith(QLatin1String("<@")); }

// The information editor of most editions: head (first line of text 2) and two bottom lines
// (lines 1 and 2 of text 3); storing rewrites texts 2 and 3, each cut to 255 characters.
struct InfoFields {
    QString head, bottom1, bottom2;
};
InfoFields infoFieldsFrom(const std::array<QString, 4> &texts);
void storeInfoFields(std::array<QString, 4> &texts, const InfoFields &fields);
// The four-column editor: column c (1..4) holds lines 1..8 of text c; storing joins the
// 8 rows with CR LF (empty rows included), cut to 255 characters.
std::array<QString, 8> infoColumnFrom(const QString &text);
QString infoTextFromColumn(const std::array<QString, 8> &rows);

} // namespace itemdesk
