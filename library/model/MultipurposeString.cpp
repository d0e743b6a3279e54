/*
 * Keeps a row's text and, for searchable values, a search form plus a 64-bit character-class
 * signature built from it; keyword matching first rejects by signature, then tests substrings of
 * the search forms. ASCII text under default case rules is upper-cased byte by byte; other text
 * goes through ICU compatibility decomposition, a small letter map and locale upper-casing.
 */
#include "library/model/MultipurposeString.h"

#include "app/core/Logging.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include <cstring>

MultipurposeString::MultipurposeString (uint16_t f, int16_t l) : flags (f), limit (l)
{
    // Example: a limit of -5 becomes 0 and 2000 becomes 1024, each with a trace.
    if (limit < 0)
    {
        debugPrintf ("%s : lowerLimit=%d, value=%d", "MultipurposeString::MultipurposeString", 0, (int) l);
        limit = 0;
    }
    else if (limit > 1024)
    {
        debugPrintf ("%s : upperLimit=%d, value=%d", "MultipurposeString::MultipurposeString", 1024, (int) l);
        limit = 1024;
    }
}

void MultipurposeString::setString (const juce::String& newText)
{
    text = newText;
    // A non-searchable value keeps whatever search form and signature it already had.
    if ((flags & FLAG_SEARCHABLE) != 0)
        formatForSearch (text);
}

namespace
{
icu::UnicodeString toIcu (const juce::String& s)
{
    return icu::UnicodeString::fromUTF8 (icu::StringPiece (s.toRawUTF8(), (int32_t) s.getNumBytesAsUTF8()));
}

juce::String fromIcu (const icu::UnicodeString& u)
{
    std::string utf8;
    u.toUTF8String (utf8);
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

bool isPlainAscii (const juce::String& s)
{
    for (const char* p = s.toRawUTF8(); *p != 0; ++p)
        if ((unsigned char) *p >= 0x80)
            return false;
    return true;
}
}

void MultipurposeString::formatForSearch (const juce::String& source)
{
    if (source.isEmpty())
    {
        // Only a non-empty form is reset; a value whose form is already empty is left as it is.
        if (searchForm.isNotEmpty())
        {
            searchForm = {};
            signature = 0;
        }
        return;
    }

    // Plain ASCII decomposes to itself and upper-cases without a locale: the common case of a
    // large library, kept off ICU.
    const icu::Locale& locale = icu::Locale::getDefault();
    const char* language = locale.getLanguage();
    // Turkish, Azeri and Lithuanian have special case rules for i and related letters, so under
    // those default locales even ASCII text goes through ICU.
    const bool plainCaseRules = std::strcmp (language, "tr") != 0 && std::strcmp (language, "az") != 0
                                && std::strcmp (language, "lt") != 0;
    if (plainCaseRules && isPlainAscii (source))
    {
        // One pass over the bytes: upper-case copy and signature together.
        const char* bytes = source.toRawUTF8();
        const size_t length = source.getNumBytesAsUTF8();
        char stackBuffer[256];
        juce::HeapBlock<char> heapBuffer;
        // Texts under 256 bytes use the stack buffer, leaving room for the terminator at
        // upper[length]; longer ones get length + 1 bytes on the heap.
        char* upper = length < sizeof (stackBuffer) ? stackBuffer : (heapBuffer.malloc (length + 1), heapBuffer.get());
        uint64_t mask = 0;
        for (size_t i = 0; i < length; ++i)
        {
            char c = bytes[i];
            if (c >= 'a' && c <= 'z')
                c = (char) (c - 32);
            upper[i] = c;
            const char16_t unit = (char16_t) (unsigned char) c;
            // An ASCII byte equals its UTF-16 unit, so this signature matches the ICU path: "ab1"
            // becomes "AB1" with bits 10, 11 and 1, mask 3074.
            mask |= computeCharacterSignature (&unit, 1);
        }
        upper[length] = 0;
        signature = mask;
        searchForm = juce::String (juce::CharPointer_ASCII (upper), length);
        return;
    }

    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance (status);
    icu::UnicodeString result;
    if (U_SUCCESS (status) && nfkd != nullptr)
        result = nfkd->normalize (toIcu (source), status);
    // Without the normaliser the source is used as is, with no letter map or upper-casing, so its
    // form and signature differ from a normalised one.
    if (U_FAILURE (status) || nfkd == nullptr)
    {
        debugPrintf ("%s - %d", "MultipurposeString::formatForSearch", 1);
        result = toIcu (source);
    }
    else
    {
        // Letters that compatibility decomposition leaves alone, mapped in place (each is one
        // code unit and so is its replacement).
        const int32_t length = result.length();
        for (int32_t i = 0; i < length; ++i)
        {
            UChar plain = 0;
            switch (result.charAt (i))
            {
                // Example: "ðe" keeps ð under NFKD, maps it to D here, then upper-cases to "DE".
                case 0x00D0: case 0x00F0: plain = 'D'; break;
                case 0x0192: plain = 'F'; break;
                case 0x0131: plain = 'I'; break;
                case 0x00D8: case 0x00F8: plain = 'O'; break;
                default: break;
            }
            if (plain != 0)
                result.setCharAt (i, plain);
        }
        result.toUpper (locale);
    }
    const UChar* units = result.getBuffer();
    // When ICU gives no readable buffer, the form is taken by conversion and the signature is set
    // to 0.
    if (units == nullptr)
    {
        signature = 0;
        searchForm = fromIcu (result);
        return;
    }
    const auto* begin = reinterpret_cast<const char16_t*> (units);
    signature = computeCharacterSignature (begin, result.length());
    // The units come from valid UTF-8 through normalisation and case mapping, so they hold no
    // lone surrogate: JUCE's UTF-16 reading gives the same characters as a UTF-8 round trip.
    using Utf16 = juce::CharPointer_UTF16::CharType;
    searchForm = juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const Utf16*> (begin)),
                               juce::CharPointer_UTF16 (reinterpret_cast<const Utf16*> (begin + result.length())));
}

