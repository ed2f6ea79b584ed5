/*
 * Builds the program's start-up state in a fixed order. readItemdeskSettings fills
 * ItemdeskSettings from the settings file that TConfig::fileIn names, writing back defaults for a
 * few keys found blank. InitItemdeskStartup then opens the language file under the suffix those
 * settings gave, completes it with seedItemdeskLanguage, hands eight of its texts to the user-text
 * checks and makes the configuration object last. An unreadable or unwritable file is not thrown
 * as an error: it becomes a message in ItemdeskStartup::problems and the run goes on with
 * defaults.
 */
#include "itemdesk_startup.h"

#include "core/base/user_text.h"
#include "core/base/files.h"
#include "core/scale_memory_map.h"
#include "core/startup.h"
#include "core/scale_bus_comm.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <vector>

namespace itemdesk {

using tmk::IniFile;

ItemdeskSettings readItemdeskSettings(const QString &programFolder, QStringList *problems)
{
    ItemdeskSettings s;
    // An empty locale decimal point falls back to '.', so decimalSeparator always holds a
    // character.
    const QString point = QLocale::system().decimalPoint();
    s.decimalSeparator = point.isEmpty() ? QChar(u'.') : point.at(0);
    // Absolute and ending in '/', so callers can append file names directly.
    s.exeDir = QDir(programFolder).absolutePath() + u'/';
    IniFile cfg(tmk::TConfig::fileIn(programFolder));
    // A settings file that is not read (a device, a pipe, past its bound) is told, not taken as empty.
    if (const QString unread = cfg.readError(); !unread.isEmpty() && problems)
        *problems << QStringLiteral("%1 cannot be read (%2); defaults are used.").arg(cfg.fileName(), unread);
    // Only the first refusal's reason is kept; later refusals just keep writeFailed set, so one
    // message covers them all. After the reads it becomes one of three texts: a generic one when
    // no reason was given, the reason alone when it already names the file, else the file and the
    // reason together.
    bool writeFailed = false;
    QString writeError;   // the first refusal's reason (a lock another program holds names it)
    auto write = [&](const QString &sec, const QString &key, const QString &value) {
        if (!cfg.writeString(sec, key, value)) {
            if (!writeFailed)
                writeError = cfg.lastError();
            writeFailed = true;
        }
    };
    const QString version = QStringLiteral("Version"), address = QStringLiteral("Address"),
                  plu = QStringLiteral("PLU"), language = QStringLiteral("Language"),
                  weightUnit = QStringLiteral("WeightUnit"), deflt = QStringLiteral("Default");
    // Most reads pass the field's current value as the default, so a missing key leaves the value
    // set in ItemdeskSettings.
    s.scaleType = cfg.readString(version, QStringLiteral("Type"), s.scaleType);
    s.pluBase = cfg.readInteger(address, QStringLiteral("PLU Base"), s.pluBase);
    s.pluBaseExt = cfg.readInteger(address, QStringLiteral("PLU Base Ext"), s.pluBaseExt);
    s.messageBase = cfg.readInteger(address, QStringLiteral("Message Base"), s.messageBase);
    s.accountBase = cfg.readInteger(address, QStringLiteral("Account Base"), s.accountBase);
    s.font24 = cfg.readInteger(address, QStringLiteral("24x24 Font"), s.font24);
    s.font24Ext = cfg.readInteger(address, QStringLiteral("24x24 Font Ext"), s.font24Ext);
    s.index24 = cfg.readInteger(address, QStringLiteral("24x24 Index"), s.index24);
    s.index24Ext = cfg.readInteger(address, QStringLiteral("24x24 Index Ext"), s.index24Ext);
    // The memory map is given a reader over [Address] that it can ask for any key together with
    // its own default.
    s.addressMap = tmk::MemoryMapFrom([&](const QString &key, int def) { return cfg.readInteger(address, key, def); });
    s.exportCheck = cfg.readBool(plu, QStringLiteral("ExportCheck"), false);
    s.hotkeyWay = cfg.readInteger(plu, QStringLiteral("Hotkey way"), 0);
    s.hotkeySheetType = cfg.readInteger(plu, QStringLiteral("Hotkey Sheet Type"), 0);
    s.languageCode = cfg.readString(language, QStringLiteral("Code"), s.languageCode);
    // The suffix is passed through safeLanguageSuffix before InitItemdeskStartup builds the
    // language file's name from it.
    s.languageSuffix = tmk::safeLanguageSuffix(cfg.readString(language, QStringLiteral("lngstr"), s.languageSuffix));
    s.areaCode = cfg.readString(language, QStringLiteral("Area"), s.areaCode);
    s.isFullCode = cfg.readBool(language, QStringLiteral("isFullCode"), false);
    // A blank or missing IsUnicodeExport is written back as 1 and taken as true; any present value
    // is read as a bool. CertiStatus, PriceMaxdigit and IsImportfromXLS below follow the same
    // rule.
    if (cfg.readString(language, QStringLiteral("IsUnicodeExport"), QString()).trimmed().isEmpty()) {
        write(language, QStringLiteral("IsUnicodeExport"), QStringLiteral("1"));
        s.isUnicodeExport = true;
    } else {
        s.isUnicodeExport = cfg.readBool(language, QStringLiteral("IsUnicodeExport"), true);
    }
    s.weightUnitMask = cfg.readInteger(weightUnit, QStringLiteral("Value"), s.weightUnitMask);
    s.defaultWeightUnit = cfg.readString(weightUnit, QStringLiteral("DefWeiUnit"), s.defaultWeightUnit);
    s.priceDecimals = cfg.readInteger(QStringLiteral("Decimal"), QStringLiteral("Position"), 0);
    s.tareLimit = cfg.readInteger(plu, QStringLiteral("Tare"), 15);
    s.showUnitPrice = cfg.readInteger(deflt, QStringLiteral("Unit price"), 1);
    s.showTare = cfg.readInteger(deflt, QStringLiteral("Weight Flag"), 1);
    s.showUpdatePlu = cfg.readInteger(deflt, QStringLiteral("UpDate PLU"), 1);
    s.oldPluStruct = cfg.readBool(deflt, QStringLiteral("OldPluStruct"), false);
    s.useMessage2 = cfg.readBool(deflt, QStringLiteral("Use Message2"), false);
    // Only the value 99 sets the flag; any other barcode type, or a missing key (read as 0),
    // leaves it false.
    s.allPluBarcode99 = cfg.readInteger(deflt, QStringLiteral("All PLU Barcode Type"), 0) == 99;
    s.showProductionDate = cfg.readBool(deflt, QStringLiteral("PRODATEBOOL"), false);
    s.useExcelHead = cfg.readBool(deflt, QStringLiteral("ISUSEEXCELHEAD"), false);
    s.certiStatus = cfg.readString(weightUnit, QStringLiteral("CertiStatus"), QString());
    if (s.certiStatus.trimmed().isEmpty()) {
        s.certiStatus = QStringLiteral("0");
        write(weightUnit, QStringLiteral("CertiStatus"), s.certiStatus);
    }
    // -1 stands for a missing key, which becomes 8 and is written back; a stored 6 stays 6, and a
    // stored -1 is treated as missing.
    s.priceMaxDigits = cfg.readInteger(plu, QStringLiteral("PriceMaxdigit"), -1);
    if (s.priceMaxDigits == -1) {
        s.priceMaxDigits = 8;
        write(plu, QStringLiteral("PriceMaxdigit"), QStringLiteral("8"));
    }
    if (cfg.readString(plu, QStringLiteral("IsImportfromXLS"), QString()).trimmed().isEmpty()) {
        write(plu, QStringLiteral("IsImportfromXLS"), QStringLiteral("0"));
        s.importFromXls = false;
    } else {
        s.importFromXls = cfg.readBool(plu, QStringLiteral("IsImportfromXLS"), false);
    }
    // Upper-casing comes after the reads, so the file's value and the default end up in the same
    // case; the file keeps its own spelling.
    s.languageCode = s.languageCode.toUpper();
    s.areaCode = s.areaCode.toUpper();
    // Out-of-range decimals fall back to 0: 4 or -1 become 0, and 2 stays 2.
    if (s.priceDecimals < 0 || s.priceDecimals > 3)
        s.priceDecimals = 0;
    // A file told as unread is not told again: it is never written over.
    if (writeFailed && problems && cfg.readError().isEmpty())
        *problems << (writeError.isEmpty()
                          ? QStringLiteral("%1 cannot be written; settings are not saved.").arg(cfg.fileName())
                      : writeError.contains(QDir::toNativeSeparators(cfg.fileName()))
                          ? writeError
                          : QStringLiteral("%1 cannot be written (%2); settings are not saved.")
                                .arg(cfg.fileName(), writeError));
    return s;
}

bool seedItemdeskLanguage(tmk::LanguageFile &language, const QString &suffix)
{
    IniFile &ini = language.ini();
    // Picks which of the two built-in texts goes into the special rows below.
    const bool chinese = tmk::isChineseSuffix(suffix);
    const QString strings = QStringLiteral("Strings");
    // The tolerance text moved to a pattern with the bounds as arguments; an edited older text
    // is kept with its range turned into the pattern.
    if (ini.readString(strings, QStringLiteral("sToleranceRange"), QString()).trimmed().isEmpty()) {
        // sToleranceRange is made only when absent or blank. An older text "Range 0~20 only"
        // becomes "Range [%d-%d] only", an older text without "0~20" is copied unchanged, and no
        // older text gives the built-in pattern.
        const QString older = ini.readString(strings, QStringLiteral("sToleranceLimit"), QString());
        QString text = older.trimmed().isEmpty()
                           ? (chinese ? QStringLiteral("误差取值范围为[%d-%d]") : QStringLiteral("Tolerance Limit 0~20!"))
                           : QString(older).replace(QStringLiteral("0~20"), QStringLiteral("[%d-%d]"));
        ini.writeString(strings, QStringLiteral("sToleranceRange"), text);
    }
    bool ok = language.SeedLanguageDefaults(suffix, itemdeskLanguageDefaults());
    // The seeding call comes before "&& ok", so a failed earlier table never skips a later one; ok
    // only gathers the failures.
    ok = language.SeedLanguageDefaults(suffix, itemdeskFormTexts()) && ok;
    // The data import's form and its checks are the shared core's: their texts come from the
    // scale-link program's table.
    static const std::vector<tmk::LanguageDefault> importTexts = [] {
        // The lambda runs once, on first use, and the static table is reused after that. It takes
        // the FrmImportPluSet and FrmWeightUnitSet sections whole, and from Strings only the
        // listed keys plus those starting with sNofind or sUserText or ending with ErrTips.
        static const QStringList keys = {"sComma", "sTabs", "sSemicolon", "sSpace", "sNodelimiter", "sCustomize",
                                         "sPluNameNotNull", "sPluNameGreaterZero", "LFCodeNotNull",
                                         "sLFCodeGreaterZero", "sCusSepCannotEmpty", "sParamNoSaveInValid",
                                         "sisdetectingData"};
        std::vector<tmk::LanguageDefault> out;
        for (const tmk::LanguageDefault &d : tmk::tmk5824LanguageDefaults()) {
            const QString section = QLatin1String(d.section), key = QLatin1String(d.key);
            if (section == QLatin1String("FrmImportPluSet") || section == QLatin1String("FrmWeightUnitSet") ||
                (section == QLatin1String("Strings") &&
                 (keys.contains(key) || key.startsWith(QLatin1String("sNofind")) || key.endsWith(QLatin1String("ErrTips"))
                  || key.startsWith(QLatin1String("sUserText")))))
                out.push_back(d);
        }
        // The Import button is the PLU manager's own.
        out.push_back({"FrmImportPluSet", "btnImport.Caption", "Import", "导入"});
        return out;
    }();
    // The import texts and then the communication texts are seeded after Itemdesk's own tables,
    // with the same gathering of failures.
    ok = language.SeedLanguageDefaults(suffix, importTexts) && ok;
    ok = language.SeedLanguageDefaults(suffix, tmk::commLanguageDefaults()) && ok;
    // The caption is replaced only when, trimmed, it is exactly the old text; a caption edited to
    // anything else is kept. The result of the write joins ok.
    const QString oldNutrition = QStringLiteral("营养表设置");
    if (ini.readString(QStringLiteral("MainForm"), QStringLiteral("NNutritionSet.Caption"), QString()).trimmed()
        == oldNutrition)
        ok = ini.writeString(QStringLiteral("MainForm"), QStringLiteral("NNutritionSet.Caption"),
                             chinese ? QStringLiteral("营养元素设置") : QStringLiteral("Nutrition table Set"))
             && ok;
    return ok;
}

ItemdeskStartup InitItemdeskStartup(const QString &programFolder)
{
    ItemdeskStartup s;
    // The settings come first because the language file's name depends on their languageSuffix.
    s.settings = readItemdeskSettings(programFolder, &s.problems);
    s.language = std::make_unique<tmk::LanguageFile>(programFolder, QStringLiteral("itemdesk"),
                                                     s.settings.languageSuffix);
    if (const QString unread = s.language->ini().readError(); !unread.isEmpty())
        s.problems << QStringLiteral("%1 cannot be read (%2); built-in texts are used.").arg(s.language->path(), unread);
    // A write failure is told only when the file was read, so an unreadable language file is
    // reported once, by the message above.
    if (!seedItemdeskLanguage(*s.language, s.settings.languageSuffix) && s.language->ini().readError().isEmpty())
        s.problems << QStringLiteral("%1 cannot be written (%2); built-in texts are used.")
                          .arg(s.language->path(), s.language->ini().lastError());
    // The refusals of the user's text files speak the language file.
    const QString strings = QStringLiteral("Strings");
    // The eight texts are passed in this fixed order, and each lookup is given an empty fallback.
    tmk::setUserTextWords({s.language->text(strings, QStringLiteral("sUserTextMixed"), QString()),
                           s.language->text(strings, QStringLiteral("sUserTextNul"), QString()),
                           s.language->text(strings, QStringLiteral("sCharNotInCodePageFile"), QString()),
                           s.language->text(strings, QStringLiteral("sUserTextLine"), QString()),
                           s.language->text(strings, QStringLiteral("sUserTextFile"), QString()),
                           s.language->text(strings, QStringLiteral("sUserTextMore"), QString()),
                           s.language->text(strings, QStringLiteral("sUserTextMoreChars"), QString()),
                           s.language->text(strings, QStringLiteral("sUserTextNotUtf16"), QString())});
    s.config = std::make_unique<tmk::TConfig>(programFolder, tmk::TConfig::Variant::PluManager);
    // Returned by value; the two unique_ptr members move out with the struct.
    return s;
}

} // namespace itemdesk
