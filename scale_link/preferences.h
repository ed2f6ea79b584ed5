#pragma once
// The values of the preferences dialog as SYSTEM.CFG holds them: the work folder, decimal
// position, full-charset switch, automatic hotkey and rebate downloads, user weight unit names,
// the four scheduled jobs, the central-server link, the FTP source (password enciphered), the
// external programs and the scale-font faces. load() reads every key with its default;
// save() writes them in one replace of the file, so a failed write leaves the old file whole.
#include "scale_link/corvex_settings.h"

#include <QString>
#include <array>
#include <optional>

namespace tmk {
class IniFile;
}

namespace tmk5824 {

struct PreferSettings {
    // General
    QString workDir;                // [TMK5824] WorkDir, as stored (the program folder when missing)
    int decimalPosition = 0;        // [Decimal] Position 0..3
    bool isFullCode = false;        // [Language] isFullCode
    int hotkeyWay = 0;              // [TMK5824] HotkeyWay: 0 always, 1 never
    int rebateWay = 0;              // [TMK5824] RebateWay: 0 never, 1 always
    bool filterPluChk = false;      // [TMK5824] FilterPLUChk
    // Weight unit
    std::array<QString, 25> userWeightUnits; // [User Weight Unit] 0..24
    // Schedule
    ScheduleSettings schedule;
    // TCP/IP
    bool useTcpip = false;
    QString tcpAddress = QStringLiteral("127.0.0.1");
    QString tcpPort = QStringLiteral("5001");
    // FTP; `ftpPassword` is the plain password (stored enciphered)
    bool useFtp = false;
    QString ftpHost, ftpPort = QStringLiteral("21"), ftpUser, ftpPassword, ftpDir;
    bool ftpBinary = false;
    // External program
    bool startExternal = false;
    QString app1, app2;
    // Scale fonts: face names (empty: the first face) and weight indexes 0..9 (x 100)
    QString sbcsName, dbcsName;
    int sbcsWeight = 4, dbcsWeight = 4;

    void load(const tmk::IniFile &cfg, const QString &programDir);
    // Writes [Decimal], [Language] isFullCode, [TMK5824], [User Weight Unit], [External Program],
    // [FTP], [TCPIP], [Schedule] and [Scale Font], in that order, with one replace of the file.
    bool save(tmk::IniFile &cfg, QString *error = nullptr) const;
};

// The shortest repeat of the Update PLU and Update price jobs, in seconds.
constexpr int kMinRepeatSeconds = 30;

// The language text id of the refusal when a repeat of Update PLU or Update price that is on
// is shorter than 30 s (to be formatted with 30); nullopt when the schedule is acceptable.
std::optional<QString> refusedRepeatInterval(const ScheduleSettings &s);

// The smallest seconds value a repeat accepts with `minutes` (30 while the minutes are 0).
inline int minRepeatSeconds(int minutes) { return minutes <= 0 ? kMinRepeatSeconds : 0; }

void writeSchedule(tmk::IniFile &cfg, const ScheduleSettings &s);

// The names of the scale-font weights 0..9; the font weight is index x 100.
const std::array<const char *, 10> &scaleFontWeightNames();

} // namespace tmk5824
