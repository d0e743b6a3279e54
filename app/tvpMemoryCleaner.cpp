/*
 * Defines the cleaner singleton, whose deletion releases ICU's cached data.
 */
#include "app/tvpMemoryCleaner.h"

#include <unicode/uclean.h>

JUCE_IMPLEMENT_SINGLETON (tvpMemoryCleaner)

tvpMemoryCleaner::~tvpMemoryCleaner()
{
    u_cleanup();
    clearSingletonInstance();
}
