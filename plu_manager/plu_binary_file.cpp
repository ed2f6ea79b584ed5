#include "plu_binary_file.h"

#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/records.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>
#include <cstring>

namespace itemdesk {

namespace {

constexpr int kTextRecord = 256;

void putU16(QByteArray &b, qint16 v)
{
    char c[2];
    qToLittleEndian<qint16>(v, c);
    b.append(c, 2);
}

// A NUL-ended text in 256 bytes; false when it had to be cut.
bool putText(QByteArray &b, const QString &text)
{
    const QByteArray ansi = sheetAnsi(text);
    const QByteArray cut = tmk::AnsiCodec::current().cut(ansi, kTextRecord - 1);
    QByteArray rec(kTextRecord, '\0');
    std::memcpy(rec.data(), cut.constData(), size_t(cut.size()));
    b.append(rec);
    return cut.size() == ansi.size();
}

class Reader {
public:
    explicit Reader(const QByteArray &b) : m_b(b) {}
    qsizetype pos() const { return m_pos; }
    qsizetype left() const { return m_b.size() - m_pos; }
    qint16 i16()
    {
        char c[2] = {0, 0};
        for (int i = 0; i < 2 && m_pos < m_b.size(); ++i)
            c[i] = m_b.at(m_pos++);
        return qFromLittleEndian<qint16>(c);
    }
    // `n` bytes; bytes past the end read as 0.
    QByteArray take(qsizetype n)
    {
        QByteArray out = m_b.mid(m_pos, n);
        m_pos = std::min(m_b.size(), m_pos + n);
        out.resize(n, '\0');
        return out;
    }
    QString text() { return textOf(take(kTextRecord)); }
    static QString textOf(const QByteArray &rec)
    {
        const qsizetype nul = rec.indexOf('\0');
        return sheetText(rec.left(nul < 0 ? std::min<qsizetype>(rec.size(), kTextRecord - 1) : nul));
    }

private:
    const QByteArray &m_b;
    qsizetype m_pos = 0;
};

qint32 le32(const QByteArray &r, int at) { return qFromLittleEndian<qint32>(r.constData() + at); }
double leF64(const QByteArray &r, int at)
{
    const quint64 bits = qFromLittleEndian<quint64>(r.constData() + at);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
QByteArray cText(const QByteArray &r, int at, int size)
{
    const QByteArray f = r.mid(at, size);
    const qsizetype nul = f.indexOf('\0');
    return nul < 0 ? f : f.left(nul);
}

// The 112-byte record of version 241.
tmk::TPlu decodeOldRecord(const QByteArray &r, int row)
{
    tmk::TPlu p;
    p.Name = cText(r, 0, 40).left(tmk::PluNameMax);
    p.LfCode = row;
    p.Code = cText(r, 41, 11).left(tmk::PluCodeMax);
    p.BarcodeType = le32(r, 52);
    p.UnitPrice = le32(r, 56);
    p.WeightUnit = le32(r, 60);
    p.DeptNo = le32(r, 64);
    p.Tare = leF64(r, 72);
    p.ShelfTime = le32(r, 80);
    p.PackageType = le32(r, 84);
    p.FixedWeight = leF64(r, 88);
    p.Tolerance = le32(r, 96);
    p.MessageNo = le32(r, 100);
    p.Message2No = quint8(le32(r, 104));
    p.AccountTotal = le32(r, 108);
    return p;
}

bool readsAsRecord(const tmk::TPlu &p)
{
    return p.WeightUnit >= 0 && p.WeightUnit <= 12 && p.PackageType >= 0 && p.PackageType <= 5;
}

} // namespace

bool encodePluBinary(const PluSheet &sheet, QByteArray &bytes, QStringList *warnings, QString *error)
{
    int badRow = 0, badCol = 0;
    const QList<tmk::TPlu> plus = sheet.plusForFile(&badRow, &badCol);
    if (badRow) {
        if (error)
            *error = QStringLiteral("Row %1, column %2 holds no number.").arg(badRow).arg(badCol);
        return false;
    }
    bytes.clear();
    bytes.reserve(6 + 256 * sheet.messages.size() + 2 + 144 * plus.size() + 3 * 256);
    putU16(bytes, qint16(kPluBinaryMagic));
    putU16(bytes, qint16(kPluBinaryVersion));
    const int m = std::min<int>(sheet.messages.size(), SheetRowCount);
    putU16(bytes, qint16(m));
    for (int i = 0; i < m; ++i)
        if (!putText(bytes, sheet.messages.at(i)) && warnings)
            *warnings << QStringLiteral("Message %1 is longer than 255 characters; the .PLU file keeps the first 255.").arg(i + 1);
    putU16(bytes, qint16(plus.size()));
    for (tmk::TPlu p : plus) {
        p.BarcodeFlag = 0;   // reserved in this file
        bytes.append(tmk::encodePluManagerRecord(p));
    }
    for (int i = 0; i < 3; ++i)
        if (!putText(bytes, sheet.infoTexts[i]) && warnings)
            *warnings << QStringLiteral("Information text %1 is longer than 255 characters; the .PLU file keeps the first 255.").arg(i + 1);
    if (warnings && sheet.sixteenLines)
        *warnings << QStringLiteral("The .PLU file does not keep the 16-line message form.");
    return true;
}

bool decodePluBinary(PluSheet &sheet, const QByteArray &bytes, QString *error)
{
    auto fail = [&](const QString &why) {
        sheet.InitStringGrid();
        sheet.messages.clear();
        if (error)
            *error = why;
        return false;
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        sheet.InitStringGrid();
        sheet.messages.clear();
        Reader r(bytes);
        r.i16();   // the magic is not tested
        const int version = r.i16();
        const int m = r.i16();
        if (m > SheetRowCount)
            return fail(QStringLiteral("The file claims %1 messages; at most %2 are possible.").arg(m).arg(SheetRowCount));
        if (m > 0 && r.left() < qsizetype(m) * kTextRecord)
            return fail(QStringLiteral("The file ends inside its %1 messages.").arg(m));
        for (int i = 0; i < m; ++i)
            sheet.messages << r.text();
        const int n = r.i16();
        if (n < 0 || n > SheetRowCount)
            return fail(QStringLiteral("The file claims %1 PLUs; 0 to %2 are possible.").arg(n).arg(SheetRowCount));
        const bool old = version == kPluBinaryOldVersion || attempt == 1;
        const int size = old ? kPluBinaryOldRecordSize : tmk::PluManagerRecordSize;
        if (r.left() < qsizetype(n) * size) {
            if (!old && r.left() >= qsizetype(n) * kPluBinaryOldRecordSize)
                continue;   // read as old records
            return fail(QStringLiteral("The file ends inside its %1 PLU records.").arg(n));
        }
        QList<tmk::TPlu> plus;
        plus.reserve(n);
        bool sound = true;
        for (int i = 0; i < n && sound; ++i) {
            const QByteArray rec = r.take(size);
            tmk::TPlu p = old ? decodeOldRecord(rec, i + 1) : tmk::decodePluManagerRecord(rec);
            p.BarcodeFlag = 0;
            p.DateText.clear();
            sound = old || readsAsRecord(p);
            plus << p;
        }
        if (!sound)
            continue;
        if (old) {
            // The old record has no hotkey, PCS type, multi-label, rebate or later columns:
            // those cells keep their defaults.
            for (int i = 0; i < plus.size(); ++i) {
                sheet.ResetRows(i + 1, i + 1);
                const QString hotkey = sheet.cell(ColHotkey, i + 1);
                sheet.PluToGridRow(plus.at(i), i + 1);
                sheet.setCell(ColHotkey, i + 1, hotkey);
            }
            sheet.setPluCount(n);
        } else {
            sheet.loadRows(plus);
        }
        for (int i = 0; i < 3; ++i)
            sheet.infoTexts[i] = r.text();
        return true;
    }
    return fail(QStringLiteral("The PLU records can be read neither as version 255 nor as version 241."));
}

bool ReadPluBinary(PluSheet &sheet, const QString &path, QStringList *, QString *error)
{
    QByteArray bytes;
    if (!tmk::files::readAll(path, bytes, error))
        return false;
    QString why;
    if (!decodePluBinary(sheet, bytes, &why)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
        return false;
    }
    return true;
}

bool WritePluBinary(PluSheet &sheet, const QString &path, QString *error, QStringList *warnings)
{
    QByteArray bytes;
    if (!encodePluBinary(sheet, bytes, warnings, error))
        return false;
    return tmk::files::writeAtomic(path, bytes, error);
}

} // namespace itemdesk
