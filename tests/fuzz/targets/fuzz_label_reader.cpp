// Label files as both programs read them: by TMK5824's rules (lenient) and the label editor's
// (strict).
// Whatever the strict reading accepts writes back and reads again to the same bytes.
#include "core/label_file.h"

#include <cstdlib>

using namespace tmk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    LabelFile lenient;
    LabelFile::parse(bytes, lenient);
    LabelFile strict;
    QString error;
    if (!LabelFile::parse(bytes, strict, &error, LabelFile::LabelEditorRules)) {
        if (error.isEmpty())
            std::abort(); // a refusal always says why
        return 0;
    }
    if (strict.picture.size() != qsizetype(strict.rowBytes) * strict.rowCount)
        std::abort();
    if (strict.variant == LabelFile::Legacy)
        return 0;
    const QByteArray written = strict.toBytes();
    LabelFile again;
    if (!LabelFile::parse(written, again, nullptr, LabelFile::LabelEditorRules) || again.toBytes() != written)
        std::abort();
    return 0;
}
