#pragma once
#include <juce_core/juce_core.h>

namespace playengine
{
/** A cue as the facade sees it: the path of the file it was made for and its in and out points,
    -1 when unset (frames from the player, milliseconds from the play engine). */
struct CueDescriptor
{
    juce::String text;
    int in = -1;
    int out = -1;
};
}
