/*
 * Handles the clear-account and user weight units records, checking every byte before any state
 * changes, so a refused record leaves the scale as it was.
 */
#include "data_commands.h"

#include "sales_commands.h"

namespace scalesim {

namespace {

// A text of `size` bytes: what comes before the first NUL; the rest must be NUL too.
bool takeText(const quint8 *d, int size, QByteArray &out)
{
    int n = 0;
    while (n < size && d[n] != 0)
        ++n;
    // Any non-NUL byte after the first NUL refuses the whole record.
    for (int i = n; i < size; ++i)
        if (d[i] != 0)
            return false;
    out = QByteArray(reinterpret_cast<const char *>(d), n);
    return true;
}

} // namespace

void registerDataCommands(CommandTable &table)
{
    table.add(14, 7, [](SimScale &scale, const Record &r) {
        // One nonzero data byte makes the scale refuse the clear.
        for (int i = 0; i < 256; ++i)
            if (r.data()[i] != 0)
                return Reply::nak();
        SalesState &sales = scale.state<SalesState>();
        sales.records.clear();
        sales.start1 = 1;
        sales.end1 = sales.start2 = sales.end2 = 0;
        ++scale.state<DataState>().salesClears;
        return Reply::ack();
    });
    table.add(10, [](SimScale &scale, const Record &r) {
        if (r.address != 0xF8 || r.data()[127] != 0)
            return Reply::nak();
        QList<QByteArray> texts;
        QByteArray t;
        // Texts 0..8 sit at 14-byte steps and end at byte 125, just before the length byte and the
        // zero byte.
        for (int i = 0; i <= 8; ++i) {
            if (!takeText(r.data() + 14 * i, 14, t))
                return Reply::nak();
            texts << t;
        }
        // Texts 9..24 sit at 8-byte steps from byte 128 and fill the record through byte 255.
        for (int j = 0; j <= 15; ++j) {
            if (!takeText(r.data() + 128 + 8 * j, 8, t))
                return Reply::nak();
            texts << t;
        }
        // Byte 126 says how long text 24 is.
        if (r.data()[126] != texts.last().size())
            return Reply::nak();
        DataState &s = scale.state<DataState>();
        // Stored only once every check has passed; index 24 is the last 8-byte text, whose length
        // byte 126 gave.
        s.units = texts;
        s.lastUnitLength = r.data()[126];
        return Reply::ack();
    });
}

} // namespace scalesim
