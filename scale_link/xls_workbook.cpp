// The compound-file headers come first: GLib names a member "signals", which Qt defines away.
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include "xls_workbook.h"

#include <QHash>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <mutex>

namespace tmk5824 {

namespace {

// Record types.
constexpr quint16 kBof = 0x0809, kEof = 0x000A, kCodePage = 0x0042, kWindow1 = 0x003D, kFont = 0x0031,
                  kFormat = 0x041E, kXf = 0x00E0, kStyle = 0x0293, kBoundSheet = 0x0085, kSst = 0x00FC,
                  kContinue = 0x003C, kDimensions = 0x0200, kColInfo = 0x007D, kWindow2 = 0x023E,
                  kLabelSst = 0x00FD, kNumber = 0x0203;
// The most a record's body holds.
constexpr int kMaxBody = 8224;
// The longest text a cell holds.
constexpr int kMaxText = 32767;
// Cell formats (XF indexes) after the 15 style formats and the default cell format.
constexpr quint16 kXfDefault = 15, kXfBold = 16, kXfNumber0 = 17;
// The most decimals a number format is made for.
constexpr int kMaxDecimals = 15;

void put8(QByteArray &b, quint8 v) { b.append(char(v)); }
void put16(QByteArray &b, quint16 v)
{
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}
void put32(QByteArray &b, quint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}
void putDouble(QByteArray &b, double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    char c[8];
    qToLittleEndian(bits, c);
    b.append(c, 8);
}

void record(QByteArray &out, quint16 type, const QByteArray &body)
{
    put16(out, type);
    put16(out, quint16(body.size()));
    out += body;
}

bool fitsInOneByte(const QString &s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x100; });
}

// The characters of `s` from `from`, `count` of them, one byte each or UTF-16 LE.
void putChars(QByteArray &b, const QString &s, qsizetype from, qsizetype count, bool wide)
{
    for (qsizetype i = from; i < from + count; ++i) {
        if (wide)
            put16(b, s[i].unicode());
        else
            put8(b, quint8(s[i].unicode()));
    }
}

// A string with a 1-byte (short) or 2-byte length, then its option byte and characters.
void putString(QByteArray &b, const QString &s, bool shortLength)
{
    const bool wide = !fitsInOneByte(s);
    if (shortLength)
        put8(b, quint8(s.size()));
    else
        put16(b, quint16(s.size()));
    put8(b, wide ? 1 : 0);
    putChars(b, s, 0, s.size(), wide);
}

QByteArray bof(quint16 kind)
{
    QByteArray b;
    put16(b, 0x0600);   // BIFF8
    put16(b, kind);     // 0x0005 workbook globals, 0x0010 worksheet
    put16(b, 0x0DBB);   // build
    put16(b, 0x07CC);   // year
    put32(b, 0);
    put32(b, 0x06);     // lowest version that can read the file
    return b;
}

QByteArray font(bool bold)
{
    QByteArray b;
    put16(b, 200);                  // 10 points, in twips
    put16(b, 0);                    // no italic, strike-out
    put16(b, 0x7FFF);               // the window's text colour
    put16(b, bold ? 700 : 400);     // weight
    put16(b, 0);                    // no super/subscript
    put8(b, 0);                     // not underlined
    put8(b, 0);                     // family
    put8(b, 0);                     // character set
    put8(b, 0);
    putString(b, QStringLiteral("Arial"), true);
    return b;
}

QByteArray xf(quint16 font, quint16 format, bool style)
{
    QByteArray b;
    put16(b, font);
    put16(b, format);
    put16(b, style ? 0xFFF5 : 0x0001);   // locked; a style format has no parent, a cell's is style 0
    put8(b, 0x20);                       // general alignment, bottom
    put8(b, 0);                          // no rotation
    put8(b, 0);                          // no indent
    put8(b, style ? 0x00 : 0xFC);        // a cell format gives all its attributes itself
    put32(b, 0);                         // no borders
    put32(b, 0);
    put16(b, 0x20C0);                    // default pattern colours
    return b;
}

// The shared-string table, split into CONTINUE records where it outgrows one. A string's
// header stays in one record; its characters may go on in the next, which then starts with
// the option byte again.
void sst(QByteArray &out, const QStringList &strings, quint32 references)
{
    QList<QByteArray> bodies(1);
    put32(bodies.back(), references);
    put32(bodies.back(), quint32(strings.size()));
    for (const QString &s : strings) {
        const bool wide = !fitsInOneByte(s);
        const int unit = wide ? 2 : 1;
        if (bodies.back().size() + 3 + unit > kMaxBody)
            bodies.emplace_back();
        put16(bodies.back(), quint16(s.size()));
        put8(bodies.back(), wide ? 1 : 0);
        qsizetype done = 0;
        while (done < s.size()) {
            const qsizetype room = (kMaxBody - bodies.back().size()) / unit;
            if (room == 0) {
                bodies.emplace_back();
                put8(bodies.back(), wide ? 1 : 0);
                continue;
            }
            const qsizetype n = std::min(room, s.size() - done);
            putChars(bodies.back(), s, done, n, wide);
            done += n;
        }
    }
    for (qsizetype i = 0; i < bodies.size(); ++i)
        record(out, i == 0 ? kSst : kContinue, bodies[i]);
}

