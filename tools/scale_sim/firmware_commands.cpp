/*
 * Runs the scale's program update as a phase machine driven by command 15 records, and keeps the
 * factory block and the service request counts in FirmwareState. A begin moves Idle or Ended to
 * Begun and Begun to Open; only Open takes program blocks and the end record, and the end leads to
 * Ended. flashedProgram rebuilds the image from the stored blocks, and serviceRequestReply answers
 * the two coded requests with an all-zero data record.
 */
#include "firmware_commands.h"
#include "command_table.h"

#include <cstring>

namespace scalesim {

namespace {

constexpr int kBlockSize = 256;
constexpr int kFirstProgramBlock = 32;   // blocks below hold the boot loader

// Data bytes 0 and 1, low first; e.g. 34h 12h gives 1234h.
int word(const Record &r) { return r.data()[0] | r.data()[1] << 8; }

bool carries(const Record &r, const quint8 (&code)[3]) { return std::memcmp(r.data(), code, 3) == 0; }

} // namespace

FirmwareState &firmware(SimScale &scale) { return scale.state<FirmwareState>(); }

QByteArray flashedProgram(SimScale &scale)
{
    const FirmwareState &f = firmware(scale);
    QByteArray image;
    if (f.blocks.isEmpty())
        return image;
    // Starts at block 32 even if none that low was written, so gaps become 256 FFh bytes; e.g.
    // only block 34 gives 768 bytes, the first 512 FFh.
    for (int b = kFirstProgramBlock; b <= f.blocks.lastKey(); ++b)
        image += f.blocks.value(b, QByteArray(kBlockSize, char(0xFF)));
    return image;
}

std::optional<Reply> serviceRequestReply(SimScale &scale, const Record &r)
{
    FirmwareState &f = firmware(scale);
    if (r.command != 14)
        return std::nullopt;
    if (r.address == 16 && carries(r, kFactoryServiceCode)) {
        ++f.factoryRequests;
        return Reply::data(r, QByteArray(kBlockSize, '\0'));
    }
    if (r.address == 3 && carries(r, kDayCodeServiceCode)) {
        ++f.dayCodeRequests;
        return Reply::data(r, QByteArray(kBlockSize, '\0'));
    }
    return std::nullopt;
}

void registerFirmwareCommands(CommandTable &table)
{
    table.add(15, [](SimScale &scale, const Record &r) {
        FirmwareState &f = firmware(scale);
        switch (r.address) {
        case 0:   // begin: the first one announces, the second (after a fresh connect) opens
            f.beginValue = quint16(word(r));
            // A begin while Open leaves it Open, so extra begins only add to the count.
            if (f.phase == FirmwareState::Begun)
                f.phase = FirmwareState::Open;
            else if (f.phase != FirmwareState::Open)
                f.phase = FirmwareState::Begun;
            ++f.begins;
            return Reply::ack();
        case 1:   // end
            if (f.phase != FirmwareState::Open)
                return Reply::nak();
            f.endValue = quint16(word(r));
            f.phase = FirmwareState::Ended;
            // Resets the begin count so the next update counts its own begins.
            f.begins = 0;
            ++f.updatesEnded;
            return Reply::ack();
        default:
            // Blocks 0..31 are refused even while open. A block written twice keeps its last data
            // but is listed twice in order.
            if (f.phase != FirmwareState::Open || r.address < kFirstProgramBlock)
                return Reply::nak();
            f.blocks.insert(r.address, r.bytes.mid(3, kBlockSize));
            f.order << r.address;
            return Reply::ack();
        }
    });
    // The factory block: 256 bytes whose first byte marks it.
    table.add(80, [](SimScale &scale, const Record &r) {
        if (r.address != 0 || r.data()[0] != 0xA6)
            return Reply::nak();
        firmware(scale).factoryBlock = r.bytes.mid(3, kBlockSize);
        return Reply::ack();
    });
}

} // namespace scalesim
