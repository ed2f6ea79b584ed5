// Connect, disconnect and the broadcast count. Which scale of a serial bus a record reaches is
// the bus's business (simulator.cpp); these handlers only answer.
#include "command_table.h"

namespace scalesim {

void registerLinkCommands(CommandTable &table)
{
    table.add(14, 1, [](SimScale &scale, const Record &r) {
        scale.lastConnect = r.bytes.mid(3, 256);
        return Reply::ack();
    });
    table.add(14, 2, [](SimScale &, const Record &) { return Reply::ack(); });
    // Records received since the broadcast connect, in data bytes 4..5, low byte first.
    table.add(14, 21, [](SimScale &scale, const Record &r) {
        QByteArray d(256, '\0');
        d[4] = char(scale.broadcastCounter);
        d[5] = char(scale.broadcastCounter >> 8);
        return Reply::data(r, d);
    });
    // The end of a broadcast: nothing to keep.
    table.add(14, 34, [](SimScale &, const Record &) { return Reply::ack(); });
}

} // namespace scalesim
