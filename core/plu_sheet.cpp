#include "core/plu_sheet.h"

#include "core/base/byte_scan.h"
#include "core/base/files.h"
#include "core/base/user_text.h"
#include "core/file_kinds.h"
#include "core/message_block.h"
#include "core/base/ini_file.h"
#include "core/base/rtl.h"
#include "core/base/parallel_chunks.h"
#include "core/routines.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace tmk {

namespace {

const AnsiString CrLf = "\r\n";
constexpr int MessageSlots = 20000;

template <typename Line> AnsiString joinLines(const QList<Line> &lines, qsizetype from, qsizetype count)
{
    AnsiString out;
    qsizetype size = 0;
    for (qsizetype i = from; i < from + count; ++i)
        size += lines[i].size() + 2;
    out.reserve(size);
    for (qsizetype i = from; i < from + count; ++i) {
        if (i > from)
            out += CrLf;
        out.append(lines[i]);
    }
    return out;
}

// The file as ANSI bytes by the rule of the user's text files (core/base/user_text.h), read
// within the bound of its kind.
bool readAnsiText(const QString &path, QByteArray &bytes, QString *error, const files::ReadBound &bound,
                  UserTextEncoding *read = nullptr)
{
    return readUserAnsiText(path, bytes, error, bound, read);
}

// Calls fn(start, length) for every line of the text, as files::lineViews splits it: line ends
// CR LF, LF or CR; a last empty line is dropped. Stops early when fn returns false.
template <typename F> void forEachLine(QByteArrayView text, F &&fn)
{
    const char *const b = text.data();
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (start < n) {
        const qsizetype end = start + qsizetype(bytes::firstLineEnd(b + start, size_t(n - start)));
        if (end >= n)
            break;
        if (!fn(start, end - start))
            return;
        start = end + (b[end] == '\r' && end + 1 < n && b[end + 1] == '\n' ? 2 : 1);
    }
    if (start < n)
        fn(start, n - start);
}

// The line ends in [from, to): every LF and CR, a CR LF counted once.
qsizetype countLineEnds(const char *from, const char *to)
{
    const bytes::LineEnds e = bytes::countLineEnds(from, size_t(to - from));
    return qsizetype(e.lf + e.cr - e.crLf);
}

// Whether a line starts at byte `at` (0 < at < size) of the text: after an LF, or after a CR
// that no LF follows.
bool lineStartsAt(const char *b, qsizetype at) { return b[at - 1] == '\n' || (b[at - 1] == '\r' && b[at] != '\n'); }

bool blankLine(QByteArrayView line)
{
    return std::all_of(line.begin(), line.end(), [](char c) { return uchar(c) <= ' '; });
}

void setLine(SheetRow &row, int line) { row.line = line; }
void setLine(TPlu &, int) {}
TPlu &pluOf(SheetRow &row) { return row.plu; }
TPlu &pluOf(TPlu &plu) { return plu; }

// A sheet of this many bytes or more is parsed on several threads, in pieces of at least this
// size (about 500 lines), on up to eight of the pool's threads (kept waiting, so a piece costs
// only the wake of its thread).
constexpr int MinChunkBytes = 64 * 1024;
constexpr int MaxPieces = 8;

// The lines of the text parsed as PLU lines, on up to one thread a core: every piece of the
// text takes the lines that start in it, and the pieces' rows and refusals are joined in line
// order, so the result is the one a single pass gives. With `skipBlank`, a line of blanks only
// (bytes up to 20h) gives no row.
// The rows are one list made by the calling thread, as long as the text has line ends (plus one
// a piece); each piece fills its own stretch of it, and the stretches are closed up afterwards.
// So a read allocates its rows once, and no piece builds a list of its own that is copied again.
template <typename Row>
QList<Row> parseLines(QByteArrayView text, const PluLineOptions &options, bool skipBlank, QList<LineError> *errors)
{
    struct Piece {
        qsizetype first = 0;   // the piece's first slot in the rows
        qsizetype rows = 0;    // slots filled
        QList<LineError> errors;   // line numbers within the piece
        int lines = 0;
    };
    const char *const b = text.data();
    const int size = text.size() < MinChunkBytes || text.size() > std::numeric_limits<int>::max() ? 0 : int(text.size());
    const int chunks = chunkCountFor(size, MinChunkBytes, MaxPieces);
    const auto pieceBegin = [&](int c) { return chunks == 1 ? qsizetype(c == 0 ? 0 : text.size()) : qsizetype(chunkBegin(size, chunks, c)); };
    std::vector<Piece> pieces(static_cast<size_t>(chunks));
    qsizetype room = 0;
    for (int c = 0; c < chunks; ++c) {
        // Room for a row per line end (CR LF counts once) and a last line without one.
        const qsizetype from = pieceBegin(c);
        const char *const e = b + std::min(pieceBegin(c + 1) + 1, text.size());
        pieces[size_t(c)].first = room;
        room += countLineEnds(b + from, e) + 1;
    }
    QList<Row> rows;
    rows.resize(room);
    Row *const out = rows.data();

    const auto parsePiece = [&](Piece &slot, qsizetype from, qsizetype to) {
        while (from < to && from > 0 && !lineStartsAt(b, from))
            ++from;
        if (from >= to)
            return;
        const QByteArrayView rest = text.sliced(from);
        Row *const mine = out + slot.first;
        qsizetype filled = 0;
        QList<LineError> refused;
        const AnsiCodec &codec = AnsiCodec::current();
        QString message;
        int lines = 0;
        forEachLine(rest, [&](qsizetype start, qsizetype length) {
            if (from + start >= to)
                return false;
            ++lines;
            const QByteArrayView line = rest.sliced(start, length);
            if (skipBlank && blankLine(line))
                return true;
            Row &row = mine[filled];
            setLine(row, lines);
            if (ParsePluLine(line, options, codec, pluOf(row), &message)) {
                ++filled;
            } else {
                row = Row();
                refused.append({lines, message});
            }
            return true;
        });
        slot.rows = filled;
        slot.errors = std::move(refused);
        slot.lines = lines;
    };
    if (chunks == 1)
        parsePiece(pieces[0], 0, text.size());
    else
        forEachChunk(
            size, MinChunkBytes, [&](int chunk, int from, int to) { parsePiece(pieces[size_t(chunk)], from, to); },
            MaxPieces);

    // The stretches closed up in order, the line numbers counted from the text's start.
    qsizetype kept = 0;
    int offset = 0;
    for (Piece &piece : pieces) {
        for (qsizetype k = 0; k < piece.rows; ++k) {
            Row &row = out[piece.first + k];
            if constexpr (std::is_same_v<Row, SheetRow>)
                row.line += offset;
            if (kept != piece.first + k)
                out[kept] = std::move(row);
            ++kept;
        }
        if (errors)
            for (const LineError &e : std::as_const(piece.errors))
                errors->append({e.line + offset, e.message});
        offset += piece.lines;
    }
    rows.resize(kept);
    return rows;
}

} // namespace

