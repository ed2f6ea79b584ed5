#pragma once
// Language files: the user-interface texts of a program in an INI file named after the
// program (product word + suffix + ".lng"). Section [Strings] holds texts by identifier; one
// section per form holds its captions and hints (translated by core/ui/translate_form.h).
// Line breaks are stored as the two-character escapes "\r" and "\n". Texts are format
// patterns from an editable file: format them only through LangFmt (rtl::format).
#include "core/base/ini_file.h"
#include "core/base/rtl.h"

#include <QString>
#include <span>

namespace tmk {

// Every CR becomes the two characters \r and every LF \n; Unescape is the reverse.
QString EscapeLineBreaks(const QString &text);
QString UnescapeLineBreaks(const QString &text);

// One built-in default text. The texts are UTF-8 and already escaped.
struct LanguageDefault {
    const char *section;
    const char *key;
    const char *english;
    const char *chinese;
};

// The Chinese texts are chosen when the suffix is empty or "_CN" without regard to case.
bool isChineseSuffix(const QString &suffix);

// A language suffix comes from the settings file and becomes part of a file name in the
// program folder: one holding a path separator, "..", or a NUL names no such file.
bool isSafeLanguageSuffix(const QString &suffix);
// The suffix as written when it is safe, "_en" (the default language) otherwise.
QString safeLanguageSuffix(const QString &suffix);

class LanguageFile {
public:
    // program folder + product word + suffix + ".lng", found without regard to case; an unsafe
    // suffix gives the file of the default suffix "_en".
    LanguageFile(const QString &programFolder, const QString &productWord, const QString &suffix);
    explicit LanguageFile(const QString &path);

    QString path() const { return m_ini.fileName(); }
    IniFile &ini() { return m_ini; }
    const IniFile &ini() const { return m_ini; }

    // The text of the identifier in [Strings], unescaped; the identifier itself when missing.
    QString LangStr(const QString &id) const;
    // LangStr(id) used as a format pattern. A pattern that does not fit the arguments is
    // returned as it stands (and *ok is false); it never crashes.
    QString LangFmt(const QString &id, std::initializer_list<rtl::FmtArg> args, bool *ok = nullptr) const;
    // [section] key unescaped, `current` when missing.
    QString text(const QString &section, const QString &key, const QString &current) const;

    // Completes the file from the table, in table order: every key whose value is empty after
    // trimming blanks gets the Chinese or English text (even an empty one), chosen by the
    // suffix. Chinese texts are written in GBK (no other code page holds them), English ones in
    // the process code page. One replace of the file. Returns false when it could not be written.
    bool SeedLanguageDefaults(const QString &suffix, std::span<const LanguageDefault> table);

private:
    IniFile m_ini;
};

} // namespace tmk
