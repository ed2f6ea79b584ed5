/*
 * Turns a settings section of the config into the scale's function block and reads such a block
 * back into the config. BuildFunctionData fills kFunctionDataSize bytes from the key tables, the
 * PINs, the server address and the six-slot barcode format. FunctionRecord wraps those bytes into
 * a 261-byte record with a checksum, and PrepareFunction writes it atomically to
 * kFunctionImageFile. UpLoadFunction runs the other way: it saves the raw block first, then
 * decodes the same table entries into the Default section and the barcode format into Set BarCode,
 * all between beginUpdate and endUpdate. Because the two directions share kKeyBytes and kPinBytes,
 * a row added to either table changes both.
 */
#include "scale_link/function_block.h"

#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/base/rtl.h"
#include "core/des_cipher.h"
#include "core/lang_fmt.h"
#include "core/scale_packing.h"
#include "scale_link/corvex_settings.h"

#include <QDir>
#include <QSaveFile>

using tmk::IniFile;
using tmk::TSetBarCode;

namespace tmk5824 {

namespace {

// The section used when no named section applies; an upload always writes into it.
const QString kDefault = QStringLiteral("Default");
// Section that receives the barcode format decoded from an uploaded block.
const QString kSetBarCode = QStringLiteral("Set BarCode");

// How a settings key goes into its data byte.
enum class Enc {
    Int,      // the value
    Plus9,    // value + 9
    Bool,     // 1 when on
    Inverted, // 0 when on, 1 when off
};

// One row of the key table; both the builder and the upload walk it, so a row's byte and encoding
// must match in both directions. For Plus9, def is the value before the 9 is added: Heat time's -6
// is sent as 3.
struct KeyByte {
    int byte;
    const char *key;
    Enc enc;
    int def;   // the value (or 1/0) when the key is missing
};

// The data bytes that hold one key each (the others are written by the builder itself).
constexpr KeyByte kKeyBytes[] = {
    {5, "Package torlance", Enc::Int, 5},
    {6, "Heat time", Enc::Plus9, -6},
    {7, "Print Background", Enc::Inverted, 1},
    {8, "Only PluKey can be used", Enc::Bool, 0},
    {9, "Align", Enc::Plus9, -2},
    {10, "Label type", Enc::Int, 6},
    {11, "Paper type", Enc::Int, 0},
    {12, "Date format", Enc::Int, 0},
    {13, "Print weight unit of unit price", Enc::Bool, 1},
    {14, "Print weight unit of weight", Enc::Bool, 1},
    {21, "Lock system function", Enc::Bool, 0},
    {22, "Lock account function", Enc::Bool, 0},
    {23, "Lock discount function", Enc::Bool, 0},
    {24, "Lock PLU edit function", Enc::Bool, 0},
    {25, "Total price precision", Enc::Int, 2},
    {26, "Barcode type", Enc::Int, 0},
    {35, "Print Time", Enc::Bool, 0},
    {36, "Rounding", Enc::Int, 5},
    {37, "Year format", Enc::Int, 0},
    {38, "Print speed", Enc::Int, 0},
    {39, "Use extended hotkey", Enc::Bool, 0},
    {40, "Print rebate mark", Enc::Inverted, 1},
    {41, "Lock change price function", Enc::Bool, 0},
    {44, "Use original price", Enc::Bool, 0},
    {45, "Print quantity", Enc::Bool, 0},
    {46, "Message1", Enc::Int, 0},
    {47, "Message2", Enc::Int, 0},
    {48, "18-Barcode", Enc::Int, 0},
    {49, "Account type", Enc::Int, 0},
    {50, "Print direction", Enc::Int, 0},
    {51, "Horizontal offset", Enc::Int, 0},
    {52, "Update time", Enc::Inverted, 1},
    {53, "Anti-wind", Enc::Inverted, 1},
    {54, "Lock tare function", Enc::Bool, 0},
    {59, "Auto Name Width", Enc::Inverted, 1},
    {60, "Display darkness", Enc::Int, 0},
    {61, "Total price discount", Enc::Bool, 0},
    {62, "Use new shelf mode", Enc::Bool, 0},
    {63, "Back step", Enc::Int, 0},
    {64, "Lock price", Enc::Bool, 0},
    {66, "Rebate to 23 department", Enc::Bool, 0},
    {73, "Use Ext Shelf Time", Enc::Bool, 1},
    {74, "Sale date adjust", Enc::Int, 0},
    {81, "Allow print zero weight", Enc::Int, 0},
    {83, "Use Message2", Enc::Bool, 0},
    {90, "Allow zero price Rejigger", Enc::Bool, 1},
    {93, "All PLU Barcode Type", Enc::Int, 0},
    {94, "Prohibit printing EAN-13 code", Enc::Bool, 0},
    {95, "Non print after enter price", Enc::Bool, 0},
    {99, "DispUnitItem", Enc::Bool, 1},
    {100, "LcdBackGround", Enc::Int, 4},
    {101, "Long Press ChangePrice", Enc::Bool, 1},
    {106, "All PCS BarCodeType", Enc::Int, 0},
    {109, "Sleep Times", Enc::Int, 0},
    {110, "Number of copies", Enc::Int, 0},
    {111, "Tick Align", Enc::Int, 0},
};

// A PIN takes two bytes, byte and byte + 1: the BCD of its upper two digits, then of its lower
// two.
struct PinByte {
    int byte;
    const char *key;
};
constexpr PinByte kPinBytes[] = {
    {27, "UnLock system password"},   {29, "UnLock account password"},      {31, "UnLock discount password"},
    {33, "UnLock PLU edit password"}, {42, "UnLock change price password"}, {55, "UnLock tare password"},
};

// The three rows map to data bytes 102..104. Each of the four flags of a row sits in an odd bit of
// its byte.
constexpr const char *kCustomRows[] = {"66", "67", "68"};
constexpr const char *kCustomEnds[] = {"_12", "_34", "_56", "_78"};

// Row 1, flag 2 gives "ChkSYS_67_56".
QString customKey(int row, int flag)
{
    return QStringLiteral("ChkSYS_%1%2").arg(QLatin1String(kCustomRows[row]), QLatin1String(kCustomEnds[flag]));
}

// Parallel to kLabelCodes by index. A0..D1 are the single bits 1..128, and E0 (3) and E1 (12) are
// A0|A1 and B0|B1.
const char *const kLabelNames[] = {"A0", "A1", "B0", "B1", "C0", "C1", "D0", "D1", "E0", "E1"};
constexpr int kLabelCodes[] = {1, 2, 4, 8, 16, 32, 64, 128, 3, 12};

// Element ids whose byte is their code (the fixed-form and single-character elements).
bool isCodeElement(int id)
{
    switch (id) {
    case 15: case 16: case 17: case 18: case 20: case 21: case 22: case 26: case 33: case 41:
        return true;
    default:
        return false;
    }
}

// One to four ASCII digits; empty or longer input fails, and leading zeros such as "0000" pass.
bool isPin(const QByteArray &v)
{
    if (v.isEmpty() || v.size() > 4)
        return false;
    for (char c : v)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Reads one section and never fails: missing or unreadable values give the default, and the
// problem is appended to the warnings list in the program's language when a list was given.
class BlockReader {
public:
    BlockReader(const IniFile &cfg, const QString &section, QStringList *warnings, const tmk::LanguageFile *language = nullptr)
        : m_cfg(cfg), m_section(section), m_warnings(warnings), m_language(language) {}

    // An integer key; a value that is there but is no number is named and gives the default.
    int integer(const QString &key, int def) const
    {
        // A missing key and a blank value both give the default without a warning.
        const QString text = m_cfg.readString(m_section, key, QString());
        if (text.isEmpty())
            return def;
        const auto v = tmk::rtl::tryStrToInt(text);
        if (!v) {
            warn("sFunctionNotANumber", "%s: \"%s\" is not a number; %d is used", {key, text, def});
            return def;
        }
        return *v;
    }
    // Any nonzero integer is on; a value that is no number gives the default.
    bool on(const QString &key, bool def) const { return integer(key, def ? 1 : 0) != 0; }
    // A value for one byte: -128..255 (a negative one goes in two's complement); others are clamped.
    quint8 byte(const QString &key, int value) const
    {
        // 300 is sent as 255 with a warning; -1 fits and goes as 0xFF.
        const int b = qBound(-128, value, 255);
        if (b != value)
            warn("sFunctionNotOneByte", "%s: %d does not fit one byte; %d is sent", {key, value, b});
        return quint8(b & 0xFF);
    }
    QString text(const QString &key, const QString &def) const { return m_cfg.readString(m_section, key, def); }
    // One warning in the program's language (its English pattern where the file lacks the key).
    void warn(const char *key, const char *english, std::initializer_list<tmk::rtl::FmtArg> args) const
    {
        // Without a list the warning is dropped.
        if (m_warnings)
            m_warnings->append(tmk::LangFmtOr(m_language, QLatin1String(key), QString::fromUtf8(english), args));
    }
    const IniFile &cfg() const { return m_cfg; }
    const QString &section() const { return m_section; }

private:
    const IniFile &m_cfg;
    QString m_section;
    QStringList *m_warnings;
    const tmk::LanguageFile *m_language = nullptr;
};

} // namespace

// Reads [Security] DefaultScalePin trimmed and falls back to "6284" when it is not one to four
// digits.
QByteArray defaultScalePin(const IniFile &cfg)
{
    const QByteArray pin = cfg.readBytes(QStringLiteral("Security"), QStringLiteral("DefaultScalePin"), QByteArray("6284")).trimmed();
    return isPin(pin) ? pin : QByteArray("6284");
}

// Keeps the last two decimal digits of the absolute value: 2024 becomes 24 and then 0x24, and -7
// becomes 0x07.
quint8 BintoByteBCD(int value)
{
    const int v = qAbs(value) % 100;
    return quint8((v / 10) << 4 | (v % 10));
}

// The flags land in bits 1, 3, 5 and 7: f12 and f78 on give 2 + 128 = 130. The upload reads them
// back from bit 2i + 1.
quint8 PackCustomParamByte(int f12, int f34, int f56, int f78)
{
    return quint8(2 * (f12 ? 1 : 0) + 8 * (f34 ? 1 : 0) + 32 * (f56 ? 1 : 0) + 128 * (f78 ? 1 : 0));
}

// Trimmed and case-insensitive; an unknown or empty name gives 0, which callers treat as no label
// kind.
int LabelTypeToCode(const QString &name)
{
    const QString n = name.trimmed();
    for (int i = 0; i < 10; ++i)
        if (n.compare(QLatin1String(kLabelNames[i]), Qt::CaseInsensitive) == 0)
            return kLabelCodes[i];
    return 0;
}

// 0 and any code outside the table give an empty name.
QString CodeToLabelType(int code)
{
    for (int i = 0; i < 10; ++i)
        if (kLabelCodes[i] == code)
            return QLatin1String(kLabelNames[i]);
    return {};
}

// Built once, in kPinBytes order.
const QStringList &functionPinKeys()
{
    static const QStringList keys = [] {
        QStringList k;
        for (const PinByte &p : kPinBytes)
            k << QLatin1String(p.key);
        return k;
    }();
    return keys;
}

// An empty value and a value that already reads as plain digits are returned as they stand. Any
// other value goes through tmk::passwordFromStored.
QByteArray readPin(const IniFile &cfg, const QString &section, const QString &key)
{
    const QByteArray stored = cfg.readBytes(section, key, QByteArray());
    if (stored.isEmpty() || isPin(stored))
        return stored;
    return tmk::passwordFromStored(stored);
}

// Refuses anything that is not one to four digits. It stores the storedPassword form, and returns
// false if that form is missing or the write fails.
bool writePin(IniFile &cfg, const QString &section, const QString &key, const QByteArray &digits)
{
    if (!isPin(digits))
        return false;
    const auto stored = tmk::storedPassword(digits);
    return stored && cfg.writeBytes(section, key, *stored);
}

// Falls back to Default when the same setting is forced, no name is given, or the named section is
// missing or empty.
QString FunctionSection(const IniFile &cfg, const QString &name, bool useSameSetting)
{
    if (useSameSetting || name.isEmpty() || cfg.readSection(name).isEmpty())
        return kDefault;
    return name;
}

namespace {

// The encoding rules of a barcode slot byte.
enum class SlotKind { Code, Weight, Pt, Constant, Pricing, Other };

// Which rule encodes a slot, in the order the rules are tried.
SlotKind slotKind(const TSetBarCode &slot, const tmk::BarcodeElementTable &elements)
{
    // A disabled code element does not stop here; it goes on to the weight test and the later
    // ones.
    if (isCodeElement(slot.Id) && slot.Enabled)
        return SlotKind::Code;
    if (elements.BarcodeExtraFlagByName(tmk::rtl::trim(slot.Name)) == 1)
        return SlotKind::Weight;
    if (slot.Id == 42)
        return SlotKind::Pt;
    if (slot.Id == 10 && slot.Enabled)
        return SlotKind::Constant;
    if (slot.Id == 11 && slot.Enabled)
        return SlotKind::Pricing;
    return SlotKind::Other;
}

} // namespace

// A Weight slot with Option 2 and Digits 5 gives 0x25; Pt gives its code + 8 + digits. Any other
// slot puts the code of its name in the high nibble and its digits in the low one.
quint8 BarcodeSlotByte(const TSetBarCode &slot, const tmk::BarcodeElementTable &elements)
{
    switch (slotKind(slot, elements)) {
    case SlotKind::Code: return quint8(slot.Code);
    case SlotKind::Weight: return quint8(16 * slot.Option | slot.Digits);
    case SlotKind::Pt: return quint8(slot.Code + 8 + slot.Digits);
    case SlotKind::Constant: return tmk::constantIIByte(slot.Digits);
    case SlotKind::Pricing: return 0xE0;
    case SlotKind::Other: break;
    }
    return quint8((16 * elements.BarcodeCodeByName(tmk::rtl::trim(slot.Name))) | slot.Digits);
}

// Seven bytes: the six slot bytes, and, when a constant slot is present, a mark 0xD0 | sum right
// after the last nonzero byte. The sum counts only the Weight and Other digits that come before
// the constant. Example: Other with 2 digits, Constant, Weight with 5 digits, then empty slots:
// sum is 2 and byte 3 becomes 0xD2.
QByteArray EncodeBarcodeFormat(const BarcodeFormat &format, const tmk::BarcodeElementTable &elements)
{
    QByteArray out(7, '\0');
    int sum = 0;
    bool constantSeen = false;
    for (int i = 0; i < 6; ++i) {
        const TSetBarCode &slot = format[i];
        out[i] = char(BarcodeSlotByte(slot, elements));
        const SlotKind kind = slotKind(slot, elements);
        if (kind == SlotKind::Constant)
            constantSeen = true;
        else if ((kind == SlotKind::Weight || kind == SlotKind::Other) && !constantSeen)
            sum += slot.Digits;
    }
    if (constantSeen) {
        int last = 5;
        // The mark goes after the last nonzero slot byte; when all six are used it takes the
        // seventh byte.
        while (last > 0 && out[last] == 0)
            --last;
        out[last + 1] = char(0xD0 | (sum % 256));
    }
    return out;
}

// Only the six slot bytes are read. The tests run in order, so the fixed codes are matched before
// the nibble ranges: 0x27 is the code 27 element, not a weight.
BarcodeFormat DecodeBarcodeFormat(const quint8 *bytes, const tmk::BarcodeElementTable &elements)
{
    BarcodeFormat f;
    bool constantSeen = false;
    for (int i = 0; i < 6; ++i) {
        const int b = bytes[i];
        const int high = b >> 4;
        TSetBarCode e;
        if (b == 0 || (constantSeen && high == 0xD)) {
            // The end, or the digit-sum mark that follows the last element after a constant II.
            e = elements.BarcodeElementById(tmk::BarcodeElementTable::kNullId);
        } else if (b >= 8 && b <= 10) {
            // Bytes 8..10 give the elements with ids 15..17, so 9 gives id 16.
            e = elements.BarcodeElementById(b + 7);
        } else if (b == 24 || b == 26 || b == 27 || b == 28 || b == 40 || b == 47 || b == 65) {
            e = elements.BarcodeElementByCode(b);
        } else if (b >= 64 && b <= 77) {
            e = elements.BarcodeElementById(42);
            // Digits are b minus the element's code minus 8, never below 0.
            e.Digits = quint8(qMax(0, b - e.Code - 8));
        } else if (b == 224) {
            e = elements.BarcodeElementById(11);
        } else if (high <= 3) {
            // The weight element: the decimals in the high nibble, the digits in the low one.
            e = elements.BarcodeElementById(1);
            e.ExtraFlag = 1;
            e.Enabled = 1;
            e.Digits = quint8(b & 0x0F);
            e.Option = high;
        } else if (high == 0xC) {
            e = elements.BarcodeElementById(10);
            e.Digits = quint8(b - 0xC0);
            constantSeen = true;
        } else {
            e = elements.BarcodeElementByCode(high);
            e.Enabled = 1;
            e.ExtraFlag = 0;
            e.Digits = quint8(b & 0x0F);
        }
        f[i] = e;
    }
    return f;
}

// Counts the digits of the barcode up to the first empty slot. Ids 13, 42 and 10 count one digit
// and id 6 counts two. Ids 15, 16, 17 and 3 count all their digits, and the others count only the
// low three bits (Digits 13 counts 5).
int BarcodeCompositionDigits(const BarcodeFormat &format)
{
    int total = 0;
    for (const TSetBarCode &s : format) {
        const int n = s.Digits;
        switch (s.Id) {
        case tmk::BarcodeElementTable::kNullId: return total;
        case 13: case 42: case 10: total += 1; break;
        case 6: total += 2; break;
        case 7: case 11: total += n & 7; break;
        case 15: case 16: case 17: case 3: total += n; break;
        default: total += n & 7; break;
        }
    }
    return total;
}

// Slot n comes from the keys BarCode<n> and BarCodeValue<n>, n = 1..6.
BarcodeFormat LoadBarcodeFormat(const IniFile &cfg, const QString &section, const tmk::BarcodeElementTable &elements)
{
    BarcodeFormat f;
    for (int n = 0; n < 6; ++n)
        f[n] = barcodeFormatElement(cfg.readBytes(section, QStringLiteral("BarCode%1").arg(n + 1), {}),
                                    cfg.readInteger(section, QStringLiteral("BarCodeValue%1").arg(n + 1), 0), elements);
    return f;
}

// A slot with ExtraFlag is saved as its name plus "__" and the option clamped to 0..9, such as
// "Weight__2". The digits go in BarCodeValue<n>.
void SaveBarcodeFormat(IniFile &cfg, const QString &section, const BarcodeFormat &format)
{
    for (int n = 0; n < 6; ++n) {
        const TSetBarCode &s = format[n];
        QByteArray text = s.Name;
        if (s.ExtraFlag)
            text += "__" + QByteArray::number(qBound(0, s.Option, 9));
        cfg.writeBytes(section, QStringLiteral("BarCode%1").arg(n + 1), text);
        cfg.writeInteger(section, QStringLiteral("BarCodeValue%1").arg(n + 1), s.Digits);
    }
}

// Fills the bytes in order, and a later step overwrites an earlier one: the clock, the key table,
// the tare override, the weight unit flag, the AD values, the PINs, fixed bytes, the server
// address, the barcode format, the power-on and custom flags, and the label kinds.
QByteArray BuildFunctionData(const IniFile &cfg, const QString &section, const FunctionContext &context,
                             const BarcodeFormat &format, const tmk::BarcodeElementTable &elements,
                             const QDateTime &clock, QStringList *warnings)
{
    const BlockReader r(cfg, section, warnings, context.language);
    QByteArray d(kFunctionDataSize, '\0');
    // Only the low byte of v is kept.
    auto set = [&](int at, int v) { d[at] = char(quint8(v)); };
    const QDate date = clock.date();
    const QTime time = clock.time();
    set(0, BintoByteBCD(date.day()));
    set(1, BintoByteBCD(date.month()));
    set(2, BintoByteBCD(date.year() % 100));
    set(3, BintoByteBCD(time.hour()));
    set(4, BintoByteBCD(time.minute()));

    for (const KeyByte &k : kKeyBytes) {
        const QString key = QLatin1String(k.key);
        switch (k.enc) {
        case Enc::Int: set(k.byte, r.byte(key, r.integer(key, k.def))); break;
        case Enc::Plus9: set(k.byte, r.byte(key, r.integer(key, k.def) + 9)); break;
        case Enc::Bool: set(k.byte, r.on(key, k.def) ? 1 : 0); break;
        case Enc::Inverted: set(k.byte, r.on(key, k.def) ? 0 : 1); break;
        }
    }
    // Comes after the table, so lockTareFlag wins over the Lock tare function key.
    if (context.lockTareFlag)
        set(54, 0);

    // The flag is split into 7 + 6 bits: the default 8191 gives 0x7F in byte 15 and 0x3F in byte
    // 16.
    const int flag = r.integer(QStringLiteral("Weight unit flag"), 8191);
    set(15, flag & 0x7F);
    set(16, (flag >> 7) & 0x3F);
    set(17, r.byte(QStringLiteral("Decimal position"), r.integer(QStringLiteral("Decimal position"), context.decimalPosition)));

    // A value that is no number falls back to 16000 silently. It is sent high byte first, so 16000
    // = 0x3E80 goes as 0x3E, 0x80.
    int ad = tmk::rtl::tryStrToInt(r.text(QStringLiteral("AD value"), QStringLiteral("16000"))).value_or(16000);
    if (ad < 0 || ad > 0xFFFF) {
        r.warn("sFunctionAdValue", "AD value: %d does not fit two bytes; 16000 is sent", {ad});
        ad = 16000;
    }
    set(18, ad >> 8);
    set(19, ad & 0xFF);
    // A value that is no number gives 0 silently; one out of byte range is clamped with a warning.
    const int adjust = tmk::rtl::tryStrToInt(r.text(QStringLiteral("Adjust AD value"), QStringLiteral("0"))).value_or(0);
    set(20, r.byte(QStringLiteral("Adjust AD value"), adjust));

    // Set when any unlock PIN is invalid or equal to the default PIN, so that a single warning
    // follows the loop.
    bool defaultPinLeft = false;
    for (const PinByte &p : kPinBytes) {
        const QByteArray pin = readPin(cfg, section, QLatin1String(p.key));
        // A missing or invalid PIN sends context.defaultPin. The warning just below is given only
        // when the key exists.
        int value = isPin(pin) ? pin.toInt() : context.defaultPin.toInt();
        if (!isPin(pin) && cfg.valueExists(section, QLatin1String(p.key)))
            r.warn("sFunctionNotAPin", "%s: not a PIN of one to four digits; the default PIN is sent", {p.key});
        defaultPinLeft = defaultPinLeft || !isPin(pin) || pin.toInt() == context.defaultPin.toInt();
        // 1234 goes as BCD 0x12, 0x34.
        value = qBound(0, value, 9999);
        set(p.byte, BintoByteBCD(value / 100));
        set(p.byte + 1, BintoByteBCD(value % 100));
    }
    if (defaultPinLeft)
        r.warn("sFunctionDefaultPin", "An unlock PIN is still the default PIN", {});

    set(57, 0);
    set(58, context.isFullCode ? 1 : 0);
    set(65, 0x56);

    // An address that does not parse is warned about, and kDefaultScaleAddress is sent instead,
    // most significant byte first in bytes 67..70.
    const QString ipText = r.text(QStringLiteral("Server IP"), QStringLiteral("192.168.2.87"));
    const auto ip = tmk::TryParseScaleSN(ipText, true);
    if (!ip)
        r.warn("sFunctionServerIp", "Server IP: \"%s\" is not an IPv4 address", {ipText});
    const quint32 ipValue = ip.value_or(tmk::kDefaultScaleAddress);
    for (int i = 0; i < 4; ++i)
        set(67 + i, ipValue >> (24 - 8 * i));

    // The seven encoded barcode bytes go to bytes 75..81.
    const QByteArray barcode = EncodeBarcodeFormat(format, elements);
    for (int i = 0; i < 7; ++i)
        set(75 + i, quint8(barcode[i]));
    set(81, r.byte(QStringLiteral("Allow print zero weight"), r.integer(QStringLiteral("Allow print zero weight"), 0)));

    set(96, 1);
    set(97, r.on(QStringLiteral("Power on Auto Print"), false) ? 0 : 0xAA);
    set(98, r.on(QStringLiteral("Power on PaperCoverPrn"), true) ? 1 : 0x55);
    // Rows 66, 67 and 68 of the ChkSYS flags go to bytes 102, 103 and 104.
    for (int row = 0; row < 3; ++row) {
        int f[4];
        for (int i = 0; i < 4; ++i)
            f[i] = r.on(customKey(row, i), false) ? 1 : 0;
        set(102 + row, PackCustomParamByte(f[0], f[1], f[2], f[3]));
    }
    // The barcode type goes in the low nibble and the label type in the high one: 3 and 2 give 35.
    // The upload splits the byte the same way.
    const int enableBarcode = r.integer(QStringLiteral("Enable BarCodeType"), 0);
    const int enableLabel = r.integer(QStringLiteral("Enable LabelType"), 0);
    set(105, r.byte(QStringLiteral("Enable BarCodeType"), enableBarcode + 16 * enableLabel));
    // Byte 107 takes the weight label kind and byte 108 the PCS one. A name that is not blank and
    // not in the table is warned about and sent as 0.
    for (int at : {107, 108}) {
        const QString key = at == 107 ? QStringLiteral("All weight LabelType") : QStringLiteral("All PCS LabelType");
        const QString kind = r.text(key, QString()).trimmed();
        const int code = LabelTypeToCode(kind);
        if (code == 0 && !kind.isEmpty())
            r.warn("sFunctionNoLabelKind", "%s: \"%s\" is no label kind", {key, kind});
        set(at, code);
    }
    return d;
}

// Byte 0 is 84 for a factory record and 14 otherwise, then the sub-code, a zero, and the data from
// byte 3. Longer data is cut at kFunctionDataSize, and shorter data leaves zeros.
QByteArray FunctionRecord(const QByteArray &data, bool factory)
{
    QByteArray rec(261, '\0');
    rec[0] = char(factory ? 84 : 14);
    rec[1] = char(kFunctionSubCode);
    rec[2] = 0;
    for (int i = 0; i < kFunctionDataSize && i < data.size(); ++i)
        rec[3 + i] = data[i];
    // A 16-bit sum of bytes 0..258 that wraps at 65536, stored low byte then high byte.
    quint16 sum = 0;
    for (int i = 0; i < 259; ++i)
        sum = quint16(sum + quint8(rec[i]));
    rec[259] = char(sum & 0xFF);
    rec[260] = char(sum >> 8);
    return rec;
}

// Picks the section, builds the data and record, and writes the image file atomically; the error
// text comes from writeAtomic.
bool PrepareFunction(const QString &programDir, const IniFile &cfg, const QString &name, bool factory,
                     const FunctionContext &context, const BarcodeFormat &format,
                     const tmk::BarcodeElementTable &elements, const QDateTime &clock, QString *error,
                     QStringList *warnings)
{
    const QString section = FunctionSection(cfg, name, context.useSameSetting);
    const QByteArray rec = FunctionRecord(BuildFunctionData(cfg, section, context, format, elements, clock, warnings), factory);
    return tmk::files::writeAtomic(QDir(programDir).filePath(QLatin1String(kFunctionImageFile)), rec, error);
}

// Needs at least kFunctionDataSize bytes. The raw block is saved first, readable and writable by
// the owner only, so the config stays untouched when that save fails. The decoded values always go
// to Default and Set BarCode, whatever section was sent.
bool UpLoadFunction(const QString &programDir, IniFile &cfg, const QByteArray &data,
                    const tmk::BarcodeElementTable &elements, BarcodeFormat &format, QString *error,
                    QStringList *warnings, const tmk::LanguageFile *language)
{
    if (data.size() < kFunctionDataSize) {
        if (error)
            *error = QStringLiteral("The function block holds %1 bytes, not %2").arg(data.size()).arg(kFunctionDataSize);
        return false;
    }
    auto warn = [&](const char *key, const char *english, std::initializer_list<tmk::rtl::FmtArg> args) {
        if (warnings)
            warnings->append(tmk::LangFmtOr(language, QLatin1String(key), QString::fromUtf8(english), args));
    };
    QSaveFile raw(QDir(programDir).filePath(QLatin1String(kUploadedBlockFile)));
    if (!tmk::files::openForReplace(raw, error))
        return false;
    if (!raw.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(raw.fileName()), raw.errorString());
        return false;
    }
    if (!tmk::files::commitReplace(raw, data.left(kFunctionDataSize), error))
        return false;
    const auto *b = reinterpret_cast<const quint8 *>(data.constData());
    cfg.beginUpdate();
    for (const KeyByte &k : kKeyBytes) {
        const QString key = QLatin1String(k.key);
        const int v = b[k.byte];
        switch (k.enc) {
        case Enc::Int: cfg.writeInteger(kDefault, key, v); break;
        case Enc::Plus9: cfg.writeInteger(kDefault, key, v - 9); break;
        case Enc::Inverted: cfg.writeBool(kDefault, key, v == 0); break;
        case Enc::Bool:
            // Bytes 13 and 73 read any nonzero value as on; the other Bool bytes count only
            // exactly 1.
            cfg.writeBool(kDefault, key, (k.byte == 13 || k.byte == 73) ? v != 0 : v == 1);
            break;
        }
    }
    // The inverse of the builder: 0 in byte 97 means auto print on, and 1 in byte 98 means the
    // paper-cover setting is on.
    cfg.writeBool(kDefault, QStringLiteral("Power on Auto Print"), b[97] == 0);
    cfg.writeBool(kDefault, QStringLiteral("Power on PaperCoverPrn"), b[98] == 1);
    // Rebuilds the flag from the 7-bit and 6-bit parts that the builder sent.
    cfg.writeInteger(kDefault, QStringLiteral("Weight unit flag"), b[15] | (b[16] & 0x3F) * 128);
    cfg.writeInteger(kDefault, QStringLiteral("Decimal position"), b[17]);
    cfg.writeString(kDefault, QStringLiteral("AD value"), QString::number(tmk::ReadBlockWord(b, 18)));
    cfg.writeString(kDefault, QStringLiteral("Adjust AD value"), QString::number(b[20]));
    for (const PinByte &p : kPinBytes) {
        // The BCD bytes printed in hex give the digits back: 0x12, 0x34 reads as "1234". A nibble
        // above 9 yields a letter, which is no PIN, so the key keeps its old value.
        const QByteArray digits = QByteArray::number(b[p.byte] << 8 | b[p.byte + 1], 16).rightJustified(4, '0');
        if (!isPin(digits)) {
            warn("sFunctionScalePinUnread", "%s: the scale holds %s, which is no PIN; the key is kept",
                 {p.key, QString::fromLatin1(digits)});
            continue;
        }
        writePin(cfg, kDefault, QLatin1String(p.key), digits);
    }
    cfg.writeString(kDefault, QStringLiteral("Server IP"),
                    QStringLiteral("%1.%2.%3.%4").arg(b[67]).arg(b[68]).arg(b[69]).arg(b[70]));
    // Each flag comes from bit 2i + 1, as PackCustomParamByte set it.
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 4; ++i)
            cfg.writeBool(kDefault, customKey(row, i), (b[102 + row] >> (2 * i + 1)) & 1);
    cfg.writeInteger(kDefault, QStringLiteral("Enable BarCodeType"), b[105] & 0x0F);
    cfg.writeInteger(kDefault, QStringLiteral("Enable LabelType"), b[105] >> 4);
    // A code outside the table is warned about only when it is nonzero, and is written as an empty
    // name.
    for (int at : {107, 108}) {
        const QString key = at == 107 ? QStringLiteral("All weight LabelType") : QStringLiteral("All PCS LabelType");
        const QString kind = CodeToLabelType(b[at]);
        if (kind.isEmpty() && b[at] != 0)
            warn("sFunctionScaleLabelKind", "%s: the scale holds %d, which is no label kind", {key, int(b[at])});
        cfg.writeString(kDefault, key, kind);
    }
    // The caller's format is replaced as well as saved to Set BarCode.
    format = DecodeBarcodeFormat(b + 75, elements);
    SaveBarcodeFormat(cfg, kSetBarCode, format);
    // The config is committed here. A failure returns false after the raw block file has already
    // been replaced.
    if (!cfg.endUpdate()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(cfg.fileName(), cfg.lastError());
        return false;
    }
    return true;
}

} // namespace tmk5824