QList<SheetRow> parsePluSheet(const QList<QByteArrayView> &lines, const PluLineOptions &options,
                              QList<LineError> *errors)
{
    QList<SheetRow> rows;
    rows.reserve(lines.size());
    QString message;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        SheetRow &row = rows.emplace_back();
        row.line = int(i + 1);
        if (!ParsePluLine(lines[i], options, row.plu, &message)) {
            rows.removeLast();
            if (errors)
                errors->append({int(i + 1), message});
        }
    }
    return rows;
}

QList<SheetRow> parsePluSheet(QByteArrayView text, const PluLineOptions &options, QList<LineError> *errors)
{
    return parseLines<SheetRow>(text, options, false, errors);
}

QList<SheetRow> parsePluSheetSkippingBlankLines(QByteArrayView text, const PluLineOptions &options,
                                                QList<LineError> *errors)
{
    return parseLines<SheetRow>(text, options, true, errors);
}

bool readPluSheet(const QString &path, const PluLineOptions &options, QList<SheetRow> &rows,
                  QList<LineError> *errors, QString *error)
{
    QByteArray bytes;
    if (!readAnsiText(path, bytes, error, kinds::pluSheet()))
        return false;
    rows = parsePluSheet(QByteArrayView(bytes), options, errors);
    return true;
}

bool readPluRecords(const QString &path, const PluLineOptions &options, QList<TPlu> &plus, QList<LineError> *errors,
                    QString *error, UserTextEncoding *read)
{
    QByteArray bytes;
    if (!files::readAll(path, bytes, error, kinds::pluSheet()))
        return false;
    return decodePluRecords(path, bytes, options, plus, errors, error, read);
}

