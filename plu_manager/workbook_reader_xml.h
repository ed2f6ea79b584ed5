#pragma once
// A fast pull reader for the XML parts of an .xlsx (worksheets, shared strings): it scans the
// unpacked bytes in place and offers the few calls the workbook reader makes of
// QXmlStreamReader, with names and attribute values as byte views. It takes on well-formed
// UTF-8 XML only: a DTD, another encoding, a construct that is not well-formed or anything else
// it does not know stops it with unsupported(), and the part is then read again by
// QXmlStreamReader, which reads it as before or says why it is damaged.
#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace itemdesk {

class DirectXml {
public:
    // `xml` must outlive the reader.
    explicit DirectXml(const QByteArray &xml);

    // True at the end of the document, and once the reader has stopped.
    bool atEnd() const { return m_state != State::Running; }
    bool unsupported() const { return m_state == State::Unsupported; }
    void readNext();
    bool isStartElement() const { return m_token == Token::Start; }
    bool isEndElement() const { return m_token == Token::End; }
    // The element's local name (without its prefix).
    std::string_view name() const { return m_local; }
    // The value of the current start element's attribute of that qualified name, references
    // resolved and blanks normalized as XML wants; empty when it has none. Valid until the
    // next call.
    std::string_view attribute(std::string_view qualifiedName);
    // At a start element: the text up to its end element, which becomes the current token.
    // With `includeChildElements` the text of elements inside counts too; without, an element
    // inside stops the reader (QXmlStreamReader calls that an error).
    QString readElementText(bool includeChildElements);

private:
    enum class State { Running, End, Unsupported };
    enum class Token { None, Start, End, Chars, CData, Other };
    struct Attribute {
        std::string_view name;
        std::string_view raw;
    };

    void stop() { m_state = State::Unsupported; m_token = Token::None; }
    bool checkBytes();
    bool declaration(const char *end);
    bool name(std::string_view &out);
    bool declared(std::string_view qualifiedName, bool attribute) const;
    void startTag();
    void endTag();
    bool decode(std::string_view raw, bool attribute, std::string &out);

    const char *m_begin;
    const char *m_p;
    const char *m_end;
    State m_state = State::Running;
    Token m_token = Token::None;
    bool m_pendingEnd = false;   // a self-closing element: its end comes next
    bool m_seenRoot = false;
    std::string_view m_local;
    std::string_view m_text;     // Chars and CData: the raw bytes
    std::vector<std::string_view> m_open;                  // qualified names of the open elements
    std::vector<std::pair<std::string_view, size_t>> m_prefixes;   // declared prefix, depth
    std::vector<Attribute> m_attributes;
    std::string m_value;
};

} // namespace itemdesk
