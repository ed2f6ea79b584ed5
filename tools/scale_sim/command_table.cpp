/*
 * Dispatches a record to its handler. One registered for command and sub-code wins over one for
 * the command alone. A record matching neither is stored as a block of its command's area and
 * acknowledged. standard() fills a table by calling each family's register function in turn.
 */
#include "command_table.h"
#include "sales_commands.h"

namespace scalesim {

namespace {
// Command sits above a 16-bit sub-code; e.g. command 14, sub 7 gives E0007h.
int subKey(int command, int sub) { return command << 16 | (sub & 0xFFFF); }
}

void CommandTable::add(int command, Handler handler)
{
    // QHash::insert replaces an earlier handler for the same key, so a later register call wins.
    m_byCommand.insert(command, std::move(handler));
}

void CommandTable::add(int command, int sub, Handler handler)
{
    m_bySub.insert(subKey(command, sub), std::move(handler));
}

Reply CommandTable::handle(SimScale &scale, const Record &record) const
{
    // The record's address serves as the sub-code.
    if (const auto it = m_bySub.find(subKey(record.command, record.address)); it != m_bySub.end())
        return (*it)(scale, record);
    if (const auto it = m_byCommand.find(record.command); it != m_byCommand.end())
        return (*it)(scale, record);
    scale.setBlock(commandArea(record.command), record.address, record.bytes.mid(3, 256));
    return Reply::ack();
}

CommandTable CommandTable::standard()
{
    CommandTable table;
    registerLinkCommands(table);
    registerMemoryCommands(table);
    registerSalesCommands(table);
    registerPluCommands(table);
    registerFunctionCommands(table);
    registerLabelCommands(table);
    registerFirmwareCommands(table);
    registerDataCommands(table);
    registerItemdeskCommands(table);
    return table;
}

} // namespace scalesim
