/*
 * Converts between Unicode and byte strings in a Windows ANSI code page named as Qt's codecs know
 * it. It also knows which pages are double-byte, so text can be cut and counted without splitting
 * a character. Static helpers choose a code page from a language, area and override, or from a
 * font charset number. A process-wide current codec is made lazily as GBK or replaced by
 * setCurrent under a mutex, and is read lock-free through an atomic pointer.
 */
#include "ansi_codec.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <atomic>
#include <mutex>

namespace tmk {

namespace {
// Windows code page numbers an override may give, with the codec names they map to.
struct CodePageName { int number; const char *name; };
const CodePageName kNumbered[] = {
    {936, "GBK"},          {950, "Big5"},         {932, "Shift_JIS"},    {949, "windows-949"},
    {874, "windows-874"},  {1250, "windows-1250"}, {1251, "windows-1251"}, {1252, "windows-1252"},
    {1253, "windows-1253"}, {1254, "windows-1254"}, {1255, "windows-1255"}, {1256, "windows-1256"},
    {1257, "windows-1257"}, {1258, "windows-1258"},
};

struct LanguagePage { const char *code; const char *page; };
// [Language] Code -> ANSI code page of a Windows system set up for that market.
const LanguagePage kLanguagePages[] = {
    {"CHINESE", "GBK"},        {"CHINA", "GBK"},          {"ENGLISH", "windows-1252"},
    {"RUSSIAN", "windows-1251"}, {"RUSSIA", "windows-1251"}, {"UKRAINE", "windows-1251"},
    {"BULGARIA", "windows-1251"}, {"KAZAKHSTAN", "windows-1251"}, {"TURKEY", "windows-1254"},
    {"TURKISH", "windows-1254"}, {"GREEK", "windows-1253"},  {"GREECE", "windows-1253"},
    {"POLAND", "windows-1250"}, {"POLISH", "windows-1250"}, {"CZECH", "windows-1250"},
    {"HUNGARY", "windows-1250"}, {"ROMANIA", "windows-1250"}, {"CROATIA", "windows-1250"},
    {"SLOVAKIA", "windows-1250"}, {"ARABIC", "windows-1256"}, {"PERSIAN", "windows-1256"},
    {"IRAN", "windows-1256"},   {"FARSI", "windows-1256"},  {"HEBREW", "windows-1255"},
    {"ISRAEL", "windows-1255"}, {"THAI", "windows-874"},    {"THAILAND", "windows-874"},
    {"VIETNAM", "windows-1258"}, {"LITHUANIA", "windows-1257"}, {"LATVIA", "windows-1257"},
    {"ESTONIA", "windows-1257"}, {"KOREA", "windows-949"},  {"KOREAN", "windows-949"},
    {"JAPAN", "Shift_JIS"},     {"JAPANESE", "Shift_JIS"},
};

std::mutex g_mutex;   // orders the setting of the code page
// Read without the lock: rows are packed on several threads, each asking for the code page.
std::atomic<AnsiCodec *> g_current{nullptr};
} // namespace

// An unknown name leaves m_valid false, and the codec then works as windows-1252. The double-byte
// kind is chosen from the final name in upper case, so aliases such as CP936 or GB18030 share
// GBK's lead-byte rule. Any other name sets no double-byte kind here.
AnsiCodec::AnsiCodec(const QByteArray &codePage) : m_codePage(codePage)
{
    QStringDecoder probe(codePage.constData());
    m_valid = probe.isValid();
    if (!m_valid)
        m_codePage = "windows-1252";
    const QByteArray n = m_codePage.toUpper();
    if (n == "GBK" || n == "GB18030" || n == "GB2312" || n == "CP936")
        m_dbcs = Dbcs::Gbk;
    else if (n == "BIG5" || n == "CP950")
        m_dbcs = Dbcs::Big5;
    else if (n == "SHIFT_JIS" || n == "CP932")
        m_dbcs = Dbcs::ShiftJis;
    else if (n == "WINDOWS-949" || n == "CP949" || n == "EUC-KR")
        m_dbcs = Dbcs::Korean;
}

// Precedence is a nonblank override, then Chinese with a Taiwan or Hong Kong area, then the
// language table, then a default. A numeric override found in kNumbered wins: "1251" gives
// windows-1251. A numeric override not listed, such as "437", is not tried as a name, and the
// language decides.
QByteArray AnsiCodec::codePageFor(const QString &languageCode, const QString &area,
                                  const QString &override)
{
    const QString o = override.trimmed();
    if (!o.isEmpty()) {
        bool isNumber = false;
        const int n = o.toInt(&isNumber);
        if (isNumber) {
            for (const auto &e : kNumbered)
                if (e.number == n)
                    return e.name;
        } else if (QStringDecoder(o.toLatin1().constData()).isValid()) {
            return o.toLatin1();
        }
    }
    const QString code = languageCode.trimmed().toUpper();
    const QString a = area.trimmed().toUpper();
    // This is checked before the table, which maps CHINESE to GBK.
    if (code == "CHINESE" && (a == "TAIWAN" || a == "HONGKONG"))
        return "Big5";
    for (const auto &e : kLanguagePages)
        if (code == QLatin1String(e.code))
            return e.page;
    // Every other market runs on a western Windows.
    return code.isEmpty() ? QByteArray("GBK") : QByteArray("windows-1252");
}

// A charset number not in the list returns systemPage unchanged.
QByteArray AnsiCodec::codePageForCharset(int charset, const QByteArray &systemPage)
{
    struct CharsetPage { int charset; const char *page; };
    static const CharsetPage kCharsets[] = {
        {0, "windows-1252"},   {128, "Shift_JIS"},    {129, "windows-949"},  {134, "GBK"},
        {136, "Big5"},         {161, "windows-1253"}, {162, "windows-1254"}, {163, "windows-1258"},
        {177, "windows-1255"}, {178, "windows-1256"}, {186, "windows-1257"}, {204, "windows-1251"},
        {222, "windows-874"},  {238, "windows-1250"},
    };
    for (const auto &e : kCharsets)
        if (e.charset == charset)
            return e.page;
    return systemPage;
}

// These are the ranges of the first byte of a two-byte character for each double-byte kind. A
// single-byte page has no lead bytes, so every byte counts as one character.
bool AnsiCodec::isLeadByte(unsigned char b) const
{
    switch (m_dbcs) {
    case Dbcs::Gbk:
    case Dbcs::Big5:
    case Dbcs::Korean:
        return b >= 0x81 && b <= 0xFE;
    case Dbcs::ShiftJis:
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case Dbcs::None:
        break;
    }
    return false;
}

// A fresh decoder for each call carries no partial character from one call into the next.
QString AnsiCodec::toUnicode(const QByteArray &bytes) const
{
    QStringDecoder dec(m_codePage.constData());
    return dec.decode(bytes);
}

QByteArray AnsiCodec::fromUnicode(const QString &text) const
{
    // Encode character by character so that an unmappable one becomes '?' and the rest stays.
    QStringEncoder enc(m_codePage.constData());
    // When the whole text encodes without error, it is returned as is, and the slower path below
    // is skipped.
    QByteArray out = enc.encode(text);
    if (!enc.hasError())
        return out;
    out.clear();
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is encoded together as one character. A high surrogate at the end of
        // the text is taken alone.
        qsizetype len = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        QStringEncoder one(m_codePage.constData());
        QByteArray b = one.encode(QStringView(text).mid(i, len));
        // An empty result also counts as unmappable, so each character or pair yields at least one
        // byte.
        out += one.hasError() || b.isEmpty() ? QByteArray("?") : b;
        i += len - 1;
    }
    return out;
}

