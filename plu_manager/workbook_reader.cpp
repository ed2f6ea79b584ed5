/*
 * Reads one worksheet of an .xlsx or .xls file into rows of cell texts. For an .xlsx the whole
 * file is held in memory: Zip gives minizip callbacks over that byte array, part() unpacks single
 * entries under a size bound, and ReadXlsxBytes finds the sheet through workbook.xml and its
 * relationships before it reads the shared strings and the worksheet. Both parts are first scanned
 * by DirectXml. When it reports unsupported(), the same templates (readSharedStrings, readCells,
 * richText) run again over QtXml, an adapter that offers the same calls. An .xls goes to libfreexl
 * by path, and ReadWorkbook picks the route from the file's first bytes or else its extension.
 */
#include "workbook_reader.h"

#include "core/base/files.h"
#include "core/file_kinds.h"
#include "workbook_reader_xml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>
#include <freexl.h>

#include <fcntl.h>
#include <unistd.h>
#include <minizip/ioapi.h>
#include <minizip/unzip.h>
#include <cstring>

namespace itemdesk {

namespace {

// These cap the unpacked size of one zip part and the columns kept per row. Cells past column 256
// are dropped, not treated as errors.
constexpr qint64 kMaxPart = 64ll * 1024 * 1024;
constexpr int kMaxColumns = 256;

// minizip over a byte array in memory.
struct MemFile {
    // The archive bytes are borrowed, so the QByteArray given to Zip must outlive it. pos stays
    // within 0..size because memSeek refuses any move outside.
    const QByteArray *bytes = nullptr;
    qint64 pos = 0;
};
// The file name minizip passes is ignored. Opening rewinds to the start and hands back the same
// MemFile as the stream.
voidpf ZCALLBACK memOpen(voidpf opaque, const char *, int) { static_cast<MemFile *>(opaque)->pos = 0; return opaque; }
uLong ZCALLBACK memRead(voidpf, voidpf stream, void *buf, uLong size)
{
    auto *m = static_cast<MemFile *>(stream);
    // At most what remains after pos is copied, so a read at the end returns 0, which minizip
    // takes as the end of data.
    const qint64 n = std::max<qint64>(0, std::min<qint64>(qint64(size), m->bytes->size() - m->pos));
    if (n > 0)
        std::memcpy(buf, m->bytes->constData() + m->pos, size_t(n));
    m->pos += n;
    return uLong(n);
}
// Writing is refused by reporting 0 bytes written; the archive is only read.
uLong ZCALLBACK memWrite(voidpf, voidpf, const void *, uLong) { return 0; }
long ZCALLBACK memTell(voidpf, voidpf stream) { return long(static_cast<MemFile *>(stream)->pos); }
long ZCALLBACK memSeek(voidpf, voidpf stream, uLong offset, int origin)
{
    auto *m = static_cast<MemFile *>(stream);
    // SEEK_END measures from the array's size. offset is unsigned, so a move only goes forward
    // from its base, and a target past the end fails with -1 and leaves pos unchanged.
    qint64 base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? m->pos : m->bytes->size();
    const qint64 to = base + qint64(offset);
    if (to < 0 || to > m->bytes->size())
        return -1;
    m->pos = to;
    return 0;
}
int ZCALLBACK memClose(voidpf, voidpf) { return 0; }
int ZCALLBACK memError(voidpf, voidpf) { return 0; }

class Zip {
public:
    explicit Zip(const QByteArray &bytes)
    {
        m_file.bytes = &bytes;
        zlib_filefunc_def f;
        f.zopen_file = memOpen;
        f.zread_file = memRead;
        f.zwrite_file = memWrite;
        f.ztell_file = memTell;
        f.zseek_file = memSeek;
        f.zclose_file = memClose;
        f.zerror_file = memError;
        f.opaque = &m_file;
        // memOpen ignores this name. m_zip stays null when minizip finds no archive in the bytes,
        // which ok() reports.
        m_zip = unzOpen2("workbook", &f);
    }
    ~Zip()
    {
        if (m_zip)
            unzClose(m_zip);
    }
    bool ok() const { return m_zip != nullptr; }
    // The unpacked part; false when missing, damaged or larger than the bound.
    bool part(const QString &name, QByteArray &out, QString *why)
    {
        // The case-sensitivity value 2 makes minizip compare entry names without regard to case. A
        // missing entry returns false with *why untouched, which lets callers tell a missing part
        // (empty why) from a damaged one.
        if (unzLocateFile(m_zip, name.toUtf8().constData(), 2) != UNZ_OK)
            return false;
        if (unzOpenCurrentFile(m_zip) != UNZ_OK) {
            *why = QStringLiteral("the part %1 cannot be opened").arg(name);
            return false;
        }
        // Read straight into the buffer, sized by what the archive says (the bound holds
        // whatever it says).
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
        qsizetype used = 0;
        // The buffer gets one byte more than the declared size (capped at the bound), so a part
        // larger than declared still overflows into the check below. A declared size of 0 starts
        // with a 1-byte buffer.
        out.resize(qsizetype(std::min<quint64>(info.uncompressed_size, quint64(kMaxPart)) + 1));
        int n;
        for (;;) {
            // A full buffer doubles but never grows past kMaxPart + 1. For an entry that declared
            // 0 bytes it grows 1, 2, 4 and so on.
            if (used == out.size())
                out.resize(std::min<qsizetype>(out.size() * 2, kMaxPart + 1));
            // Each read asks for at most 1 MiB and never for more than the room left.
            n = unzReadCurrentFile(m_zip, out.data() + used, unsigned(std::min<qsizetype>(out.size() - used, 1 << 20)));
            if (n <= 0)
                break;
            used += n;
            // The buffer's cap of kMaxPart + 1 lets exactly one byte past the bound arrive. That
            // byte proves the part too large, and the entry is closed before returning.
            if (used > kMaxPart) {
                unzCloseCurrentFile(m_zip);
                out.clear();
                *why = QStringLiteral("the part %1 unpacks to more than 64 MB").arg(name);
                return false;
            }
        }
        out.truncate(used);
        // unzCloseCurrentFile reports a checksum mismatch once the whole entry has been read. So a
        // failing close counts as damage, just as a negative read does.
        const int closed = unzCloseCurrentFile(m_zip);
        if (n < 0 || closed != UNZ_OK) {
            *why = QStringLiteral("the part %1 is damaged").arg(name);
            return false;
        }
        return true;
    }

private:
    MemFile m_file;
    unzFile m_zip = nullptr;
};

// QXmlStreamReader with the calls the cell reading makes, as DirectXml offers them.
class QtXml {
public:
    explicit QtXml(const QByteArray &xml) : m_x(xml) {}
    bool atEnd() const { return m_x.atEnd(); }
    void readNext() { m_x.readNext(); }
    bool isStartElement() const { return m_x.isStartElement(); }
    bool isEndElement() const { return m_x.isEndElement(); }
    QStringView name() const { return m_x.name(); }
    QString attribute(const char *qualifiedName) const
    {
        // An attribute the element lacks gives an empty string.
        return m_x.attributes().value(QLatin1StringView(qualifiedName)).toString();
    }
    QString readElementText(bool includeChildElements)
    {
        // Without child elements, a nested element inside the text becomes a reader error
        // (ErrorOnUnexpectedElement), which ReadWorksheetXml then reports through reader().
        return m_x.readElementText(includeChildElements ? QXmlStreamReader::IncludeChildElements
                                                        : QXmlStreamReader::ErrorOnUnexpectedElement);
    }
    const QXmlStreamReader &reader() const { return m_x; }

private:
    QXmlStreamReader m_x;
};

// These overloads cover both name types the templates meet: QStringView from QtXml and
// std::string_view from the other reader. This lets richText, readSharedStrings and readCells
// compile once for each reader.
bool is(QStringView name, QLatin1StringView what) { return name == what; }
bool is(std::string_view name, QLatin1StringView what) { return name == std::string_view(what.data(), size_t(what.size())); }
QString owned(QStringView v) { return v.toString(); }
std::string owned(std::string_view v) { return std::string(v); }
bool same(QStringView a, const QString &b) { return a == b; }
bool same(std::string_view a, const std::string &b) { return a == b; }
QLatin1StringView latin(const char *v) { return QLatin1StringView(v); }

// Qt's reading of a whole number (0 when it is none); plain digits are read here.
int toInt(const QString &v) { return v.toInt(); }
int toInt(std::string_view v)
{
    // Up to 9 digits always fits an int (at most 999999999), so no overflow check is needed here.
    // Anything else (a sign, blanks, more digits) goes to QString::toInt, which gives 0 when the
    // text is no number or is out of range.
    if (!v.empty() && v.size() <= 9 && v.find_first_not_of("0123456789") == std::string_view::npos) {
        int n = 0;
        for (char c : v)
            n = n * 10 + (c - '0');
        return n;
    }
    return QString::fromUtf8(v.data(), qsizetype(v.size())).toInt();
}

char16_t unit(QChar c) { return c.unicode(); }
// Bytes are widened as unsigned, so a byte of 0x80 or above never compares as a letter.
char16_t unit(char c) { return char16_t(static_cast<unsigned char>(c)); }

// "BC12" -> column 55 (1-based); 0 when no letters.
template <typename Text>
int columnOfRef(const Text &ref)
{
    int col = 0;
    // Letters are read in base 26 with A=1. "BC12" gives 2, then 2*26+3 = 55, and the first digit
    // stops the loop. A reference that starts with a non-letter gives 0.
    for (const auto ch : ref) {
        const char16_t c = unit(ch);
        if (c >= u'A' && c <= u'Z')
            col = col * 26 + (c - u'A' + 1);
        else if (c >= u'a' && c <= u'z')
            col = col * 26 + (c - u'a' + 1);
        else
            break;
        // Any column past 256 is reported as 257 at once, which also stops col from growing on a
        // long run of letters.
        if (col > kMaxColumns)
            return kMaxColumns + 1;
    }
    return col;
}

// A number cell as the shortest text of its value to 15 digits, as QString::number(v, 'g', 15)
// gives it. A plain decimal that reads back as itself ("4.35", "-17", "0.005") stands as it is.
QString numberText(const QString &v)
{
    const QChar *c = v.constData();
    const qsizetype n = v.size();
    // A leading '-' is skipped for the scan, and intStart marks the first digit.
    qsizetype i = c && n > 0 && c[0] == u'-' ? 1 : 0;
    const qsizetype intStart = i;
    while (i < n && c[i] >= u'0' && c[i] <= u'9')
        ++i;
    const qsizetype intDigits = i - intStart;
    qsizetype fracDigits = 0;
    if (i < n && c[i] == u'.') {
        ++i;
        while (i < n && c[i] >= u'0' && c[i] <= u'9')
            ++i, ++fracDigits;
    }
    const bool zeroInt = intDigits == 1 && c[intStart] == u'0';
    // The text counts as plain when the whole of it was scanned, the integer part has no leading
    // zero (a single 0 is allowed), and there are either fraction digits not ending in 0 or no '.'
    // at all. So "1.50", "007" and "4." fail here and are rewritten.
    bool plain = i == n && intDigits > 0 && (intDigits == 1 || c[intStart] != u'0') &&
                 (fracDigits > 0 ? c[n - 1] != u'0' : i == intStart + intDigits);
    if (plain) {
        // Significant digits and the decimal exponent: fixed notation for -4 <= exp < 15.
        qsizetype leadingZeros = 0;
        // For example, "0.005" has fracDigits 3 and leadingZeros 2, which gives significant = 1
        // and exponent = -3. "4.35" gives significant 3 and exponent 0. Both stay exactly as
        // given.
        if (zeroInt)
            while (leadingZeros < fracDigits && c[intStart + 2 + leadingZeros] == u'0')
                ++leadingZeros;
        const qsizetype significant = zeroInt ? fracDigits - leadingZeros : intDigits + fracDigits;
        const qsizetype exponent = zeroInt ? -(leadingZeros + 1) : intDigits - 1;
        plain = significant <= 15 && exponent < 15 && exponent >= -4 && !(zeroInt && fracDigits == 0 && intStart == 1);
    }
    if (plain)
        return v;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? QString::number(d, 'g', 15) : v;
}

// The text of an <si> or <is> element: every <t> inside, phonetic runs (<rPh>) left out.
template <class Xml>
QString richText(Xml &x)
{
    // The closing tag is found by the element's own name captured here, so one function serves
    // both <si> and <is>.
    const auto end = owned(x.name());
    QString out;
    // A counter is used instead of a flag, so nested phonetic runs all stay excluded until the
    // last one closes.
    int phonetic = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            // readElementText consumes each <t> through its end tag, so this loop never sees a
            // </t>. Every <t> outside a phonetic run is appended in document order: runs "ab" and
            // "cd" give "abcd".
            if (is(x.name(), latin("rPh")))
                ++phonetic;
            else if (is(x.name(), latin("t")) && !phonetic)
                out += x.readElementText(true);
        } else if (x.isEndElement()) {
            if (is(x.name(), latin("rPh")))
                --phonetic;
            else if (same(x.name(), end))
                break;
        }
    }
    return out;
}

