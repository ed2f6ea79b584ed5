/*
 * Reads the editor's startup settings from the program's configuration file, seeds the language
 * file with default texts, and derives which component buttons and menu items show.
 * readEditorStartup gathers everything into an EditorStartup, which visibilityFor and labelEnvFor
 * then turn into interface and label settings. openEditorLanguage opens the language file named by
 * the lngstr suffix and writes in any missing defaults. TConfig keeps one font face per label kind
 * in Tagsmithinfo.dat. TSystemCfg::load reads three flags, writing each default into the
 * configuration file when it is absent.
 */
#include "editor_settings.h"

#include "core/scale_memory_map.h"
#include "core/base/rtl.h"
#include "core/config.h"
#include "core/scale_bus_comm.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace tagsmith {

namespace {

// The texts written into the language file when it lacks them; every other text comes from
// the shipped language file, and a key it lacks shows as itself.
const tmk::LanguageDefault kDefaults[] = {
    {"Strings", "sLabeleditor", "Label editor", "标签编缉"},
    {"Strings", "sTotalPricebetween", "The total number of rows can only be between %s~%s", "价格的行数只能在%s~%s之间"},
    {"Strings", "sAuto", "Auto", "自动"},
    {"Strings", "sNotSet", "Not Set", "不设"},
    {"Strings", "sProjectItem", "Project", "项目"},
    {"Strings", "sContent100g", "Content per 100g", "每100g含量"},
    {"Strings", "SNRV", "NRV%", "NRV%"},
    {"Strings", "sNutriName1", "Nutrition name", "营养名称"},
    {"Strings", "sMakingFont", "Generating[%s]", "正在生成[%s]"},
    {"Strings", "sDownloadFile", "downloading[%s]", "正在下载[%s]"},
    {"Strings", "sDownloadFontFail", "Download font failed!", "下载字体失败!"},
    {"Strings", "sAskRebuildFnt", "Regenerate the font?", "是否重新生成字体?"},
    {"Strings", "sNormal", "Normal", "正常"},
    {"Strings", "sBold", "Bold", "粗体"},
    {"Strings", "sNoLabelOnScale", "The scale holds no label %s: download one there first.", "秤上没有标签%s：请先下载一个标签到该位置。"},
    {"MainForm", "lblPrintDirect.Caption", "print\\rdirection ", "打印方向"},
    {"MainForm", "Comp21.Hint", "Nutrition information", "营养信息"},
    {"MainForm", "Comp22.Hint", "Page Number", "页码"},
    {"MainForm", "Comp25.Hint", "Shelf life", "保质期"},
    {"MainForm", "Comp27.Hint", "Clerk No.", "收银员编号"},
    {"MainForm", "Comp29.Hint", "Production date", "生产日期"},
    {"MainForm", "lbl1.Hint", "left(mm)", "左(mm)"},
    {"MainForm", "lblFonttype.Caption", "Font style", "字体风格"},
    {"MainForm", "btnDownFont.Hint", "Font download", "下载字体"},
    // Texts this program adds to those of the table above, with both languages' defaults.
    {"Strings", "sQrItemsLeftOut", "The QR code content holds at most 768 bytes: the last %d item(s) were left out.",
     "二维码内容最多768字节: 最后%d项未写入。"},
    {"Strings", "sPictureCropped",
     "The label is %d mm wide; this scale prints pictures only %d mm wide, so the right-hand part of the picture "
     "is lost. Download anyway?",
     "标签宽%d毫米, 此秤只打印%d毫米宽的图片, 图片右边的部分将会丢失。是否继续下载?"},
    {"Strings", "sUploadAreaNotice",
     "Label %s is %d blocks on the scale, more than the %d of its own area: only those %d are read; the rest of "
     "the picture stays white and the QR settings are the defaults.",
     "标签%s在秤上占%d块, 超过其区域的%d块: 只读取了这%d块; 图片其余部分为空白, 二维码设置为默认值。"},
};

QString cfgPath(const QString &folder)
{
    // The path comes from tmk::TConfig::fileIn, not from this file's TConfig class.
    return tmk::TConfig::fileIn(folder);
}

} // namespace