bool decodePluRecords(const QString &path, const QByteArray &bytes, const PluLineOptions &options, QList<TPlu> &plus,
                      QList<LineError> *errors, QString *error, UserTextEncoding *read)
{
    QByteArray text;
    QString why;
    if (!decodeUserAnsiText(bytes, text, &why, AnsiCodec::current(), read)) {
        if (error)
            *error = userTextFileRefusal(path, why);
        return false;
    }
    plus = parseLines<TPlu>(QByteArrayView(text), options, false, errors);
    return true;
}

AnsiString formatPluSheet(const QList<TPlu> &plus, const PluLineOptions &options)
{
    const auto format = [&](AnsiString &out, qsizetype from, qsizetype to) {
        // Room for the usual lines in one buffer; a longer line makes it grow.
        out.reserve((to - from) * 192);
        for (qsizetype i = from; i < to; ++i) {
            AppendPluLine(out, plus[i], options);
            out += CrLf;
        }
    };
    // A large sheet is formatted in up to four pieces on their own threads, joined in order.
    constexpr int MinChunkLines = 2000;
    const int count = plus.size() > std::numeric_limits<int>::max() ? 0 : int(plus.size());
    const int pieces = chunkCountFor(count, MinChunkLines, MaxPieces);
    AnsiString out;
    if (pieces == 1) {
        format(out, 0, plus.size());
        return out;
    }
    std::vector<AnsiString> parts(static_cast<size_t>(pieces));
    forEachChunk(
        count, MinChunkLines,
        [&](int chunk, int from, int to) {
            AnsiString part;
            format(part, from, to);
            parts[size_t(chunk)] = std::move(part);
        },
        MaxPieces);
    qsizetype size = 0;
    for (const AnsiString &part : parts)
        size += part.size();
    out.reserve(size);
    for (const AnsiString &part : parts)
        out += part;
    return out;
}

// The bytes of a text file of the user's in the form the readers take back (user_text.h); false
// with *error naming the file and the line when it holds a NUL.
static bool userTextBytes(const QString &path, const AnsiString &ansi, QByteArray &bytes, QString *error)
{
    QString why;
    if (userTextToWrite(ansi, bytes, &why))
        return true;
    if (error)
        *error = userTextFileRefusal(path, why);
    return false;
}

bool writePluSheet(const QString &path, const QList<TPlu> &plus, const PluLineOptions &options, QString *error)
{
    QByteArray bytes;
    return userTextBytes(path, formatPluSheet(plus, options), bytes, error) && files::writeAtomic(path, bytes, error);
}

TPLUMSG SplitMessageIds(const AnsiString &text)
{
    const auto marker = [](int n) { return "<MessageID=" + QByteArray::number(n) + '>'; };
    TPLUMSG msg;
    for (int n = 1; n <= 8; ++n) {
        const AnsiString m = marker(n);
        const qsizetype at = text.indexOf(m);
        if (at < 0)
            continue;
        const qsizetype start = at + m.size();
        const qsizetype next = n < 8 ? text.indexOf(marker(n + 1)) : -1;
        const qsizetype end = next < 0 ? text.size() : next;
        if (end > start)
            msg.Lines[n - 1] = rtl::trim(text.mid(start, end - start));
    }
    return msg;
}

QList<AnsiString> ExpandMessageLines(const QList<AnsiString> &lines)
{
    QList<AnsiString> out;
    out.reserve(lines.size() * 2 + 1);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        out.append(lines[i]);
        if ((i + 1) % 8 == 0)
            out.append(QList<AnsiString>(8));
    }
    out.append(MessageEndLine);
    return out;
}

