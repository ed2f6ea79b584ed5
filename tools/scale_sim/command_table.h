#pragma once
// The simulated scale's command handlers, looked up by command and, for command 14, by
// sub-code. A family of commands lives in a file of its own with a register function that
// standard() calls; its state lives in SimScale::state<T>().
#include <optional>
#include "sim_scale.h"

#include <QHash>
#include <functional>

namespace scalesim {

using Handler = std::function<Reply(SimScale &scale, const Record &record)>;

class CommandTable {
public:
    // Handles every record of `command`.
    void add(int command, Handler handler);
    // Handles the records of `command` with this address or sub-code (command 14's sub-codes).
    void add(int command, int sub, Handler handler);
    // The handler for a record: by command and sub-code, else by command, else the default
    // (the record's 256 bytes are kept as block `address` of its command's area and acknowledged).
    Reply handle(SimScale &scale, const Record &record) const;

    // Every handler the simulator knows.
    static CommandTable standard();

private:
    QHash<int, Handler> m_byCommand;
    QHash<int, Handler> m_bySub;
};

// Command families (one file each).
void registerLinkCommands(CommandTable &table);     // connect, disconnect, broadcast count
void registerMemoryCommands(CommandTable &table);   // block reads, range clears, block writes
void registerPluCommands(CommandTable &table);      // PLU table, prices, messages (plu_store.h)
void registerFunctionCommands(CommandTable &table); // function block (function_commands.h)
void registerLabelCommands(CommandTable &table);    // label formats and pictures (label_store.h)
void registerFirmwareCommands(CommandTable &table); // program update, factory block (firmware_commands.h)
void registerDataCommands(CommandTable &table);     // clear account, user weight units (data_commands.h)
void registerItemdeskCommands(CommandTable &table); // the PLU manager's reads (itemdesk_commands.cpp)
// Blocks of the memories only the PLU manager reads (80h, 83h); nullopt for the others.
std::optional<QByteArray> itemdeskMemoryBlock(SimScale &scale, int memory, int number);

} // namespace scalesim
