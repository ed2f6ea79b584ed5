#include "user_text.h"

#include <QStringDecoder>

namespace tmk {

bool isUtf8BeyondAscii(QByteArrayView bytes)
{
    bool beyond = false;
    for (char c : bytes)
        if (uchar(c) >= 0x80) {
            beyond = true;
            break;
        }
    if (!beyond)
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);   // decoding happens when the result is taken
    return !text.isNull() && !utf8.hasError();
}

QStringList decodeUserLines(const QByteArray &bytes)
{
    const bool marked = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xEF\xBB\xBF");
    if (!marked && isUtf8BeyondAscii(bytes))
        return files::decodeLines(QByteArray("\xEF\xBB\xBF") + bytes);
    return files::decodeLines(bytes);
}

bool readUserLines(const QString &path, QStringList &lines, QString *error, const files::ReadBound &bound)
{
    QByteArray bytes;
    if (!files::readAll(path, bytes, error, bound))
        return false;
    lines = decodeUserLines(bytes);
    return true;
}

QString charactersNotIn(const QString &text, const AnsiCodec &codec)
{
    QString lost;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString ch = text.mid(i, n);
        i += n - 1;
        if (ch.at(0).unicode() < 0x80 || lost.contains(ch))
            continue;
        if (codec.toUnicode(codec.fromUnicode(ch)) != ch)
            lost += ch;
    }
    return lost;
}

} // namespace tmk
