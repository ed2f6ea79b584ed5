#include "settings_commands.h"

#include "core/startup.h"
#include "scale_link/parameter_upload.h"
#include "scale_link/scale_transfer.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/other_barcode_form.h"
#include "scale_link/ui/status_form.h"

namespace tmk5824 {

namespace {

void uploadParameter(TCorvexForm &form)
{
    if (form.transfers().isBusy()) {
        form.showSystemBusy();
        return;
    }
    tmk::Startup &startup = form.startup();
    form.applyCommSettings();
    ScaleTransfer transfer(form.transport(), form.scaleProfile(), form.statusForm(), form.programDir(),
                           startup.values().memoryMap);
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
    e.message = [&form](const QString &) { form.showSystemBusy(); };
    ParameterUpload(e).UploadParameter1Click();
}

} // namespace

void installSettingsCommands(TCorvexForm &form)
{
    form.setCommand(QStringLiteral("UploadParameter1"), [&form] { uploadParameter(form); });
    form.setCommand(QStringLiteral("OtherBarcodeSet"), [&form] {
        TFrmOtherBarCodeSet dialog(form.programDir(), form.startup().language(), form.startup().values().barcodeElements,
                                   form.startup().config().IsShowPT, &form);
        dialog.exec();
    });
}

} // namespace tmk5824
