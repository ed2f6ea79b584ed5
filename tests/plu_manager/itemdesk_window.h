#pragma once
// The PLU manager's main window shown for a test, with its message boxes answered OK and
// collected, and small helpers of the side-table tests.
#include "plu_manager/ui/main_form.h"
#include "plu_manager/ui/sheet_view.h"

#include <QApplication>
#include <QFile>
#include <memory>

namespace itemdesk_test {

struct ItemdeskWindow {
    QStringList messages;
    std::unique_ptr<itemdesk::TMainForm> form;
    explicit ItemdeskWindow(const QString &folder)
    {
        itemdesk::TMainForm::Hooks hooks;
        hooks.message = [this](const QString &text, tmk::MsgDlgType, tmk::MsgDlgButtons) {
            messages << text;
            return int(tmk::mrOk);
        };
        form = std::make_unique<itemdesk::TMainForm>(folder, QStringList{}, nullptr, hooks);
        form->show();
    }
    itemdesk::SheetView *grid() const { return form->grid(); }
    itemdesk::PluSheet &sheet() const { return form->sheet(); }
};

// The modal dialog that is open now, when it is a `Dialog`.
template <typename Dialog> Dialog *openDialog()
{
    return qobject_cast<Dialog *>(QApplication::activeModalWidget());
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace itemdesk_test
