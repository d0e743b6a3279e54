/*
 * Answers version texts from a fixed table addressed like a version resource. The language and
 * code page become an eight-digit block name, and only one block holds any values; every other
 * block or key gives an empty string.
 */
#include "app/core/VersionInfo.h"

#include "tunevault/Version.h"

namespace
{
struct VersionValue { const char* key; const char* value; };

// The string table "040904e4" (US English, Windows-1252).
const VersionValue versionTable[] = {
    { "CompanyName",      "Vantorm" },
    { "FileDescription",  "tunevault" },
    { "FileVersion",      TUNEVAULT_VERSION_STRING ".0" },
    { "InternalName",     "tunevault" },
    { "LegalCopyright",   "Copyright (C) Vantorm" },
    { "OriginalFilename", "tunevault" },
    { "ProductName",      "tunevault" },
    { "ProductVersion",   TUNEVAULT_VERSION_STRING },
};
}

juce::String getVersionInfoString (const juce::String& key, int language, int codePage)
{
    // 1033 is 0x409 and 1252 is 0x4e4, which gives "0409" + "04e4". Masking each half to 16 bits
    // keeps it at most four hex digits.
    const auto block = juce::String::toHexString (language & 0xFFFF).paddedLeft ('0', 4)
                     + juce::String::toHexString (codePage & 0xFFFF).paddedLeft ('0', 4);
    if (block != "040904e4")
        return {};
    // Keys compare case-sensitively against the table, in table order.
    for (const auto& v : versionTable)
        if (key == v.key)
            return v.value;
    return {};
}

juce::String getProductVersion()  { return getVersionInfoString ("ProductVersion", 1033, 1252); }
juce::String getProductName()     { return getVersionInfoString ("ProductName", 1033, 1252); }
juce::String getLegalCopyright()  { return getVersionInfoString ("LegalCopyright", 1033, 1252); }

juce::String shortenVersionText (const juce::String& version)
{
    juce::StringArray parts;
    parts.addTokens (version, ".", {});
    if (parts.size() > 3)
        return version.upToLastOccurrenceOf (".", false, false);
    return version;
}

juce::String getFileVersionText (bool shortForm)
{
    const auto version = getVersionInfoString ("FileVersion", 1033, 1252);
    return shortForm ? shortenVersionText (version) : version;
}
