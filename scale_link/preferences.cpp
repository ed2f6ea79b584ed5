/*
 * Reads and writes the preference values of SYSTEM.CFG, and holds the schedule check and the
 * font-weight names the dialog uses. load() first resets every field, so a key missing from the
 * file keeps the struct's default, or the program folder for WorkDir. save() enciphers the FTP
 * password before it opens the update of the file, so a password that cannot be enciphered leaves
 * every key untouched. writeSchedule writes the schedule part of save().
 */
#include "preferences.h"

#include "core/base/ini_file.h"
#include "core/des_cipher.h"

#include <algorithm>

namespace tmk5824 {

namespace {

// Section names shared by load() and save(), so both sides use the same sections.
const QString kOwn = QStringLiteral("TMK5824");
const QString kFtp = QStringLiteral("FTP");
const QString kTcp = QStringLiteral("TCPIP");
const QString kExt = QStringLiteral("External Program");
const QString kFont = QStringLiteral("Scale Font");
const QString kUnits = QStringLiteral("User Weight Unit");

// The FTP password of the settings: deciphered, or as stored when it is no cipher text at all
// (a value typed into the file by hand).
QString ftpPasswordFrom(const QByteArray &stored)
{
    // An empty stored value gives an empty password without trying to decipher it.
    if (stored.isEmpty())
        return {};
    // Text that neither starts with "hex:" nor has a length divisible by 8 cannot be cipher text,
    // so it is returned as typed. A 5-byte value comes back as is, while a 16-byte one goes to
    // passwordFromStored.
    if (!stored.startsWith("hex:") && stored.size() % 8 != 0)
        return QString::fromLocal8Bit(stored);
    return QString::fromLocal8Bit(tmk::passwordFromStored(stored));
}

} // namespace

void PreferSettings::load(const tmk::IniFile &cfg, const QString &programDir)
{
    *this = PreferSettings();
    workDir = cfg.readString(kOwn, QStringLiteral("WorkDir"), programDir);
    // Out-of-range positions are pulled into 0..3: a stored 7 gives 3 and -2 gives 0.
    decimalPosition = std::clamp(cfg.readInteger(QStringLiteral("Decimal"), QStringLiteral("Position"), 0), 0, 3);
    isFullCode = cfg.readBool(QStringLiteral("Language"), QStringLiteral("isFullCode"), false);
    // Only a stored 1 gives 1. A stored 0, 2 or -1, or a missing key, all give 0, and RebateWay
    // follows the same rule.
    hotkeyWay = cfg.readInteger(kOwn, QStringLiteral("HotkeyWay"), 0) == 1 ? 1 : 0;
    rebateWay = cfg.readInteger(kOwn, QStringLiteral("RebateWay"), 0) == 1 ? 1 : 0;
    filterPluChk = cfg.readBool(kOwn, QStringLiteral("FilterPLUChk"), false);
    // Unit names are keyed "0".."24"; a missing key gives an empty name.
    for (int n = 0; n < int(userWeightUnits.size()); ++n)
        userWeightUnits[n] = cfg.readString(kUnits, QString::number(n), QString());
    schedule.load(cfg);
    useTcpip = cfg.readBool(kTcp, QStringLiteral("UseTCPIP"), false);
    tcpAddress = cfg.readString(kTcp, QStringLiteral("Address"), tcpAddress);
    tcpPort = cfg.readString(kTcp, QStringLiteral("Port"), tcpPort);
    useFtp = cfg.readBool(kFtp, QStringLiteral("UseFtp"), false);
    ftpHost = cfg.readString(kFtp, QStringLiteral("Host"), QString());
    ftpPort = cfg.readString(kFtp, QStringLiteral("Port"), ftpPort);
    ftpUser = cfg.readString(kFtp, QStringLiteral("User"), QString());
    // The stored bytes go through ftpPasswordFrom, so the field always holds the plain password.
    ftpPassword = ftpPasswordFrom(cfg.readBytes(kFtp, QStringLiteral("Pass"), QByteArray()));
    ftpDir = cfg.readString(kFtp, QStringLiteral("Dir"), QString());
    ftpBinary = cfg.readBool(kFtp, QStringLiteral("Binary Mode"), false);
    startExternal = cfg.readBool(kExt, QStringLiteral("Start"), false);
    app1 = cfg.readString(kExt, QStringLiteral("App1"), QString());
    app2 = cfg.readString(kExt, QStringLiteral("App2"), QString());
    sbcsName = cfg.readString(kFont, QStringLiteral("SBCS Name"), QString());
    // Weights are held to the ten names of scaleFontWeightNames: 12 gives 9, and a missing key
    // gives 4.
    sbcsWeight = std::clamp(cfg.readInteger(kFont, QStringLiteral("SBCS Weight"), 4), 0, 9);
    dbcsName = cfg.readString(kFont, QStringLiteral("DBCS Name"), QString());
    dbcsWeight = std::clamp(cfg.readInteger(kFont, QStringLiteral("DBCS Weight"), 4), 0, 9);
}

// Writes the 23 [Schedule] keys. The two lambdas fix the section, so each line names only a key
// and a value.
void writeSchedule(tmk::IniFile &cfg, const ScheduleSettings &s)
{
    const QString sec = QStringLiteral("Schedule");
    auto b = [&](const char *key, bool v) { cfg.writeBool(sec, QLatin1String(key), v); };
    auto i = [&](const char *key, int v) { cfg.writeInteger(sec, QLatin1String(key), v); };
    b("UseCycDownloadPLU", s.useCycDownloadPLU);
    i("CycDownloadPLUInterval", s.cycDownloadPLUInterval);
    b("UseDailyDownloadPLU", s.useDailyDownloadPLU);
    i("DownloadHour", s.downloadHour);
    i("DownloadMinute", s.downloadMinute);
    b("UseCycUpdatePLU", s.useCycUpdatePLU);
    i("CycUpdatePLUInterval", s.cycUpdatePLUInterval);
    i("CycUpdatePLUSecs", s.cycUpdatePLUSecs);
    b("UseDailyUpdatePLU", s.useDailyUpdatePLU);
    b("UseDailyAutoUpdatePLU", s.useDailyAutoUpdatePLU);
    i("UpdateHour", s.updateHour);
    i("UpdateMinute", s.updateMinute);
    b("UseCycUpdatePrice", s.useCycUpdatePrice);
    i("CycUpdatePriceInterval", s.cycUpdatePriceInterval);
    i("CycUpdatePriceSecs", s.cycUpdatePriceSecs);
    b("UseDailyUpdatePrice", s.useDailyUpdatePrice);
    i("UpdatePriceHour", s.updatePriceHour);
    i("UpdatePriceMinute", s.updatePriceMinute);
    b("UseCycUploadAccount", s.useCycUploadAccount);
    i("CycUploadAccountInterval", s.cycUploadAccountInterval);
    b("UseDailyUploadAccount", s.useDailyUploadAccount);
    i("UploadAccountHour", s.uploadAccountHour);
    i("UploadAccountMinute", s.uploadAccountMinute);
}

bool PreferSettings::save(tmk::IniFile &cfg, QString *error) const
{
    // When storedPassword gives nothing, false is returned here, before beginUpdate, so nothing of
    // the file is written.
    const auto cipher = tmk::storedPassword(ftpPassword.toLocal8Bit());
    if (!cipher) {
        if (error)
            *error = QStringLiteral("The FTP password cannot end with a NUL character.");
        return false;
    }
    // Every write up to endUpdate goes into one update. Only endUpdate's result tells whether the
    // file was written, and lastError then holds the reason.
    cfg.beginUpdate();
    cfg.writeInteger(QStringLiteral("Decimal"), QStringLiteral("Position"), decimalPosition);
    cfg.writeBool(QStringLiteral("Language"), QStringLiteral("isFullCode"), isFullCode);
    cfg.writeString(kOwn, QStringLiteral("WorkDir"), workDir);
    cfg.writeInteger(kOwn, QStringLiteral("HotkeyWay"), hotkeyWay);
    cfg.writeInteger(kOwn, QStringLiteral("RebateWay"), rebateWay);
    cfg.writeBool(kOwn, QStringLiteral("FilterPLUChk"), filterPluChk);
    for (int n = 0; n < int(userWeightUnits.size()); ++n)
        cfg.writeString(kUnits, QString::number(n), userWeightUnits[n]);
    cfg.writeBool(kExt, QStringLiteral("Start"), startExternal);
    cfg.writeString(kExt, QStringLiteral("App1"), app1);
    cfg.writeString(kExt, QStringLiteral("App2"), app2);
    cfg.writeBool(kFtp, QStringLiteral("UseFtp"), useFtp);
    cfg.writeString(kFtp, QStringLiteral("Host"), ftpHost);
    cfg.writeString(kFtp, QStringLiteral("Port"), ftpPort);
    cfg.writeString(kFtp, QStringLiteral("User"), ftpUser);
    cfg.writeBytes(kFtp, QStringLiteral("Pass"), *cipher);
    cfg.writeString(kFtp, QStringLiteral("Dir"), ftpDir);
    cfg.writeBool(kFtp, QStringLiteral("Binary Mode"), ftpBinary);
    cfg.writeBool(kTcp, QStringLiteral("UseTCPIP"), useTcpip);
    cfg.writeString(kTcp, QStringLiteral("Address"), tcpAddress);
    cfg.writeString(kTcp, QStringLiteral("Port"), tcpPort);
    writeSchedule(cfg, schedule);
    cfg.writeString(kFont, QStringLiteral("SBCS Name"), sbcsName);
    cfg.writeInteger(kFont, QStringLiteral("SBCS Weight"), sbcsWeight);
    cfg.writeString(kFont, QStringLiteral("DBCS Name"), dbcsName);
    cfg.writeInteger(kFont, QStringLiteral("DBCS Weight"), dbcsWeight);
    if (cfg.endUpdate())
        return true;
    if (error)
        *error = cfg.lastError();
    return false;
}

std::optional<QString> refusedRepeatInterval(const ScheduleSettings &s)
{
    // A repeat is minutes x 60 + seconds: 0 min 20 s is 20 and refused, while 0 min 30 s or 1 min
    // 0 s passes. A job that is off is never checked. Update PLU is tested first, so its text is
    // returned when both fail.
    if (s.useCycUpdatePLU && s.cycUpdatePLUInterval * 60 + s.cycUpdatePLUSecs < kMinRepeatSeconds)
        return QStringLiteral("sUpdatePlutimeCannotLess");
    if (s.useCycUpdatePrice && s.cycUpdatePriceInterval * 60 + s.cycUpdatePriceSecs < kMinRepeatSeconds)
        return QStringLiteral("sUpdatePricetimeCannotLess");
    return std::nullopt;
}

const std::array<const char *, 10> &scaleFontWeightNames()
{
    // Built once on the first call. Index 4, NORMAL, is the weight load() uses when the key is
    // missing.
    static const std::array<const char *, 10> names = {"DON'T CARE", "THIN", "ULTRALIGHT", "LIGHT", "NORMAL",
                                                       "MEDIUM", "SEMIBOLD", "BOLD", "ULTRABOLD", "HEAVY"};
    return names;
}

} // namespace tmk5824
