/*
 * Converts a TPlu to and from two fixed-size little-endian byte records of PluRecordSize and
 * PluManagerRecordSize bytes. Both layouts share the fields written by writeCommon and read by
 * readCommon, and differ only in the fields from byte 120 on. RecordWriter zeroes the whole record
 * before writing, so texts end in NUL and gaps stay zero. RecordReader pads a short input with
 * zeros, so every offset can be read. TIPData converts to and from text with a 4-character length
 * and a 4-character command ahead of the text.
 */
#include "core/records.h"

#include "core/base/rtl.h"

#include <QtEndian>
#include <cstring>

namespace tmk {

namespace {

// Field offsets shared by both record layouts.
enum : int {
    // Name takes bytes 0..39 and Code bytes 44..55. Each layout's fields from byte 120 on are
    // given as literal offsets in the encode and decode functions.
    OffName = 0, OffLfCode = 40, OffCode = 44, OffBarcodeType = 56, OffUnitPrice = 60,
    OffWeightUnit = 64, OffDeptNo = 68, OffTare = 72, OffShelfTime = 80, OffPackageType = 84,
    OffFixedWeight = 88, OffTolerance = 96, OffMessageNo = 100, OffMessage2No = 104,
    OffPcsType = 105, OffMultiLabel = 106, OffRebateNo = 107, OffAccountTotal = 108,
    OffHotKey = 112, NameBytes = 40, CodeBytes = 12,
};

// Writes a record in place, into `size` bytes at `out` that it zeroes first.
class RecordWriter {
public:
    // The zero fill is what terminates each text, since text() copies at most n - 1 bytes and
    // never writes a NUL.
    RecordWriter(uchar *out, int size) : m_data(out) { std::memset(out, 0, size_t(size)); }
    void i32(int off, qint32 v) { qToLittleEndian(v, m_data + off); }
    void f64(int off, double v)
    {
        quint64 bits;
        // The double is copied bit for bit, not converted, and stored as 8 little-endian bytes.
        std::memcpy(&bits, &v, sizeof bits);
        qToLittleEndian(bits, m_data + off);
    }
    void u8(int off, quint8 v) { m_data[off] = v; }
    // A NUL-terminated text in a field of n bytes; a two-byte character is never split.
    void text(int off, int n, const AnsiString &s)
    {
        // The copy stops at an embedded NUL and is cut to n - 1 bytes so the field's last byte
        // stays zero. A 45-byte name keeps at most 39 bytes.
        const qsizetype nul = s.indexOf('\0');
        const QByteArrayView whole = nul < 0 ? QByteArrayView(s) : QByteArrayView(s).first(nul);
        const qsizetype cut = AnsiCodec::current().cutLength(whole, n - 1);
        std::memcpy(m_data + off, whole.data(), size_t(cut));
    }

private:
    uchar *m_data;
};

// Reads a record where it stands (a shorter one as if padded with zero bytes); the texts it
// gives are copies of their own, or views of its bytes when the reader is asked for them.
class RecordReader {
public:
    RecordReader(const QByteArray &bytes, int size, bool viewTexts = false) : m_viewTexts(viewTexts)
    {
        // Bytes past size are ignored; a shorter input is read through a zero-padded copy.
        if (bytes.size() >= size) {
            m_view = QByteArrayView(bytes).first(size);
        } else {
            m_padded = bytes;
            m_padded.append(QByteArray(size - bytes.size(), '\0'));
            m_view = QByteArrayView(m_padded);
            m_viewTexts = false;   // the padded copy goes with the reader
        }
    }
    qint32 i32(int off) const { return qFromLittleEndian<qint32>(data() + off); }
    double f64(int off) const
    {
        const quint64 bits = qFromLittleEndian<quint64>(data() + off);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    quint8 u8(int off) const { return quint8(m_view[off]); }
    AnsiString text(int off, int n) const
    {
        const QByteArrayView field = m_view.sliced(off, n);
        const qsizetype nul = field.indexOf('\0');
        const QByteArrayView t = nul < 0 ? field : field.first(nul);
        // A viewed text shares the input's bytes, so it stays valid only while that QByteArray
        // lives unchanged.
        return m_viewTexts ? QByteArray::fromRawData(t.data(), t.size()) : t.toByteArray();
    }

private:
    const uchar *data() const { return reinterpret_cast<const uchar *>(m_view.data()); }
    QByteArray m_padded;
    QByteArrayView m_view;
    bool m_viewTexts = false;
};

void writeCommon(RecordWriter &w, const TPlu &p)
{
    w.text(OffName, NameBytes, p.Name);
    w.i32(OffLfCode, p.LfCode);
    w.text(OffCode, CodeBytes, p.Code);
    w.i32(OffBarcodeType, p.BarcodeType);
    w.i32(OffUnitPrice, p.UnitPrice);
    w.i32(OffWeightUnit, p.WeightUnit);
    w.i32(OffDeptNo, p.DeptNo);
    w.f64(OffTare, p.Tare);
    w.i32(OffShelfTime, p.ShelfTime);
    w.i32(OffPackageType, p.PackageType);
    w.f64(OffFixedWeight, p.FixedWeight);
    w.i32(OffTolerance, p.Tolerance);
    w.i32(OffMessageNo, p.MessageNo);
    w.u8(OffMessage2No, p.Message2No);
    w.u8(OffPcsType, p.PcsType);
    w.u8(OffMultiLabel, p.MultiLabel);
    w.u8(OffRebateNo, p.RebateNo);
    w.i32(OffAccountTotal, p.AccountTotal);
    w.i32(OffHotKey, p.HotKey);
}

TPlu readCommon(const RecordReader &r)
{
    TPlu p;
    p.Name = r.text(OffName, NameBytes);
    p.LfCode = r.i32(OffLfCode);
    p.Code = r.text(OffCode, CodeBytes);
    p.BarcodeType = r.i32(OffBarcodeType);
    p.UnitPrice = r.i32(OffUnitPrice);
    p.WeightUnit = r.i32(OffWeightUnit);
    p.DeptNo = r.i32(OffDeptNo);
    p.Tare = r.f64(OffTare);
    p.ShelfTime = r.i32(OffShelfTime);
    p.PackageType = r.i32(OffPackageType);
    p.FixedWeight = r.f64(OffFixedWeight);
    p.Tolerance = r.i32(OffTolerance);
    p.MessageNo = r.i32(OffMessageNo);
    p.Message2No = r.u8(OffMessage2No);
    p.PcsType = r.u8(OffPcsType);
    p.MultiLabel = r.u8(OffMultiLabel);
    p.RebateNo = r.u8(OffRebateNo);
    p.AccountTotal = r.i32(OffAccountTotal);
    p.HotKey = r.i32(OffHotKey);
    return p;
}

} // namespace

void encodePluRecordAt(uchar *out, const TPlu &plu)
{
    RecordWriter w(out, PluRecordSize);
    writeCommon(w, plu);
    // In this layout RecommendDays sits at 124 and IcePercent at 128. The manager layout puts the
    // flag and ExtraValue at 120 and 124 and shifts these two to 128 and 136.
    w.i32(124, plu.RecommendDays);
    w.f64(128, plu.IcePercent);
}

void encodePluManagerRecordAt(uchar *out, const TPlu &plu)
{
    RecordWriter w(out, PluManagerRecordSize);
    writeCommon(w, plu);
    w.i32(120, plu.BarcodeFlag);
    w.i32(124, plu.ExtraValue);
    w.i32(128, plu.RecommendDays);
    w.i32(132, plu.NutritionFlag);
    w.f64(136, plu.IcePercent);
}

QByteArray encodePluRecord(const TPlu &plu)
{
    QByteArray out(PluRecordSize, Qt::Uninitialized);
    encodePluRecordAt(reinterpret_cast<uchar *>(out.data()), plu);
    return out;
}

QByteArray encodePluManagerRecord(const TPlu &plu)
{
    QByteArray out(PluManagerRecordSize, Qt::Uninitialized);
    encodePluManagerRecordAt(reinterpret_cast<uchar *>(out.data()), plu);
    return out;
}

TPlu decodePluRecord(const QByteArray &bytes, RecordTexts texts)
{
    // The decoder offsets mirror encodePluRecordAt, so the two must change together.
    const RecordReader r(bytes, PluRecordSize, texts == RecordTexts::Viewed);
    TPlu p = readCommon(r);
    p.RecommendDays = r.i32(124);
    p.IcePercent = r.f64(128);
    return p;
}

TPlu decodePluManagerRecord(const QByteArray &bytes, RecordTexts texts)
{
    const RecordReader r(bytes, PluManagerRecordSize, texts == RecordTexts::Viewed);
    TPlu p = readCommon(r);
    p.BarcodeFlag = r.i32(120);
    p.ExtraValue = r.i32(124);
    p.RecommendDays = r.i32(128);
    p.NutritionFlag = r.i32(132);
    p.IcePercent = r.f64(136);
    return p;
}

TIPData TextToIPData(const AnsiString &text)
{
    TIPData d;
    // The length is the first four characters, the command the next four and the text everything
    // from offset 8; an unparsed number gives 0.
    d.Length = rtl::strToIntDef(QString::fromLatin1(text.left(4)), 0);
    d.Command = rtl::strToIntDef(QString::fromLatin1(text.mid(4, 4)), 0);
    d.Text = text.mid(8);
    return d;
}

AnsiString IPDataToText(const TIPData &data)
{
    // rightJustified does not truncate, so a value of five or more digits widens its field and
    // shifts the offsets TextToIPData reads. Length 12, Command 3 and text "hi" give "  12   3hi".
    return QByteArray::number(data.Length).rightJustified(4, ' ')
        + QByteArray::number(data.Command).rightJustified(4, ' ') + data.Text;
}

} // namespace tmk
