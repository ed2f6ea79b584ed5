#include "ui/main_form.h"
#include "core/base/program_env.h"
#include "core/startup.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Itemdesk"));
    tmk::keepFreedMemoryForReuse();
    const QString folder = tmk::programFolder();
    // Code page and decimal separator before any window exists.
    tmk::initProcessLocale(tmk::IniFile(tmk::TConfig::fileIn(folder)));
    itemdesk::TMainForm window(folder, QApplication::arguments().mid(1));
    tmk::onTerminationSignal([] { QApplication::quit(); });
    window.show();
    return QApplication::exec();
}
