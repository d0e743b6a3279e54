/*
 * Writes the log of files that an import left out, and shows the boxes that report it. write walks
 * the results and skips rows that made it in. At the first database refusal it shows an error box
 * and stops. At the first other failure it has chooseFile pick and open a dated file in
 * documentsFolder, and each failed path is then appended through put, which encodes text with
 * encode. The stream is flushed and closed before the closing box names the file. The today,
 * translate and showBox members let callers replace the date, the language table and the box.
 */
#include "library/mediator/ImportLog.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace db
{
namespace
{
const char* const FIRST_LINE = "One or more files were not imported. ";
const char* const HEADER_LINES[] = {
    "Track(s) were not imported due to the following possible reasons.",
    " - The file path is longer than 255 characters.",
    " - Invalid file format",
    " - File format(s) tunevault does not support such as Apple Lossless",
};
const char* const LIST_LINE = "Tracks that were not imported";
// The UTF-16 little-endian byte-order mark; put writes it before the text only when asked.
const uint8_t BOM[2] = { 0xFF, 0xFE };

/** Appends to the end of an existing file, or makes a new one; null when neither works. */
std::unique_ptr<juce::FileOutputStream> openForAppend (const juce::File& f)
{
    // juce::FileOutputStream appends at the end of an existing file and creates a missing one;
    // failedToOpen reports when neither worked.
    auto out = std::make_unique<juce::FileOutputStream> (f);
    if (out->failedToOpen())
        return {};
    return out;
}
}

ImportLog::ImportLog()
    : documentsFolder (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory))
{
    today = [] { return juce::Time::getCurrentTime().formatted ("%Y-%m-%d"); };
    translate = [] (const juce::String& s) { return juce::translate (s); };
    showBox = [] (const Box& b)
    {
        juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::NoIcon, b.title, b.message, b.button);
    };
}

juce::String ImportLog::fileNameFor (const juce::String& ymd)
{
    return "Import Log - " + ymd + ".txt";
}

juce::MemoryBlock ImportLog::encode (const juce::String& text)
{
    // Line ends are widened before encoding, so "a\nb" becomes the units a, CR, LF, b.
    const auto crlf = text.replace ("\n", "\r\n");
    juce::MemoryBlock bytes;
    for (auto p = crlf.getCharPointer(); ! p.isEmpty();)
    {
        juce::juce_wchar c = p.getAndAdvance();
        juce::CharPointer_UTF16::CharType units[2];
        int n = 1;
        // Characters above the 16-bit range become a surrogate pair: 0x1F600 minus 0x10000 gives
        // 0xF600, whose top ten bits 0x3D make 0xD83D and whose low ten bits 0x200 make 0xDE00.
        if (c >= 0x10000)
        {
            c -= 0x10000;
            units[0] = (juce::CharPointer_UTF16::CharType) (0xD800 + (c >> 10));
            units[1] = (juce::CharPointer_UTF16::CharType) (0xDC00 + (c & 0x3FF));
            n = 2;
        }
        else
            units[0] = (juce::CharPointer_UTF16::CharType) c;
        for (int i = 0; i < n; ++i)
        {
            // Low byte first: the unit 0x00E9 is stored as E9 00.
            const uint8_t le[2] = { (uint8_t) (units[i] & 0xFF), (uint8_t) (units[i] >> 8) };
            bytes.append (le, 2);
        }
    }
    return bytes;
}

void ImportLog::put (juce::FileOutputStream* out, const juce::String& text, bool byteOrderMark)
{
    if (out == nullptr)
        return; // write failures of the log are not reported
    if (byteOrderMark)
        out->write (BOM, 2);
    const auto bytes = encode (text);
    out->write (bytes.getData(), bytes.getSize());
}

juce::File ImportLog::chooseFile (std::unique_ptr<juce::FileOutputStream>& out)
{
    auto candidate = documentsFolder.getChildFile (fileNameFor (today()));
    // Each refused name adds "-n"; the loop ends at the first name that does not exist, and a
    // bound keeps a folder full of such files from holding it up.
    for (int n = 1; n <= 1000; ++n)
    {
        // A free name is created and given the header. When the stream fails to open, out stays
        // null and every put below writes nothing, yet the name is still returned.
        if (! candidate.exists())
        {
            candidate.getParentDirectory().createDirectory();
            out = openForAppend (candidate);
            put (out.get(), translate (FIRST_LINE) + "\n", true);
            for (const char* line : HEADER_LINES)
                put (out.get(), translate (line) + "\n");
            put (out.get(), "\n\n");
            put (out.get(), translate (LIST_LINE) + "\n");
            return candidate;
        }
        // An existing file of the same name is reused by appending to it. A folder of that name,
        // or a file whose probe write fails, moves the loop on to the next name.
        if (candidate.existsAsFile())
        {
            out = openForAppend (candidate);
            if (out != nullptr)
            {
                put (out.get(), "\n", true);
                out->flush(); // the stream buffers: a refused write shows only here
                if (out->getStatus().wasOk())
                    return candidate;
                out.reset();
            }
        }
        const auto full = candidate.getFullPathName();
        // The "-n" goes before the last dot of the whole path: "Import Log - <ymd>.txt" becomes
        // "Import Log - <ymd>-1.txt", and a second refusal gives "Import Log - <ymd>-1-2.txt".
        candidate = juce::File (full.upToLastOccurrenceOf (".", false, false) + "-" + juce::String (n) + ".txt");
    }
    // When every name was refused, out is null here, so put writes none of the rows.
    return candidate;
}

juce::File ImportLog::write (const std::vector<Result>& results)
{
    juce::File logFile;
    std::unique_ptr<juce::FileOutputStream> out;
    for (const auto& r : results)
    {
        if (r.status == imported || r.status == alreadyInCollection)
            continue;
        // A database refusal shows its own box at once and ends the walk. Rows after it are
        // neither checked nor logged, and rows logged before it stay in the file.
        if (r.status == databaseRefused)
        {
            showBox ({ translate ("Import"), translate ("An error occurred while importing."), translate ("OK") });
            break;
        }
        // The file is chosen once, at the first failed row, so a run without failures creates no
        // file and shows no log box.
        if (logFile == juce::File())
            logFile = chooseFile (out);
        put (out.get(), r.path + "\n");
    }
    // Flushed and closed before the box, so the file is complete while the modal box is open.
    if (out != nullptr)
        out->flush();
    out.reset();

    if (logFile != juce::File())
    {
        const juce::String message =
            translate (juce::String (FIRST_LINE) + "\nCheck the log file saved in the \"My Documents\" folder.");
        showBox ({ translate ("Import"), message + "\n" + logFile.getFileName(), translate ("OK") });
    }
    return logFile;
}
}