namespace {

// parseMessageLines over the whole text without a list of its lines. A message whose lines
// end in CR LF (as this program writes them) is one piece of the text; others are joined.
MessageList parseMessageText(QByteArrayView text)
{
    // The last line decides the form (a last empty line is dropped, as forEachLine drops it):
    // sixteen-line messages end with the end line, which belongs to no message.
    const char *const b = text.data();
    qsizetype lastEnd = text.size();
    if (lastEnd >= 2 && b[lastEnd - 2] == '\r' && b[lastEnd - 1] == '\n')
        lastEnd -= 2;
    else if (lastEnd >= 1 && (b[lastEnd - 1] == '\n' || b[lastEnd - 1] == '\r'))
        lastEnd -= 1;
    qsizetype lastStart = lastEnd;
    while (lastStart > 0 && b[lastStart - 1] != '\n' && b[lastStart - 1] != '\r')
        --lastStart;
    MessageList list;
    // Two lines at least: a line end stands before the last line.
    list.sixteenLines = lastStart > 0 && text.sliced(lastStart, lastEnd - lastStart) == QByteArrayView(MessageEndLine);
    const int perMessage = list.sixteenLines ? 16 : 8;
    // Messages are made of the lines that start before `stop`, perMessage lines each.
    const qsizetype stop = list.sixteenLines ? lastStart : text.size();
    const bool endsOpen = text.size() > 0 && b[text.size() - 1] != '\n' && b[text.size() - 1] != '\r';
    // The lines that start in [from, to), both line starts (or `to` the end of the text).
    const auto linesIn = [&](qsizetype from, qsizetype to) -> qsizetype {
        if (from >= to)
            return 0;
        return countLineEnds(b + from, b + to) + (to == text.size() && endsOpen ? 1 : 0);
    };
    // A large file is parsed in pieces on several threads: each piece starts at a line start,
    // counts its lines, and makes the messages whose first line is in it (reading on into the
    // next piece for a message's last lines). Each message goes to its own slot.
    const int size = stop < MinChunkBytes || stop > std::numeric_limits<int>::max() ? 0 : int(stop);
    const int chunks = chunkCountFor(size, MinChunkBytes, MaxPieces);
    std::vector<qsizetype> starts(size_t(chunks) + 1, stop);
    starts[0] = 0;
    for (int c = 1; c < chunks; ++c) {
        qsizetype from = chunkBegin(size, chunks, c);
        while (from < stop && !lineStartsAt(b, from))
            ++from;
        starts[size_t(c)] = std::max(from, starts[size_t(c) - 1]);
    }
    std::vector<qsizetype> firstLine(size_t(chunks) + 1, 0);
    for (int c = 0; c < chunks; ++c)
        firstLine[size_t(c) + 1] = firstLine[size_t(c)] + linesIn(starts[size_t(c)], starts[size_t(c) + 1]);
    const qsizetype wanted = firstLine[size_t(chunks)] / perMessage;
    list.messages.resize(wanted);
    AnsiString *const out = list.messages.data();
    std::vector<char> cut(size_t(wanted), 0);   // by message, from the pieces' threads
    const int max = messageFormMax(list.sixteenLines);
    const auto parsePiece = [&](int c) {
        const qsizetype from = starts[size_t(c)], to = starts[size_t(c) + 1];
        qsizetype line = firstLine[size_t(c)];
        if (from >= to)
            return;
        std::array<std::pair<qsizetype, qsizetype>, 16> spans;   // start and end of each line
        int lines = 0;
        bool crLf = true;   // every line of the message so far ended in CR LF
        forEachLine(text.sliced(from), [&](qsizetype start, qsizetype length) {
            start += from;
            const qsizetype index = line++;
            if (lines == 0 && index % perMessage != 0)
                return start < to;   // lines of the message the piece before makes
            if (lines == 0 && (start >= to || index / perMessage >= wanted))
                return false;   // the next piece's messages, or no message is whole
            if (lines > 0)
                crLf = crLf && start == spans[lines - 1].second + 2 && b[start - 2] == '\r';
            spans[lines++] = {start, start + length};
            if (lines < perMessage)
                return true;
            AnsiString m;
            if (crLf) {
                m = AnsiString(b + spans[0].first, spans[lines - 1].second - spans[0].first);
            } else {
                for (int i = 0; i < lines; ++i) {
                    if (i > 0)
                        m += CrLf;
                    m.append(b + spans[i].first, spans[i].second - spans[i].first);
                }
            }
            cut[size_t(index / perMessage)] = wire::cutMessageText(m, max) ? 1 : 0;
            out[index / perMessage] = std::move(m);
            lines = 0;
            crLf = true;
            return true;
        });
    };
    if (chunks == 1)
        parsePiece(0);
    else
        forEachChunk(chunks, 1, [&](int, int from, int to) {
            for (int c = from; c < to; ++c)
                parsePiece(c);
        }, MaxPieces);
    for (qsizetype k = 0; k < wanted; ++k)
        if (cut[size_t(k)])
            list.cut.append(k);
    return list;
}

} // namespace

