#include "front_request.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace tmk5824 {

namespace {
const QByteArray kRequest = "front\n";
}

QString frontRequestName(const QString &folder)
{
    QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Socket names are short: a digest of the folder stands for it.
    const QByteArray digest = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex().left(20);
    return QStringLiteral("TMK5824-") + QString::fromLatin1(digest);
}

FrontRequestServer::FrontRequestServer(const QString &folder, std::function<void()> comeForward, QObject *parent)
    : QObject(parent), m_server(new QLocalServer(this)), m_comeForward(std::move(comeForward))
{
    const QString name = frontRequestName(folder);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        QLocalServer::removeServer(name);
        if (!m_server->listen(name))
            m_error = m_server->errorString();
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *s = m_server->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                // Only the request itself counts; anything else is dropped with the connection.
                const QByteArray got = s->read(kRequest.size());
                if (got == kRequest && m_comeForward)
                    m_comeForward();
                s->disconnectFromServer();
            });
        }
    });
}

bool FrontRequestServer::listening() const
{
    return m_server->isListening();
}

bool askRunningCopyToComeForward(const QString &folder, int waitMs)
{
    QLocalSocket s;
    s.connectToServer(frontRequestName(folder));
    if (!s.waitForConnected(waitMs))
        return false;
    s.write(kRequest);
    if (!s.waitForBytesWritten(waitMs))
        return false;
    // What was written is the running copy's to read, even after this end has closed.
    s.disconnectFromServer();
    return true;
}

} // namespace tmk5824
