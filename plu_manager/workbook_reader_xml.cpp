/*
 * A pull reader over the UTF-8 bytes of a workbook XML part that handles only a strict well-formed
 * subset and gives up through stop() on anything else, leaving that part to QXmlStreamReader. The
 * constructor checks every byte once. readNext then moves m_p through the buffer, hands tags to
 * startTag and endTag, and yields Start, End, Chars and CData tokens. Names, text and attribute
 * values are views into the caller's buffer, so the QByteArray must outlive the reader. Only text
 * with references or CR is decoded, into the shared m_value, when it is asked for. m_open and
 * m_prefixes are the element and prefix stacks that the tag methods push and readNext pops.
 */
#include "workbook_reader_xml.h"

#include <cstring>

namespace itemdesk {

namespace {

// Deeper nesting than any workbook part has is left to QXmlStreamReader.
constexpr size_t kMaxDepth = 1024;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameStart(unsigned char c)
{
    // Any byte of 0x80 or above counts as a name character; the constructor's byte check has
    // already made sure such bytes form valid UTF-8.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar(unsigned char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// A character XML 1.0 allows in a document.
bool isXmlChar(char32_t c)
{
    // Other control characters, the surrogate range D800 to DFFF, and FFFE and FFFF fall outside
    // these ranges.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

void appendUtf8(std::string &out, char32_t c)
{
    // Encodes one code point as UTF-8; the callers pass only values that isXmlChar accepted. For
    // example, 0xE9 gives the bytes C3 A9.
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string_view localName(std::string_view qualified)
{
    const size_t colon = qualified.find(':');
    // A prefix is dropped at the first colon, so "x:row" gives "row".
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

bool sameLetters(std::string_view a, std::string_view lower)
{
    // Only a is case-folded, and only for ASCII letters; lower must already be lowercase.
    if (a.size() != lower.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (char(a[i] >= 'A' && a[i] <= 'Z' ? a[i] - 'A' + 'a' : a[i]) != lower[i])
            return false;
    return true;
}

} // namespace

DirectXml::DirectXml(const QByteArray &xml)
    : m_begin(xml.constData()), m_p(xml.constData()), m_end(xml.constData() + xml.size())
{
    // Three leading marker bytes are stepped over and m_begin moves with them, so the declaration
    // check still finds "<?xml" at m_begin.
    if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
        m_begin = m_p += 3;
    // A part that fails the byte check is never scanned.
    if (!checkBytes())
        stop();
}

// Every byte is part of a character XML allows, in valid UTF-8.
bool DirectXml::checkBytes()
{
    const auto *p = reinterpret_cast<const unsigned char *>(m_p);
    const auto *end = reinterpret_cast<const unsigned char *>(m_end);
    while (p < end) {
        // Eight plain bytes at a time: none with the top bit, none below 0x20.
        if (end - p >= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            constexpr quint64 ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
            // A byte with its top bit set shows in w. A byte below 0x20 sets the top bit of its
            // lane in w - 0x20 while its own top bit is clear. Borrows across lanes can only add
            // flags, so a flagged word just takes the byte-by-byte path, where tab, LF and CR are
            // also accepted.
            if (((w | ((w - 0x20 * ones) & ~w)) & high) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return false;
            ++p;
            continue;
        }
        // n is the number of continuation bytes after the lead: 1 for C0 to DF, 2 for E0 to EF and
        // 3 for F0 to F4. A continuation byte standing as a lead, a lead above F4, or a sequence
        // cut off by the end fails.
        int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        if (n < 0 || c > 0xF4 || end - p <= n)
            return false;
        // The mask keeps the lead's payload bits (5, 4 or 3 of them). For C3 A9 this gives 0x03,
        // then (0x03 << 6) | 0x29 = 0xE9.
        char32_t cp = c & (0x3F >> n);
        for (int i = 1; i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        const char32_t least[] = {0, 0x80, 0x800, 0x10000};
        // The least value for each length rejects overlong forms such as C0 80 for 0. isXmlChar
        // rejects surrogates and values above 10FFFF.
        if (cp < least[n] || !isXmlChar(cp))
            return false;
        p += n + 1;
    }
    return true;
}

// The XML declaration (from "<?xml" up to `end`, before "?>") in its strict form: version
// 1.0, then an encoding (UTF-8) and standalone "yes" or "no" if they are given.
bool DirectXml::declaration(const char *end)
{
    // d holds what follows "<?xml", up to the "?>".
    std::string_view d(m_begin + 5, size_t(end - m_begin - 5));
    const auto item = [&](std::string_view key, std::string_view &value) {
        size_t i = 0;
        while (i < d.size() && isBlank(d[i]))
            ++i;
        // Each item needs at least one blank before its key. d shrinks only on success, so when no
        // encoding is given, standalone can still be parsed next from the same text.
        if (i == 0 || d.substr(i, key.size()) != key)
            return false;
        i += key.size();
        while (i < d.size() && isBlank(d[i]))
            ++i;
        if (i >= d.size() || d[i] != '=')
            return false;
        ++i;
        while (i < d.size() && isBlank(d[i]))
            ++i;
        if (i >= d.size() || (d[i] != '"' && d[i] != '\''))
            return false;
        const size_t close = d.find(d[i], i + 1);
        if (close == std::string_view::npos)
            return false;
        value = d.substr(i + 1, close - i - 1);
        d.remove_prefix(close + 1);
        return true;
    };
    std::string_view version, encoding, standalone;
    // The items must come in this order, and version is required. version="1.0" encoding="UTF-8"
    // standalone="yes" passes, with the encoding compared without regard to case.
    if (!item("version", version) || version != "1.0")
        return false;
    if (item("encoding", encoding) && !sameLetters(encoding, "utf-8"))
        return false;
    if (item("standalone", standalone) && standalone != "yes" && standalone != "no")
        return false;
    // Only blanks may follow the last item.
    for (char c : d)
        if (!isBlank(c))
            return false;
    return true;
}

bool DirectXml::name(std::string_view &out)
{
    const char *start = m_p;
    // On success, m_p is advanced past the name; on failure it is left unchanged.
    if (m_p == m_end || !isNameStart(static_cast<unsigned char>(*m_p)))
        return false;
    ++m_p;
    while (m_p != m_end && isNameChar(static_cast<unsigned char>(*m_p)))
        ++m_p;
    out = std::string_view(start, size_t(m_p - start));
    return true;
}

// A name without a prefix, or with one declared in scope (or "xml").
bool DirectXml::declared(std::string_view qualifiedName, bool attribute) const
{
    const size_t colon = qualifiedName.find(':');
    if (colon == std::string_view::npos)
        return true;
    if (colon == 0 || colon + 1 == qualifiedName.size() || qualifiedName.find(':', colon + 1) != std::string_view::npos)
        return false;
    const std::string_view prefix = qualifiedName.substr(0, colon);
    // The xml prefix needs no declaration, but here only attributes may use it; an element with it
    // is left to QXmlStreamReader.
    if (prefix == "xml")
        return attribute;
    // m_prefixes holds the prefixes declared by the open elements and by the element being
    // started, innermost last.
    for (const auto &p : m_prefixes)
        if (p.first == prefix)
            return true;
    return false;
}

// Text or an attribute value with its references resolved and its line ends as XML reads
// them (CR LF and CR as LF; in an attribute every blank as a space).
bool DirectXml::decode(std::string_view raw, bool attribute, std::string &out)
{
    // out is cleared first, so when it is m_value, each decode replaces the previous result.
    out.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '&') {
            const size_t semi = raw.find(';', i + 1);
            // The name between '&' and ';' may have at most 11 characters; an unterminated or
            // longer reference fails.
            if (semi == std::string_view::npos || semi - i > 12)
                return false;
            const std::string_view ref = raw.substr(i + 1, semi - i - 1);
            i = semi;
            if (ref == "amp")
                out += '&';
            else if (ref == "lt")
                out += '<';
            else if (ref == "gt")
                out += '>';
            else if (ref == "quot")
                out += '"';
            else if (ref == "apos")
                out += '\'';
            else if (ref.size() >= 2 && ref[0] == '#') {
                // Only a lowercase x marks hex. The check after each digit stops at 10FFFF, so cp
                // never wraps on a long digit run. "&#0;" and other characters XML forbids fail in
                // isXmlChar.
                const bool hex = ref[1] == 'x';
                const std::string_view digits = ref.substr(hex ? 2 : 1);
                if (digits.empty())
                    return false;
                char32_t cp = 0;
                for (char d : digits) {
                    int v;
                    if (d >= '0' && d <= '9')
                        v = d - '0';
                    else if (hex && d >= 'a' && d <= 'f')
                        v = d - 'a' + 10;
                    else if (hex && d >= 'A' && d <= 'F')
                        v = d - 'A' + 10;
                    else
                        return false;
                    cp = cp * (hex ? 16 : 10) + char32_t(v);
                    if (cp > 0x10FFFF)
                        return false;
                }
                if (!isXmlChar(cp))
                    return false;
                appendUtf8(out, cp);
            } else {
                return false;
            }
        } else if (c == '\r') {
            // "a\r\nb" gives "a\nb" in text and "a b" in an attribute, and a lone CR is treated
            // the same way.
            out += attribute ? ' ' : '\n';
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
        } else if (attribute && (c == '\t' || c == '\n')) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return true;
}

void DirectXml::startTag()
{
    // Once the root has closed, no further element may start.
    if (m_open.empty() && m_seenRoot)
        return stop();   // a second root element
    ++m_p;
    std::string_view qualified;
    if (!name(qualified))
        return stop();
    m_attributes.clear();
    bool selfClosing = false;
    for (;;) {
        const char *before = m_p;
        while (m_p != m_end && isBlank(*m_p))
            ++m_p;
        if (m_p == m_end)
            return stop();
        if (*m_p == '>') {
            ++m_p;
            break;
        }
        if (*m_p == '/') {
            if (m_end - m_p < 2 || m_p[1] != '>')
                return stop();
            m_p += 2;
            selfClosing = true;
            break;
        }
        std::string_view attribute;
        // m_p == before means no blank separated this attribute from the name or from the previous
        // value, as in <c r="A1"t="s">.
        if (m_p == before || !name(attribute))
            return stop();
        while (m_p != m_end && isBlank(*m_p))
            ++m_p;
        if (m_p == m_end || *m_p != '=')
            return stop();
        ++m_p;
        while (m_p != m_end && isBlank(*m_p))
            ++m_p;
        if (m_p == m_end || (*m_p != '"' && *m_p != '\''))
            return stop();
        const char quote = *m_p++;
        const auto *close = static_cast<const char *>(std::memchr(m_p, quote, size_t(m_end - m_p)));
        if (!close)
            return stop();
        const std::string_view raw(m_p, size_t(close - m_p));
        m_p = close + 1;
        // A '<' in a value, or a reference that decode rejects, makes the reader give up. The
        // decoded text is discarded here and only raw is kept; attribute() decodes it again when
        // asked.
        if (raw.find('<') != std::string_view::npos || (raw.find('&') != std::string_view::npos && !decode(raw, true, m_value)))
            return stop();
        // A repeated attribute name is not well-formed.
        for (const Attribute &a : m_attributes)
            if (a.name == attribute)
                return stop();
        m_attributes.push_back({attribute, raw});
    }
    // depth is the level this element has once it is pushed, with the root at level 1.
    const size_t depth = m_open.size() + 1;
    if (depth > kMaxDepth)
        return stop();
    // Namespace declarations count for the element that makes them.
    for (const Attribute &a : m_attributes) {
        // An empty xmlns:p value, a prefix named xmlns, or a prefix with a colon makes the reader
        // give up. Each prefix is recorded with its depth, so readNext can drop it when this
        // element closes.
        if (a.name.substr(0, 6) == "xmlns:") {
            const std::string_view prefix = a.name.substr(6);
            if (a.raw.empty() || prefix.empty() || prefix == "xmlns" || prefix.find(':') != std::string_view::npos)
                return stop();
            m_prefixes.push_back({prefix, depth});
        }
    }
    // The element's prefix may come from its own xmlns: attributes pushed just above. A default
    // xmlns is not tracked, because names without a prefix always pass.
    if (!declared(qualified, false))
        return stop();
    for (const Attribute &a : m_attributes)
        if (a.name != "xmlns" && a.name.substr(0, 6) != "xmlns:" && !declared(a.name, true))
            return stop();
    // m_open keeps the qualified name so endTag can match it, while m_local holds the local name
    // for this Start token.
    m_open.push_back(qualified);
    m_seenRoot = true;
    m_local = localName(qualified);
    m_token = Token::Start;
    // A self-closing element reports Start now and its End on the next readNext, so callers see it
    // exactly as they would see <x></x>.
    m_pendingEnd = selfClosing;
}

void DirectXml::endTag()
{
    // This skips "</".
    m_p += 2;
    std::string_view qualified;
    if (!name(qualified))
        return stop();
    while (m_p != m_end && isBlank(*m_p))
        ++m_p;
    // The closing name must equal the innermost open one, prefix included; an end tag with nothing
    // open makes the reader give up.
    if (m_p == m_end || *m_p != '>' || m_open.empty() || m_open.back() != qualified)
        return stop();
    ++m_p;
    // The pop is shared with self-closing elements: readNext handles the pending end at once and
    // yields End.
    m_pendingEnd = true;
    readNext();
}

void DirectXml::readNext()
{
    // After stop() or the end of the document, further calls do nothing.
    if (m_state != State::Running)
        return;
    if (m_pendingEnd) {
        m_pendingEnd = false;
        m_local = localName(m_open.back());
        m_open.pop_back();
        // This drops the prefixes declared by the element just closed. With 2 elements open and
        // the inner one closing, a prefix recorded at depth 2 goes once m_open.size() is 1.
        while (!m_prefixes.empty() && m_prefixes.back().second > m_open.size())
            m_prefixes.pop_back();
        m_token = Token::End;
        return;
    }
    for (;;) {
        if (m_p == m_end) {
            // A document ends with its root element closed; anything less is left to
            // QXmlStreamReader, which tells a premature end from damage.
            if (m_open.empty() && m_seenRoot) {
                m_state = State::End;
                m_token = Token::None;
            } else {
                stop();
            }
            return;
        }
        if (*m_p != '<') {
            const auto *lt = static_cast<const char *>(std::memchr(m_p, '<', size_t(m_end - m_p)));
            if (!lt)
                lt = m_end;
            const std::string_view text(m_p, size_t(lt - m_p));
            m_p = lt;
            // Outside the root element only blanks may stand, before or after it.
            if (m_open.empty()) {
                for (char c : text)
                    if (!isBlank(c))
                        return stop();
                continue;
            }
            // "]]>" may not appear in text. References are checked now but decoded only when
            // readElementText asks, so m_text keeps the raw view.
            if (text.find("]]>") != std::string_view::npos ||
                (text.find('&') != std::string_view::npos && !decode(text, false, m_value)))
                return stop();
            m_text = text;
            m_token = Token::Chars;
            return;
        }
        const std::string_view rest(m_p, size_t(m_end - m_p));
        if (rest.substr(0, 4) == "<!--") {
            // Taking the first "--" and requiring '>' right after it rejects comments that contain
            // "--" inside them.
            const size_t close = rest.find("--", 4);
            if (close == std::string_view::npos || rest.substr(close, 3) != "-->")
                return stop();
            m_p += close + 3;
            continue;
        }
        if (rest.substr(0, 9) == "<![CDATA[") {
            const size_t close = rest.find("]]>", 9);
            // CDATA outside the root element makes the reader give up. Its content is taken raw,
            // with no reference decoding.
            if (m_open.empty() || close == std::string_view::npos)
                return stop();
            m_text = rest.substr(9, close - 9);
            m_p += close + 3;
            m_token = Token::CData;
            return;
        }
        if (rest.substr(0, 2) == "<!")
            return stop();   // a DTD, or no markup this reader knows
        if (rest.substr(0, 2) == "<?") {
            const size_t close = rest.find("?>", 2);
            const char *at = m_p;
            m_p += 2;
            std::string_view target;
            // The target must be a name without a colon, followed directly by "?>" or by a blank.
            if (close == std::string_view::npos || !name(target) || target.find(':') != std::string_view::npos ||
                (m_p != at + close && !isBlank(*m_p)))
                return stop();
            // A target that reads "xml" in any case is allowed only as the exact lowercase
            // declaration at m_begin. Other processing instructions are skipped.
            if (sameLetters(target, "xml") && (target != "xml" || at != m_begin || !declaration(at + close)))
                return stop();   // only the declaration, at the very start
            m_p = at + close + 2;
            continue;
        }
        if (rest.substr(0, 2) == "</")
            return endTag();
        // Anything else that starts with '<' is treated as a start tag, which fails in name() when
        // no name follows.
        return startTag();
    }
}

std::string_view DirectXml::attribute(std::string_view qualifiedName)
{
    // Lookup is by exact qualified name, so "r" does not match a prefixed form of it.
    for (const Attribute &a : m_attributes) {
        if (a.name != qualifiedName)
            continue;
        // A value with no reference and no blank that XML turns into a space is returned as a raw
        // view into the buffer. Other values are decoded into m_value, which the next decode
        // overwrites.
        for (char c : a.raw)
            if (c == '&' || c == '\r' || c == '\n' || c == '\t') {
                decode(a.raw, true, m_value);   // checked when the tag was read
                return m_value;
            }
        return a.raw;
    }
    // An absent attribute gives an empty view, the same as an empty value.
    return {};
}

QString DirectXml::readElementText(bool includeChildElements)
{
    // This is valid only right after a Start token; otherwise the reader gives up and returns
    // empty text.
    if (m_token != Token::Start) {
        stop();
        return {};
    }
    // Mostly one plain piece of text: it is taken as it stands.
    std::string_view only;
    bool onlyOne = false;
    std::string joined;
    const auto add = [&](std::string_view raw, bool cdata) {
        // CDATA carries no references, so only a CR makes it need work; text needs work for '&' or
        // CR.
        const bool plain = raw.find_first_of(cdata ? "\r" : "&\r") == std::string_view::npos;
        // The first plain piece is kept as a view. A second piece of any kind first copies it into
        // joined, so <t>a<![CDATA[b]]></t> gives only = "a" and then joined = "ab".
        if (plain && !onlyOne && joined.empty()) {
            only = raw;
            onlyOne = true;
            return;
        }
        if (onlyOne) {
            joined.assign(only);
            onlyOne = false;
        }
        if (plain) {
            joined.append(raw);
        } else if (cdata) {
            // CDATA line ends follow the same rule as text: CR LF and a lone CR both become LF.
            for (size_t i = 0; i < raw.size(); ++i) {
                joined += raw[i] == '\r' ? '\n' : raw[i];
                if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
                    ++i;
            }
        } else {
            // For example, "a &amp; b" becomes "a & b".
            decode(raw, false, m_value);   // checked when the text was read
            joined.append(m_value);
        }
    };
    for (int depth = 0;;) {
        readNext();
        // A stop inside the element returns empty text.
        if (m_state != State::Running)
            return {};
        switch (m_token) {
        case Token::Chars: add(m_text, false); break;
        case Token::CData: add(m_text, true); break;
        case Token::Start:
            // readCells reads <v> without child elements, so a child there makes the reader give
            // up, and QtXml then flags it as an unexpected element.
            if (!includeChildElements) {
                stop();
                return {};
            }
            ++depth;
            break;
        case Token::End:
            // depth counts open child elements. The End seen at depth 0 is the element's own, and
            // the collected UTF-8 is converted there.
            if (depth-- == 0) {
                const std::string_view text = onlyOne ? only : std::string_view(joined);
                return QString::fromUtf8(text.data(), qsizetype(text.size()));
            }
            break;
        default: break;
        }
    }
}

} // namespace itemdesk
