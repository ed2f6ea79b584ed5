#pragma once
// Notices between our own programs of one user: a program tells every program that listens
// under a word (for example "TMK5824" after a PLU or price update) with two numbers, as a
// registered window message sent to all top-level windows did on Windows.
//
// Each listener has a local socket of its own in the notice folder (made in the user's runtime
// folder, only the user may enter it); a notice is one line "word wparam lparam" written to
// every socket found there. A listener's socket that nobody listens on any more (its program
// ended) is removed by the next notice; nothing else in the folder is touched. The notice
// folder, and a folder in it, is never followed through a link, must be the user's own, and is
// made when missing without changing anything that was there. Sockets are reached through the
// open folder, so their paths stay short however deep the folder lies.
#include <QList>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace tmk {

// <runtime folder>/scalesuite-notices, or the folder in SCALESUITE_NOTICE_DIR when set.
QString noticeFolder();

class NoticeListener : public QObject {
    Q_OBJECT
public:
    explicit NoticeListener(QString word, QString folder = noticeFolder(), QObject *parent = nullptr);
    ~NoticeListener() override;

    // Opens the listener's socket; false with *error (the folder or socket and why) when it
    // cannot.
    bool listen(QString *error = nullptr);
    QString socketPath() const;

signals:
    void noticed(qint64 wParam, qint64 lParam);

private:
    void readFrom(QLocalSocket *socket);
    QString socketName() const;

    QString m_word;
    QString m_folder;
    int m_dirFd = -1;   // the notice folder, open while the socket is there
    QLocalServer *m_server = nullptr;
};

// Tells every listener of the folder; the number of listeners reached (0 when the folder is not
// there or cannot be used). Each one is given at most `timeoutMs` to take the line and the whole
// call waits at most `totalMs`, so hung programs cannot hold the caller long: the listeners not
// tried when that time is up are counted in *untried.
int sendNotice(const QString &word, qint64 wParam, qint64 lParam, const QString &folder = noticeFolder(),
               int timeoutMs = 500, int totalMs = 2000, int *untried = nullptr);

} // namespace tmk