class SharedStrings {
public:
    quint32 index(const QString &s)
    {
        ++m_references;
        const auto it = m_index.constFind(s);
        if (it != m_index.constEnd())
            return *it;
        const quint32 i = quint32(m_strings.size());
        m_index.insert(s, i);
        m_strings << s;
        return i;
    }
    const QStringList &strings() const { return m_strings; }
    quint32 references() const { return m_references; }

private:
    QHash<QString, quint32> m_index;
    QStringList m_strings;
    quint32 m_references = 0;
};

// One sheet: the header row, then `rows` from `first`, `count` of them.
QByteArray sheet(const XlsRow &header, const QList<XlsRow> &rows, qsizetype first, qsizetype count, int columns,
                 const QList<int> &widths, bool selected, SharedStrings &strings)
{
    QByteArray out;
    record(out, kBof, bof(0x0010));
    QByteArray dim;
    put32(dim, 0);
    put32(dim, quint32(count + 1));
    put16(dim, 0);
    put16(dim, quint16(columns));
    put16(dim, 0);
    record(out, kDimensions, dim);
    for (int c = 0; c < columns; ++c) {
        QByteArray info;
        put16(info, quint16(c));
        put16(info, quint16(c));
        put16(info, quint16(widths[c] * 256));   // in 1/256 of a character
        put16(info, kXfDefault);
        put16(info, 0);
        put16(info, 0);
        record(out, kColInfo, info);
    }
    QByteArray window;
    put16(window, selected ? 0x06B6 : 0x00B6);   // grid, headers, zeros shown; the first sheet selected
    put16(window, 0);
    put16(window, 0);
    put16(window, 64);
    put16(window, 0);
    put16(window, 0);
    put16(window, 0);
    put32(window, 0);
    record(out, kWindow2, window);

    const auto putRow = [&](quint16 r, const XlsRow &row) {
        for (int c = 0; c < row.size() && c < columns; ++c) {
            const XlsCell &cell = row[c];
            QByteArray b;
            put16(b, r);
            put16(b, quint16(c));
            if (cell.kind == XlsCell::Kind::Number) {
                put16(b, quint16(kXfNumber0 + std::clamp(cell.decimals, 0, kMaxDecimals)));
                putDouble(b, cell.number);
                record(out, kNumber, b);
            } else if (cell.kind == XlsCell::Kind::Text && !cell.text.isEmpty()) {
                put16(b, cell.bold ? kXfBold : kXfDefault);
                put32(b, strings.index(cell.text.left(kMaxText)));
                record(out, kLabelSst, b);
            }
        }
    };
    putRow(0, header);
    for (qsizetype i = 0; i < count; ++i)
        putRow(quint16(i + 1), rows[first + i]);
    record(out, kEof, {});
    return out;
}

QString gsfFailure(GsfOutput *output, const char *step)
{
    const GError *e = output ? gsf_output_error(output) : nullptr;
    return QStringLiteral("The workbook cannot be made (%1%2).")
        .arg(QLatin1String(step), e ? QStringLiteral(": ") + QString::fromUtf8(e->message) : QString());
}

// The compound file with `stream` as its "Workbook" stream.
QByteArray compoundFile(const QByteArray &stream, QString *error)
{
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
    GsfOutput *sink = gsf_output_memory_new();
    GsfOutfile *container = gsf_outfile_msole_new(sink);
    QByteArray bytes;
    QString failure;
    if (!container) {
        failure = gsfFailure(sink, "container");
    } else {
        GsfOutput *child = gsf_outfile_new_child(container, "Workbook", FALSE);
        if (!child) {
            failure = gsfFailure(GSF_OUTPUT(container), "stream");
        } else {
            if (!gsf_output_write(child, size_t(stream.size()), reinterpret_cast<const guint8 *>(stream.constData())))
                failure = gsfFailure(child, "write");
            if (!gsf_output_close(child) && failure.isEmpty())
                failure = gsfFailure(child, "stream close");
            g_object_unref(child);
        }
        if (!gsf_output_close(GSF_OUTPUT(container)) && failure.isEmpty())
            failure = gsfFailure(GSF_OUTPUT(container), "close");
        if (failure.isEmpty()) {
            const guint8 *data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink));
            const gsf_off_t size = gsf_output_size(sink);
            if (data && size > 0)
                bytes = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
            else
                failure = gsfFailure(sink, "empty");
        }
        g_object_unref(container);
    }
    if (!gsf_output_is_closed(sink))   // the container closes it with itself
        gsf_output_close(sink);
    g_object_unref(sink);
    if (!failure.isEmpty() && error)
        *error = failure;
    return failure.isEmpty() ? bytes : QByteArray();
}

} // namespace

