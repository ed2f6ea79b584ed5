#include "main_form.h"

namespace tagsmith {

TMainForm::TMainForm(const QString &programDir, QWidget *parent) : QMainWindow(parent), m_programDir(programDir)
{
    setObjectName(QStringLiteral("TMainForm"));
    setWindowTitle(QStringLiteral("Tagsmith"));
    resize(800, 600);
}

} // namespace tagsmith
