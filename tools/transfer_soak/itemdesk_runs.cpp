// Itemdesk's PLU download and upload on a fresh simulated 1024-PLU scale: the download is
// judged by what the scale holds (the simulator's own decoding), the upload by the rows it
// filled against the sheet the scale was given on a clean line.
#include "soak.h"

#include "core/scale_bus_comm.h"
#include "plu_manager/itemdesk_startup.h"
#include "plu_manager/sheet_value.h"
#include "plu_manager/transfer_runs.h"
#include "scale_sim/plu_store.h"

#include <cmath>
#include <memory>

using namespace itemdesk;

namespace soak {

namespace {

// Records errors and statuses instead of showing them, never cancels, and answers yes to every
// question, so a run completes with no one present.
struct QuietUi : TransferUi {
    QStringList errors, statuses;
    void show(const QString &t) override { statuses << t; }
    void status(const QString &t) override { statuses << t; }
    void setTotal(int) override {}
    void setCurrent(int) override {}
    void error(const QString &t) override { errors << t; }
    void close() override {}
    bool cancelled() const override { return false; }
    bool ask(const QString &, const QString &) override { return true; }
    void inform(const QString &) override {}
};

// Each run builds its own Desk. The Env's pointers and the callbacks capturing `this` refer to its
// members, so the Desk must stay where it was built while `runs` is in use.
struct Desk {
    Folder folder;
    std::unique_ptr<Scale> scale;
    std::unique_ptr<tmk::TScaleBusComm> comm;
    ItemdeskStartup startup;
    std::unique_ptr<PluSheet> sheet;
    QuietUi ui;
    ScaleFontCodes fonts;
    ScaleDescription description;
    tmk::LinkTarget choice;
    DownloadChoices choices;
    std::unique_ptr<TransferRuns> runs;
    QStringList warnings;

