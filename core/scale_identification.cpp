#include "scale_identification.h"

#include "scale_bus_comm.h"

namespace tmk {

QByteArray ReadIdentificationBlock(TScaleBusComm &comm)
{
    comm.FData.fill(0);
    comm.FData[0] = quint8(kIdentificationBlock & 0xFF);
    comm.FData[1] = quint8(kIdentificationBlock >> 8);
    comm.FData[2] = 0x00;
    if (!comm.ReadRecord(14, 3))
        return {};
    return QByteArray(reinterpret_cast<const char *>(comm.FData.data()), wire::kDataSize);
}

bool HasDescendingPattern(const QByteArray &block)
{
    if (block.size() < 256)
        return false;
    for (int i = 0; i < 255; ++i)
        if (quint8(block[1 + i]) != 255 - i)
            return false;
    return true;
}

bool HasNoLimitVersion(const QByteArray &block)
{
    return block.size() >= 7 && block.mid(1, 6) == "KN1.00";
}

} // namespace tmk
