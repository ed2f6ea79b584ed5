/*
 * Loads SYSTEM.CFG from the program folder into TConfig's fields, for one of two program variants,
 * and writes default values back for switches the file lacks. The constructor finds the file
 * through files::findNoCase and calls Load at once. Load reads the import column map through a
 * per-variant design table, then the version and function switches. All the write-backs happen
 * between beginUpdate and endUpdate. SetCompanyID and SetShowRecomdays write only when the value
 * changes, and keep the field in step with what they wrote.
 */
#include "config.h"
#include "core/base/files.h"

namespace tmk {

namespace {
// Key names shared by the reads and the write-backs, so both always address the same entries.
const QString kFunction = QStringLiteral("Function");
const QString kVersion = QStringLiteral("Version");
const QString kCompanyId = QStringLiteral("CompanyID");
const QString kRecomdays = QStringLiteral("isShowRecomdays");
} // namespace

QString TConfig::fileIn(const QString &programFolder)
{
    return files::findNoCase(programFolder, QStringLiteral("SYSTEM.CFG"));
}

TConfig::TConfig(const QString &programFolder, Variant variant)
    : IniFile(fileIn(programFolder)), m_variant(variant)
{
    // Load runs in the constructor, so a TConfig is filled, and missing switches are written, as
    // soon as it exists.
    Load();
}

QString TConfig::importSection() const
{
    // The two variants keep their import settings in different sections of the same file.
    return m_variant == Variant::PluManager ? QStringLiteral("Itemdesk_ImportPluSet")
                                            : QStringLiteral("ImportPluSet");
}

const std::array<TConfig::ImportItemDesign, 11> &TConfig::importDesign(Variant variant)
{
    // Each entry holds a check key, whether it is on by default, a column key, a default column
    // position, and two further values. The order must match the items in readImportMap, which
    // reach them by index.
    static const std::array<ImportItemDesign, 11> scaleLink = {{
        {"ChkHotKey", false, "CboxHotKey", "1", "HotKey_Len", 3},
        {"ChkPluName", true, "CboxPluName", "2", "PluName_Len", 36},
        {"ChkLfCode", true, "CboxLfcode", "3", "lfCode_Len", 5},
        {"ChkCode", true, "CboxCode", "4", "Code_Len", 6},
        {"chkBarCode", false, "CboxBarCode", "5", "BarCode_Len", 2},
        {"ChkUnitPrice", true, "CboxUnitPrice", "6", "UnitPrice_Len", 6},
        {"ChkDeptMent", false, "CboxDeptMent", "8", "Department_Len", 2},
        {"ChkTare", false, "CboxTare", "9", "Tare_Len", 5},
        {"ChkShleftime", false, "CboxShleftime", "10", "Shleftime_Len", 3},
        {"ChkTolerance", false, "CboxTolerance", "13", "Tolerance_Len", 2},
        {"ChkWeight", false, "CboxWeightPos", "7", "WeightUnit_Len", 7},
    }};
    // Copies the ScaleLink table and changes only the default positions of entries 6 to 9
    // (ChkDeptMent to ChkTolerance). Both tables are built once, on first call.
    static const std::array<ImportItemDesign, 11> pluManager = [] {
        std::array<ImportItemDesign, 11> d = scaleLink;
        d[6].position = "9";
        d[7].position = "10";
        d[8].position = "11";
        d[9].position = "14";
        return d;
    }();
    return variant == Variant::PluManager ? pluManager : scaleLink;
}

void TConfig::readImportMap()
{
    const QString s = importSection();
    const auto &d = importDesign(m_variant);
    // Reads the check under the design's check key, then the column under its column key, with the
    // design's position as the column's default.
    auto item = [&](int i, bool &on, QString &column, bool onByDefault) {
        on = readBool(s, QString::fromLatin1(d[i].check), onByDefault);
        column = readString(s, QString::fromLatin1(d[i].column), QString::fromLatin1(d[i].position));
    };
    ImportMap &m = ImportPluSet;
    item(0, m.ChkHotKey, m.CboxHotKey, d[0].on);
    item(1, m.ChkPluName, m.CboxPluName, d[1].on);
    item(2, m.ChkLfCode, m.CboxLfcode, d[2].on);
    item(3, m.ChkCode, m.CboxCode, d[3].on);
    item(4, m.chkBarCode, m.CboxBarCode, d[4].on);
    item(5, m.ChkUnitPrice, m.CboxUnitPrice, d[5].on);
    item(6, m.ChkDeptMent, m.CboxDeptMent, d[6].on);
    item(7, m.ChkTare, m.CboxTare, d[7].on);
    item(8, m.ChkShleftime, m.CboxShleftime, d[8].on);
    item(9, m.ChkTolerance, m.CboxTolerance, d[9].on);
    // Item 10 takes ReadWeight as its default instead of the table's on flag.
    item(10, m.ChkWeight, m.CboxWeightPos, ReadWeight);
    m.ChkDiv100 = readBool(s, QStringLiteral("ChkDiv100"), DesignDiv100);
    m.ChkDiv1000 = readBool(s, QStringLiteral("ChkDiv1000"), ReadDiv1000);
    m.CboxPluSep = readInteger(s, QStringLiteral("CboxPluSep"), ReadSeparator);
    m.CboxFixWeightUnit = readInteger(s, QStringLiteral("CboxFixWeightUnit"), DesignFixedWeightUnit);
    m.ChkFixWeightUnit = readBool(s, QStringLiteral("ChkFixWeightUnit"), DesignFixWeightUnit);
    m.edtCustSep = readString(s, QStringLiteral("edtCustSep"), QString());
}

// A switch that reads as -1 (missing or no number) is written as 0.
void TConfig::writeIfMinusOne(const QString &key)
{
    // A switch stored as -1 is rewritten as 0 too, because the -1 default cannot tell it apart
    // from a missing key.
    if (readInteger(kFunction, key, -1) == -1)
        writeInteger(kFunction, key, 0);
}

// A switch whose text is empty (or missing) is written with its default.
void TConfig::writeIfEmpty(const QString &key, bool def)
{
    if (readString(kFunction, key, QString()).isEmpty())
        writeBool(kFunction, key, def);
}

void TConfig::Load()
{
    const bool scaleLink = m_variant == Variant::ScaleLink;
    // The write-backs below reach the disk in one replace.
    beginUpdate();
    readImportMap();
    LfcodeLen = readInteger(QStringLiteral("PLU"), QStringLiteral("LfcodeLen"), 6);
    if (scaleLink) {
        PriceMaxdigit = readInteger(QStringLiteral("PLU"), QStringLiteral("PriceMaxdigit"), 8);
        writeIfMinusOne(QStringLiteral("IsTicketAlign"));
        IsTicketAlign = readBool(kFunction, QStringLiteral("IsTicketAlign"), false);
    }

    const QString company = readString(kVersion, kCompanyId, QString());
    // Under ScaleLink the ID is kept upper-cased in memory, while the file keeps the text as
    // stored. So SetCompanyID("ABC") writes nothing when the file holds "abc".
    CompanyID = scaleLink ? company.toUpper() : company;

    // These keys are written first, so the forced setting below and the reads that follow find
    // them present.
    writeIfMinusOne(QStringLiteral("isShowIce"));
    writeIfMinusOne(kRecomdays);
    isShowIce = readBool(kFunction, QStringLiteral("isShowIce"), false);
    // The comparison is upper-cased for both variants. For this company the switch is forced on
    // and the stored ID is cleared; SetCompanyID writes only when CompanyID is not already empty.
    if (company.toUpper() == QLatin1String("GREECE")) {
        SetShowRecomdays(true);
        SetCompanyID(QString());
    }
    // Read after the forced setting, so the field is taken from the file as it then stands.
    isShowRecomdays = readBool(kFunction, kRecomdays, false);

    if (scaleLink) {
        writeIfEmpty(QStringLiteral("IsConfirmMakeFont"), true);
        IsConfirmMakeFont = readBool(kFunction, QStringLiteral("IsConfirmMakeFont"), true);
        // The default is written only under ScaleLink, but the switch is read for both variants.
        writeIfEmpty(QStringLiteral("isShowTraceCode"), false);
    }
    isShowTraceCode = readBool(kFunction, QStringLiteral("isShowTraceCode"), false);
    writeIfEmpty(QStringLiteral("isShowCusHotKeyFun"), false);
    isShowCusHotKeyFun = readBool(kFunction, QStringLiteral("isShowCusHotKeyFun"), false);
    if (scaleLink) {
        writeIfEmpty(QStringLiteral("isCalibrationRemind"), false);
        isCalibrationRemind = readBool(kFunction, QStringLiteral("isCalibrationRemind"), false);
    }

    writeIfMinusOne(QStringLiteral("IsShowPT"));
    IsShowPT = readBool(kFunction, QStringLiteral("IsShowPT"), false);
    if (!scaleLink) {
        // IsShowGST is written and read only for the variant that is not ScaleLink.
        writeIfMinusOne(QStringLiteral("IsShowGST"));
        IsShowGST = readBool(kFunction, QStringLiteral("IsShowGST"), false);
    }
    endUpdate();
}

void TConfig::SetCompanyID(const QString &companyId)
{
    // The comparison is against the in-memory ID, which is upper-cased under ScaleLink.
    if (companyId == CompanyID)
        return;
    writeString(kVersion, kCompanyId, companyId);
    CompanyID = companyId;
}

void TConfig::SetShowRecomdays(bool on)
{
    // No write happens when the field already holds the value, which keeps the file untouched.
    if (on == isShowRecomdays)
        return;
    writeBool(kFunction, kRecomdays, on);
    isShowRecomdays = on;
}

} // namespace tmk
