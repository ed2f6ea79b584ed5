#pragma once
// Itemdesk's start-up settings: read once from SYSTEM.CFG of the program folder before any
// window exists (edition, language and area, price decimals, column switches, the scale's
// memory map), with the program's language file completed from its built-in texts. The main
// window and the sheet logic read the values; Parts that change a setting write it themselves.
#include "core/config.h"
#include "core/language.h"
#include "core/startup.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <span>

namespace itemdesk {

struct ItemdeskSettings {
    QChar decimalSeparator = u'.';
    QString exeDir;                                // program folder, ends in '/'
    QString scaleType = QStringLiteral("KN");      // [Version] Type; identification overwrites it
    // [Address] "PLU Base": 512 as in TMK5824, after the message area, the key table and the
    // information texts (312..511); at 128 a 1024-PLU scale's PLUs 737..1024 would lie under
    // the message area and PLUs 501..504 under the key table at block 253.
    int pluBase = 512;
    int pluBaseExt = 1024;
    int messageBase = 312;
    int accountBase = 16;
    int font24 = 2048, font24Ext = 3840, index24 = 3039, index24Ext = 4089;
    // The whole [Address] section with the suite's defaults: the areas the other programs write
    // (labels, fixed fonts, input method), which the memory-map check keeps Itemdesk's clear of.
    tmk::MemoryMap addressMap;
    bool exportCheck = false;                      // [PLU] ExportCheck
    int hotkeyWay = 0;                             // [PLU] "Hotkey way": 0 ask, 1 always, 2 never
    int hotkeySheetType = 0;                       // [PLU] "Hotkey Sheet Type": 0 112, 1 56, 2 60 keys x 2
    QString languageCode = QStringLiteral("CHINESE"); // upper-cased
    QString languageSuffix = QStringLiteral("_en");   // [Language] lngstr
    QString areaCode = QStringLiteral("CHINA");       // upper-cased
    bool isFullCode = false;
    bool isUnicodeExport = true;
    int weightUnitMask = 63;                       // bit n: unit n offered in the unit menu
    QString defaultWeightUnit = QStringLiteral("kg");
    int priceDecimals = 0;                         // 0..3
    double tareLimit = 15;                         // [PLU] Tare, in kg
    int showUnitPrice = 1;
    int showTare = 1;
    int showUpdatePlu = 1;
    bool oldPluStruct = false;
    bool useMessage2 = false;
    bool allPluBarcode99 = false;
    bool showProductionDate = false;
    bool useExcelHead = false;
    QString certiStatus = QStringLiteral("0");
    int priceMaxDigits = 8;
    bool importFromXls = false;
};

// Reads the settings of SYSTEM.CFG in `programFolder` in their order, writing back the keys
// whose rules say so. Problems (an unwritable file) are added to *problems.
ItemdeskSettings readItemdeskSettings(const QString &programFolder, QStringList *problems = nullptr);

// Itemdesk's built-in language texts (section, key, English, Chinese) in seeding order.
std::span<const tmk::LanguageDefault> itemdeskLanguageDefaults();
// The texts of its windows (and the few [Strings] they look up), seeded after those.
std::span<const tmk::LanguageDefault> itemdeskFormTexts();

// The texts of messages made away from the windows (sheet files, imports): the language file a
// main window uses while it is open (useItemdeskTexts; releaseItemdeskTexts as it closes), else
// the English defaults. ItemdeskText formats the text of `key` with `args`.
void useItemdeskTexts(const tmk::LanguageFile *language);
void releaseItemdeskTexts(const tmk::LanguageFile *language);
QString ItemdeskText(const char *key, std::initializer_list<tmk::rtl::FmtArg> args = {});

// Completes the language file: the default table, then the special rows (sToleranceRange from
// the older sToleranceLimit, the replaced old nutrition caption). False when it could not be written.
bool seedItemdeskLanguage(tmk::LanguageFile &language, const QString &suffix);

// What the start-up leaves for the program.
struct ItemdeskStartup {
    ItemdeskSettings settings;
    std::unique_ptr<tmk::LanguageFile> language;   // itemdesk<suffix>.lng, open for the run
    std::unique_ptr<tmk::TConfig> config;          // the PLU manager's settings object
    QStringList problems;

    QString LangStr(const QString &id) const { return language->LangStr(id); }
    QString LangFmt(const QString &id, std::initializer_list<tmk::rtl::FmtArg> args) const
    {
        return language->LangFmt(id, args);
    }
};

// InitStartup of Itemdesk: settings, language file (created when missing) and its seeding.
ItemdeskStartup InitItemdeskStartup(const QString &programFolder);

} // namespace itemdesk
