#pragma once
#include <juce_core/juce_core.h>

#include <memory>

namespace djplay
{
/*  A small reader of one XML document for the skin and MIDI mapping readers. Elements handed
    out belong to the tool and live until the next loadFile or clear.  */
class XmlTool
{
public:
    XmlTool() = default;
    virtual ~XmlTool();

    /** Clears the tool, then parses the file. @returns 0 when a root element was read; -1
        otherwise, keeping the parser's error text as the last error. */
    int loadFile (const juce::File& file);

    /** The element at a "/"-separated path: the part at position 0 is ignored (empty for a path
        that starts with "/"), the part at position 1 names the root element, each later part
        one child of the element before; names match ignoring case, first match wins.
        Null without a document, or when a part is not found (the last error then reads
        "location was not found."). */
    juce::XmlElement* getElementByPath (const juce::String& path);

    /** Deletes the document and empties the last error. */
    void clear();

    const juce::String& getLastError() const noexcept { return lastError; }
    const juce::String& getLastPath() const noexcept { return lastPath; }
    juce::XmlElement* getRootElement() const noexcept { return root.get(); }

    /** Calls reader.readControl (child) for each child element of parent whose tag equals
        tagName ignoring case, in document order. Uses none of the tool's state. A null parent
        has no children. @returns 0. */
    template <typename ControlReader>
    int midiTableParseControls (juce::XmlElement* parent, juce::String tagName, ControlReader reader)
    {
        if (parent == nullptr)
            return 0;
        for (auto* child = parent->getFirstChildElement(); child != nullptr; child = child->getNextElement())
            if (child->getTagName().equalsIgnoreCase (tagName))
                reader.readControl (child);
        return 0;
    }

private:
    std::unique_ptr<juce::XmlDocument> document;
    std::unique_ptr<juce::XmlElement> root;
    juce::String lastError;
    juce::String lastPath;

    JUCE_DECLARE_NON_COPYABLE (XmlTool)
};
}
