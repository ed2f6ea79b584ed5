// The settings windows as the main window and its dialogs open them, on the offscreen platform:
// the page the preferences open on, the function settings form opened from Broadcast data, and
// the form coming back after "upload SetFun".
#include "core/startup.h"
#include "scale_link/ui/corvex_form.h"
#include "scale_link/ui/prefer_dlg.h"
#include "scale_link/ui/set_fun_form.h"
#include "scale_link/ui/status_form.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tmk5824;

namespace {

// Answers the modal windows as they come up, one scripted step each.
class ModalScript {
public:
    using Step = std::function<void(QWidget *)>;
    explicit ModalScript(QList<Step> steps) : m_steps(std::move(steps))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w || w->property("scripted").toBool() || m_steps.isEmpty())
                return;
            w->setProperty("scripted", true);
            // From an event of its own: a step may open a further window.
            QTimer::singleShot(0, w, [this, w] {
                if (!m_steps.isEmpty())
                    m_steps.takeFirst()(w);
            });
        });
        m_timer.start(20);
    }
    bool done() const { return m_steps.isEmpty(); }

private:
    QList<Step> m_steps;
    QTimer m_timer;
};

void press(QWidget *w, const char *name)
{
    auto *b = w->findChild<QAbstractButton *>(QLatin1String(name));
    ASSERT_TRUE(b) << name << " is not on " << w->objectName().toStdString();
    b->click();
}

void reject(QWidget *w)
{
    if (auto *d = qobject_cast<QDialog *>(w))
        d->reject();
}

struct Window {
    testsupport::TempFolder dir;
    std::unique_ptr<tmk::Startup> startup;
    std::unique_ptr<TCorvexForm> form;
    QStringList messages;
    explicit Window(const QByteArray &cfg)
    {
        dir.write(QStringLiteral("SYSTEM.CFG"), cfg);
        startup = std::make_unique<tmk::Startup>(tmk::InitStartup(dir.path()));
        CorvexHooks h;
        h.message = [this](QMessageBox::Icon, const QString &t) { messages << t; };
        h.askFile = [](const QString &, const QString &, bool) { return QString(); };
        h.askExitMode = [] { return 2; };
        form = std::make_unique<TCorvexForm>(*startup, QString(), h);
    }
    TPreferDlg *preferences() const { return &preferencesDialog(*form); }
};

// The page the preferences open on: File > Preferences on its first page whatever was shown
// last; the "..." buttons of Download data and Broadcast data on the page of what they stand
// beside, the scale fonts or the weight units.
TEST(SettingsPages, ThePreferencesOpenOnThePageTheirCommandNames)
{
    Window w("[Language]\r\nCode=CHINESE\r\nArea=CHINA\r\n");
    EXPECT_EQ(w.form->findChild<TPreferDlg *>(), nullptr) << "the preferences were made before they were needed";
    TPreferDlg *prefs = w.preferences();
    ASSERT_TRUE(prefs);
    const struct {
        const char *command;   // opens the dialog with the button
        const char *button;    // the "..." button; none: the command opens the preferences itself
        const char *page;
    } cases[] = {
        {"Preferences1", nullptr, "GeneralSheet"},
        {"Download1", "BorCheck5Btn", "ScaleFontSheet"},
        {"Download1", "BorCheck6Btn", "ScaleFontSheet"},
        {"Download1", "BorCheck8Btn", "WeightUnitSheet"},
        {"Broadcastdata1", "SpeedButton5", "ScaleFontSheet"},
        {"Broadcastdata1", "SpeedButton6", "ScaleFontSheet"},
        {"Broadcastdata1", "SpeedButton8", "WeightUnitSheet"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + (c.button ? c.button : ""));
        // The page shown last is one no command names. The dialogs are kept between openings.
        prefs->pages()->setCurrentIndex(int(PreferPage::Schedule));
        for (QWidget *kept : QApplication::topLevelWidgets())
            kept->setProperty("scripted", false);
        QString shown;
        const ModalScript::Step look = [&](QWidget *p) {
            shown = prefs->pages()->currentWidget()->objectName();
            reject(p);
        };
        QList<ModalScript::Step> steps;
        if (c.button)
            steps << [&](QWidget *d) {
                press(d, c.button);
                reject(d);
            };
        steps << look;
        ModalScript script(steps);
        w.form->runCommand(QLatin1String(c.command));
        EXPECT_TRUE(script.done());
        EXPECT_EQ(shown, QLatin1String(c.page));
    }
}

// From Broadcast data the function settings form is the whole form: its extended custom barcode
// button opens that form, "Download SetFun" and "upload SetFun" are there, and it takes the
// family of the last identified scale (a KT scale hides Message2 in the Australian edition).
TEST(SettingsPages, TheFunctionSettingsOfBroadcastDataAreTheWholeForm)
{
    Window w("[Language]\r\nCode=AUSTRALIA\r\n");
    w.form->scaleProfile().Family = QStringLiteral("KT");
    bool buttonsShown = false, message2Shown = true, barcodesOpened = false;
    ModalScript script({
        [&](QWidget *d) { press(d, "SpeedButton4"); },
        [&](QWidget *f) {
            auto *form = qobject_cast<TSetFunForm *>(f);
            ASSERT_TRUE(form);
            buttonsShown = form->button(QStringLiteral("DownSetFunBtn"))->isVisibleTo(form)
                           && form->button(QStringLiteral("UploadSetFunBtn"))->isVisibleTo(form);
            message2Shown = form->spin(QStringLiteral("Message2Edit"))->isVisibleTo(form);
            press(form, "btnOtherBarcodeSet");
        },
        [&](QWidget *other) {
            barcodesOpened = other->objectName() == QLatin1String("FrmOtherBarCodeSet");
            reject(other);
        },
        [&](QWidget *f) { reject(f); },
        [&](QWidget *d) { reject(d); },
    });
    // The function settings form is modal over the broadcast dialog: the steps after the
    // extended barcode form find it again and then the broadcast dialog.
    QTimer again;
    QObject::connect(&again, &QTimer::timeout, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            w->setProperty("scripted", false);
    });
    again.start(200);
    w.form->runCommand(QStringLiteral("Broadcastdata1"));
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(buttonsShown);
    EXPECT_FALSE(message2Shown);
    EXPECT_TRUE(barcodesOpened);
}

// "upload SetFun": the form closes, the parameter upload runs over the grid, and the form comes
// back with the upload's status window closed, not left open under it.
TEST(SettingsPages, AfterUploadSetFunTheStatusWindowIsClosedBeforeTheFormReturns)
{
    Window w({});
    bool statusShownAgain = true;
    int forms = 0;
    ModalScript script({
        [&](QWidget *f) {
            ++forms;
            press(f, "UploadSetFunBtn");
        },
        [&](QWidget *f) {
            ++forms;
            statusShownAgain = w.form->statusForm().isVisible();
            reject(f);
        },
    });
    w.form->runCommand(QStringLiteral("Setfunction1"));
    EXPECT_TRUE(script.done());
    EXPECT_EQ(forms, 2);
    EXPECT_FALSE(statusShownAgain);
}

} // namespace
