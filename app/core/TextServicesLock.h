#pragma once
#include <juce_core/juce_core.h>

/** The one process-wide lock that serialises the language detector and ICU date and number
    formatting of the main program. Recursive for its owner. */
juce::CriticalSection& getTextServicesLock();