QByteArray xlsWorkbook(const XlsRow &header, const QList<XlsRow> &rows, QString *error)
{
    int columns = int(header.size());
    for (const XlsRow &r : rows)
        columns = std::max(columns, int(r.size()));
    if (columns > kXlsColumnsPerSheet) {
        if (error)
            *error = QStringLiteral("An Excel 97-2003 sheet holds %1 columns; the table has %2.")
                         .arg(kXlsColumnsPerSheet)
                         .arg(columns);
        return {};
    }
    columns = std::max(columns, 1);

    // Column widths from the longest text shown, within 8 and 60 characters.
    QList<int> widths(columns, 8);
    const auto measure = [&](const XlsRow &r) {
        for (int c = 0; c < r.size(); ++c) {
            const XlsCell &cell = r[c];
            const qsizetype chars = cell.kind == XlsCell::Kind::Text ? cell.text.size()
                : cell.kind == XlsCell::Kind::Number              ? QString::number(cell.number, 'f', std::clamp(cell.decimals, 0, kMaxDecimals)).size()
                                                                  : 0;
            widths[c] = std::max(widths[c], int(std::min<qsizetype>(chars + 2, 60)));
        }
    };
    measure(header);
    for (const XlsRow &r : rows)
        measure(r);

    const qsizetype perSheet = kXlsRowsPerSheet - 1;
    const qsizetype sheetCount = std::max<qsizetype>(1, (rows.size() + perSheet - 1) / perSheet);
    SharedStrings strings;
    QList<QByteArray> sheets;
    for (qsizetype s = 0; s < sheetCount; ++s) {
        const qsizetype first = s * perSheet;
        sheets << sheet(header, rows, first, std::min(perSheet, rows.size() - first), columns, widths, s == 0, strings);
    }

    QByteArray globals;
    record(globals, kBof, bof(0x0005));
    QByteArray codePage;
    put16(codePage, 1200);   // texts in UTF-16
    record(globals, kCodePage, codePage);
    QByteArray window;
    for (quint16 v : {0, 0, 0x4000, 0x2000, 0x0038, 0, 0, 1, 0x0258})
        put16(window, v);
    record(globals, kWindow1, window);
    // Fonts 0 to 3 plain; index 4 is never used, so the bold one is 5.
    for (int i = 0; i < 4; ++i)
        record(globals, kFont, font(false));
    record(globals, kFont, font(true));
    for (int d = 1; d <= kMaxDecimals; ++d) {
        QByteArray f;
        put16(f, quint16(163 + d));   // the first number of a workbook's own formats is 164
        putString(f, QStringLiteral("0.") + QString(d, u'0'), false);
        record(globals, kFormat, f);
    }
    for (int i = 0; i < 15; ++i)
        record(globals, kXf, xf(0, 0, true));
    record(globals, kXf, xf(0, 0, false));       // kXfDefault
    record(globals, kXf, xf(5, 0, false));       // kXfBold
    record(globals, kXf, xf(0, 1, false));       // kXfNumber0: built-in "0"
    for (int d = 1; d <= kMaxDecimals; ++d)
        record(globals, kXf, xf(0, quint16(163 + d), false));
    QByteArray normal;
    put16(normal, 0x8000);   // built-in style on format 0
    put8(normal, 0);         // "Normal"
    put8(normal, 0xFF);
    record(globals, kStyle, normal);
    QList<qsizetype> positions;
    for (qsizetype s = 0; s < sheets.size(); ++s) {
        QByteArray b;
        put32(b, 0);   // the sheet's position, filled in below
        put8(b, 0);    // visible
        put8(b, 0);    // worksheet
        putString(b, QStringLiteral("Sheet%1").arg(s + 1), true);
        positions << globals.size() + 4;
        record(globals, kBoundSheet, b);
    }
    sst(globals, strings.strings(), strings.references());
    record(globals, kEof, {});

    QByteArray stream = globals;
    for (qsizetype s = 0; s < sheets.size(); ++s) {
        qToLittleEndian(quint32(stream.size()), stream.data() + positions[s]);
        stream += sheets[s];
    }
    return compoundFile(stream, error);
}

} // namespace tmk5824
