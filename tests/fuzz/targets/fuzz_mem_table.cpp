// The memory-table file (the PLU manager's department list). Besides not crashing or running
// out of memory, a table read and written again must write the same bytes once more.
#include "core/mem_table_file.h"

#include <cstdlib>

using namespace tmk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    MemTable table;
    if (!readMemTable(bytes, departmentFields(), table))
        return 0;
    const QByteArray once = writeMemTable(table);
    MemTable back;
    if (!readMemTable(once, departmentFields(), back) || writeMemTable(back) != once)
        std::abort();
    return 0;
}
