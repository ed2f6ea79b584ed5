#pragma once
// An FTP server for the tests: pyftpdlib on a free loopback port, serving one folder to the user
// "shop" with the password "pw 1".
#include <QProcess>
#include <QString>

// pyftpdlib on a free loopback port, serving one folder to the user "shop" with password
// "pw 1". The server states a wrong size for files named broken*, so a transfer of such a
// file ends short, as a cut connection does, and states no size for files named nosize*. For
// files named short* it gives 100000 bytes, in its answer to SIZE and when it sends the file,
// and sends the file as it is (shorter) with a plain end of transfer; for files named sizeonly*
// it gives 100000 bytes in its answer to SIZE only (in either type) and nothing when it sends. A
// file beside which a file <name>.size stands is given in the answer to SIZE the number that file
// holds (the length of the whole file on a server whose transfer then stops short); one beside
// which <name>.announce stands is sent with that number of bytes named as the transfer starts
// ("150 Opening data connection (33050 bytes)."). With a rate
// given, every transfer goes out at that many bytes a second, in pieces of 512.
const char kFtpServer[] = R"(
import os
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer
auth = DummyAuthorizer()
auth.add_user('shop', 'pw 1', sys.argv[1], perm='elr')
class Handler(FTPHandler):
    def ftp_SIZE(self, path):
        if 'broken' in path:
            self.respond('213 999999')
            return
        if 'nosize' in path:
            self.respond('502 Command not implemented.')
            return
        if 'short' in path or 'sizeonly' in path:
            self.respond('213 100000')
            return
        if os.path.isfile(path + '.size'):
            with open(path + '.size') as stated:
                self.respond('213 ' + stated.read().strip())
            return
        return FTPHandler.ftp_SIZE(self, path)
    def ftp_RETR(self, file, *rest):
        self.announce = '100000' if 'short' in file else None
        if os.path.isfile(file + '.announce'):
            with open(file + '.announce') as stated:
                self.announce = stated.read().strip()
        return FTPHandler.ftp_RETR(self, file, *rest)
    def respond(self, resp, *rest, **named):
        if getattr(self, 'announce', None) and resp[:3] in ('150', '125'):
            resp = resp[:3] + ' Opening data connection (' + self.announce + ' bytes).'
            self.announce = None
        return FTPHandler.respond(self, resp, *rest, **named)
Handler.authorizer = auth
if len(sys.argv) > 2 and int(sys.argv[2]) > 0:
    class Slow(ThrottledDTPHandler):
        ac_out_buffer_size = 512
    Slow.write_limit = int(sys.argv[2])
    Handler.dtp_handler = Slow
Handler.auth_failed_timeout = 0.1
server = FTPServer(('127.0.0.1', 0), Handler)
print(server.address[1], flush=True)
server.serve_forever()
)";

class FtpServer {
public:
    // `bytesPerSecond` > 0 slows every transfer to that rate.
    explicit FtpServer(const QString &root, int bytesPerSecond = 0)
    {
        // The system's interpreter has the Debian package; a private one may not.
        // The server looks up its own working folder on every change of folder; an earlier test
        // may have left this process in a folder that is gone by now.
        m_proc.setWorkingDirectory(root);
        for (const QString &python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            m_proc.start(python, {QStringLiteral("-c"), QString::fromLatin1(kFtpServer), root,
                                  QString::number(bytesPerSecond)});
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
