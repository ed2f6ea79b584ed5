/*
 * Connects the main window's scale commands to TransferRuns. The constructor sets up a scale bus
 * link from SYSTEM.CFG, fills the default dialog hooks and gives TransferRuns an Env of callbacks
 * into the window: sheet, scales, database and messages. It then registers the menu commands, and
 * each one goes through run, so only one exchange is active at a time. The same object serves
 * TransferUi by driving the progress window, and IHotkeySheetHost by giving the layout editor the
 * sheet's PLU rows and the HotkeyFun tables. The free functions at the end find the object with
 * findChild to run side-table transfers, and they also choose a link scale.
 */
#include "transfer_commands.h"

#include "plu_manager/ui/main_form.h"
#include "plu_manager/ui/message_forms.h"
#include "plu_manager/ui/sheet_table_model.h"
#include "plu_manager/ui/sheet_view.h"
#include "plu_manager/ui/transfer_dialogs.h"

#include "core/base/ini_file.h"
#include "core/scale_bus_comm.h"
#include "core/scale_packing.h"
#include "core/sqlite_db.h"
#include "core/ui/comm_dlg.h"
#include "core/ui/translate_form.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QCoreApplication>
#include <QListWidget>
#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QStatusBar>

namespace itemdesk {

namespace {

// Only the path is built here; each caller opens its own IniFile on it.
QString cfgPath(const TMainForm &form) { return QDir(form.programDir()).filePath(QStringLiteral("SYSTEM.CFG")); }

} // namespace

TransferCommands::TransferCommands(TMainForm &form)
    : QObject(&form), m_form(form), m_progress(std::make_unique<tmk::TProgressForm>(tmk::TProgressForm::Variant::PluManager, &form))
{
    setObjectName(QStringLiteral("TransferCommands"));
    const ItemdeskStartup &st = form.startup();
    m_description.familyCode = st.settings.scaleType;
    // The font code list is loaded once, from the program folder, with the full-code setting from
    // startup.
    m_fonts.LoadLfzkCharList(form.programDir(), st.settings.isFullCode);
    // The link is a Qt child of this object, so it lives as long as the commands; m_comm keeps it
    // for readMessageMap.
    auto *comm = new tmk::TScaleBusComm(form.programDir(), this);
    m_comm = comm;
    comm->setLanguage(st.language.get());
    tmk::IniFile cfg(cfgPath(form));
    comm->setPortMap(tmk::SerialPortMap::fromSettings(cfg));
    // The retry interval comes from [Comm] "Retry delay", and is 800 when the key is absent.
    comm->setRetryInterval(cfg.readInteger(QStringLiteral("Comm"), QStringLiteral("Retry delay"), 800));
    // A datagram that cannot leave (no socket, an address no scale has) is shown at once.
    connect(comm, &tmk::TScaleBusComm::sendException, this,
            [this](const QString &text) { m_form.message(text, tmk::MsgDlgType::Information); });
    // Cancel in the progress window sets the flag that cancelled() reports and aborts the pending
    // exchange; run clears the flag when the next exchange starts.
    m_progress->setOnCancel([this, comm] {
        m_cancelled = true;
        comm->Abort();
    });

    // The default link hook opens SYSTEM.CFG and the link dialog on the given default address each
    // time it is called; on cancel it returns false and leaves target untouched.
    linkDialog = [this](const QString &address, tmk::LinkTarget &target) {
        tmk::IniFile settings(cfgPath(m_form));
        tmk::TCommDlg dlg(settings, tmk::TCommDlg::Variant::PluManager, &m_form);
        m_form.prepareForm(&dlg);
        if (!dlg.Execute(address))
            return false;
        target = dlg.target();
        return true;
    };
    // Choices are copied only when Execute succeeds, which also needs at least one box ticked.
    selectDownload = [this](DownloadChoices &choices) {
        TSelectDownFrm dlg(m_form.programDir(), &m_form);
        if (!dlg.Execute())
            return false;
        choices = dlg.choices;
        return true;
    };
    // While the progress window shows an error, this blocks in a nested event loop until the user
    // closes that window; in any other state it returns at once.
    waitForErrorOk = [this] {
        if (m_progress->state() != tmk::TProgressForm::ErrorShown)
            return;
        QEventLoop loop;
        connect(m_progress.get(), &tmk::TProgressForm::closedByUser, &loop, &QEventLoop::quit);
        loop.exec();
    };
    // The address is prefilled. The result is false unless the dialog is accepted with Check
    // Message ticked, and only then is the trimmed text written back into address.
    askMapAddress = [this](QString &address) {
        TMapipfrm dlg(&m_form);
        dlg.addressEdit()->setText(address);
        if (dlg.exec() != QDialog::Accepted || !dlg.checkMessage()->isChecked())
            return false;
        address = dlg.addressEdit()->text().trimmed();
        return true;
    };
    openHotkeyEditor = [this] {
        // Only one editor at a time: an open one is brought forward instead of opening a second.
        if (tmk::TFrmHotKeySet *open = tmk::TFrmHotKeySet::instance()) {
            open->raise();
            open->activateWindow();
            return;
        }
        tmk::TFrmHotKeySet editor(this, &m_form);
        // Texts only: the keys keep the fonts they were given. The caption names the layout
        // file (or the language's "sKeyLayOut") and stays.
        const tmk::LanguageFile &language = *m_form.startup().language;
        const QString caption = editor.windowTitle();
        tmk::TranslateForm(&editor, language);
        editor.setWindowTitle(caption);
        // Dialogs that the editor opens are translated with the same language; the lambda keeps a
        // reference to the startup's language file.
        editor.prepareDialog = [&language](QWidget *dialog) { tmk::TranslateForm(dialog, language); };
        editor.exec();
    };

    // The Env callbacks call the hooks through this at the moment of use instead of copying them,
    // so a hook replaced later, as tests do, is still the one the runs reach.
    TransferRuns::Env env;
    env.programDir = form.programDir();
    env.settings = &st.settings;
    env.language = st.language.get();
    env.sheet = &form.sheet();
    env.comm = comm;
    env.ui = this;
    env.fonts = &m_fonts;
    env.description = &m_description;
    env.linkDialog = [this](const QString &a, tmk::LinkTarget &t) { return linkDialog(a, t); };
    env.selectDownload = [this](DownloadChoices &c) { return selectDownload(c); };
    // The selected scale's Address field, or an empty string when GetMachine gives no machine.
    env.defaultAddress = [this]() -> QString {
        tmk::TMachineList &scales = m_form.scales();
        const tmk::TCorvexMachine *m = scales.GetMachine(scales.Selected);
        return m ? QString::fromLatin1(m->text(tmk::TCorvexMachine::Address)) : QString();
    };
    // A family reported by the scale becomes the startup's scale type, and the window then
    // reapplies the sheet rules.
    env.scaleIdentified = [this](const QString &family) {
        m_form.startup().settings.scaleType = family;
        m_form.sheetRulesChanged();
    };
    // HotkeyFunDetail as (key, function code) pairs; replaceCustomHotkeys does the reverse and
    // narrows each code back to int.
    env.customHotkeys = [this] {
        QList<QPair<int, qint64>> rows;
        for (const auto &[key, fn] : hotkeyFunDetail())
            rows << qMakePair(key, qint64(fn.code));
        return rows;
    };
    env.replaceCustomHotkeys = [this](const QList<QPair<int, qint64>> &rows, QString *error) {
        QList<tmk::HotkeyFunDetailRow> r;
        for (const auto &[key, value] : rows)
            r << tmk::HotkeyFunDetailRow{key, int(value)};
        return replaceHotkeyFunDetail(r, error);
    };
    env.validateRows = [this] {
        ValidationContext ctx;
        ctx.language = m_form.startup().language.get();
        return ValidateSheetRows(m_form.sheet(), ctx);
    };
    env.saveChangesFirst = [this] { return m_form.AskSaveChanges(); };
    // The uploaded sheet is installed first, then the model is reset; only after that are the
    // message forms and the window told about the new sheet.
    env.installSheet = [this](PluSheet &uploaded) {
        InstallUploadedSheet(m_form.sheet(), uploaded);
        m_form.model()->sheetReset();
        m_form.messageForms().sheetOpened();
        m_form.sheetChanged();
    };
    env.warn = [this](const QStringList &w) { m_form.message(w.join(u'\n'), tmk::MsgDlgType::Warning); };
    m_runs = std::make_unique<TransferRuns>(env);

    // The current cell is checked before the link and selection dialogs: a cell that fails
    // keeps the grid editing it, and nothing else happens.
    form.setCommand(QStringLiteral("DownloadPLUItem"), [this] {
        if (m_form.grid()->checkCurrentCell())
            run([this] { return m_runs->DownloadPLU(); });
    });
    form.setCommand(QStringLiteral("UpDatePLU1"), [this] {
        if (m_form.grid()->checkCurrentCell())
            run([this] { return m_runs->UpdatePLU(); });
    });
    // Upload does not check the current cell first, unlike Download and Update; an empty sale
    // total clears the window's total line.
    form.setCommand(QStringLiteral("UploadPLUItem"), [this] {
        run([this] {
            const bool ok = m_runs->UploadPLU();
            // The total belongs to the sheet the upload brought; one that did not complete
            // leaves the sheet, and its total, as they were.
            if (m_runs->uploadCompleted())
                m_form.setSaleTotal(m_runs->saleTotal().isEmpty()
                                        ? QString()
                                        : SaleTotalLine(m_form.LangStr(QStringLiteral("sPluFieldTitle19")), m_runs->saleTotal()));
            return ok;
        });
    });
    // Clear account and the message download also run without the cell check.
    form.setCommand(QStringLiteral("ClearAccountItem"), [this] { run([this] { return m_runs->ClearAccount(); }); });
    form.setCommand(QStringLiteral("DownloadMsgBtn"), [this] { run([this] { return m_runs->DownloadMessages(); }); });
    form.setCommand(QStringLiteral("HotkeyBtn"), [this] { HotkeyBtnClick(); });
    // File > Hotkey sheet preview opens the same layout editor.
    form.setCommand(QStringLiteral("KeyBoardPreview1"), [this] { HotkeyBtnClick(); });
}

TransferCommands::~TransferCommands() = default;

// Because pump processes events during an exchange, a command clicked meanwhile can reach here
// while m_running is set, and it is dropped. The body's result is ignored.
void TransferCommands::run(const std::function<bool()> &body)
{
    if (m_running)
        return;   // one exchange at a time
    m_running = true;
    m_cancelled = false;
    body();
    m_running = false;
}

void TransferCommands::HotkeyBtnClick() { openHotkeyEditor(); }

TMessagemap *TransferCommands::readMessageMap()
{
    // Each call replaces the previous map, so a pointer that was returned stays valid only until
    // the next call or until this object is destroyed.
    m_messageMap = std::make_unique<TMessagemap>(m_comm);
    tmk::TMachineList &scales = m_form.scales();
    const tmk::TCorvexMachine *m = scales.GetMachine(scales.Selected);
    m_messageMap->addressText = m ? QString::fromLatin1(m->text(tmk::TCorvexMachine::Address)) : QString();
    m_messageMap->askAddress = askMapAddress;
    // On failure, a warning is shown only when the map recorded a problem; the result is null in
    // either case.
    if (m_messageMap->ReadMap())
        return m_messageMap.get();
    if (!m_messageMap->lastProblem.isEmpty())
        m_form.message(m_messageMap->lastProblem, tmk::MsgDlgType::Warning);
    return nullptr;
}

// ------------------------------------------------------------------ TransferUi

void TransferCommands::show(const QString &text)
{
    // The progress window is tied to the main window, shown with a normal (non-error) status and
    // raised.
    m_progress->setMainWindow(&m_form);
    m_progress->SetStatus(false, text);
    m_progress->show();
    m_progress->raise();
}

void TransferCommands::status(const QString &text) { m_progress->SetStatus(false, text); }
void TransferCommands::setTotal(int total) { m_progress->SetTotal(total); }
void TransferCommands::setCurrent(int value) { m_progress->SetCurrent(value); }

void TransferCommands::error(const QString &text)
{
    // A hidden progress window is first shown with the same text, so the error always appears in
    // it. With the default hook, the call then waits for the user.
    if (!m_progress->isVisible())
        show(text);
    m_progress->SetStatus(true, text);
    waitForErrorOk();
}

void TransferCommands::close()
{
    if (m_progress->isVisible())
        m_progress->hide();
}

// The title is ignored; only a Yes answer gives true.
bool TransferCommands::ask(const QString &, const QString &text)
{
    return m_form.message(text, tmk::MsgDlgType::Warning, tmk::mbYes | tmk::mbNo) == tmk::mrYes;
}

void TransferCommands::inform(const QString &text) { m_form.message(text, tmk::MsgDlgType::Information); }

// Notes go to the status bar, not to a dialog.
void TransferCommands::note(const QString &text) { m_form.statusBar()->showMessage(text); }

// Lets pending GUI events, such as a click on Cancel, run in the middle of an exchange.
void TransferCommands::pump() { QCoreApplication::processEvents(); }

// ------------------------------------------------------------------ IHotkeySheetHost

QString TransferCommands::programFolder() const { return m_form.programDir(); }

int TransferCommands::sheetType() const { return m_form.startup().settings.hotkeySheetType; }

// One row for each sheet row from 1 to pluCount: its hotkey, name, LF code and price.
QList<tmk::SheetPluRow> TransferCommands::pluRows() const
{
    QList<tmk::SheetPluRow> rows;
    const PluSheet &s = m_form.sheet();
    for (int r = 1; r <= s.pluCount(); ++r)
        rows << tmk::SheetPluRow{s.cell(ColHotkey, r), s.cell(ColName, r), s.cell(ColLfCode, r), s.cell(ColPrice, r)};
    return rows;
}

void TransferCommands::setHotkeyColumn(const QStringList &hotkeys)
{
    PluSheet &s = m_form.sheet();
    // Writes into sheet rows 1 onward, up to SheetRowCount rows; entries beyond that are dropped,
    // and rows past the end of the list keep their hotkey. The sheet is marked modified even for
    // an empty list.
    for (int i = 0; i < hotkeys.size() && i < SheetRowCount; ++i)
        s.setCell(ColHotkey, i + 1, hotkeys[i]);
    s.setModified(true);
    m_form.sheetChanged();
}

bool TransferCommands::customFunctions() const { return m_form.startup().config->isShowCusHotKeyFun; }

QList<tmk::HotkeyFunction> TransferCommands::hotkeyFunctions() const
{
    // The PT edition offers only the functions from KeyValue 5 on; the ones below (change, cash
    // box, QR code, scan code) are not its keys.
    return functionList(m_form.startup().config->IsShowPT);
}

// Each code is kCustomKeyBase plus the stored KeyValue. A database error stops the read and
// returns the rows read so far, which may be none.
QList<tmk::HotkeyFunction> TransferCommands::functionList(bool pt) const
{
    QList<tmk::HotkeyFunction> out;
    try {
        tmk::SqlStatement q = m_form.db().connection().prepare(
            pt ? QStringLiteral("SELECT FunName, KeyValue FROM HotkeyFun WHERE KeyValue >= 5 ORDER BY KeyValue")
               : QStringLiteral("SELECT FunName, KeyValue FROM HotkeyFun ORDER BY KeyValue"));
        while (q.next())
            out << tmk::HotkeyFunction{q.text(0), int(tmk::kCustomKeyBase + q.int64(1))};
    } catch (const tmk::DbError &) {
    }
    return out;
}

QList<QPair<int, tmk::HotkeyFunction>> TransferCommands::hotkeyFunDetail() const
{
    QList<QPair<int, tmk::HotkeyFunction>> out;
    // Keys placed before keep their function's name whatever the edition offers now.
    const QList<tmk::HotkeyFunction> functions = functionList(false);
    try {
        tmk::SqlStatement q =
            m_form.db().connection().prepare(QStringLiteral("SELECT iHotKey, KeyValue FROM HotkeyFunDetail ORDER BY iHotKey"));
        // A detail row gets a name only when its stored KeyValue equals the code of a function
        // from the full list (kCustomKeyBase plus a HotkeyFun KeyValue); otherwise the name stays
        // empty, and when several functions match, the last one wins.
        while (q.next()) {
            tmk::HotkeyFunction fn{QString(), int(q.int64(1))};
            for (const auto &f : functions)
                if (f.code == fn.code)
                    fn.name = f.name;
            out << qMakePair(int(q.int64(0)), fn);
        }
    } catch (const tmk::DbError &) {
    }
    return out;
}

// The table is replaced inside one transaction: every row is deleted, then the given rows are
// inserted, so an empty list clears it. Any exception rolls back and is rethrown; a DbError then
// becomes false, with its message in error when one is given.
bool TransferCommands::replaceHotkeyFunDetail(const QList<tmk::HotkeyFunDetailRow> &rows, QString *error)
{
    try {
        tmk::SqliteDb &db = m_form.db().connection();
        db.begin();
        try {
            db.exec(QStringLiteral("DELETE FROM HotkeyFunDetail"));
            for (const auto &r : rows)
                db.exec(QStringLiteral("INSERT INTO HotkeyFunDetail (iHotKey, KeyValue) VALUES (?, ?)"), {r.hotKey, r.keyValue});
            db.commit();
        } catch (...) {
            db.rollback();
            throw;
        }
        return true;
    } catch (const tmk::DbError &e) {
        if (error)
            *error = e.message();
        return false;
    }
}

QString TransferCommands::hotKeyFileName() const
{
    // [Applition] HotKeyFileName, empty when absent.
    return tmk::IniFile(cfgPath(m_form)).readString(QStringLiteral("Applition"), QStringLiteral("HotKeyFileName"), QString());
}

void TransferCommands::setHotKeyFileName(const QString &name)
{
    tmk::IniFile(cfgPath(m_form)).writeString(QStringLiteral("Applition"), QStringLiteral("HotKeyFileName"), name);
}

void TransferCommands::downloadHotkeys(const QStringList &keyTable)
{
    // The editor closes first; the download runs from the window's queue, then the editor
    // opens again.
    QMetaObject::invokeMethod(
        this,
        [this, keyTable] {
            // keyTable is captured by value because this runs after downloadHotkeys has returned.
            // The editor opens again whatever the download's result.
            run([this, keyTable] { return m_runs->DownloadHotkeys(keyTable); });
            openHotkeyEditor();
        },
        Qt::QueuedConnection);
}

void TransferCommands::uploadHotkeys()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The upload uses the PLU upload run. Only a completed upload names the layout
            // "MainForm" and reopens the editor; otherwise the editor stays closed.
            run([this] { return m_runs->UploadPLU(); });
            if (m_runs->uploadCompleted()) {
                setHotKeyFileName(QStringLiteral("MainForm"));
                openHotkeyEditor();
            }
        },
        Qt::QueuedConnection);
}

