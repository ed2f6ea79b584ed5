#pragma once
// A folder the run cannot write in, as a folder without write permission is to a user: while
// the object lives the folder is read-only to everyone (mode 0555). A test run as root, whom
// permissions do not stop, takes an unprivileged user's file rights on its own thread meanwhile
// (setfsuid): the folders the run still writes in are then opened to every user (mode 0777),
// and the files in them it reads or writes must be its own or readable by all.
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/fsuid.h>
#include <unistd.h>

namespace testsupport {

class ReadOnlyFolder {
public:
    ReadOnlyFolder(const QString &folder, const QStringList &writable)
    {
        hold(folder, kReadOnly);
        for (const QString &w : writable)
            hold(w, kOpen);
        if (geteuid() == 0) {
            setfsuid(kNobody);
            m_dropped = setfsuid(uid_t(-1)) == kNobody;
        } else {
            m_dropped = true;
        }
    }
    ~ReadOnlyFolder()
    {
        if (geteuid() == 0)
            setfsuid(0);
        for (const auto &[path, permissions] : m_old)
            QFile::setPermissions(path, permissions);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    // The folder cannot be written: false when the test could not make it so.
    bool holds() const { return m_dropped; }

private:
    static constexpr uid_t kNobody = 65534;
    static constexpr QFile::Permissions kReadOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                                   | QFile::ReadOther | QFile::ExeOther;
    static constexpr QFile::Permissions kOpen = kReadOnly | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;

    void hold(const QString &path, QFile::Permissions permissions)
    {
        m_old.append({path, QFile::permissions(path)});
        QFile::setPermissions(path, permissions);
    }

    QList<std::pair<QString, QFile::Permissions>> m_old;
    bool m_dropped = false;
};

} // namespace testsupport
