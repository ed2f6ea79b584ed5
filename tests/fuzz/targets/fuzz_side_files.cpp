// Message files in line and table form, information files and central-server messages.
#include "core/base/files.h"
#include "core/plu_sheet.h"

using namespace tmk;

// Decodes the fuzzer's bytes to code-page lines, parses them as messages, writes and reparses the
// message file, expands and splits messages, round-trips information lines in both block layouts
// and converts bytes to IP data and back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray text = files::decodeAnsiText(bytes);
    const QList<QByteArrayView> views = files::lineViews(text);
    QList<AnsiString> lines;
    for (const QByteArrayView v : views)
        lines.append(v.toByteArray());

    const MessageList list = parseMessageLines(views);
    // Sixteen lines a message when the parse found that form, else eight.
    const AnsiString written = formatMessageFile(list.messages, list.sixteenLines ? 16 : 8, list.sixteenLines);
    parseMessageLines(files::lineViews(written));
    ExpandMessageLines(lines);
    SplitMessageIds(bytes);
    for (bool fourBlocks : {false, true})
        parseInfoLines(files::decodeAnsiLines(files::joinAnsiLines(infoFileLines(parseInfoLines(lines, fourBlocks), fourBlocks))),
                       fourBlocks);
    IPDataToText(TextToIPData(bytes));
    return 0;
}
