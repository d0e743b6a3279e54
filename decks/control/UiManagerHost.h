#pragma once

namespace djplay
{
/** What the UI manager needs of the component that owns it (the main component). */
class UiManagerHost
{
public:
    virtual ~UiManagerHost() = default;
    /** Sizes and places the main window for a layout of width by height. Message thread. */
    virtual void applyWindowSize (int width, int height) = 0;
};
}
