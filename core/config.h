#pragma once
// The settings object on SYSTEM.CFG in the program folder: the keys that several units share
// (PLU text import map, LF code and price digits, [Function] switches, customer edition).
// TMK5824 and Itemdesk each create one object on their program folder when they start and
// reach it from their program context; Itemdesk's variant keeps its import map in its own
// section and has a few keys of its own.
#include "core/base/ini_file.h"

#include <QString>
#include <array>

namespace tmk {

class TConfig : public IniFile {
public:
    enum class Variant { ScaleLink, PluManager };

    // Opens program folder + "SYSTEM.CFG" (found without regard to case) and runs Load().
    explicit TConfig(const QString &programFolder, Variant variant = Variant::ScaleLink);

    static QString fileIn(const QString &programFolder);

    // Reads every key into the fields, writing back the [Function] switches that are missing.
    // May be called again to re-read the file.
    void Load();
    // Writes [Version] CompanyID when the text differs from the held one, and keeps it.
    void SetCompanyID(const QString &companyId);
    // Writes [Function] isShowRecomdays when the flag differs from the held one, and keeps it.
    void SetShowRecomdays(bool on);

    Variant variant() const { return m_variant; }
    // "ImportPluSet", or "Itemdesk_ImportPluSet" in Itemdesk.
    QString importSection() const;

    // The import map's design values. The settings object and the import read a key that
    // SYSTEM.CFG does not have as the Read... values below where they differ, and the import
    // dialog shows a missing key as the import reads it (its Save writes every key).
    struct ImportItemDesign {
        const char *check;       // Boolean key: the item is taken
        bool on;
        const char *column;      // key of its column (separator mode) or start (fixed widths)
        const char *position;
        const char *lengthKey;   // key of its width (fixed widths)
        int length;
    };
    // In the order of tmk::ImportField: hotkey, name, LF code, code, barcode type, unit price,
    // department, tare, shelf time, tolerance, weight unit. Itemdesk's design columns of
    // department, tare, shelf time and tolerance are 9, 10, 11 and 14.
    static const std::array<ImportItemDesign, 11> &importDesign(Variant variant);
    static constexpr bool DesignDiv100 = true;
    static constexpr bool DesignDiv1000 = false;
    static constexpr bool DesignFixWeightUnit = false;
    static constexpr int DesignFixedWeightUnit = 4;  // Kg
    // Read for a missing key (a map the dialog never saved): the weight unit taken from the
    // file, unit prices x 1000 (when not x 100), fields at a comma, widths 0 (with fixed
    // columns no field is taken until widths are saved). The other keys read as designed.
    static constexpr bool ReadWeight = true;
    static constexpr bool ReadDiv1000 = true;
    static constexpr int ReadSeparator = 0;          // comma
    static constexpr int ReadWidth = 0;

    // The PLU text import map (column numbers are texts as the dialog's combo boxes hold them),
    // read with the design values above for missing keys, except the Read... values.
    struct ImportMap {
        bool ChkHotKey = false;      QString CboxHotKey;
        bool ChkPluName = true;      QString CboxPluName;
        bool ChkLfCode = true;       QString CboxLfcode;
        bool ChkCode = true;         QString CboxCode;
        bool chkBarCode = false;     QString CboxBarCode;
        bool ChkUnitPrice = true;    QString CboxUnitPrice;
        bool ChkDiv100 = DesignDiv100;
        bool ChkDiv1000 = ReadDiv1000;
        bool ChkWeight = ReadWeight; QString CboxWeightPos;
        bool ChkDeptMent = false;    QString CboxDeptMent;
        bool ChkTare = false;        QString CboxTare;
        bool ChkShleftime = false;   QString CboxShleftime;
        bool ChkTolerance = false;   QString CboxTolerance;
        int CboxPluSep = ReadSeparator;
        int CboxFixWeightUnit = DesignFixedWeightUnit;
        bool ChkFixWeightUnit = DesignFixWeightUnit;
        QString edtCustSep;
    };
    ImportMap ImportPluSet;

    int LfcodeLen = 6;
    int PriceMaxdigit = 8;          // TMK5824 only
    bool IsTicketAlign = false;     // TMK5824 only
    bool isShowIce = false;
    bool isShowRecomdays = false;
    bool IsConfirmMakeFont = true;  // TMK5824 only
    bool isShowTraceCode = false;
    bool isShowCusHotKeyFun = false;
    bool isCalibrationRemind = false; // TMK5824 only
    bool IsShowPT = false;
    bool IsShowGST = false;         // Itemdesk only
    // Upper-cased in TMK5824; as written in Itemdesk.
    QString CompanyID;

private:
    void readImportMap();
    void writeIfMinusOne(const QString &key);
    void writeIfEmpty(const QString &key, bool def);

    Variant m_variant;
};

} // namespace tmk
