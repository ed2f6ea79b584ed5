#pragma once
// An FTP server for the tests: pyftpdlib on a free loopback port, serving one folder to the user
// "shop" with the password "pw 1".
#include <QProcess>
#include <QString>

// pyftpdlib on a free loopback port, serving one folder to the user "shop" with password
// "pw 1". The server states a wrong size for files named broken*, so a transfer of such a
// file ends short, as a cut connection does.
const char kFtpServer[] = R"(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
auth = DummyAuthorizer()
auth.add_user('shop', 'pw 1', sys.argv[1], perm='elr')
class Handler(FTPHandler):
    def ftp_SIZE(self, path):
        if 'broken' in path:
            self.respond('213 999999')
            return
        return FTPHandler.ftp_SIZE(self, path)
Handler.authorizer = auth
Handler.auth_failed_timeout = 0.1
server = FTPServer(('127.0.0.1', 0), Handler)
print(server.address[1], flush=True)
server.serve_forever()
)";

class FtpServer {
public:
    explicit FtpServer(const QString &root)
    {
        // The system's interpreter has the Debian package; a private one may not.
        // The server looks up its own working folder on every change of folder; an earlier test
        // may have left this process in a folder that is gone by now.
        m_proc.setWorkingDirectory(root);
        for (const QString &python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            m_proc.start(python, {QStringLiteral("-c"), QString::fromLatin1(kFtpServer), root});
            if (m_proc.waitForStarted(10000) && m_proc.waitForReadyRead(20000)) {
                m_port = quint16(m_proc.readLine().trimmed().toUInt());
                if (m_port)
                    return;
            }
            m_proc.kill();
            m_proc.waitForFinished();
        }
    }
    ~FtpServer()
    {
        m_proc.kill();
        m_proc.waitForFinished();
    }
    quint16 port() const { return m_port; }

private:
    QProcess m_proc;
    quint16 m_port = 0;
};
