#include "workbook_reader.h"

#include "core/base/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>
#include <freexl.h>
#include <minizip/ioapi.h>
#include <minizip/unzip.h>
#include <cstring>

namespace itemdesk {

namespace {

constexpr qint64 kMaxPart = 64ll * 1024 * 1024;
constexpr int kMaxColumns = 256;

// minizip over a byte array in memory.
struct MemFile {
    const QByteArray *bytes = nullptr;
    qint64 pos = 0;
};
voidpf ZCALLBACK memOpen(voidpf opaque, const char *, int) { static_cast<MemFile *>(opaque)->pos = 0; return opaque; }
uLong ZCALLBACK memRead(voidpf, voidpf stream, void *buf, uLong size)
{
    auto *m = static_cast<MemFile *>(stream);
    const qint64 n = std::max<qint64>(0, std::min<qint64>(qint64(size), m->bytes->size() - m->pos));
    if (n > 0)
        std::memcpy(buf, m->bytes->constData() + m->pos, size_t(n));
    m->pos += n;
    return uLong(n);
}
uLong ZCALLBACK memWrite(voidpf, voidpf, const void *, uLong) { return 0; }
long ZCALLBACK memTell(voidpf, voidpf stream) { return long(static_cast<MemFile *>(stream)->pos); }
long ZCALLBACK memSeek(voidpf, voidpf stream, uLong offset, int origin)
{
    auto *m = static_cast<MemFile *>(stream);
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
        if (unzLocateFile(m_zip, name.toUtf8().constData(), 2) != UNZ_OK)
            return false;
        if (unzOpenCurrentFile(m_zip) != UNZ_OK) {
            *why = QStringLiteral("the part %1 cannot be opened").arg(name);
            return false;
        }
        out.clear();
        char buf[65536];
        int n;
        while ((n = unzReadCurrentFile(m_zip, buf, sizeof buf)) > 0) {
            if (out.size() + n > kMaxPart) {
                unzCloseCurrentFile(m_zip);
                *why = QStringLiteral("the part %1 unpacks to more than 64 MB").arg(name);
                return false;
            }
            out.append(buf, n);
        }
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

// "BC12" -> column 55 (1-based); 0 when no letters.
int columnOfRef(QStringView ref)
{
    int col = 0;
    for (QChar c : ref) {
        if (c >= u'A' && c <= u'Z')
            col = col * 26 + (c.unicode() - 'A' + 1);
        else if (c >= u'a' && c <= u'z')
            col = col * 26 + (c.unicode() - 'a' + 1);
        else
            break;
        if (col > kMaxColumns)
            return kMaxColumns + 1;
    }
    return col;
}

QString numberText(const QString &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? QString::number(d, 'g', 15) : v;
}

// The text of an <si> or <is> element: every <t> inside, phonetic runs (<rPh>) left out.
QString richText(QXmlStreamReader &x)
{
    const QString end = x.name().toString();
    QString out;
    int phonetic = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            if (x.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (x.name() == QLatin1String("t") && !phonetic)
                out += x.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (x.isEndElement()) {
            if (x.name() == QLatin1String("rPh"))
                --phonetic;
            else if (x.name() == end)
                break;
        }
    }
    return out;
}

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
                t = t.startsWith(u'/') ? t.mid(1) : QStringLiteral("xl/") + t;
                targets.insert(x.attributes().value(QLatin1String("Id")).toString(), t);
            }
        }
    }
    int chosen = sheets.isEmpty() ? -1 : 0;
    for (const QString &want : preferred) {
        const auto it = std::find_if(sheets.begin(), sheets.end(), [&](const auto &s) { return s.first == want; });
        if (it != sheets.end()) {
            chosen = int(it - sheets.begin());
            break;
        }
    }
    QString sheetPart = QStringLiteral("xl/worksheets/sheet1.xml");
    if (chosen >= 0) {
        sheet.name = sheets.at(chosen).first;
        sheetPart = targets.value(sheets.at(chosen).second, sheetPart);
    }
    // Shared strings, bounded by the part size.
    QStringList shared;
    if (zip.part(QStringLiteral("xl/sharedStrings.xml"), xml, &why)) {
        QXmlStreamReader x(xml);
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && x.name() == QLatin1String("si"))
                shared << richText(x);
        }
    } else if (!why.isEmpty()) {
        return fail(error, why);
    }
    if (!zip.part(sheetPart, xml, &why))
        return fail(error, why.isEmpty() ? QStringLiteral("the worksheet part %1 is missing").arg(sheetPart) : why);
    QXmlStreamReader x(xml);
    int rowNo = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement())
            continue;
        if (x.name() == QLatin1String("row")) {
            const int r = x.attributes().value(QLatin1String("r")).toInt();
            rowNo = r > 0 ? r : rowNo + 1;
            if (rowNo > maxRows)
                break;
            continue;
        }
        if (x.name() != QLatin1String("c") || rowNo < 1)
            continue;
        const QXmlStreamAttributes a = x.attributes();
        int col = columnOfRef(a.value(QLatin1String("r")));
        const QString type = a.value(QLatin1String("t")).toString();
        QString value;
        bool haveValue = false;
        while (!x.atEnd()) {
            x.readNext();
            if (x.isEndElement() && x.name() == QLatin1String("c"))
                break;
            if (!x.isStartElement())
                continue;
            if (x.name() == QLatin1String("v")) {
                value = x.readElementText();
                haveValue = true;
            } else if (x.name() == QLatin1String("is")) {
                value = richText(x);
                haveValue = true;
            }
        }
        if (!haveValue)
            continue;
        if (type == QLatin1String("s"))
            value = shared.value(value.toInt());
        else if (type.isEmpty() || type == QLatin1String("n"))
            value = numberText(value);
        else if (type == QLatin1String("b"))
            value = value == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        if (col < 1) {
            const QStringList *last = sheet.rows.size() >= rowNo ? &sheet.rows[rowNo - 1] : nullptr;
            col = last ? int(last->size()) + 1 : 1;
        }
        if (col > kMaxColumns)
            continue;
        while (sheet.rows.size() < rowNo)
            sheet.rows.append(QStringList());
        QStringList &cells = sheet.rows[rowNo - 1];
        while (cells.size() < col)
            cells.append(QString());
        cells[col - 1] = value;
    }
    if (x.hasError() && x.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        return fail(error, QStringLiteral("the worksheet is damaged near line %1: %2").arg(x.lineNumber()).arg(x.errorString()));
    return true;
}

