#include "corvex_form.h"

namespace tmk5824 {

TCorvexForm::TCorvexForm(const QString &programDir, QWidget *parent) : QMainWindow(parent), m_programDir(programDir)
{
    setObjectName(QStringLiteral("TCorvexForm"));
    setWindowTitle(QStringLiteral("TMK5824"));
    resize(800, 600);
}

} // namespace tmk5824
