// The communication delays and debug mode, driven through their input boxes and questions on
// the offscreen platform.
#include "core/base/ini_file.h"
#include "core/language.h"
#include "core/scale_bus_comm.h"
#include "core/startup.h"
#include "core/ui/input_box.h"
#include "scale_link/ui/comm_timing.h"
#include "test_support.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace tmk5824;
using namespace testsupport;

namespace {

// Answers the modal windows as they come up, one scripted step each.
class ModalScript {
public:
    using Step = std::function<void(QWidget *)>;
    // Each step handles one modal window, in the order given, so the list must match the order in
    // which the code under test opens its boxes.
    explicit ModalScript(QList<Step> steps) : m_steps(std::move(steps))
    {
        // A modal window runs its own event loop, so this timer still fires while the window is
        // open and the test is blocked. The "scripted" mark stops a window that is still open on
        // the next tick from taking a second step; once the list is empty, any further window is
        // left untouched.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w || w->property("scripted").toBool() || m_steps.isEmpty())
                return;
            w->setProperty("scripted", true);
            m_steps.takeFirst()(w);
        });
        m_timer.start(20);
    }
    // Tests check this after the call to prove that every scripted window really came up.
    bool done() const { return m_steps.isEmpty(); }

    // Records any non-empty label texts as prompts and the box's pre-filled text as shown, then
    // types the answer and accepts. Recording happens before the text is replaced, so shown holds
    // what the program offered, not what was typed.
    static Step type(const QString &text, QStringList *prompts = nullptr, QStringList *shown = nullptr)
    {
        return [=](QWidget *w) {
            auto *box = qobject_cast<tmk::TShowInputFrm *>(w);
            ASSERT_NE(box, nullptr);
            if (prompts)
                for (QLabel *l : box->findChildren<QLabel *>())
                    if (!l->text().isEmpty())
                        prompts->append(l->text());
            if (shown)
                shown->append(box->edit()->text());
            box->edit()->setText(text);
            box->accept();
        };
    }
    static Step cancel()
    {
        return [](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); };
    }
    // Records the message text before clicking, so callers can compare the exact wording.
    static Step answer(QMessageBox::StandardButton button, QStringList *texts = nullptr)
    {
        return [=](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            ASSERT_NE(box, nullptr);
            if (texts)
                texts->append(box->text());
            box->button(button)->click();
        };
    }

private:
    QList<Step> m_steps;
    QTimer m_timer;
};

// Every member is built in a fresh temporary folder, and the language file is the English one from
// the source tree, so the prompts and messages compare as plain English.
struct TimingRig {
    TempFolder folder;
    tmk::IniFile cfg{folder.file(QStringLiteral("SYSTEM.CFG"))};
    tmk::LanguageFile language{sourceDir() + QStringLiteral("/scale_link/lang/tmk5824_en.lng")};
    tmk::StartupValues values;
    tmk::TScaleBusComm comm{folder.path()};
};

} // namespace

// Trace: "20" is below the 50ms floor, so an Ok message follows and the retry box comes back
// showing "20". Then 3000 is accepted. After "abc" the broadcast delay ends at 50, then come 5000
// and 9000, and Yes turns the trace on.
TEST(CommTiming, RangesDefaultsAndDebugMode)
{
    TimingRig rig;
    QStringList prompts, shown, messages;
    ModalScript script({
        ModalScript::type(QStringLiteral("20"), &prompts, &shown),
        ModalScript::answer(QMessageBox::Ok, &messages),
        ModalScript::type(QStringLiteral("3000"), nullptr, &shown),
        ModalScript::type(QStringLiteral("abc")),
        ModalScript::type(QStringLiteral("5000")),
        ModalScript::type(QStringLiteral("9000")),
        ModalScript::answer(QMessageBox::Yes, &messages),
    });
    EditCommTiming(rig.cfg, rig.values, rig.comm, rig.language, rig.folder.path());
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(prompts.contains(QStringLiteral("Retry delay(50ms~3000ms):")));
    // The first box shows the default of 800 because nothing is stored yet, and the repeated box
    // shows the rejected "20".
    EXPECT_EQ(shown, QStringList({QStringLiteral("800"), QStringLiteral("20")}));   // asked again as typed
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], QStringLiteral("Retry delay must be between 50ms and 3000ms"));
    EXPECT_EQ(messages[1], QStringLiteral("Do you want to enter debug mode?"));

    EXPECT_EQ(rig.cfg.readInteger(QStringLiteral("Comm"), QStringLiteral("Retry delay"), 0), 3000);
    EXPECT_EQ(rig.cfg.readInteger(QStringLiteral("Comm"), QStringLiteral("Broadcast delay"), 0), 50);
    EXPECT_EQ(rig.cfg.readInteger(QStringLiteral("Comm"), QStringLiteral("Clear 64K delay"), 0), 5000);
    EXPECT_EQ(rig.cfg.readInteger(QStringLiteral("Comm"), QStringLiteral("Flash data delay"), 0), 9000);
    EXPECT_EQ(rig.values.flashDataDelay, 9000);
    EXPECT_EQ(rig.comm.retryInterval(), 3000);
    EXPECT_EQ(rig.comm.broadCastInterval(), 50);
    EXPECT_EQ(rig.comm.FTraceOn, 1);
}

