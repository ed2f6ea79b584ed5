/*
 * Reads a network scale's message-usage map as ten sub-blocks and turns its clear bits into free
 * message numbers. ReadMap resets the text count and texts before it contacts the scale. The map
 * and free list are replaced only after all ten blocks arrive.
 */
#include "message_map.h"

#include "core/scale_bus_comm.h"
#include "core/scale_requests.h"
#include "core/transfer_confirm.h"

namespace itemdesk {

bool TMessagemap::ReadMap()
{
    QString address = addressText;
    // A missing hook counts the same as a cancelled dialog.
    if (!askAddress || !askAddress(address))
        return false;
    m_count = 0;
    m_texts.clear();
    tmk::LinkTarget target = tmk::LinkTarget::fromAddressText(address);
    if (!target.isNetwork()) {
        lastProblem = QStringLiteral("\"%1\" is no scale address.").arg(address);
        return false;
    }
    // The datagrams go to the address typed, the scale the map is read from.
    target.udpPort = quint16(udpPort);
    tmk::TScaleBusComm &c = *m_comm;
    tmk::OpenOptions options;
    options.identify = false;
    const tmk::OpenedScale opened = tmk::openScale(c, target, options);
    if (!opened.ok()) {
        lastProblem = opened.status;
        return false;
    }
    QByteArray read;
    for (int i = 0; i < 10; ++i) {
        const std::optional<QByteArray> block =
            tmk::confirm::readConfirmed(c, [&] { return tmk::req::readSub(c, tmk::req::MessageMap, QByteArray(1, char(i))); });
        if (!block) {
            lastProblem = c.lastStatus();
            return false;
        }
        read += *block;
    }
    tmk::closeScale(c, target, tmk::Disconnect::Normal);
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
        // Bit 1 maps to the highest number of its byte, so the numbers come out highest first. For
        // example, byte 2 equal to FEh gives 16.
        for (int b = 1; b <= 8; ++b)
            if (!IsBitSet(byte, b))
                freeList << QString::number(8 * k - b + 1);
    }
}

} // namespace itemdesk
