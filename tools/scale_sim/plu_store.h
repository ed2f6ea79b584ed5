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
// Block b of the PLU table (four slots) as the scale holds it, and its replacement, wherever the
// scale's model keeps its table.
QByteArray pluTableBlock(SimScale &scale, int b);
void setPluTableBlock(SimScale &scale, int b, const QByteArray &bytes);
bool isFreeSlot(const QByteArray &slot);

// One PLU slot as the scale holds it: each field of the 64 bytes at its place, numbers read from
// their packed form (-1 for a BCD field whose bytes are no BCD), nothing mapped to a program's
// PLU. The functions below read the fields the way the scale uses them.
struct HeldPlu {
    QByteArray name;          // the name bytes (30 or 36) without trailing blank characters (20h, 00h)
    QByteArray nameArea;      // bytes 0..35 as they stand
    qint32 lfCode = 0;        // 36..38
    quint8 multiLabel = 0;    // 39
    quint8 rebateByte = 0;    // 40: 0..127, a negative rebate as its magnitude | 80h
    int dept = 0;             // 41: 2 BCD digits
    quint8 barcodeByte = 0;   // 42
    qint64 unitPrice = 0;     // 43..46: 8 BCD digits
    int weightUnit = 0;       // 47, low nibble
    int pcsType = 0;          // 47, high nibble
    quint16 shelfWord = 0;    // 48..49, low byte first; bit 15 marks a negative shelf time
    quint8 message1 = 0;      // 50
    quint8 message2 = 0;      // 51: the second message, or the first message's high byte
    qint64 fixedCount = 0;    // 52..54: 6 BCD digits, the weight times the unit's factor
    quint8 packageByte = 0;   // 55: package code plus tolerance
    QByteArray tareBytes;     // 56..58 as they stand
    qint64 tareCount = 0;     // 56..58 read as 6 BCD digits, the tare times the unit's factor
    QByteArray code;          // 59..63: the 10 BCD digits, leading zeros dropped

    int rebate() const { return rebateByte & 0x80 ? -(rebateByte & 0x7F) : rebateByte; }
    int shelfTime() const { return shelfWord & 0x8000 ? -(shelfWord & 0x7FFF) : shelfWord; }
    int messageNo() const { return message1 | message2 << 8; }   // both bytes as one number
    // 0..3 from bits 7..6; A0h..BFh type 5; 20h..27h type 4.
    int packageType() const;
    int tolerance() const { return packageByte & 0x1F; }
    // The weights in the PLU's unit: the counts divided by the unit's factor.
    double fixedWeight() const;
    double tare() const;
};
// The weight unit's factor: 1000 for kilogram and pound, 10 for ounce, 1 otherwise.
int weightFactor(int weightUnit);
// One record read back; the LF code as a scale with `options` reads it.
HeldPlu decodePluRecord(const QByteArray &slot, int nameBytes, const ReadOptions &options = {});
// Every PLU the scale holds, in slot order.
QList<HeldPlu> heldPlus(const SimScale &scale, const ReadOptions &options = {});

// The text of a message block (FFh FFh as CR LF), up to its first 00h 00h; empty for a blank
// block.
QByteArray decodeMessageBlock(const QByteArray &block);
// Non-empty messages by number from 0.
QMap<int, QByteArray> heldMessages(const SimScale &scale);
// The three shop texts after the 197 messages.
std::array<QByteArray, 3> heldShopTexts(const SimScale &scale);

// The user glyphs the scale holds, read by its own tables: its user index (ROM blocks from 3039
// on a 1024-PLU scale, from 4089 on the others; two bytes a character, high byte first, up to
// 0000h or FFFFh, at most 1820 or 512 characters) and its user font (from block 2048 or 3840: 72
// bytes a glyph, and 16 filler bytes after every 910th, so glyph 910 starts at 65536). Character
// and cell, in index order; the code of entry n is the scale's user code n.
QList<QPair<quint16, QByteArray>> heldUserGlyphs(const SimScale &scale);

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
