#include "iap_settings.h"

#include "core/base/ini_file.h"

#include <QFileInfo>

namespace romflash {

namespace {

const QString kComm = QStringLiteral("COMMUNICATION");
const QString kIsp = QStringLiteral("ISP");
const QString kCpu = QStringLiteral("CPU");
const QString kUpdate = QStringLiteral("UPDATE");
const QString kFont = QStringLiteral("FONT");
const QString kBaud = QStringLiteral("BAUDRATE");
const QString kStartBaud = QStringLiteral("START BAUDRATE");
const QString kWindows = QStringLiteral("WINDOWS");
const QString kFile = QStringLiteral("FILE");

quint32 readAddress(const tmk::IniFile &ini, const QString &section, const QString &key, const QString &def)
{
    const auto v = parseNumber(ini.readString(section, key, def));
    return quint32(v ? *v : *parseNumber(def));
}

CpuSettings readCpu(const tmk::IniFile &ini, const QString &cpu)
{
    CpuSettings s;
    s.sectors = ini.readInteger(cpu, QStringLiteral("SECTORS"), s.sectors);
    s.ramAddress = readAddress(ini, cpu, QStringLiteral("RAM ADDRESS"), QStringLiteral("0x40000200"));
    s.runAddress = readAddress(ini, cpu, QStringLiteral("RUN ADDRESS"), QStringLiteral("0"));
    s.thumb = ini.readBool(cpu, QStringLiteral("RUN MODE"), false);
    return s;
}

void writeCpu(tmk::IniFile &ini, const QString &cpu, const CpuSettings &s)
{
    ini.writeInteger(cpu, QStringLiteral("SECTORS"), s.sectors);
    ini.writeString(cpu, QStringLiteral("RAM ADDRESS"), QStringLiteral("0x") + QString::number(s.ramAddress, 16).toUpper());
    ini.writeString(cpu, QStringLiteral("RUN ADDRESS"), QString::number(s.runAddress));
    ini.writeBool(cpu, QStringLiteral("RUN MODE"), s.thumb);
}

} // namespace

CpuSettings readCpuSettings(const QString &path, const QString &cpu)
{
    return readCpu(tmk::IniFile(path), cpu);
}

IapSettings IapSettings::load(const QString &path)
{
    const tmk::IniFile ini(path);
    IapSettings s;
    s.com = ini.readString(kComm, QStringLiteral("COM"), QString());
    s.ispBaud = ini.readString(kIsp, kBaud, s.ispBaud);
    s.ispFile = ini.readString(kIsp, kFile, QString());
    s.ispCpu = ini.readString(kIsp, kCpu, s.ispCpu);
    s.cpus = ini.readSection(kCpu);
    s.updateStartBaud = ini.readString(kUpdate, kStartBaud, s.updateStartBaud);
    s.updateBaud = ini.readString(kUpdate, kBaud, s.updateBaud);
    s.updateWindows = ini.readString(kUpdate, kWindows, s.updateWindows);
    s.updateFile = ini.readString(kUpdate, kFile, QString());
    s.fontStartBaud = ini.readString(kFont, kStartBaud, s.fontStartBaud);
    s.fontBaud = ini.readString(kFont, kBaud, s.fontBaud);
    s.fontWindows = ini.readString(kFont, kWindows, s.fontWindows);
    const int count = ini.readInteger(kFont, QStringLiteral("COUNT"), 0);
    for (int i = 1; i <= count; ++i) {
        FontJobLine job;
        job.command = quint32(parseNumber(ini.readString(kFont, QStringLiteral("Cmd%1").arg(i), QString())).value_or(45));
        job.parameter = quint32(parseNumber(ini.readString(kFont, QStringLiteral("Para%1").arg(i), QString())).value_or(0));
        job.path = ini.readString(kFont, QStringLiteral("FILE%1").arg(i), QString());
        s.fontJobs << job;
    }
    return s;
}

bool IapSettings::save(const QString &path, const QString &cpuSource, QString *error) const
{
    tmk::IniFile ini(path);
    ini.beginUpdate();
    ini.writeString(kComm, QStringLiteral("COM"), com);
    ini.writeString(kIsp, kBaud, ispBaud);
    ini.writeString(kIsp, kFile, ispFile);
    ini.writeString(kIsp, kCpu, ispCpu);
    const bool copyCpus = !cpuSource.isEmpty() && QFileInfo(cpuSource).absoluteFilePath() != QFileInfo(path).absoluteFilePath();
    if (copyCpus) {
        const tmk::IniFile source(cpuSource);
        for (const QString &cpu : cpus) {
            ini.writeString(kCpu, cpu, source.readString(kCpu, cpu, QString()));
            writeCpu(ini, cpu, readCpu(source, cpu));
        }
    }
    ini.writeString(kUpdate, kStartBaud, updateStartBaud);
    ini.writeString(kUpdate, kBaud, updateBaud);
    ini.writeString(kUpdate, kWindows, updateWindows);
    ini.writeString(kUpdate, kFile, updateFile);
    ini.writeString(kFont, kStartBaud, fontStartBaud);
    ini.writeString(kFont, kBaud, fontBaud);
    ini.writeString(kFont, kWindows, fontWindows);
    const int oldCount = ini.readInteger(kFont, QStringLiteral("COUNT"), 0);
    ini.writeInteger(kFont, QStringLiteral("COUNT"), int(fontJobs.size()));
    for (int i = 1; i <= std::max<int>(oldCount, int(fontJobs.size())); ++i) {
        const QString cmd = QStringLiteral("Cmd%1").arg(i), para = QStringLiteral("Para%1").arg(i),
                      file = QStringLiteral("FILE%1").arg(i);
        if (i > fontJobs.size()) {
            ini.deleteKey(kFont, cmd);
            ini.deleteKey(kFont, para);
            ini.deleteKey(kFont, file);
            continue;
        }
        const FontJobLine &job = fontJobs[i - 1];
        ini.writeString(kFont, cmd, QString::number(job.command));
        ini.writeString(kFont, para, QString::number(job.parameter));
        ini.writeString(kFont, file, job.path);
    }
    const bool ok = ini.endUpdate();
    if (!ok && error)
        *error = ini.lastError();
    return ok;
}

} // namespace romflash