EditorStartup readEditorStartup(const QString &programFolder)
{
    EditorStartup v;
    const QString point = QLocale::system().decimalPoint();
    // When the locale gives an empty decimal point, '.' is used; otherwise only its first
    // character is kept.
    v.decimalSeparator = point.isEmpty() ? QChar(u'.') : point.at(0);
    // The trailing slash lets file names be appended directly, as the language file name is below.
    v.programFolder = QDir(programFolder).absolutePath() + u'/';
    const tmk::IniFile cfg(cfgPath(programFolder));
    // An unreadable file only records a message; reading continues and each read returns its
    // default.
    if (const QString unread = cfg.readError(); !unread.isEmpty())
        v.settingsProblem = QStringLiteral("%1 cannot be read (%2); defaults are used.").arg(cfg.fileName(), unread);
    const auto str = [&](const char *s, const char *k, const QString &def) {
        return cfg.readString(QString::fromLatin1(s), QString::fromLatin1(k), def);
    };
    const auto num = [&](const char *s, const char *k, int def) {
        return cfg.readInteger(QString::fromLatin1(s), QString::fromLatin1(k), def);
    };
    const auto flag = [&](const char *s, const char *k, bool def) {
        return cfg.readBool(QString::fromLatin1(s), QString::fromLatin1(k), def);
    };
    v.scaleType = str("Version", "Type", QStringLiteral("KN"));
    // Addresses are read from the Address section, with defaults passed in by MemoryMapFrom; the
    // two bases are then copied into their own fields.
    v.memoryMap = tmk::MemoryMapFrom([&](const QString &key, int def) {
        return cfg.readInteger(QStringLiteral("Address"), key, def);
    });
    v.backgroundBase = v.memoryMap.backgroundBase;
    v.labelFormatBase = v.memoryMap.labelFormatBase;
    // Code and area are upper-cased, so the comparisons below use upper-case literals.
    v.code = str("Language", "Code", QStringLiteral("Chinese")).toUpper();
    v.lngstr = tmk::safeLanguageSuffix(str("Language", "lngstr", QStringLiteral("_en")));
    v.area = str("Language", "Area", QStringLiteral("CHINA")).toUpper();
    v.decimalPosition = num("Decimal", "Position", 0);
    // Any position outside 0..2 is reset to 0.
    if (v.decimalPosition < 0 || v.decimalPosition > 2)
        v.decimalPosition = 0;
    v.sbcsName = str("Scale Font", "SBCS Name", QString());
    v.sbcsWeight = num("Scale Font", "SBCS Weight", 4);
    v.dbcsWeight = num("Scale Font", "DBCS Weight", 4);
    v.backStep = num("Default", "Back step", 0);
    v.barcode18 = num("Default", "18-Barcode", 0);
    v.vaildNumber = flag("Default", "VaildNumber", true);
    v.vaildAscend = flag("Default", "VaildAscend", false);
    v.vaildSalenub = flag("Default", "VaildSalenub", false);
    v.vaildDate = flag("Default", "VaildDate", false);
    v.disenableEdit = flag("Default", "DisenableEdit", false);
    v.labelFileName = str("Application", "LabelFileName", QString());
    v.moveName = flag("Default", "Move PLUName", false);

    const QString &c = v.code;
    // Bar code element names are overridden only for these codes, or for Chinese outside China.
    if (c == QLatin1String("SOUTH AFRICA") || c == QLatin1String("ENGLISH") || c == QLatin1String("ARABIA")
        || (c == QLatin1String("CHINESE") && v.area != QLatin1String("CHINA"))) {
        // At most 13 names, and never more than barcodeElements holds. Each is read as raw ANSI
        // bytes, and an empty name keeps the built-in one.
        for (int k = 1; k <= 13 && k <= v.barcodeElements.size(); ++k) {
            const tmk::AnsiString name = cfg.readBytes(QStringLiteral("Set BarCode Language"), QStringLiteral("name%1").arg(k),
                                                       tmk::AnsiString());
            if (!name.isEmpty())
                v.barcodeElements[k - 1].Name = name;
        }
    }

    // For example, lngstr "_en" gives programFolder + "tagsmith_en.lng".
    v.languageFileName = v.programFolder + QStringLiteral("tagsmith") + v.lngstr + QStringLiteral(".lng");
    // A missing or non-existent label file falls back to the language file's name with ".scr",
    // such as tagsmith_en.scr in the same folder.
    if (v.labelFileName.isEmpty() || !QFileInfo(v.labelFileName).isFile()) {
        const QFileInfo lng(v.languageFileName);
        v.labelFileName = lng.path() + u'/' + lng.completeBaseName() + QStringLiteral(".scr");
    }
    return v;
}

