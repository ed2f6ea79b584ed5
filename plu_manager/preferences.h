#pragma once
// The values of the preferences dialog: how hotkeys go down with the PLUs, the keyboard sheet
// type, the largest number of price digits and the price x100 flag of import and export, as kept
// in SYSTEM.CFG [PLU]; and the sheet columns whose heading labels the dialog lists.
#include <QList>
#include <QString>

namespace itemdesk {

struct Preferences {
    int hotkeyWay = 0;        // 0 ask first, 1 always, 2 never
    int hotkeySheetType = 0;  // 0 112 keys x 2, 1 56 keys x 2, 2 60 keys x 2
    int priceMaxDigit = 8;    // 1..9
    bool exportCheck = false; // read only with the language code "CHINESE"
};

// Reads [PLU] "Hotkey way", "Hotkey Sheet Type", "PriceMaxdigit" and, with "CHINESE",
// "ExportCheck" from SYSTEM.CFG of the program folder. Values out of range give the defaults.
Preferences readPreferences(const QString &programDir, const QString &languageCode);
// Writes "Hotkey way", "Hotkey Sheet Type" and "ExportCheck" ("PriceMaxdigit" is not written).
// False with the reason when SYSTEM.CFG cannot be written.
bool storePreferences(const QString &programDir, const Preferences &p, QString *error = nullptr);

// Sheet columns 0..19 whose labels the dialog lists; "BRAZIL" leaves out 10, 12, 13, 14 and 19.
QList<int> customLabelColumns(const QString &languageCode);

} // namespace itemdesk
