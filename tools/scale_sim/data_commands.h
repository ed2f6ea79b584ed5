#pragma once
// What a scale makes of the small records of Download data: the clear of its sales memory
// (command 14, sub-code 7: every data byte 0) and its user weight units (command 10 at F8h:
// texts 0..8 in 14 bytes at 14i, byte 126 the length of text 24, byte 127 zero, texts 9..24
// in 8 bytes at 128 + 8j, each NUL-padded). The scale refuses (55h) a record that breaks this.
#include "command_table.h"

#include <QByteArray>
#include <QList>

namespace scalesim {

struct DataState {
    int salesClears = 0;            // clear-account records taken
    QList<QByteArray> units;        // the 25 unit texts as held (NULs stripped); empty before any
    int lastUnitLength = -1;        // byte 126 as held
};

void registerDataCommands(CommandTable &table);

} // namespace scalesim
