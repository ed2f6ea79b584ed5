#include "core/xlsx_file.h"

#include "core/base/files.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <xlsxwriter.h>
#include <zlib.h>

#include <cerrno>
#include <clocale>
#include <locale.h>
#include <cmath>
#include <charconv>
#include <vector>

namespace tmk {

namespace {

// The C locale's numbers for the C library on this thread while the object lives.
class CNumbersOnThisThread {
public:
    CNumbersOnThisThread()
        : m_c(newlocale(LC_NUMERIC_MASK, "C", duplocale(uselocale(static_cast<locale_t>(nullptr)))))
    {
        if (m_c)
            m_old = uselocale(m_c);
    }
    ~CNumbersOnThisThread()
    {
        if (!m_c)
            return;
        uselocale(m_old);
        freelocale(m_c);
    }
    CNumbersOnThisThread(const CNumbersOnThisThread &) = delete;
    CNumbersOnThisThread &operator=(const CNumbersOnThisThread &) = delete;

private:
    locale_t m_c;
    locale_t m_old = nullptr;
};

struct ZipPart {
    QByteArray name;
    unz_file_info64 info{};
    QByteArray bytes;
};

// The parts of the zip `file` in their order; false with *reason when it cannot be read.
bool readParts(const QByteArray &file, std::vector<ZipPart> &parts, QString *reason)
{
    unzFile zip = unzOpen64(file.constData());
    if (!zip) {
        *reason = QStringLiteral("the workbook written by the library cannot be read back");
        return false;
    }
    bool ok = true;
    for (int rc = unzGoToFirstFile(zip); ok && rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        ZipPart part;
        char name[256];
        ok = unzGetCurrentFileInfo64(zip, &part.info, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK &&
             part.info.uncompressed_size < (16u << 20) && unzOpenCurrentFile(zip) == UNZ_OK;
        if (!ok)
            break;
        part.name = name;
        part.bytes.resize(qsizetype(part.info.uncompressed_size));
        const int n = part.bytes.isEmpty() ? 0 : unzReadCurrentFile(zip, part.bytes.data(), unsigned(part.bytes.size()));
        ok = unzCloseCurrentFile(zip) == UNZ_OK && n == part.bytes.size();
        parts.push_back(std::move(part));
    }
    unzClose(zip);
    if (!ok || parts.empty())
        *reason = QStringLiteral("the workbook written by the library cannot be read back");
    return ok && !parts.empty();
}

// Every XML part of the zip `file` is whole. The library does not check its writes into the
// temporary files that hold the parts on the way: on a disk that fills part way through it
// packs what reached them and reports the workbook written.
bool partsAreWhole(const QByteArray &file)
{
    std::vector<ZipPart> parts;
    QString unused;
    if (!readParts(file, parts, &unused))
        return false;
    for (const ZipPart &part : parts) {
        if (!part.name.endsWith(".xml") && !part.name.endsWith(".rels"))
            continue;
        QXmlStreamReader xml(part.bytes);
        while (!xml.atEnd())
            xml.readNext();
        if (xml.hasError())
            return false;
    }
    return true;
}

// libxlsxwriter writes the workbook into `file` (the temporary one beside `path`).
bool writeWorkbook(const QString &file, const QString &path, bool constantMemory,
                   const std::function<bool(lxw_workbook *book, QString *reason)> &fill, QString *reason)
{
    const QByteArray name = QFile::encodeName(file);
    // libxlsxwriter keeps its parts in temporary files until the close: beside the target,
    // where the workbook must fit anyway.
    const QByteArray tmpdir = QFile::encodeName(QFileInfo(path).absolutePath());
    lxw_workbook_options options{};
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    options.tmpdir = const_cast<char *>(tmpdir.constData());
    // The library prints numbers with the C library's printf, which follows the user's
    // LC_NUMERIC: under a comma locale 3.25 became "3,25", which a spreadsheet reads as 3.
    // The workbook is written under the C locale's numbers, on this thread only.
    const CNumbersOnThisThread cNumbers;
    errno = 0;
    lxw_workbook *book = workbook_new_opt(name.constData(), &options);
    if (!book) {
        *reason = errno ? qt_error_string(errno) : QStringLiteral("the workbook cannot be created");
        return false;
    }
    if (!fill(book, reason)) {
        workbook_close(book);
        return false;
    }
    errno = 0;
    const lxw_error rc = workbook_close(book);
    const int closeErrno = errno;
    if (rc == LXW_NO_ERROR) {
        if (partsAreWhole(name))
            return true;
        // The library does not keep the failed write's reason; what is left is its effect.
        *reason = closeErrno ? qt_error_string(closeErrno)
                             : QStringLiteral("the workbook was cut short while it was written (is the disk full?)");
        return false;
    }
    // The zip and temporary-file errors leave the system's reason in errno: that is what
    // the user can act on ("Zip generic error ZIP_ERRNO" is not).
    *reason = closeErrno ? qt_error_string(closeErrno) : QString::fromUtf8(lxw_strerror(rc));
    return false;
}

// The limits libxlsxwriter puts on a cell: a cell outside the sheet is refused before it
// counts for the used range, a text longer than 32767 characters after.
constexpr quint32 kRowLimit = 1048576;
constexpr quint32 kColLimit = 16384;
constexpr qsizetype kTextLimit = 32767;

void appendCellRef(std::string &out, quint32 row, quint32 col)
{
    char letters[4];
    int n = 0;
    for (quint32 c = col + 1; c > 0; c = (c - 1) / 26)
        letters[n++] = char('A' + (c - 1) % 26);
    while (n > 0)
        out += letters[--n];
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, row + 1).ptr;
    out.append(digits, end);
}

// UTF-8 text as libxlsxwriter writes an inline string: control characters other than TAB
// and LF as "_xHHHH_", then &, < and > as entities.
template <typename Char>
void appendEscaped(std::string &out, const Char *s, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default:
            if (c < 0x20 && c != '\t' && c != '\n') {
                static const char hex[] = "0123456789ABCDEF";
                const char code[] = {'_', 'x', '0', '0', hex[c >> 4], hex[c & 15], '_'};
                out.append(code, sizeof code);
            } else {
                out += char(c);
            }
        }
    }
}