std::span<const tmk::LanguageDefault> tagsmithLanguageDefaults()
{
    // The span views the static table, so it stays valid for the whole run.
    return kDefaults;
}

std::unique_ptr<tmk::LanguageFile> openEditorLanguage(const EditorStartup &startup, QString *problem)
{
    auto language = std::make_unique<tmk::LanguageFile>(startup.programFolder, QStringLiteral("tagsmith"), startup.lngstr);
    const QString unread = language->ini().readError();
    bool seeded = language->SeedLanguageDefaults(startup.lngstr, tagsmithLanguageDefaults());
    // The second call comes before "&& seeded", so the comm defaults are seeded even when the
    // first table failed.
    seeded = language->SeedLanguageDefaults(startup.lngstr, tmk::commLanguageDefaults()) && seeded;
    // A known read error names the file as unreadable; otherwise the failure was in writing the
    // defaults.
    if (!seeded && problem)
        *problem = unread.isEmpty()
                       ? QStringLiteral("The language file %1 could not be written: %2")
                             .arg(language->path(), language->ini().lastError())
                       : QStringLiteral("The language file %1 cannot be read (%2); built-in texts are used.")
                             .arg(language->path(), unread);
    // The language file is returned even when seeding failed, so its texts are still used.
    return language;
}

bool WriteCfgString(const QString &programFolder, const QString &section, const QString &key, const QString &value,
                    QString *error)
{
    tmk::IniFile cfg(cfgPath(programFolder));
    if (cfg.writeString(section, key, value))
        return true;
    if (error) {
        const QString why = cfg.lastError();
        const QString shown = QDir::toNativeSeparators(cfg.fileName());
        *error = why.isEmpty() ? QStringLiteral("%1 could not be written.").arg(shown)
                 : why.contains(shown) ? why
                                       : QStringLiteral("%1 could not be written: %2").arg(shown, why);
    }
    return false;
}

TConfig::TConfig(const QString &programFolder)
{
    const tmk::IniFile cfg(cfgPath(programFolder));
    // The SBCS Name from the configuration is the face of every label kind that has no entry of
    // its own.
    const QString sbcs = cfg.readString(QStringLiteral("Scale Font"), QStringLiteral("SBCS Name"), QString());
    // m_ini stays open so setFontName can write to the same file later.
    m_ini = std::make_unique<tmk::IniFile>(QDir(programFolder).filePath(QStringLiteral("Tagsmithinfo.dat")));
    for (int i = 0; i < kLabelKindCount; ++i)
        m_faces[size_t(i)] = m_ini->readString(QStringLiteral("LabelEditor Font"),
                                               QStringLiteral("FontName_") + labelKindName(i + kFirstLabelNumber), sbcs);
}

QString TConfig::fontName(int labelNumber) const
{
    const int i = labelNumber - kFirstLabelNumber;
    // A label number outside the range gives an empty face.
    return i >= 0 && i < kLabelKindCount ? m_faces[size_t(i)] : QString();
}

bool TConfig::setFontName(int labelNumber, const QString &face)
{
    const int i = labelNumber - kFirstLabelNumber;
    // An out-of-range number or an unchanged face counts as success, and nothing is written.
    if (i < 0 || i >= kLabelKindCount || m_faces[size_t(i)] == face)
        return true;
    m_faces[size_t(i)] = face;
    // The cached face is updated before the write, so a failed write still leaves the new face in
    // memory.
    return m_ini->writeString(QStringLiteral("LabelEditor Font"), QStringLiteral("FontName_") + labelKindName(labelNumber), face);
}

