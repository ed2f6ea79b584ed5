#include "plu_file.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace tmk::wire {

namespace {

void put16(QByteArray &out, int v)
{
    out.append(char(v));
    out.append(char(v >> 8));
}

int at16(const QByteArray &b, qsizetype pos)
{
    return pos >= 0 && pos + 2 <= b.size() ? int(quint8(b[pos]) | quint8(b[pos + 1]) << 8) : -1;
}

QByteArray text256(const QByteArray &t) { return t.left(kPluFileTextSize).leftJustified(kPluFileTextSize, '\0'); }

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

// The 112-byte record of version 241; `row` from 1 is its LF code.
TPlu decodeOldRecord(const QByteArray &r, int row)
{
    TPlu p;
    p.Name = cText(r, 0, 40).left(PluNameMax);
    p.LfCode = row;
    p.Code = cText(r, 41, 11).left(PluCodeMax);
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

} // namespace

int pluFileRecordSize(int version)
{
    switch (version) {
    case kPluFileOld: return 112;
    case kPluFileTmk5824: return PluRecordSize;
    case kPluFileItemdesk: return PluManagerRecordSize;
    default: return 0;
    }
}

QByteArray encodePluFile(const PluFile &file)
{
    QByteArray out;
    out.reserve(8 + kPluFileTextSize * (file.messages.size() + 3)
                + qsizetype(pluFileRecordSize(file.version)) * file.plus.size());
    put16(out, kPluFileMagic);
    put16(out, file.version);
    put16(out, int(file.messages.size()));
    for (const QByteArray &m : file.messages)
        out += text256(m);
    put16(out, int(file.plus.size()));
    for (const TPlu &p : file.plus)
        out += file.version == kPluFileTmk5824 ? encodePluRecord(p) : encodePluManagerRecord(p);
    for (const QByteArray &info : file.info)
        out += text256(info);
    return out;
}

int pluFileVersion(const QByteArray &bytes) { return at16(bytes, 2); }

PluFileRead decodePluFile(const QByteArray &bytes, int recordVersion, PluFile &file)
{
    file = PluFile();
    file.version = pluFileVersion(bytes);
    PluFileRead read;
    read.messageCount = std::max(0, at16(bytes, 4));
    qsizetype pos = 6;
    if (at16(bytes, 4) < 0 || bytes.size() - pos < qsizetype(read.messageCount) * kPluFileTextSize) {
        read.fault = PluFileRead::EndsInMessages;
        return read;
    }
    for (int j = 0; j < read.messageCount; ++j, pos += kPluFileTextSize)
        file.messages << bytes.mid(pos, kPluFileTextSize);
    // Bytes of the count that the file ends before are 0: a file that ends right after its
    // messages holds no PLUs.
    const int n = pos + 2 <= bytes.size() ? at16(bytes, pos) : pos < bytes.size() ? quint8(bytes[pos]) : 0;
    read.pluCount = std::max(0, n);
    pos += 2;
    read.recordBytes = std::max<qsizetype>(0, bytes.size() - pos);
    const int size = pluFileRecordSize(recordVersion);
    if (n < 0 || size == 0 || read.recordBytes < qsizetype(read.pluCount) * size) {
        read.fault = PluFileRead::EndsInRecords;
        return read;
    }
    file.plus.reserve(read.pluCount);
    for (int i = 0; i < read.pluCount; ++i, pos += size) {
        const QByteArray r = bytes.mid(pos, size);
        file.plus << (recordVersion == kPluFileOld        ? decodeOldRecord(r, i + 1)
                      : recordVersion == kPluFileTmk5824 ? decodePluRecord(r)
                                                         : decodePluManagerRecord(r));
    }
    for (QByteArray &info : file.info) {
        info = bytes.mid(pos, kPluFileTextSize);
        pos += kPluFileTextSize;
    }
    return read;
}

} // namespace tmk::wire