template <class Xml>
void readSharedStrings(Xml &x, QStringList &shared)
{
    while (!x.atEnd()) {
        x.readNext();
        // Each <si> adds exactly one entry, even an empty one, so the indexes in cells of type "s"
        // line up with the part's order.
        if (x.isStartElement() && is(x.name(), latin("si")))
            shared << richText(x);
    }
}

// The cells of a worksheet into sheet.rows, at most maxRows rows.
template <class Xml>
void readCells(Xml &x, const QStringList &shared, int maxRows, WorkbookSheet &sheet)
{
    int rowNo = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement())
            continue;
        if (is(x.name(), latin("row"))) {
            // A row without r, or with r of 0 or less, takes the number after the previous row. A
            // row past maxRows ends the whole scan.
            const int r = toInt(x.attribute("r"));
            rowNo = r > 0 ? r : rowNo + 1;
            if (rowNo > maxRows)
                break;
            continue;
        }
        // A cell before any <row> has no row number and is skipped.
        if (!is(x.name(), latin("c")) || rowNo < 1)
            continue;
        int col = columnOfRef(x.attribute("r"));
        const auto type = owned(x.attribute("t"));
        QString value;
        bool haveValue = false;
        // The inner loop runs to the cell's </c> and takes its <v> or inline <is>, a later one
        // replacing an earlier one. A cell with neither leaves no entry.
        while (!x.atEnd()) {
            x.readNext();
            if (x.isEndElement() && is(x.name(), latin("c")))
                break;
            if (!x.isStartElement())
                continue;
            if (is(x.name(), latin("v"))) {
                value = x.readElementText(false);
                haveValue = true;
            } else if (is(x.name(), latin("is"))) {
                value = richText(x);
                haveValue = true;
            }
        }
        if (!haveValue)
            continue;
        // A shared index out of range gives an empty string (QList::value). Types other than s, n,
        // empty and b keep their text as read, and booleans become TRUE or FALSE.
        if (is(type, latin("s")))
            value = shared.value(value.toInt());
        else if (type.size() == 0 || is(type, latin("n")))
            value = numberText(value);
        else if (is(type, latin("b")))
            value = value == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        // A cell without a usable r follows the last cell of its row. If the row holds 2 cells, it
        // goes into column 3; in a row not yet created it goes into column 1.
        if (col < 1) {
            const QStringList *last = sheet.rows.size() >= rowNo ? &sheet.rows[rowNo - 1] : nullptr;
            col = last ? int(last->size()) + 1 : 1;
        }
        if (col > kMaxColumns)
            continue;
        // Rows are padded with empty lists up to rowNo and cells with empty strings up to col, so
        // a skipped row or column keeps later ones at their positions.
        while (sheet.rows.size() < rowNo)
            sheet.rows.append(QStringList());
        QStringList &cells = sheet.rows[rowNo - 1];
        if (cells.isEmpty() && rowNo > 1)
            cells.reserve(std::max<qsizetype>(col, sheet.rows.at(rowNo - 2).size()));   // rows are mostly alike
        while (cells.size() < col)
            cells.append(QString());
        cells[col - 1] = value;
    }
}

