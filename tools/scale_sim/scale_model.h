#pragma once
// What a simulated scale says about itself: the identification block (block FFFh of its ROM)
// and the firmware word, for every model the PC programs tell apart.
#include <QByteArray>
#include <QString>
#include <optional>

namespace scalesim {

struct ScaleModel {
    enum Plu { Plu1024, Plu5120, PluUnlimited };
    enum Family { KN, KT, KM };
    enum Messages { Msg197, Msg1221, Msg20000, MsgMapped };

    Plu plu = Plu1024;
    Family family = KN;          // 1024 and 5120 scales are KN; unlimited ones KT or KM
    Messages messages = Msg197;
    int statedMessages = 0;      // > 0: the scale states its message count (byte 9 = ABh)
    int subType = 0;             // 0, 3 or 4
    int nameLength = 0;          // byte 25; 0 = the PLU name keeps 36 bytes
    bool labelFlagA = true;      // byte 22 = 01h clears it
    bool labelFlagC = false;     // byte 24 = ACh sets it
    int byte23 = 0;              // bit 0: label flag B of KT scales; 01h: the new rebate table
    quint16 firmwareWord = 0x1560;
    bool labelMemory3 = false;   // an unlimited scale with byte 9 = AEh (label memory type 3)
    bool usageMaps = true;       // false: the PLU- and message-usage map reads (14/17, 14/18, 120)
                                 // are acknowledged, as by a scale that does not know them

    // Checks that the choices fit in one identification block (byte 8 carries only one of
    // the family KT, the mapped messages and the sub-type; a 5120 scale's block is the fixed
    // descending pattern). Returns an empty text when they do.
    QString conflict() const;
    // The 256 data bytes answering a read of ROM block FFFh.
    QByteArray identificationBlock() const;
    // How the scale keeps its label formats: 1 with the 5120 pattern; 2 or 3 (byte 9 = AEh) on
    // unlimited scales; 0 otherwise.
    int labelMemoryType() const;

    // Sets one key of a scale description ("plu", "family", "messages", "stated", "subtype",
    // "name", "flaga", "flagc", "byte23", "firmware", "labelmem3", "maps"). Returns false for an unknown
    // key or a bad value.
    bool set(const QString &key, const QString &value);
};

// A whole number of a scale description or an option: decimal, or hexadecimal after "$" or "0x",
// with an optional sign and blanks around it. Nothing for any other text or a value beyond int.
std::optional<int> parseNumber(const QString &text);

} // namespace scalesim
