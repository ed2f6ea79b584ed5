// PLU text lines in every layout and the PLU record byte layouts. Besides not crashing, a line
// written from a parsed record must read back to a record that writes the same line again.
#include "core/base/files.h"
#include "core/plu_line.h"
#include "core/plu_sheet.h"

#include <cstdlib>

using namespace tmk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const PluLineOptions variants[] = {
        {PluLineVariant::ScaleLink, true, true, false},
        {PluLineVariant::PluManager, true, false, false},
        {PluLineVariant::PluManager, false, false, true},
    };
    const QList<QByteArrayView> lines = files::lineViews(bytes);
    for (const PluLineOptions &o : variants) {
        for (const QByteArrayView line : lines) {
            TPlu p;
            if (!ParsePluLine(line, o, p))
                continue;
            bool fits = true;
            const AnsiString first = FormatPluLine(p, o, &fits);
            if (o.oldPluStruct)
                continue;
            TPlu q;
            if (!ParsePluLine(first, o, q) || FormatPluLine(q, o) != first)
                std::abort();
        }
        QList<LineError> errors;
        parsePluSheet(lines, o, &errors);
    }
    const QByteArray once = encodePluManagerRecord(decodePluManagerRecord(bytes));
    if (encodePluManagerRecord(decodePluManagerRecord(once)) != once)
        std::abort();
    const QByteArray small = encodePluRecord(decodePluRecord(bytes));
    if (encodePluRecord(decodePluRecord(small)) != small)
        std::abort();
    return 0;
}