TSystemCfg TSystemCfg::load(const QString &programFolder)
{
    tmk::IniFile cfg(cfgPath(programFolder));
    const QString le = QStringLiteral("LabelEditor"), fn = QStringLiteral("Function");
    TSystemCfg s;
    // Each missing key is written with its default first, so the file shows the setting from then
    // on.
    if (cfg.readString(le, QStringLiteral("IsMakeFont"), QString()).isEmpty())
        cfg.writeBool(le, QStringLiteral("IsMakeFont"), false);
    s.IsMakeFont = cfg.readBool(le, QStringLiteral("IsMakeFont"), false);
    if (cfg.readString(fn, QStringLiteral("IsConfirmMakeFont"), QString()).isEmpty())
        cfg.writeBool(fn, QStringLiteral("IsConfirmMakeFont"), true);
    s.IsConfirmMakeFont = cfg.readBool(fn, QStringLiteral("IsConfirmMakeFont"), true);
    // IsShowGST is tested for absence with the sentinel -1 from readInteger, not with an empty
    // string.
    if (cfg.readInteger(fn, QStringLiteral("IsShowGST"), -1) == -1)
        cfg.writeBool(fn, QStringLiteral("IsShowGST"), false);
    s.IsShowGST = cfg.readBool(fn, QStringLiteral("IsShowGST"), false);
    return s;
}

Visibility visibilityFor(const EditorStartup &st, bool isShowGst)
{
    Visibility v;
    v.button.fill(true);
    v.menuItem.fill(true);
    v.button[PartNone] = v.menuItem[PartNone] = false; // the hidden 31st button; no menu item
    v.button[PartCode] = st.vaildNumber;
    v.button[PartTraceCode] = st.vaildAscend;
    v.button[PartSellsNumber] = st.vaildSalenub;
    v.button[PartSaleDate] = st.vaildDate;
    // The tare button always shows, whatever the configuration says.
    v.button[PartTare] = true;
    // These three menu items are hidden unless the code is RUSSIA.
    v.menuItem[PartIce] = v.menuItem[PartValidTime] = v.menuItem[PartPackageTime] = false;
    if (st.code == QLatin1String("RUSSIA")) {
        v.button[PartPageNumber] = false;
        v.menuItem[PartIce] = v.menuItem[PartValidTime] = v.menuItem[PartPackageTime] = true;
        v.button[PartManufactureDate] = v.menuItem[PartManufactureDate] = false;
        v.button[PartClerk] = v.menuItem[PartClerk] = false;
    }
    // Parts 0 through PartNutrition take their button's state, overwriting any menu state set for
    // them above; parts after PartNutrition keep their own menu state.
    for (int p = 0; p <= PartNutrition; ++p)
        v.menuItem[size_t(p)] = v.button[size_t(p)];
    // Set after the Russia case and the copy loop, so IsShowGST alone decides the manufacture date
    // button and menu item.
    v.button[PartManufactureDate] = v.menuItem[PartManufactureDate] = isShowGst;
    // Label kinds 6 through 15, which is ten names, unless VENEZUELA replaces them with two below.
    for (int n = 6; n <= 15; ++n)
        v.labelKinds << labelKindName(n);
    if (st.code == QLatin1String("VENEZUELA")) {
        v.button[PartRebate] = v.menuItem[PartRebate] = false;
        v.labelKinds = {QStringLiteral("D0"), QStringLiteral("D1")};
    }
    // These come after the copy loop, so they hide buttons only and the menu items keep their
    // state.
    if (st.code == QLatin1String("ENGLISH"))
        v.button[PartClerk] = v.button[PartIce] = v.button[PartProductionDate] = false;
    if (st.code == QLatin1String("CHINESE") || st.code == QLatin1String("MACEDONIAN"))
        v.button[PartClerk] = v.button[PartProductionDate] = false;
    return v;
}

LabelEnv labelEnvFor(const EditorStartup &st, bool unitOnUnitPrice, const QString &nutritionSample)
{
    LabelEnv env;
    // Caller-supplied values are stored next to the settings copied from the startup.
    env.unitOnUnitPrice = unitOnUnitPrice;
    env.decimalPosition = st.decimalPosition;
    env.decimalSeparator = st.decimalSeparator;
    env.scaleType = st.scaleType;
    env.moveName = st.moveName;
    env.nutritionSample = nutritionSample;
    return env;
}

} // namespace tagsmith
