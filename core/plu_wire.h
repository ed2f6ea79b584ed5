#pragma once
// What a PLU looks like on the scale wire, written once for every program that talks to scales.
//
// Where each record's bytes live:
//   64-byte PLU record, 261-byte PLU block, price record (14/6), record() ...... core/plu_wire
//   message block (256 bytes), long-message records, message lengths ......... core/message_block
//   Hotkey.hex key records and the reading of key texts ........................ core/key_records
//   the .PLU file (versions 241, 251, 255) ..................................... core/plu_file
//   double-byte characters as scale font codes, the scale's user index ....... core/font_codes
//   record sum and frame (core/scale_record), BCD and LF codes (core/scale_packing).
//
// WireRules holds the one choice in which the scale is sent one thing by TMK5824 and another by
// Itemdesk; each program fills it once (tmk5824WireRules(), itemdeskWireRules()). Everything
// else of a record is the same for both programs. PluWireContext holds what the settings and the
// identified scale choose (name layout, message byte, ice field, LF code packing, font codes).
#include "core/records.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <span>

namespace tmk::wire {

constexpr int kPluRecordSize = 64;
constexpr int kPlusPerBlock = 4;
constexpr int kPricesPerRecord = 36;

struct WireRules {
    // Bytes 30..35 of a PLU without a name. Itemdesk lays the name area out all the same (the
    // SRI LANKA code characters, the recommended days, FFh after 30-byte names); TMK5824 leaves
    // the whole area zero. A slot without any PLU is 64 zero bytes for both.
    bool layoutEmptyName = false;
};

WireRules tmk5824WireRules();
WireRules itemdeskWireRules();

// Byte 40: a PLU's rebate byte as the scale gets it from both programs. 0..127 are fixed rebates and 128..183 the
// selections of the rebate tables (129..138 period modes, 139..183 date modes): they go as they
// are. A byte from 184 on is a negative rebate of a sheet line (-72..-1, the lines write the
// byte signed): it goes as its magnitude with bit 7 set (-10 is 8Ah). The byte is read back as it
// is.
quint8 rebateWireByte(quint8 rebate);
constexpr int kLastRebateSelection = 183;

// Byte 51 carries the second message on the scales that keep 197 messages in their message area
// (the 197-message and the mapped models: their message numbers fit byte 50 alone) and with
// [Default] "Use Message2"; elsewhere it is the high byte of the first message.
bool message2InByte51(bool useMessage2, bool smallMessageModel);

// What the settings and the identified scale choose for the records.
struct PluWireContext {
    int lfcodeLen = 6;                 // [PLU] LfcodeLen
    int nameLength = 36;               // the scale's name length; other than 36: 30 name bytes, FFh
    bool smallMessageModel = false;    // the scale keeps 197 messages in its message area
    bool useMessage2 = false;          // [Default] "Use Message2"
    bool showIce = false;              // [Function] isShowIce
    bool showRecommendDays = false;    // [Function] isShowRecomdays
    bool sriLanka = false;             // [Language] Code "SRI LANKA"
    // With [Language] Code "CHINESE": puts the scale codes of the double-byte characters into
    // the blank-padded name field (core/font_codes). False when a character found no code: the
    // name bytes then stay zero.
    std::function<bool(QByteArray &field)> mapName;
    // The names read back hold scale font codes ([Language] Code "CHINESE"): every byte from
    // 80h on starts a two-byte code, whatever its second byte (A000h, A020h). Otherwise the code
    // page tells which bytes start a character of two.
    bool scaleCodeNames = false;
};

// What a record carries other than the PLU asked, for a line that names the PLU.
enum PluWireNote : unsigned {
    TareBeyondIceField = 1,   // in ice mode the tare has bits 0..13: a larger one is sent masked
    CodeNotDigits = 2,        // the item code holds a character that is no digit
    // The LF code does not reach the scale as itself (core/scale_packing LfCodeFits): the slot
    // is left empty (64 zero bytes), and the caller tells the PLU as not sent.
    LfCodeRefused = 4,
    // The package byte cannot carry the tolerance beside the package type (packageToleranceMax):
    // the slot is left empty, and the caller sends nothing of the image.
    PackageRefused = 8,
};

// In ice mode the tare field holds the tare in bits 0..13: its largest tare in the PLU's weight
// unit, and the tare the scale gets for a PLU (a larger one masked to those bits).
double iceFieldTareMax(int weightUnit);
double iceFieldTare(const TPlu &plu);

// A weight as the scale counts it: times the unit's factor (kilogram and pound 1000, ounce 10,
// the others 1), to the nearest whole number, halves to even.
qint64 wireWeight(double value, int weightUnit);
int wireUnitFactor(int weightUnit);

// The item code as 10 BCD digits, right-aligned: each character minus 30h is one nibble (its low
// four bits for a character that is no digit, so "12A4" reaches the scale as 1214), missing
// leading positions 0. Sets CodeNotDigits in *notes when a character is no digit.
std::array<quint8, 5> itemCodeBcd(const QByteArray &code, unsigned *notes = nullptr);
// The digits the scale reads from the 5 bytes, leading zeros dropped (a nibble above 9 reads 0).
QByteArray itemCodeText(const quint8 *bcd5);

// The largest tolerance the package byte (55) carries beside a package type: bits 4..0 for
// types 0..3 and 5, bits 2..0 for type 4, whose code 00100b takes bits 7..3 (a tolerance of 8 or
// more would read back as type 0). The packer refuses a PLU beyond it (PackageRefused).
int packageToleranceMax(int packageType);

// The 64-byte PLU record. A PLU equal to TPlu{} gives 64 zero bytes.
QByteArray packPluRecord(const TPlu &plu, const PluWireContext &context, const WireRules &rules,
                         unsigned *notes = nullptr);
// The 261-byte PLU block record of up to 4 PLUs: command 11 at an address of 0 or less, else 1;
// slots without a PLU are 64 zero bytes. notes[k] gets the notes of PLU k.
QByteArray packPluBlock(int address, std::span<const TPlu> plus, const PluWireContext &context,
                        const WireRules &rules, std::array<unsigned, kPlusPerBlock> *notes = nullptr);
// The same block written at `record` (kRecordSize bytes), with the code page that cuts the names,
// for a builder that packs many blocks into one buffer (on several threads when no context
// maps names: mapName may keep state).
void packPluBlockAt(quint8 *record, int address, std::span<const TPlu> plus, const PluWireContext &context,
                    const WireRules &rules, const AnsiCodec &codec, std::array<unsigned, kPlusPerBlock> *notes = nullptr);
// The price record (command 14, sub-code 6): LF code and price of up to 36 PLUs. An entry whose
// LF code the packer refuses stays zero (no PLU), and *refused counts it.
QByteArray packPriceRecord(std::span<const TPlu> plus, int lfcodeLen, int *refused = nullptr);

// How many bytes of a name field are left once its trailing blank characters (20h, 00h) are
// cut, walked character by character from the start: with `scaleCodes` a byte from 80h on
// takes the byte after it (so the low byte 00h or 20h of a scale code stays), else a lead byte
// of the code page does. A lead byte in the last place stays as it is.
qsizetype nameLengthWithoutBlanks(QByteArrayView field, bool scaleCodes, const AnsiCodec &codec);

// A PLU record read back. The name is the record's bytes without trailing blank characters
// (nameLengthWithoutBlanks with the context's scaleCodeNames), in scale codes (the caller maps
// them back). `badPackage` is set for a package byte of E0h or more, which names no package
// type (the PLU then gets type 0).
TPlu unpackPluRecord(const quint8 *record64, const PluWireContext &context, const WireRules &rules,
                     bool *badPackage = nullptr);

// A 261-byte scale record: command, address (low byte first), `data` cut or zero-padded to 256
// bytes, and the sum.
QByteArray record(quint8 command, quint16 address, const QByteArray &data);

} // namespace tmk::wire