int messageFormMax(bool sixteenLines) { return sixteenLines ? wire::kLongMessageMax : wire::kEightLineMessageMax; }

bool needsSixteenLineForm(const QList<AnsiString> &messages)
{
    for (const AnsiString &m : messages) {
        if (m.count(CrLf) >= 8)
            return true;
        if (AnsiString t = m; t.size() > wire::kEightLineMessageMax && wire::cutMessageText(t, wire::kEightLineMessageMax))
            return true;
    }
    return false;
}

MessageList parseMessageLines(const QList<QByteArrayView> &lines)
{
    MessageList list;
    list.sixteenLines = lines.size() >= 2 && lines.last() == QByteArrayView(MessageEndLine);
    const int perMessage = list.sixteenLines ? 16 : 8;
    const qsizetype count = list.sixteenLines ? (lines.size() - 1) / 16 : lines.size() / 8;
    for (qsizetype k = 0; k < count; ++k) {
        AnsiString text = joinLines(lines, perMessage * k, perMessage);
        if (wire::cutMessageText(text, messageFormMax(list.sixteenLines)))
            list.cut.append(k);
        list.messages.append(std::move(text));
    }
    return list;
}

bool LoadMessageFile(const QString &path, MessageList &list, QString *error, UserTextEncoding *read)
{
    QByteArray bytes;
    if (!files::readAll(path, bytes, error, kinds::messageFile()))
        return false;
    return decodeMessageFile(path, bytes, list, error, read);
}

bool decodeMessageFile(const QString &path, const QByteArray &bytes, MessageList &list, QString *error,
                       UserTextEncoding *read)
{
    QByteArray text;
    QString why;
    if (!decodeUserAnsiText(bytes, text, &why, AnsiCodec::current(), read)) {
        if (error)
            *error = userTextFileRefusal(path, why);
        return false;
    }
    list = parseMessageText(QByteArrayView(text));
    return true;
}

AnsiString formatMessageFile(const QList<AnsiString> &messages, int linesPerMessage, bool endLine)
{
    // Written straight into one buffer: a message takes its bytes and at most
    // max(linesPerMessage, 1) line ends, and the end line 3 bytes.
    qsizetype size = 3;
    for (const AnsiString &m : messages)
        size += m.size() + 2 * std::max(linesPerMessage, 1);
    AnsiString out;
    out.resize(size);
    char *d = out.data();
    for (const AnsiString &m : messages) {
        // Its lines: one more than the CR LF pairs it holds.
        int lines = 1;
        const char *const b = m.constData(), *const e = b + m.size();
        for (const char *p = b; (p = static_cast<const char *>(std::memchr(p, '\r', size_t(e - p)))); ++p)
            lines += p + 1 < e && p[1] == '\n';
        std::memcpy(d, b, size_t(m.size()));
        d += m.size();
        *d++ = '\r';
        *d++ = '\n';
        for (; lines < linesPerMessage; ++lines) {
            *d++ = '\r';
            *d++ = '\n';
        }
    }
    if (endLine) {
        *d++ = MessageEndLine[0];
        *d++ = '\r';
        *d++ = '\n';
    }
    out.resize(d - out.data());
    return out;
}

