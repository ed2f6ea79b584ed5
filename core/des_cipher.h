#pragma once
// The password cipher: DES (FIPS 46-3) on byte strings in electronic-codebook mode, the text
// padded with NUL bytes to whole blocks, and the program key in front of it for the stored
// passwords (user store, FTP password, unlock PINs).
//
// The program key is a setting of the installation (default "kwimbrat", so that passwords
// stored by earlier installations still decipher). With a key that every installation shares,
// the cipher keeps a password from being read at a glance; it does not protect it from anyone
// who has the program. The files that hold such values must be readable by their owner only.
#include "core/base/ini_file.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace tmk {

// Enciphers the text with the first 8 bytes of the key (shorter keys padded with NUL). An empty
// text gives an empty result; a text whose last byte is NUL is refused (nullopt, *error set to
// "Error: the last char is NULL char."), since deciphering could not give that NUL back.
std::optional<QByteArray> DesEncryptString(const QByteArray &plain, const QByteArray &key,
                                           QString *error = nullptr);
// Deciphers every whole 8-byte block (a shorter rest is ignored) and removes trailing NUL bytes.
QByteArray DesDecryptString(const QByteArray &cipher, const QByteArray &key);

// The program key: SYSTEM.CFG [Security] PasswordKey, default "kwimbrat".
QByteArray passwordKeyFrom(const IniFile &systemCfg);
// The process-wide program key, set at start-up before the first password is handled.
QByteArray passwordKey();
void setPasswordKey(const QByteArray &key);

// DES with the program key. EncryptPassword gives nullopt only for a text ending in NUL.
std::optional<QByteArray> EncryptPassword(const QByteArray &password);
QByteArray DecryptPassword(const QByteArray &cipher);

// Cipher bytes may take any value, which a settings value cannot hold (NUL, line breaks).
// Stored form: "hex:" and the bytes in upper-case hexadecimal. Values written by earlier
// installations in the plain byte form (a multiple of 8 bytes) are read as they are.
QByteArray encodeStoredCipher(const QByteArray &cipher);
QByteArray decodeStoredCipher(const QByteArray &stored);

// A password as a settings value holds it (EncryptPassword, then the stored form), and back.
std::optional<QByteArray> storedPassword(const QByteArray &password);
QByteArray passwordFromStored(const QByteArray &stored);

} // namespace tmk
