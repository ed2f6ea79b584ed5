/*
 * Builds the two parameter dialogs as plain form layouts. Each text field is a line edit added as
 * a labelled row under an object name. An OK/Cancel button box then ends the dialog through accept
 * or reject, so the dialog's result tells which button closed it.
 */
#include "param_dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

namespace romflash {

namespace {

// The object name lets the edit be found by name later. addRow reparents the edit to the form's
// dialog, which then owns it.
QLineEdit *addField(QFormLayout *form, const QString &label, const QString &name)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(name);
    form->addRow(label, edit);
    return edit;
}

// The buttons are added after the fields, so they form the last row of the form.
void addButtons(QDialog *dialog, QFormLayout *form)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    form->addRow(buttons);
}

} // namespace

TfrmFontPara::TfrmFontPara(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFontPara"));
    setWindowTitle(QStringLiteral("Font Para"));
    auto *form = new QFormLayout(this);
    editCmd = addField(form, QStringLiteral("Cmd"), QStringLiteral("editCmd"));
    editPara = addField(form, QStringLiteral("Para"), QStringLiteral("editPara"));
    addButtons(this, form);
}

TfrmRWPara::TfrmRWPara(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRWPara"));
    setWindowTitle(QStringLiteral("PARA"));
    auto *form = new QFormLayout(this);
    editCmd = addField(form, QStringLiteral("Cmd"), QStringLiteral("editCmd"));
    editPara = addField(form, QStringLiteral("Para"), QStringLiteral("editPara"));
    editLen = addField(form, QStringLiteral("Len"), QStringLiteral("editLen"));
    addButtons(this, form);
}

} // namespace romflash