// The message is written only when error is given, and the result is always false, so a caller can
// return fail(...) directly.
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

bool ReadXlsxBytes(const QByteArray &bytes, WorkbookSheet &sheet, QString *error, const QStringList &preferred,
                   int maxRows)
{
    // sheet is reset first, so a failed read never leaves rows from an earlier one.
    sheet = {};
    Zip zip(bytes);
    if (!zip.ok())
        return fail(error, QStringLiteral("not a workbook (no zip archive)"));
    QString why;
    QByteArray xml;
    // Worksheets in workbook order, with their parts.
    QList<QPair<QString, QString>> sheets;   // name, relationship id
    if (!zip.part(QStringLiteral("xl/workbook.xml"), xml, &why))
        return fail(error, why.isEmpty() ? QStringLiteral("not a workbook (no xl/workbook.xml)") : why);
    {
        QXmlStreamReader x(xml);
        while (!x.atEnd()) {
            x.readNext();
            // QXmlStreamAttribute::name() is the local name, so the relationship id is found
            // whatever namespace prefix it carries.
            if (x.isStartElement() && x.name() == QLatin1String("sheet")) {
                QString rid;
                for (const QXmlStreamAttribute &a : x.attributes())
                    if (a.name() == QLatin1String("id"))
                        rid = a.value().toString();
                sheets.append({x.attributes().value(QLatin1String("name")).toString(), rid});
            }
        }
    }
    QHash<QString, QString> targets;
    if (zip.part(QStringLiteral("xl/_rels/workbook.xml.rels"), xml, &why)) {
        QXmlStreamReader x(xml);
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && x.name() == QLatin1String("Relationship")) {
                QString t = x.attributes().value(QLatin1String("Target")).toString();
                // A target is relative to xl/ unless it starts with '/', in which case it is read
                // from the package root. "worksheets/sheet2.xml" gives "xl/worksheets/sheet2.xml",
                // and "/xl/ws.xml" gives "xl/ws.xml". A missing rels part leaves targets empty.
                t = t.startsWith(u'/') ? t.mid(1) : QStringLiteral("xl/") + t;
                targets.insert(x.attributes().value(QLatin1String("Id")).toString(), t);
            }
        }
    }
    int chosen = sheets.isEmpty() ? -1 : 0;
    // Preferred names are tried in their own order, so the first preferred name that exists wins
    // even when another preferred sheet comes earlier in the workbook. Without a match, the first
    // sheet stays chosen.
    for (const QString &want : preferred) {
        const auto it = std::find_if(sheets.begin(), sheets.end(), [&](const auto &s) { return s.first == want; });
        if (it != sheets.end()) {
            chosen = int(it - sheets.begin());
            break;
        }
    }
    // This default is used when the workbook lists no sheet or when the chosen sheet's id has no
    // relationship.
    QString sheetPart = QStringLiteral("xl/worksheets/sheet1.xml");
    if (chosen >= 0) {
        sheet.name = sheets.at(chosen).first;
        sheetPart = targets.value(sheets.at(chosen).second, sheetPart);
    }
    // Shared strings, bounded by the part size.
    QStringList shared;
    // A missing shared-strings part is accepted and leaves shared empty. A part that exists but
    // fails in part() fails the read.
    if (zip.part(QStringLiteral("xl/sharedStrings.xml"), xml, &why))
        shared = ReadSharedStringsXml(xml);
    else if (!why.isEmpty())
        return fail(error, why);
    if (!zip.part(sheetPart, xml, &why))
        return fail(error, why.isEmpty() ? QStringLiteral("the worksheet part %1 is missing").arg(sheetPart) : why);
    // ReadWorksheetXml clears sheet.rows itself but keeps the sheet.name set above.
    return ReadWorksheetXml(xml, shared, sheet, error, maxRows);
}

