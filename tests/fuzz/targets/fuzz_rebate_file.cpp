// Rebate maps, in the reading of either program.
#include "core/rebate_file.h"
#include "fuzz_file_input.h"

using namespace tmk;

// Loads the fuzzer's bytes from a file as a rebate map, once under each reading into a fresh map,
// then looks up id 1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzzInputFile(data, size);
    for (const TRebatefile::Reading reading : {TRebatefile::Reading::Strict, TRebatefile::Reading::Lenient}) {
        TRebatefile map;
        QList<LineError> errors;
        map.LoadFromFile(path, reading, &errors);
        (void)map.GetRebateId(1);
    }
    return 0;
}
