#pragma once
// The user store: the program's users (name, enciphered password, description, administrator
// flag) in an INI file of our own that keeps the key tree of the original store:
//   [Software\TMK5824\User]          Count
//   [Software\TMK5824\User\User<n>]  Name, Password, Description, Admin ("1" / "0")
// The file is readable and writable by its owner only; passwords are only ever kept
// enciphered (EncryptPassword), in the stored form of encodeStoredCipher.
#include "core/base/ini_file.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace tmk {

struct TUserInfo {
    QString UserName;
    QByteArray PassWord;     // enciphered with EncryptPassword
    bool IsAdmin = false;
    QString Description;
};

// The users in load order.
class TUserInfos : public QList<TUserInfo> {
public:
    // The user of that name (case ignored), appended when missing; its name set to `name`.
    TUserInfo &FindOrAdd(const QString &name);
};

class TUserManager {
public:
    // Opens the store file (created owner-only when missing) and loads it.
    explicit TUserManager(const QString &storePath);

    // Program folder + "UserStore.ini".
    static QString defaultPath(const QString &programFolder);

    // Reads the store into the users: users of the same name are updated, others appended,
    // users not in the store stay. Entries whose name is blank and entries at or above Count
    // are ignored.
    void Load();
    void Reload() { Load(); }
    // Writes Count and User0 .. User<Count-1>; entries of higher numbers are left as they are.
    bool Save(QString *error = nullptr);
    bool SaveUsers(QString *error = nullptr) { return Save(error); }

    // The first user whose name equals `name` without regard to case, or nullptr.
    const TUserInfo *FindUser(const QString &name) const;

    TUserInfos &users() { return m_users; }
    const TUserInfos &users() const { return m_users; }
    QString path() const { return m_path; }
    // Why the store was not read at the last Load ("<file> is not a regular file ..."), empty
    // when it was or is not there. A store that was not read is never written over.
    QString readError() const { return m_readError; }

private:
    QString m_path;
    TUserInfos m_users;
    QString m_readError;
};

// The two accounts the start-up restores for one market: names and password are settings of
// the installation, SYSTEM.CFG [Security] DefaultAdminUser ("tmk5824"), DefaultUser ("user")
// and DefaultUserPassword ("7395").
struct DefaultUsers {
    QString adminName = QStringLiteral("tmk5824");
    QString userName = QStringLiteral("user");
    QByteArray password = "7395";
};
DefaultUsers defaultUsersFrom(const IniFile &systemCfg);

// Writes Count 2, User0 = the administrator ("system", Admin 1) and User1 = the user ("user",
// Admin 0), both with the default password enciphered. Other entries are left as they are.
bool WriteDefaultUsers(const QString &storePath, const DefaultUsers &defaults, QString *error = nullptr);

} // namespace tmk
