// TMK5824's Download PLU, Update PLU, Update price and sales uploads (list memory and ring memory), each on
// a fresh simulated scale: what the scale holds (read with the simulator's own decoding) and
// what the sales database stored are compared with what should be.
#include "soak.h"

#include "core/base/files.h"
#include "core/base/ini_file.h"
#include "core/data_module.h"
#include "core/font_codes.h"
#include "core/language.h"
#include "core/plu_line.h"
#include "core/records.h"
#include "core/scale_bus_comm.h"
#include "core/startup.h"
#include "scale_link/download_runs.h"
#include "scale_link/sales_upload.h"
#include "scale_link/scale_grid.h"
#include "scale_link/scale_transfer.h"
#include "scale_link/transfer_run.h"
#include "scale_sim/plu_store.h"
#include "scale_sim/sales_commands.h"

#include <QMap>
#include <QSet>
#include <QThread>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

using namespace tmk5824;
using scalesim::ScaleModel;

namespace soak {

namespace {

class Report : public StatusSink {
public:
    void beginRun() override { all.clear(); }
    void addLine(const QString &line) override { all << line; }
    void showCount(const QString &text, int current, int total) override { counts << countLine(text, current, total); }
    void setRowMark(int row, char mark) override { marks[row] = mark; }
    QStringList lines() const override { return all; }
    // The lines after the identification, for a failure's reason.
    QString tail() const { return all.mid(qMax(0, int(all.size()) - 12)).join(QStringLiteral(" | ")); }

    tmk::LanguageFile language{QStringLiteral("/nonexistent/none.lng")};
    QStringList all, counts;
    QMap<int, char> marks;
};

void prepareComm(tmk::TScaleBusComm &comm, const Settings &s)
{
    comm.setRetryInterval(s.retryMs);
    comm.setRetryCount(s.retries);
}

// PLU number i: every field varies within what the records carry.
tmk::TPlu makePlu(int i)
{
    tmk::TPlu p;
    p.Name = "Item " + QByteArray::number(i) + (i % 3 ? " fresh" : "");
    p.LfCode = 100 + i;
    p.Code = QByteArray::number(1000 + i * 7);
    p.BarcodeType = i % 40;
    p.UnitPrice = 99 + i * 13;
    p.WeightUnit = i % 2 ? 4 : 1;
    p.DeptNo = i % 99;
    p.Tare = p.WeightUnit == 4 ? (i % 20) * 5 / 1000.0 : 0;
    p.ShelfTime = i % 5 == 0 ? -(i % 30) : i % 400;
    p.PackageType = i % 4;
    p.FixedWeight = p.WeightUnit == 4 ? (i % 3) * 250 / 1000.0 : 0;
    p.Tolerance = i % 20;
    p.MessageNo = 0;
    p.PcsType = quint8(i % 3);
    p.MultiLabel = quint8(i % 2);
    p.RebateNo = quint8(i % 7);
    return p;
}

QByteArray sheetBytes(const QList<tmk::TPlu> &plus)
{
    QList<QByteArray> lines;
    for (const tmk::TPlu &p : plus)
        lines << tmk::FormatPluLine(p, {});
    return tmk::files::joinAnsiLines(lines);
}

// The sheet as a run reads it.
QList<tmk::TPlu> parsed(const QList<tmk::TPlu> &plus)
{
    QList<tmk::TPlu> out;
    for (const tmk::TPlu &p : plus) {
        tmk::TPlu q;
        tmk::ParsePluLine(tmk::FormatPluLine(p, {}), {}, q);
        out << q;
    }
    return out;
}

// The first field of the held PLU that differs from the one sent; empty when none.
QString pluDiff(const scalesim::HeldPlu &h, const tmk::TPlu &p, int nameBytes)
{
    QByteArray name = p.Name.left(nameBytes);
    while (name.endsWith(' '))
        name.chop(1);
    const auto same = [](double a, double b) { return std::abs(a - b) < 1e-9; };
    if (h.name != name) return QStringLiteral("name \"%1\" for \"%2\"").arg(QString::fromLatin1(h.name), QString::fromLatin1(name));
    if (h.lfCode != p.LfCode) return QStringLiteral("LF code %1 for %2").arg(h.lfCode).arg(p.LfCode);
    if (h.code != p.Code) return QStringLiteral("code %1 for %2").arg(QString::fromLatin1(h.code), QString::fromLatin1(p.Code));
    if (h.barcodeByte != p.BarcodeType) return QStringLiteral("barcode type");
    if (h.unitPrice != p.UnitPrice) return QStringLiteral("price %1 for %2").arg(h.unitPrice).arg(p.UnitPrice);
    if (h.weightUnit != p.WeightUnit) return QStringLiteral("weight unit");
    if (h.dept != p.DeptNo) return QStringLiteral("department");
    if (!same(h.tare(), p.Tare)) return QStringLiteral("tare");
    if (h.shelfTime() != p.ShelfTime) return QStringLiteral("shelf time");
    if (h.packageType() != p.PackageType) return QStringLiteral("package type");
    if (!same(h.fixedWeight(), p.FixedWeight)) return QStringLiteral("fixed weight");
    if (h.tolerance() != p.Tolerance) return QStringLiteral("tolerance");
    if (h.pcsType != p.PcsType) return QStringLiteral("pieces type");
    if (h.multiLabel != p.MultiLabel) return QStringLiteral("multi-label");
    if (h.rebate() != qint8(p.RebateNo)) return QStringLiteral("rebate");
    return {};
}

// What differs between the scale's PLUs and the sheet, in one line; empty when nothing. PLUs
// are matched by LF code: missing (no PLU of its LF code), wrong (its fields differ), out of
// place (not at the slot of its line, counting only the slots held).
QString sheetDiff(const QList<scalesim::HeldPlu> &held, const QList<tmk::TPlu> &sent, int nameBytes)
{
    QMap<qint32, int> heldByLf;
    for (int i = 0; i < held.size(); ++i)
        heldByLf.insert(held[i].lfCode, i);
    int missing = 0, wrong = 0, misplaced = 0;
    QString first;
    for (int i = 0; i < sent.size(); ++i) {
        const auto it = heldByLf.constFind(sent[i].LfCode);
        QString d;
        if (it == heldByLf.cend()) {
            ++missing;
            d = QStringLiteral("missing");
        } else {
            d = pluDiff(held[*it], sent[i], nameBytes);
            wrong += d.isEmpty() ? 0 : 1;
            misplaced += *it != i - missing ? 1 : 0;
        }
        if (!d.isEmpty() && first.isEmpty())
            first = QStringLiteral("PLU %1 (LF %2) %3").arg(i).arg(sent[i].LfCode).arg(d);
    }
    const int extra = int(held.size()) - (int(sent.size()) - missing);
    if (missing == 0 && wrong == 0 && extra == 0)
        return {};
    return QStringLiteral("%1 of %2 PLUs missing, %3 wrong, %4 extra slots (%5 out of place); first: %6")
        .arg(missing).arg(sent.size()).arg(wrong).arg(extra).arg(misplaced).arg(first.isEmpty() ? QStringLiteral("-") : first);
}

ScaleModel modelOf(ScaleModel::Plu plu, ScaleModel::Family family = ScaleModel::KN)
{
    ScaleModel m;
    m.plu = plu;
    m.family = family;
    return m;
}

// The kind's own model, or a KT scale without limit where the settings ask for one.
ScaleModel runModel(const Settings &s, ScaleModel::Plu plu, ScaleModel::Family family = ScaleModel::KN)
{
    ScaleModel m = s.ktWithoutLimit ? modelOf(ScaleModel::PluUnlimited, ScaleModel::KT) : modelOf(plu, family);
    m.usageMaps = !s.mapsUnshown;
    return m;
}

// Download PLU and Update PLU: one grid row aimed at the scale.
struct DownloadRig {
    Folder folder;
    Scale scale;
    tmk::TScaleBusComm comm{folder.path()};
    std::unique_ptr<tmk::IniFile> cfg;
    ScaleGrid grid;
    ScaleProfile profile;
    tmk::FontCodeMap fonts;
    TransferControl control;
    Report report;
    DayLog log{folder.path()};
    std::unique_ptr<DownloadRuns> runs;

