/*
 * Loads and saves the flash tool's INI settings through tmk::IniFile. load starts from the
 * struct's defaults, reads each key with that default as fallback, notes a read error without
 * stopping, and rebuilds the font jobs only from job numbers the [FONT] section actually holds.
 * save writes every value between beginUpdate and endUpdate, and the result of endUpdate is the
 * result of the save. CPU sections are copied in only when the given source is a different file.
 */
#include "iap_settings.h"

#include "core/base/ini_file.h"

#include <QFileInfo>

#include <algorithm>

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

// A stored value parseNumber rejects falls back to `def`, so `def` must itself parse; a stored
// "-1" becomes FFFFFFFFh through the cast.
quint32 readAddress(const tmk::IniFile &ini, const QString &section, const QString &key, const QString &def)
{
    const auto v = parseNumber(ini.readString(section, key, def));
    return quint32(v ? *v : *parseNumber(def));
}

CpuSettings readCpu(const tmk::IniFile &ini, const QString &cpu)
{
    CpuSettings s;
    s.sectors = ini.readInteger(cpu, QStringLiteral("SECTORS"), s.sectors);
    // With no RAM ADDRESS key, "0x40000200" is parsed, giving 40000200h.
    s.ramAddress = readAddress(ini, cpu, QStringLiteral("RAM ADDRESS"), QStringLiteral("0x40000200"));
    s.runAddress = readAddress(ini, cpu, QStringLiteral("RUN ADDRESS"), QStringLiteral("0"));
    s.thumb = ini.readBool(cpu, QStringLiteral("RUN MODE"), false);
    return s;
}

void writeCpu(tmk::IniFile &ini, const QString &cpu, const CpuSettings &s)
{
    ini.writeInteger(cpu, QStringLiteral("SECTORS"), s.sectors);
    // The RAM address goes out as "0x" and upper-case hex, while the run address goes out in
    // decimal; parseNumber reads both forms back.
    ini.writeString(cpu, QStringLiteral("RAM ADDRESS"), QStringLiteral("0x") + QString::number(s.ramAddress, 16).toUpper());
    ini.writeString(cpu, QStringLiteral("RUN ADDRESS"), QString::number(s.runAddress));
    ini.writeBool(cpu, QStringLiteral("RUN MODE"), s.thumb);
}

// Number of a font job key ("Cmd12", "Para12", "FILE12": 12), or 0 for any other key.
int fontJobIndex(const QString &key)
{
    // The prefix match ignores case, but the digits must be the plain form of the number: "Cmd012"
    // gives "012" against "12" and so 0, and "FILE0" also gives 0. A key with a matching prefix
    // and bad digits returns 0 without trying the other prefixes.
    for (const QLatin1StringView prefix : {QLatin1StringView("Cmd"), QLatin1StringView("Para"), QLatin1StringView("FILE")}) {
        if (!key.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        const QString digits = key.mid(prefix.size());
        bool ok = false;
        const int i = digits.toInt(&ok);
        return ok && i > 0 && digits == QString::number(i) ? i : 0;
    }
    return 0;
}

// Numbers from 1 to `count` that have at least one key in [FONT], in ascending order. A count
// larger than the keys in the file names no more jobs than they do, so a huge COUNT costs no
// more than the file's own length, and jobs the file does not hold are not made up.
QList<int> fontJobIndexes(const tmk::IniFile &ini, int count)
{
    QList<int> indexes;
    for (const QString &key : ini.readSection(kFont)) {
        const int i = fontJobIndex(key);
        if (i > 0 && i <= count)
            indexes << i;
    }
    // A job usually has up to three keys (Cmd, Para, FILE), so its number is collected several
    // times before the duplicates are removed here.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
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
    // An unreadable file still loads: the message is kept and every value below keeps its default.
    if (const QString unread = ini.readError(); !unread.isEmpty())
        s.readError = QStringLiteral("%1 cannot be read (%2); defaults are used.").arg(path, unread);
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
    // COUNT only caps the job numbers. With COUNT 5 and keys for jobs 1 and 3, two jobs load, and
    // save writes them back as jobs 1 and 2.
    const int count = ini.readInteger(kFont, QStringLiteral("COUNT"), 0);
    for (const int i : fontJobIndexes(ini, count)) {
        FontJobLine job;
        // A job with no Cmd key gets command 45, and one with no Para key gets parameter 0; a
        // missing FILE key gives an empty path.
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
    // Absolute paths are compared so that saving over the loaded file does not copy from itself.
    // With no copy, [CPU] and the CPU sections already in the target are not written.
    const bool copyCpus = !cpuSource.isEmpty() && QFileInfo(cpuSource).absoluteFilePath() != QFileInfo(path).absoluteFilePath();
    if (copyCpus) {
        const tmk::IniFile source(cpuSource);
        for (const QString &cpu : cpus) {
            ini.writeString(kCpu, cpu, source.readString(kCpu, cpu, QString()));
            // Copying goes through readCpu and writeCpu, so values missing in the source are
            // written out as defaults.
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
    // Keys of jobs past the new count go, whatever count the file claimed before.
    for (const QString &key : ini.readSection(kFont))
        if (fontJobIndex(key) > fontJobs.size())
            ini.deleteKey(kFont, key);
    // The section is cleared first: with two jobs, an old Cmd5 key is deleted, while keys whose
    // index is 0, such as COUNT, always stay.
    ini.writeInteger(kFont, QStringLiteral("COUNT"), int(fontJobs.size()));
    for (int i = 1; i <= fontJobs.size(); ++i) {
        const QString cmd = QStringLiteral("Cmd%1").arg(i), para = QStringLiteral("Para%1").arg(i),
                      file = QStringLiteral("FILE%1").arg(i);
        const FontJobLine &job = fontJobs[i - 1];
        // Command and parameter are written in decimal, so 45 becomes "45".
        ini.writeString(kFont, cmd, QString::number(job.command));
        ini.writeString(kFont, para, QString::number(job.parameter));
        ini.writeString(kFont, file, job.path);
    }
    const bool ok = ini.endUpdate();
    // The error text is filled in only on failure and only when a pointer is passed.
    if (!ok && error)
        *error = ini.lastError();
    return ok;
}

} // namespace romflash
