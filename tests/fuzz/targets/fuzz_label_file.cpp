// Label files in their three variants, through the public reader only.
#include "core/label_file.h"

using namespace tmk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    LabelFile label;
    QString error;
    if (LabelFile::parse(bytes, label, &error))
        (void)label.header.toBytes();
    return 0;
}
