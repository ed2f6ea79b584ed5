/*
 * Implements the main window's settings commands. openFunctionSettings builds the function
 * settings form from the startup values and the main form, runs it modally and repeats: the form's
 * upload hook only sets a flag, and once the form closes the parameter upload runs and the form
 * opens again. uploadParameter refuses while a transfer is busy, then gathers pointers into the
 * form and the startup data and runs ParameterUpload's click handler. installSettingsCommands
 * registers three commands as lambdas that capture the form by reference, so the form must outlive
 * them.
 */
#include "settings_commands.h"

#include "core/startup.h"
#include "scale_link/parameter_upload.h"
#include "scale_link/scale_transfer.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/other_barcode_form.h"
#include "scale_link/ui/set_fun_form.h"
#include "scale_link/ui/status_form.h"

#include <QFileDialog>
#include <QPushButton>

namespace tmk5824 {

namespace {

void uploadParameter(TCorvexForm &form)
{
    // The busy check comes first, so a refused upload leaves the comm settings unapplied.
    if (form.transfers().isBusy()) {
        form.showSystemBusy();
        return;
    }
    tmk::Startup &startup = form.startup();
    // The comm settings are applied before the ScaleTransfer is built over form.transport().
    form.applyCommSettings();
    ScaleTransfer transfer(form.transport(), form.scaleProfile(), form.statusForm(), form.programDir(),
                           startup.values().memoryMap);
    // Env holds raw pointers, and one of them points to the local `transfer`, so it is valid only
    // until this function returns.
    ParameterUpload::Env e;
    e.programDir = form.programDir();
    e.cfg = &startup.systemCfg();
    e.language = &startup.language();
    e.grid = &form.scaleGrid();
    e.comm = &form.transport();
    e.transfer = &transfer;
    e.control = &form.transfers();
    e.status = &form.statusForm();
    e.log = &form.dayLog();
    e.elements = &startup.values().barcodeElements;
    e.format = &form.settings().currentBarcodeFormat;
    e.useMessage2 = &startup.values().useMessage2;
    // Whatever text the upload passes is dropped, and the busy message is shown instead.
    e.message = [&form](const QString &) { form.showSystemBusy(); };
    ParameterUpload(e).UploadParameter1Click();
}

} // namespace

void openFunctionSettings(TCorvexForm &form, bool broadcastMode, QWidget *parent)
{
    bool again = true;
    while (again) {
        again = false;
        // These are re-read on each pass, so a reopened form is built from what the upload left in
        // the startup values and SYSTEM.CFG.
        tmk::Startup &startup = form.startup();
        const tmk::StartupValues &v = startup.values();
        TSetFunForm::Options o;
        o.languageCode = v.code.toUpper();
        o.lockTareFlag = v.lockTareFlag;
        o.ticketAlign = startup.config().IsTicketAlign;
        o.setBCodeMsg = v.setBCodeMsg;
        o.defaultPin = defaultScalePin(startup.systemCfg());
        o.scaleFamily = form.scaleProfile().Family;
        o.broadcastMode = broadcastMode;
        // TMK5824 asks for no login, so the user store has no current user and "default
        // setting" stays enabled.
        TSetFunForm::Hooks h;
        h.message = [&form](const QString &m) { form.hooks().message(QMessageBox::Information, m); };
        h.askFile = [&form](bool save) {
            return form.hooks().askFile ? form.hooks().askFile(QString(), QStringLiteral("cfg"), save) : QString();
        };
        h.refuseWhileBusy = [&form] {
            if (!form.transfers().isBusy())
                return false;
            form.showSystemBusy();
            return true;
        };
        // Clicking upload only marks another pass; the upload itself runs after exec() returns.
        h.upload = [&again] { again = true; };
        h.useMessage2 = [&startup](bool on) { startup.values().useMessage2 = on; };
        // The form hides the download button when this hook is empty, so it shows only when the
        // command is registered.
        if (form.hasCommand(QStringLiteral("DownloadFunctionSet")))
            h.download = [&form] { form.runCommand(QStringLiteral("DownloadFunctionSet")); };
        TSetFunForm dialog(startup.systemCfg(), startup.language(), v.barcodeElements, form.settings().currentBarcodeFormat,
                           o, h, parent ? parent : &form);
        QObject::connect(dialog.button(QStringLiteral("btnOtherBarcodeSet")), &QPushButton::clicked, &dialog,
                         [&form] { form.runCommand(QStringLiteral("OtherBarcodeSet")); });
        dialog.exec();
        // Outside broadcast mode, "Use Same Setting" is cleared after every close, whether the
        // form was accepted or not.
        if (!broadcastMode)
            form.settings().useSameSetting = false;
        if (again) {
            uploadParameter(form);
            // The form comes back over the main window, not under the upload's status window.
            form.statusForm().hide();
            // After an upload the next pass runs outside broadcast mode, so that close clears "Use
            // Same Setting".
            broadcastMode = false;
        }
    }
}

void installSettingsCommands(TCorvexForm &form)
{
    // Each lambda keeps a reference to `form`.
    form.setCommand(QStringLiteral("UploadParameter1"), [&form] { uploadParameter(form); });
    form.setCommand(QStringLiteral("Setfunction1"), [&form] { openFunctionSettings(form, false); });
    form.setCommand(QStringLiteral("OtherBarcodeSet"), [&form] {
        // A new dialog is built on each call, with the current IsShowPT flag.
        TFrmOtherBarCodeSet dialog(form.programDir(), form.startup().language(), form.startup().values().barcodeElements,
                                   form.startup().config().IsShowPT, &form);
        dialog.exec();
    });
}

} // namespace tmk5824
