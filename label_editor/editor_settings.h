#pragma once
// Tagsmith's settings and texts: the start-up values read once from SYSTEM.CFG (nothing is
// written there at start), the language file tagsmith<suffix>.lng completed from the built-in
// texts, the two small settings objects (one face per label kind in Tagsmithinfo.dat; three
// switches in SYSTEM.CFG written back when missing), the single-value writer and the rules
// for which parts and label kinds the window offers. Built on core's INI and language code.
#include "label_model.h"

#include "core/barcode_elements.h"
#include "core/base/ini_file.h"
#include "core/language.h"
#include "core/startup.h"

#include <QStringList>
#include <array>
#include <memory>
#include <span>

namespace tagsmith {

struct EditorStartup {
    QString settingsProblem;                  // SYSTEM.CFG not read (a device, a pipe, too large)
    QChar decimalSeparator = u'.';
    QString programFolder;                    // with a trailing '/'
    QString scaleType = QStringLiteral("KN"); // [Version] Type
    // [Address]: the suite's map, with the defaults TMK5824 and Itemdesk read too.
    tmk::MemoryMap memoryMap;
    int backgroundBase = memoryMap.backgroundBase;     // [Address] "Background Base"
    int labelFormatBase = memoryMap.labelFormatBase;   // [Address] "Label Format Base"
    QString code = QStringLiteral("CHINESE"); // [Language] Code, upper-cased
    QString lngstr = QStringLiteral("_en");   // [Language] lngstr
    QString area = QStringLiteral("CHINA");   // [Language] Area, upper-cased
    int decimalPosition = 0;                  // [Decimal] Position; outside 0..2 reads 0
    QString sbcsName;                         // [Scale Font] "SBCS Name"
    int sbcsWeight = 4;                       // [Scale Font] "SBCS Weight"
    int dbcsWeight = 4;                       // [Scale Font] "DBCS Weight"
    int backStep = 0;                         // [Default] "Back step"
    int barcode18 = 0;                        // [Default] "18-Barcode"
    bool vaildNumber = true, vaildAscend = false, vaildSalenub = false, vaildDate = false;
    bool disenableEdit = false;               // [Default] DisenableEdit
    bool moveName = false;                    // [Default] "Move PLUName"
    QString labelFileName;                    // [Application] LabelFileName, or tagsmith<suffix>.scr
    QString languageFileName;                 // program folder + "tagsmith" + suffix + ".lng"
    tmk::BarcodeElementTable barcodeElements = tmk::BarcodeElementTable::builtIn(tmk::BarcodeElementTable::Kind::LabelEditor);
};

// Reads the start-up values from SYSTEM.CFG in the program folder. The label file falls back to
// the language file's name with ".scr" when the named one does not exist.
EditorStartup readEditorStartup(const QString &programFolder);

// The built-in texts in seeding order (section, key, English, Chinese).
std::span<const tmk::LanguageDefault> tagsmithLanguageDefaults();

// Opens the language file and completes it with the built-in texts (present values stay).
// *problem is set when the file could not be written.
std::unique_ptr<tmk::LanguageFile> openEditorLanguage(const EditorStartup &startup, QString *problem = nullptr);

// Writes one value to SYSTEM.CFG of the program folder; false when the file could not be written.
bool WriteCfgString(const QString &programFolder, const QString &section, const QString &key, const QString &value,
                    QString *error = nullptr);

// One face per label kind, [LabelEditor Font] FontName_D0 .. FontName_E1 of Tagsmithinfo.dat,
// each defaulting to SYSTEM.CFG [Scale Font] "SBCS Name".
class TConfig {
public:
    explicit TConfig(const QString &programFolder);
    QString fontName(int labelNumber) const;
    // Writes the key only when the face differs from the one held.
    bool setFontName(int labelNumber, const QString &face);

private:
    std::unique_ptr<tmk::IniFile> m_ini;
    std::array<QString, kLabelKindCount> m_faces;
};

// SYSTEM.CFG switches, each written back when missing: [LabelEditor] IsMakeFont (0),
// [Function] IsConfirmMakeFont (1), [Function] IsShowGST (0).
struct TSystemCfg {
    bool IsMakeFont = false;
    bool IsConfirmMakeFont = true;
    bool IsShowGST = false;
    static TSystemCfg load(const QString &programFolder);
};

// What the window shows by the language code and switches.
struct Visibility {
    std::array<bool, kPartCount> button{};   // component buttons
    std::array<bool, kPartCount> menuItem{}; // Component menu items
    QStringList labelKinds;                  // entries of the label kind box
};
Visibility visibilityFor(const EditorStartup &startup, bool isShowGst);

// The LabelEnv of the start-up values.
LabelEnv labelEnvFor(const EditorStartup &startup, bool unitOnUnitPrice, const QString &nutritionSample);

} // namespace tagsmith
