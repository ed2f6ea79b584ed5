#pragma once
// The flash tool's settings file (iap.ini in the program folder, or any INI file the user
// loads or saves): port, ISP page with the CPU list, UPDATE page and FONT page with its jobs.
#include "flash_formats.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace romflash {

// ISP values of one CPU, from the section named after it.
struct CpuSettings {
    int sectors = 7; // last sector prepared and erased: the LPC2103 has sectors 0..7
    quint32 ramAddress = 0x40000200;
    quint32 runAddress = 0;
    bool thumb = false;
};

struct IapSettings {
    QString com;
    QString ispBaud = QStringLiteral("9600");
    QString ispFile;
    QString ispCpu = QStringLiteral("LPC2103");
    QStringList cpus; // the key names of [CPU], in file order
    QString updateStartBaud = QStringLiteral("9600");
    QString updateBaud = QStringLiteral("9600");
    QString updateWindows = QStringLiteral("0");
    QString updateFile;
    QString fontStartBaud = QStringLiteral("9600");
    QString fontBaud = QStringLiteral("9600");
    QString fontWindows = QStringLiteral("0");
    QList<FontJobLine> fontJobs;

    // Missing keys take their defaults; a missing file gives all defaults.
    static IapSettings load(const QString &path);
    // Why the file was not read (a device, a pipe, past its bound); empty when it was read or
    // is not there.
    QString readError;
    // Writes every value at once. The CPU sections are copied from `cpuSource` (the file last
    // loaded) when it is another file, so that a saved file carries its CPU list whole.
    bool save(const QString &path, const QString &cpuSource, QString *error = nullptr) const;
};

CpuSettings readCpuSettings(const QString &path, const QString &cpu);

} // namespace romflash
