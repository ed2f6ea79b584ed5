#pragma once
// Texts in files, records and settings are bytes in the Windows ANSI code page of the
// configured language (GBK for Chinese). They stay bytes (AnsiString) at every file and
// wire boundary and are converted to Unicode only for display and editing.
#include <QByteArray>
#include <QString>

namespace tmk {

using AnsiString = QByteArray;

class AnsiCodec {
public:
    // Code page name for Qt's codecs ("GBK", "Big5", "windows-1251", ...).
    explicit AnsiCodec(const QByteArray &codePage = "GBK");

    // Derives the code page from [Language] Code and Area (both upper-cased by the caller or not);
    // an override (a name such as "windows-1251" or a number such as "1251") wins when not empty.
    static QByteArray codePageFor(const QString &languageCode, const QString &area,
                                  const QString &override = QString());

    // The code page of a Windows character set number (a font's charset): ANSI_CHARSET (0) is
    // windows-1252; DEFAULT_CHARSET (1) and the sets without a code page of their own (symbol,
    // OEM, Mac) take `systemPage`.
    static QByteArray codePageForCharset(int charset, const QByteArray &systemPage);

    QByteArray codePage() const { return m_codePage; }
    bool isValid() const { return m_valid; }
    bool isDoubleByte() const { return m_dbcs != Dbcs::None; }
    // True when the byte starts a two-byte character in this code page.
    bool isLeadByte(unsigned char b) const;

    QString toUnicode(const QByteArray &bytes) const;
    // Characters the code page lacks become '?', as the platform's conversion does.
    QByteArray fromUnicode(const QString &text) const;

    // The first at most maxBytes bytes of the text; a two-byte character is never split.
    QByteArray cut(const QByteArray &text, int maxBytes) const;
    // How many bytes cut() keeps.
    qsizetype cutLength(QByteArrayView text, int maxBytes) const;
    // Number of whole characters (a two-byte character counts once).
    int charCount(const QByteArray &text) const;

    // The process-wide code page (the platform's ANSI code page), set once at start-up.
    static const AnsiCodec &current();
    static void setCurrent(const QByteArray &codePage);

private:
    enum class Dbcs { None, Gbk, Big5, ShiftJis, Korean };
    QByteArray m_codePage;
    Dbcs m_dbcs = Dbcs::None;
    bool m_valid = false;
};

// Shorthands on the process-wide code page.
inline QString fromAnsi(const QByteArray &b) { return AnsiCodec::current().toUnicode(b); }
inline QByteArray toAnsi(const QString &s) { return AnsiCodec::current().fromUnicode(s); }

} // namespace tmk
