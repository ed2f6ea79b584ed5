// The menu commands of the side tables and preferences, registered with the main window.
#include "plu_manager/ui/main_form.h"
#include "plu_manager/ui/nutrition_forms.h"
#include "plu_manager/ui/package_type_form.h"
#include "plu_manager/ui/preferences_form.h"
#include "plu_manager/ui/rebate_form.h"

namespace itemdesk {

// The lambdas capture the form by reference, so they are only valid while the form lives.
void registerSideTableCommands(TMainForm &form)
{
    form.setCommand(QStringLiteral("NPacktypeSet"), [&form] {
        // Each dialog is a local object, run modally and destroyed when its command returns.
        TFrmPackTypeFunSet dialog(form);
        dialog.exec();
    });
    form.setCommand(QStringLiteral("NNutritionSet"), [&form] { showNutritionSet(form); });
    form.setCommand(QStringLiteral("Preferences1"), [&form] {
        TDefineDlg dialog(form);
        dialog.Execute();
        // FontChanged runs whatever the dialog's result, since Execute's return value is ignored.
        form.FontChanged();
    });
    form.setCommand(QStringLiteral("RebateItem"), [&form] {
        TRebateDlg dialog(form);
        dialog.Execute();
    });
}

} // namespace itemdesk
