#pragma once
// The PLU manager's reading of a scale's identification block: its scale description, which
// every download, upload and message run of the PLU manager decides by.
#include "core/scale_identification.h"

#include <QByteArray>
#include <QString>

namespace tmk {
class TScaleBusComm;
}

namespace itemdesk {

struct ScaleDescription {
    int memoryType = 0;            // 0 = 1024 PLUs, 1 = 5120 PLUs, 2 = the no-limit family
    QString familyCode;            // "KN", "KT" or "KM"; before the first identification [Version] Type
    int messageModel = 0;          // 0..4
    int fontSubType = 0;           // 0 (none yet), 3 or 4; kept when the scale names none
    int mapLimit = 1792;           // messages of a model-4 scale (bits of its message-usage map)
    bool newRebateTable = false;
    int pluRecordSize = 36;
    int usableLibraryCodes = 0;    // entries of the scale-font code table the scale can take

    // The number of message records the model takes.
    int messageCapacity() const;
};

// The description from the scale's identity (or the 256 bytes of block FFFh); `codeTableCount`
// is the number of entries of the scale-font code table.
void ApplyIdentification(ScaleDescription &d, const tmk::ScaleIdentity &identity, int codeTableCount);
void ApplyIdentification(ScaleDescription &d, const QByteArray &block, int codeTableCount);

// Reads the identification block through the shared exchange and applies it. False when no
// answer came; the PLU record size is then 36 and nothing else changes.
bool IdentifyScale(tmk::TScaleBusComm &comm, ScaleDescription &d, int codeTableCount);

} // namespace itemdesk
