/*
 * Serialises the export's own element tree to a stream or a file. writeToFile wraps writeToStream,
 * which writes the optional declaration and doctype and then the root through writeElementAsText.
 * writeElementAsText recurses over the children and passes every attribute value and text node
 * through writeEscaped. An element with an empty tag is a text node whose content is its "text"
 * attribute. File output goes to a temporary file that is renamed over the target only after a
 * complete write with no stream error.
 */
#include "library/interchange/XmlExportElement.h"

#include "platform/FileReplace.h"

namespace db
{
namespace
{
constexpr const char* LINE_END = "\r\n";

// Writes from a fixed buffer of 64 spaces in chunks, so a deep indent costs one write per 64
// spaces; zero or a negative n writes nothing.
void writeSpaces (juce::OutputStream& out, int n)
{
    static const char spaces[] = "                                                                ";
    while (n > 0)
    {
        const int chunk = juce::jmin (n, (int) sizeof (spaces) - 1);
        out.write (spaces, (size_t) chunk);
        n -= chunk;
    }
}
}

XmlExportElement::XmlExportElement (const juce::String& tagName) : tag (tagName) {}

// A case-blind match keeps the first spelling of the name and its place in the order; only new
// names go to the end.
void XmlExportElement::setAttribute (const juce::String& name, const juce::String& value)
{
    for (auto& a : attributes)
        if (a.first.equalsIgnoreCase (name))
        {
            a.second = value;
            return;
        }
    attributes.emplace_back (name, value);
}

void XmlExportElement::setAttribute (const juce::String& name, int64_t value)
{
    setAttribute (name, juce::String (value));
}

void XmlExportElement::addChildElement (XmlExportElement* child)
{
    if (child != nullptr)
        children.emplace_back (child);
}

juce::String XmlExportElement::getAttribute (const juce::String& name) const
{
    for (const auto& a : attributes)
        if (a.first.equalsIgnoreCase (name))
            return a.second;
    return {};
}

// Bytes that need no change are copied in runs: flush writes everything from run up to the current
// byte in one call, and run moves past each replaced or dropped byte.
void XmlExportElement::writeEscaped (juce::OutputStream& out, const juce::String& text, bool attribute)
{
    const char* p = text.toRawUTF8();
    const char* run = p;
    const auto flush = [&] (const char* upTo) {
        if (upTo > run)
            out.write (run, (size_t) (upTo - run));
    };
    for (; *p != 0; ++p)
    {
        const unsigned char c = (unsigned char) *p;
        const char* replacement = nullptr;
        switch (c)
        {
            case '&': replacement = "&amp;"; break;
            case '"': replacement = "&quot;"; break;
            case '\'': replacement = "&apos;"; break;
            case '<': replacement = "&lt;"; break;
            case '>': replacement = "&gt;"; break;
            // Outside attributes, tab, LF and CR are kept as literal bytes.
            case '\t': replacement = attribute ? "&#9;" : nullptr; break;
            case '\n': replacement = attribute ? "&#10;" : nullptr; break;
            case '\r': replacement = attribute ? "&#13;" : nullptr; break;
            default:
                if (c < 0x20)
                    replacement = "";   // not allowed in XML 1.0 at all: dropped
                else if (c == 0xEF && (unsigned char) p[1] == 0xBF && ((unsigned char) p[2] == 0xBE || (unsigned char) p[2] == 0xBF))
                {
                    // EF BF BE and EF BF BF are the UTF-8 forms of U+FFFE and U+FFFF. After p +=
                    // 2, the loop's ++p steps past the third byte, and run restarts after it. A
                    // terminating zero in p[1] fails the match before p[2] is read.
                    flush (p);
                    p += 2;
                    run = p + 1;
                    continue;
                }
                break;
        }
        if (replacement != nullptr)
        {
            flush (p);
            out.write (replacement, std::strlen (replacement));
            run = p + 1;
        }
    }
    flush (p);
}

void XmlExportElement::writeElementAsText (juce::OutputStream& out, int indentation, int lineWrapLength) const
{
    // An empty tag marks a text node, written escaped as element content with no indentation of
    // its own.
    if (tag.isEmpty())
    {
        writeEscaped (out, getAttribute ("text"), false);
        return;
    }
    writeSpaces (out, indentation);
    out.writeByte ('<');
    out << tag;
    // lineLength counts only the attributes written since the last break, not the tag. So the
    // first attribute never wraps, and a line can pass the limit by one attribute. Continuation
    // lines start at indentation + tag bytes + 1, under the first attribute; a negative
    // indentation never wraps.
    int lineLength = 0;
    // Each attribute is built in piece first, so its byte length is known for the wrap count.
    juce::MemoryOutputStream piece (256);
    for (const auto& a : attributes)
    {
        if (lineLength > lineWrapLength && indentation >= 0)
        {
            out << LINE_END;
            writeSpaces (out, indentation + (int) tag.getNumBytesAsUTF8() + 1);
            lineLength = 0;
        }
        piece.reset();
        piece.writeByte (' ');
        piece << a.first;
        piece.write ("=\"", 2);
        writeEscaped (piece, a.second, true);
        piece.writeByte ('"');
        out.write (piece.getData(), piece.getDataSize());
        lineLength += (int) piece.getDataSize();
    }
    if (children.empty())
    {
        out.write ("/>", 2);
        return;
    }
    out.writeByte ('>');
    // Text children get no line ends of their own. The element after a text child still starts on
    // a new line, but at indentation 0.
    bool lastWasText = false;
    for (const auto& child : children)
    {
        if (child->tag.isEmpty())
        {
            child->writeElementAsText (out, 0, lineWrapLength);
            lastWasText = true;
            continue;
        }
        if (indentation >= 0)
            out << LINE_END;
        child->writeElementAsText (out, indentation < 0 ? -1 : (lastWasText ? 0 : indentation + 2), lineWrapLength);
        lastWasText = false;
    }
    if (indentation >= 0)
    {
        out << LINE_END;
        writeSpaces (out, indentation);
    }
    out.write ("</", 2);
    out << tag;
    out.writeByte ('>');
}

void XmlExportElement::writeToStream (juce::OutputStream& out, const juce::String& docType, bool allOnOneLine,
                                      bool includeDeclaration, const juce::String& encoding, int lineWrapLength) const
{
    if (includeDeclaration)
    {
        out << "<?xml version=\"1.0\" encoding=\"" << encoding << "\"?>";
        out << (allOnOneLine ? " " : "\r\n\r\n");
    }
    if (docType.isNotEmpty())
        out << "<!DOCTYPE " << docType << ">" << (allOnOneLine ? " " : LINE_END);
    writeElementAsText (out, allOnOneLine ? -1 : 0, lineWrapLength);
    if (! allOnOneLine)
        out << LINE_END;
}

bool XmlExportElement::writeToFile (const juce::File& target, const juce::String& docType, const juce::String& encoding,
                                    int lineWrapLength, juce::String& error) const
{
    const juce::File folder = target.getParentDirectory();
    if (! folder.isDirectory())
    {
        error = "the folder " + folder.getFullPathName() + " does not exist";
        return false;
    }
    // The hidden ".name.part" file sits in the target's own folder, which keeps the rename inside
    // one directory. getNonexistentChildFile picks a fresh name if such a file is left over.
    const juce::File temp = folder.getNonexistentChildFile ("." + target.getFileName() + ".part", "", false);
    {
        // The inner scope closes the stream before the rename.
        juce::FileOutputStream out (temp, 1 << 16);
        if (! out.openedOk())
        {
            error = "cannot create " + temp.getFullPathName() + ": " + out.getStatus().getErrorMessage();
            return false;
        }
        writeToStream (out, docType, false, true, encoding, lineWrapLength);
        out.flush();
        if (out.getStatus().failed())
        {
            error = "cannot write " + temp.getFullPathName() + ": " + out.getStatus().getErrorMessage();
            temp.deleteFile();
            return false;
        }
    }
    if (! platform::renameReplacing (temp.getFullPathName().toStdString(), target.getFullPathName().toStdString()))
    {
        error = "cannot replace " + target.getFullPathName();
        temp.deleteFile();
        return false;
    }
    // Success also clears any text left in error by the caller.
    error = {};
    return true;
}
}
