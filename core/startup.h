#pragma once
// TMK5824's start-up settings: read once from SYSTEM.CFG before any window exists and kept
// for the whole run (customer edition, language and market, memory map of the scale, decimal
// position, communication delays, barcode element names), together with the open SYSTEM.CFG,
// the open language file and the program's one settings object (TConfig). The start-up also
// sets the process code page and decimal separator (initProcessLocale), which Itemdesk and
// Tagsmith call on their own.
#include "barcode_elements.h"
#include "config.h"
#include "language.h"

#include <QStringList>
#include <functional>
#include <memory>

namespace tmk {

// [Language] key that overrides the code page derived from Code and Area: a code page name
// ("windows-1251", "GBK") or number ("1251", "936").
inline constexpr char kCodePageKey[] = "CodePage";

// Sets the process-wide decimal separator from the system locale and the process code page
// from SYSTEM.CFG [Language] Code, Area and CodePage. Returns the code page chosen.
QByteArray initProcessLocale(const IniFile &systemCfg);

// The scale memory map, SYSTEM.CFG [Address]: block numbers of 256 bytes.
struct MemoryMap {
    int pluBase = 512;          // "PLU Base"
    int pluBaseExt = 1024;      // "PLU Base Ext"
    int messageBase = 312;      // "Message Base"
    int font24 = 2048;          // "24x24 Font"
    int font24Ext = 3840;       // "24x24 Font Ext"
    int index24 = 3039;         // "24x24 Index"
    int index24Ext = 4089;      // "24x24 Index Ext"
    int lfzk = 2560;            // "LFZK"
    int lfzkExt = 2048;         // "LFZK Ext"
    int backgroundBase = 768;   // "Background Base"
    int labelFormatBase = 248;  // "Label Format Base"
    int font8x16 = 256;         // "8x16 Font"
    int font8x24 = 272;         // "8x24 Font"
    int font16x32 = 960;        // "16x32 Font"
    // "IM": the input method keeps clear of the label pictures (D1's are Background Base + 96)
    // and of the message area of scales without limit; its default lies in the blocks between
    // the 5120-PLU scale's user font (3840..3983) and its index (4089..).
    int im = 3984;
};

// The scale's memory as download records address it: 16-bit block numbers.
inline constexpr int kScaleBlockCount = 65536;

// What is wrong with a memory map: one line per base (or area from it) that lies outside the
// scale's blocks, naming the SYSTEM.CFG key; empty when every base is usable. The PLU,
// extended PLU and message bases must hold their whole area (256, 1024 and 197 blocks).
QStringList MemoryMapProblems(const MemoryMap &map);

// The [Comm] delays in ms: key, default and the range the communication-timing dialog accepts.
struct CommTimingKey {
    const char *name;
    int def, min, max;
};
inline constexpr CommTimingKey kCommTimingKeys[4] = {
    {"Retry delay", 800, 50, 3000},
    {"Broadcast delay", 50, 1, 1000},
    {"Clear 64K delay", 4000, 1000, 100000},
    {"Flash data delay", 8000, 1000, 100000},
};

struct StartupValues {
    QString companyId;          // [Version] CompanyID, upper-cased
    QString scaleFamily = QStringLiteral("KM"); // until a scale is identified
    MemoryMap memoryMap;
    QString city = QStringLiteral("NULL");      // [Language], upper-cased
    QString code = QStringLiteral("CHINESE");
    QString lngstr = QStringLiteral("_en");     // as written; "_en" for an unsafe one
    QString area = QStringLiteral("CHINA");     // HONGKONG reads as TAIWAN
    bool isFullCode = false;
    bool isFixedFontLib = false;
    bool isFixedLFZK = false;
    QByteArray codePage;                        // the process code page chosen
    int decimalPosition = 2;                    // [Decimal] Position, 0..2
    bool lockTareFlag = false;                  // [Default] LockTareFlag
    bool taskTimer = false;                     // [Default] tasktimer
    bool useMessage2 = false;                   // [Default] "Use Message2"
    bool unitOnUnitPrice = true;                // [Default] "Print weight unit of unit price" (label parts)
    int retryDelay = 800;                       // [Comm] "Retry delay", ms
    int broadcastDelay = 50;                    // [Comm] "Broadcast delay"
    int clear64kDelay = 4000;                   // [Comm] "Clear 64K delay"
    int flashDataDelay = 8000;                  // [Comm] "Flash data delay"
    // The barcode elements with the names of [Set BarCode Language] name1..name43.
    BarcodeElementTable barcodeElements = BarcodeElementTable::builtIn(BarcodeElementTable::Kind::ScaleLink);
    // Warning for an over-long barcode composition: a pattern from the settings file, to be
    // formatted with rtl::format only.
    QString setBCodeMsg;
    QString certiStatus = QStringLiteral("0");  // [WeightUnit] CertiStatus
    QString askRebuildFont;                     // language text "saskrebuildfnt"
    QStringList functionCaptions;               // language texts "lngstr0".."lngstr59"
    QString mainCaption = QStringLiteral("TMK5824"); // [CorvexForm] Caption of the language file
};

// What the start-up leaves for the program: the values, the open files and the settings object.
class Startup {
public:
    Startup(const QString &programFolder, StartupValues values, std::unique_ptr<IniFile> systemCfg,
            std::unique_ptr<LanguageFile> language, std::unique_ptr<TConfig> config, QStringList problems);
    Startup(Startup &&) = default;
    Startup &operator=(Startup &&) = default;

    QString programFolder() const { return m_programFolder; }
    const StartupValues &values() const { return m_values; }
    StartupValues &values() { return m_values; }
    IniFile &systemCfg() { return *m_systemCfg; }
    LanguageFile &language() { return *m_language; }
    const LanguageFile &language() const { return *m_language; }
    QString LangStr(const QString &id) const { return m_language->LangStr(id); }
    // The program's one TConfig (its Load runs at the end of the start-up).
    TConfig &config() { return *m_config; }
    // What was wrong with the settings or language file (unreadable or unwritable files,
    // values that are no number): one line each, empty when nothing was. The program shows them.
    const QStringList &problems() const { return m_problems; }

private:
    QString m_programFolder;
    StartupValues m_values;
    std::unique_ptr<IniFile> m_systemCfg;
    std::unique_ptr<LanguageFile> m_language;
    std::unique_ptr<TConfig> m_config;
    QStringList m_problems;
};

struct StartupHooks {
    // Rewrites the two default user accounts; called when [Language] Code is TURKEY.
    std::function<void()> writeDefaultUsers;
};

// The start-up of TMK5824 on its program folder: settings, code page, decimal separator and
// the language file completed with the default texts.
Startup InitStartup(const QString &programFolder, const StartupHooks &hooks = {});

// TMK5824's built-in language texts (section, key, English, Chinese) in seeding order.
std::span<const LanguageDefault> tmk5824LanguageDefaults();

} // namespace tmk
