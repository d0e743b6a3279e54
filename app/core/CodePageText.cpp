#include "app/core/CodePageText.h"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <climits>
#include <vector>

/*  The detector is asked for all its candidates, and the first one that decodes the bytes
    without an invalid sequence wins. Short tag texts fool it easily (five Latin-1 bytes come
    back as "UTF-8" or "UTF-16BE"), so two rules come first:
    - bytes that are valid UTF-8 are UTF-8;
    - UTF-16 and UTF-32 are only believed with a byte-order mark;
    - a candidate of confidence 10 or less is a guess without evidence (the detector gives
      every multi-byte charset 10 for a few high bytes) and is not taken.
    Nothing fitting: Windows-1252, the code page the files were written with.  */

namespace
{
constexpr const char* FALLBACK_CHARSET = "windows-1252";
constexpr int32_t MIN_CONFIDENCE = 10;

int32_t clampedLength (size_t byteCount)
{
    return byteCount > (size_t) INT32_MAX ? INT32_MAX : (int32_t) byteCount;
}

bool isWideUnicode (const juce::String& name)
{
    return name.startsWithIgnoreCase ("UTF-16") || name.startsWithIgnoreCase ("UTF-32");
}

bool hasByteOrderMark (const unsigned char* b, int32_t length)
{
    return (length >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)))
        || (length >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF);
}

struct Choice { juce::String charset; juce::String text; };

Choice choose (const void* bytes, size_t byteCount)
{
    const auto* data = static_cast<const char*> (bytes);
    const auto length = clampedLength (byteCount);
    Choice choice;

    if (convertBytes ("UTF-8", data, length, true, choice.text))
    {
        choice.charset = "UTF-8";
        return choice;
    }

    const bool bom = hasByteOrderMark (reinterpret_cast<const unsigned char*> (data), length);
    UErrorCode status = U_ZERO_ERROR;
    if (UCharsetDetector* detector = ucsdet_open (&status))
    {
        ucsdet_setText (detector, data, length, &status);
        int32_t count = 0;
        const UCharsetMatch** matches = U_SUCCESS (status) ? ucsdet_detectAll (detector, &count, &status) : nullptr;
        for (int32_t i = 0; U_SUCCESS (status) && matches != nullptr && i < count; ++i)
        {
            UErrorCode nameStatus = U_ZERO_ERROR;
            const char* name = ucsdet_getName (matches[i], &nameStatus);
            if (U_FAILURE (nameStatus) || name == nullptr || *name == 0)
                continue;
            if (ucsdet_getConfidence (matches[i], &nameStatus) <= MIN_CONFIDENCE || U_FAILURE (nameStatus))
                continue;
            const juce::String charset (name);
            if (charset == "UTF-8" || (isWideUnicode (charset) && ! bom))
                continue;
            if (convertBytes (name, data, length, true, choice.text))
            {
                choice.charset = charset;
                ucsdet_close (detector);
                return choice;
            }
        }
        ucsdet_close (detector);
    }

    choice.charset = FALLBACK_CHARSET;
    if (! convertBytes (FALLBACK_CHARSET, data, length, false, choice.text))
        choice.text.clear();
    return choice;
}
}

juce::String detectCodePageName (const void* bytes, size_t byteCount)
{
    if (bytes == nullptr || byteCount == 0)
        return FALLBACK_CHARSET;
    return choose (bytes, byteCount).charset;
}

bool convertBytes (const char* charset, const char* bytes, int32_t length, bool strict, juce::String& result)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open (charset, &status);
    if (U_FAILURE (status) || converter == nullptr)
        return false;
    if (strict)
        ucnv_setToUCallBack (converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // One byte never becomes more than two UTF-16 units (plus the terminator).
    std::vector<UChar> out ((size_t) length * 2 + 1);
    const int32_t n = U_SUCCESS (status) ? ucnv_toUChars (converter, out.data(), (int32_t) out.size(), bytes, length, &status) : 0;
    ucnv_close (converter);
    if (U_FAILURE (status))
        return false;
    const UChar* start = out.data();
    int32_t count = n;
    if (count > 0 && start[0] == 0xFEFF)   // a byte-order mark is not text
        ++start, --count;
    result = count > 0 ? juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (start)), (size_t) count)
                   : juce::String();
    return true;
}

juce::String convertCodePageText (const void* bytes, size_t byteCount)
{
    if (bytes == nullptr || byteCount == 0)
        return {};
    return choose (bytes, byteCount).text;
}
