#include "main_form.h"

namespace romflash {

TfrmMain::TfrmMain(const QString &programDir, QWidget *parent) : QMainWindow(parent), m_programDir(programDir)
{
    setObjectName(QStringLiteral("TfrmMain"));
    setWindowTitle(QStringLiteral("Romflash"));
    resize(800, 600);
}

} // namespace romflash
