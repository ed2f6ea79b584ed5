#pragma once
// Where a serial port name ("COM1".."COM99") is found on this system. By default COMn is
// /dev/ttyS<n-1>; SYSTEM.CFG [SerialDevices] COMn=<device path> points a port elsewhere (a
// USB adapter, or a pseudo-terminal standing in for the bus). A name that is not "COM" plus a
// number is taken as a device path as it stands.
#include <QHash>
#include <QString>

namespace tmk {

class IniFile;

class SerialPortMap {
public:
    static constexpr const char *kSection = "SerialDevices";

    SerialPortMap() = default;
    // Reads the overrides of COM1..COM99 from [SerialDevices].
    static SerialPortMap fromSettings(const IniFile &settings);

    void setDevice(int portNumber, const QString &devicePath);
    QString devicePath(const QString &portName) const;
    // The port number of "COMn" (case ignored), 0 for any other name.
    static int portNumber(const QString &portName);

private:
    QHash<int, QString> m_overrides;
};

} // namespace tmk
