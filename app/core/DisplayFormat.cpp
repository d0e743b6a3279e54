/*
 * Formats dates and byte sizes through ICU, each under the shared text-services lock. A date goes
 * from a language prefix to a skeleton, then to ICU's best pattern for that locale, then through a
 * few per-language character replacements. A size is scaled to a unit and then formatted with the
 * locale's number format.
 */
#include "app/core/DisplayFormat.h"

#include "app/core/TextServicesLock.h"

#include <unicode/calendar.h>
#include <unicode/decimfmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace
{
// Copies the string's UTF-16 units; the length bounds the copy, so no terminator is needed.
juce::String fromUnicodeString (const icu::UnicodeString& s)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (s.getBuffer())),
                         (size_t) s.length());
}

juce::String userLanguageCode()
{
    return juce::String (icu::Locale::getDefault().getLanguage());
}
}

juce::String formatDateForUiLanguage (int year, int month, int day)
{
    return formatDateForLanguage (userLanguageCode(), year, month, day);
}

juce::String formatDateForLanguage (const juce::String& languageCode, int year, int month, int day)
{
    const juce::ScopedLock sl (getTextServicesLock());

    static const char* const known[] = { "it", "nl", "el", "sv", "es", "da", "de", "tr", "cs",
                                         "hu", "fr", "pt", "ru", "en", "ja", "zh", "ko" };
    auto language = languageCode;
    const auto is = [&language] (const char* prefix) { return language.startsWith (prefix); };

    bool isKnown = false;
    // The match is on a prefix, so a code with a region such as "en-GB" counts as known and keeps
    // its full form for the locale.
    for (auto* k : known)
        isKnown = isKnown || is (k);

    const char* skeleton = "yyyy/M/d";
    // An unknown language is formatted as English, with the English skeleton left in place.
    if (! isKnown)
        language = "en";
    else if (is ("pt") || is ("da"))
        skeleton = "ddMMyyyy";
    else if (is ("nl") || is ("cs") || is ("el"))
        skeleton = "dMyyyy";
    else if (is ("en"))
        skeleton = "yyyy/M/d";
    else if (is ("zh"))
        skeleton = "yyyyMd";
    else
        skeleton = "yyyyMMdd";

    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale (language.toRawUTF8());

    std::unique_ptr<icu::Calendar> calendar (icu::Calendar::createInstance (locale, status));
    std::unique_ptr<icu::DateTimePatternGenerator> generator (icu::DateTimePatternGenerator::createInstance (locale, status));
    if (U_FAILURE (status) || calendar == nullptr || generator == nullptr)
        return {};
    // Clearing resets every field, so no part of the current time leaks into the date.
    calendar->clear();
    // ICU months start at 0, so month 1 (January) is passed as 0; the time of day is midnight.
    calendar->set (year, month - 1, day, 0, 0, 0);

    const auto pattern = generator->getBestPattern (icu::UnicodeString (skeleton), status);
    if (U_FAILURE (status))
        return {};
    icu::SimpleDateFormat format (pattern, locale, status);
    if (U_FAILURE (status))
        return {};
    const auto time = calendar->getTime (status);
    if (U_FAILURE (status))
        return {};
    icu::UnicodeString text;
    format.format (time, text);
    auto result = fromUnicodeString (text);

    if (is ("da"))
        result = result.replaceCharacter ('/', '-');
    else if (is ("ko"))
        result = result.dropLastCharacters (1).replaceCharacter ('.', '-');
    return result;
}

juce::String formatByteSize (uint64_t size, const juce::String& localeName)
{
    const char* unit = "GB";
    double number = (double) size;
    // The thresholds are 1023, 0xFFFFF (1 MiB minus 1) and 0x3FFFFFFF (1 GiB minus 1); for
    // example, 1536 bytes gives 1.5 KB and 5 MiB gives 5 MB.
    if (size == 1)
        unit = "byte";
    else if (size <= 1023)
        unit = "bytes";
    else if (size <= 0xFFFFFull)
        unit = "KB", number /= 1024.0;
    else if (size <= 0x3FFFFFFFull)
        unit = "MB", number /= 1048576.0;
    else
        number /= 1073741824.0;

    juce::String numberText;
    {
        const juce::ScopedLock sl (getTextServicesLock());
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::NumberFormat> format (icu::NumberFormat::createInstance (icu::Locale (localeName.toRawUTF8()), status));
        if (U_SUCCESS (status) && format != nullptr)
        {
            // With at most one fraction digit, 1,100,000 bytes (about 1.049 MB) shows as 1 MB.
            format->setMaximumFractionDigits (1);
            icu::UnicodeString text;
            format->format (number, text);
            numberText = fromUnicodeString (text);
        }
    }
    // Only the unit is translated; when no number format was made, the result is just a blank and
    // the unit.
    return numberText + " " + juce::translate (unit);
}
