#pragma once
// One TMK5824 per program folder: the running copy listens on a local socket named after its
// folder, and a second start asks it there to bring its window to the front before it ends.
// The socket carries nothing but the request; whoever can connect to it can only raise a window.
#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

namespace tmk5824 {

// The socket name of the copy running on `folder` (the same for every spelling of the folder).
QString frontRequestName(const QString &folder);

class FrontRequestServer : public QObject {
    Q_OBJECT
public:
    // Listens for `folder`; each request calls `comeForward`. A socket left by a copy that
    // ended without closing it is taken over (the caller holds the folder's instance lock).
    FrontRequestServer(const QString &folder, std::function<void()> comeForward, QObject *parent = nullptr);
    bool listening() const;
    QString error() const { return m_error; }

private:
    QLocalServer *m_server;
    std::function<void()> m_comeForward;
    QString m_error;
};

// Asks the copy running on `folder` to come to the front; false when none answers within
// `waitMs` milliseconds.
bool askRunningCopyToComeForward(const QString &folder, int waitMs = 2000);

} // namespace tmk5824