bool spaceAt(const char *s, size_t n, bool first)
{
    // The first and last character of the escaped text: a control character other than TAB
    // and LF became "_x...", and isspace() knows no other ASCII blank.
    const char c = first ? s[0] : s[n - 1];
    return c == ' ' || c == '\t' || c == '\n';
}

// Deflates into `out` (raw deflate, as a zip holds it) and counts the CRC and length.
class Deflater {
public:
    explicit Deflater(int level)
    {
        m_ok = deflateInit2(&m_z, level, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater() { deflateEnd(&m_z); }
    Deflater(const Deflater &) = delete;
    Deflater &operator=(const Deflater &) = delete;

    // Z_NO_FLUSH while more follows; Z_SYNC_FLUSH ends on a byte with no final block, so
    // another stream's blocks may follow; Z_FINISH ends the data.
    void add(const char *data, size_t n, int flush)
    {
        m_crc = crc32_z(m_crc, reinterpret_cast<const Bytef *>(data), n);
        m_length += n;
        m_z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        m_z.avail_in = uInt(n);
        while (m_ok) {
            if (out.size() - m_used < 4096)
                out.resize(std::max<size_t>(out.size() * 2, 65536));
            m_z.next_out = reinterpret_cast<Bytef *>(out.data() + m_used);
            m_z.avail_out = uInt(out.size() - m_used);
            const int rc = deflate(&m_z, flush);
            m_used = out.size() - m_z.avail_out;
            m_ok = rc == Z_OK || rc == Z_BUF_ERROR || rc == Z_STREAM_END;
            if (m_z.avail_in == 0 && m_z.avail_out > 0 && (flush != Z_FINISH || rc == Z_STREAM_END))
                break;
        }
        if (flush != Z_NO_FLUSH)
            out.resize(m_used);
    }
    bool ok() const { return m_ok; }
    uLong crc() const { return m_crc; }
    quint64 length() const { return m_length; }

    std::string out;

private:
    z_stream m_z{};
    bool m_ok = false;
    size_t m_used = 0;
    uLong m_crc = crc32(0, nullptr, 0);
    quint64 m_length = 0;
};

// Bytes of XML gathered before they are deflated.
constexpr size_t kChunk = 256 * 1024;

} // namespace

struct XlsxSheetCells::Packer {
    Deflater rows{Z_BEST_SPEED};
};

XlsxSheetCells::XlsxSheetCells() : m_packer(std::make_unique<Packer>())
{
    m_xml.reserve(kChunk + 64 * 1024);
}

XlsxSheetCells::~XlsxSheetCells() = default;

void XlsxSheetCells::cellDone()
{
    if (m_xml.size() >= kChunk) {
        m_packer->rows.add(m_xml.data(), m_xml.size(), Z_NO_FLUSH);
        m_xml.clear();
    }
}

bool writeXlsxFile(const QString &path, bool constantMemory,
                   const std::function<bool(lxw_workbook *book, QString *reason)> &fill, QString *error)
{
    return files::writeAtomicBy(
        path, [&](const QString &temp, QString *reason) { return writeWorkbook(temp, path, constantMemory, fill, reason); },
        error);
}

bool XlsxSheetCells::inRange(quint32 row, quint32 col) const
{
    return row < kRowLimit && col < kColLimit;
}

void XlsxSheetCells::extend(quint32 row, quint32 col)
{
    m_rowMin = std::min(m_rowMin, row);
    m_rowMax = std::max(m_rowMax, row);
    m_colMin = std::min(m_colMin, col);
    m_colMax = std::max(m_colMax, col);
}

void XlsxSheetCells::open(quint32 row, quint32 col)
{
    if (!m_rowOpen || row != m_row) {
        if (m_rowOpen)
            m_xml += "</row>";
        m_xml += "<row r=\"";
        char digits[12];
        m_xml.append(digits, std::to_chars(digits, digits + sizeof digits, row + 1).ptr);
        m_xml += "\">";
        m_rowOpen = true;
        m_row = row;
    }
    m_xml += "<c r=\"";
    appendCellRef(m_xml, row, col);
    m_xml += '"';
}

void XlsxSheetCells::number(quint32 row, quint32 col, double value)
{
    if (!inRange(row, col))
        return;
    extend(row, col);
    open(row, col);
    m_xml += "><v>";
    // printf's "%.16G": to_chars with a precision formats exactly as printf does in the C
    // locale (and so stays a point where the user's locale has a comma). A whole number below
    // 10^15 is all its digits.
    char digits[40];
    char *end;
    if (std::abs(value) < 1e15 && value == double(qint64(value)) && !(value == 0 && std::signbit(value))) {
        end = std::to_chars(digits, digits + sizeof digits, qint64(value)).ptr;
    } else {
        end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 16).ptr;
        for (char *p = digits; p != end; ++p)
            if (*p >= 'a' && *p <= 'z')
                *p = char(*p - 'a' + 'A');
    }
    m_xml.append(digits, end);
    m_xml += "</v></c>";
    cellDone();
}

