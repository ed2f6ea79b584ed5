#include "app_notice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace tmk {

namespace {
const QString kPrefix = QStringLiteral("notice-");
}

QString noticeFolder()
{
    const QString over = qEnvironmentVariable("SCALESUITE_NOTICE_DIR");
    if (!over.isEmpty())
        return over;
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return base + QStringLiteral("/scalesuite-notices");
}

NoticeListener::NoticeListener(QString word, QString folder, QObject *parent)
    : QObject(parent), m_word(std::move(word)), m_folder(std::move(folder))
{
}

NoticeListener::~NoticeListener()
{
    if (m_server)
        m_server->close();
}

QString NoticeListener::socketPath() const
{
    return m_folder + u'/' + kPrefix + QString::number(QCoreApplication::applicationPid()) + u'-'
           + QString::number(quintptr(this), 16);
}

bool NoticeListener::listen(QString *error)
{
    if (!QDir().mkpath(m_folder)
        || !QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        if (error)
            *error = QStringLiteral("%1: cannot be made").arg(m_folder);
        return false;
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath());
    if (!m_server->listen(socketPath())) {
        if (error)
            *error = m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *s = m_server->nextPendingConnection()) {
            connect(s, &QLocalSocket::readyRead, this, [this, s] { readFrom(s); });
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            readFrom(s);
        }
    });
    return true;
}

void NoticeListener::readFrom(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        const QList<QByteArray> parts = socket->readLine(256).trimmed().split(' ');
        if (parts.size() == 3 && QString::fromUtf8(parts[0]) == m_word)
            emit noticed(parts[1].toLongLong(), parts[2].toLongLong());
    }
}

int sendNotice(const QString &word, qint64 wParam, qint64 lParam, const QString &folder, int timeoutMs)
{
    const QByteArray line = word.toUtf8() + ' ' + QByteArray::number(wParam) + ' ' + QByteArray::number(lParam) + '\n';
    int reached = 0;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({kPrefix + u'*'}, QDir::System | QDir::Files)) {
        const QString path = dir.filePath(name);
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(timeoutMs)) {
            if (socket.error() == QLocalSocket::ConnectionRefusedError)
                QFile::remove(path);   // its program has ended
            continue;
        }
        socket.write(line);
        if (socket.waitForBytesWritten(timeoutMs))
            ++reached;
        socket.disconnectFromServer();
    }
    return reached;
}

} // namespace tmk
