#pragma once
#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace db
{
/*  ImportLog: after an import, the list of files that did not make it into the collection.
    Rows that failed for an ordinary reason go to "Import Log - <year-month-day>.txt" in the
    documents folder (UTF-16 little-endian, CR LF line ends, the header once at the start of a
    file) and a box names the file; a database failure gets a box of its own at once.
    Message thread.  */
class ImportLog
{
public:
    /** The import's status of one row; any other value is an ordinary failure. */
    enum Status : int
    {
        imported = 0,
        alreadyInCollection = 1,
        databaseRefused = 10
    };

    struct Result
    {
        juce::String path;
        int status = imported;
    };

    /** A modal message box with no icon. */
    struct Box
    {
        juce::String title, message, button;
    };

    ImportLog();

    /** Writes the log of results and shows the boxes. @returns the log file, or a default File
        when no row needed one. */
    juce::File write (const std::vector<Result>& results);

    /** "Import Log - " + ymd + ".txt". */
    static juce::String fileNameFor (const juce::String& ymd);
    /** text as written to the log: UTF-16 little-endian, every LF as CR LF. */
    static juce::MemoryBlock encode (const juce::String& text);

    /** Where the log goes; the user's documents folder by default. */
    juce::File documentsFolder;
    /** Today as year-month-day ("2014-07-25"); the local date by default. */
    std::function<juce::String()> today;
    /** The UI language table's translation; juce::translate by default. */
    std::function<juce::String (const juce::String&)> translate;
    /** Shows a box and returns when it is closed; a modal alert window by default. */
    std::function<void (const Box&)> showBox;

private:
    /** Today's log file, opened for appending in out (null when it cannot be written). */
    juce::File chooseFile (std::unique_ptr<juce::FileOutputStream>& out);
    void put (juce::FileOutputStream* out, const juce::String& text, bool byteOrderMark = false);
};
}
