#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>

/*  The program's version texts. They are constants generated from the project version (there
    is no version resource in a Linux executable); the keys and the language/code-page
    addressing are kept so callers read them as before. Any thread.  */

/** The value of key in the string table "\StringFileInfo\<language><codepage>\" (both as four
    lower-case hex digits); only language 1033 code page 1252 exists. Empty when the table or
    the key is missing. Keys: "ProductVersion", "ProductName", "LegalCopyright", "FileVersion",
    "FileDescription", "CompanyName", "InternalName", "OriginalFilename". */
juce::String getVersionInfoString (const juce::String& key, int language, int codePage);

/** "ProductVersion" (1033, 1252): the project version, as "3.0.0". */
juce::String getProductVersion();
/** "ProductName" (1033, 1252): "tunevault". */
juce::String getProductName();
/** "LegalCopyright" (1033, 1252). */
juce::String getLegalCopyright();

/** "FileVersion" (1033, 1252), four parts ("3.0.0.0"). With shortForm, a value of more than
    three parts loses its last "." and what follows ("3.1.0.2" gives "3.1.0"). */
juce::String getFileVersionText (bool shortForm);

/** The short-form rule of getFileVersionText applied to any version text. */
juce::String shortenVersionText (const juce::String& version);
