#pragma once
#include <juce_core/juce_core.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace db
{
/*  SafeXmlReader: a pull parser for XML that comes from outside (DJ_PLAYLISTS files, the iTunes
    library's string values, "smartlist.xml"). It never reads another file and never expands
    anything but the five predefined entities and character references:
    (1) A document with any "<!" declaration other than a comment or a CDATA section (DOCTYPE,
        ENTITY, ELEMENT...) is refused before the first token, with a clear error.
    (2) Raw control characters (below 0x20 but tab, LF, CR), references to characters XML 1.0
        forbids, malformed UTF-8, undeclared entities, mismatched tags, nesting deeper than
        MAX_DEPTH and more than MAX_ATTRIBUTES attributes on one element all end the parse with
        FAILED and an error text; nothing after a failure is reported.
    (3) Literal tab, LF and CR in attribute values read as spaces (references keep them).
    The reader works in place on a buffer the caller keeps alive; views it hands out are valid
    until the next call of next(). Memory beyond the buffer is one element's attributes.  */
class SafeXmlReader
{
public:
    enum Token { START, END, TEXT, DONE, FAILED };

    static constexpr int MAX_DEPTH = 256;
    static constexpr int MAX_ATTRIBUTES = 512;

    SafeXmlReader (const char* data, size_t size);

    /** The next token. A self-closing element gives START then END. */
    Token next();

    /** The element name of a START or END token. */
    std::string_view name() const noexcept { return elementName; }
    int getNumAttributes() const noexcept { return (int) attributes.size(); }
    std::string_view getAttributeName (int i) const noexcept { return attributes[(size_t) i].name; }
    std::string_view getAttributeValue (int i) const noexcept { return attributes[(size_t) i].value; }
    /** The value of the first attribute whose name equals name ignoring ASCII case, or null. */
    const std::string_view* findAttribute (std::string_view attributeName) const noexcept;
    /** The decoded text of a TEXT token. */
    std::string_view text() const noexcept { return textValue; }
    /** Elements open after the current token (a START counts itself). */
    int depth() const noexcept { return (int) openElements.size(); }
    /** Byte offset reached in the buffer. */
    size_t getPosition() const noexcept { return pos; }
    const juce::String& getError() const noexcept { return error; }

    /** Case-blind comparison of ASCII names. */
    static bool namesEqual (std::string_view a, std::string_view b) noexcept;

private:
    struct Attribute
    {
        std::string_view name;
        std::string_view value;
    };

    Token fail (const juce::String& message);
    bool skipMisc();
    Token readStartTag();
    Token readEndTag();
    Token readText();
    bool readName (std::string_view& out);
    /** Checks and decodes [begin, end); decoded text goes to scratch. @returns false on an error. */
    bool decode (size_t begin, size_t end, bool attribute, std::string_view& out, std::string& scratch,
                 bool references = true);

    const char* data;
    size_t size;
    size_t pos = 0;
    bool rootClosed = false;
    bool pendingEnd = false;
    bool failed = false;
    juce::String error;
    std::string_view elementName;
    std::string_view textValue;
    std::vector<Attribute> attributes;
    std::deque<std::string> scratch;      // one per attribute, reused; stable addresses
    std::string textScratch;
    std::vector<std::string_view> openElements;
};

/** Parses a whole document with SafeXmlReader into an element tree (owned by the caller); null
    with the reason in error when the document is refused. */
std::unique_ptr<juce::XmlElement> parseXmlSafely (const char* data, size_t size, juce::String& error);

/** Reads a file (at most maxBytes) and parses it like parseXmlSafely. */
std::unique_ptr<juce::XmlElement> parseXmlFileSafely (const juce::File& file, juce::String& error,
                                                      int64_t maxBytes = 64 * 1024 * 1024);
}
