#pragma once
// Running the flash tool's worker jobs from a test: a worker in its own program folder, and a
// job started with a condition under which the test presses Cancel.
#include "test_support.h"

#include "printer_flash/comm_thread.h"

#include "core/base/event_wait.h"

#include <QElapsedTimer>
#include <functional>

namespace testsupport {

struct WorkerRig {
    TempFolder folder;
    romflash::TCommThread worker{folder.path()};

    // Starts the job, presses Cancel once `cancelWhen` holds, and returns the error code when
    // the job has ended (-1 when it did not end within a minute).
    int runCancelling(int code, const std::function<bool()> &cancelWhen, qint64 first = 0, qint64 second = 0)
    {
        bool finished = false;
        QObject context;
        QObject::connect(&worker, &romflash::TCommThread::jobFinished, &context, [&] { finished = true; });
        worker.StartJob(code, first, second);
        QElapsedTimer clock;
        clock.start();
        bool cancelled = false;
        while (!finished && clock.elapsed() < 60000) {
            if (!cancelled && cancelWhen()) {
                worker.Cancel();
                cancelled = true;
            }
            tmk::delayMs(5);
        }
        return finished ? worker.errorCode() : -1;
    }

    QString debugLog() const { return QString::fromUtf8(folder.read(QStringLiteral("debug.log"))); }
};

} // namespace testsupport