namespace {

bool readXls(const QString &path, WorkbookSheet &sheet, QString *error, const QStringList &preferred, int maxRows)
{
    const void *h = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (freexl_open(name.constData(), &h) != FREEXL_OK) {
        if (h)
            freexl_close(h);
        return fail(error, QStringLiteral("not an Excel 97-2003 workbook"));
    }
    unsigned int count = 0;
    freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &count);
    int chosen = count > 0 ? 0 : -1;
    QStringList names;
    for (unsigned int i = 0; i < count && i < 1024; ++i) {
        const char *n = nullptr;
        names << (freexl_get_worksheet_name(h, (unsigned short)i, &n) == FREEXL_OK && n ? QString::fromUtf8(n) : QString());
    }
    for (const QString &want : preferred)
        if (names.contains(want)) {
            chosen = int(names.indexOf(want));
            break;
        }
    if (chosen < 0 || freexl_select_active_worksheet(h, (unsigned short)chosen) != FREEXL_OK) {
        freexl_close(h);
        return fail(error, QStringLiteral("the workbook has no worksheet"));
    }
    sheet.name = names.value(chosen);
    unsigned int rows = 0;
    unsigned short cols = 0;
    freexl_worksheet_dimensions(h, &rows, &cols);
    rows = std::min<unsigned int>(rows, unsigned(maxRows));
    cols = std::min<unsigned short>(cols, kMaxColumns);
    for (unsigned int r = 0; r < rows; ++r) {
        QStringList cells;
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue v;
            QString t;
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
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return WorkbookKind::None;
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
    if (kind == WorkbookKind::None)
        kind = QFileInfo(path).suffix().compare(QLatin1String("xls"), Qt::CaseInsensitive) == 0 ? WorkbookKind::Xls
                                                                                                : WorkbookKind::Xlsx;
    if (!tmk::files::checkReadable(path, bound, &why)) {
        if (error)
            *error = why;   // names the file, its size and the bound
        return false;
    }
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
