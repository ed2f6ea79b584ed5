// The main window's commands that talk to a scale (label download and upload, font download)
// and the QR settings dialog: menu items, toolbar buttons and the wiring of the runs in
// label_transfer.h and font_library.h to the progress window and the questions.
#include "main_form.h"

#include "label_surface.h"
#include "background_commands.h"
#include "part_panel.h"
#include "qr_settings_dialog.h"

#include "core/base/ini_file.h"
#include "core/config.h"
#include "core/scale_bus_comm.h"
#include "core/serial_port_map.h"
#include "core/ui/comm_dlg.h"
#include "core/ui/progress_form.h"
#include "core/ui/translate_form.h"
#include "label_editor/font_library.h"
#include "label_editor/label_format.h"
#include "label_editor/label_pack.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFontComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

namespace tagsmith {

tmk::TScaleBusComm &TMainForm::comm()
{
    if (!m_comm) {
        m_comm = std::make_unique<tmk::TScaleBusComm>(m_programDir);
        m_comm->setLanguage(m_language.get());
        // A datagram that cannot leave (no socket, an address no scale has) is shown at once.
        connect(m_comm.get(), &tmk::TScaleBusComm::sendException, this, [this](const QString &text) {
            if (m_hooks.inform)
                m_hooks.inform(text);
        });
        const tmk::IniFile cfg(tmk::TConfig::fileIn(m_programDir));
        m_comm->setPortMap(tmk::SerialPortMap::fromSettings(cfg));
        m_comm->setRetryInterval(cfg.readInteger(QStringLiteral("Comm"), QStringLiteral("Retry delay"), 800));
    }
    return *m_comm;
}

std::optional<tmk::LinkTarget> TMainForm::defaultLinkDialog()
{
    tmk::IniFile cfg(tmk::TConfig::fileIn(m_programDir));
    tmk::TCommDlg dlg(cfg, tmk::TCommDlg::Variant::LabelEditor, this);
    tmk::TranslateForm(&dlg, *m_language);
    if (!dlg.Execute(QString()))
        return std::nullopt;
    return dlg.target();
}

void TMainForm::buildTransferCommands()
{
    m_scaleModel.scaleType = m_startup.scaleType;
    m_hooks.link = [this] { return defaultLinkDialog(); };
    m_hooks.inform = [this](const QString &text) { showBox(QMessageBox::Information, text); };

    auto add = [this](const char *name, const QString &caption, std::function<void()> run) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [run] { run(); });
        return a;
    };
    QAction *down = add("DownloadItem", QStringLiteral("&Download label..."), [this] { DownloadButtonClick(); });
    QAction *up = add("UploadItem", QStringLiteral("&Upload label..."), [this] { UploadItemClick(); });
    QAction *font = add("btnDownFont", QStringLiteral("Font download"), [this] { btnDownFontClick(); });
    font->setToolTip(LangStr("btnDownFont.Hint") == QLatin1String("btnDownFont.Hint") ? QStringLiteral("Font download")
                                                                                     : LangStr("btnDownFont.Hint"));
    // Download and Upload in the Communicate menu, before Help; the font download is a
    // toolbar button only and the QR settings are the property panel's button.
    auto *communicate = new QMenu(QStringLiteral("&Communicate"), this);
    communicate->setObjectName(QStringLiteral("Communicate1"));
    communicate->addActions({down, up});
    QMenu *help = findChild<QMenu *>(QStringLiteral("Help1"));
    menuBar()->insertMenu(help ? help->menuAction() : nullptr, communicate);
    if (QToolBar *bar = findChild<QToolBar *>(QStringLiteral("ToolBar"))) {
        QAction *first = bar->actions().value(4);
        bar->insertActions(first, {down, up, font});
    }
    font->setVisible(m_systemCfg.IsMakeFont);
}

Tqrset *TMainForm::qrDialog()
{
    if (!m_qrDialog) {
        m_qrDialog = new Tqrset(m_language.get(), this);
        tmk::TranslateForm(m_qrDialog, *m_language);
        m_qrDialog->LoadQrDialog(m_doc.label.qrBlock);
    }
    return m_qrDialog;
}

void TMainForm::loadQrDialog()
{
    // Rows the dialog kept from an earlier label (closed with its close box) give way to this
    // label's; a dialog not made yet loads the block when it is made.
    if (m_qrDialog)
        m_qrDialog->LoadQrDialog(m_doc.label.qrBlock);
}