uint64_t MultipurposeString::computeCharacterSignature (const char16_t* units, int length)
{
    uint64_t mask = 0;
    for (int i = 0; i < length; ++i)
    {
        const uint32_t u = units[i];
        int bit;
        // Example: '7' sets bit 7, 'Q' bit 26, '-' bit 36, U+00E9 bit 37, U+4E00 bit 39 + 4 = 43;
        // U+FFFF reaches bit 54, and surrogates are caught before that division.
        if (u >= 48 && u <= 57)
            bit = (int) (u - 48);
        else if (u >= 65 && u <= 90)
            bit = (int) (u - 55);
        else if (u < 128)
            bit = 36;
        else if (u < 256)
            bit = 37;
        else if (u < 768)
            bit = 38;
        else if (u < 4096)
            bit = 39;
        else if (u >= 0xD800 && u <= 0xDFFF)
            bit = 55;
        else
            bit = 39 + (int) (u / 4096);
        mask |= uint64_t (1) << bit;
    }
    return mask;
}

bool MultipurposeString::contains (const MultipurposeString& field, const MultipurposeString& keyword)
{
    if ((field.flags & FLAG_SEARCHABLE) == 0)
    {
        debugPrintf ("%s - %d", "MultipurposeString::contains", 100);
        return false;
    }
    const auto lo = [] (uint64_t v) { return (uint32_t) v; };
    const auto hi = [] (uint64_t v) { return (uint32_t) (v >> 32); };
    // Every keyword bit must also be set in the field, tested on the two 32-bit halves; a missing
    // class rejects without the substring search, e.g. keyword "Z9" against a field holding no 9.
    if ((lo (keyword.signature) & ~lo (field.signature)) != 0 || (hi (keyword.signature) & ~hi (field.signature)) != 0)
        return false;
    return field.searchForm.contains (keyword.searchForm);
}
