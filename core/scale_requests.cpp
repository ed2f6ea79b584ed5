/*
 * Sends command 14 requests and plain records through the transport's shared 256-byte buffer
 * FData: each request clears and fills FData, asks TScaleBusComm to read or send, and a read
 * returns a copy of what the answer left there. openScale sets the transport up, opens the port,
 * connects and optionally identifies; closeScale disconnects and closes the serial port. A caller
 * opens, exchanges requests, then closes with the Disconnect kind its outcome needs.
 */
#include "scale_requests.h"

#include "core/scale_bus_comm.h"
#include "core/scale_packing.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace tmk {

namespace req {

namespace {

// The data buffer cleared, then `data` from byte `at` on (what fits in 256 bytes).
void fill(TScaleBusComm &comm, QByteArrayView data, int at = 0)
{
    // The whole buffer is zeroed first, so bytes a request does not name go out as 0, not as what
    // the previous answer left.
    comm.FData.fill(0);
    // Bytes beyond 256 - at are dropped.
    const qsizetype n = std::clamp<qsizetype>(data.size(), 0, wire::kDataSize - at);
    if (n > 0)
        std::memcpy(comm.FData.data() + at, data.data(), size_t(n));
}

QByteArray blockRequest(quint8 b0, quint8 b1, quint8 b2)
{
    const char bytes[3] = {char(b0), char(b1), char(b2)};
    return QByteArray(bytes, 3);
}

} // namespace

QByteArray lastData(const TScaleBusComm &comm)
{
    return QByteArray(reinterpret_cast<const char *>(comm.FData.data()), wire::kDataSize);
}

std::optional<QByteArray> readRecord(TScaleBusComm &comm, quint8 command, quint16 address, QByteArrayView request)
{
    fill(comm, request);
    // On failure FData keeps whatever arrived, which lastData can still read.
    if (!comm.ReadRecord(command, address))
        return std::nullopt;
    return lastData(comm);
}

bool sendRecord(TScaleBusComm &comm, quint8 command, quint16 address, QByteArrayView data)
{
    fill(comm, data);
    return comm.SendRecord(command, address);
}

std::optional<QByteArray> readSub(TScaleBusComm &comm, quint8 sub, QByteArrayView request)
{
    return readRecord(comm, kCommand, sub, request);
}

bool sendSub(TScaleBusComm &comm, quint8 sub, QByteArrayView data, int waitFactor)
{
    // The interval is restored after the send whether it succeeded or not; 500 with factor 10
    // waits 5000 meanwhile, capped at INT_MAX.
    const int interval = comm.retryInterval();
    if (waitFactor > 1)
        comm.setRetryInterval(int(std::min<qint64>(qint64(interval) * waitFactor, INT_MAX)));
    const bool ok = sendRecord(comm, kCommand, sub, data);
    comm.setRetryInterval(interval);
    return ok;
}

std::optional<QByteArray> readBlock(TScaleBusComm &comm, quint16 block, quint8 memory, QByteArrayView tail)
{
    // Block low byte, high byte, then the memory selector; the tail starts at data byte 3.
    QByteArray request = blockRequest(quint8(block), quint8(block >> 8), memory);
    request += tail;
    return readSub(comm, ReadBlock, request);
}

std::optional<QByteArray> readLabelAreaBlock(TScaleBusComm &comm, int label, int block, QByteArrayView tail)
{
    // Label and block each go as one byte, so values above 255 wrap.
    QByteArray request = blockRequest(quint8(label), quint8(block), LabelArea);
    request += tail;
    return readSub(comm, ReadBlock, request);
}

bool clearRange(TScaleBusComm &comm, quint16 first, quint16 last, quint8 memory, int waitFactor)
{
    const char bytes[5] = {char(first), char(first >> 8), char(last), char(last >> 8), char(memory)};
    return sendSub(comm, ClearRange, QByteArrayView(bytes, 5), waitFactor);
}

std::optional<quint16> readFirmwareWord(TScaleBusComm &comm)
{
    const std::optional<QByteArray> answer = readSub(comm, FirmwareWord, blockRequest(0xFF, 0x0F, 0x00));
    if (!answer)
        return std::nullopt;
    // Answer bytes 16 and 17 read big-endian: 15h 60h gives 1560h.
    return quint16(ReadBlockWord(reinterpret_cast<const quint8 *>(answer->constData()), 16));
}

bool isOldFirmware(std::optional<quint16> word)
{
    // 155Fh and a missing answer both count as old; 1560h does not.
    return !word || *word < 0x1560;
}

std::optional<ScaleIdentity> identify(TScaleBusComm &comm)
{
    const std::optional<QByteArray> block = readBlock(comm, kIdentificationBlock);
    if (!block)
        return std::nullopt;
    return decodeIdentity(*block);
}

} // namespace req

OpenedScale openScale(TScaleBusComm &comm, const LinkTarget &target, const OpenOptions &options)
{
    OpenedScale out;
    // Each failure returns a fresh result, so an identity read earlier is not passed on.
    const auto failed = [](OpenedScale::Failure f, const QString &status) {
        OpenedScale failure;
        failure.failure = f;
        failure.status = status;
        return failure;
    };
    if (!target.usable())
        return failed(OpenedScale::Failure::Port, target.refusal());
    // Mode, COM name and baud rate are set before SetActive opens the port with them; the baud
    // index is clamped to 0..4.
    comm.setBroadCast(false);
    comm.setMode(target.isNetwork() ? tmTCPIP : tmCOM);
    comm.setCommName(QStringLiteral("COM%1").arg(target.comPort));
    comm.SetBaudRate(TBaudRate(std::clamp(target.baudIndex, 0, 4)));
    if (!comm.SetActive(1, target.host, target.udpPort))
        return failed(OpenedScale::Failure::Port, comm.lastStatus());
    comm.setPort(target.udpPort);
    if (options.connecting)
        options.connecting();
    if (!comm.ConnectScale(target.serialNumber))
        return failed(OpenedScale::Failure::Connect, comm.lastStatus());
    if (options.identify) {
        out.identity = req::identify(comm);
        if (!out.identity)
            return failed(OpenedScale::Failure::Identify, comm.lastStatus());
    }
    if (options.firmware)
        out.firmware = req::readFirmwareWord(comm);
    return out;
}

bool closeScale(TScaleBusComm &comm, const LinkTarget &target, Disconnect how)
{
    bool disconnected = true;
    // A quick disconnect makes one try with the retry count at 0, then restores it; its result is
    // returned but the port is closed anyway.
    if (how == Disconnect::Quick) {
        const int retries = comm.retryCount();
        comm.setRetryCount(0);
        disconnected = comm.DisconnectScale(target.serialNumber);
        comm.setRetryCount(retries);
    } else if (how == Disconnect::Normal) {
        disconnected = comm.DisconnectScale(target.serialNumber);
        // A refused normal disconnect returns before closing, leaving the serial port open.
        if (!disconnected)
            return false;
    }
    // Only a serial link has a port to close; with None no disconnect is sent and true is
    // returned.
    if (comm.mode() == tmCOM)
        comm.SetActive(0, QString(), 0);
    return disconnected;
}

} // namespace tmk
