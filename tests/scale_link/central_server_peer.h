#pragma once
// A central server on loopback for the tests: answers the PLU request with a script of byte
// chunks (so messages can arrive split or several at once), answers each sale unless told to
// keep silent, and keeps every message the program sent.
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

class CentralServerPeer : public QObject {
public:
    CentralServerPeer()
    {
        m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_client = m_server.nextPendingConnection();
            ++connections;
            QObject::connect(m_client, &QTcpSocket::readyRead, this, [this] { onRead(); });
            QObject::connect(m_client, &QTcpSocket::disconnected, this, [this] {
                onRead();
                closed = true;
            });
        });
    }

    quint16 port() const { return m_server.serverPort(); }

    static QByteArray message(int command, const QByteArray &text)
    {
        return QByteArray::number(text.size() + 8).rightJustified(4, ' ') + QByteArray::number(command).rightJustified(4, ' ') + text;
    }

    // Sent one chunk at a time, a few milliseconds apart, after the PLU request.
    QList<QByteArray> pluChunks;
    bool answerSales = true;
    QList<QByteArray> received;
    int connections = 0;
    bool closed = false; // the program closed the connection

private:
    void onRead()
    {
        m_buffer += m_client->readAll();
        while (m_buffer.size() >= 8) {
            const int length = m_buffer.left(4).trimmed().toInt();
            if (length < 8 || m_buffer.size() < length)
                return;
            const QByteArray msg = m_buffer.left(length);
            m_buffer.remove(0, length);
            received << msg;
            const int command = msg.mid(4, 4).trimmed().toInt();
            if (command == 201)
                sendChunks(0);
            else if (command == 210 && answerSales)
                m_client->write(message(211, "OK"));
        }
    }

    void sendChunks(int i)
    {
        if (i >= pluChunks.size())
            return;
        m_client->write(pluChunks[i]);
        m_client->flush();
        QTimer::singleShot(15, this, [this, i] { sendChunks(i + 1); });
    }

    QTcpServer m_server;
    QTcpSocket *m_client = nullptr;
    QByteArray m_buffer;
};
