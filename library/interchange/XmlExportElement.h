#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace db
{
/*  The export's own XML element: a tag, an ordered attribute list and owned children, written
    with a fixed layout (CR LF line ends, two-space indentation, attributes wrapped onto
    continuation lines past the line-wrap length). What it writes is always well-formed XML 1.0:
    the five special characters become entity references, tab, LF and CR in attribute values
    become character references, and characters XML does not allow (other controls below 0x20,
    U+FFFE, U+FFFF) are dropped.  */
class XmlExportElement
{
public:
    explicit XmlExportElement (const juce::String& tagName);

    /** Replaces the value of an attribute of the same name (ignoring case), else appends. */
    void setAttribute (const juce::String& name, const juce::String& value);
    void setAttribute (const juce::String& name, int64_t value);
    void setAttribute (const juce::String& name, int value) { setAttribute (name, (int64_t) value); }
    /** Appends a child and takes ownership. */
    void addChildElement (XmlExportElement* child);

    const juce::String& getTagName() const noexcept { return tag; }
    int getNumChildren() const noexcept { return (int) children.size(); }
    XmlExportElement* getChild (int i) const noexcept { return children[(size_t) i].get(); }
    juce::String getAttribute (const juce::String& name) const;

    /** Writes the document (declaration and root) to a temporary file beside target, then
        renames it over target. A failure leaves target untouched. @returns false with the
        reason in error. */
    bool writeToFile (const juce::File& target, const juce::String& docType, const juce::String& encoding,
                      int lineWrapLength, juce::String& error) const;
    void writeToStream (juce::OutputStream& out, const juce::String& docType, bool allOnOneLine,
                        bool includeDeclaration, const juce::String& encoding, int lineWrapLength) const;
    /** The element at an indentation (negative: all on one line). */
    void writeElementAsText (juce::OutputStream& out, int indentation, int lineWrapLength) const;

    /** Escapes a value as the writer does (attribute form). */
    static void writeEscaped (juce::OutputStream& out, const juce::String& text, bool attribute);

private:
    juce::String tag;
    std::vector<std::pair<juce::String, juce::String>> attributes;
    std::vector<std::unique_ptr<XmlExportElement>> children;
};
}
