#include "message_map.h"

#include "core/scale_bus_comm.h"
#include "core/scale_packing.h"

namespace itemdesk {

bool TMessagemap::ReadMap()
{
    QString address = addressText;
    if (!askAddress || !askAddress(address))
        return false;
    m_count = 0;
    m_texts.clear();
    const std::optional<quint32> scale = tmk::TryParseScaleSN(address, true);
    if (!scale || !tmk::IsUsableScaleAddress(*scale, true)) {
        lastProblem = QStringLiteral("\"%1\" is no scale address.").arg(address);
        return false;
    }
    tmk::TScaleBusComm &c = *m_comm;
    c.setBroadCast(false);
    c.setMode(tmk::tmTCPIP);
    // The datagrams go to the address typed, the scale the map is read from.
    c.SetActive(1, address, udpPort);
    c.setPort(udpPort);
    if (!c.ConnectScale(*scale)) {
        lastProblem = c.lastStatus();
        return false;
    }
    QByteArray read;
    for (int i = 0; i < 10; ++i) {
        c.FData.fill(0);
        c.FData[0] = quint8(i);
        if (!c.ReadRecord(14, 18)) {
            lastProblem = c.lastStatus();
            return false;
        }
        read += QByteArray(reinterpret_cast<const char *>(c.FData.data()), 256);
    }
    c.DisconnectScale(*scale);
    map = read;
    BuildFreeList();
    return true;
}

void TMessagemap::BuildFreeList()
{
    freeList.clear();
    for (int k = 1; k <= map.size(); ++k) {
        const quint8 byte = quint8(map[k - 1]);
        if (byte == 0xFF)
            continue;
        for (int b = 1; b <= 8; ++b)
            if (!IsBitSet(byte, b))
                freeList << QString::number(8 * k - b + 1);
    }
}

} // namespace itemdesk
