/*
 * Builds the 261-byte scale record with its sum, and wraps any record in the serial frame and
 * back. BuildRecord and SetRecordSum prepare a record; EncodeFrame turns it into frame bytes, and
 * DecodeFrame restores it and checks its sum. The BCD helpers give the digit bytes records carry.
 */
#include "scale_record.h"

#include <cstring>

namespace tmk::wire {

quint16 RecordSum(const quint8 *bytes, int count)
{
    // Summed in 32 bits and truncated to 16, so the sum wraps modulo 65536.
    quint32 sum = 0;
    for (int i = 0; i < count; ++i)
        sum += bytes[i];
    return quint16(sum);
}

void SetRecordSum(quint8 *record, int length)
{
    const quint16 sum = RecordSum(record, length - 2);
    // Low byte first, in the record's last two bytes.
    record[length - 2] = quint8(sum);
    record[length - 1] = quint8(sum >> 8);
}

bool RecordSumOk(const quint8 *record, int length)
{
    const quint16 sum = RecordSum(record, length - 2);
    return record[length - 2] == quint8(sum) && record[length - 1] == quint8(sum >> 8);
}

void BuildRecord(quint8 *record, quint8 command, quint16 address, const quint8 *data)
{
    record[0] = command;
    // Address low byte first; data must point at 256 readable bytes.
    record[1] = quint8(address);
    record[2] = quint8(address >> 8);
    std::memcpy(record + kDataOffset, data, kDataSize);
    SetRecordSum(record);
}

int FrameLength(int recordLength)
{
    // One start byte, the record, one top-bit byte per started group of seven, then end and
    // trailer: 261 bytes give 1 + 261 + 38 + 2 = 302.
    return 1 + recordLength + (recordLength + 6) / 7 + 2;
}

int RecordLengthForFrame(int inner)
{
    // Every group is its bytes plus one byte of top bits; a group of no bytes cannot occur.
    if (inner < 2 || inner % 8 == 1)
        return 0;
    return inner - (inner + 7) / 8;
}

int EncodeFrame(const quint8 *record, int length, quint8 *frame)
{
    const int total = FrameLength(length);
    std::memset(frame, 0, size_t(total));
    frame[0] = kFrameStart;
    int pos = 1;
    for (int g = 0; g * 7 < length; ++g) {
        const int n = qMin(7, length - g * 7);
        // Bit 7 of the top-bit byte is always set, like every byte between start and end, so none
        // of them is 03h or 04h; bit k carries bit 7 of the group's byte k.
        quint8 top = 0x80;
        for (int k = 0; k < n; ++k) {
            const quint8 b = record[g * 7 + k];
            frame[pos++] = quint8(b | 0x80);
            if (b & 0x80)
                top |= quint8(1 << k);
        }
        frame[pos++] = top;
    }
    frame[pos++] = kFrameEnd;
    frame[pos++] = kFrameTrailer;
    return pos;
}

bool DecodeFrame(const quint8 *frame, int length, quint8 *record)
{
    int pos = 1;
    for (int g = 0; g * 7 < length; ++g) {
        const int n = qMin(7, length - g * 7);
        // The group's top-bit byte follows its n bytes, so a short last group is read the same
        // way.
        const quint8 top = frame[pos + n];
        for (int k = 0; k < n; ++k)
            record[g * 7 + k] = quint8((frame[pos + k] & 0x7F) | ((top >> k) & 1) << 7);
        pos += n + 1;
    }
    return RecordSumOk(record, length);
}

void NumberToBcd(qint32 value, int digits, quint8 *out)
{
    // digits / 2 bytes, filled from the last: 12345678 with 8 digits gives 12h 34h 56h 78h.
    for (int i = digits / 2 - 1; i >= 0; --i) {
        const qint32 pair = value % 100;
        out[i] = quint8(pair / 10 * 16 + pair % 10);
        value /= 100;
    }
}

quint8 TwoDigitsToBcd(int value)
{
    const int pair = value % 100;
    return quint8(pair / 10 * 16 + pair % 10);
}

void PutSerialBcd(quint32 serial, quint8 *out)
{
    quint8 bcd[4];
    NumberToBcd(qint32(serial), 8, bcd);
    // Reversed so the least significant pair comes first: 12345678 goes out as 78h 56h 34h 12h.
    for (int i = 0; i < 4; ++i)
        out[i] = bcd[3 - i];
}

} // namespace tmk::wire