// Each part is scanned directly; one the scan leaves alone is read by QXmlStreamReader from
// its start.
QStringList ReadSharedStringsXml(const QByteArray &xml)
{
    QStringList shared;
    DirectXml direct(xml);
    readSharedStrings(direct, shared);
    // Once DirectXml reports unsupported, its partial result is dropped and the part is read again
    // from its start. Reader errors are not reported for shared strings; whatever was read stays.
    if (direct.unsupported()) {
        shared.clear();
        QtXml x(xml);
        readSharedStrings(x, shared);
    }
    return shared;
}

bool ReadWorksheetXml(const QByteArray &xml, const QStringList &shared, WorkbookSheet &sheet, QString *error, int maxRows)
{
    sheet.rows.clear();
    DirectXml direct(xml);
    readCells(direct, shared, maxRows, sheet);
    // When DirectXml does not report unsupported, its rows are returned as they stand, with no
    // further error check.
    if (!direct.unsupported())
        return true;
    sheet.rows.clear();
    QtXml qt(xml);
    readCells(qt, shared, maxRows, sheet);
    const QXmlStreamReader &x = qt.reader();
    // A part cut short is accepted with the rows read so far. Any other reader error fails and
    // gives its line number.
    if (x.hasError() && x.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        return fail(error, QStringLiteral("the worksheet is damaged near line %1: %2").arg(x.lineNumber()).arg(x.errorString()));
    return true;
}

namespace {

bool readXls(const QString &path, WorkbookSheet &sheet, QString *error, const QStringList &preferred, int maxRows)
{
    const void *h = nullptr;
    const QByteArray name = QFile::encodeName(path);
    // The handle may be set even when opening fails, so it is closed here as well.
    if (freexl_open(name.constData(), &h) != FREEXL_OK) {
        if (h)
            freexl_close(h);
        return fail(error, QStringLiteral("not an Excel 97-2003 workbook"));
    }
    unsigned int count = 0;
    freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &count);
    int chosen = count > 0 ? 0 : -1;
    QStringList names;
    // At most 1024 names are read. A sheet whose name cannot be read gets an empty entry, so the
    // indexes still match freexl's.
    for (unsigned int i = 0; i < count && i < 1024; ++i) {
        const char *n = nullptr;
        names << (freexl_get_worksheet_name(h, (unsigned short)i, &n) == FREEXL_OK && n ? QString::fromUtf8(n) : QString());
    }
    for (const QString &want : preferred)
        if (names.contains(want)) {
            chosen = int(names.indexOf(want));
            break;
        }
    // This also fails for a workbook without sheets, where chosen is -1.
    if (chosen < 0 || freexl_select_active_worksheet(h, (unsigned short)chosen) != FREEXL_OK) {
        freexl_close(h);
        return fail(error, QStringLiteral("the workbook has no worksheet"));
    }
    sheet.name = names.value(chosen);
    unsigned int rows = 0;
    unsigned short cols = 0;
    freexl_worksheet_dimensions(h, &rows, &cols);
    // Rows and columns are clamped before the loops, so maxRows and the 256-column cap bound the
    // work whatever dimensions the file claims.
    rows = std::min<unsigned int>(rows, unsigned(maxRows));
    cols = std::min<unsigned short>(cols, kMaxColumns);
    for (unsigned int r = 0; r < rows; ++r) {
        QStringList cells;
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue v;
            QString t;
            // A cell freexl cannot read, or a cell of any other type, yields an empty string.
            // Dates and times arrive as the text freexl formats.
            if (freexl_get_cell_value(h, r, c, &v) == FREEXL_OK) {
                switch (v.type) {
                case FREEXL_CELL_INT: t = QString::number(v.value.int_value); break;
                case FREEXL_CELL_DOUBLE: t = QString::number(v.value.double_value, 'g', 15); break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME: t = QString::fromUtf8(v.value.text_value); break;
                default: break;
                }
            }
            cells << t;
        }
        // Only trailing empty cells are removed. An all-empty row stays as an empty list, so later
        // rows keep their numbers.
        while (!cells.isEmpty() && cells.last().isEmpty())
            cells.removeLast();
        sheet.rows << cells;
    }
    freexl_close(h);
    return true;
}

} // namespace

