#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>

/*  AnlzFolderPath.h: where a track's analysis files live. The folder is computed from the
    audio file's path, never looked up:
        root + "/" + ("VANTORM" | ".VANTORM") + "/USBANLZ/" + "T%03X/%08X" (folder number, hash)
    The hash runs over the path's UTF-16 code units exactly as given (no case folding, no
    separator changes); the folder number gathers bits 0, 2, 6, 7, 9, 13 and 16 of the hash.
    Without a root (the device form) the path starts with "/".  */

/** The hash of the UTF-16 text up to its terminator: h = h x 23497 + c, then h = h x 37813 + c
    per code unit c in 32-bit unsigned arithmetic, the result taken modulo 200003. */
uint32_t anlzFolderHash (const char16_t* text) noexcept;

/** The folder number 0 to 127 of a hash value. */
uint32_t anlzFolderNumber (uint32_t hash) noexcept;

/** root + "/" + maker folder + "/USBANLZ/" + track folder of audioPath. The hidden maker folder
    ".VANTORM" is used only when both deviceForm and hidden are set. */
juce::String buildAnlzFolderPath (const juce::String& root, const juce::String& audioPath, bool deviceForm, bool hidden);
