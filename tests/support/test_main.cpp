// Test entry point: a QApplication on the offscreen platform so that forms, timers and
// sockets work in every test binary, and the closer of modal windows left by a failed check.
#include <QApplication>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>

namespace {

// A test that drives a modal window closes it from a timer callback; a check that fails there
// (or before the window opened) leaves the callback early and the window waits for ever. From a
// test's first failed check to its end, every modal window and popup that is open is therefore
// closed: a dialog is rejected, and hidden if it is still open at the next look (one that asks
// before it closes, say). The test then runs to its end and fails in seconds.
class ModalCloser : public ::testing::EmptyTestEventListener {
public:
    ModalCloser()
    {
        m_timer.setInterval(100);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { closeOne(); });
    }

    void OnTestStart(const ::testing::TestInfo &) override { m_armed = false; }

    void OnTestPartResult(const ::testing::TestPartResult &result) override
    {
        if (!result.failed() || m_armed.exchange(true))
            return;
        // A check may fail on another thread; the timer is the main thread's.
        QMetaObject::invokeMethod(&m_timer, [this] { m_timer.start(); });
    }

    void OnTestEnd(const ::testing::TestInfo &) override
    {
        m_timer.stop();
        m_armed = false;
        m_tried.clear();
    }

private:
    void closeOne()
    {
        QWidget *w = QApplication::activePopupWidget();
        if (!w)
            w = QApplication::activeModalWidget();
        if (!w)
            return;
        const bool triedBefore = m_tried.contains(w);
        if (!triedBefore)
            m_tried << w;
        // From an event of its own: closing may open a further window, and a timer does not
        // fire again while its handler runs.
        QTimer::singleShot(0, w, [w, triedBefore] {
            auto *dialog = qobject_cast<QDialog *>(w);
            if (triedBefore)
                w->hide();
            else if (dialog)
                dialog->reject();
            else
                w->close();
        });
    }

    QTimer m_timer;
    std::atomic<bool> m_armed{false};
    QList<QPointer<QWidget>> m_tried;   // rejected or closed once already
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::TestEventListeners &listeners = ::testing::UnitTest::GetInstance()->listeners();
    auto *closer = new ModalCloser;
    listeners.Append(closer);
    const int result = RUN_ALL_TESTS();
    delete listeners.Release(closer);   // before the application goes
    return result;
}
