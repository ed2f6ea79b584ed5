/*
 * Turns the lines of a comma-separated PLU list into TPLUInfo records, one line at a time, by one
 * of five layouts chosen by m_options.format. LoadFromFile keeps the raw lines. GetPlu splits one
 * line with LineFields, whose checks keep the text of the first failure, and hands the fields to
 * the parser for the layout. SaveMessages runs GetPlu over every line and writes eight message
 * lines per PLU. Code and name texts are cut to their byte limits by the current ANSI codec.
 */
#include "core/plu_csv_file.h"

#include "core/base/files.h"
#include "core/base/user_text.h"
#include "core/file_kinds.h"
#include "core/base/ini_file.h"
#include "core/base/rtl.h"
#include "core/weight_units.h"

#include <climits>

namespace tmk {

namespace {

// A unit flag of 0 in the file maps to UnitKg and a flag of 1 to UnitPcsG.
constexpr int UnitKg = 4;
constexpr int UnitPcsG = 9;

// The fields of one line and the conversions that refuse it.
class LineFields {
public:
    // The line is split at every comma with no quoting, so a comma inside a name splits that name.
    explicit LineFields(const AnsiString &line) : m_fields(line.split(',')) {}
    qsizetype size() const { return m_fields.size(); }
    const QString &error() const { return m_error; }

    // Field numbers count from 0: asking a 5-field line for field 6 gives "the line has 5 fields,
    // field 6 is missing".
    bool has(int i)
    {
        if (i < m_fields.size())
            return true;
        return fail(QStringLiteral("the line has %1 fields, field %2 is missing").arg(m_fields.size()).arg(i));
    }
    // A missing field gives an empty text instead of a failure, so the parsers call has() first
    // for fields they need.
    AnsiString text(int i) const { return i < m_fields.size() ? m_fields[i] : AnsiString(); }

    bool integer(int i, qint32 &out)
    {
        if (!has(i))
            return false;
        const auto v = rtl::tryStrToInt(QString::fromLatin1(m_fields[i]));
        if (!v)
            return fail(QStringLiteral("field %1 \"%2\" is not a whole number").arg(i).arg(shown(i)));
        out = *v;
        return true;
    }

    // A price in currency units times 100: at most two decimals, read from the decimal text.
    bool cents(int i, qint32 &out, bool blankIsZero)
    {
        if (!has(i))
            return false;
        const QString t = QString::fromLatin1(m_fields[i]);
        if (blankIsZero && rtl::trim(t).isEmpty()) {
            out = 0;
            return true;
        }
        const auto c = rtl::tryParseScaled(t, 2);
        // The text is parsed at 2 and at 9 decimals. It is accepted only when the 9-decimal value
        // is the 2-decimal value times 10^7 and that value fits in qint32, so "1.25" gives 125.
        const auto fine = rtl::tryParseScaled(t, 9);
        if (!c || !fine || *fine != *c * 10'000'000 || *c < INT_MIN || *c > INT_MAX)
            return fail(QStringLiteral("field %1 \"%2\" is not a price with at most two decimals").arg(i).arg(shown(i)));
        out = qint32(*c);
        return true;
    }

private:
    bool fail(const QString &message)
    {
        m_error = message;
        return false;
    }
    // Only the first 40 bytes of the field are quoted in a failure text.
    QString shown(int i) const { return QString::fromLatin1(m_fields[i].left(40)); }

