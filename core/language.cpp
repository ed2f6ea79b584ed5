/*
 * Reads language INI files and fills in their missing texts. The constructor finds the file
 * without regard to case, from the folder, the product word and a checked suffix. LangStr and text
 * read values and undo the line-break escapes; a missing value gives the identifier or the given
 * current text instead. LangFmt formats a text, and LangFmtOr falls back to an English pattern.
 * SeedLanguageDefaults writes the missing entries from a built-in table in one update.
 */
#include "language.h"
#include "lang_fmt.h"
#include "core/base/ansi_codec.h"
#include "core/base/files.h"
#include "core/file_kinds.h"

namespace tmk {

QString EscapeLineBreaks(const QString &text)
{
    QString out = text;
    // For example, a CR LF pair becomes the four characters backslash, r, backslash, n.
    out.replace(u'\r', QLatin1String("\\r")).replace(u'\n', QLatin1String("\\n"));
    return out;
}

QString UnescapeLineBreaks(const QString &text)
{
    QString out = text;
    out.replace(QLatin1String("\\r"), QLatin1String("\r")).replace(QLatin1String("\\n"), QLatin1String("\n"));
    return out;
}

bool isChineseSuffix(const QString &suffix)
{
    // An empty suffix also chooses the Chinese texts.
    return suffix.isEmpty() || suffix.compare(QLatin1String("_CN"), Qt::CaseInsensitive) == 0;
}

bool isSafeLanguageSuffix(const QString &suffix)
{
    return !suffix.contains(u'/') && !suffix.contains(u'\\') && !suffix.contains(QLatin1String(".."))
           && !suffix.contains(QChar(0));
}

QString safeLanguageSuffix(const QString &suffix)
{
    return isSafeLanguageSuffix(suffix) ? suffix : QStringLiteral("_en");
}

LanguageFile::LanguageFile(const QString &programFolder, const QString &productWord, const QString &suffix)
    : m_ini(files::findNoCase(programFolder, productWord + safeLanguageSuffix(suffix) + QStringLiteral(".lng")),
            kinds::languageFile())
{
}

LanguageFile::LanguageFile(const QString &path) : m_ini(path, kinds::languageFile()) {}

QString LanguageFile::LangStr(const QString &id) const
{
    // The identifier is also the default value, so a missing text shows its identifier.
    return text(QStringLiteral("Strings"), id, id);
}

QString LanguageFile::LangFmt(const QString &id, std::initializer_list<rtl::FmtArg> args, bool *ok) const
{
    return rtl::format(LangStr(id), args, ok);
}

QString LangFmtOr(const LanguageFile *language, const QString &id, const QString &english,
                  std::initializer_list<rtl::FmtArg> args)
{
    // Without a language file the pattern equals id, which leads to the English pattern; a file
    // text equal to its own identifier leads there too.
    const QString pattern = language ? language->LangStr(id) : id;
    if (pattern != id) {
        bool ok = false;
        const QString t = rtl::format(pattern, args, &ok);
        // A file pattern that does not fit the arguments falls through to the English one.
        if (ok)
            return t;
    }
    return rtl::format(english, args);
}

QString LanguageFile::text(const QString &section, const QString &key, const QString &current) const
{
    // A missing key gives current back unchanged, without unescaping it.
    if (!m_ini.valueExists(section, key))
        return current;
    return UnescapeLineBreaks(m_ini.readString(section, key, current));
}

bool LanguageFile::SeedLanguageDefaults(const QString &suffix, std::span<const LanguageDefault> table)
{
    // Chinese texts can only be written in GBK, whatever the process code page is.
    static const AnsiCodec gbk("GBK");
    const bool chinese = isChineseSuffix(suffix);
    m_ini.beginUpdate();
    for (const LanguageDefault &d : table) {
        const QString section = QString::fromUtf8(d.section), key = QString::fromUtf8(d.key);
        // Raw bytes are checked, so a GBK value is judged without decoding; any value with a
        // non-blank byte is kept as it stands.
        if (!rtl::trim(m_ini.readBytes(section, key, QByteArray())).isEmpty())
            continue;
        if (chinese)
            m_ini.writeBytes(section, key, gbk.fromUnicode(QString::fromUtf8(d.chinese)));
        else
            m_ini.writeString(section, key, QString::fromUtf8(d.english));
    }
    // All writes of the loop go out in one update, and its result is the return value.
    return m_ini.endUpdate();
}

} // namespace tmk