bool TMainForm::QrButtonClick()
{
    Tqrset *dlg = qrDialog();
    QByteArray block = m_doc.label.qrBlock;
    if (!dlg->edit(block, m_hooks.showError))
        return false;
    m_doc.label.qrBlock = block;
    m_surface->update();
    return true;
}

LabelTransfer::Env TMainForm::transferEnv(const tmk::LinkTarget &link, tmk::TProgressForm *progress)
{
    LabelTransfer::Env env;
    env.comm = &comm();
    env.language = m_language.get();
    env.link = link;
    env.addresses.labelFormatBase = m_startup.labelFormatBase;
    env.addresses.backgroundBase = m_startup.backgroundBase;
    env.map = m_startup.memoryMap;
    env.labelEnv = m_ctx.env;
    env.model = &m_scaleModel;
    env.status = [progress](bool error, const QString &text) {
        // Closed by the user (Cancel): the run's last words do not bring it back.
        if (progress->state() == tmk::TProgressForm::Closed)
            return;
        progress->show();
        progress->SetStatus(error, text);
        progress->repaint();
    };
    env.total = [progress](int n) { progress->SetTotal(n); };
    env.position = [progress](int n) {
        progress->SetCurrent(n);
        QCoreApplication::processEvents();
    };
    env.waitForUser = [this, progress] {
        if (m_hooks.waitProgress) {
            m_hooks.waitProgress();
            return;
        }
        QEventLoop loop;
        connect(progress, &tmk::TProgressForm::closedByUser, &loop, &QEventLoop::quit);
        if (progress->state() != tmk::TProgressForm::Closed && progress->isVisible())
            loop.exec();
    };
    // Both questions of a download risk the scale's labels: No is their default.
    env.ask = [this](const QString &text) { return confirmRisky(text); };
    return env;
}

void TMainForm::DownloadButtonClick()
{
    QAction *a = action(QStringLiteral("DownloadItem"));
    a->setEnabled(false);
    try {
        DownloadLabelToScale();
    } catch (const std::exception &e) {
        m_hooks.showError(QString::fromLocal8Bit(e.what()));
    }
    a->setEnabled(true);
}

bool TMainForm::DownloadLabelToScale()
{
    Label &label = m_doc.label;
    // What TMK5824 reads of the label: the characters per message row, also when cancelled.
    const int kind = std::max(m_kindBox->currentIndex(), 0);
    // TMK5824 sends the label with what this key says: a key that cannot be written stops the
    // download before anything goes, as Save tells it too.
    if (QString why; !WriteCfgString(m_programDir, QStringLiteral("LabelEditor"), QStringLiteral("Label%1").arg(kind + 1),
                                     QString::number(m_doc.messageRowChars), &why)) {
        statusBar()->showMessage(why);
        m_hooks.showError(why);
        return false;
    }
    m_config->setFontName(label.header.number, m_ctx.face);

    const std::optional<tmk::LinkTarget> link = m_hooks.link();
    if (!link)
        return false;
    if (m_startup.backStep > 0 && !SkipCheck(label, m_startup.backStep, m_ctx.env)
        && !confirmTitled(LangStr("sskiparea"), LangStr("sWarning")))
        return false;
    if (!ValidCheck(label, m_ctx.env) && !confirmTitled(LangStr("soverlapped"), LangStr("sWarning")))
        return false;
    if (m_background->tabs()->currentIndex() == 1)
        finishSelection();

    tmk::TProgressForm progress(tmk::TProgressForm::Variant::LabelEditor, this);
    tmk::TranslateForm(&progress, *m_language);
    progress.setMainWindow(this);
    progress.setOnCancel([this] { comm().Abort(); fontCancel = true; });
    fontCancel = false;
    LabelTransfer::Env env = transferEnv(*link, &progress);
    env.cancelled = [this] { return fontCancel; };
    DecodeBarcodeComposition(label.composition, m_composition);
    LabelTransfer run(env);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = run.download(label, m_composition);
    QApplication::restoreOverrideCursor();
    m_ctx.env.scaleType = m_scaleModel.scaleType;
    progress.hide();
    if (ok)
        m_hooks.inform(LangStr("sCommunicateOK"));
    else if (run.portFailed())
        m_hooks.showError(run.lastError());
    return ok;
}

