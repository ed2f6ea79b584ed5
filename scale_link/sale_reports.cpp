/*
 * Turns the tab-separated sale list into the lines of a text sale report. Each record line is
 * split into fields without copying, tested against a LineFilter built once from the user's
 * filter, and reduced to Amounts. The first line is skipped as a header. MakeSalesReportLines
 * keeps detail lines, per-LF subtotals and a grand total. MakeClerkReportLines sorts rows by clerk
 * and LF code and writes one block per clerk. MakeSaleReport reads the file, drops trailing empty
 * lines, picks the clerk form only when HasClerkNumbers accepts every record line, and writes the
 * report with CR LF line ends.
 */
#include "sale_reports.h"

#include "core/base/files.h"
#include "core/file_kinds.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <string_view>
#include <cstdio>

using tmk::AnsiString;

namespace tmk5824 {

namespace {

// Columns of a sale list line, counted from 1.
constexpr int kScaleCol = 1, kLfCol = 3, kUnitCol = 6, kTotalCol = 7,
              kWeightCol = 8, kTimeCol = 9, kQuantityCol = 12, kClerkCol = 13;

// The fields of a line without copying them; only the first 13 are kept.
struct Fields {
    // Views into the line's bytes, so the line must outlive the Fields; fields past the 13th are
    // counted but not kept.
    std::array<std::string_view, 13> f;
    int count = 0;
};
Fields splitFields(const QByteArray &line)
{
    Fields out;
    std::string_view rest(line.constData(), size_t(line.size()));
    while (true) {
        // A field ends at the next tab and the last one runs to the line's end, so "a\t\tb" gives
        // three fields with an empty middle one, and an empty line gives one empty field.
        const size_t tab = rest.find('\t');
        if (out.count < int(out.f.size()))
            out.f[out.count] = rest.substr(0, tab);
        ++out.count;
        if (tab == std::string_view::npos)
            break;
        rest.remove_prefix(tab + 1);
    }
    return out;
}

// n counts from 1; a column beyond the line's fields, or beyond the 13th, reads as empty text.
std::string_view col(const Fields &f, int n) { return n <= std::min(f.count, int(f.f.size())) ? f.f[n - 1] : std::string_view(); }

std::string_view trimmed(std::string_view v)
{
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\r'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r'))
        v.remove_suffix(1);
    return v;
}

// The whole trimmed text as a number, or the default.
qint64 intOr(std::string_view field, qint64 def, int base = 10)
{
    field = trimmed(field);
    qint64 v = 0;
    // from_chars takes a leading '-' but no '+', and no 0x prefix in base 16; anything after the
    // digits, as in "12a" in base 10, gives the default.
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v, base);
    return ec == std::errc() && end == field.data() + field.size() && !field.empty() ? v : def;
}

double realOr0(std::string_view field)
{
    field = trimmed(field);
    double v = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    return ec == std::errc() && end == field.data() + field.size() && !field.empty() ? v : 0.0;
}

QByteArray bytes(std::string_view v) { return QByteArray(v.data(), qsizetype(v.size())); }

// The filter as the lines compare it.
struct LineFilter {
    // from and to become 14-digit texts yyyyMMddHHmmss that are compared as text against the time
    // column, so that column must be written in the same form; e.g. a fromTime of 08:30:00 ends
    // the text in 083000.
    explicit LineFilter(const SaleReportFilter &f)
        : from((f.fromDate.toString(QStringLiteral("yyyyMMdd")) + f.fromTime.toString(QStringLiteral("HHmmss"))).toStdString()),
          to((f.toDate.toString(QStringLiteral("yyyyMMdd")) + f.toTime.toString(QStringLiteral("HHmmss"))).toStdString()),
          scale(tmk::toAnsi(f.scale.trimmed()).toStdString()),
          lfStart(intOr(f.lfStart.toStdString(), 0)),
          lfEnd(intOr(f.lfEnd.toStdString(), 999999))
    {
    }
    // LF range and scale.
    bool passesPlace(const Fields &f) const
    {
        // An LF field that is not a number counts as code 0, so such a line passes only when
        // lfStart is 0 or below.
        const qint64 lf = intOr(col(f, kLfCol), 0);
        // The scale must match column 1 byte for byte; the filter's text is trimmed but the column
        // is not.
        return lf >= lfStart && lf <= lfEnd && (scale.empty() || col(f, kScaleCol) == scale);
    }
    // The start second is in, the end second is out.
    bool passesTime(const Fields &f) const
    {
        const std::string_view t = col(f, kTimeCol);
        // With the default toTime of 23:59:59, sales in the day's last second fall outside the
        // range.
        return t >= from && t < to;
    }
    std::string from, to, scale;
    qint64 lfStart, lfEnd;
};

