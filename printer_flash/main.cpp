#include "ui/main_form.h"
#include "core/base/program_env.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Romflash"));
    tmk::keepFreedMemoryForReuse();
    romflash::TfrmMain window(tmk::programFolder());
    tmk::onTerminationSignal([] { QApplication::quit(); });
    window.show();
    return QApplication::exec();
}