bool TMainForm::UploadItemClick()
{
    if (!AskSaveChanges())
        return false;
    const std::optional<tmk::LinkTarget> link = m_hooks.link();
    if (!link)
        return false;
    tmk::TProgressForm progress(tmk::TProgressForm::Variant::LabelEditor, this);
    tmk::TranslateForm(&progress, *m_language);
    progress.setMainWindow(this);
    progress.setOnCancel([this] { comm().Abort(); fontCancel = true; });
    fontCancel = false;
    LabelTransfer::Env env = transferEnv(*link, &progress);
    env.cancelled = [this] { return fontCancel; };
    LabelTransfer run(env);
    Label uploaded;
    const bool ok = run.upload(m_doc.label.header.number, uploaded);
    m_ctx.env.scaleType = m_scaleModel.scaleType;
    progress.hide();
    if (!ok && run.portFailed())
        m_hooks.showError(run.lastError());
    if (!ok)
        return false;
    m_doc.label = uploaded;
    m_doc.savedQr = uploaded.qrBlock;
    loadQrDialog();
    DecodeBarcodeComposition(m_doc.label.composition, m_composition);
    // The undo snapshots stay: Undo may take the uploaded picture back to the one before.
    m_doc.fileName.clear();
    m_doc.workState = 0;
    m_doc.currentPart = firstPresentPart(m_doc.label) >= 0 ? firstPresentPart(m_doc.label) : 0;
    m_doc.modified = true;
    refreshCaption();
    labelChanged();
    m_panel->showPrintDirection();
    // A label larger than its own area came only in part: say so with the result.
    m_hooks.inform(run.lastNotice().isEmpty() ? LangStr("sCommunicateOK")
                                              : LangStr("sCommunicateOK") + u'\n' + run.lastNotice());
    return true;
}

bool TMainForm::btnDownFontClick()
{
    QAction *button = action(QStringLiteral("btnDownFont"));
    button->setEnabled(false);
    bool ok = false;
    tmk::TProgressForm progress(tmk::TProgressForm::Variant::LabelEditor, this);
    tmk::TranslateForm(&progress, *m_language);
    progress.setMainWindow(this);
    progress.setOnCancel([this] { comm().Abort(); fontCancel = true; });
    try {
        std::optional<tmk::LinkTarget> link = m_hooks.link();
        if (link && link->isSerial()) {
            // The scale's font records (5Fh, 262 bytes) have no frame on the serial bus: say so
            // before anything is sent.
            m_hooks.showError(LangStr("sFontNeedsNetwork"));
            link.reset();
        }
        if (link) {
            LabelTransfer::Env env = transferEnv(*link, &progress);
            LabelTransfer linkRun(env);
            // The fonts go to fixed blocks: not over another area of the folder's map.
            const bool open = linkRun.openLink(false);
            if (!open && linkRun.portFailed())
                m_hooks.showError(linkRun.lastError());
            if (open && linkRun.areasFit(0)) {
                m_ctx.env.scaleType = m_scaleModel.scaleType;
                FontLibrary::Env fenv;
                fenv.programDir = m_programDir;
                fenv.face = m_ctx.face;
                // Codes 80h..FFh are drawn as the letters of the interface font's character set.
                fenv.codec = tmk::AnsiCodec(
                    tmk::AnsiCodec::codePageForCharset(m_interfaceCharset, tmk::AnsiCodec::current().codePage()));
                fenv.comm = &comm();
                fenv.status = [&progress](const QString &t) {
                    if (progress.state() == tmk::TProgressForm::Closed)
                        return;
                    progress.show();
                    progress.SetStatus(false, t);
                };
                fenv.total = [&progress](int n) { progress.SetTotal(n); };
                fenv.position = [&progress](int n) {
                    progress.SetCurrent(n);
                    QCoreApplication::processEvents();
                };
                fenv.cancelled = [this] { return fontCancel; };
                fenv.clearCancel = [this] { fontCancel = false; };
                fenv.langStr = [this](const char *key) { return LangStr(key); };
                FontLibrary fonts(fenv);
                const bool rebuild = m_systemCfg.IsConfirmMakeFont && confirmTitled(LangStr("sAskRebuildFnt"), QString());
                ok = fonts.DownloadFontLibraries(rebuild);
                if (!ok) {
                    QString text = LangStr("sDownloadFontFail");
                    if (!fonts.lastError().isEmpty())
                        text += u' ' + fonts.lastError();
                    env.status(true, text);
                    env.waitForUser();
                } else {
                    progress.hide();
                    m_hooks.inform(LangStr("sCommunicateOK"));
                }
            }
        }
    } catch (const std::exception &e) {
        m_hooks.showError(QString::fromLocal8Bit(e.what()));
    }
    button->setEnabled(true);
    progress.hide();
    comm().SetActive(0, QString(), 0);
    return ok;
}

} // namespace tagsmith
