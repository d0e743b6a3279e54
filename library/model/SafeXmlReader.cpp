/*
 * Implements the pull parser and a tree builder on top of it. The constructor refuses any "<!"
 * declaration other than a comment or CDATA before parsing starts, and skips a UTF-8 byte order
 * mark. next() looks at the bytes at pos and hands off to readStartTag, readEndTag or readText, or
 * skips comments, CDATA and processing instructions itself; decode checks every byte range and
 * unescapes it only when it has to. fail keeps the first error with its line number and sets
 * failed, so every later next() returns FAILED. parseXmlSafely turns the tokens into a
 * juce::XmlElement tree, and parseXmlFileSafely loads a size-checked file and passes its bytes on.
 */
#include "library/model/SafeXmlReader.h"

#include <cstring>

namespace db
{
namespace
{
// Any byte from 0x80 up is accepted, so multibyte UTF-8 names pass byte by byte without being
// decoded.
bool isNameStart (unsigned char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar (unsigned char c) noexcept
{
    return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The character ranges of XML 1.0; surrogates (0xD800 to 0xDFFF), 0xFFFE and 0xFFFF fall outside.
bool isXmlChar (uint32_t c) noexcept
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
           || (c >= 0x10000 && c <= 0x10FFFF);
}

// Encodes a code point as 1 to 4 bytes. For example, 0xE9 gives 0xC3 (0xC0 | 3) then 0xA9 (0x80 |
// 0x29). Callers pass only values that isXmlChar accepts, so c stays at or below 0x10FFFF.
void appendUtf8 (std::string& out, uint32_t c)
{
    if (c < 0x80)
        out += (char) c;
    else if (c < 0x800)
    {
        out += (char) (0xC0 | (c >> 6));
        out += (char) (0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += (char) (0xE0 | (c >> 12));
        out += (char) (0x80 | ((c >> 6) & 0x3F));
        out += (char) (0x80 | (c & 0x3F));
    }
    else
    {
        out += (char) (0xF0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3F));
        out += (char) (0x80 | ((c >> 6) & 0x3F));
        out += (char) (0x80 | (c & 0x3F));
    }
}

/** Length of a valid UTF-8 sequence at p (XML characters only), 0 when invalid. */
size_t utf8Length (const unsigned char* p, size_t avail) noexcept
{
    const unsigned char c = p[0];
    size_t n;
    uint32_t cp;
    // Lead bytes below 0xC2 are continuation bytes or overlong two-byte forms (0xC0, 0xC1). Lead
    // bytes from 0xF5 up would encode values above 0x10FFFF.
    if (c < 0xC2) return 0;
    if (c < 0xE0) { n = 2; cp = c & 0x1F; }
    else if (c < 0xF0) { n = 3; cp = c & 0x0F; }
    else if (c < 0xF5) { n = 4; cp = c & 0x07; }
    else return 0;
    // A sequence cut short by the end of the range is invalid.
    if (avail < n) return 0;
    for (size_t i = 1; i < n; ++i)
    {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong three- and four-byte forms. Encoded surrogates (ED A0..) and values past
    // 0x10FFFF (F4 90..) fail isXmlChar.
    if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || ! isXmlChar (cp))
        return 0;
    return n;
}
}

// Only 'A' to 'Z' are folded; all other bytes, including non-ASCII ones, must match exactly.
bool SafeXmlReader::namesEqual (std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = (char) (x + 32);
        if (y >= 'A' && y <= 'Z') y = (char) (y + 32);
        if (x != y)
            return false;
    }
    return true;
}

SafeXmlReader::SafeXmlReader (const char* d, size_t s) : data (d), size (s)
{
    // Declarations are refused before anything is parsed: no DTD, no entity, no external file.
    // Every "<!" is found through its "!", which is rare in a document where "<" is everywhere.
    const std::string_view all (data, size);
    // The search starts at 1 so that data[at - 1] is always in range. The scan covers every byte,
    // so a disallowed "<!" inside text or a comment also refuses the document.
    for (size_t at = all.find ('!', 1); at != std::string_view::npos; at = all.find ('!', at + 1))
    {
        if (data[at - 1] != '<')
            continue;
        const auto rest = all.substr (at - 1);
        // compare with a count past the end of rest compares only what exists, so a short tail
        // such as "<!-" fails.
        if (rest.compare (0, 4, "<!--") != 0 && rest.compare (0, 9, "<![CDATA[") != 0)
        {
            fail ("document type and entity declarations are not accepted");
            return;
        }
    }
    if (size >= 3 && (unsigned char) data[0] == 0xEF && (unsigned char) data[1] == 0xBB && (unsigned char) data[2] == 0xBF)
        pos = 3;
}

// The line number is 1 plus the newlines before pos. Callers move pos to the offending byte first
// so the line points there. FAILED is returned so callers can write "return fail (...)".
SafeXmlReader::Token SafeXmlReader::fail (const juce::String& message)
{
    if (! failed)
    {
        failed = true;
        int line = 1;
        for (size_t i = 0; i < pos && i < size; ++i)
            line += data[i] == '\n' ? 1 : 0;
        error = "XML refused at line " + juce::String (line) + ": " + message;
    }
    return FAILED;
}

// A linear scan; with duplicate names, the first one wins.
const std::string_view* SafeXmlReader::findAttribute (std::string_view n) const noexcept
{
    for (const auto& a : attributes)
        if (namesEqual (a.name, n))
            return &a.value;
    return nullptr;
}

// On failure pos is left unchanged. The view points into the buffer, not into a copy.
bool SafeXmlReader::readName (std::string_view& out)
{
    const size_t begin = pos;
    if (pos >= size || ! isNameStart ((unsigned char) data[pos]))
        return false;
    while (pos < size && isNameChar ((unsigned char) data[pos]))
        ++pos;
    out = std::string_view (data + begin, pos - begin);
    return true;
}

// Works in two passes. The first checks every byte and decides whether the range can be handed out
// unchanged as a view of the buffer. The second rebuilds the text into buf only when a reference,
// or whitespace in an attribute, has to change.
bool SafeXmlReader::decode (size_t begin, size_t end, bool attribute, std::string_view& out, std::string& buf,
                            bool references)
{
    bool plain = true;
    for (size_t i = begin; i < end;)
    {
        const unsigned char c = (unsigned char) data[i];
        if (c < 0x20)
        {
            if (c != '\t' && c != '\n' && c != '\r')
            {
                pos = i;
                fail ("control character " + juce::String ((int) c));
                return false;
            }
            // A raw tab, LF or CR in an attribute becomes a space in the second pass, so the view
            // cannot be used directly.
            plain = plain && ! attribute;
            ++i;
        }
        else if (c >= 0x80)
        {
            const size_t n = utf8Length ((const unsigned char*) data + i, end - i);
            if (n == 0)
            {
                pos = i;
                fail ("malformed UTF-8 or a character XML does not allow");
                return false;
            }
            i += n;
        }
        else
        {
            // With references off (CDATA), '&' is an ordinary character.
            if (c == '&' && references)
                plain = false;
            else if (c == '<' && attribute)
            {
                pos = i;
                fail ("\"<\" in an attribute value");
                return false;
            }
            ++i;
        }
    }
    if (plain)
    {
        out = std::string_view (data + begin, end - begin);
        return true;
    }
    buf.clear();
    for (size_t i = begin; i < end;)
    {
        const char c = data[i];
        if (c == '&')
        {
            // 12 bytes fits the longest accepted reference, "&#x0010FFFF;". A ';' further away
            // counts as unterminated.
            const auto semi = std::string_view (data + i, std::min<size_t> (end - i, 12)).find (';');
            if (semi == std::string_view::npos)
            {
                pos = i;
                fail ("unterminated reference");
                return false;
            }
            const std::string_view ref (data + i + 1, semi - 1);
            i += semi + 1;
            if (ref == "lt") buf += '<';
            else if (ref == "gt") buf += '>';
            else if (ref == "amp") buf += '&';
            else if (ref == "quot") buf += '"';
            else if (ref == "apos") buf += '\'';
            else if (ref.size() >= 2 && ref[0] == '#')
            {
                // Only a lowercase 'x' marks hex. "&#X41;" is read as decimal digits "X41" and
                // refused.
                const bool hex = ref[1] == 'x';
                const auto digits = ref.substr (hex ? 2 : 1);
                uint32_t cp = 0;
                // Eight digits at most keeps cp within uint32_t in both bases. "&#x41;" and
                // "&#65;" both give 'A'.
                bool ok = ! digits.empty() && digits.size() <= 8;
                for (const char d : digits)
                {
                    int v = -1;
                    if (d >= '0' && d <= '9') v = d - '0';
                    else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
                    else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
                    if (v < 0) { ok = false; break; }
                    cp = cp * (hex ? 16u : 10u) + (uint32_t) v;
                }
                // Also refuses "&#0;", since 0 is not an XML character.
                if (! ok || ! isXmlChar (cp))
                {
                    pos = i;
                    fail ("reference to a character XML does not allow");
                    return false;
                }
                appendUtf8 (buf, cp);
            }
            else
            {
                pos = i;
                fail ("undeclared entity \"" + juce::String (juce::CharPointer_UTF8 (ref.data()), ref.size()) + "\"");
                return false;
            }
        }
        else
        {
            // Literal whitespace in attributes becomes a space, but "&#10;" goes through
            // appendUtf8 above and stays a newline.
            buf += (attribute && (c == '\t' || c == '\n' || c == '\r')) ? ' ' : c;
            ++i;
        }
    }
    // The view points into buf, so it is valid only until buf is reused. Each attribute has its
    // own scratch string.
    out = buf;
    return true;
}

// Used only outside the root element. It skips white space, processing instructions (including the
// XML declaration) and comments. "fail (...) == START" is always false, because fail returns
// FAILED, so the call records the error and reports failure.
bool SafeXmlReader::skipMisc()
{
    for (;;)
    {
        while (pos < size && isSpace (data[pos]))
            ++pos;
        if (pos + 1 < size && data[pos] == '<' && data[pos + 1] == '?')
        {
            const auto end = std::string_view (data, size).find ("?>", pos + 2);
            if (end == std::string_view::npos)
                return fail ("unterminated processing instruction") == START;
            pos = end + 2;
            continue;
        }
        if (pos + 3 < size && std::memcmp (data + pos, "<!--", 4) == 0)
        {
            const auto end = std::string_view (data, size).find ("-->", pos + 4);
            if (end == std::string_view::npos)
                return fail ("unterminated comment") == START;
            pos = end + 3;
            continue;
        }
        return true;
    }
}

SafeXmlReader::Token SafeXmlReader::next()
{
    if (failed)
        return FAILED;
    // Cleared on every call, so the attribute accessors reflect only the current START.
    attributes.clear();
    // This END is the second half of a self-closing tag; elementName still holds its name.
    if (pendingEnd)
    {
        pendingEnd = false;
        openElements.pop_back();
        // Once the root has closed, only white space, comments and processing instructions may
        // follow.
        rootClosed = openElements.empty();
        return END;
    }
    if (openElements.empty())
    {
        if (! skipMisc())
            return FAILED;
        // An empty or whitespace-only document has no root element.
        if (pos >= size)
            return rootClosed ? DONE : fail ("no root element");
        if (rootClosed)
            return fail ("content after the root element");
        if (data[pos] != '<')
            return fail ("text outside the root element");
        return readStartTag();
    }
    if (pos >= size)
        return fail ("the document ends inside an element");
    if (data[pos] != '<')
        return readText();
    if (pos + 1 < size && data[pos + 1] == '/')
        return readEndTag();
    if (pos + 3 < size && std::memcmp (data + pos, "<!--", 4) == 0)
    {
        const auto end = std::string_view (data, size).find ("-->", pos + 4);
        if (end == std::string_view::npos)
            return fail ("unterminated comment");
        pos = end + 3;
        // Recurses for the token after the comment; a run of adjacent comments nests one call per
        // comment.
        return next();
    }
    // pos + 8 < size ensures the nine bytes of "<![CDATA[" are present.
    if (pos + 8 < size && std::memcmp (data + pos, "<![CDATA[", 9) == 0)
    {
        const auto end = std::string_view (data, size).find ("]]>", pos + 9);
        if (end == std::string_view::npos)
            return fail ("unterminated CDATA section");
        const size_t begin = pos + 9;
        std::string_view raw;
        // CDATA holds no references: its characters are only checked.
        if (! decode (begin, end, false, raw, textScratch, false))
            return FAILED;
        // With attribute and references both false, decode never clears plain, so this is always a
        // view of the buffer.
        textValue = raw;
        pos = end + 3;
        return TEXT;
    }
    if (pos + 1 < size && data[pos + 1] == '?')
    {
        const auto end = std::string_view (data, size).find ("?>", pos + 2);
        if (end == std::string_view::npos)
            return fail ("unterminated processing instruction");
        pos = end + 2;
        return next();
    }
    return readStartTag();
}

// Called with pos on '<'. Reads the name, then attributes until "/>" or ">".
SafeXmlReader::Token SafeXmlReader::readStartTag()
{
    ++pos; // '<'
    if (! readName (elementName))
        return fail ("bad element name");
    // Checked before pushing, so at most MAX_DEPTH elements are ever open.
    if ((int) openElements.size() >= MAX_DEPTH)
        return fail ("elements nested too deeply");
    for (;;)
    {
        const size_t before = pos;
        while (pos < size && isSpace (data[pos]))
            ++pos;
        if (pos >= size)
            return fail ("the document ends inside a tag");
        if (data[pos] == '>')
        {
            ++pos;
            openElements.push_back (elementName);
            return START;
        }
        if (data[pos] == '/')
        {
            if (pos + 1 >= size || data[pos + 1] != '>')
                return fail ("bad tag end");
            pos += 2;
            openElements.push_back (elementName);
            // The element is pushed now and popped by the next call, so a self-closing tag gives
            // START then END.
            pendingEnd = true;
            return START;
        }
        // No white space was consumed since the name or the previous value. For example, <a
        // b="1"c="2"> fails here.
        if (before == pos)
            return fail ("attributes must be separated by white space");
        std::string_view attributeName;
        if (! readName (attributeName))
            return fail ("bad attribute name");
        while (pos < size && isSpace (data[pos]))
            ++pos;
        if (pos >= size || data[pos] != '=')
            return fail ("attribute without a value");
        ++pos;
        while (pos < size && isSpace (data[pos]))
            ++pos;
        if (pos >= size || (data[pos] != '"' && data[pos] != '\''))
            return fail ("attribute value without quotes");
        const char quote = data[pos++];
        // The value ends at the next quote of the same kind, so the other kind may appear inside.
        const void* close = std::memchr (data + pos, quote, size - pos);
        if (close == nullptr)
            return fail ("unterminated attribute value");
        const size_t end = (size_t) ((const char*) close - data);
        if ((int) attributes.size() >= MAX_ATTRIBUTES)
            return fail ("too many attributes");
        // scratch is a deque, so adding a string does not move earlier ones and their views stay
        // valid. It grows to the largest attribute count seen on one element and is then reused.
        if (scratch.size() <= attributes.size())
            scratch.emplace_back();
        std::string_view value;
        if (! decode (pos, end, true, value, scratch[attributes.size()]))
            return FAILED;
        attributes.push_back ({ attributeName, value });
        pos = end + 1;
    }
}

// Called with pos on "</". White space is allowed before '>'. The name must match exactly, with
// case counted, unlike namesEqual.
SafeXmlReader::Token SafeXmlReader::readEndTag()
{
    pos += 2;
    std::string_view n;
    if (! readName (n))
        return fail ("bad end tag");
    while (pos < size && isSpace (data[pos]))
        ++pos;
    if (pos >= size || data[pos] != '>')
        return fail ("bad end tag");
    ++pos;
    if (openElements.empty() || openElements.back() != n)
        return fail ("end tag </" + juce::String (juce::CharPointer_UTF8 (n.data()), n.size()) + "> does not match");
    // Set so that name() reports the element that has just closed.
    elementName = n;
    openElements.pop_back();
    rootClosed = openElements.empty();
    return END;
}

// A text run ends at the next '<' or the end of the buffer. If the buffer ends inside an element,
// the following next() reports it.
SafeXmlReader::Token SafeXmlReader::readText()
{
    const void* lt = std::memchr (data + pos, '<', size - pos);
    const size_t end = lt == nullptr ? size : (size_t) ((const char*) lt - data);
    const size_t begin = pos;
    if (! decode (begin, end, false, textValue, textScratch))
        return FAILED;
    pos = end;
    return TEXT;
}

// stack mirrors the reader's open elements. root owns the top element from its START, and parents
// own their children, so returning null on FAILED frees any partial tree. toString copies every
// string, so the tree does not depend on data.
std::unique_ptr<juce::XmlElement> parseXmlSafely (const char* data, size_t size, juce::String& error)
{
    SafeXmlReader reader (data, size);
    std::unique_ptr<juce::XmlElement> root;
    std::vector<juce::XmlElement*> stack;
    const auto toString = [] (std::string_view v) { return juce::String::fromUTF8 (v.data(), (int) v.size()); };
    for (;;)
    {
        switch (reader.next())
        {
            case SafeXmlReader::START:
            {
                auto* element = new juce::XmlElement (toString (reader.name()));
                for (int i = 0; i < reader.getNumAttributes(); ++i)
                    element->setAttribute (juce::Identifier (toString (reader.getAttributeName (i))),
                                           toString (reader.getAttributeValue (i)));
                if (stack.empty())
                    root.reset (element);
                else
                    stack.back()->addChildElement (element);
                stack.push_back (element);
                break;
            }
            case SafeXmlReader::END:
                stack.pop_back();
                break;
            case SafeXmlReader::TEXT:
                if (! stack.empty())
                    stack.back()->addTextElement (toString (reader.text()));
                break;
            case SafeXmlReader::DONE:
                error = {};
                return root;
            case SafeXmlReader::FAILED:
                error = reader.getError();
                return nullptr;
        }
    }
}

// The size is checked before anything is loaded. The tree holds copies, so block can be freed when
// this returns.
std::unique_ptr<juce::XmlElement> parseXmlFileSafely (const juce::File& file, juce::String& error, int64_t maxBytes)
{
    if (! file.existsAsFile())
    {
        error = "no such file";
        return nullptr;
    }
    if (file.getSize() > maxBytes)
    {
        error = "file too large";
        return nullptr;
    }
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block))
    {
        error = "cannot read the file";
        return nullptr;
    }
    return parseXmlSafely (static_cast<const char*> (block.getData()), block.getSize(), error);
}
}
