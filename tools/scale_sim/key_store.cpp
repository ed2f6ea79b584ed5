#include "key_store.h"

namespace scalesim {

namespace {

qint32 decodeKey(const QByteArray &b, int at, int lfcodeLen)
{
    const quint8 x = quint8(b[at]), y = quint8(b[at + 1]), z = quint8(b[at + 2]);
    if (x == 0xFF && y == 0xFF && z == 0xFF)
        return kNoKey;
    if (x == 0xAA && y == 0xAA)
        return 0xAAAA00 + z;
    const qint32 be = qint32(x) << 16 | qint32(y) << 8 | z;
    if (lfcodeLen > 6)
        return be;
    qint32 v = 0;
    for (quint8 byte : {x, y, z}) {
        if ((byte >> 4) > 9 || (byte & 0x0F) > 9)
            return be;
        v = v * 100 + (byte >> 4) * 10 + (byte & 0x0F);
    }
    return v;
}

} // namespace

QList<qint32> heldKeys(const SimScale &scale, int lfcodeLen)
{
    QList<qint32> keys(kHeldKeyCount, kNoKey);
    auto take = [&](int block, int firstKey, int count, int offset) {
        const QByteArray b = scale.block(kRom, block);
        for (int i = 0; i < count; ++i)
            keys[firstKey + i] = decodeKey(b, offset + 3 * i, lfcodeLen);
    };
    if (scale.model.plu == ScaleModel::PluUnlimited) {
        // One stream over three blocks: 84 keys, 4 spare bytes, 84 keys, 4 spare bytes, 56 keys.
        QByteArray stream = scale.block(kRom, 0x3F8) + scale.block(kRom, 0x3F9) + scale.block(kRom, 0x3FA);
        int at = 0;
        for (int k = 0; k < kHeldKeyCount; ++k) {
            if (k == 84 || k == 168)
                at += 4;
            keys[k] = decodeKey(stream, at, lfcodeLen);
            at += 3;
        }
    } else {
        take(0x1FD, 0, 84, 0);
        take(0x0FD, 84, 84, 0);
    }
    return keys;
}

} // namespace scalesim
