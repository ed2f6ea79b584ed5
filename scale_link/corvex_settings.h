#pragma once
// The SYSTEM.CFG values the main window reads when it is created, the folders it works in, and
// the edition and country switches that hide menu items and toolbar buttons.
#include "core/barcode_elements.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <array>

namespace tmk {
class IniFile;
}

namespace tmk5824 {

struct ScheduleSettings {
    bool useCycDownloadPLU = false, useDailyDownloadPLU = false, useCycUpdatePLU = false,
         useDailyUpdatePLU = false, useDailyAutoUpdatePLU = false, useCycUpdatePrice = false,
         useDailyUpdatePrice = false, useCycUploadAccount = false, useDailyUploadAccount = false;
    int cycDownloadPLUInterval = 240, cycUpdatePLUInterval = 60, cycUpdatePriceInterval = 60,
        cycUploadAccountInterval = 60;
    int downloadHour = 0, downloadMinute = 0, updateHour = 0, updateMinute = 0, updatePriceHour = 0,
        updatePriceMinute = 0, uploadAccountHour = 0, uploadAccountMinute = 0, cycUpdatePLUSecs = 0,
        cycUpdatePriceSecs = 0;
    void load(const tmk::IniFile &cfg);
    bool operator==(const ScheduleSettings &) const = default;
};

struct CorvexSettings {
    QString programDir;
    QString workDir;           // [TMK5824] WorkDir; the program folder when missing or not there
    QString linkFile;          // [Applition] SetIpConfig (may name a missing file)
    QString fontName = QStringLiteral("MS Sans Serif");
    int fontSize = 10;
    int fontCharset = 1;
    int commPort = 2;
    int baudRate = 0;
    int rebateWay = 0;
    int hotkeyWay = 0;
    bool useSameSetting = false;
    bool filterPluChk = false;  // per-scale file mode
    std::array<QString, 25> userWeightUnits;
    std::array<QString, 13> weightIds;
    ScheduleSettings schedule;
    // The composition of the barcode for non-PLU sales: [Set BarCode] BarCode1..6 and
    // BarCodeValue1..6, each element looked up by name in the barcode element table.
    std::array<tmk::TSetBarCode, 6> currentBarcodeFormat;

    void load(const tmk::IniFile &cfg, const QString &programDir, const tmk::BarcodeElementTable &elements);
};

// One element of [Set BarCode]: `text` is the name, or the name, "__" and the digit of its
// decimals; `digits` the BarCodeValue number.
tmk::TSetBarCode barcodeFormatElement(const tmk::AnsiString &text, int digits, const tmk::BarcodeElementTable &elements);

// Component names of the menu items, separators and toolbar buttons that the edition
// ([Version] CompanyID), the country ([Language] Code) and a missing label editor hide.
QSet<QString> hiddenByEdition(const QString &languageCode, const QString &companyId, bool labelEditorPresent);

// The link file opened at start: the first argument when it names an existing file (relative
// names against the work folder), else [Applition] SetIpConfig when that exists, else the
// language file's name with ".cvx" when that exists; empty when none does.
struct StartLinkFile {
    QString path;
    bool fromArgument = false;
};
StartLinkFile startLinkFile(const QString &argument, const CorvexSettings &s, const QString &languageFile);

} // namespace tmk5824
