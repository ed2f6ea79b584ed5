// The scale's memory: block reads (with the identification block and the firmware word),
// range clears and the writes of image blocks at absolute ROM blocks.
#include "command_table.h"
#include "label_store.h"
#include "firmware_commands.h"

namespace scalesim {

namespace {

int word(const Record &r, int at) { return r.data()[at] | r.data()[at + 1] << 8; }

} // namespace

void registerMemoryCommands(CommandTable &table)
{
    // Read one block: data bytes 0..1 the block, byte 2 the memory (00h ROM, 10h RAM, 20h EEPROM).
    table.add(14, 3, [](SimScale &scale, const Record &r) {
        if (const auto service = serviceRequestReply(scale, r))
            return *service;
        const int number = word(r, 0);
        const int memory = r.data()[2];
        if (memory == kRom && number == 0xFFF)
            return Reply::data(r, scale.model.identificationBlock());
        // Region 81h: data byte 0 a label number, byte 1 its block (0 the format).
        if (memory == 0x81)
            return Reply::data(r, labelRegionBlock(scale, r.data()[0], r.data()[1]));
        if (const auto block = itemdeskMemoryBlock(scale, memory, number))
            return Reply::data(r, *block);
        return Reply::data(r, scale.block(memory, number));
    });
    // Clear blocks first..last of a memory.
    table.add(14, 4, [](SimScale &scale, const Record &r) {
        scale.clearRange(r.data()[4], word(r, 0), word(r, 2));
        return Reply::ack();
    });
    // The firmware word in data bytes 16..17, high byte first.
    table.add(14, 16, [](SimScale &scale, const Record &r) {
        if (const auto service = serviceRequestReply(scale, r))
            return *service;
        QByteArray d(256, '\0');
        d[16] = char(scale.model.firmwareWord >> 8);
        d[17] = char(scale.model.firmwareWord);
        return Reply::data(r, d);
    });
    // Commands whose address is a block of the ROM itself (pictures, PLU blocks, messages, the
    // fixed fonts, the user font and its index, label formats).
    for (int command : {0, 1, 2, 3, 4, 5, 7, 8, 9}) {
        table.add(command, [](SimScale &scale, const Record &r) {
            scale.setBlock(kRom, r.address, r.bytes.mid(3, 256));
            return Reply::ack();
        });
    }
}

} // namespace scalesim