    QList<QByteArray> m_fields;
    QString m_error;
};

AnsiString cut(const AnsiString &text, int maxBytes) { return AnsiCodec::current().cut(text, maxBytes); }

// An empty list counts as blank.
bool isBlankText(const QList<AnsiString> &lines)
{
    for (const AnsiString &l : lines)
        if (!rtl::trim(l).isEmpty())
            return false;
    return true;
}

void messageNumberByRule(TPLUInfo &info)
{
    info.Plu.MessageNo = isBlankText(info.Messages) ? 0 : info.LineNo;
}

// Any flag other than 0 or 1 gives kDefaultWeightUnit.
int unitOf(qint32 flag) { return flag == 1 ? UnitPcsG : flag == 0 ? UnitKg : kDefaultWeightUnit; }

// Field 0 gives both LfCode and Code, and a blank price reads as 0. Field 4 is either a unit flag
// (0 or 1, which also sets MultiLabel to 0x40 or 0x80) or, for any other value, the MultiLabel
// bits with the default unit. Field 6 is the one message line, padded with seven empty lines to
// eight.
bool parseFormat0(LineFields &f, TPLUInfo &info)
{
    TPlu &p = info.Plu;
    qint32 flag = 0;
    if (!f.integer(0, p.LfCode) || !f.has(1) || !f.cents(2, p.UnitPrice, true) || !f.integer(3, p.BarcodeType)
        || !f.integer(4, flag) || !f.has(6))
        return false;
    p.Code = cut(f.text(0), PluCodeMax);
    p.Name = cut(f.text(1), PluNameMax);
    p.WeightUnit = kDefaultWeightUnit;
    if (flag == 0 || flag == 1) {
        p.WeightUnit = unitOf(flag);
        p.MultiLabel = flag == 0 ? 0x40 : 0x80;
    } else {
        p.MultiLabel = quint8(flag);
    }
    p.DeptNo = 28;
    info.Messages = {f.text(6)};
    info.Messages += QList<AnsiString>(7);
    messageNumberByRule(info);
    return true;
}

// The label number 1..6 picks its bit from LabelBits, and other values are taken as the bits
// themselves: label 3 gives 0x01. DeptNo is 21 unless allPluBarcodeType99 is set, in which case it
// is 27 for kg and 25 for any other unit.
bool parseFormat1(LineFields &f, TPLUInfo &info, const ForeignPluOptions &o)
{
    TPlu &p = info.Plu;
    if (!f.has(21)) // 22 fields at least
        return false;
    qint32 label = 0, unitFlag = 0;
    if (!f.integer(0, p.LfCode) || !f.cents(3, p.UnitPrice, false) || !f.integer(6, label)
        || !f.integer(7, p.ShelfTime) || !f.integer(10, unitFlag) || !f.integer(11, p.BarcodeFlag))
        return false;
    p.Code = cut(f.text(1), PluCodeMax);
    static constexpr quint8 LabelBits[] = {0, 0x40, 0x80, 0x01, 0x02, 0x04, 0x08};
    p.MultiLabel = label >= 1 && label <= 6 ? LabelBits[label] : quint8(label);
    p.WeightUnit = unitFlag == 1 ? UnitPcsG : UnitKg;
    p.Name = cut(f.text(13), PluNameMax);
    p.BarcodeType = 7;
    p.DeptNo = !o.allPluBarcodeType99 ? 21 : p.WeightUnit == UnitKg ? 27 : 25;
    if (o.scaleLink) {
        if (o.rebates)
            p.RebateNo = quint8(o.rebates->GetRebateId(p.LfCode));
        // The message width comes from the "Label<n>" key of the LabelEditor section, and only
        // under scaleLink with a system configuration; 0 means no wrapping.
        info.MessageLineWidth = o.systemCfg
            ? o.systemCfg->readInteger(QStringLiteral("LabelEditor"), QStringLiteral("Label") + QString::number(label), 0)
            : 0;
    }
    // Fields 17..21 are five message lines. With wrapping, each may become several lines, so the
    // list can pass eight lines; SaveMessages keeps only the first eight.
    for (int i = 17; i <= 21; ++i) {
        if (o.scaleLink && info.MessageLineWidth >= 1)
            info.Messages += AddWrappedMessage(f.text(i), info.MessageLineWidth);
        else
            info.Messages.append(f.text(i));
    }
    info.Messages += QList<AnsiString>(3);
    messageNumberByRule(info);
    return true;
}

bool parseFormat2(LineFields &f, TPLUInfo &info)
{
    TPlu &p = info.Plu;
    qint32 flag = 0;
    if (!f.integer(0, p.LfCode) || !f.has(1) || !f.cents(2, p.UnitPrice, true) || !f.integer(3, p.ShelfTime)
        || !f.has(4) || !f.integer(6, flag))
        return false;
    p.Name = cut(f.text(1), PluNameMax);
    p.Code = cut(f.text(4), PluCodeMax);
    p.WeightUnit = unitOf(flag);
    p.BarcodeType = 94;
    p.MultiLabel = 0x40;
    p.DeptNo = 28;
    return true;
}

bool parseFormat3(LineFields &f, TPLUInfo &info)
{
    TPlu &p = info.Plu;
    qint32 flag = 0;
    if (!f.integer(0, p.LfCode) || !f.has(1) || !f.cents(3, p.UnitPrice, true) || !f.integer(7, p.ShelfTime)
        || !f.integer(10, flag) || !f.has(13))
        return false;
    // Code takes the last 6 bytes of field 1.
    p.Code = cut(f.text(1).right(6), PluCodeMax);
    p.Name = cut(f.text(13), PluNameMax);
    p.WeightUnit = unitOf(flag);
    p.DeptNo = 2;
    p.BarcodeType = 100;
    return true;
}

bool parseFormat4(LineFields &f, TPLUInfo &info)
{
    TPlu &p = info.Plu;
    if (!f.integer(0, p.LfCode) || !f.integer(1, p.UnitPrice) || !f.has(3))
        return false;
    p.Code = cut(f.text(0), PluCodeMax);
    p.Name = cut(f.text(3), PluNameMax);
    p.WeightUnit = 0; // the file names no unit: the cleared record's unit 0 (50g)
    info.Messages = {f.text(2)};
    info.Messages += QList<AnsiString>(7);
    messageNumberByRule(info);
    return true;
}

} // namespace

// BarcodeFlag is folded into bit 7 of BarcodeType: type 7 with a set flag gives 0x87, and the
// copy's flag is cleared.
TPlu TPLUInfo::ToPlu() const
{
    TPlu p = Plu;
    if (p.BarcodeFlag != 0)
        p.BarcodeType |= 0x80;
    p.BarcodeFlag = 0;
    return p;
}

// The text is split into rows that close once they reach width bytes. A double-byte character that
// would pass the width starts a new row instead of being split: width 4 turns "abcdefghij" into
// "abcd", "efgh" and "ij".
QList<AnsiString> AddWrappedMessage(const AnsiString &text, int width)
{
    if (text.size() <= width)
        return {text};
    const AnsiCodec &codec = AnsiCodec::current();
    QList<AnsiString> rows;
    AnsiString row;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = codec.isLeadByte(uchar(text[i])) && i + 1 < text.size() ? 2 : 1;
        if (n == 2 && !row.isEmpty() && row.size() + 2 > width) {
            rows.append(row);
            row.clear();
        }
        row += text.mid(i, n);
        i += n;
        if (row.size() >= width) {
            rows.append(row);
            row.clear();
        }
    }
    if (!row.isEmpty())
        rows.append(row);
    return rows;
}

