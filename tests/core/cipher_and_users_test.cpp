// The password cipher and the user store.
#include "core/base/ini_file.h"
#include "core/des_cipher.h"
#include "core/user_store.h"
#include "core/ui/user_grid.h"
#include "test_support.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace tmk;
using testsupport::TempFolder;

TEST(DesCipher, StandardVectorsInBothDirections)
{
    struct Case { const char *key, *plain, *cipher; };
    const Case cases[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
        {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
    };
    for (const Case &c : cases) {
        const QByteArray key = QByteArray::fromHex(c.key);
        const QByteArray plain = QByteArray::fromHex(c.plain);
        EXPECT_EQ(DesEncryptString(plain, key).value().toHex().toUpper(), QByteArray(c.cipher)) << c.key;
        // DesDecryptString drops trailing NUL padding, as the abc case below shows, so a plain
        // block that ends in NUL could not come back whole; for such a block only the encrypt
        // direction is checked.
        if (plain.back() != '\0') {
            EXPECT_EQ(DesDecryptString(QByteArray::fromHex(c.cipher), key), plain);
        }
    }
}

TEST(DesCipher, PaddingBlocksAndTheTrailingNul)
{
    const QByteArray key = "kwimbrat";
    // Empty input gives empty output: no padding block is added for nothing.
    EXPECT_EQ(DesEncryptString("", key).value(), QByteArray());
    // Three bytes are padded up to one 8-byte block, and the decrypt strips the padding again.
    const QByteArray abc = DesEncryptString("abc", key).value();
    EXPECT_EQ(abc.size(), 8);
    EXPECT_EQ(DesDecryptString(abc, key), QByteArray("abc"));
    // Exactly 8 bytes stay one block with no extra padding block, while 9 bytes need two blocks,
    // 16 bytes.
    EXPECT_EQ(DesEncryptString("12345678", key)->size(), 8);
    EXPECT_EQ(DesEncryptString("123456789", key)->size(), 16);
    QString error;
    // A trailing NUL could not be told from padding after decryption, so the encrypt refuses it,
    // returns no value and sets this exact error text.
    EXPECT_FALSE(DesEncryptString(QByteArray("ab\0", 3), key, &error));
    EXPECT_EQ(error, QStringLiteral("Error: the last char is NULL char."));
    const QByteArray middle("a\0b", 3);
    // A NUL inside the text, before its last byte, survives the round trip.
    EXPECT_EQ(DesDecryptString(DesEncryptString(middle, key).value(), key), middle);
    // A rest shorter than a block is ignored; a short key is padded with NUL.
    EXPECT_EQ(DesDecryptString(abc + "1234", key), QByteArray("abc"));
    EXPECT_EQ(DesEncryptString("abc", "kw").value(), DesEncryptString("abc", QByteArray("kw\0\0\0\0\0\0", 8)).value());
    // Key bytes beyond the eighth are ignored, so this equals the cipher made above with the
    // eight-byte key.
    EXPECT_EQ(DesEncryptString("abc", "kwimbratEXTRA").value(), abc);
}

TEST(DesCipher, ProgramKeyIsASettingAndStoredValuesSurviveAnIniFile)
{
    TempFolder dir;
    IniFile cfg(dir.file("SYSTEM.CFG"));
    // With no PasswordKey set, the built-in default key is returned; once the setting is written,
    // it replaces the default.
    EXPECT_EQ(passwordKeyFrom(cfg), QByteArray("kwimbrat"));
    cfg.writeString("Security", "PasswordKey", "otherkey");
    EXPECT_EQ(passwordKeyFrom(cfg), QByteArray("otherkey"));

    // Find a password whose cipher holds a byte that a settings line cannot carry as it is.
    QByteArray password, cipher;
    // Up to 5000 candidate passwords are tried until one enciphers to bytes holding NUL, LF or CR;
    // the ASSERT below fails if none turns up.
    for (int i = 0; i < 5000 && password.isEmpty(); ++i) {
        const QByteArray p = "pw" + QByteArray::number(i);
        const QByteArray c = EncryptPassword(p).value();
        if (c.contains('\0') || c.contains('\n') || c.contains('\r'))
            password = p, cipher = c;
    }
    ASSERT_FALSE(password.isEmpty());
    // storedPassword encodes the cipher into a form a settings line can carry; reading it back
    // through a second IniFile shows the value survives the file itself, not just the copy in
    // memory.
    cfg.writeBytes("FTP", "Pass", storedPassword(password).value());
    IniFile again(dir.file("SYSTEM.CFG"));
    EXPECT_EQ(passwordFromStored(again.readBytes("FTP", "Pass", {})), password);
    EXPECT_EQ(decodeStoredCipher(encodeStoredCipher(cipher)), cipher);
    // The plain byte form of earlier installations is read as it is.
    const QByteArray legacy = EncryptPassword("secret").value();
    // Raw cipher bytes not in the encoded form pass through decodeStoredCipher unchanged, and so
    // does the text with the hex: prefix on the next line.
    EXPECT_EQ(decodeStoredCipher(legacy), legacy);
    EXPECT_EQ(decodeStoredCipher("hex:12345678"), QByteArray("hex:12345678"));
}

namespace {

void writeStore(const TempFolder &dir, const QByteArray &text)
{
    dir.write("UserStore.ini", text);
}

} // namespace

TEST(UserStore, LoadSkipsBlankNamesMergesCaseDuplicatesAndSaveKeepsHigherEntries)
{
    TempFolder dir;
    const QByteArray cipher = encodeStoredCipher(EncryptPassword("pw").value());
    const QByteArray oldCipher = encodeStoredCipher(EncryptPassword("old").value());
    // Count=4 limits the reading to User0 to User3, so User7 is never loaded; User1's name is only
    // spaces and is skipped; ANNA in User3 matches Anna in User0 regardless of case, and the later
    // entry's fields replace the earlier one's while it keeps the first position.
    writeStore(dir, "[Software\\TMK5824\\User]\r\nCount=4\r\n"
                    "[Software\\TMK5824\\User\\User0]\r\nName=Anna\r\nDescription=first\r\nAdmin=0\r\nPassword=" + oldCipher + "\r\n"
                    "[Software\\TMK5824\\User\\User1]\r\nName=  \r\n"
                    "[Software\\TMK5824\\User\\User2]\r\nName=Bob\r\nDescription=clerk\r\nAdmin=0\r\n"
                    "[Software\\TMK5824\\User\\User3]\r\nName=ANNA\r\nDescription=second\r\nAdmin=1\r\nPassword=" + cipher + "\r\n"
                    "[Software\\TMK5824\\User\\User7]\r\nName=Ghost\r\n");
    TUserManager users(dir.file("UserStore.ini"));
    ASSERT_EQ(users.users().size(), 2);
    EXPECT_EQ(users.users()[0].UserName, QStringLiteral("ANNA"));
    EXPECT_EQ(users.users()[0].Description, QStringLiteral("second"));
    EXPECT_EQ(DecryptPassword(users.users()[0].PassWord), QByteArray("pw"));
    EXPECT_TRUE(users.users()[0].IsAdmin);
    // FindUser compares names without regard to case.
    ASSERT_NE(users.FindUser("bob"), nullptr);
    EXPECT_EQ(users.FindUser("carol"), nullptr);

    // Save writes the two users as User0 and User1 with Count=2 and leaves the old User3 section
    // in the file; a reload reads only Count entries, so it still sees two.
    ASSERT_TRUE(users.Save());
    IniFile ini(dir.file("UserStore.ini"));
    EXPECT_EQ(ini.readInteger("Software\\TMK5824\\User", "Count", -1), 2);
    EXPECT_EQ(ini.readString("Software\\TMK5824\\User\\User1", "Name", ""), QStringLiteral("Bob"));
    EXPECT_EQ(ini.readString("Software\\TMK5824\\User\\User3", "Name", ""), QStringLiteral("ANNA")); // left
    TUserManager again(dir.file("UserStore.ini"));
    EXPECT_EQ(again.users().size(), 2);
    // The cipher survives the save and reload byte for byte.
    EXPECT_EQ(again.users()[0].PassWord, users.users()[0].PassWord);
}

TEST(UserStore, StoreIsOwnerOnlyAndCreatedWhenMissing)
{
    TempFolder dir;
    const QString path = dir.file("UserStore.ini");
    // Opening a missing store creates the file with its top section and no users.
    TUserManager users(path);
    EXPECT_TRUE(users.users().isEmpty());
    EXPECT_TRUE(IniFile(path).sectionExists("Software\\TMK5824\\User"));
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    // Only owner bits may be set; ReadUser and WriteUser are allowed in the mask because Qt also
    // reports them when the running user owns the file.
    EXPECT_EQ(QFile::permissions(path) & ~(ownerOnly | QFile::ReadUser | QFile::WriteUser), 0);

    // The file is first opened to group and other readers, so the check after Save shows that Save
    // narrows the permissions again.
    QFile::setPermissions(path, ownerOnly | QFile::ReadGroup | QFile::ReadOther);
    users.users().FindOrAdd("x").PassWord = EncryptPassword("y").value();
    ASSERT_TRUE(users.Save());
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    // The password is stored enciphered, never as the typed text.
    const QByteArray stored = dir.read("UserStore.ini");
    EXPECT_TRUE(stored.contains("Name=x\r\n")) << stored.constData();
    EXPECT_FALSE(stored.contains("=y\r\n")) << stored.constData();
}

TEST(UserStore, DefaultUsersComeFromTheSettings)
{
    TempFolder dir;
    IniFile cfg(dir.file("SYSTEM.CFG"));
    const QString store = dir.file("UserStore.ini");
    // With no Security settings in SYSTEM.CFG, defaultUsersFrom yields an admin and a plain user,
    // and the plain user's password is written enciphered.
    ASSERT_TRUE(WriteDefaultUsers(store, defaultUsersFrom(cfg)));
    TUserManager users(store);
    ASSERT_EQ(users.users().size(), 2);
    EXPECT_EQ(users.users()[0].UserName, QStringLiteral("tmk5824"));
    EXPECT_EQ(users.users()[0].Description, QStringLiteral("system"));
    EXPECT_TRUE(users.users()[0].IsAdmin);
    EXPECT_EQ(users.users()[1].UserName, QStringLiteral("user"));
    EXPECT_FALSE(users.users()[1].IsAdmin);
    EXPECT_EQ(DecryptPassword(users.users()[1].PassWord), QByteArray("7395"));
    const QByteArray stored = dir.read("UserStore.ini");
    EXPECT_TRUE(stored.contains("Name=user\r\n")) << stored.constData();
    EXPECT_FALSE(stored.contains("7395")) << stored.constData();

    // The settings now name the admin and set the plain user's password; Reload rereads the store
    // that the second WriteDefaultUsers call rewrote.
    cfg.writeString("Security", "DefaultAdminUser", "chef");
    cfg.writeString("Security", "DefaultUserPassword", "2468");
    ASSERT_TRUE(WriteDefaultUsers(store, defaultUsersFrom(cfg)));
    users.Reload();
    EXPECT_NE(users.FindUser("CHEF"), nullptr);
    EXPECT_EQ(DecryptPassword(users.FindUser("user")->PassWord), QByteArray("2468"));
}

TEST(UserStore, FillGridShowsOneUserARowBelowTheHeading)
{
    TempFolder dir;
    ASSERT_TRUE(WriteDefaultUsers(dir.file("UserStore.ini"), DefaultUsers()));
    TUserManager users(dir.file("UserStore.ini"));
    // The grid starts with nine rows and a stale cell in the last one; FillGrid sets the row count
    // to four, a heading row, one row per user and an empty last row, so the stale row is cut off.
    QTableWidget grid(9, 2);
    grid.setItem(8, 1, new QTableWidgetItem("stale"));
    FillGrid(users, &grid);
    EXPECT_EQ(grid.rowCount(), 4);
    EXPECT_EQ(grid.item(1, 0)->text(), QStringLiteral("tmk5824"));
    EXPECT_EQ(grid.item(2, 1)->text(), QStringLiteral("user"));
    EXPECT_TRUE(grid.item(3, 0)->text().isEmpty());
}
