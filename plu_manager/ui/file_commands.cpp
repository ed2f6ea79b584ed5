// The File menu's sheet commands: New, Open with the 17-entry filter, Save and Save as,
// registered with the main window.
#include "main_form.h"

namespace itemdesk {

void registerFileCommands(TMainForm &form)
{
    TMainForm *f = &form;
    form.setCommand(QStringLiteral("NewItem"), [f] {
        if (f->AskSaveChanges())
            f->ClearSheet();
    });
    form.setCommand(QStringLiteral("Open1"), [f] {
        if (!f->AskSaveChanges())
            return;
        int index = 1;
        const QString path = f->askFile(false, OpenDialogFilters(), &index, QStringLiteral("PLU"));
        if (path.isEmpty())
            return;
        f->ClearSheet();
        f->OpenFile(path, index);
    });
    form.setCommand(QStringLiteral("SaveItem"), [f] { f->Save(); });
    form.setCommand(QStringLiteral("Saveas1"), [f] { f->SaveAs(); });
}

} // namespace itemdesk
