/*
 * Turns a list of key LF codes into the command-2 records a scale's key table takes, and reads one
 * key block's bytes back into codes. keyRecords picks the block layout, packKeys packs each key
 * into 3 bytes, and readKeyBlock unpacks 3-byte entries. lfcodeLen is handed unchanged to both
 * packer and unpacker.
 */
#include "key_records.h"

#include "core/plu_wire.h"
#include "core/scale_packing.h"

#include <algorithm>
#include <cstring>

namespace tmk::wire {

namespace {

QByteArray packKeys(const QList<qint32> &codes, int first, int count, int lfcodeLen)
{
    QByteArray out;
    for (int k = first; k < first + count; ++k) {
        // The packers clear 5 bytes. A code the key cannot carry as itself goes as 0 (a free
        // key), never wrapped into another PLU's code.
        quint8 b[5] = {};
        if (!PackKeyCode(k < codes.size() ? std::max(codes[k], 0) : 0, lfcodeLen, b))
            std::memset(b, 0, 3);
        out.append(reinterpret_cast<const char *>(b), 3);
    }
    return out;
}

} // namespace

std::optional<qint32> keyValue(const QByteArray &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    // A text that toLongLong rejects, or one above FFFFFFh, gives nullopt, while " -5 " gives 0.
    if (!ok || v > kLargestKeyCode)
        return std::nullopt;
    return qint32(std::max<qint64>(v, 0));
}

QByteArray keyRecords(const QList<qint32> &codes, bool unlimited, int lfcodeLen)
{
    QByteArray image;
    if (unlimited) {
        const QByteArray gap(4, '\0');
        // Each of the first two parts is 84 × 3 + 4 = 256 bytes, so every record starts on a part
        // boundary. The third part holds the last 56 keys, 168 bytes, and the third record gets
        // just those.
        const QByteArray stream = packKeys(codes, 0, kKeysPerRecord, lfcodeLen) + gap
                                  + packKeys(codes, kKeysPerRecord, kKeysPerRecord, lfcodeLen) + gap
                                  + packKeys(codes, 2 * kKeysPerRecord, kKeyCount - 2 * kKeysPerRecord, lfcodeLen);
        for (int r = 0; r < 3; ++r)
            image += record(2, quint16(kUnlimitedKeyBlock + r), stream.mid(256 * r, 256));
        return image;
    }
    image += record(2, kFirstKeyBlock, packKeys(codes, 0, kKeysPerRecord, lfcodeLen));
    image += record(2, kSecondKeyBlock, packKeys(codes, kKeysPerRecord, kKeysPerRecord, lfcodeLen));
    return image;
}

QList<qint32> readKeyBlock(const QByteArray &data, int lfcodeLen)
{
    QList<qint32> codes;
    // The bound 3 * e + 2 < size drops a trailing entry shorter than 3 bytes.
    for (int e = 0; e < kKeysPerRecord && 3 * e + 2 < data.size(); ++e)
        codes << UnpackLfCode(reinterpret_cast<const quint8 *>(data.constData()) + 3 * e, lfcodeLen);
    return codes;
}

} // namespace tmk::wire
