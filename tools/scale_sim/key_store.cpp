#include "key_store.h"
#include "sim_bcd.h"

namespace scalesim {

namespace {

qint32 decodeKey(const QByteArray &b, int at, int lfcodeLen)
{
    const auto *p = reinterpret_cast<const quint8 *>(b.constData()) + at;
    if (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF)
        return kNoKey;
    // Bytes that are no BCD read as the 24-bit number they make.
    const qint32 lf = readLf(p, lfcodeLen);
    return lf >= 0 ? lf : readLf(p, 7);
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