    DownloadRig(const Settings &s, const ScaleModel &model) : scale([&] {
        scalesim::SimScale x;
        x.model = model;
        return x;
    }())
    {
        prepareComm(comm, s);
        comm.setCommName(QStringLiteral("COM1"));
        cfg = std::make_unique<tmk::IniFile>(folder.file(QStringLiteral("SYSTEM.CFG")));
        grid.setText(1, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        grid.setText(1, ScaleGrid::Name, QStringLiteral("Scale 1"));
        grid.setText(1, ScaleGrid::Address, QStringLiteral("127.0.0.1"));
        DownloadRuns::Env e;
        e.programDir = e.workDir = folder.path();
        e.cfg = cfg.get();
        e.language = &report.language;
        e.images.code = QStringLiteral("ENGLISH");
        e.images.area = QString();
        e.grid = &grid;
        e.comm = &comm;
        e.profile = &profile;
        e.fonts = &fonts;
        e.control = &control;
        e.status = &report;
        e.log = &log;
        e.udpPort = scale.port();
        e.message = [](const QString &) {};
        e.notify = [] {};
        runs = std::make_unique<DownloadRuns>(e);
    }
    QList<scalesim::HeldPlu> held() { return scale.with([](scalesim::SimScale &x) { return scalesim::heldPlus(x); }); }
    int nameBytes() { return scale.with([](scalesim::SimScale &x) { return scalesim::nameLength(x.model); }); }

    // A second scale at 127.0.0.2 on the first's port, in grid row 2.
    std::unique_ptr<Scale> second;
    bool addSecond(const ScaleModel &model)
    {
        scalesim::SimScale x;
        x.model = model;
        second = std::make_unique<Scale>(x, QStringLiteral("127.0.0.2"), scale.port());
        grid.setText(2, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
        grid.setText(2, ScaleGrid::Name, QStringLiteral("Scale 2"));
        grid.setText(2, ScaleGrid::Address, QStringLiteral("127.0.0.2"));
        return second->started();
    }
    QList<scalesim::HeldPlu> heldSecond() { return second->with([](scalesim::SimScale &x) { return scalesim::heldPlus(x); }); }
    // The run's rows all ended OK.
    bool allOk() const { return report.marks.value(1) == 'O' && (!second || report.marks.value(2) == 'O'); }
};

} // namespace

Result tmkDownloadPlu(const Settings &s)
{
    DownloadRig rig(s, runModel(s, ScaleModel::Plu5120));
    Result r;
    if (!rig.scale.started())
        return Result::failed(QStringLiteral("no simulated scale"));
    const QList<tmk::TPlu> sheet = [&] {
        QList<tmk::TPlu> plus;
        for (int i = 0; i < s.plus; ++i)
            plus << makePlu(i);
        return plus;
    }();
    rig.folder.write(QStringLiteral("shop.TXP"), sheetBytes(sheet));
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    rig.scale.faultsOn(s);
    const bool ran = rig.runs->run(DownloadRuns::DownloadPlu);
    rig.scale.faultsOff(s);
    r.faults = rig.scale.faultCounts();
    r.runMs = rig.scale.runMs();
    r.ok = ran && rig.report.marks.value(1) == 'O';
    if (!r.ok)
        r.failure = rig.report.tail();
    else
        r.wrong = sheetDiff(rig.held(), parsed(sheet), rig.nameBytes());
    return r;
}

Result tmkUpdatePlu(const Settings &s)
{
    DownloadRig rig(s, runModel(s, ScaleModel::Plu5120));
    Result r;
    if (!rig.scale.started())
        return Result::failed(QStringLiteral("no simulated scale"));
    const int count = qMax(20, s.plus / 4);
    QList<tmk::TPlu> sheet;
    for (int i = 0; i < count; ++i)
        sheet << makePlu(i);
    rig.folder.write(QStringLiteral("shop.TXP"), sheetBytes(sheet));
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    // The scale holds the sheet (a clean line), then gets an update of every other PLU and as
    // many new ones.
    if (!rig.runs->run(DownloadRuns::DownloadPlu) || rig.report.marks.value(1) != 'O')
        return Result::failed(QStringLiteral("set-up: the clean download failed"));
    QList<tmk::TPlu> update, expected = parsed(sheet);
    for (int i = 0; i < count; i += 2) {
        tmk::TPlu p = makePlu(i);
        p.Name = "Changed " + QByteArray::number(i);
        p.UnitPrice += 5;
        update << p;
        expected[i] = parsed({p})[0];
    }
    for (int i = count; i < count + count / 2; ++i) {
        update << makePlu(i);
        expected << parsed({makePlu(i)})[0];
    }
    rig.folder.write(QStringLiteral("shop.TXU"), sheetBytes(update));
    rig.grid.setText(1, ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));
    rig.scale.sim().clearLog();
    rig.scale.faultsOn(s);
    const bool ran = rig.runs->run(DownloadRuns::UpdatePlu);
    rig.scale.faultsOff(s);
    r.faults = rig.scale.faultCounts();
    r.runMs = rig.scale.runMs();
    r.ok = ran && rig.report.marks.value(1) == 'O';
    if (!r.ok)
        r.failure = rig.report.tail();
    else
        r.wrong = sheetDiff(rig.held(), expected, rig.nameBytes());
    return r;
}

// The scale holds the sheet (a clean line); then Update price of every other PLU and of a few
// LF codes the scale does not hold.
Result tmkUpdatePrice(const Settings &s)
{
    DownloadRig rig(s, runModel(s, (s.seed & 1) ? ScaleModel::Plu5120 : ScaleModel::PluUnlimited, (s.seed & 1) ? ScaleModel::KN : ScaleModel::KM));
    Result r;
    if (!rig.scale.started())
        return Result::failed(QStringLiteral("no simulated scale"));
    const int count = qMax(20, s.plus / 4);
    QList<tmk::TPlu> sheet;
    for (int i = 0; i < count; ++i)
        sheet << makePlu(i);
    rig.folder.write(QStringLiteral("shop.TXP"), sheetBytes(sheet));
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    if (!rig.runs->run(DownloadRuns::DownloadPlu) || rig.report.marks.value(1) != 'O')
        return Result::failed(QStringLiteral("set-up: the clean download failed"));
    QList<tmk::TPlu> update, expected = parsed(sheet);
    for (int i = 0; i < count; i += 2) {
        tmk::TPlu p = makePlu(i);
        p.UnitPrice += 7;
        update << p;
        expected[i].UnitPrice = parsed({p})[0].UnitPrice;
    }
    for (int i = count + 100; i < count + 103; ++i)
        update << makePlu(i);
    rig.folder.write(QStringLiteral("shop.TXU"), sheetBytes(update));
    rig.grid.setText(1, ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));
    rig.scale.sim().clearLog();
    rig.scale.faultsOn(s);
    const bool ran = rig.runs->run(DownloadRuns::UpdatePrice);
    rig.scale.faultsOff(s);
    r.faults = rig.scale.faultCounts();
    r.runMs = rig.scale.runMs();
    r.ok = ran && rig.report.marks.value(1) == 'O';
    if (!r.ok)
        r.failure = rig.report.tail();
    else
        r.wrong = sheetDiff(rig.held(), expected, rig.nameBytes());
    return r;
}

namespace {

using scalesim::FaultRule;

// A placed case's line: no random faults, only the planted rules.
Settings placedOnly(const Settings &s)
{
    Settings q = s;
    q.rate = 0;
    return q;
}

// A spread of `width` values from `from` on, drawn from the seed.
int spread(const Settings &s, int from, int width)
{
    return from + int((s.seed * 2654435761u >> 7) % quint32(width));
}

QList<tmk::TPlu> sheetOf(int count)
{
    QList<tmk::TPlu> plus;
    for (int i = 0; i < count; ++i)
        plus << makePlu(i);
    return plus;
}

// A Download PLU of `sheet` with the planted rules on; judged by the PLUs the scale holds.
Result plantedDownload(DownloadRig &rig, const Settings &s, const QList<tmk::TPlu> &sheet, const QList<FaultRule> &rules)
{
    Result r;
    rig.folder.write(QStringLiteral("shop.TXP"), sheetBytes(sheet));
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    rig.scale.sim().clearLog();
    const Settings q = placedOnly(s);
    for (const FaultRule &f : rules)
        rig.scale.sim().addFault(0, f);
    rig.scale.faultsOn(q);
    const bool ran = rig.runs->run(DownloadRuns::DownloadPlu);
    rig.scale.faultsOff(q);
    if (s.verbose) {
        for (const scalesim::LogEntry &e : rig.scale.sim().log())
            if (!e.fault.isEmpty())
                std::fprintf(stderr, "  %s\n", qPrintable(e.text()));
    }
    r.faults = rig.scale.faultCounts();
    r.runMs = rig.scale.runMs();
    r.ok = ran && rig.report.marks.value(1) == 'O';
    if (!r.ok)
        r.failure = rig.report.tail();
    else
        r.wrong = sheetDiff(rig.held(), parsed(sheet), rig.nameBytes());
    return r;
}

} // namespace

Result caseLateClearCopy(const Settings &s)
{
    DownloadRig rig(s, modelOf(ScaleModel::PluUnlimited, ScaleModel::KT));
    if (!rig.scale.started())
        return Result::failed(QStringLiteral("no simulated scale"));
    // The scale answers in 20 ms or in 5 ms. (A scale answering at once takes a small sheet's
    // PLUs in less time than the copy's least lateness: the copy would land after the run.)
    const int answerMs = (s.seed & 1) ? 20 : 5;
    rig.scale.with([&](scalesim::SimScale &x) { x.answerDelayMs = answerMs; });
    // The copy lands 100-1000 ms after the clear, after the exchanges between the clear and the
    // first PLU write (about ten answers) and within the first three quarters of the writes (each
    // table block written and read back, two answers).
    const int writesMs = (s.plus + 3) / 4 * 2 * answerMs;
    const int earliest = qMax(100, 10 * answerMs);
    const int latest = qBound(earliest + 1, writesMs * 3 / 4, 1000);
    // The table's clear starts at PLU Base (512).
    return plantedDownload(rig, s, sheetOf(s.plus),
                           {rule(FaultRule::DoubleRequest, 14, 4, 512, 0, spread(s, earliest, latest - earliest + 1))});
}

Result caseWitnessOwnCopies(const Settings &s)
{
    DownloadRig rig(s, modelOf(ScaleModel::PluUnlimited, ScaleModel::KT));
    if (!rig.scale.started())
        return Result::failed(QStringLiteral("no simulated scale"));
    // The scale holds an older table, longer than the sheet, behind an empty first block (a read
    // of the witness before the clear answers empty).
    const int sheetPlus = qMax(40, s.plus / 8), oldPlus = sheetPlus + 80;
    rig.scale.with([&](scalesim::SimScale &x) {
        for (int b = 1; 4 * b < oldPlus; ++b) {
            QByteArray block(256, char(0xFF));
            for (int k = 0; k < 4 && 4 * b + k < oldPlus; ++k) {
                tmk::TPlu old = makePlu(5000 + 4 * b + k);
                QByteArray slot(64, '\0');
                slot.replace(0, 8, "Old item");
                slot[36] = char(old.LfCode >> 16);
                slot[37] = char(old.LfCode >> 8);
                slot[38] = char(old.LfCode);
                block.replace(64 * k, 64, slot);
            }
            scalesim::setPluTableBlock(x, b, block);
        }
    });
    // Both clears (PLU Base Ext, then PLU Base; either empties the table, and the first is the
    // one its witness proves) lost, each answered by a spare acknowledgement; from the first
    // clear on, the two reads of the witness (table block 0) lost, each answered by a held copy
    // of the first answer that block gave in the run, `ms` after the request.
    const int ms = spread(s, 1, 30);
    FaultRule copies = rule(FaultRule::StaleData, 14, 3, 0, 0, ms, 2);
    copies.fromCommand = 14;
    copies.fromSub = 3;
    copies.fromBlock = 0;
    copies.fromEarliest = true;
    copies.armCommand = 14;
    copies.armSub = 4;
    copies.armSkip = 0;
    return plantedDownload(rig, s, sheetOf(sheetPlus),
                           {rule(FaultRule::StaleAck, 14, 4, 1024, 0, ms), rule(FaultRule::StaleAck, 14, 4, 512, 0, ms), copies});
}

namespace {

// The witness marker of the first PLU clear (a zero block written with command 1 at `markerBlock`
// before the clear) delivered again `from`..`from + width` answer times later: after the look for
// the PLUs the scale placed and the read-backs of the table blocks, before the run ends.
Result lateMarkerCopy(const Settings &s, const ScaleModel &model, int plus, int markerBlock, int from, int width)
{
    DownloadRig rig(s, model);
    if (!rig.scale.started())
        return Result::failed(QStringLiteral("no simulated scale"));
    const int answerMs = (s.seed & 1) ? 20 : 5;
    rig.scale.with([&](scalesim::SimScale &x) { x.answerDelayMs = answerMs; });
    return plantedDownload(rig, s, sheetOf(plus),
                           {rule(FaultRule::DoubleRequest, 1, markerBlock, -1, 0, answerMs * spread(s, from, width))});
}

} // namespace

Result caseLateMarkerCopy(const Settings &s)
{
    // 200 PLUs: the first four placed by the scale in table block 0, the look for them there
    // about 115 answers after the marker, the last read before the disconnect about 330.
    return lateMarkerCopy(s, modelOf(ScaleModel::PluUnlimited, ScaleModel::KT), 200, 0, 130, 170);
}

Result caseLateExtMarkerCopy(const Settings &s)
{
    // 1200 PLUs: the first block of PLU Base Ext written and read back about 620 answers after
    // the marker, the last read before the disconnect about 870.
    ScaleModel m = modelOf(ScaleModel::Plu5120);
    m.usageMaps = false;
    return lateMarkerCopy(s, m, 1200, scalesim::kPluBaseExt, 660, 160);
}

Result caseWatchOwnCopies(const Settings &s)
{
    DownloadRig rig(s, modelOf(ScaleModel::PluUnlimited, ScaleModel::KT));
    if (!rig.scale.started())
        return Result::failed(QStringLiteral("no simulated scale"));
    const int answerMs = (s.seed & 1) ? 20 : 5;
    rig.scale.with([&](scalesim::SimScale &x) { x.answerDelayMs = answerMs; });
    // 200 PLUs: the messages go from about 120 answers after the PLU clear to about 330.
    QList<FaultRule> rules{rule(FaultRule::DoubleRequest, 14, 4, 512, 0, answerMs * spread(s, 140, 160))};
    // The run's last reads of the table's first two blocks (after its second read of the message
    // map) lost, each answered by a held copy of the last answer that block gave.
    for (int block = 0; block < 2; ++block) {
        FaultRule copy = rule(FaultRule::StaleData, 14, 3, block, 0, spread(s, 1, 30));
        copy.fromCommand = 14;
        copy.fromSub = 3;
        copy.fromBlock = block;
        copy.armCommand = 14;
        copy.armSub = 18;
        copy.armSkip = 1;
        rules << copy;
    }
    return plantedDownload(rig, s, sheetOf(200), rules);
}

Result caseDisconnectClearCopy(const Settings &s)
{
    // A scale that answers at once: the run's last reads come within the time copies can come
    // late (lateCopyHorizon) after the clear.
    const int answerMs = 0;
    // A clean download first, on a scale of its own, for the time from the PLU clear (PLU Base,
    // 512) to the disconnect.
    qint64 gap = -1;
    {
        DownloadRig clean(s, modelOf(ScaleModel::PluUnlimited, ScaleModel::KT));
        if (!clean.scale.started())
            return Result::failed(QStringLiteral("no simulated scale"));
        clean.scale.with([&](scalesim::SimScale &x) { x.answerDelayMs = answerMs; });
        const Result r = plantedDownload(clean, s, sheetOf(200), {});
        if (!r.ok || !r.wrong.isEmpty())
            return Result::failed(QStringLiteral("set-up: the clean download failed"));
        qint64 clearAt = -1;
        for (const scalesim::LogEntry &e : clean.scale.sim().log()) {
            if (e.length > 0 && e.command == 14 && e.address == 4 && e.data.size() >= 2 && quint8(e.data[0]) == 0
                && quint8(e.data[1]) == 2)
                clearAt = e.ms;
            if (e.length > 0 && e.command == 14 && e.address == 2 && clearAt >= 0)
                gap = e.ms - clearAt;
        }
    }
    if (gap < 0)
        return Result::failed(QStringLiteral("set-up: no clear or no disconnect"));
    DownloadRig rig(s, modelOf(ScaleModel::PluUnlimited, ScaleModel::KT));
    if (!rig.scale.started())
        return Result::failed(QStringLiteral("no simulated scale"));
    rig.scale.with([&](scalesim::SimScale &x) { x.answerDelayMs = answerMs; });
    // The disconnect's first try lost; the copy of the clear lands within the retry interval after
    // it, before its second try, as long as that is within the time copies can come late (the
    // transport's lateCopyHorizon: its retries and two more retry intervals); no later.
    const int horizon = (s.retries + 2) * s.retryMs;
    const int late = qMin(int(gap) + spread(s, 1, qMax(1, s.retryMs - 2)), horizon);
    return plantedDownload(rig, s, sheetOf(200),
                           {rule(FaultRule::DoubleRequest, 14, 4, 512, 0, late), rule(FaultRule::Drop, 14, 2, -1, 0, 0)});
}

Result caseEarlierConnectionCopy(const Settings &s)
{
    DownloadRig rig(s, modelOf(ScaleModel::PluUnlimited, ScaleModel::KM));
    Result r;
    if (!rig.scale.started())
        return Result::failed(QStringLiteral("no simulated scale"));
    const int count = qMax(20, s.plus / 4);
    const QList<tmk::TPlu> sheet = sheetOf(count);
    rig.folder.write(QStringLiteral("shop.TXP"), sheetBytes(sheet));
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    // The download's read-back of its last table block answered once more, seconds later.
    const int last = (count - 1) / 4;
    constexpr int kCopyMs = 4000;
    rig.scale.sim().clearLog();
    rig.scale.sim().addFault(0, rule(FaultRule::LateDuplicate, 14, 3, last, 0, kCopyMs));
    if (!rig.runs->run(DownloadRuns::DownloadPlu) || rig.report.marks.value(1) != 'O')
        return Result::failed(QStringLiteral("set-up: the download failed"));
    qint64 readAt = -1, now = 0;
    for (const scalesim::LogEntry &e : rig.scale.sim().log()) {
        now = qMax(now, e.ms);
        if (readAt < 0 && e.command == 14 && e.address == 3 && e.data.size() >= 2 && quint8(e.data[0]) == (last & 0xFF)
            && quint8(e.data[1]) == (last >> 8))
            readAt = e.ms;
    }
    if (readAt < 0)
        return Result::failed(QStringLiteral("set-up: the download did not read its last table block back"));
    // Update price of PLU 0 (table block 0) and a few more; it starts so that the copy comes
    // 0-300 ms into it, while the first price record (lost, an old acknowledgement answering
    // it) is looked for where PLU 0 is.
    QList<tmk::TPlu> update, expected = parsed(sheet);
    for (int i = 0; i < count; i += 2) {
        tmk::TPlu p = makePlu(i);
        p.UnitPrice += 7;
        update << p;
        expected[i].UnitPrice = parsed({p})[0].UnitPrice;
    }
    rig.folder.write(QStringLiteral("shop.TXU"), sheetBytes(update));
    rig.grid.setText(1, ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));
    const qint64 wait = readAt + kCopyMs - spread(s, 0, 300) - now;
    if (wait > 0)
        QThread::msleep(ulong(wait));
    const Settings q = placedOnly(s);
    rig.scale.sim().addFault(0, rule(FaultRule::StaleAck, 14, 6, -1, 0, 0));
    rig.scale.sim().addFault(0, rule(FaultRule::Drop, 14, 3, 0, 0, 0));
    rig.scale.faultsOn(q);
    const bool ran = rig.runs->run(DownloadRuns::UpdatePrice);
    rig.scale.faultsOff(q);
    if (s.verbose) {
        for (const scalesim::LogEntry &e : rig.scale.sim().log())
            if (!e.fault.isEmpty())
                std::fprintf(stderr, "  %s\n", qPrintable(e.text()));
    }
    r.faults = rig.scale.faultCounts();
    r.runMs = rig.scale.runMs();
    r.ok = ran && rig.report.marks.value(1) == 'O';
    if (!r.ok)
        r.failure = rig.report.tail();
    else
        r.wrong = sheetDiff(rig.held(), expected, rig.nameBytes());
    return r;
}

