#include "core/plu_line.h"

#include "core/base/rtl.h"

#include <QByteArrayView>
#include <QVarLengthArray>

namespace tmk {

namespace {

// Reading widths of fields 0..18 in a fixed-column line; one separator character stands
// between neighbouring fields.
constexpr int FixedWidths[19] = {4, 36, 6, 10, 2, 8, 1, 2, 6, 3, 1, 6, 2, 3, 3, 10, 3, 3, 2};

using Fields = QVarLengthArray<QByteArrayView, 32>;

void splitAt(QByteArrayView line, char sep, Fields &out)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == sep) {
            out.append(line.sliced(start, i - start));
            start = i + 1;
        }
    }
    out.append(line.sliced(start));
}

QByteArrayView trimmed(QByteArrayView v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && uchar(v[b]) <= 0x20) ++b;
    while (e > b && uchar(v[e - 1]) <= 0x20) --e;
    return v.sliced(b, e - b);
}

void splitFixed(QByteArrayView line, Fields &out)
{
    qsizetype pos = 0;
    for (int i = 0; i < 19; ++i) {
        QByteArrayView f = pos < line.size() ? line.sliced(pos, qMin<qsizetype>(FixedWidths[i], line.size() - pos))
                                             : QByteArrayView();
        f = trimmed(f);
        if (i == 3)
            while (!f.isEmpty() && f[0] == '0') f = f.sliced(1);
        out.append(f);
        pos += FixedWidths[i] + 1;
    }
}

// Whole 32-bit integer by the platform's rules (see rtl::tryStrToInt). Plain decimal digits
// take a fast path; everything else goes through the general routine.
std::optional<int> toInt(QByteArrayView f)
{
    const qsizetype n = f.size();
    if (n > 0 && n <= 9) {
        qsizetype i = f[0] == '-' ? 1 : 0;
        if (i < n) {
            int v = 0;
            for (; i < n && f[i] >= '0' && f[i] <= '9'; ++i)
                v = v * 10 + (f[i] - '0');
            if (i == n)
                return f[0] == '-' ? -v : v;
        }
    }
    return n == 0 ? std::nullopt : rtl::tryStrToInt(QString::fromLatin1(f));
}

int intOr0(QByteArrayView f) { return toInt(f).value_or(0); }

int hexOr0(QByteArrayView f)
{
    return f.isEmpty() ? 0 : rtl::tryHexToInt(QString::fromLatin1(f)).value_or(0);
}

double floatOr0(QByteArrayView f)
{
    return f.isEmpty() ? 0.0 : rtl::tryStrToFloat(QString::fromLatin1(f)).value_or(0.0);
}

bool isBlank(QByteArrayView f) { return trimmed(f).isEmpty(); }

// A field converted strictly: blank leaves 0, anything else must be a whole integer.
bool strictInt(const Fields &fields, int index, int &target, QString *error)
{
    if (isBlank(fields[index]))
        return true;
    if (const auto v = toInt(fields[index])) {
        target = *v;
        return true;
    }
    if (error)
        *error = QStringLiteral("field %1 \"%2\" is not a whole number")
                     .arg(index)
                     .arg(QString::fromLatin1(fields[index].first(qMin<qsizetype>(40, fields[index].size()))));
    return false;
}

AnsiString cutText(QByteArrayView f, int maxBytes)
{
    return AnsiCodec::current().cut(f.toByteArray(), maxBytes);
}

// Texts up to their NUL, with tabs and line breaks as blanks.
AnsiString cleanText(const AnsiString &s)
{
    const int nul = s.indexOf('\0');
    AnsiString t = nul < 0 ? s : s.left(nul);
    for (char &c : t)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    return t;
}

QByteArray latin1(const QString &s) { return s.toLatin1(); }

QByteArray num(qint64 v) { return QByteArray::number(v); }

} // namespace

int weightUnitDecimals(int weightUnit)
{
    switch (weightUnit) {
    case 0: case 1: case 2: case 3: case 7: case 8: case 9:
        return 0;
    case 5: case 11:
        return 1;
    default: // 4, 6, 10, 12 and anything outside the table: kg
        return 3;
    }
}

AnsiString formatWeightValue(double value, int weightUnit)
{
    return latin1(rtl::formatFixed(value, 6, weightUnitDecimals(weightUnit)));
}

