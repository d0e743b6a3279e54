#pragma once
#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

/*  Text of unknown encoding (old tags) to Unicode. The character set is detected with ICU's
    charset detector; when detection fails the bytes are read as Windows-1252 (the ANSI code
    page the files were written with).  */

/** Empty for a null or empty input; otherwise the bytes converted with the detected character
    set; empty when the conversion yields nothing. Any thread. */
juce::String convertCodePageText (const void* bytes, size_t byteCount);

/** The character set name convertCodePageText would use for the bytes ("windows-1252" when
    detection fails). */
juce::String detectCodePageName (const void* bytes, size_t byteCount);

/** Converts bytes with the named ICU converter into result, dropping a leading byte-order mark;
    strict: false on any sequence the character set lacks. False when the converter does not
    open. */
bool convertBytes (const char* charset, const char* bytes, int32_t length, bool strict, juce::String& result);
