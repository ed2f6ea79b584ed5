// Other makers' PLU lines in all five formats, message wrapping and the PLU text import.
#include "core/base/files.h"
#include "core/plu_csv_file.h"
#include "core/plu_import.h"

using namespace tmk;

// Splits the fuzzer's bytes into lines and feeds them to the PLU CSV reader under format values 0
// to 5, to message wrapping, and to the PLU text import with separated and then fixed columns.
// Results are thrown away, so only crashes and hangs count.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QByteArrayView> views = files::lineViews(bytes);
    QList<AnsiString> lines;
    for (const QByteArrayView v : views)
        lines.append(v.toByteArray());

    TRebatefile rebates;
    // Gives the rebate map one entry rather than leaving it empty.
    rebates.SetRebate(1001, 131);
    for (int format = 0; format <= 5; ++format) {
        ForeignPluOptions o;
        o.format = format;
        // Only format 1 reads with the scale link on.
        o.scaleLink = format == 1;
        o.rebates = &rebates;
        TPluCsvFile file(o);
        file.setLines(lines);
        TPLUInfo info;
        for (int i = 0; i < file.Count(); ++i)
            if (file.GetPlu(i, info))
                info.ToPlu();
    }
    for (const AnsiString &line : lines)
        AddWrappedMessage(line, int(line.size() % 12));

    QStringList source;
    for (const AnsiString &line : lines)
        source.append(fromAnsi(line));
    PluImportSettings s;
    s.weightTexts = {"50g", "g", "10g", "100g", "kg", "oz", "lb", "500g", "600g", "pcs", "pcs(kg)", "pcs(oz)", "pcs(lb)"};
    // Every column is switched on, field f at column f+1.
    for (size_t f = 0; f < s.columns.size(); ++f)
        s.columns[f] = {true, int(f) + 1, 3};
    convertPluText(source, s);
    // The second pass reads fixed columns with no separator.
    s.fixedColumns = true;
    s.separator.clear();
    convertPluText(source, s);
    return 0;
}