void XlsxSheetCells::text(quint32 row, quint32 col, const QString &text)
{
    // The library gets a C string: it ends at a NUL.
    const char16_t *s = reinterpret_cast<const char16_t *>(text.constData());
    qsizetype n = 0;
    bool ascii = true;
    for (; n < text.size() && s[n] != 0; ++n)
        ascii = ascii && s[n] < 0x80;
    if (n == 0 || !inRange(row, col))
        return;
    extend(row, col);
    QByteArray utf8;
    if (!ascii) {
        utf8 = QStringView(s, n).toUtf8();
        qsizetype chars = 0;
        for (char c : std::as_const(utf8))
            chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (chars > kTextLimit)
            return;
    } else if (n > kTextLimit) {
        return;
    }
    open(row, col);
    m_xml += " t=\"inlineStr\"><is><t";
    const size_t tagEnd = m_xml.size();
    m_xml += '>';
    if (ascii)
        appendEscaped(m_xml, s, size_t(n));
    else
        appendEscaped(m_xml, utf8.constData(), size_t(utf8.size()));
    const char *t = m_xml.data() + tagEnd + 1;
    const size_t len = m_xml.size() - tagEnd - 1;
    if (spaceAt(t, len, true) || spaceAt(t, len, false))
        m_xml.insert(tagEnd, " xml:space=\"preserve\"");
    m_xml += "</t></is></c>";
    cellDone();
}

std::string XlsxSheetCells::dimension() const
{
    std::string ref;
    if (m_rowMin == UINT32_MAX)
        return "A1";
    appendCellRef(ref, m_rowMin, m_colMin);
    if (m_rowMin != m_rowMax || m_colMin != m_colMax) {
        ref += ':';
        appendCellRef(ref, m_rowMax, m_colMax);
    }
    return ref;
}

