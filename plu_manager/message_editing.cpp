/*
 * Keeps the message editor's grid as a list of 16-line columns indexed from 1, which grows only
 * when a cell or column is written, and converts it to and from the sheet's messages, each joined
 * with CR LF. LoadFromMessageList clears the grid before filling it. StoreToMessageList drops
 * trailing empty columns and lines, so a round trip does not keep them. Free functions size and
 * title the columns by area code and scale type, parse import lines into 20000 eight-line slots,
 * build the ANSI export, and split or join the information texts.
 */
#include "message_editing.h"
#include "core/base/ansi_codec.h"
#include "core/base/rtl.h"
#include "core/plu_sheet.h"
#include "sheet_value.h"

#include <algorithm>

namespace itemdesk {

MessageGrid::MessageGrid(int columns) { setColumnCount(columns); }

void MessageGrid::setColumnCount(int columns)
{
    // The clamp keeps at least one column. Shrinking discards stored columns past the new count,
    // so they read empty if the count is raised again.
    m_columnCount = std::clamp(columns, 1, 20000);
    if (m_columns.size() > m_columnCount + 1)
        m_columns.resize(m_columnCount + 1);
}

void MessageGrid::storeColumns(int count)
{
    // Storage only grows. Slot 0 stays unused so that column n sits at index n; for example, a
    // count of 3 gives a size of 4.
    if (m_columns.size() < count + 1)
        m_columns.resize(count + 1);
}

const QString &MessageGrid::cell(int column, int line) const
{
    static const QString empty;
    // Columns that were never written fail the size test and read as the shared static empty
    // string, without growing the list.
    if (column < 1 || column > m_columnCount || column >= m_columns.size() || line < 1 || line > MessageLines)
        return empty;
    return m_columns.at(column)[line - 1];
}

void MessageGrid::setCell(int column, int line, const QString &text)
{
    // Writes outside the range are dropped without notice. A valid write grows storage up to that
    // column.
    if (column >= 1 && column <= m_columnCount && line >= 1 && line <= MessageLines) {
        storeColumns(column);
        m_columns[column][line - 1] = text;
    }
}

void MessageGrid::clear() { m_columns.clear(); }

void MessageGrid::LoadFromMessageList(const QStringList &messages, bool sixteenLines)
{
    clear();
    const int lines = sixteenLines ? 16 : 8;
    const int n = std::min<int>(messages.size(), m_columnCount);
    storeColumns(n);
    for (int i = 0; i < n; ++i) {
        const QStringList parts = messages.at(i).split(QStringLiteral("\r\n"));
        for (int k = 0; k < std::min<int>(parts.size(), lines); ++k)
            m_columns[i + 1][k] = parts.at(k);
    }
}

QStringList MessageGrid::StoreToMessageList(bool *sixteenLines) const
{
    // Gives the 1-based index of the last non-empty line, or 0 for an all-empty column. col must
    // be below m_columns.size().
    auto lastLine = [&](int col) {
        for (int k = MessageLines; k >= 1; --k)
            if (!m_columns.at(col)[k - 1].isEmpty())
                return k;
        return 0;
    };
    // Stored columns beyond the column count are not written. If columns 1 and 3 are filled, three
    // strings result, the middle one empty.
    int m = std::min<int>(m_columnCount, int(m_columns.size()) - 1);
    while (m > 0 && lastLine(m) == 0)
        --m;
    QStringList out;
    bool sixteen = false;
    for (int col = 1; col <= m; ++col) {
        const int k = lastLine(col);
        // A single column that uses a line past 8 sets the flag for the whole list.
        if (k > 8)
            sixteen = true;
        QStringList lines;
        for (int i = 0; i < k; ++i)
            lines << m_columns.at(col)[i];
        out << lines.join(QStringLiteral("\r\n"));
    }
    if (sixteenLines)
        *sixteenLines = sixteen;
    return out;
}

std::array<QString, MessageLines> MessageGrid::column(int column) const
{
    if (column < 1 || column > m_columnCount || column >= m_columns.size())
        return {};
    return m_columns.at(column);
}

void MessageGrid::setColumn(int column, const std::array<QString, MessageLines> &lines)
{
    if (column >= 1 && column <= m_columnCount) {
        storeColumns(column);
        m_columns[column] = lines;
    }
}

int messageColumnCount(bool useMessage2, const QString &areaCode, const QString &scaleType)
{
    // The TW/KT check comes first, so for that pair useMessage2 has no effect.
    if (areaCode == QLatin1String("TW") && scaleType == QLatin1String("KT"))
        return 20000;
    return useMessage2 ? 255 : 20000;
}

QString messageColumnTitle(int column, const QString &areaCode, const QString &scaleType)
{
    if (areaCode != QLatin1String("TW") || scaleType != QLatin1String("KT") || column == 1)
        return QString::number(column);
    // For example, column 2 or 4 gives an empty title, 3 gives "2" and 5 gives "3".
    return column % 2 == 0 ? QString() : QString::number(column / 2 + 1);
}

std::optional<MessageImport> ParseMessageImport(const QStringList &lines, int *errorLine)
{
    MessageImport im;
    // Sized up front so that message n is at index n - 1. Numbers no line mentions stay empty.
    im.messages.resize(20000);
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList f = lines.at(i).split(u'\t');
        const auto n = tmk::rtl::tryStrToInt(f.at(0).trimmed());
        if (!n) {
            if (errorLine)
                *errorLine = i + 1;
            return std::nullopt;
        }
        // A number outside the range is skipped without raising an error.
        if (*n < 1 || *n > 20000)
            continue;
        auto &m = im.messages[*n - 1];
        // When a number repeats, the later line wins completely, including clearing lines the
        // earlier one set.
        m = {};
        for (int k = 1; k < f.size() && k <= 8; ++k)
            m[k - 1] = f.at(k);
    }
    return im;
}

QByteArray FormatMessageExport(const QStringList &messages)
{
    QList<tmk::AnsiString> ansi;
    bool longer = false;
    for (const QString &m : messages) {
        ansi << sheetAnsi(m);
        // The line count is taken from the QString, before conversion to ANSI.
        if (m.split(QStringLiteral("\r\n")).size() > 8)
            longer = true;
    }
    return tmk::formatMessageFile(ansi, longer ? 16 : 8, longer);
}

InfoFields infoFieldsFrom(const std::array<QString, 4> &texts)
{
    // Texts 0 and 3 are not read. Missing lines come out empty through value().
    const QStringList head = texts[1].split(QStringLiteral("\r\n"));
    const QStringList bottom = texts[2].split(QStringLiteral("\r\n"));
    return {head.value(0), bottom.value(0), bottom.value(1)};
}

void storeInfoFields(std::array<QString, 4> &texts, const InfoFields &f)
{
    // The 255 limit counts characters after joining. A 254-character bottom1 keeps only the "\r"
    // of the separator and loses bottom2 entirely.
    texts[1] = f.head.left(255);
    texts[2] = (f.bottom1 + QStringLiteral("\r\n") + f.bottom2).left(255);
}

std::array<QString, 8> infoColumnFrom(const QString &text)
{
    std::array<QString, 8> rows;
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    for (int i = 0; i < 8 && i < lines.size(); ++i)
        rows[i] = lines.at(i);
    return rows;
}

QString infoTextFromColumn(const std::array<QString, 8> &rows)
{
    QStringList l(rows.begin(), rows.end());
    // Eight rows are always joined, so an all-empty column becomes seven CR LF pairs, not an empty
    // string.
    return l.join(QStringLiteral("\r\n")).left(255);
}

} // namespace itemdesk
