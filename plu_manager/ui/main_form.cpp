#include "main_form.h"

namespace itemdesk {

TMainForm::TMainForm(const QString &programDir, QWidget *parent) : QMainWindow(parent), m_programDir(programDir)
{
    setObjectName(QStringLiteral("TMainForm"));
    setWindowTitle(QStringLiteral("Itemdesk"));
    resize(800, 600);
}

} // namespace itemdesk
