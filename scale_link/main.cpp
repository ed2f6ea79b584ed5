#include "ui/corvex_form.h"
#include "core/base/program_env.h"
#include "core/startup.h"
#include "core/ui/ui_routines.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TMK5824"));
    const QString folder = tmk::programFolder();
    // Settings, code page and language file before any window exists.
    tmk::Startup startup = tmk::InitStartup(folder);
    tmk5824::TCorvexForm window(folder);
    tmk::onTerminationSignal([] { QApplication::quit(); });
    window.show();
    tmk::ReportProblems(&window, QStringLiteral("TMK5824"), startup.problems());
    return QApplication::exec();
}