bool TPluCsvFile::LoadFromFile(const QString &path, QString *error)
{
    // The lines are cleared first, so a failed read leaves none.
    m_lines.clear();
    return readUserAnsiLines(path, m_lines, error, kinds::pluList());
}

bool TPluCsvFile::GetPlu(int i, TPLUInfo &info, QString *error) const
{
    info = TPLUInfo();
    if (i < 0 || i >= m_lines.size())
        return false;
    const int format = m_options.format;
    // LineNo counts from 1, except in format 4, which counts from 0: the third line is 3, or 2 in
    // format 4.
    info.LineNo = format == 4 ? i : i + 1;
    AnsiString line = m_lines[i];
    // Format 3 drops the last byte of every line before splitting it.
    if (format == 3)
        line.chop(1);
    LineFields f(line);
    bool ok = false;
    switch (format) {
    case 0: ok = parseFormat0(f, info); break;
    case 1: ok = parseFormat1(f, info, m_options); break;
    case 2: ok = parseFormat2(f, info); break;
    case 3: ok = parseFormat3(f, info); break;
    case 4: ok = parseFormat4(f, info); break;
    default: break;
    }
    // On failure, info returns to its defaults but keeps LineNo. The text is LineFields' failure,
    // or "unknown format" for a format number that has no parser.
    if (!ok) {
        if (error)
            *error = f.error().isEmpty() ? QStringLiteral("unknown format %1").arg(format) : f.error();
        info = TPLUInfo();
        info.LineNo = format == 4 ? i : i + 1;
    }
    return ok;
}

// Each PLU gives eight lines: its first eight messages, padded with empty lines. A line GetPlu
// refuses gives eight empty lines and adds its number from 1, with the reason, to errors. The
// whole file is written through files::writeAtomic.
bool TPluCsvFile::SaveMessages(const QString &path, QList<LineError> *errors, QString *error) const
{
    QList<AnsiString> out;
    out.reserve(m_lines.size() * 8);
    TPLUInfo info;
    QString message;
    for (int i = 0; i < Count(); ++i) {
        QList<AnsiString> lines;
        if (GetPlu(i, info, &message))
            lines = info.Messages.mid(0, 8);
        else if (errors)
            errors->append({i + 1, message});
        lines.resize(8);
        out += lines;
    }
    return files::writeAtomic(path, files::joinAnsiLines(out), error);
}

} // namespace tmk
