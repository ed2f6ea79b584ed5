/*
 * Packs and unpacks the scale's 261-byte records and their serial frames. makeRecord stamps a
 * little-endian 16-bit sum at bytes 259..260, which recordSumOk rechecks. decodeFrame works out
 * the record length from the inner size, rebuilds each byte from its low seven bits and its
 * group's top-bit byte, then checks the sum. encodeReplyFrame does the reverse for replies.
 */
#include "bus_codec.h"
#include "sim_bcd.h"

namespace scalesim::bus {

quint16 recordSum(const QByteArray &record)
{
    quint32 sum = 0;
    // Stops two bytes short so the stated sum bytes stay out of it; a record under three bytes
    // sums to 0.
    for (qsizetype i = 0; i + 2 < record.size(); ++i)
        sum += quint8(record[i]);
    return quint16(sum);
}

bool recordSumOk(const QByteArray &record)
{
    const qsizetype n = record.size();
    if (n < 3)
        return false;
    const quint16 stated = quint16(quint8(record[n - 2]) | quint8(record[n - 1]) << 8);
    return stated == recordSum(record);
}

QByteArray makeRecord(quint8 command, quint16 address, const QByteArray &data)
{
    QByteArray r(kRecordSize, '\0');
    r[0] = char(command);
    r[1] = char(address & 0xFF);
    r[2] = char(address >> 8);
    // Longer data is cut; shorter data leaves zero bytes, which still count in the sum.
    const QByteArray d = data.left(kDataSize);
    r.replace(3, d.size(), d);
    const quint16 sum = recordSum(r);
    r[kSumOffset] = char(sum & 0xFF);
    r[kSumOffset + 1] = char(sum >> 8);
    return r;
}

// Every seven record bytes (the sum bytes included: they make the last group of a 261-byte
// record, with bits 0 and 1 of its top-bit byte) are followed by the byte of their top bits.
int innerFrameLength(int length) { return length + (length + 6) / 7; }

int frameLength(int length) { return innerFrameLength(length) + 3; }

int recordLengthFor(int inner)
{
    // Inner size grows strictly with length, so at most one length matches; e.g. 299 gives 261,
    // since 261 + 267 / 7 = 261 + 38.
    for (int length = 3; length <= 400; ++length)
        if (innerFrameLength(length) == inner)
            return length;
    return 0;
}

QByteArray decodeFrame(const QByteArray &inner, bool *sumOk)
{
    const int length = recordLengthFor(int(inner.size()));
    QByteArray r(length, '\0');
    int pos = 0;
    for (int first = 0; first < length; first += 7) {
        const int n = qMin(7, length - first);
        // The top-bit byte follows its group of up to seven; its bit k becomes bit 7 of the
        // group's k-th byte.
        const quint8 top = quint8(inner[pos + n]);
        for (int k = 0; k < n; ++k)
            r[first + k] = char((quint8(inner[pos + k]) & 0x7F) | ((top >> k) & 1) << 7);
        pos += n + 1;
    }
    if (sumOk)
        *sumOk = length > 0 && recordSumOk(r);
    return r;
}

QByteArray encodeReplyFrame(const QByteArray &record)
{
    QByteArray f(1, char(kFrameStart));
    const int length = int(record.size());
    for (int first = 0; first < length; first += 7) {
        const int n = qMin(7, length - first);
        // The top-bit byte gets bit 7 too, so no inner byte can equal 03h or 04h.
        quint8 top = 0x80;
        for (int k = 0; k < n; ++k) {
            const quint8 b = quint8(record[first + k]);
            f.append(char(b | 0x80));
            top |= quint8((b >> 7) << k);
        }
        f.append(char(top));
    }
    f.append(char(kFrameEnd));
    return f;
}

QByteArray serialBcd(quint32 serial)
{
    return toBcdLowFirst(serial, 4);
}

} // namespace scalesim::bus
