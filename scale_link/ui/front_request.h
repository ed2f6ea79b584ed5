#pragma once
// One TMK5824 per program folder: the running copy listens for notices of its folder, and a
// second start tells it there to bring its window to the front before it ends. The notice
// carries nothing but the request; whoever can send it can only raise a window.
#include "core/ui/ui_routines.h"

#include <QObject>
#include <QString>
#include <functional>

namespace tmk {
class NoticeListener;
}

namespace tmk5824 {

// The notice folder of the copy running on `folder` (the same for every spelling of the folder).
QString frontRequestFolder(const QString &folder);

class FrontRequestServer : public QObject {
    Q_OBJECT
public:
    // Listens for `folder`; each request calls `comeForward`. Each copy has a socket of its
    // own, so a copy never takes over another's.
    FrontRequestServer(const QString &folder, std::function<void()> comeForward, QObject *parent = nullptr);
    // The socket goes, and the request folder of the program folder with it when nothing else
    // is left there: folders of program folders used once do not pile up in the notice folder.
    ~FrontRequestServer() override;
    bool listening() const { return m_listening; }
    QString error() const { return m_error; }

private:
    tmk::NoticeListener *m_listener;
    QString m_requestFolder;
    bool m_listening = false;
    QString m_error;
};

// The box a second start on `folder` shows before it ends, titled and worded in the language
// of the folder's language file (`languageSuffix` as the running copy uses it).
struct SecondStartBox {
    QString title;
    QString text;
    // A notice, no error: the running copy comes to the front instead.
    tmk::MsgDlgType type = tmk::MsgDlgType::Information;
};
SecondStartBox secondStartBox(const QString &folder, const QString &languageSuffix);

// Asks the copy running on `folder` to come to the front; false when none takes the request
// within `waitMs` milliseconds.
bool askRunningCopyToComeForward(const QString &folder, int waitMs = 2000);

} // namespace tmk5824
