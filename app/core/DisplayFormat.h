#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>

/*  Dates and byte sizes for display, formatted with ICU. Both run under the process-wide
    text-services lock (TextServicesLock.h). Any thread.  */

/** The date in the user's language: a skeleton chosen by language (below), ICU's best pattern
    for it, then "/" becomes "-" for Danish and, for Korean, the last character is dropped and
    "." becomes "-". Empty when ICU fails.
      "pt", "da"          "ddMMyyyy"
      "nl", "cs", "el"    "dMyyyy"
      "en"                "yyyy/M/d"
      "zh"                "yyyyMd"
      "it" "sv" "es" "de" "tr" "hu" "fr" "ru" "ja" "ko"  "yyyyMMdd"
      any other language  as "en"
    month is 1..12. */
juce::String formatDateForUiLanguage (int year, int month, int day);

/** formatDateForUiLanguage for an explicit ISO 639 language code instead of the user's. */
juce::String formatDateForLanguage (const juce::String& languageCode, int year, int month, int day);

/** The size, a blank and a translated unit: exactly 1 "byte"; up to 1023 (and 0) "bytes";
    below 1 MiB "KB" (/1024); below 1 GiB "MB" (/1048576); else "GB" (/1073741824). The number
    uses the ICU number format of the locale name with at most one fraction digit ("1.5 KB");
    it is empty when no number format exists for that locale. */
juce::String formatByteSize (uint64_t size, const juce::String& localeName);
