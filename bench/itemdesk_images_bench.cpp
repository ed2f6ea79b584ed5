// Itemdesk's download images of a 20000-PLU sheet with 2000 messages (a no-limit scale with
// message model 2): PLU.USR and MES.USR with the small images beside them.
//  - BM_ItemdeskImages: DownloadImages::BuildDownloadFiles from the sheet the window holds,
//    /0 with every row shown once (the rows hold their cell texts), /1 as the sheet file opened
//    (the rows hold the records read), /2 as opened with Chinese names (Chinese, China: the
//    names' characters mapped to scale codes, the characters outside GB2312 collected for
//    Other.FNT). Goal: under 30 ms.
//  - BM_ItemdeskImagesCodecOnly (the baseline): the same sheet's records, taken from the sheet
//    once before timing, packed by core/plu_wire and core/message_block alone and written to
//    the same two files: what any image build costs at least.
#include "core/base/files.h"
#include "core/message_block.h"
#include "core/plu_wire.h"
#include "plu_manager/download_images.h"
#include "fresh_items.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace itemdesk;

namespace {

struct Rig {
    QTemporaryDir dir;
    ItemdeskStartup startup;
    std::unique_ptr<PluSheet> sheet;
    ScaleFontCodes fonts;
    std::unique_ptr<DownloadImages> images;

    QList<tmk::TPlu> plus;

    explicit Rig(bool chinese = false)
    {
        QFile cfg(dir.filePath(QStringLiteral("SYSTEM.CFG")));
        cfg.open(QIODevice::WriteOnly);
        cfg.write(chinese ? "[Language]\r\nCode=CHINESE\r\nArea=CHINA\r\n" : "[Language]\r\nCode=ENGLISH\r\nArea=ENGLAND\r\n");
        cfg.close();
        startup = InitItemdeskStartup(dir.path());
        SheetRules rules = SheetRules::from(startup.settings, *startup.config);
        rules.priceDecimals = 2;
        sheet = std::make_unique<PluSheet>(rules);
        // As a sheet file opens: the records, every tenth PLU with a message.
        plus.reserve(SheetRowCount);
        for (int i = 0; i < SheetRowCount; ++i) {
            // "鲜品" (fresh goods) in GB2312 before the number.
            plus << (chinese ? freshItem(i, QByteArray("\xCF\xCA\xC6\xB7 ")) : freshItem(i));
        }
        sheet->loadRows(plus);
        for (int m = 0; m < 2000; ++m)
            sheet->messages << QStringLiteral("Message %1\r\nKeep below 5 C\r\nBest before the date").arg(m + 1);
        images = std::make_unique<DownloadImages>(
            DownloadImages::Env{dir.path(), &startup.settings, sheet.get(), &fonts, {}});
        images->description.memoryType = 2;
        images->description.messageModel = 2;
        images->description.pluRecordSize = 36;
    }
};

void BM_ItemdeskImages(benchmark::State &state)
{
    Rig rig(state.range(0) == 2);
    const bool opened = state.range(0) >= 1;
    if (!opened)
        for (int row = 1; row <= SheetRowCount; ++row)
            (void)rig.sheet->cell(ColName, row);
    for (auto _ : state) {
        if (opened) {
            state.PauseTiming();
            rig.sheet->loadRows(rig.plus);
            state.ResumeTiming();
        }
        if (!rig.images->BuildDownloadFiles(false)) {
            state.SkipWithError(rig.images->problems().join(u'\n').toLocal8Bit().constData());
            break;
        }
    }
    state.counters["plu_usr_bytes"] = double(QFile(rig.images->path("PLU.USR")).size());
}
BENCHMARK(BM_ItemdeskImages)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ItemdeskImagesCodecOnly(benchmark::State &state)
{
    Rig rig;
    const QList<tmk::TPlu> plus = rig.sheet->plusForFile();
    QList<QByteArray> texts;
    for (const QString &m : rig.sheet->messages)
        texts << sheetAnsi(m);
    tmk::wire::PluWireContext context;
    context.lfcodeLen = rig.sheet->rules().lfcodeLen;
    context.nameLength = 36;
    const QString pluPath = rig.dir.filePath(QStringLiteral("BASE_PLU.USR"));
    const QString mesPath = rig.dir.filePath(QStringLiteral("BASE_MES.USR"));
    for (auto _ : state) {
        QByteArray plu, mes;
        for (int i = 0; i < plus.size(); i += 4)
            plu += tmk::wire::packPluBlock(i / 4, std::span<const tmk::TPlu>(plus).subspan(size_t(i), 4), context,
                                           tmk::wire::itemdeskWireRules());
        for (int n = 0; n < texts.size(); ++n)
            mes += tmk::wire::record(tmk::wire::kMessageCommand, quint16(n), tmk::wire::formatMessageBlock(texts[n]));
        if (!tmk::files::writeAtomic(pluPath, plu) || !tmk::files::writeAtomic(mesPath, mes)) {
            state.SkipWithError("not written");
            break;
        }
    }
    state.counters["plu_usr_bytes"] = double(QFile(pluPath).size());
}
BENCHMARK(BM_ItemdeskImagesCodecOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
