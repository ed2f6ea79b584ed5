#pragma once
// Helpers shared by the tests: a private temporary folder per test and file shortcuts.
#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <ostream>

// Readable failure output for Qt texts and bytes.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray &b, std::ostream *os)
{
    *os << '"';
    for (char c : b) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && u != '\\')
            *os << c;
        else {
            static const char hex[] = "0123456789ABCDEF";
            *os << "\\x" << hex[u >> 4] << hex[u & 15];
        }
    }
    *os << '"';
}

namespace testsupport {

class TempFolder {
public:
    TempFolder() : m_dir(QDir::tempPath() + QStringLiteral("/scalesuite-XXXXXX")) {}
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.path() + u'/' + name; }
    void write(const QString &name, const QByteArray &bytes) const;
    QByteArray read(const QString &name) const;

private:
    QTemporaryDir m_dir;
};

// The folder the programs and their data files are built into.
QString programBinDir();
// The source tree (for fixtures).
QString sourceDir();

} // namespace testsupport