// A sale's amounts: pieces units (9 and above) count in the weight column and weigh nothing.
struct Amounts {
    int unit = 4;
    double price = 0, weight = 0;
    qint64 count = 0;
};
Amounts amountsOf(const Fields &f)
{
    Amounts a;
    // The unit is read as hexadecimal, e.g. "A" gives 10, a pieces unit; a unit that is missing,
    // not hex, or negative becomes 4.
    a.unit = int(intOr(col(f, kUnitCol), 4, 16));
    if (a.unit < 0)
        a.unit = 4;
    a.price = realOr0(col(f, kTotalCol));
    // A line with only 10 or 11 fields has no quantity column, so its count reads 0.
    if (a.unit < 9) {
        a.weight = realOr0(col(f, kWeightCol));
        a.count = intOr(col(f, kQuantityCol), 0);
    } else {
        a.count = intOr(col(f, kWeightCol), 0);
    }
    return a;
}

QByteArray fmt(const char *format, auto... args)
{
    char buf[512];
    const int n = std::snprintf(buf, sizeof buf, format, args...);
    return QByteArray(buf, std::clamp(n, 0, int(sizeof buf) - 1));
}

QByteArray itemLine(const QByteArray &lf, double price, double weight, int unit, qint64 count)
{
    // Every field is right-aligned in 10 characters; the price has 2 decimals, the weight 3, and
    // the unit prints in uppercase hex, e.g. 10 as A.
    return fmt("%10s %10.*f %10.3f %10X %10lld", lf.constData(), 2, price, weight, unsigned(unit), (long long)count);
}

QByteArray totalLine(double price, double weight, qint64 count)
{
    return fmt("TotalPrice:%10.*f", 2, price) + fmt("  TotalWeight:%8.3f", weight) + fmt("   Number of Sales:%lld", (long long)count);
}

QByteArray headerLine() { return fmt("%10s %10s %10s %10s %10s", "LFCode", "Price", "Weight", "Unit", "PCS"); }

// Lines 2 to 4: the scales seen, the time range and the LF range.
void conditionLines(QList<AnsiString> &out, const QList<QByteArray> &scales, const SaleReportFilter &f,
                    const SaleReportCaptions &c)
{
    out << "Scale No: " + scales.join(',');
    const auto stamp = [](const QDate &d, const QTime &t) {
        return d.toString(QStringLiteral("yyyy-MM-dd")) + u' ' + t.toString(QStringLiteral("HH:mm:ss"));
    };
    out << tmk::toAnsi(c.from + u' ' + stamp(f.fromDate, f.fromTime) + u' ' + c.to + u' ' + stamp(f.toDate, f.toTime));
    out << tmk::toAnsi(c.lfCode + u' ' + f.lfStart.trimmed() + QStringLiteral(" - ") + f.lfEnd.trimmed());
}

void seeScale(QList<QByteArray> &scales, const QByteArray &scale)
{
    if (!scales.contains(scale))
        scales << scale;
}

} // namespace

bool HasClerkNumbers(const QList<AnsiString> &records)
{
    if (records.isEmpty())
        return false;
    for (const AnsiString &line : records) {
        const Fields f = splitFields(line);
        // One record line with fewer than 13 fields, or with a clerk field that is not a number
        // above 0, is enough to choose the report by PLU.
        if (f.count < kClerkCol || intOr(col(f, kClerkCol), 0) <= 0)
            return false;
    }
    return true;
}

