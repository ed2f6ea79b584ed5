#include "ui/main_form.h"
#include "core/base/program_env.h"
#include "core/ui/ui_routines.h"

#include <QApplication>

int main(int argc, char **argv)
{
    tmk::ensureRuntimeFolder();
    QApplication app(argc, argv);
    tmk::KeepFileDialogColumnsWhole();
    QApplication::setApplicationName(QStringLiteral("Romflash"));
    tmk::keepFreedMemoryForReuse();
    // Set before the window is made: its start may show boxes, which a termination request
    // closes (and ends the program) as it does later.
    tmk::onTerminationSignal([] { QApplication::quit(); });
    romflash::TfrmMain window(tmk::programFolder());
    window.show();
    if (tmk::terminationRequested())
        return 0;
    return QApplication::exec();
}
