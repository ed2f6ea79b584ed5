// Tagsmith's label download and upload on a fresh simulated KM scale: the download is judged
// by the label's format and picture blocks on the scale against a clean line's, the upload by
// the label read against the one sent.
#include "soak.h"

#include "core/label_records.h"
#include "core/scale_bus_comm.h"
#include "label_editor/label_pack.h"
#include "label_editor/label_transfer.h"
#include "scale_sim/label_store.h"

#include <cstdio>
#include <memory>

using namespace tagsmith;

namespace soak {

namespace {

constexpr int kNumber = 6;                       // label D0
constexpr int kFormatBase = 248, kBackground = 768;

Label testLabel(bool diagonal = true)
{
    LabelEnv env;
    Label l = NewLabel(56, 40, kNumber, env);
    placePart(l, PartBarcode, 16, 200, env);
    placePart(l, PartName, 8, 16, env);
    placePart(l, PartPrice, 200, 120, env);
    placePart(l, PartMessage1, 0, 160, env);
    for (int x = 0; x < l.width(); ++x) {
        l.bitmap.setPixel(x, 3, 0xFF000000);
        l.bitmap.setPixel(x, l.height() - 1, 0xFF000000);
    }
    for (int y = 0; diagonal && y < l.height(); ++y)
        l.bitmap.setPixel((y * 7) % l.width(), y, 0xFF000000);
    l.qrBlock[256 + 4] = 'Q';
    return l;
}

QByteArray packed(Label l, int layout)
{
    LabelEnv env;
    QByteArray p = BuildLabelBitmap(l, layout, env);
    p.resize(pictureBlockCount(l.width(), l.height(), layout) * 256, '\0');
    return p;
}

struct Run {
    Folder folder;
    std::unique_ptr<Scale> scale;
    std::unique_ptr<tmk::TScaleBusComm> comm;
    ScaleDescription desc;
    QString lastStatus;
    LabelTransfer::Env env;

