/*
 * Keeps the program's users in an INI file: a count in one section and one section per user,
 * numbered from 0, with passwords in encodeStoredCipher's stored form. Load and Save each first
 * make the file owner-only, then open it with IniFile. Load merges the entries below Count into
 * the in-memory list by case-insensitive name; Save writes Count and entries 0 to size - 1 in one
 * update. WriteDefaultUsers writes the two accounts that defaultUsersFrom reads from the system
 * settings.
 */
#include "core/user_store.h"

#include "core/base/files.h"
#include "core/base/rtl.h"
#include "core/des_cipher.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tmk {

namespace {

const QString UserKey = QStringLiteral("Software\\TMK5824\\User");

QString entryKey(int n) { return UserKey + QStringLiteral("\\User") + QString::number(n); }

void writeEntry(IniFile &ini, int n, const QString &name, const QByteArray &cipher, const QString &description,
                bool admin)
{
    const QString key = entryKey(n);
    ini.writeString(key, QStringLiteral("Name"), name);
    ini.writeBytes(key, QStringLiteral("Password"), encodeStoredCipher(cipher));
    ini.writeString(key, QStringLiteral("Description"), description);
    ini.writeBool(key, QStringLiteral("Admin"), admin);
}

// Creates the file owner-only when it is missing and takes group and other rights away from
// an existing one.
void makeOwnerOnly(const QString &path)
{
    // Only a regular file (or the one a link names) is made or changed: what else is there is
    // refused by the settings writer, with its name.
    QString target;
    if (!files::checkWritable(path, &target))
        return;
    // O_NOFOLLOW makes the open fail if the resolved target is itself a link. Mode 0600 applies
    // only when the file is created.
    const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    struct stat st {};
    // The mode is tested on the opened descriptor, so it is the opened file's mode that is checked
    // and changed. Any bit beyond owner read and write brings it to 0600, e.g. 0644 & 07777 &
    // ~0600 = 0044 is non-zero.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777 & ~0600) != 0)
        ::fchmod(fd, 0600);
    ::close(fd);
}

// The first user whose name equals `name` without regard to case, or the list's end.
template <typename Users>
auto findNamed(Users &users, const QString &name)
{
    return std::find_if(users.begin(), users.end(),
                        [&](const TUserInfo &u) { return u.UserName.compare(name, Qt::CaseInsensitive) == 0; });
}

} // namespace

TUserInfo &TUserInfos::FindOrAdd(const QString &name)
{
    auto it = findNamed(*this, name);
    if (it == end()) {
        append(TUserInfo());
        it = end() - 1;
    }
    // The name is set even on a match, so the spelling from the later entry replaces the earlier
    // one.
    it->UserName = name;
    return *it;
}

TUserManager::TUserManager(const QString &storePath) : m_path(storePath)
{
    Load();
}

QString TUserManager::defaultPath(const QString &programFolder)
{
    return programFolder + QStringLiteral("/UserStore.ini");
}

void TUserManager::Load()
{
    makeOwnerOnly(m_path);
    IniFile ini(m_path);
    m_readError = ini.readError();
    if (!ini.sectionExists(UserKey))
        ini.writeInteger(UserKey, QStringLiteral("Count"), 0);
    const int count = ini.readInteger(UserKey, QStringLiteral("Count"), 0);

    // The entries below Count that exist, in number order (a huge Count costs nothing).
    static const QRegularExpression entryName(
        QStringLiteral("^Software\\\\TMK5824\\\\User\\\\User(\\d{1,9})$"), QRegularExpression::CaseInsensitiveOption);
    QList<int> numbers;
    for (const QString &section : ini.readSections()) {
        // Only numbers below Count are kept, and the loop runs over the sections present, not up
        // to Count. Duplicates are dropped after sorting, e.g. User01 and User1 both give 1, and
        // entryKey(1) reads only User1.
        const auto m = entryName.match(section);
        if (m.hasMatch() && m.captured(1).toInt() < count)
            numbers.append(m.captured(1).toInt());
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

    for (int n : numbers) {
        const QString key = entryKey(n);
        const QString name = ini.readString(key, QStringLiteral("Name"), QString());
        // A name seen in two entries merges into one user, with the later entry's fields winning.
        if (rtl::trim(name).isEmpty())
            continue;
        TUserInfo &u = m_users.FindOrAdd(name);
        u.Description = ini.readString(key, QStringLiteral("Description"), QString());
        u.PassWord = decodeStoredCipher(ini.readBytes(key, QStringLiteral("Password"), QByteArray()));
        u.IsAdmin = ini.readBool(key, QStringLiteral("Admin"), false);
    }
}

bool TUserManager::Save(QString *error)
{
    makeOwnerOnly(m_path);
    IniFile ini(m_path);
    ini.beginUpdate();
    // Sections numbered at or above the new Count stay in the file, but Load ignores them.
    ini.writeInteger(UserKey, QStringLiteral("Count"), int(m_users.size()));
    for (int n = 0; n < m_users.size(); ++n) {
        const TUserInfo &u = m_users[n];
        writeEntry(ini, n, u.UserName, u.PassWord, u.Description, u.IsAdmin);
    }
    // The error text is passed back only when the caller gave a place for it.
    if (!ini.endUpdate()) {
        if (error)
            *error = ini.lastError();
        return false;
    }
    return true;
}

const TUserInfo *TUserManager::FindUser(const QString &name) const
{
    const auto it = findNamed(m_users, name);
    return it == m_users.cend() ? nullptr : &*it;
}

DefaultUsers defaultUsersFrom(const IniFile &systemCfg)
{
    const QString section = QStringLiteral("Security");
    DefaultUsers d;
    d.adminName = systemCfg.readString(section, QStringLiteral("DefaultAdminUser"), d.adminName);
    d.userName = systemCfg.readString(section, QStringLiteral("DefaultUser"), d.userName);
    d.password = systemCfg.readBytes(section, QStringLiteral("DefaultUserPassword"), d.password);
    return d;
}

bool WriteDefaultUsers(const QString &storePath, const DefaultUsers &defaults, QString *error)
{
    // The password is enciphered before anything is written, so a refused password leaves the file
    // untouched.
    const auto cipher = EncryptPassword(defaults.password);
    if (!cipher) {
        if (error)
            *error = QStringLiteral("The default password cannot end with a NUL character.");
        return false;
    }
    makeOwnerOnly(storePath);
    IniFile ini(storePath);
    ini.beginUpdate();
    ini.writeInteger(UserKey, QStringLiteral("Count"), 2);
    const struct { QString name, description; bool admin; } accounts[] = {
        {defaults.adminName, QStringLiteral("system"), true},
        {defaults.userName, QStringLiteral("user"), false},
    };
    for (int n = 0; n < 2; ++n)
        writeEntry(ini, n, accounts[n].name, *cipher, accounts[n].description, accounts[n].admin);
    if (!ini.endUpdate()) {
        if (error)
            *error = ini.lastError();
        return false;
    }
    return true;
}

} // namespace tmk