QString TransferCommands::text(const QString &id, const QString &english) const
{
    const QString t = m_form.LangStr(id);
    // LangStr giving back the id itself counts as a missing entry: with no entry for "sX",
    // text("sX", "Send") gives "Send".
    return t == id ? english : t;
}

void ChooseLinkScale(TMainForm &form, bool updateMode, const std::function<int(const QStringList &)> &pick)
{
    tmk::TMachineList &scales = form.scales();
    // Runs only when the link file's scales are filtered by address and none is selected;
    // otherwise only the caption is updated.
    if (scales.FilterByIp && scales.Selected < 0) {
        QStringList addresses;
        for (int i = 0; i < scales.Count(); ++i)
            addresses << QString::fromLatin1(scales.GetMachine(i)->text(tmk::TCorvexMachine::Address));
        int chosen = -1;
        if (pick) {
            chosen = pick(addresses);
        } else {
            TIpListFrm dlg(&form);
            dlg.list()->addItems(addresses);
            if (dlg.exec() == QDialog::Accepted)
                chosen = dlg.chosen();
        }
        // The choice takes effect only when GetMachine yields a machine for it, so a cancel's -1
        // leaves the selection and the file name as they were.
        if (const tmk::TCorvexMachine *m = scales.GetMachine(chosen)) {
            scales.Selected = chosen;
            form.sheet().setFileName(updateMode ? m->UPLUPath : m->DPLUPath);
        }
    }
    // With the default caption and the sheet file a.plu, the title becomes "PLU manager~[a.plu]";
    // with no file name, the title is left alone.
    if (!form.sheet().fileName().isEmpty())
        form.setWindowTitle(form.startup().language->text(QStringLiteral("MainForm"), QStringLiteral("Caption"),
                                                          QStringLiteral("PLU manager"))
                            + QStringLiteral("~[") + form.sheet().fileName() + u']');
}