namespace {

// Whether the bytes of the file at `path`, as they stand, hold a line that trimmed of everything
// up to the blank is "[MessageTable]" (in any case); read piece by piece, without a copy of the
// file. True also when the file cannot be scanned so (no regular file), and when it starts with a
// byte-order mark.
bool rawBytesMayHoldTableLine(const QString &path)
{
    static constexpr char kLine[] = "[messagetable]";
    constexpr int kLength = int(sizeof kLine) - 1;
    // The state of the line so far: 0 blanks only, 1..kLength that many characters of the line
    // matched (kLength and blanks after it), -1 no match.
    int state = 0;
    bool first = true;
    bool may = false;
    const bool scanned = files::scanFile(path, [&](QByteArrayView piece) {
        if (first && (piece.startsWith("\xFF\xFE") || piece.startsWith("\xFE\xFF") || piece.startsWith("\xEF\xBB\xBF"))) {
            may = true;
            return false;
        }
        first = false;
        const char *p = piece.data();
        const qsizetype n = piece.size();
        for (qsizetype i = 0; i < n; ++i) {
            if (state < 0) {
                // A line that is no table line: on to its end without looking at its bytes.
                i += qsizetype(bytes::firstLineEnd(p + i, size_t(n - i)));
                if (i == n)
                    break;
                state = 0;
                continue;
            }
            const uchar c = uchar(p[i]);
            if (c == '\r' || c == '\n') {
                if (state == kLength) {
                    may = true;
                    return false;
                }
                state = 0;
            } else if (state == kLength) {
                state = c <= 0x20 ? kLength : -1;
            } else if (state == 0 && c <= 0x20) {
                continue;
            } else {
                state = (c >= 'A' && c <= 'Z' ? c + 32 : c) == uchar(kLine[state]) ? state + 1 : -1;
            }
        }
        return true;
    });
    return !scanned || may || state == kLength;
}

} // namespace

bool isMessageTableFile(const QString &path)
{
    // Read as text (in the code page, or from unmarked UTF-8 into it) every line keeps its ASCII
    // characters and no other character becomes one: a file without a byte-order mark whose
    // bytes hold no table line holds none as it reads, and a file of messages in lines is known
    // without reading it whole.
    if (!rawBytesMayHoldTableLine(path))
        return false;
    QByteArray bytes;
    if (!readAnsiText(path, bytes, nullptr, kinds::messageFile()))
        return false;
    bool table = false;
    forEachLine(QByteArrayView(bytes), [&](qsizetype start, qsizetype length) {
        // The line trimmed of everything up to the blank.
        const char *p = bytes.constData() + start, *e = p + length;
        while (p < e && uchar(*p) <= 0x20)
            ++p;
        while (e > p && uchar(e[-1]) <= 0x20)
            --e;
        table = QByteArrayView(p, e - p).compare("[MessageTable]", Qt::CaseInsensitive) == 0;
        return !table;
    });
    return table;
}

