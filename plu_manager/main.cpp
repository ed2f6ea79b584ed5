#include "ui/main_form.h"
#include "core/base/program_env.h"
#include "core/ui/ui_routines.h"
#include "core/startup.h"
#include "core/ui/qt_translations.h"

#include <QApplication>

int main(int argc, char **argv)
{
    tmk::ensureRuntimeFolder();
    QApplication app(argc, argv);
    tmk::KeepFileDialogColumnsWhole();
    QApplication::setApplicationName(QStringLiteral("Itemdesk"));
    tmk::keepFreedMemoryForReuse();
    const QString folder = tmk::programFolder();
    // Code page and decimal separator before any window exists.
    tmk::initProcessLocale(tmk::IniFile(tmk::TConfig::fileIn(folder)));
    // Qt's own buttons and dialogs speak the chosen language too.
    if (QString problem; !tmk::installQtTranslations(tmk::languageSuffixIn(folder), &problem))
        qWarning("%s", qPrintable(problem));
    // Set before the window is made: its start may show boxes, which a termination request
    // closes (and ends the program) as it does later.
    tmk::onTerminationSignal([] { QApplication::quit(); });
    itemdesk::TMainForm window(folder, QApplication::arguments().mid(1));
    window.show();
    if (tmk::terminationRequested())
        return 0;
    return QApplication::exec();
}