WorkbookKind workbookKindOf(const QString &path)
{
    // Only a regular file is opened: a pipe would wait and a device never end.
    if (!tmk::files::checkReadable(path, {}))
        return WorkbookKind::None;
    // Opened without waiting, should it have become a pipe since the check.
    QFile f;
    // O_NONBLOCK keeps the open from waiting on a FIFO, and O_CLOEXEC keeps the descriptor out of
    // child processes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // With AutoCloseHandle, QFile owns fd after a successful open and closes it. fd is closed by
    // hand only when QFile's open fails.
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return WorkbookKind::None;
    }
    // A file shorter than 8 bytes matches neither signature and gives None.
    const QByteArray head = f.read(8);
    if (head.startsWith("PK\x03\x04"))
        return WorkbookKind::Xlsx;
    if (head == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return WorkbookKind::Xls;
    return WorkbookKind::None;
}

bool ReadWorkbook(const QString &path, WorkbookSheet &sheet, QString *error, const QStringList &preferred, int maxRows)
{
    sheet = {};
    const tmk::files::ReadBound bound{256ll * 1024 * 1024, QStringLiteral("a workbook"), false};
    QString why;
    bool ok = false;
    WorkbookKind kind = workbookKindOf(path);
    // The extension decides only when the bytes name no kind. ".xls" in any case means Xls, and
    // anything else is tried as Xlsx.
    if (kind == WorkbookKind::None)
        kind = QFileInfo(path).suffix().compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0 ? WorkbookKind::Xls
                                                                                                : WorkbookKind::Xlsx;
    // Unlike the check in workbookKindOf, this one applies the 256 MB bound before any bytes are
    // loaded.
    if (!tmk::files::checkReadable(path, bound, &why)) {
        if (error)
            *error = why;   // names the file, its size and the bound
        return false;
    }
    // An .xls is read by path through freexl. An .xlsx is loaded whole into memory, within the
    // bound, and then parsed from the bytes.
    if (kind == WorkbookKind::Xls) {
        ok = readXls(path, sheet, &why, preferred, maxRows);
    } else {
        QByteArray bytes;
        ok = tmk::files::readAll(path, bytes, &why, bound) && ReadXlsxBytes(bytes, sheet, &why, preferred, maxRows);
    }
    if (!ok && error)
        *error = QStringLiteral("%1: the workbook cannot be read: %2").arg(QDir::toNativeSeparators(path), why);
    return ok;
}

} // namespace itemdesk
