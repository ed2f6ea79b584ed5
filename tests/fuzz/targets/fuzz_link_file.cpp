// Link files (the scale list): every line of any bytes, with its problems reported.
#include "core/corvex_machine.h"
#include "fuzz_file_input.h"

using namespace tmk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TMachineList list;
    list.setClock([] { return QDateTime(QDate(2026, 3, 1), QTime(8, 0)); });
    QList<LinkFileIssue> issues;
    if (list.LoadFromFile(fuzzInputFile(data, size), nullptr, &issues))
        (void)list.ToBytes();
    return 0;
}