// Two values are accepted before the cancel. The one already written stays in SYSTEM.CFG, and the
// broadcast value reaches the startup values, but the transport keeps its defaults of 800 and 200:
// the intervals are applied only after all four boxes are answered.
TEST(CommTiming, CancelKeepsWhatWasWrittenAndLeavesTheTransport)
{
    TimingRig rig;
    rig.cfg.writeInteger(QStringLiteral("Comm"), QStringLiteral("Clear 64K delay"), 7000);
    ModalScript script({ModalScript::type(QStringLiteral("900")), ModalScript::type(QStringLiteral("70")), ModalScript::cancel()});
    EditCommTiming(rig.cfg, rig.values, rig.comm, rig.language, rig.folder.path());
    EXPECT_TRUE(script.done());
    EXPECT_EQ(rig.cfg.readInteger(QStringLiteral("Comm"), QStringLiteral("Retry delay"), 0), 900);
    EXPECT_EQ(rig.values.broadcastDelay, 70);
    EXPECT_EQ(rig.cfg.readInteger(QStringLiteral("Comm"), QStringLiteral("Clear 64K delay"), 0), 7000);
    EXPECT_EQ(rig.comm.retryInterval(), 800);
    EXPECT_EQ(rig.comm.broadCastInterval(), 200);

    // All four accepted, then No: the trace stays as it was.
    ModalScript again({ModalScript::type(QStringLiteral("100")), ModalScript::type(QStringLiteral("10")),
                       ModalScript::type(QStringLiteral("1000")), ModalScript::type(QStringLiteral("1000")),
                       ModalScript::answer(QMessageBox::No)});
    // The second run goes through every box, so the transport now takes the retry delay, while No
    // leaves the trace off.
    EditCommTiming(rig.cfg, rig.values, rig.comm, rig.language, rig.folder.path());
    EXPECT_TRUE(again.done());
    EXPECT_EQ(rig.comm.retryInterval(), 100);
    EXPECT_EQ(rig.comm.FTraceOn, 0);
}

// A directory named SYSTEM.CFG makes the first write fail. That gives one error message and no
// further boxes, and the transport and trace stay at their defaults.
TEST(CommTiming, AFailedSettingsWriteIsReportedAndEndsTheQuestions)
{
    TimingRig rig;
    // A folder where the settings file should be: no write can replace it.
    ASSERT_TRUE(QDir(rig.folder.path()).mkdir(QStringLiteral("SYSTEM.CFG")));
    QStringList messages;
    ModalScript script({ModalScript::type(QStringLiteral("900")), ModalScript::answer(QMessageBox::Ok, &messages)});
    EditCommTiming(rig.cfg, rig.values, rig.comm, rig.language, rig.folder.path());
    EXPECT_TRUE(script.done());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_FALSE(messages[0].isEmpty());
    EXPECT_EQ(rig.comm.retryInterval(), 800);
    EXPECT_EQ(rig.comm.FTraceOn, 0);
}

// A stored 0 is outside the 50–3000 range, so the box offers 800 instead; answering with empty
// text leaves 800 in the startup values.
TEST(CommTiming, AStoredValueOutsideItsRangeIsOfferedAndKeptAsItsDefault)
{
    TimingRig rig;
    rig.cfg.writeInteger(QStringLiteral("Comm"), QStringLiteral("Retry delay"), 0);
    QStringList shown;
    // The box shows the default in place of the unusable 0; an empty answer (Cancel) keeps
    // the default in use.
    ModalScript first({ModalScript::type(QString(), nullptr, &shown)});
    EditCommTiming(rig.cfg, rig.values, rig.comm, rig.language, rig.folder.path());
    EXPECT_TRUE(first.done());
    EXPECT_EQ(shown, QStringList{QStringLiteral("800")});
    EXPECT_EQ(rig.values.retryDelay, 800);
}