    explicit Run(const Settings &s)
    {
        scalesim::SimScale x;
        x.model.plu = scalesim::ScaleModel::PluUnlimited;
        x.model.family = scalesim::ScaleModel::KM;
        scale = std::make_unique<Scale>(x);
        comm = std::make_unique<tmk::TScaleBusComm>(folder.path());
        comm->setRetryInterval(s.retryMs);
        comm->setRetryCount(s.retries);
        env.comm = comm.get();
        env.model = &desc;
        env.status = [this](bool error, const QString &t) { lastStatus = (error ? QStringLiteral("E: ") : QString()) + t; };
        env.waitForUser = [] {};
        env.ask = [](const QString &) { return true; };
        env.addresses = {kFormatBase, kBackground};
        env.link = tmk::LinkTarget::network(QStringLiteral("127.0.0.1"), scale->port(), 1234);
    }
    // The label's format block and its picture and QR blocks as the scale holds them.
    QByteArray held(int blocks)
    {
        return scale->with([&](scalesim::SimScale &x) {
            return scalesim::labelFormatHeld(x, kNumber) + scalesim::labelBlocksHeld(x, kNumber, blocks);
        });
    }
    int blockCount(const Label &l) const { return pictureBlockCount(l.width(), l.height(), desc.rowLayout) + 4; }
};

// The blocks a clean line leaves on the scale (the test label, or the one without its diagonal,
// whose middle picture blocks are blank alike).
const QByteArray &cleanBlocks(const Settings &s, bool diagonal = true)
{
    static QByteArray cache[2];
    QByteArray &blocks = cache[diagonal ? 1 : 0];
    if (blocks.isEmpty()) blocks = [&] {
        Run run(s);
        Label label = testLabel(diagonal);
        LabelTransfer down(run.env);
        if (!run.scale->started() || !down.download(label, CompositionPanel{}))
            return QByteArray();
        return run.held(run.blockCount(label));
    }();
    return blocks;
}

QString blockDiff(const QByteArray &held, const QByteArray &clean)
{
    if (held == clean)
        return {};
    QStringList bad;
    for (int b = 0; b * 256 < qMax(held.size(), clean.size()); ++b)
        if (held.mid(b * 256, 256) != clean.mid(b * 256, 256))
            bad << (b == 0 ? QStringLiteral("format") : QString::number(b - 1));
    return QStringLiteral("%1 blocks differ from a clean line's (format, then picture/QR blocks from 0): %2")
        .arg(bad.size()).arg(bad.mid(0, 8).join(u' '));
}

QString labelDiff(const Label &got, const Label &sent)
{
    QStringList why;
    if (got.header.width != sent.header.width || got.header.height != sent.header.height)
        why << QStringLiteral("size");
    for (int p : {PartBarcode, PartName, PartPrice, PartMessage1})
        if (!got.part(p).enabled || got.part(p).x != sent.part(p).x || got.part(p).y != sent.part(p).y
            || got.part(p).font != sent.part(p).font)
            why << QStringLiteral("part %1").arg(p);
    if (got.qrBlock != sent.qrBlock)
        why << QStringLiteral("QR block");
    const QByteArray a = packed(got, 2), b = packed(sent, 2);
    if (a != b) {
        QStringList blocks;
        for (int k = 0; k * 256 < qMax(a.size(), b.size()); ++k)
            if (a.mid(k * 256, 256) != b.mid(k * 256, 256))
                blocks << QString::number(k);
        why << QStringLiteral("picture blocks %1").arg(blocks.mid(0, 8).join(u' '));
    }
    return why.join(QStringLiteral(", "));
}

} // namespace

namespace {

// caseProvisionalLostWrite, or with `endCopy` caseEndReadCopy.
Result provisionalLostWrite(const Settings &s, bool endCopy)
{
    const QByteArray &clean = cleanBlocks(s, false);
    if (clean.isEmpty())
        return Result::failed(QStringLiteral("set-up: the clean download failed"));
    Run run(s);
    if (!run.scale->started())
        return Result::failed(QStringLiteral("no simulated scale"));
    Label label = testLabel(false);
    // A blank picture block amid blank ones (the middle of the label's picture blocks), and the
    // one before it. They are written with command 0 at the block and read back with 14/3 there,
    // or with the extended commands (91h, A1h) at their address: both are planted, and the one
    // the label's records use fires.
    const int pictureBlocks = int(clean.size() / 256) - 5;   // less the format and QR blocks
    const int lostBlock = qMax(1, pictureBlocks / 2);
    const int lost = kBackground + lostBlock, before = lost - 1;
    const int lostAt = tmk::labelPictureRead(kNumber, lostBlock).address;
    const int beforeAt = tmk::labelPictureRead(kNumber, lostBlock - 1).address;
    const int lag = 6 + int((s.seed * 2654435761u >> 7) % 25u);
    using scalesim::FaultRule;
    FaultRule copies = rule(FaultRule::LateDuplicate, 14, 3, before, 0, lag);
    copies.copies = 2;
    FaultRule copiesByAddress = rule(FaultRule::LateDuplicate, 0xA1, beforeAt, -1, 0, lag);
    copiesByAddress.copies = 2;
    QList<FaultRule> rules;
    if (!endCopy) {
        // The lost block's read-back and its read once more in the run, lost.
        rules = {rule(FaultRule::StaleAck, 0, lost, -1, 0, 0), rule(FaultRule::StaleAck, 0x91, lostAt, -1, 0, 0),
                 copies, copiesByAddress,
                 rule(FaultRule::Drop, 14, 3, lost, 0, 0, 2), rule(FaultRule::Drop, 0xA1, lostAt, -1, 0, 0, 2)};
    } else {
        // A scale that answers in 10 ms, on a line that doubles answers: the connect's
        // acknowledgement comes twice, early in the run. The lost block's read-back, its read once
        // more, and its read at the run's end are lost too, each answered by a copy of the block
        // before's last answer (the same bytes) 1-2 ms after it.
        run.scale->with([](scalesim::SimScale &x) { x.answerDelayMs = 10; });
        const int copyMs = 1 + int(s.seed % 2);
        FaultRule read = rule(FaultRule::StaleData, 14, 3, lost, 0, copyMs, 3);
        read.fromCommand = 14;
        read.fromSub = 3;
        read.fromBlock = before;
        FaultRule readByAddress = rule(FaultRule::StaleData, 0xA1, lostAt, -1, 0, copyMs, 3);
        readByAddress.fromCommand = 0xA1;
        readByAddress.fromSub = beforeAt;
        rules = {rule(FaultRule::LateDuplicate, 14, 1, -1, 0, copyMs), rule(FaultRule::StaleAck, 0, lost, -1, 0, 0),
                 rule(FaultRule::StaleAck, 0x91, lostAt, -1, 0, 0), read, readByAddress};
    }
    for (const FaultRule &f : rules)
        run.scale->sim().addFault(0, f);
    Settings q = s;
    q.rate = 0;
    LabelTransfer down(run.env);
    run.scale->sim().clearLog();
    run.scale->faultsOn(q);
    const bool ran = down.download(label, CompositionPanel{});
    run.scale->faultsOff(q);
    if (s.verbose) {
        for (const scalesim::LogEntry &e : run.scale->sim().log())
            if (!e.fault.isEmpty())
                std::fprintf(stderr, "  %s\n", qPrintable(e.text()));
    }
    Result r;
    r.faults = run.scale->faultCounts();
    r.runMs = run.scale->runMs();
    r.ok = ran;
    if (!r.ok)
        r.failure = down.lastError();
    else
        r.wrong = blockDiff(run.held(int(clean.size() / 256) - 1), clean);
    return r;
}

} // namespace

Result caseProvisionalLostWrite(const Settings &s)
{
    return provisionalLostWrite(s, false);
}

Result caseEndReadCopy(const Settings &s)
{
    return provisionalLostWrite(s, true);
}

Result tagsmithDownload(const Settings &s)
{
    const QByteArray &clean = cleanBlocks(s);
    if (clean.isEmpty())
        return Result::failed(QStringLiteral("set-up: the clean download failed"));
    Run run(s);
    if (!run.scale->started())
        return Result::failed(QStringLiteral("no simulated scale"));
    Label label = testLabel();
    LabelTransfer down(run.env);
    run.scale->faultsOn(s);
    const bool ran = down.download(label, CompositionPanel{});
    run.scale->faultsOff(s);
    Result r;
    r.faults = run.scale->faultCounts();
    r.runMs = run.scale->runMs();
    r.ok = ran;
    if (!r.ok)
        r.failure = down.lastError();
    else
        r.wrong = blockDiff(run.held(int(clean.size() / 256) - 1), clean);
    return r;
}

Result tagsmithUpload(const Settings &s)
{
    Run run(s);
    if (!run.scale->started())
        return Result::failed(QStringLiteral("no simulated scale"));
    Label sent = testLabel();
    LabelTransfer down(run.env);
    if (!down.download(sent, CompositionPanel{}))
        return Result::failed(QStringLiteral("set-up: the clean download failed: ") + down.lastError());
    run.scale->sim().clearLog();
    run.scale->faultsOn(s);
    Label got;
    LabelTransfer up(run.env);
    const bool ran = up.upload(kNumber, got);
    run.scale->faultsOff(s);
    Result r;
    r.faults = run.scale->faultCounts();
    r.runMs = run.scale->runMs();
    r.ok = ran;
    if (!r.ok)
        r.failure = up.lastError();
    else
        r.wrong = labelDiff(got, testLabel());
    return r;
}

} // namespace soak
