#pragma once
// The scale's function block: the 256 bytes of function settings (printing, label and paper
// kind, locks and their PINs, weight units, the non-PLU barcode composition ...) that the
// settings keys of SYSTEM.CFG turn into. BuildFunctionData makes the block from a settings
// section, PrepareFunction writes it as the ready record FUNCTION.USR (command 14 or 84,
// sub-code 20), and UpLoadFunction writes a block read back from a scale into [Default] and
// [Set BarCode]. No widgets: the settings form and the runs call these.
#include "core/barcode_elements.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>

namespace tmk {
class IniFile;
}

namespace tmk {
class LanguageFile;
}

namespace tmk5824 {

using BarcodeFormat = std::array<tmk::TSetBarCode, 6>;

inline constexpr int kFunctionDataSize = 256;
inline constexpr int kFunctionSubCode = 20;
inline constexpr int kMaxBarcodeDigits = 26;    // longest composition the settings form takes without a warning
inline constexpr char kFunctionImageFile[] = "FUNCTION.USR";
inline constexpr char kUploadedBlockFile[] = "UpLoadParameter.hex";

// What the block takes from the start-up settings rather than from the section read.
struct FunctionContext {
    int decimalPosition = 2;     // [Decimal] Position: data byte 17 when the key is missing
    bool lockTareFlag = false;   // [Default] LockTareFlag: data byte 54 is then always 0
    bool isFullCode = false;     // [Language] isFullCode: data byte 58
    bool useSameSetting = false; // [TMK5824] "Use Same Setting": every scale reads [Default]
    QByteArray defaultPin = "6284";   // a PIN key that is missing or not a number
    const tmk::LanguageFile *language = nullptr; // the words of the warnings; English without
};

// The PIN that unlocks a scale function when none is set: [Security] "DefaultScalePin" (one
// to four digits), 6284 when missing or unusable.
QByteArray defaultScalePin(const tmk::IniFile &cfg);

// A number 0..99 as one packed BCD byte; larger values keep their last two digits.
quint8 BintoByteBCD(int value);
// The custom parameter byte of the four flags ending "_12", "_34", "_56", "_78" (bits 1, 3, 5, 7).
quint8 PackCustomParamByte(int f12, int f34, int f56, int f78);
// Label kinds A0..E1 (any case) to their code; 0 for any other text.
int LabelTypeToCode(const QString &name);
// A code back to its kind name; empty for a code that names none.
QString CodeToLabelType(int code);

// The PIN keys of the block: the six unlock passwords.
const QStringList &functionPinKeys();
// A PIN key's value as the settings file holds it: one to four plain digits (older files) are
// taken as they are, any other value is deciphered. Empty when missing.
QByteArray readPin(const tmk::IniFile &cfg, const QString &section, const QString &key);
// Writes a PIN enciphered; false when it is not one to four digits or the file failed.
bool writePin(tmk::IniFile &cfg, const QString &section, const QString &key, const QByteArray &digits);

// The section a scale's block is read from: [Default] when the same setting is used for all
// scales or no name is given, else the named section when it holds a key, else [Default].
QString FunctionSection(const tmk::IniFile &cfg, const QString &name, bool useSameSetting);

// The byte of one barcode element as scales read it (without the digit sum and its mark).
quint8 BarcodeSlotByte(const tmk::TSetBarCode &slot, const tmk::BarcodeElementTable &elements);
// Data bytes 75..80 of the block and, after a constant II, the D0h mark with the digit sum of
// the elements before it in the byte after the last non-zero one (7 bytes, the 7th being
// byte 81, which "Allow print zero weight" replaces afterwards).
QByteArray EncodeBarcodeFormat(const BarcodeFormat &format, const tmk::BarcodeElementTable &elements);
// The composition from data bytes 75..80, one element each.
BarcodeFormat DecodeBarcodeFormat(const quint8 *bytes, const tmk::BarcodeElementTable &elements);
// The digits the barcode composition prints (the total the settings form shows).
int BarcodeCompositionDigits(const BarcodeFormat &format);
// [Set BarCode] (or another section) BarCode1..6 and BarCodeValue1..6.
BarcodeFormat LoadBarcodeFormat(const tmk::IniFile &cfg, const QString &section, const tmk::BarcodeElementTable &elements);
void SaveBarcodeFormat(tmk::IniFile &cfg, const QString &section, const BarcodeFormat &format);

// The 256 data bytes from `section` (no fallback here: see FunctionSection) and `clock`.
// Settings values that do not fit their byte are clamped and named in *warnings.
QByteArray BuildFunctionData(const tmk::IniFile &cfg, const QString &section, const FunctionContext &context,
                             const BarcodeFormat &format, const tmk::BarcodeElementTable &elements,
                             const QDateTime &clock, QStringList *warnings = nullptr);
// The 261-byte record: command 14 (84 in the factory form), sub-code 20, the data, the sum.
QByteArray FunctionRecord(const QByteArray &data, bool factory);

// Builds FUNCTION.USR in the program folder for the scale whose settings section is `name`.
// False with *error when the file cannot be written. A composition over kMaxBarcodeDigits
// digits goes as it stands: each element keeps its own byte whatever the total.
bool PrepareFunction(const QString &programDir, const tmk::IniFile &cfg, const QString &name, bool factory,
                     const FunctionContext &context, const BarcodeFormat &format,
                     const tmk::BarcodeElementTable &elements, const QDateTime &clock, QString *error = nullptr,
                     QStringList *warnings = nullptr);

// Writes one block read from a scale into [Default] and [Set BarCode] of `cfg` in one replace
// of the file, rebuilds `format` from bytes 75..80, and keeps the raw block as
// UpLoadParameter.hex in the program folder (readable by its owner only). Bytes that name no
// value (a PIN that is not four decimal digits, an unknown label kind, a barcode element byte
// out of range) are named in *warnings; false with *error when a file could not be written.
bool UpLoadFunction(const QString &programDir, tmk::IniFile &cfg, const QByteArray &data,
                    const tmk::BarcodeElementTable &elements, BarcodeFormat &format, QString *error = nullptr,
                    QStringList *warnings = nullptr, const tmk::LanguageFile *language = nullptr);

} // namespace tmk5824
