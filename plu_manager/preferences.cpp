/*
 * Reads and writes the preference values in the [PLU] section of the configuration file in the
 * program folder. Each integer read outside its range falls back to its default, and the language
 * code limits both the ExportCheck flag and the label columns the dialog lists.
 */
#include "plu_manager/preferences.h"

#include "core/base/ini_file.h"
#include "core/config.h"

namespace itemdesk {

namespace {
const QString kPlu = QStringLiteral("PLU");
}

Preferences readPreferences(const QString &programDir, const QString &languageCode)
{
    const tmk::IniFile cfg(tmk::TConfig::fileIn(programDir));
    Preferences p;
    p.hotkeyWay = cfg.readInteger(kPlu, QStringLiteral("Hotkey way"), 0);
    // Out of range goes to 0, not to the nearest end: a stored 3 or -1 both read as 0.
    if (p.hotkeyWay < 0 || p.hotkeyWay > 2)
        p.hotkeyWay = 0;
    p.hotkeySheetType = cfg.readInteger(kPlu, QStringLiteral("Hotkey Sheet Type"), 0);
    if (p.hotkeySheetType < 0 || p.hotkeySheetType > 2)
        p.hotkeySheetType = 0;
    p.priceMaxDigit = cfg.readInteger(kPlu, QStringLiteral("PriceMaxdigit"), 8);
    // A PriceMaxdigit of 0 or 10 gives 8, not 1 or 9.
    if (p.priceMaxDigit < 1 || p.priceMaxDigit > 9)
        p.priceMaxDigit = 8;
    // Any other language gives false whatever the file holds, so the stored flag only counts under
    // "CHINESE".
    p.exportCheck = languageCode == QLatin1String("CHINESE") && cfg.readBool(kPlu, QStringLiteral("ExportCheck"), false);
    return p;
}

bool storePreferences(const QString &programDir, const Preferences &p, QString *error)
{
    tmk::IniFile cfg(tmk::TConfig::fileIn(programDir));
    // The && chain stops at the first write that fails, so the keys after it keep their old
    // values.
    const bool ok = cfg.writeInteger(kPlu, QStringLiteral("Hotkey way"), p.hotkeyWay)
                    && cfg.writeInteger(kPlu, QStringLiteral("Hotkey Sheet Type"), p.hotkeySheetType)
                    && cfg.writeBool(kPlu, QStringLiteral("ExportCheck"), p.exportCheck);
    if (!ok && error)
        *error = cfg.lastError().isEmpty() ? QStringLiteral("%1 could not be written.").arg(cfg.fileName())
                                           : QStringLiteral("%1 could not be written: %2").arg(cfg.fileName(), cfg.lastError());
    return ok;
}

QList<int> customLabelColumns(const QString &languageCode)
{
    QList<int> cols;
    for (int c = 0; c < 20; ++c)
        if (!(languageCode == QLatin1String("BRAZIL") && (c == 10 || c == 12 || c == 13 || c == 14 || c == 19)))
            cols << c;
    return cols;
}

} // namespace itemdesk
