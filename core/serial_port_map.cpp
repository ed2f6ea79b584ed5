/*
 * Turns a serial port name into a device path. portNumber reads "COM" followed by one or two
 * digits, in any case. fromSettings keeps each [SerialDevices] key that parses to a port above 0
 * and has a non-blank trimmed value. devicePath uses that override when there is one and otherwise
 * falls back to /dev/ttyS with the number less one.
 */
#include "serial_port_map.h"

#include "core/base/ini_file.h"
#include "core/base/rtl.h"

namespace tmk {

SerialPortMap SerialPortMap::fromSettings(const IniFile &settings)
{
    SerialPortMap map;
    const QString section = QString::fromLatin1(kSection);
    for (const QString &key : settings.readSection(section)) {
        const int n = portNumber(key);
        const QString path = rtl::trim(settings.readString(section, key, QString()));
        if (n > 0 && !path.isEmpty())
            map.setDevice(n, path);
    }
    return map;
}

void SerialPortMap::setDevice(int portNumber, const QString &devicePath)
{
    m_overrides.insert(portNumber, devicePath);
}

QString SerialPortMap::devicePath(const QString &portName) const
{
    const int n = portNumber(portName);
    if (n == 0)
        return portName;
    // COM3 with no override gives /dev/ttyS2. COM0, COM100 and COMX give 0 and are returned above
    // unchanged.
    return m_overrides.value(n, QStringLiteral("/dev/ttyS%1").arg(n - 1));
}

int SerialPortMap::portNumber(const QString &portName)
{
    if (!portName.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return 0;
    const QStringView digits = QStringView(portName).mid(3);
    if (digits.isEmpty() || digits.size() > 2)
        return 0;
    int n = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return 0;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}

} // namespace tmk
