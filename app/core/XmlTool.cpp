#include "app/core/XmlTool.h"

namespace djplay
{
XmlTool::~XmlTool()
{
    clear();
}

void XmlTool::clear()
{
    root.reset();
    document.reset();
    lastError.clear();
}

int XmlTool::loadFile (const juce::File& file)
{
    clear();
    document = std::make_unique<juce::XmlDocument> (file);
    root = document->getDocumentElement();
    if (root != nullptr)
        return 0;
    lastError = document->getLastParseError();
    if (lastError.isEmpty())
        lastError = "could not read " + file.getFullPathName();
    return -1;
}

juce::XmlElement* XmlTool::getElementByPath (const juce::String& path)
{
    if (root == nullptr)
        return nullptr;
    lastPath = path;

    juce::StringArray parts;
    parts.addTokens (path, "/", {});   // keeps empty parts

    juce::XmlElement* found = nullptr;
    for (int i = 1; i < parts.size(); ++i)
    {
        // The first named part is looked for among the root and its following siblings (a parsed
        // document has a single root), every later one among the children of the last find.
        juce::XmlElement* candidate = (i == 1) ? root.get() : found->getFirstChildElement();
        found = nullptr;
        for (; candidate != nullptr; candidate = candidate->getNextElement())
            if (candidate->getTagName().equalsIgnoreCase (parts[i]))
            {
                found = candidate;
                break;
            }
        if (found == nullptr)
            break;
    }

    if (found == nullptr)
        lastError = "location was not found.";
    return found;
}
}