// Returns how many bytes of `text` fit in maxBytes without splitting a double-byte character.
// Example in GBK: lead, trail, lead, trail with maxBytes 3. The first step makes i 2; the next
// would reach 4 > 3, so 2 is returned and the second character is left out whole.
qsizetype AnsiCodec::cutLength(QByteArrayView text, int maxBytes) const
{
    if (maxBytes <= 0)
        return 0;
    if (text.size() <= maxBytes)
        return text.size();
    // Single-byte pages cut at exactly maxBytes.
    if (!isDoubleByte())
        return maxBytes;
    int i = 0;
    while (i < maxBytes) {
        // A lead byte in the last position has no trail byte and counts as one.
        const int step = (isLeadByte(uchar(text[i])) && i + 1 < text.size()) ? 2 : 1;
        if (i + step > maxBytes)
            break;
        i += step;
    }
    return i;
}

// Returns the same array when nothing is cut; otherwise returns its first cutLength bytes.
QByteArray AnsiCodec::cut(const QByteArray &text, int maxBytes) const
{
    const qsizetype n = cutLength(text, maxBytes);
    return n == text.size() ? text : text.left(n);
}

// Counts characters, not bytes. With a double-byte page, "A" followed by a lead and a trail byte
// counts 2, and a lead byte at the very end counts as one character.
int AnsiCodec::charCount(const QByteArray &text) const
{
    int n = 0;
    for (int i = 0; i < text.size(); ++n)
        i += (isLeadByte(uchar(text[i])) && i + 1 < text.size()) ? 2 : 1;
    return n;
}

// Makes a GBK codec on first use. The acquire load serves the usual case without the mutex. Under
// the mutex the check is repeated, so two threads that both miss make only one object.
const AnsiCodec &AnsiCodec::current()
{
    if (const AnsiCodec *c = g_current.load(std::memory_order_acquire))
        return *c;
    std::lock_guard lock(g_mutex);
    if (!g_current.load(std::memory_order_relaxed))
        g_current.store(new AnsiCodec("GBK"), std::memory_order_release);
    return *g_current.load(std::memory_order_relaxed);
}

// Each call makes a new object. Readers see either the old or the new one through the atomic,
// never one still being built.
void AnsiCodec::setCurrent(const QByteArray &codePage)
{
    std::lock_guard lock(g_mutex);
    // The old object is kept alive: callers may hold a reference from current().
    g_current.store(new AnsiCodec(codePage), std::memory_order_release);
}

} // namespace tmk