    explicit Desk(const Settings &s)
    {
        // The files must be in the folder before InitItemdeskStartup reads it; the sheet then
        // takes its rules from the startup's settings and config.
        folder.write(QStringLiteral("SYSTEM.CFG"), "[Address]\r\nPLU Base=512\r\n[Language]\r\nCode=ENGLISH\r\nArea=ENGLAND\r\n"
                                                   "[Decimal]\r\nPosition=2\r\n");
        folder.write(QStringLiteral("LFZK.DAT"), QByteArray("\xC4\xE3"));
        startup = InitItemdeskStartup(folder.path());
        sheet = std::make_unique<PluSheet>(SheetRules::from(startup.settings, *startup.config));
        sheet->InitStringGrid();
        fonts.LoadLfzkCharList(folder.path(), false);
        scalesim::SimScale x;
        // ktWithoutLimit overrides the 5120 choice and also sets the family to KT.
        x.model.plu = s.itemdesk5120 ? scalesim::ScaleModel::Plu5120 : scalesim::ScaleModel::Plu1024;
        if (s.ktWithoutLimit) {
            x.model.plu = scalesim::ScaleModel::PluUnlimited;
            x.model.family = scalesim::ScaleModel::KT;
        }
        x.model.usageMaps = !s.mapsUnshown;
        scale = std::make_unique<Scale>(x);
        comm = std::make_unique<tmk::TScaleBusComm>(folder.path());
        // Retry interval and count come from the settings, so each soak run can vary them.
        comm->setRetryInterval(s.retryMs);
        comm->setRetryCount(s.retries);
        // The link dialog answers every time with this target: the simulated scale's port on the
        // local host.
        choice = tmk::LinkTarget::network(QStringLiteral("127.0.0.1"), scale->port(), 1234);
        // selectDownload hands over these choices and goes on only when at least one is set.
        choices.info = choices.hotkey = true;
        TransferRuns::Env env;
        env.programDir = folder.path();
        env.settings = &startup.settings;
        env.language = startup.language.get();
        env.sheet = sheet.get();
        env.comm = comm.get();
        env.ui = &ui;
        env.fonts = &fonts;
        env.description = &description;
        env.linkDialog = [this](const QString &, tmk::LinkTarget &c) {
            c = choice;
            return true;
        };
        env.selectDownload = [this](DownloadChoices &c) {
            c = choices;
            return c.any();
        };
        env.validateRows = [this] { return ValidateSheetRows(*sheet, {}); };
        env.saveChangesFirst = [] { return true; };
        env.warn = [this](const QStringList &w) { warnings += w; };
        runs = std::make_unique<TransferRuns>(env);
        // The sheet is filled here, so every run starts from the same rows.
        fill(s.rows);
    }
    void fill(int rows)
    {
        PluSheet &x = *sheet;
        // Each value is derived from the row number. Row 7, for example, gets hotkey 7, "Item 7",
        // LF code 107, code 1007, price 7.25, department 8, shelf time 7, package text 3,
        // tolerance 7, message 1, multi-label 3 and rebate 3; row 8 gets shelf time -8.
        for (int r = 1; r <= rows; ++r) {
            // Rows past 160 get hotkey 0.
            x.setCell(ColHotkey, r, QString::number(r <= 160 ? r : 0));
            x.setCell(ColName, r, QStringLiteral("Item %1").arg(r));
            x.setCell(ColLfCode, r, QString::number(100 + r));
            x.setCell(ColCode, r, QString::number(1000 + r));
            x.setCell(ColBarcode, r, QString::number(r % 10));
            x.setCell(ColPrice, r, QStringLiteral("%1.25").arg(r));
            x.setCell(ColUnit, r, x.unitNames().at(4));
            x.setCell(ColDept, r, QString::number(r % 30 + 1));
            x.setCell(ColTare, r, QStringLiteral("0.125"));
            x.setCell(ColShelfTime, r, QString::number(r % 2 ? r % 300 : -(r % 300)));
            x.setCell(ColPackage, r, x.packageTexts().at(r % 4));
            x.setCell(ColTolerance, r, QString::number(r % 20));
            x.setCell(ColMessage1, r, QString::number(r % 3));
            x.setCell(ColMultiLabel, r, QString::number(r % 2 ? 3 : 0));
            x.setCell(ColRebate, r, QString::number(r % 4));
        }
        // Message 1 is left empty; the checks compare only messages 0 and 2.
        x.messages = {QStringLiteral("Hello\r\nWorld"), QString(), QStringLiteral("Third")};
        // Recounting after the fill lets pluCount() include the new rows.
        x.UpdatePluCount();
    }
    QString errors() const
    {
        // Joins all UI errors, the first three warnings and the last two statuses, cut to 300
        // characters.
        return (ui.errors + warnings.mid(0, 3) + ui.statuses.mid(qMax(0, int(ui.statuses.size()) - 2)))
            .join(QStringLiteral(" | ")).left(300);
    }
};

// What the scale holds against the sheet's rows; empty when the same. A download puts row r in
// slot r; an update places each PLU by its LF code (a new one in the first free slot, so that
// one sent again may come after a later one): `byLfCode` finds each row's slot by its LF code.
QString heldDiff(Desk &d, bool byLfCode = false)
{
    // The held PLUs are read through with(). slotOf maps each LF code to its slot, and for a
    // repeated LF code the later slot wins.
    const QList<scalesim::HeldPlu> held = d.scale->with([](scalesim::SimScale &x) { return scalesim::heldPlus(x); });
    QHash<qint32, int> slotOf;
    for (int i = 0; i < held.size(); ++i)
        slotOf.insert(held[i].lfCode, i);
    const int rows = d.sheet->pluCount();
    int bad = 0;
    QString first;
    for (int r = 1; r <= rows; ++r) {
        const auto p = d.sheet->GridRowToPlu(r, false);
        // Rows start at 1 and slots at 0, so a download puts row r in slot r-1.
        const int slot = byLfCode ? slotOf.value(p->LfCode, -1) : r - 1;
        QString why;
        if (slot < 0 || slot >= held.size()) {
            why = QStringLiteral("no slot");
        } else {
            const scalesim::HeldPlu &h = held[slot];
            // Only the first differing field is named, checked in this order.
            if (h.name != p->Name) why = QStringLiteral("name \"%1\"").arg(QString::fromLatin1(h.name));
            else if (h.lfCode != p->LfCode) why = QStringLiteral("LF code %1").arg(h.lfCode);
            else if (h.code != p->Code) why = QStringLiteral("code");
            else if (h.unitPrice != p->UnitPrice) why = QStringLiteral("price");
            else if (h.weightUnit != p->WeightUnit) why = QStringLiteral("unit");
            else if (h.dept != p->DeptNo) why = QStringLiteral("department");
            else if (std::abs(h.tare() - p->Tare) > 1e-9) why = QStringLiteral("tare");
            else if (h.shelfTime() != p->ShelfTime) why = QStringLiteral("shelf time");
            else if (h.packageType() != p->PackageType) why = QStringLiteral("package");
            else if (h.tolerance() != p->Tolerance) why = QStringLiteral("tolerance");
            else if (h.multiLabel != p->MultiLabel) why = QStringLiteral("multi-label");
        }
        if (!why.isEmpty()) {
            ++bad;
            if (first.isEmpty())
                first = QStringLiteral("row %1: %2").arg(r).arg(why);
        }
    }
    const QMap<int, QByteArray> messages = d.scale->with([](scalesim::SimScale &x) { return scalesim::heldMessages(x); });
    const bool messagesOk = messages.value(0) == "Hello\r\nWorld" && messages.value(2) == "Third";
    // The scale must also hold exactly as many slots as rows: an extra slot fails the check as
    // well.
    if (bad == 0 && held.size() == rows && messagesOk)
        return {};
    return QStringLiteral("%1 slots for %2 rows, %3 rows wrong%4; first: %5")
        .arg(held.size()).arg(rows).arg(bad).arg(messagesOk ? QString() : QStringLiteral(", messages wrong"))
        .arg(first.isEmpty() ? QStringLiteral("-") : first);
}

// The uploaded sheet's rows against the sheet sent; empty when the same.
QString rowsDiff(const PluSheet &sent, const PluSheet &got)
{
    // When the counts differ, no row is compared.
    if (got.pluCount() != sent.pluCount())
        return QStringLiteral("%1 rows read for %2").arg(got.pluCount()).arg(sent.pluCount());
    int bad = 0;
    QString first;
    for (int r = 1; r <= sent.pluCount(); ++r) {
        const auto a = sent.GridRowToPlu(r, false), b = got.GridRowToPlu(r, false);
        QString why;
        // A row that cannot be read on either side counts as wrong.
        if (!a || !b) why = QStringLiteral("unreadable row");
        else if (b->Name != a->Name) why = QStringLiteral("name \"%1\" for \"%2\"").arg(QString::fromLatin1(b->Name), QString::fromLatin1(a->Name));
        else if (b->LfCode != a->LfCode) why = QStringLiteral("LF code %1 for %2").arg(b->LfCode).arg(a->LfCode);
        else if (b->Code != a->Code || b->BarcodeType != a->BarcodeType) why = QStringLiteral("code");
        else if (b->UnitPrice != a->UnitPrice) why = QStringLiteral("price");
        else if (b->WeightUnit != a->WeightUnit || b->DeptNo != a->DeptNo) why = QStringLiteral("unit or department");
        else if (std::abs(b->Tare - a->Tare) > 1e-9 || std::abs(b->FixedWeight - a->FixedWeight) > 1e-9) why = QStringLiteral("weights");
        else if (b->ShelfTime != a->ShelfTime || b->PackageType != a->PackageType || b->Tolerance != a->Tolerance)
            why = QStringLiteral("shelf, package or tolerance");
        else if (b->MessageNo != a->MessageNo) why = QStringLiteral("message %1 for %2").arg(b->MessageNo).arg(a->MessageNo);
        else if (b->MultiLabel != a->MultiLabel) why = QStringLiteral("multi-label");
        else if (b->RebateNo != a->RebateNo) why = QStringLiteral("rebate");
        else if (b->HotKey != a->HotKey) why = QStringLiteral("key %1 for %2").arg(b->HotKey).arg(a->HotKey);
        if (!why.isEmpty()) {
            ++bad;
            if (first.isEmpty())
                first = QStringLiteral("row %1: %2").arg(r).arg(why);
        }
    }
    // Wrong messages add one to the count as if they were a row.
    if (got.messages.value(0) != sent.messages.value(0) || got.messages.value(2) != sent.messages.value(2)) {
        ++bad;
        if (first.isEmpty())
            first = QStringLiteral("messages");
    }
    return bad ? QStringLiteral("%1 rows wrong; first: %2").arg(bad).arg(first) : QString();
}

} // namespace

Result itemdeskDownload(const Settings &s)
{
    Desk d(s);
    // The simulated scale did not start, so there is nothing to talk to.
    if (!d.scale->started())
        return Result::failed(QStringLiteral("no simulated scale"));
    // Faults are on only around the run under test; set-up traffic goes over a clean line.
    d.scale->faultsOn(s);
    const bool ran = d.runs->DownloadPLU();
    d.scale->faultsOff(s);
    Result r;
    r.faults = d.scale->faultCounts();
    r.runMs = d.scale->runMs();
    // The held PLUs are compared only after a run that succeeded without UI errors.
    r.ok = ran && d.ui.errors.isEmpty();
    if (!r.ok)
        r.failure = d.errors();
    else
        r.wrong = heldDiff(d);
    return r;
}

Result itemdeskUpload(const Settings &s)
{
    Desk d(s);
    if (!d.scale->started())
        return Result::failed(QStringLiteral("no simulated scale"));
    // An upload needs a scale that already holds the sheet, so a clean download is done and
    // checked first.
    if (!d.runs->DownloadPLU() || !d.ui.errors.isEmpty() || !heldDiff(d).isEmpty())
        return Result::failed(QStringLiteral("set-up: the clean download failed: ") + d.errors());
    // The sent rows are copied before the upload puts its sheet in place, and the sheet is then
    // marked unmodified.
    const PluSheet sent = *d.sheet;
    d.sheet->setModified(false);
    // Clearing the log leaves only the upload's records in it.
    d.scale->sim().clearLog();
    d.scale->faultsOn(s);
    const bool ran = d.runs->UploadPLU();
    d.scale->faultsOff(s);
    Result r;
    r.faults = d.scale->faultCounts();
    r.runMs = d.scale->runMs();
    // Success here is judged by uploadCompleted() rather than by the UI error list.
    r.ok = ran && d.runs->uploadCompleted();
    if (!r.ok)
        r.failure = d.errors();
    // A sheet the upload put in the window's place must be the scale's, also when the run then
    // failed (a disconnect that was not answered).
    if (d.runs->uploadCompleted())
        r.wrong = rowsDiff(sent, *d.sheet);
    return r;
}

Result caseEqualBlocksLostTries(const Settings &s)
{
    // This case always uses a 5120 scale at rate 0, whatever the given settings say.
    Settings q = s;
    q.itemdesk5120 = true;
    q.rate = 0;
    Desk d(q);
    if (!d.scale->started())
        return Result::failed(QStringLiteral("no simulated scale"));
    if (!d.runs->DownloadPLU() || !d.ui.errors.isEmpty() || !heldDiff(d).isEmpty())
        return Result::failed(QStringLiteral("set-up: the clean download failed: ") + d.errors());
    const PluSheet sent = *d.sheet;
    d.sheet->setModified(false);
    const int base = d.startup.settings.accountBase;
    d.scale->with([base](scalesim::SimScale &x) {
        // Sixteen RAM blocks from the account base are set to zeros, so they all read alike.
        for (int b = 0; b < 16; ++b)
            x.setBlock(scalesim::kRam, base + b, QByteArray(256, '\0'));
    });
    // The read's first try and the first try of each read after it: records 1, 4 (the read
    // answered twice alike before), 6, 8 and 10.
    const int lost = base + 1 + int((s.seed * 2654435761u >> 7) % 15u);
    // One Drop rule is added per lost try listed above, each with its own skip count.
    for (int skip : {0, 3, 5, 7, 9})
        d.scale->sim().addFault(0, rule(scalesim::FaultRule::Drop, 14, 3, lost, skip, 0));
    d.scale->sim().clearLog();
    d.scale->faultsOn(q);
    const bool ran = d.runs->UploadPLU();
    d.scale->faultsOff(q);
    // Verbose output prints only the log entries on which a fault fired.
    if (s.verbose) {
        for (const scalesim::LogEntry &e : d.scale->sim().log())
            if (!e.fault.isEmpty())
                std::fprintf(stderr, "  %s\n", qPrintable(e.text()));
    }
    Result r;
    r.faults = d.scale->faultCounts();
    r.runMs = d.scale->runMs();
    r.ok = ran && d.runs->uploadCompleted();
    if (!r.ok)
        r.failure = d.errors();
    // As in itemdeskUpload, a completed upload is checked even when the run failed.
    if (d.runs->uploadCompleted())
        r.wrong = rowsDiff(sent, *d.sheet);
    return r;
}

// The scale holds the sheet (a clean line); then every other row gets a new price and a tenth
// as many new rows come after the last, and the update goes out.
Result itemdeskUpdate(const Settings &s)
{
    Desk d(s);
    if (!d.scale->started())
        return Result::failed(QStringLiteral("no simulated scale"));
    if (!d.runs->DownloadPLU() || !d.ui.errors.isEmpty() || !heldDiff(d).isEmpty())
        return Result::failed(QStringLiteral("set-up: the clean download failed: ") + d.errors());
    PluSheet &x = *d.sheet;
    // Odd rows from 1 get a new price, for example row 3 gets 3.75.
    for (int r = 1; r <= s.rows; r += 2)
        x.setCell(ColPrice, r, QStringLiteral("%1.75").arg(r));
    // rows/10 new rows are added, at least one: 1000 rows get rows 1001..1100, and 5 rows get only
    // row 6. Their LF codes continue as 100+r, so none repeats.
    for (int r = s.rows + 1; r <= s.rows + qMax(1, s.rows / 10); ++r) {
        x.setCell(ColName, r, QStringLiteral("New %1").arg(r));
        x.setCell(ColLfCode, r, QString::number(100 + r));
        x.setCell(ColCode, r, QString::number(1000 + r));
        x.setCell(ColPrice, r, QStringLiteral("%1.50").arg(r));
        x.setCell(ColUnit, r, x.unitNames().at(4));
    }
    x.UpdatePluCount();
    d.scale->sim().clearLog();
    d.scale->faultsOn(s);
    const bool ran = d.runs->UpdatePLU();
    d.scale->faultsOff(s);
    Result r;
    r.faults = d.scale->faultCounts();
    r.runMs = d.scale->runMs();
    r.ok = ran && d.ui.errors.isEmpty();
    if (!r.ok)
        r.failure = d.errors();
    else
        r.wrong = heldDiff(d, true);
    return r;
}

} // namespace soak