QList<AnsiString> MakeSalesReportLines(const QList<AnsiString> &saleList, const SaleReportFilter &filter,
                                       const SaleReportCaptions &captions)
{
    const LineFilter lf(filter);
    QList<QByteArray> scales;
    QList<TSaleReportItem> details;
    // Keyed by the LF text as written, so "10" sorts before "9", and "07" and "7" are separate
    // subtotals.
    QMap<QByteArray, TSaleReportItem> subtotals;   // text order of the LF code
    TSaleReportItem total;
    for (qsizetype i = 1; i < saleList.size(); ++i) {
        const Fields f = splitFields(saleList[i]);
        // Lines with fewer than 10 fields are dropped; the time column is the 9th.
        if (f.count < 10 || !lf.passesPlace(f))
            continue;
        // Recorded before the time test, so the scale list names each scale with a sale in the LF
        // range, even when all of its sales fall outside the time range.
        seeScale(scales, bytes(col(f, kScaleCol)));
        if (!lf.passesTime(f))
            continue;
        const Amounts a = amountsOf(f);
        TSaleReportItem d;
        d.lfCode = bytes(col(f, kLfCol));
        d.totalPrice = a.price;
        d.weight = a.weight;
        d.weightUnit = a.unit;
        d.count = a.count;
        details << d;
        auto it = subtotals.find(d.lfCode);
        if (it == subtotals.end()) {
            TSaleReportItem s;
            s.lfCode = d.lfCode;
            // A subtotal keeps the unit of the first sale of its code; later sales of that code in
            // another unit still add their amounts.
            s.weightUnit = a.unit;
            it = subtotals.insert(d.lfCode, s);
        }
        it->totalPrice += a.price;
        it->weight += a.weight;
        it->count += a.count;
        total.totalPrice += a.price;
        total.weight += a.weight;
        // The total counts sale lines, while the subtotals add pieces or quantities.
        total.count += 1;
    }

    QList<AnsiString> out;
    out << tmk::toAnsi(captions.title);
    conditionLines(out, scales, filter, captions);
    out << headerLine();
    for (const TSaleReportItem &d : details)
        out << itemLine(d.lfCode, d.totalPrice, d.weight, d.weightUnit, d.count);
    out << "==================Subtotal==============================";
    for (const TSaleReportItem &s : subtotals)
        out << itemLine(s.lfCode, s.totalPrice, s.weight, s.weightUnit, s.count);
    out << "==================Total=================================";
    out << totalLine(total.totalPrice, total.weight, total.count);
    return out;
}

