#pragma once
// What a scale holds of PLUs and messages, read back from its memory the way the scale reads
// it, so that a test can compare a scale with the sheet that was sent.
//
// PLU table: 64-byte slots, four to a block. A 1024-PLU scale keeps them in ROM blocks 512..767,
// a 5120-PLU scale also in 1024..2047 (its blocks 256 on), a scale without limit in a table of
// its own whose block number is the record's address. Records with command 11 are placed by the
// scale: each PLU replaces the one of the same LF code, or takes the first free slot. A price
// record (14/6) changes the price of the PLUs of its LF codes. A cleared slot reads FFh; a slot
// of zero bytes (the rest of a last block) is free as well.
//
// Messages: by number (commands 98 and 115 at the number, long texts through pointer records and
// command-121 text blocks), or in the 197 ROM blocks from the message base (312, 816 on
// unlimited scales) with the three shop texts after them. A clear of the message area also
// clears the numbered messages, a clear of the PLU area the table of an unlimited scale.
#include "command_table.h"
#include "core/records.h"

#include <QMap>
#include <array>
#include <tuple>

namespace scalesim {

constexpr int kPluBase = 512;
constexpr int kPluBaseExt = 1024;
int messageBase(const SimScale &scale);

struct PluTable {
    QMap<int, QByteArray> blocks;   // unlimited scales
};

// How the scale reads its records (its settings, not part of the records).
struct ReadOptions {
    int lfcodeLen = 6;
};

// The name bytes of a PLU record: 36 when the identification says so, else 30.
int nameLength(const ScaleModel &model);
// The slots of the PLU table in order.
QList<QByteArray> pluSlots(const SimScale &scale);
bool isFreeSlot(const QByteArray &slot);
// One record read back: weights divided by the unit's factor, the code as its digits without
// leading zeros, the message number from bytes 50 and 51.
tmk::TPlu decodePluRecord(const QByteArray &slot, int nameBytes, const ReadOptions &options = {});
// Every PLU the scale holds, in slot order.
QList<tmk::TPlu> heldPlus(const SimScale &scale, const ReadOptions &options = {});

// The text of a message block (FFh FFh as CR LF); empty for a blank block.
QByteArray decodeMessageBlock(const QByteArray &block);
// Non-empty messages by number from 0.
QMap<int, QByteArray> heldMessages(const SimScale &scale);
// The three shop texts after the 197 messages.
std::array<QByteArray, 3> heldShopTexts(const SimScale &scale);

void registerPluCommands(CommandTable &table);

// The PLU manager's side tables as the scale holds them (itemdesk_commands.cpp): departments
// as (flags, id, name, CGST x 100, SGST x 100) by id, and the 70 bytes of package types.
QList<std::tuple<int, int, QByteArray, int, int>> heldDepartments(SimScale &scale);
QByteArray heldPackageTypes(SimScale &scale);
// Nutrition values by PLU: the LF code bytes in hex, the name, NRV x 100 (8000h: the PLU has the
// nutrient) and content words of nutrients 1..12; and the nutrient list (name, unit).
struct HeldNutrition {
    QByteArray lfBytes;
    QByteArray name;
    QList<int> nrv, content;
};
QList<HeldNutrition> heldNutrition(SimScale &scale);
QList<QPair<QByteArray, int>> heldNutrients(SimScale &scale);

} // namespace scalesim
