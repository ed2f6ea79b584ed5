#pragma once
// The scale's function settings: the 256-byte block the PC writes with command 14 (or 84, the
// factory form) and sub-code 20, and reads back with command 108 at address 0. The scale
// checks what it takes: the clock bytes must be packed BCD of a real date and time and the
// fixed bytes 65 (56h) and 96 (1) must be there, else it answers 55h. It keeps its own clock
// from then on, and answers 108 with its block, the clock bytes showing its clock.
#include "command_table.h"

#include <QDateTime>

namespace scalesim {

struct FunctionState {
    QByteArray block;        // the 256 data bytes as last taken (a factory block at first)
    QDateTime clock;         // the clock the last block set; invalid before
    int writes = 0;          // blocks taken
    bool factoryForm = false;    // the last block came with command 84
};

// The block a scale holds before any is written: its own factory values.
QByteArray factoryFunctionBlock();
// A few values of a block, read with the scale's own table (for tests to look at).
struct FunctionValues {
    int labelType = 0;       // byte 10
    int weightUnits = 0;     // bytes 15, 16: the 13 unit bits
    QString systemPin;       // bytes 27, 28 as four digits
    QString serverIp;        // bytes 67..70
    QByteArray barcode;      // bytes 75..80
};
FunctionValues decodeFunctionBlock(const QByteArray &block);

void registerFunctionCommands(CommandTable &table);

} // namespace scalesim
