/*
 * Writes and reads the binary PLU file. encodePluFile lays out the header, the 256-byte message
 * texts, the count, the fixed-size records and the three information texts. decodePluFile checks
 * that same layout against the counts the file states before it reads any part. Both hand the
 * records to forEachChunk, and each chunk packs or unpacks only its own index range of one buffer
 * or list that is sized beforehand.
 */
#include "plu_file.h"

#include "core/base/parallel_chunks.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <limits>

namespace tmk::wire {

namespace {

// Low byte first, so kPluFileMagic goes out as the bytes "PL". Bits above 16 are dropped.
void put16(QByteArray &out, int v)
{
    out.append(char(v));
    out.append(char(v >> 8));
}

// -1 when the two bytes at pos are not both inside b, so a missing value can be told from a stored
// 0.
int at16(const QByteArray &b, qsizetype pos)
{
    return pos >= 0 && pos + 2 <= b.size() ? int(quint8(b[pos]) | quint8(b[pos + 1]) << 8) : -1;
}

// Cut to 256 bytes and padded with 00h, so every text fills exactly its slot.
QByteArray text256(const QByteArray &t) { return t.left(kPluFileTextSize).leftJustified(kPluFileTextSize, '\0'); }

qint32 le32(const QByteArray &r, int at) { return qFromLittleEndian<qint32>(r.constData() + at); }
// The eight bytes are the double's bit pattern; memcpy carries them over without reading the
// integer as a double.
double leF64(const QByteArray &r, int at)
{
    const quint64 bits = qFromLittleEndian<quint64>(r.constData() + at);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
// The text up to the first 00h, or the whole field when it has none.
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

// A file of this many records or more is packed and unpacked on up to four threads.
constexpr int MinChunkRecords = 2048;
constexpr int MaxChunks = 4;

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
    // The same sum as pluFileSize: 8 bytes for the mark, version, M and N, then M messages plus
    // three information texts, then N records.
    out.reserve(8 + kPluFileTextSize * (file.messages.size() + 3)
                + qsizetype(pluFileRecordSize(file.version)) * file.plus.size());
    put16(out, kPluFileMagic);
    put16(out, file.version);
    put16(out, int(file.messages.size()));
    for (const QByteArray &m : file.messages)
        out += text256(m);
    put16(out, int(file.plus.size()));
    // The records, each of the version's size, packed in place on several threads for a large
    // file.
    const qsizetype first = out.size();
    const int size = pluFileRecordSize(file.version);
    const int count = file.plus.size() > std::numeric_limits<int>::max() ? 0 : int(file.plus.size());
    // The buffer is sized before the threads start, so no chunk's write can move it; each chunk
    // fills only its own records.
    out.resize(first + qsizetype(size) * count);
    char *const records = out.data() + first;
    forEachChunk(
        count, MinChunkRecords,
        [&](int, int from, int to) {
            for (int i = from; i < to; ++i) {
                uchar *const at = reinterpret_cast<uchar *>(records + qsizetype(i) * size);
                // Any version other than 251 is packed as Itemdesk's record.
                if (file.version == kPluFileTmk5824)
                    encodePluRecordAt(at, file.plus[i]);
                else
                    encodePluManagerRecordAt(at, file.plus[i]);
            }
        },
        MaxChunks);
    for (const QByteArray &info : file.info)
        out += text256(info);
    return out;
}

int pluFileVersion(const QByteArray &bytes) { return at16(bytes, 2); }

qsizetype pluFileSize(int messageCount, int pluCount, int version)
{
    return 8 + qsizetype(kPluFileTextSize) * (qMax(0, messageCount) + 3)
           + qsizetype(pluFileRecordSize(version)) * qMax(0, pluCount);
}

PluFileRead::Fault pluFileHeaderFault(const QByteArray &bytes)
{
    // Input shorter than two bytes that is still a prefix of "PL" (empty or "P") counts as ending
    // in the header, not as lacking the mark.
    if (!bytes.startsWith("PL") && !(bytes.size() < 2 && QByteArray("PL").startsWith(bytes)))
        return PluFileRead::NoMark;
    return bytes.size() < 6 ? PluFileRead::EndsInHeader : PluFileRead::None;
}

PluFileRead decodePluFile(const QByteArray &bytes, int recordVersion, PluFile &file, RecordTexts texts)
{
    file = PluFile();
    PluFileRead read;
    read.size = bytes.size();
    // statedSize grows with each count read, so a refusal reports the size the file stated up to
    // the part it lacks.
    read.statedSize = 6;
    if ((read.fault = pluFileHeaderFault(bytes)) != PluFileRead::None)
        return read;
    const int size = pluFileRecordSize(recordVersion);
    read.messageCount = at16(bytes, 4);
    // Each part is there whole, or the file is refused with the first part it lacks.
    qsizetype pos = 6 + qsizetype(read.messageCount) * kPluFileTextSize;
    read.statedSize = pos + 2;
    if (bytes.size() < pos)
        read.fault = PluFileRead::EndsInMessages;
    else if (bytes.size() < pos + 2)
        read.fault = PluFileRead::EndsInCount;
    if (read.fault != PluFileRead::None)
        return read;
    read.pluCount = at16(bytes, pos);
    // With M 2, N 3 and the 136-byte record: 8 + 256·5 + 136·3 = 1696 bytes, with the information
    // texts starting at 928.
    read.statedSize = pluFileSize(read.messageCount, read.pluCount, recordVersion);
    const qsizetype infoAt = read.statedSize - 3 * kPluFileTextSize;
    // A record version this system does not know (size 0) is refused here as ending in its
    // records.
    if (size == 0 || bytes.size() < infoAt)
        read.fault = PluFileRead::EndsInRecords;
    else if (bytes.size() < read.statedSize)
        read.fault = PluFileRead::EndsInInfo;
    else if (bytes.size() > read.statedSize)
        read.fault = PluFileRead::Longer;
    if (read.fault != PluFileRead::None)
        return read;
    // The version comes from the bytes, not from recordVersion, so a caller can compare the two.
    file.version = pluFileVersion(bytes);
    file.messages.reserve(read.messageCount);
    pos = 6;
    for (int j = 0; j < read.messageCount; ++j, pos += kPluFileTextSize)
        file.messages << bytes.mid(pos, kPluFileTextSize);
    pos += 2;
    // The records decoded in place on several threads for a large file; each is read where it
    // stands in the bytes, without a copy of its own.
    file.plus.resize(read.pluCount);
    TPlu *const plus = file.plus.data();
    const qsizetype recordsAt = pos;
    forEachChunk(
        read.pluCount, MinChunkRecords,
        [&](int, int from, int to) {
            for (int i = from; i < to; ++i) {
                // fromRawData only views bytes, which outlive the loop; with RecordTexts::Viewed
                // the decoded texts keep pointing into them.
                const QByteArray r = QByteArray::fromRawData(bytes.constData() + recordsAt + qsizetype(i) * size, size);
                plus[i] = recordVersion == kPluFileOld      ? decodeOldRecord(r, i + 1)
                          : recordVersion == kPluFileTmk5824 ? decodePluRecord(r, texts)
                                                             : decodePluManagerRecord(r, texts);
            }
        },
        MaxChunks);
    pos += qsizetype(size) * read.pluCount;
    for (QByteArray &info : file.info) {
        info = bytes.mid(pos, kPluFileTextSize);
        pos += kPluFileTextSize;
    }
    return read;
}

} // namespace tmk::wire
