#pragma once
// Who a scale is: the 256 bytes a scale answers to the read of block FFFh of its ROM (command
// 14, sub-code 3), decoded once into a ScaleIdentity that TMK5824, Itemdesk and Tagsmith all
// read. The decode is pure; what a program keeps between scales (a sub-type no scale named, a
// map limit, the start values before the first identification) lives in that program's own
// apply, beside its own profile. The request itself is tmk::req::identify (core/scale_requests).
#include <QByteArray>
#include <QString>
#include <optional>

namespace tmk {

class TScaleBusComm;

constexpr quint16 kIdentificationBlock = 0xFFF;

struct ScaleIdentity {
    enum PluKind { Plu1024 = 0, Plu5120 = 1, PluNoLimit = 2 };

    int pluType = Plu1024;       // bytes 1..255 FFh..01h: 5120; bytes 1..6 "KN1.00": no limit
    QString family = QStringLiteral("KN");  // "KN"; with "KN1.00" "KT" when byte 8 is 'P', else "KM"
    // The message memory: 0 = 197 messages, 1 = 1221 (byte 0 AAh), 2 = 20000 (bytes 0 and 7
    // AAh), 3 = mapped messages (byte 8 = 02h, which wins over the others).
    int messageModel = 0;
    // Byte 9 = ABh: the scale states its message count itself (bytes 10 high, 11 low). Empty
    // for a scale that states none, never the count of the scale before.
    std::optional<int> statedCount;
    bool labelMemory3 = false;   // a scale without limit with byte 9 = AEh keeps labels in memory 3
    int subType = 0;             // 3 when byte 8 is 12h, 4 when it is 75h, else 0
    bool labelFlagA = true;      // byte 22 is not 01h: pictures in rows of 56 bytes, not 72
    bool labelFlagB = true;      // KT scales: bit 0 of byte 23; the others always
    bool labelFlagC = false;     // byte 24 = ACh
    bool newRebateTable = false; // byte 23 = 01h
    int nameLength = 36;         // bytes of a PLU name in the PLU record: byte 25, 36 when it is 0
    QByteArray raw;              // the 256 bytes as they came

    bool noLimit() const { return pluType == PluNoLimit; }
};

// The identity of an identification block; a block shorter than 256 bytes reads as if the
// missing bytes were 0.
ScaleIdentity decodeIdentity(const QByteArray &block);

// The descending pattern of bytes 1..255 (FFh, FEh .. 01h) that a 5120-PLU scale shows.
bool HasDescendingPattern(const QByteArray &block);
// Bytes 1..6 read "KN1.00": the scale has no PLU limit.
bool HasNoLimitVersion(const QByteArray &block);

// The 256 bytes of the identification read, or an empty array when no data record came (the
// transport's lastStatus() tells why). Kept for the self test's check; the runs take
// tmk::req::identify.
QByteArray ReadIdentificationBlock(TScaleBusComm &comm);

} // namespace tmk
