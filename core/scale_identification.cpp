/*
 * Decodes the 256-byte identification block into a ScaleIdentity and reads that block through
 * req::readBlock. The no-limit version text is tested before the descending 5120 pattern.
 */
#include "scale_identification.h"

#include "core/scale_packing.h"
#include "core/scale_requests.h"

namespace tmk {

ScaleIdentity decodeIdentity(const QByteArray &block)
{
    ScaleIdentity id;
    // Padded with zeros to 256 bytes so that every fixed offset below can be read.
    id.raw = block.left(256);
    if (id.raw.size() < 256)
        id.raw.append(QByteArray(256 - id.raw.size(), '\0'));
    const auto at = [&](int i) { return quint8(id.raw.at(i)); };
    if (HasNoLimitVersion(id.raw)) {
        id.pluType = ScaleIdentity::PluNoLimit;
        id.family = at(8) == 'P' ? QStringLiteral("KT") : QStringLiteral("KM");
        id.labelMemory3 = at(9) == 0xAE;
    } else {
        id.pluType = HasDescendingPattern(id.raw) ? ScaleIdentity::Plu5120 : ScaleIdentity::Plu1024;
    }
    // Byte 8 = 02h is tested after byte 0, so it overrides models 1 and 2.
    if (at(0) == 0xAA)
        id.messageModel = at(7) == 0xAA ? 2 : 1;
    if (at(8) == 0x02)
        id.messageModel = 3;
    if (at(8) == 0x12)
        id.subType = 3;
    else if (at(8) == 0x75)
        id.subType = 4;
    if (at(9) == 0xAB)
        id.statedCount = ReadBlockWord(reinterpret_cast<const quint8 *>(id.raw.constData()), 10);
    id.labelFlagA = at(22) != 0x01;
    // Only the KT family takes bit 0 of byte 23; KM and KN are always true.
    id.labelFlagB = id.family == QLatin1String("KT") ? (at(23) & 1) != 0 : true;
    id.labelFlagC = at(24) == 0xAC;
    id.newRebateTable = at(23) == 0x01;
    if (at(25) != 0)
        id.nameLength = at(25);
    return id;
}

bool HasDescendingPattern(const QByteArray &block)
{
    if (block.size() < 256)
        return false;
    // At i = 0 byte 1 must be 255; at i = 254 byte 255 must be 1.
    for (int i = 0; i < 255; ++i)
        if (quint8(block[1 + i]) != 255 - i)
            return false;
    return true;
}

bool HasNoLimitVersion(const QByteArray &block)
{
    return block.size() >= 7 && block.mid(1, 6) == "KN1.00";
}

QByteArray ReadIdentificationBlock(TScaleBusComm &comm)
{
    return req::readBlock(comm, kIdentificationBlock).value_or(QByteArray());
}

} // namespace tmk