Result caseLookStrays(const Settings &s)
{
    DownloadRig rig(s, modelOf(ScaleModel::PluUnlimited, ScaleModel::KT));
    Result r;
    if (!rig.scale.started())
        return Result::failed(QStringLiteral("no simulated scale"));
    const int count = qMax(20, s.plus / 4);
    const QList<tmk::TPlu> sheet = sheetOf(count);
    rig.folder.write(QStringLiteral("shop.TXP"), sheetBytes(sheet));
    rig.grid.setText(1, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    if (!rig.runs->run(DownloadRuns::DownloadPlu) || rig.report.marks.value(1) != 'O')
        return Result::failed(QStringLiteral("set-up: the download failed"));
    // Update price of every other PLU and of a few LF codes the scale does not hold.
    QList<tmk::TPlu> update, expected = parsed(sheet);
    for (int i = 0; i < count; i += 2) {
        tmk::TPlu p = makePlu(i);
        p.UnitPrice += 7;
        update << p;
        expected[i].UnitPrice = parsed({p})[0].UnitPrice;
    }
    for (int i = count + 100; i < count + 103; ++i)
        update << makePlu(i);
    rig.folder.write(QStringLiteral("shop.TXU"), sheetBytes(update));
    rig.grid.setText(1, ScaleGrid::UpdateFile, QStringLiteral("shop.TXU"));
    // Every read of one table block answered after its retry went (the retry's answer left
    // over): a stray in every look through the table.
    const int block = spread(s, 0, (count + 3) / 4);
    const int ms = s.retryMs + spread(s, 1, qMax(1, s.retryMs - 1));
    rig.scale.sim().clearLog();
    rig.scale.sim().addFault(0, rule(FaultRule::Delay, 14, 3, block, 0, ms, 0));
    const Settings q = placedOnly(s);
    rig.scale.faultsOn(q);
    const bool ran = rig.runs->run(DownloadRuns::UpdatePrice);
    rig.scale.faultsOff(q);
    r.faults = rig.scale.faultCounts();
    r.runMs = rig.scale.runMs();
    r.ok = ran && rig.report.marks.value(1) == 'O';
    if (!r.ok)
        r.failure = rig.report.tail();
    else
        r.wrong = sheetDiff(rig.held(), expected, rig.nameBytes());
    return r;
}

namespace {

// The sales a scale rings up while an upload runs: as it takes a record, with the chance
// Settings::ringUps per mille (drawn from the run's seed), the next of `more`. Only the hook
// (on the simulator's thread, with its lock held) and Scale::with() touch it.
struct RingUps {
    QList<QByteArray> more;
    std::mt19937 random;
    int rate = 0;            // per mille
    bool on = true;
    int rung = 0;            // sales of `more` rung up so far
    int frees = 0;           // list: end records (132) taken so far
    QList<int> freesBefore;  // for each sale rung up: the end records taken before it
    QList<bool> asFreed;     // ... and whether it came as an end record came, before the scale took it

    void take(scalesim::SimScale &scale, const scalesim::Record &r)
    {
        const bool end = r.command == 132;
        if (on && rate > 0 && rung < more.size() && int(random() % 1000) < rate) {
            scalesim::appendSales(scale, {more[rung++]});
            freesBefore << frees;
            asFreed << end;
        }
        if (end)
            ++frees;
    }
};

// A sales upload from one scale pre-filled with distinct sales (LF codes 100000 + i), which
// may ring up more while it is read (Settings::ringUps).
Result salesUpload(const Settings &s, const ScaleModel &model)
{
    Folder folder;
    const int extra = s.ringUps > 0 ? 200 : 0;
    const QList<QByteArray> all = scalesim::generateSales(s.sales + extra, QDateTime(QDate::currentDate(), QTime(7, 0)));
    const QList<QByteArray> sales = all.mid(0, s.sales);
    scalesim::SimScale x;
    x.model = model;
    scalesim::loadSales(x, sales);
    auto ringUps = std::make_shared<RingUps>();
    ringUps->more = all.mid(s.sales);
    ringUps->random.seed(s.seed * 2654435761u + 17u);
    ringUps->rate = s.ringUps;
    x.beforeHandling = [ringUps](scalesim::SimScale &scale, const scalesim::Record &r) { ringUps->take(scale, r); };
    Scale scale(x);
    if (!scale.started())
        return Result::failed(QStringLiteral("no simulated scale"));
    tmk::TScaleBusComm comm(folder.path());
    prepareComm(comm, s);
    tmk::TDM dm(folder.path());
    dm.dataModuleCreate();
    ScaleGrid grid;
    grid.setText(1, ScaleGrid::ScaleFlag, QStringLiteral("Y"));
    grid.setText(1, ScaleGrid::Name, QStringLiteral("Scale 1"));
    grid.setText(1, ScaleGrid::Address, QStringLiteral("127.0.0.1"));
    Report report;
    TransferControl control;
    SalesUpload::Options o;
    o.workDir = o.programDir = folder.path();
    o.scalePort = scale.port();
    ScaleProfile profile;
    ScaleTransfer transfer(comm, profile, report, folder.path(), tmk::MemoryMap());
    SalesUpload upload(comm, transfer, profile, dm, report, report.language, control, o);
    scale.faultsOn(s);
    const bool ran = upload.UploadNewAccountInTurn(grid);
    // The shop stops selling when the upload ends; what the network still delivers lands.
    scale.with([&](scalesim::SimScale &) { ringUps->on = false; });
    scale.faultsOff(s);
    const RingUps rung = scale.with([&](scalesim::SimScale &) { return *ringUps; });
    if (s.verbose) {
        for (const scalesim::LogEntry &e : scale.sim().log())
            std::fprintf(stderr, "  %s\n", qPrintable(e.text()));
    }
    Result r;
    r.faults = scale.faultCounts();
    r.runMs = scale.runMs();
    r.ok = ran && report.marks.value(1) == 'O';
    if (!r.ok)
        r.failure = report.tail();

    // What was stored, and what the scale still holds.
    const QString stored = dm.connection().scalar(QStringLiteral("SELECT group_concat(Lfcode) FROM Sales WHERE ScaleId = ?"),
                                                  {QStringLiteral("127.0.0.1")}).toString();
    QMap<int, int> times;
    for (const QString &lf : stored.split(u',', Qt::SkipEmptyParts))
        ++times[lf.toInt()];
    const QList<QByteArray> held = scale.with([](scalesim::SimScale &y) { return scalesim::heldSales(y); });
    const QSet<QByteArray> heldSet(held.cbegin(), held.cend());
    int twice = 0, notStored = 0, freedUnstored = 0, foreign = 0, freedAfterFree = 0;
    QStringList examples, unguarded;
    const int offered = int(sales.size()) + rung.rung;
    for (auto it = times.cbegin(); it != times.cend(); ++it) {
        const int i = it.key() - 100000;
        if (i < 0 || i >= offered) {
            ++foreign;
            examples << QStringLiteral("LF %1 is no sale of the scale").arg(it.key());
        } else if (it.value() > 1) {
            ++twice;
            examples << QStringLiteral("sale %1 stored %2 times").arg(i).arg(it.value());
        }
    }
    for (int i = 0; i < offered; ++i) {
        const bool isStored = times.contains(100000 + i);
        const bool rungUp = i >= sales.size();
        if (!isStored && !heldSet.contains(all[i])) {
            // A list scale's end record frees every sale it holds: one rung up after the count
            // read before it, as it came, goes with the rest; one rung up after the scale took
            // it was freed by an end record taken again, a copy the network held back (the
            // count read after the first one showed the sales freed). No read can tell either.
            const int k = i - int(sales.size());
            if (rungUp && (rung.freesBefore.value(k) > 0 || rung.asFreed.value(k))) {
                ++freedAfterFree;
                unguarded << (rung.asFreed.value(k) ? QStringLiteral("sale %1, rung up as the end record came, freed with the rest")
                                                    : QStringLiteral("sale %1, rung up after the free, freed by a later end record"))
                                 .arg(i);
                continue;
            }
            ++freedUnstored;
            examples << QStringLiteral("sale %1 freed on the scale, not stored").arg(i);
        } else if (!isStored && r.ok && !rungUp) {
            // A sale rung up during the run may stay on the scale for the next upload.
            ++notStored;
            examples << QStringLiteral("sale %1 not stored").arg(i);
        }
    }
    if (freedAfterFree > 0)
        r.unguarded = QStringLiteral("%1 sales rung up around the free were freed unread (%2 rung up); %3")
                          .arg(freedAfterFree).arg(rung.rung).arg(unguarded.mid(0, 2).join(QStringLiteral("; ")));
    if (twice + notStored + freedUnstored + foreign > 0)
        r.wrong = QStringLiteral("%1 stored twice, %2 not stored, %3 freed unstored, %4 not the scale's; %5")
                      .arg(twice).arg(notStored).arg(freedUnstored).arg(foreign).arg(examples.mid(0, 3).join(QStringLiteral("; ")));
    return r;
}

} // namespace

Result tmkSalesList(const Settings &s)
{
    return salesUpload(s, modelOf(ScaleModel::PluUnlimited, (s.seed & 1) ? ScaleModel::KT : ScaleModel::KM));
}

Result tmkSalesRing(const Settings &s)
{
    return salesUpload(s, modelOf((s.seed & 1) ? ScaleModel::Plu1024 : ScaleModel::Plu5120));
}

} // namespace soak

