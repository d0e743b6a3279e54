#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace db
{
/** A modal progress window over one piece of library work (making tracks public or private
    for the online service, and the like): a progress bar, a "Cancel" button when asked for,
    10000 ms for the work to end after a cancel. The work gets this window for its progress and
    its cancel test; its result is read after runThread. */
class myThreadWProgressWindow : public juce::ThreadWithProgressWindow
{
public:
    using Work = std::function<int (myThreadWProgressWindow& window)>;

    myThreadWProgressWindow (const juce::String& title, bool withCancelButton, Work work = {});

    /** The work's result; -1 until it ran. */
    int getResult() const noexcept { return result; }
    /** Runs the work on the calling thread without a window (used where no window can be shown). */
    int runWithoutWindow();

    void run() override;

private:
    Work work;
    int result = -1;

    JUCE_DECLARE_NON_COPYABLE (myThreadWProgressWindow)
};
}
