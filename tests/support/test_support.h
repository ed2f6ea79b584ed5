#pragma once
// Helpers shared by the tests: a private temporary folder per test and file shortcuts.
#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <ostream>

// Readable failure output for Qt texts and bytes. A long value shows its start, its end and its
// size, so a failed comparison of megabytes ends at once instead of printing them all.
inline void PrintTo(const QString &s, std::ostream *os)
{
    constexpr qsizetype kShown = 2048;
    if (s.size() <= kShown) {
        *os << '"' << s.toStdString() << '"';
        return;
    }
    *os << '"' << s.left(kShown / 2).toStdString() << "\"...\"" << s.right(kShown / 4).toStdString() << "\" ("
        << s.size() << " characters)";
}
inline void PrintTo(const QByteArray &b, std::ostream *os)
{
    constexpr qsizetype kShown = 2048;
    const auto escaped = [os](QByteArrayView part) {
        static const char hex[] = "0123456789ABCDEF";
        for (char c : part) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (u >= 0x20 && u < 0x7F && u != '\\')
                *os << c;
            else
                *os << "\\x" << hex[u >> 4] << hex[u & 15];
        }
    };
    *os << '"';
    if (b.size() <= kShown) {
        escaped(b);
        *os << '"';
        return;
    }
    escaped(QByteArrayView(b).first(kShown / 2));
    *os << "\"...\"";
    escaped(QByteArrayView(b).last(kShown / 4));
    *os << "\" (" << b.size() << " bytes)";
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