bool writeXlsxSheet(const QString &path, const std::function<bool(XlsxSheetCells &cells, QString *reason)> &fill,
                    QString *error)
{
    return files::writeAtomicBy(
        path,
        [&](const QString &temp, QString *reason) {
            XlsxSheetCells cells;
            if (!fill(cells, reason))
                return false;
            if (cells.m_rowOpen)
                cells.m_xml += "</row>";
            Deflater &rows = cells.m_packer->rows;
            rows.add(cells.m_xml.data(), cells.m_xml.size(), Z_SYNC_FLUSH);
            if (!rows.ok()) {
                *reason = QStringLiteral("the worksheet cannot be packed");
                return false;
            }
            // The library writes the workbook with an empty worksheet; the cells go into that
            // worksheet's <sheetData/> and its <dimension>.
            const auto frame = [](lxw_workbook *book, QString *) { return workbook_add_worksheet(book, nullptr) != nullptr; };
            if (!writeWorkbook(temp, path, true, frame, reason))
                return false;
            const QByteArray name = QFile::encodeName(temp);
            std::vector<ZipPart> parts;
            if (!readParts(name, parts, reason))
                return false;
            const QByteArray sheetName = "xl/worksheets/sheet1.xml";
            const QByteArray emptyDimension = "<dimension ref=\"A1\"/>";
            const QByteArray emptyData = "<sheetData/>";
            const auto sheet = std::find_if(parts.begin(), parts.end(), [&](const ZipPart &p) { return p.name == sheetName; });
            const qsizetype dimAt = sheet == parts.end() ? -1 : sheet->bytes.indexOf(emptyDimension);
            const qsizetype dataAt = sheet == parts.end() ? -1 : sheet->bytes.indexOf(emptyData);
            if (dimAt < 0 || dataAt < dimAt) {
                *reason = QStringLiteral("the workbook library wrote a worksheet of an unknown form");
                return false;
            }
            // The worksheet's deflate data: the head up to <sheetData>, the rows and the tail,
            // each a deflate stream of its own; the first two end on a byte with no final
            // block, so the three read as one. A sheet with no rows keeps <sheetData/>.
            const QByteArray &x = sheet->bytes;
            const bool noRows = rows.length() == 0;
            const qsizetype afterDim = dimAt + emptyDimension.size();
            const qsizetype afterData = dataAt + emptyData.size();
            const std::string head = x.left(dimAt).toStdString() + "<dimension ref=\"" + cells.dimension() + "\"/>" +
                                     x.mid(afterDim, dataAt - afterDim).toStdString() +
                                     (noRows ? "<sheetData/>" : "<sheetData>");
            const std::string tail = (noRows ? "" : "</sheetData>") + x.mid(afterData).toStdString();
            Deflater packedHead(Z_BEST_SPEED), packedTail(Z_BEST_SPEED);
            packedHead.add(head.data(), head.size(), Z_SYNC_FLUSH);
            packedTail.add(tail.data(), tail.size(), Z_FINISH);
            if (!packedHead.ok() || !packedTail.ok()) {
                *reason = QStringLiteral("the worksheet cannot be packed");
                return false;
            }
            uLong crc = packedHead.crc();
            crc = crc32_combine64(crc, rows.crc(), z_off64_t(rows.length()));
            crc = crc32_combine64(crc, packedTail.crc(), z_off64_t(packedTail.length()));
            const quint64 length = packedHead.length() + rows.length() + packedTail.length();

            errno = 0;
            zipFile zip = zipOpen64(name.constData(), APPEND_STATUS_CREATE);
            bool ok = zip != nullptr;
            const auto write = [&](const std::string &data) {
                for (size_t at = 0; ok && at < data.size(); at += 1u << 24)
                    ok = zipWriteInFileInZip(zip, data.data() + at, unsigned(std::min<size_t>(data.size() - at, 1u << 24))) == ZIP_OK;
            };
            for (const ZipPart &part : parts) {
                if (!ok)
                    break;
                zip_fileinfo info{};
                info.tmz_date = {part.info.tmu_date.tm_sec, part.info.tmu_date.tm_min, part.info.tmu_date.tm_hour,
                                 part.info.tmu_date.tm_mday, part.info.tmu_date.tm_mon, part.info.tmu_date.tm_year};
                info.dosDate = part.info.dosDate;
                info.internal_fa = part.info.internal_fa;
                info.external_fa = part.info.external_fa;
                const bool isSheet = part.name == sheetName;
                // The other parts are packed as the library packs them; the worksheet comes
                // packed already.
                ok = zipOpenNewFileInZip4_64(zip, part.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                             isSheet ? Z_BEST_SPEED : Z_DEFAULT_COMPRESSION, isSheet ? 1 : 0, -MAX_WBITS,
                                             DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0, 0) == ZIP_OK;
                if (isSheet) {
                    write(packedHead.out);
                    write(rows.out);
                    write(packedTail.out);
                    ok = zipCloseFileInZipRaw64(zip, length, crc) == ZIP_OK && ok;
                } else {
                    write(part.bytes.toStdString());
                    ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
                }
            }
            if (zip)
                ok = zipClose(zip, nullptr) == ZIP_OK && ok;
            if (!ok)
                *reason = errno ? qt_error_string(errno) : QStringLiteral("the workbook cannot be written");
            return ok;
        },
        error);
}

} // namespace tmk
