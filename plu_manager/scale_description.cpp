#include "scale_description.h"

#include "core/scale_identification.h"
#include "core/scale_packing.h"

namespace itemdesk {

int ScaleDescription::messageCapacity() const
{
    switch (messageModel) {
    case 1: return 1221;
    case 2: return 20000;
    case 4: return mapLimit;
    default: return 197;
    }
}

void ApplyIdentification(ScaleDescription &d, const QByteArray &block, int codeTableCount)
{
    const auto at = [&](int i) { return quint8(block.at(i)); };
    const bool noLimit = tmk::HasNoLimitVersion(block);
    d.memoryType = noLimit ? 2 : tmk::HasDescendingPattern(block) ? 1 : 0;
    d.familyCode = !noLimit ? QStringLiteral("KN") : at(8) == 80 ? QStringLiteral("KT") : QStringLiteral("KM");
    // Later rules override earlier ones.
    d.messageModel = 0;
    if (at(0) == 0xAA)
        d.messageModel = 1;
    if (at(0) == 0xAA && at(7) == 0xAA)
        d.messageModel = 2;
    if (at(8) == 2)
        d.messageModel = 3;
    if (at(9) == 0xAB)
        d.messageModel = 4;
    if (at(8) == 18)
        d.fontSubType = 3;
    else if (at(8) == 117)
        d.fontSubType = 4;
    if (d.messageModel == 4)
        d.mapLimit = tmk::ReadBlockWord(reinterpret_cast<const quint8 *>(block.constData()), 10);
    d.newRebateTable = at(23) == 1;
    d.pluRecordSize = at(25) != 0 ? at(25) : 36;
    d.usableLibraryCodes = d.memoryType == 0 ? qMin(1500, codeTableCount) : codeTableCount;
}

bool IdentifyScale(tmk::TScaleBusComm &comm, ScaleDescription &d, int codeTableCount)
{
    d.pluRecordSize = 36;
    const QByteArray block = tmk::ReadIdentificationBlock(comm);
    if (block.isEmpty())
        return false;
    ApplyIdentification(d, block, codeTableCount);
    return true;
}

} // namespace itemdesk
