/*
 * Reads the program's settings from an ini file into ScheduleSettings and CorvexSettings, turning
 * each stored barcode format entry into an element looked up in the barcode element table. It also
 * works out which named items are hidden for a language code and company id. Finally it picks the
 * link file opened at start-up, trying the command argument first, then the configured path, then
 * the .cvx file beside the language file.
 */
#include "corvex_settings.h"

#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/base/rtl.h"

#include <QDir>
#include <QFileInfo>

namespace tmk5824 {

void ScheduleSettings::load(const tmk::IniFile &cfg)
{
    const QString s = QStringLiteral("Schedule");
    // A missing key reads false for each switch.
    auto b = [&](const char *key) { return cfg.readBool(s, QLatin1String(key), false); };
    auto i = [&](const char *key, int def) { return cfg.readInteger(s, QLatin1String(key), def); };
    useCycDownloadPLU = b("UseCycDownloadPLU");
    useDailyDownloadPLU = b("UseDailyDownloadPLU");
    useCycUpdatePLU = b("UseCycUpdatePLU");
    useDailyUpdatePLU = b("UseDailyUpdatePLU");
    useDailyAutoUpdatePLU = b("UseDailyAutoUpdatePLU");
    useCycUpdatePrice = b("UseCycUpdatePrice");
    useDailyUpdatePrice = b("UseDailyUpdatePrice");
    useCycUploadAccount = b("UseCycUploadAccount");
    useDailyUploadAccount = b("UseDailyUploadAccount");
    // Missing intervals default to 240 for the cyclic PLU download and to 60 for the other three;
    // the times of day and the second counts default to 0.
    cycDownloadPLUInterval = i("CycDownloadPLUInterval", 240);
    cycUpdatePLUInterval = i("CycUpdatePLUInterval", 60);
    cycUpdatePriceInterval = i("CycUpdatePriceInterval", 60);
    cycUploadAccountInterval = i("CycUploadAccountInterval", 60);
    downloadHour = i("DownloadHour", 0);
    downloadMinute = i("DownloadMinute", 0);
    updateHour = i("UpdateHour", 0);
    updateMinute = i("UpdateMinute", 0);
    updatePriceHour = i("UpdatePriceHour", 0);
    updatePriceMinute = i("UpdatePriceMinute", 0);
    uploadAccountHour = i("UploadAccountHour", 0);
    uploadAccountMinute = i("UploadAccountMinute", 0);
    cycUpdatePLUSecs = i("CycUpdatePLUSecs", 0);
    cycUpdatePriceSecs = i("CycUpdatePriceSecs", 0);
}

tmk::TSetBarCode barcodeFormatElement(const tmk::AnsiString &text, int digits, const tmk::BarcodeElementTable &elements)
{
    tmk::AnsiString name = text;
    int option = 0;
    quint8 extra = 0;
    // A text such as "NAME__3" gives the name "NAME" and option 3. Without "__", the whole text is
    // the name, and the option and extra flag stay 0.
    const int cut = text.indexOf("__");
    if (cut >= 0) {
        name = text.left(cut);
        const char d = cut + 2 < text.size() ? text[cut + 2] : '\0';
        // Only the one character after "__" counts: "NAME__12" gives 1, while "NAME__" or
        // "NAME__x" gives 0.
        option = d >= '0' && d <= '9' ? d - '0' : 0;
        extra = elements.BarcodeExtraFlagByName(tmk::rtl::trim(name));
    }
    const tmk::TSetBarCode found = elements.BarcodeElementByName(name);
    tmk::TSetBarCode e;
    e.Name = name;
    e.Option = option;
    e.ExtraFlag = extra;
    // Code and id come from the table and the digits from the value, cut to 8 bits; every element
    // read this way is enabled.
    e.Code = found.Code;
    e.Id = found.Id;
    e.Digits = quint8(digits);
    e.Enabled = 1;
    return e;
}

void CorvexSettings::load(const tmk::IniFile &cfg, const QString &dir, const tmk::BarcodeElementTable &elements)
{
    programDir = dir;
    const QString work = cfg.readString(QStringLiteral("TMK5824"), QStringLiteral("WorkDir"), QString());
    const QString mapped = work.isEmpty() ? QString() : tmk::files::mapWindowsPath(work, programDir);
    // The configured folder is mapped with mapWindowsPath and used only when it exists as a
    // folder; otherwise the program folder serves as the work folder.
    workDir = !mapped.isEmpty() && QFileInfo(mapped).isDir() ? mapped : programDir;

    const QString link = cfg.readString(QStringLiteral("Applition"), QStringLiteral("SetIpConfig"), QString());
    // The path is only mapped here; startLinkFile checks that it is a file.
    linkFile = link.isEmpty() ? QString() : tmk::files::mapWindowsPath(link, programDir);

    fontName = cfg.readString(QStringLiteral("Font Option"), QStringLiteral("FontName"), QStringLiteral("MS Sans Serif"));
    fontSize = cfg.readInteger(QStringLiteral("Font Option"), QStringLiteral("FontSize"), 10);
    fontCharset = cfg.readInteger(QStringLiteral("Font Option"), QStringLiteral("FontCharset"), 1);
    commPort = cfg.readInteger(QStringLiteral("Comm"), QStringLiteral("Port"), 2);
    baudRate = cfg.readInteger(QStringLiteral("Comm"), QStringLiteral("BaudRate"), 0);

    const QString own = QStringLiteral("TMK5824");
    rebateWay = cfg.readInteger(own, QStringLiteral("RebateWay"), 0);
    hotkeyWay = cfg.readInteger(own, QStringLiteral("HotkeyWay"), 0);
    useSameSetting = cfg.readBool(own, QStringLiteral("Use Same Setting"), false);
    filterPluChk = cfg.readBool(own, QStringLiteral("FilterPLUChk"), false);
    // The keys are the indexes themselves, "0" upward; a missing unit reads empty.
    for (int n = 0; n < int(userWeightUnits.size()); ++n)
        userWeightUnits[n] = cfg.readString(QStringLiteral("User Weight Unit"), QString::number(n), QString());
    for (int n = 0; n < int(weightIds.size()); ++n)
        weightIds[n] = cfg.readString(QStringLiteral("WeightIDSet"), QString::number(n), QString::number(n));
    schedule.load(cfg);
    for (int n = 0; n < int(currentBarcodeFormat.size()); ++n) {
        const QString s = QStringLiteral("Set BarCode");
        // Keys count from 1, so element 0 reads BarCode1 and BarCodeValue1; readBytes keeps the
        // name's bytes as stored.
        currentBarcodeFormat[n] = barcodeFormatElement(cfg.readBytes(s, QStringLiteral("BarCode%1").arg(n + 1), {}),
                                                       cfg.readInteger(s, QStringLiteral("BarCodeValue%1").arg(n + 1), 0),
                                                       elements);
    }
}

QSet<QString> hiddenByEdition(const QString &languageCode, const QString &companyId, bool labelEditorPresent)
{
    // Upper-cased so that codes and ids match in any case.
    const QString code = languageCode.toUpper();
    const QString company = companyId.toUpper();
    QSet<QString> hidden;
    if (company == QLatin1String("DALVEY"))
        hidden << QStringLiteral("Salereport1");
    // Several rules can name the same item: for VENEZUELA, "Broadcastdata1" comes from two of
    // them, and the set keeps one.
    if (code != QLatin1String("CHINESE"))
        hidden << QStringLiteral("PrintLFZK1") << QStringLiteral("ViewLFZKcode1") << QStringLiteral("ViewLFZKCodeBtn")
               << QStringLiteral("ExitSeparator") << QStringLiteral("Reversetest1") << QStringLiteral("Broadcastdata1")
               << QStringLiteral("BroadcastSeparator");
    if (code != QLatin1String("BRAZIL"))
        hidden << QStringLiteral("FendrelManager1") << QStringLiteral("FendrelBtn");
    // These two codes also lose the communication and broadcast buttons.
    if (code == QLatin1String("VENEZUELA") || code == QLatin1String("INDONESIA"))
        hidden << QStringLiteral("CommBtn") << QStringLiteral("CommMenu") << QStringLiteral("BroadcastBtn");
    if (code == QLatin1String("VENEZUELA"))
        hidden << QStringLiteral("Broadcastdata1");
    if (!labelEditorPresent)
        hidden << QStringLiteral("LabelBtn") << QStringLiteral("Label3");
    if (company == QLatin1String("QUORLAN"))
        hidden << QStringLiteral("UpdateItem") << QStringLiteral("Reversetest1") << QStringLiteral("Viewlog1")
               << QStringLiteral("UploadSecurityLog") << QStringLiteral("UploadParameter1") << QStringLiteral("Download1");
    return hidden;
}

StartLinkFile startLinkFile(const QString &argument, const CorvexSettings &s, const QString &languageFile)
{
    if (!argument.isEmpty()) {
        // One that is there in any form (a pipe, a folder, a link to nothing too) is opened, so
        // that the open tells what it is instead of passing over it.
        const QString arg = QDir(s.workDir).absoluteFilePath(argument);
        if (QFileInfo::exists(arg) || QFileInfo(arg).isSymLink())
            return {arg, true};
    }
    // The configured link file is used only when it is a regular file.
    if (!s.linkFile.isEmpty() && QFileInfo(s.linkFile).isFile())
        return {s.linkFile, false};
    const QFileInfo lng(languageFile);
    // For a language file "/x/en.ini" this looks up "en.cvx" in /x with findNoCase.
    const QString byLanguage = tmk::files::findNoCase(lng.absolutePath(), lng.completeBaseName() + QStringLiteral(".cvx"));
    if (QFileInfo(byLanguage).isFile())
        return {byLanguage, false};
    // An empty result means there is no link file.
    return {};
}

} // namespace tmk5824
