#include "config.h"
#include "core/base/files.h"

namespace tmk {

namespace {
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
    Load();
}

QString TConfig::importSection() const
{
    return m_variant == Variant::PluManager ? QStringLiteral("Itemdesk_ImportPluSet")
                                            : QStringLiteral("ImportPluSet");
}

void TConfig::readImportMap()
{
    const QString s = importSection();
    const bool itemdesk = m_variant == Variant::PluManager;
    auto flag = [&](const char *key, bool def) { return readBool(s, QString::fromLatin1(key), def); };
    auto text = [&](const char *key, const char *def) {
        return readString(s, QString::fromLatin1(key), QString::fromLatin1(def));
    };
    ImportMap &m = ImportPluSet;
    m.ChkHotKey = flag("ChkHotKey", false);
    m.CboxHotKey = text("CboxHotKey", "1");
    m.ChkPluName = flag("ChkPluName", true);
    m.CboxPluName = text("CboxPluName", "2");
    m.ChkLfCode = flag("ChkLfCode", true);
    m.CboxLfcode = text("CboxLfcode", "3");
    m.ChkCode = flag("ChkCode", true);
    m.CboxCode = text("CboxCode", "4");
    m.chkBarCode = flag("chkBarCode", false);
    m.CboxBarCode = text("CboxBarCode", "5");
    m.ChkUnitPrice = flag("ChkUnitPrice", true);
    m.CboxUnitPrice = text("CboxUnitPrice", "6");
    m.ChkDiv100 = flag("ChkDiv100", true);
    m.ChkDiv1000 = flag("ChkDiv1000", true);
    m.ChkWeight = flag("ChkWeight", true);
    m.CboxWeightPos = text("CboxWeightPos", "7");
    m.ChkDeptMent = flag("ChkDeptMent", false);
    m.CboxDeptMent = text("CboxDeptMent", itemdesk ? "9" : "8");
    m.ChkTare = flag("ChkTare", false);
    m.CboxTare = text("CboxTare", itemdesk ? "10" : "9");
    m.ChkShleftime = flag("ChkShleftime", false);
    m.CboxShleftime = text("CboxShleftime", itemdesk ? "11" : "10");
    m.ChkTolerance = flag("ChkTolerance", false);
    m.CboxTolerance = text("CboxTolerance", itemdesk ? "14" : "13");
    m.CboxPluSep = readInteger(s, QStringLiteral("CboxPluSep"), 0);
    m.CboxFixWeightUnit = readInteger(s, QStringLiteral("CboxFixWeightUnit"), 4);
    m.ChkFixWeightUnit = flag("ChkFixWeightUnit", false);
    m.edtCustSep = readString(s, QStringLiteral("edtCustSep"), QString());
}

// A switch that reads as -1 (missing or no number) is written as 0.
void TConfig::writeIfMinusOne(const QString &key)
{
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
    CompanyID = scaleLink ? company.toUpper() : company;

    writeIfMinusOne(QStringLiteral("isShowIce"));
    writeIfMinusOne(kRecomdays);
    isShowIce = readBool(kFunction, QStringLiteral("isShowIce"), false);
    if (company.toUpper() == QLatin1String("GREECE")) {
        SetShowRecomdays(true);
        SetCompanyID(QString());
    }
    isShowRecomdays = readBool(kFunction, kRecomdays, false);

    if (scaleLink) {
        writeIfEmpty(QStringLiteral("IsConfirmMakeFont"), true);
        IsConfirmMakeFont = readBool(kFunction, QStringLiteral("IsConfirmMakeFont"), true);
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
        writeIfMinusOne(QStringLiteral("IsShowGST"));
        IsShowGST = readBool(kFunction, QStringLiteral("IsShowGST"), false);
    }
    endUpdate();
}

void TConfig::SetCompanyID(const QString &companyId)
{
    if (companyId == CompanyID)
        return;
    writeString(kVersion, kCompanyId, companyId);
    CompanyID = companyId;
}

void TConfig::SetShowRecomdays(bool on)
{
    if (on == isShowRecomdays)
        return;
    writeBool(kFunction, kRecomdays, on);
    isShowRecomdays = on;
}

} // namespace tmk
