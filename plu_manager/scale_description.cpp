/*
 * Fills a ScaleDescription from a scale's identity, either requested over the bus by IdentifyScale
 * or decoded from a raw block. ApplyIdentification copies the identity's fields and derives how
 * many code-table entries the scale can use, and messageCapacity turns the message model into a
 * record count.
 */
#include "scale_description.h"

#include "core/scale_requests.h"

namespace itemdesk {

int ScaleDescription::messageCapacity() const
{
    // Model 4 returns its stated map limit (1792 by default); models 0, 3 and any other value
    // return 197.
    switch (messageModel) {
    case 1: return 1221;
    case 2: return 20000;
    case 4: return mapLimit;
    default: return 197;
    }
}

void ApplyIdentification(ScaleDescription &d, const tmk::ScaleIdentity &id, int codeTableCount)
{
    d.memoryType = id.pluType;
    d.familyCode = id.family;
    // A stated count makes model 4 whatever the other bytes say.
    d.messageModel = id.statedCount ? 4 : id.messageModel;
    // A scale that names no sub-type keeps the one known before.
    if (id.subType != 0)
        d.fontSubType = id.subType;
    if (id.statedCount)
        d.mapLimit = *id.statedCount;
    d.newRebateTable = id.newRebateTable;
    d.pluRecordSize = id.nameLength;
    // On memory type 0 the count is capped, so a 2000-entry table gives 1500.
    d.usableLibraryCodes = d.memoryType == 0 ? qMin(1500, codeTableCount) : codeTableCount;
}

void ApplyIdentification(ScaleDescription &d, const QByteArray &block, int codeTableCount)
{
    ApplyIdentification(d, tmk::decodeIdentity(block), codeTableCount);
}

bool IdentifyScale(tmk::TScaleBusComm &comm, ScaleDescription &d, int codeTableCount)
{
    // Set before the request, so a scale that does not answer leaves the size at 36.
    d.pluRecordSize = 36;
    const std::optional<tmk::ScaleIdentity> id = tmk::req::identify(comm);
    if (!id)
        return false;
    ApplyIdentification(d, *id, codeTableCount);
    return true;
}

} // namespace itemdesk
