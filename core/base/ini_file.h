#pragma once
// INI settings files as the programs share them (SYSTEM.CFG, link-side files, language files).
// Section and key names match without regard to case and are kept as written; every write
// reaches the disk at once (atomic replace under a lock) and keeps the file's other lines,
// order and comments; a read re-parses the file only when it changed on disk. Objects on the
// same file inside one process share one parsed copy, so they see each other's writes at once.
#include "files.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace tmk {

class IniDocument;

class IniFile {
public:
    // The file is read within the bound of a settings file (settingsBound), or within `bound`
    // for an INI file of another kind (a language file, a message table); objects on one file
    // share the bound last given.
    explicit IniFile(const QString &path);
    IniFile(const QString &path, const files::ReadBound &bound);
    // SYSTEM.CFG, the largest settings file, holds some 300 keys (about 10 KB): 1 MB. A text
    // bound: a file with NUL bytes (outside UTF-16) is not read, told, and never written over.
    static files::ReadBound settingsBound();
    ~IniFile();
    IniFile(const IniFile &) = delete;
    IniFile &operator=(const IniFile &) = delete;

    QString fileName() const { return m_path; }

    // Texts are converted between the ANSI code page and Unicode; names may hold any text.
    QString readString(const QString &section, const QString &key, const QString &def) const;
    QByteArray readBytes(const QString &section, const QString &key, const QByteArray &def) const;
    // A value that is not a whole number (see rtl::tryStrToInt) reads as the default.
    int readInteger(const QString &section, const QString &key, int def) const;
    // On for any non-zero number; a missing or non-number value reads as the default.
    bool readBool(const QString &section, const QString &key, bool def) const;
    double readFloat(const QString &section, const QString &key, double def) const;

    // Each write replaces the file at once. Returns false when the file could not be written.
    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeBytes(const QString &section, const QString &key, const QByteArray &value);
    bool writeInteger(const QString &section, const QString &key, int value);
    bool writeBool(const QString &section, const QString &key, bool value); // "1" / "0"
    bool writeFloat(const QString &section, const QString &key, double value);

    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;
    QStringList readSection(const QString &section) const;          // key names in file order
    QStringList readSections() const;                               // section names in file order
    QStringList readSectionValues(const QString &section) const;    // "key=value" lines
    bool eraseSection(const QString &section);
    bool deleteKey(const QString &section, const QString &key);

    // Writes between beginUpdate() and endUpdate() are held in memory (readers in this process
    // see them) and reach the disk with one replace at endUpdate().
    void beginUpdate();
    bool endUpdate();
    bool lastWriteFailed() const { return m_lastWriteFailed; }
    // Why the file was not read ("<file> is not a regular file ..."), empty when it was read or
    // is not there. A file that was not read reads as empty and is never written over: every
    // write fails with this reason.
    QString readError() const;
    QString lastError() const;

private:
    QString m_path;
    std::shared_ptr<IniDocument> m_doc;
    bool m_lastWriteFailed = false;
};

} // namespace tmk