bool ParsePluLine(const AnsiString &line, const PluLineOptions &options, TPlu &plu, QString *error)
{
    plu = TPlu();
    const bool manager = options.variant == PluLineVariant::PluManager;
    const QByteArrayView view(line);
    Fields f;
    if (view.contains('\t')) {
        splitAt(view, '\t', f);
    } else if (view.contains(',')) {
        splitAt(view, ',', f);
    } else {
        splitFixed(view, f);
    }
    const qsizetype count = f.size(); // fields the line really has
    const qsizetype padTo = manager && view.contains('\t') ? 22 : 20;
    while (f.size() < qMax<qsizetype>(padTo, 24))
        f.append(QByteArrayView());

    plu.HotKey = intOr0(f[0]);
    plu.Name = cutText(f[1], PluNameMax);
    plu.LfCode = intOr0(f[2]);
    plu.Code = cutText(f[3], PluCodeMax);
    plu.BarcodeType = intOr0(f[4]);
    plu.UnitPrice = intOr0(f[5]);
    plu.WeightUnit = hexOr0(f[6]);
    plu.DeptNo = intOr0(f[7]);
    plu.Tare = floatOr0(f[8]);
    plu.ShelfTime = intOr0(f[9]);
    plu.PackageType = intOr0(f[10]);
    plu.FixedWeight = floatOr0(f[11]);
    plu.Tolerance = intOr0(f[12]);
    plu.MessageNo = intOr0(f[13]);
    plu.Message2No = quint8(intOr0(f[14]));
    plu.AccountTotal = intOr0(f[15]);
    plu.MultiLabel = quint8(intOr0(f[16]));
    plu.RebateNo = quint8(intOr0(f[17]));
    plu.PcsType = quint8(intOr0(f[18]));

    const qsizetype present = qMax(count, padTo);
    bool ok = true;
    if (manager) {
        if (present > 19)
            plu.DateText = f[19].toByteArray();
        if (present > 20)
            ok = strictInt(f, 20, plu.ExtraValue, error);
        if (ok && present > 21 && options.showRecommendDays)
            ok = strictInt(f, 21, plu.RecommendDays, error);
        if (ok && present > 22)
            ok = strictInt(f, 22, plu.NutritionFlag, error);
        if (ok && present > 23 && !isBlank(f[23]))
            plu.IcePercent = floatOr0(f[23]);
    } else {
        if (count >= 22 && options.showRecommendDays)
            ok = strictInt(f, 21, plu.RecommendDays, error);
        if (ok && count >= 24 && options.showIce)
            plu.IcePercent = floatOr0(f[23]);
    }
    if (!ok)
        plu = TPlu();
    return ok;
}

namespace {

AnsiString formatTabLine(const TPlu &p, bool manager)
{
    AnsiString out;
    out.reserve(160);
    const auto field = [&out](const QByteArray &v) {
        out += v;
        out += '\t';
    };
    field(num(p.HotKey));
    field(cleanText(p.Name));
    field(num(p.LfCode));
    field(cleanText(p.Code));
    field(num(p.BarcodeType));
    field(num(p.UnitPrice));
    field(QByteArray::number(quint32(p.WeightUnit), 16));
    field(num(p.DeptNo));
    field(formatWeightValue(p.Tare, p.WeightUnit));
    field(num(p.ShelfTime));
    field(num(p.PackageType));
    field(formatWeightValue(p.FixedWeight, p.WeightUnit));
    field(num(p.Tolerance));
    field(num(p.MessageNo));
    field(num(p.Message2No));
    field(num(p.AccountTotal));
    field(num(p.MultiLabel));
    field(manager ? num(p.RebateNo) : num(qint8(p.RebateNo)));
    out += num(p.PcsType);
    if (manager) {
        out += '\t';
        field(cleanText(p.DateText));
        field(num(p.ExtraValue));
        field(num(p.RecommendDays));
        field(num(p.NutritionFlag));
        out += latin1(rtl::formatFixed(p.IcePercent, 0, 1));
    }
    return out;
}

AnsiString formatOldFixedLine(const TPlu &p, bool *fits)
{
    // Column widths of fields 0..17: field 0 exactly its reading width, every other field one
    // more (the blank that the reader skips as the separator).
    const QByteArray values[18] = {
        num(p.HotKey), cleanText(p.Name), num(p.LfCode), cleanText(p.Code), num(p.BarcodeType),
        num(p.UnitPrice), QByteArray::number(quint32(p.WeightUnit), 16), num(p.DeptNo),
        latin1(rtl::floatToStr(p.Tare)), num(p.ShelfTime), num(p.PackageType),
        latin1(rtl::floatToStr(p.FixedWeight)), num(p.Tolerance), num(p.MessageNo),
        num(p.Message2No), num(p.AccountTotal), num(p.MultiLabel), num(p.RebateNo),
    };
    AnsiString out;
    out.reserve(128);
    for (int i = 0; i < 18; ++i) {
        const int readWidth = FixedWidths[i];
        QByteArray v = values[i];
        if (v.size() > readWidth) {
            v.truncate(readWidth);
            if (fits)
                *fits = false;
        }
        out += v.rightJustified(i == 0 ? readWidth : readWidth + 1, ' ');
    }
    return out;
}

} // namespace

AnsiString FormatPluLine(const TPlu &plu, const PluLineOptions &options, bool *fits)
{
    if (fits)
        *fits = true;
    const bool manager = options.variant == PluLineVariant::PluManager;
    if (manager && options.oldPluStruct)
        return formatOldFixedLine(plu, fits);
    return formatTabLine(plu, manager);
}

} // namespace tmk