// The form is the object's Qt parent, so the commands live as long as the window.
void registerTransferCommands(TMainForm &form) { new TransferCommands(form); }

void pickMultiLabel(TMainForm &form, int row)
{
    TMultiLabelDlg dlg(&form);
    // The cell's text is parsed as an integer, giving 0 when it is not a number; the sheet row is
    // 1-based, so the model row is row - 1.
    int code = form.sheet().cell(ColMultiLabel, row).toInt();
    if (dlg.Execute(code)) {
        // Written through the model only when the dialog is accepted, so the grid sees the change.
        form.model()->setData(form.model()->index(row - 1, ColMultiLabel), QString::number(code));
    }
}

namespace {

bool sideTable(TMainForm &form, const std::function<bool(TransferRuns &)> &body)
{
    // False, without running body, when the form has no TransferCommands child.
    auto *c = form.findChild<TransferCommands *>();
    return c && body(c->runs());
}

} // namespace

bool sendDepartments(TMainForm &form, const QList<Department> &departments)
{
    // The configuration's GST setting is passed along with the departments in both directions.
    const bool gst = form.startup().config->IsShowGST;
    return sideTable(form, [&](TransferRuns &r) { return r.SendDepartments(departments, gst); });
}

bool readDepartments(TMainForm &form, QList<Department> &departments)
{
    const bool gst = form.startup().config->IsShowGST;
    return sideTable(form, [&](TransferRuns &r) { return r.ReadDepartments(departments, gst); });
}

bool sendPackageTypes(TMainForm &form, const QByteArray &entries)
{
    return sideTable(form, [&](TransferRuns &r) { return r.SendPackageTypes(entries); });
}

bool sendNutrientList(TMainForm &form, const NutrientElementList &elements)
{
    return sideTable(form, [&](TransferRuns &r) { return r.SendNutrientList(elements); });
}

bool readPackageTypes(TMainForm &form, QByteArray &entries)
{
    return sideTable(form, [&](TransferRuns &r) { return r.ReadPackageTypes(entries); });
}

} // namespace itemdesk