namespace soak {

Result caseOtherScaleBetween(const Settings &s)
{
    DownloadRig rig(s, modelOf(ScaleModel::Plu1024));
    if (!rig.scale.started() || !rig.addSecond(modelOf(ScaleModel::Plu1024)))
        return Result::failed(QStringLiteral("no simulated scales"));
    const int count = qMax(20, s.plus / 8);
    const QList<tmk::TPlu> sheet = sheetOf(count);
    rig.folder.write(QStringLiteral("shop.TXP"), sheetBytes(sheet));
    for (int row : {1, 2})
        rig.grid.setText(row, ScaleGrid::PluFile, QStringLiteral("shop.TXP"));
    if (!rig.runs->run(DownloadRuns::DownloadPlu) || !rig.allOk())
        return Result::failed(QStringLiteral("set-up: the download failed"));
    // Update PLU of every other PLU on both scales (it reads the table's last block back).
    QList<tmk::TPlu> changed, expected = parsed(sheet);
    for (int i = 0; i < count; i += 2) {
        tmk::TPlu p = makePlu(i);
        p.Name = "Changed " + QByteArray::number(i);
        changed << p;
        expected[i] = parsed({p})[0];
    }
    rig.folder.write(QStringLiteral("changed.TXU"), sheetBytes(changed));
    for (int row : {1, 2})
        rig.grid.setText(row, ScaleGrid::UpdateFile, QStringLiteral("changed.TXU"));
    if (!rig.runs->run(DownloadRuns::UpdatePlu) || !rig.allOk())
        return Result::failed(QStringLiteral("set-up: the update failed"));
    // Update price of PLU 5 (table block 1).
    tmk::TPlu cheaper = makePlu(5);
    cheaper.UnitPrice += 7;
    const QList<tmk::TPlu> prices{cheaper};
    expected[5].UnitPrice = parsed({cheaper})[0].UnitPrice;
    rig.folder.write(QStringLiteral("prices.TXU"), sheetBytes(prices));
    for (int row : {1, 2})
        rig.grid.setText(row, ScaleGrid::UpdateFile, QStringLiteral("prices.TXU"));
    // On the first scale: the price record lost, an acknowledgement held over answering it, and
    // the read of table block 1 (where PLU 5 is; its request lost) answered by a copy of the
    // update's last answer for the table's last block.
    const int ms = spread(s, 1, 30);
    FaultRule copy = rule(FaultRule::StaleData, 14, 3, scalesim::kPluBase + 1, 0, ms);
    copy.fromCommand = 14;
    copy.fromSub = 3;
    copy.fromBlock = scalesim::kPluBase + (count - 1) / 4;
    rig.scale.sim().clearLog();
    rig.scale.sim().addFault(0, rule(FaultRule::StaleAck, 14, 6, -1, 0, ms));
    rig.scale.sim().addFault(0, copy);
    const Settings q = placedOnly(s);
    rig.scale.faultsOn(q);
    const bool ran = rig.runs->run(DownloadRuns::UpdatePrice);
    rig.scale.faultsOff(q);
    if (s.verbose) {
        for (const scalesim::LogEntry &e : rig.scale.sim().log())
            if (!e.fault.isEmpty())
                std::fprintf(stderr, "  %s\n", qPrintable(e.text()));
    }
    Result r;
    r.faults = rig.scale.faultCounts();
    r.runMs = rig.scale.runMs();
    r.ok = ran && rig.allOk();
    if (!r.ok) {
        r.failure = rig.report.tail();
    } else {
        const QString first = sheetDiff(rig.held(), expected, rig.nameBytes());
        const QString other = sheetDiff(rig.heldSecond(), expected, rig.nameBytes());
        r.wrong = !first.isEmpty() ? QStringLiteral("first scale: ") + first
                  : !other.isEmpty() ? QStringLiteral("second scale: ") + other : QString();
    }
    return r;
}

Result caseStrayMapAcks(const Settings &s)
{
    DownloadRig rig(s, modelOf(ScaleModel::Plu5120));
    if (!rig.scale.started())
        return Result::failed(QStringLiteral("no simulated scale"));
    // The stray acknowledgements come late in the try (past the few answer times a scale that
    // acknowledges the read takes), within the retry interval.
    const int ms = spread(s, qMax(2, s.retryMs / 8), qMax(1, s.retryMs / 2));
    Result r = plantedDownload(rig, s, sheetOf(qMax(20, s.plus / 8)), {rule(FaultRule::StaleAck, 14, 17, -1, 0, ms, 2)});
    if (r.ok && r.wrong.isEmpty() && rig.comm.usageMapsUnshown())
        r.wrong = QStringLiteral("the scale was taken for one that acknowledges its usage-map reads");
    return r;
}

} // namespace soak
