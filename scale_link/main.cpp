// TMK5824: start-up settings and language file, the user store, the data module, then the
// main window.
#include "ui/corvex_form.h"
#include "ui/front_request.h"

#include "core/base/program_env.h"
#include "core/data_module.h"
#include "core/des_cipher.h"
#include "core/language.h"
#include "core/startup.h"
#include "core/ui/qt_translations.h"
#include "core/ui/ui_routines.h"
#include "core/user_store.h"

#include <QApplication>
#include <QDir>
#include <QPointer>

int main(int argc, char **argv)
{
    tmk::ensureRuntimeFolder();
    QApplication app(argc, argv);
    tmk::KeepFileDialogColumnsWhole();
    QApplication::setApplicationName(QStringLiteral("TMK5824"));
    // A termination request ends the program at once, without the exit confirmation.
    QPointer<tmk5824::TCorvexForm> window;
    bool terminating = false;
    tmk::onTerminationSignal([&] {
        terminating = true;
        if (window)
            window->quitNow();
        else
            QCoreApplication::exit(0);
    });

    const QString folder = tmk::programFolder();
    // Qt's own buttons and dialogs speak the chosen language too.
    const QString suffix = tmk::languageSuffixIn(folder);
    if (QString problem; !tmk::installQtTranslations(suffix, &problem))
        qWarning("%s", qPrintable(problem));
    // Copies on one program folder would share its download images, PLU.USR, MES.USR and the
    // serial port: a second one says so and ends before it touches anything.
    tmk::InstanceLock instance(folder, QStringLiteral("TMK5824"));
    if (instance.result() == tmk::InstanceLock::HeldElsewhere) {
        const tmk5824::SecondStartBox box = tmk5824::secondStartBox(folder, suffix);
        qWarning("%s", qPrintable(box.text));
        // The running copy comes to the front, wherever it was minimised or hidden.
        tmk5824::askRunningCopyToComeForward(folder);
        // The box speaks the program's language, its title too.
        tmk::MessageDlgTitles titles = tmk::MessageDlgTitlesOf(suffix);
        titles.information = box.title;
        tmk::SetMessageDlgTitles(titles);
        if (!terminating)
            tmk::ShowMessageDlg(box.text, box.type, tmk::mbOK);
        return 1;
    }
    // The key of the stored passwords is a setting; it must be known before the first password.
    tmk::setPasswordKey(tmk::passwordKeyFrom(tmk::IniFile(tmk::TConfig::fileIn(folder))));
    const QString userStore = tmk::TUserManager::defaultPath(folder);
    QStringList problems;
    if (instance.result() == tmk::InstanceLock::Unavailable)
        problems << QStringLiteral("%1 (a second TMK5824 on this folder cannot be told apart)").arg(instance.error());
    tmk::StartupHooks hooks;
    hooks.writeDefaultUsers = [&] {
        QString error;
        if (!tmk::WriteDefaultUsers(userStore, tmk::defaultUsersFrom(tmk::IniFile(tmk::TConfig::fileIn(folder))), &error))
            problems << error;
    };
    // Settings, code page and language file before any window exists.
    tmk::Startup startup = tmk::InitStartup(folder, hooks);
    problems = startup.problems() + problems;
    tmk::TUserManager users(userStore);
    if (!users.readError().isEmpty())
        problems << users.readError();

    tmk::TDM dm(folder);
    try {
        dm.dataModuleCreate();
    } catch (const std::exception &e) {
        problems << QString::fromUtf8(e.what());   // it names the file
    }

    if (terminating)
        return 0;
    const QStringList args = QApplication::arguments();
    tmk5824::TCorvexForm form(startup, args.size() > 1 ? args[1] : QString());
    window = &form;
    // Without notices a second start cannot bring this window forward; the program works on, so
    // it is told in the day log rather than in a box at start.
    tmk5824::FrontRequestServer front(folder, [&form] { form.comeForward(); });
    if (!front.listening()) {
        const QString line = QStringLiteral("A second TMK5824 on this folder cannot bring this window to the front: %1")
                                 .arg(front.error());
        if (QString error; !form.dayLog().append({line}, &error))
            qWarning("%s\n%s", qPrintable(line), qPrintable(error));
    }
    form.showMaximized();
    tmk::ReportProblems(&form, startup.values().mainCaption, problems);
    return QApplication::exec();
}
