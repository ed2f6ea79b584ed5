#include "core/plu_sheet.h"

#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/base/rtl.h"
#include "core/routines.h"

#include <QFileInfo>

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

bool writeLines(const QString &path, const QList<AnsiString> &lines, QString *error)
{
    return files::writeAtomic(path, files::joinAnsiLines(lines), error);
}

// The file as ANSI bytes and views of its lines.
bool readLineViews(const QString &path, QByteArray &bytes, QList<QByteArrayView> &lines, QString *error)
{
    if (!files::readAll(path, bytes, error))
        return false;
    bytes = files::decodeAnsiText(bytes);
    lines = files::lineViews(bytes);
    return true;
}

} // namespace

QList<SheetRow> parsePluSheet(const QList<QByteArrayView> &lines, const PluLineOptions &options,
                              QList<LineError> *errors)
{
    QList<SheetRow> rows;
    rows.reserve(lines.size());
    QString message;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        SheetRow row;
        row.line = int(i + 1);
        if (ParsePluLine(lines[i], options, row.plu, &message))
            rows.append(std::move(row));
        else if (errors)
            errors->append({row.line, message});
    }
    return rows;
}

bool readPluSheet(const QString &path, const PluLineOptions &options, QList<SheetRow> &rows,
                  QList<LineError> *errors, QString *error)
{
    QByteArray bytes;
    QList<QByteArrayView> lines;
    if (!readLineViews(path, bytes, lines, error))
        return false;
    rows = parsePluSheet(lines, options, errors);
    return true;
}

bool writePluSheet(const QString &path, const QList<TPlu> &plus, const PluLineOptions &options, QString *error)
{
    QList<AnsiString> lines;
    lines.reserve(plus.size());
    for (const TPlu &p : plus)
        lines.append(FormatPluLine(p, options));
    return writeLines(path, lines, error);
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

MessageList parseMessageLines(const QList<QByteArrayView> &lines)
{
    MessageList list;
    const AnsiCodec &codec = AnsiCodec::current();
    list.sixteenLines = lines.size() >= 2 && lines.last() == QByteArrayView(MessageEndLine);
    if (list.sixteenLines) {
        for (qsizetype k = 0; k < (lines.size() - 1) / 16; ++k)
            list.messages.append(codec.cut(joinLines(lines, 16 * k, 16), 1024));
    } else {
        for (qsizetype k = 0; k < lines.size() / 8; ++k) {
            const AnsiString text = joinLines(lines, 8 * k, 8);
            list.messages.append(text.size() > 247 ? codec.cut(text, 246) : text);
        }
    }
    return list;
}

bool LoadMessageFile(const QString &path, MessageList &list, QString *error)
{
    QByteArray bytes;
    QList<QByteArrayView> lines;
    if (!readLineViews(path, bytes, lines, error))
        return false;
    list = parseMessageLines(lines);
    return true;
}

AnsiString formatMessageFile(const QList<AnsiString> &messages, int linesPerMessage, bool endLine)
{
    AnsiString out;
    qsizetype size = 3;
    for (const AnsiString &m : messages)
        size += m.size() + 2 * linesPerMessage;
    out.reserve(size);
    for (const AnsiString &m : messages) {
        int lines = 1 + int(m.count(CrLf));
        out += m;
        out += CrLf;
        for (; lines < linesPerMessage; ++lines)
            out += CrLf;
    }
    if (endLine)
        out += MessageEndLine + CrLf;
    return out;
}

bool isMessageTableFile(const QString &path)
{
    QList<AnsiString> lines;
    if (!files::readAnsiLines(path, lines))
        return false;
    for (const AnsiString &l : lines)
        if (rtl::trim(l).compare("[MessageTable]", Qt::CaseInsensitive) == 0)
            return true;
    return false;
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
    if (!files::readAnsiLines(sheetFile, sheet, error))
        return false;
    const IniFile table(messageFile);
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
        return files::writeThroughTemp(messageFile, files::joinAnsiLines(messages), error);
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
    if (sheetChanged && !files::writeThroughTemp(sheetFile, files::joinAnsiLines(newSheet), error))
        return false;
    return files::writeThroughTemp(messageFile, files::joinAnsiLines(messages), error);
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