bool MergeMessageTable(const QString &messageFile, const QString &sheetFile, const PluLineOptions &options,
                       QList<LineError> *errors, QString *error)
{
    // A sheet whose save was stopped is first completed (or left as it was), so that the merge
    // reads one whole set. What a killed merge left of its new files is of no use: the pair it
    // was making is made again.
    if (!files::finishReplacement(sheetFile, error))
        return false;
    files::removeStaleReplacement(sheetFile);
    files::removeStaleReplacement(messageFile);
    if (QFileInfo(sheetFile).suffix().compare(QLatin1String("TXP"), Qt::CaseInsensitive) != 0
        || !QFileInfo::exists(messageFile) || !QFileInfo::exists(sheetFile) || !isMessageTableFile(messageFile))
        return false;
    QList<AnsiString> sheet;
    if (!readUserAnsiLines(sheetFile, sheet, error, kinds::pluSheet()))
        return false;
    const IniFile table(messageFile, kinds::messageFile());
    const bool manager = options.variant == PluLineVariant::PluManager;

    // Each sheet line with its PLU (when it parses) and its table entry.
    struct Entry {
        bool parsed = false;
        TPlu plu;
        AnsiString value;
    };
    QList<Entry> entries(sheet.size());
    qsizetype lastWithEntry = -1;
    QString message;
    for (qsizetype k = 0; k < sheet.size(); ++k) {
        Entry &e = entries[k];
        e.parsed = ParsePluLine(sheet[k], options, e.plu, &message);
        if (!e.parsed) {
            if (errors)
                errors->append({int(k + 1), message});
            continue;
        }
        e.value = table.readBytes(QStringLiteral("MessageTable"), QString::number(e.plu.LfCode), {});
        if (!rtl::trim(e.value).isEmpty())
            lastWithEntry = k;
        else
            e.value.clear();
    }
    if (lastWithEntry < 0)
        return false;

    QList<AnsiString> messages;
    if (manager) {
        // Message numbers stay as they are, so the sheet itself is not touched.
        messages = QList<AnsiString>(qsizetype(MessageSlots) * 8);
        for (const Entry &e : entries) {
            if (e.value.isEmpty() || e.plu.MessageNo < 1 || e.plu.MessageNo > MessageSlots)
                continue;
            const TPLUMSG m = SplitMessageIds(e.value);
            for (int i = 0; i < 8; ++i)
                messages[qsizetype(e.plu.MessageNo - 1) * 8 + i] = m.Lines[i];
        }
        QByteArray bytes;
        return userTextBytes(messageFile, files::joinAnsiLines(messages), bytes, error)
               && files::writeThroughTemp(messageFile, bytes, error);
    }

    // Scale-link program: the message of line k goes to block k + 1, and only the line's message
    // number changes; every other byte of the line stays as it was.
    PluLineOptions writeOptions = options;
    writeOptions.oldPluStruct = false;
    QList<AnsiString> newSheet = sheet;
    bool sheetChanged = false;
    for (qsizetype k = 0; k < sheet.size(); ++k) {
        const Entry &e = entries[k];
        if (e.value.isEmpty()) {
            if (k < lastWithEntry)
                messages += QList<AnsiString>(8);
            continue;
        }
        const TPLUMSG m = SplitMessageIds(e.value);
        messages += QList<AnsiString>(m.Lines.begin(), m.Lines.end());
        if (e.plu.MessageNo == int(k + 1))
            continue;
        AnsiString &line = newSheet[k];
        if (!SetPluLineField(line, 13, QByteArray::number(k + 1))) {
            // A fixed-column line whose column cannot hold the number: the line is written anew
            // in the 19-field layout, fields 19 onwards carried over.
            TPlu p = e.plu;
            p.MessageNo = int(k + 1);
            line = FormatPluLine(p, writeOptions) + PluLineTrailingFields(sheet[k]);
        }
        sheetChanged = true;
    }
    // The pair changes together: the sheet is replaced first, the message file last. Stopped in
    // between, the message file is still the table, and the next merge makes the same sheet and
    // the message file from it; the sheet's new numbers match the table's entries meanwhile.
    QByteArray sheetBytes, messageBytes;
    if (!userTextBytes(sheetFile, files::joinAnsiLines(newSheet), sheetBytes, error)
        || !userTextBytes(messageFile, files::joinAnsiLines(messages), messageBytes, error))
        return false;
    if (sheetChanged && !files::writeThroughTemp(sheetFile, sheetBytes, error))
        return false;
    return files::writeThroughTemp(messageFile, messageBytes, error);
}

bool fourBlockInfo(const QString &languageCode, const QString &family)
{
    return languageCode == QLatin1String("BRAZIL") && family == QLatin1String("KT");
}

InfoTexts parseInfoLines(const QList<AnsiString> &lines, bool fourBlocks)
{
    InfoTexts t;
    if (fourBlocks) {
        for (int i = 0; i < 4; ++i)
            if (lines.size() >= 8 * (i + 1))
                t[i] = joinLines(lines, 8 * i, 8);
        return t;
    }
    if (!lines.isEmpty())
        t[1] = lines[0];
    if (lines.size() > 1)
        t[2] = lines.size() > 2 ? lines[1] + CrLf + lines[2] : lines[1];
    return t;
}

QList<AnsiString> infoFileLines(const InfoTexts &texts, bool fourBlocks)
{
    QList<AnsiString> out;
    if (fourBlocks) {
        for (const AnsiString &text : texts) {
            QList<AnsiString> block = SplitString(text, CrLf).mid(0, 8);
            block.resize(8);
            out += block;
        }
        return out;
    }
    out.append(texts[1]);
    const qsizetype br = texts[2].indexOf(CrLf);
    if (br < 0) {
        out.append(texts[2]);
    } else {
        out.append(texts[2].left(br));
        out.append(AnsiCodec::current().cut(texts[2].mid(br + 2), 256));
    }
    return out;
}

AnsiString PluLineTrailingFields(const AnsiString &line)
{
    const char sep = line.contains('\t') ? '\t' : ',';
    qsizetype pos = -1;
    for (int i = 0; i < 19; ++i) {
        pos = line.indexOf(sep, pos + 1);
        if (pos < 0)
            return {};
    }
    AnsiString rest = line.mid(pos);
    if (sep == ',')
        rest.replace(',', '\t');
    return rest;
}

} // namespace tmk