QList<AnsiString> MakeClerkReportLines(const QList<AnsiString> &saleList, const SaleReportFilter &filter,
                                       const SaleReportCaptions &captions)
{
    struct Row {
        QByteArray sortValue;
        QByteArray lfCode;   // the LF code as an integer's text
        int clerk = 0;
        Amounts a;
    };
    const LineFilter lf(filter);
    QList<QByteArray> scales;
    QList<Row> rows;
    for (qsizetype i = 1; i < saleList.size(); ++i) {
        const Fields f = splitFields(saleList[i]);
        if (f.count < kClerkCol || !lf.passesPlace(f))
            continue;
        seeScale(scales, bytes(col(f, kScaleCol)));
        if (!lf.passesTime(f))
            continue;
        Row r;
        r.clerk = int(intOr(col(f, kClerkCol), 0));
        // Rebuilding the code from its number drops leading zeros, e.g. "007" becomes "7", so such
        // spellings group together; a code that is not a number becomes "0".
        r.lfCode = QByteArray::number(intOr(col(f, kLfCol), 0));
        r.a = amountsOf(f);
        // The key pads the clerk to at least two digits and compares as text, e.g. clerk 3 with LF
        // 12 gives "03,12"; thus "03,12" sorts before "03,7", and clerk 100 sorts before clerk 20.
        r.sortValue = fmt("%.2d,%s", r.clerk, r.lfCode.constData());
        rows << r;
    }
    // Stable, so sales with the same clerk and code keep their order from the list.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &x, const Row &y) { return x.sortValue < y.sortValue; });

    static const QRegularExpression accel(QStringLiteral("\\(&.\\)"));
    QString title = captions.title;
    title.remove(accel);
    QList<AnsiString> out;
    out << tmk::toAnsi(title);
    conditionLines(out, scales, filter, captions);

    const QByteArray clerkText = tmk::toAnsi(captions.clerk);
    QByteArray curLf;
    int curClerk = 0;
    Amounts lfSum, clerkSum;
    // The first block's heading is written here. lfSum starts at zero with the first row's unit,
    // so the loop's first row adds into it.
    if (!rows.isEmpty()) {
        curClerk = rows.first().clerk;
        curLf = rows.first().lfCode;
        lfSum.unit = rows.first().a.unit;
        out << clerkText + fmt(":%d", curClerk);
        out << headerLine();
    }
    // Skips only while curLf is empty, which happens just after a clerk change, since codes made
    // by QByteArray::number are never empty.
    const auto lfLine = [&] {
        if (!curLf.isEmpty())
            out << itemLine(curLf, lfSum.price, lfSum.weight, lfSum.unit, lfSum.count);
    };
    for (const Row &r : rows) {
        if (r.clerk != curClerk) {
            lfLine();
            out << "==================Total==============================";
            out << totalLine(clerkSum.price, clerkSum.weight, clerkSum.count);
            out << "";
            out << clerkText + fmt(":%d", r.clerk);
            out << headerLine();
            lfSum = Amounts();
            clerkSum = Amounts();
            curLf.clear();
            curClerk = r.clerk;
        }
        // Rows arrive sorted, so a new code ends the previous code's line; the new line starts
        // from this row's amounts, unit included.
        if (r.lfCode != curLf) {
            lfLine();
            curLf = r.lfCode;
            lfSum = r.a;
        } else {
            lfSum.price += r.a.price;
            lfSum.weight += r.a.weight;
            lfSum.count += r.a.count;
        }
        clerkSum.price += r.a.price;
        clerkSum.weight += r.a.weight;
        // Unlike the report by PLU, the clerk total adds pieces or quantities rather than counting
        // sale lines.
        clerkSum.count += r.a.count;
    }
    // With no rows the LF line has an empty code and zeros.
    out << itemLine(curLf, lfSum.price, lfSum.weight, rows.isEmpty() ? 0 : lfSum.unit, lfSum.count);
    out << "==================Total==============================";
    out << totalLine(clerkSum.price, clerkSum.weight, clerkSum.count);
    return out;
}

bool MakeSaleReport(const QString &saleListPath, const QString &reportPath, const SaleReportFilter &filter,
                    const SaleReportCaptions &captions, QString *error)
{
    if (!QFileInfo::exists(saleListPath)) {
        if (error)
            *error = QStringLiteral("Error: Account file doesn't exist!");
        return false;
    }
    QByteArray all;
    if (!tmk::files::readAll(saleListPath, all, error, tmk::kinds::saleList())) {
        if (error)
            *error = tmk::files::namedReadError(saleListPath, *error);
        return false;
    }
    QList<AnsiString> lines;
    // Splitting on LF and chopping a trailing CR accepts both LF and CR LF line ends.
    for (QByteArray &l : all.split('\n')) {
        if (l.endsWith('\r'))
            l.chop(1);
        lines << l;
    }
    // Trailing empty lines, such as the one after a final line break, would otherwise count as
    // record lines and make HasClerkNumbers fail.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // The header is left out of the clerk test but passed to the makers, which skip it themselves.
    const bool byClerk = HasClerkNumbers(lines.mid(1));
    const QList<AnsiString> report = byClerk ? MakeClerkReportLines(lines, filter, captions)
                                             : MakeSalesReportLines(lines, filter, captions);
    QByteArray out;
    for (const AnsiString &l : report)
        out += l + "\r\n";
    return tmk::files::writeAtomic(reportPath, out, error);
}

} // namespace tmk5824
