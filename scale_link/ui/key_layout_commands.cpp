/*
 * Opens the hotkey-set editor on the current scale-grid row as the KeyboardLayoutEditor command,
 * over that row's key file and PLU file. The editor is shown through a replaceable runner. While
 * an editor is open, a second request only raises it.
 */
#include "scale_link/ui/key_layout_commands.h"

#include "core/base/files.h"
#include "core/base/rtl.h"
#include "core/startup.h"
#include "core/ui/hotkey_set_form.h"
#include "core/ui/translate_form.h"
#include "scale_link/scale_grid.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/scale_grid_view.h"


namespace tmk5824 {

std::function<void(tmk::TFrmHotKeySet &)> &keyLayoutEditorRunner()
{
    // The runner is a function-local static, so a replacement set once stays in force for every
    // later call.
    static std::function<void(tmk::TFrmHotKeySet &)> run = [](tmk::TFrmHotKeySet &editor) { editor.exec(); };
    return run;
}

namespace {

void openKeyLayoutEditor(TCorvexForm &form)
{
    const int row = form.gridView()->currentGridRow();
    // Rows below 1 and rows whose key-file cell is blank after trimming open nothing.
    if (row < 1)
        return;
    const QString keyName = tmk::rtl::trim(form.scaleGrid().text(row, ScaleGrid::KeyFile));
    if (keyName.isEmpty())
        return;
    // An editor that is already open is brought forward instead of opening a second one.
    if (tmk::TFrmHotKeySet *open = tmk::TFrmHotKeySet::instance()) {
        form.show();
        open->raise();
        open->activateWindow();
        return;
    }
    // The cells name files of the work folder, matched without regard to case.
    const QString pluFile = tmk::files::findNoCase(form.workDir(), tmk::rtl::trim(form.scaleGrid().text(row, ScaleGrid::PluFile)));
    const QString keyFile = tmk::files::findNoCase(form.workDir(), keyName);
    tmk::TFrmHotKeySet editor(pluFile, keyFile, form.startup().values().decimalPosition, &form);
    const tmk::LanguageFile &language = form.startup().language();
    tmk::TranslateForm(&editor, language);
    // Its print preview and PLU picker speak the program's language too.
    editor.prepareDialog = [&language](QWidget *dialog) { tmk::TranslateForm(dialog, language); };
    keyLayoutEditorRunner()(editor);
}

} // namespace

void installKeyLayoutCommands(TCorvexForm &form)
{
    form.setCommand(QStringLiteral("KeyboardLayoutEditor"), [&form] { openKeyLayoutEditor(form); });
}

} // namespace tmk5824
