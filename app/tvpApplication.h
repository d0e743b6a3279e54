#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MainAppWindow;

/*  The application object. Start-up (initialise), in order: the single-instance lock, the
    system's quit signal, the crash folder and handler, the system information on the debugger
    output, the splash screen, the memory cleaner, the command manager, the main window, the
    notice of a crash in the previous run, the automatic update check. A quit request (quit
    command, Alt+F4, the close button, SIGTERM) is ignored while a dialog or a modal component
    is open or the start-up is unfinished, refused when a prompt says so, and otherwise stores
    the window geometry, closes the audio device and quits.
    Message thread. */
class tvpApplication : public juce::JUCEApplication
{
public:
    tvpApplication();
    ~tvpApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    void suspended() override {}
    void resumed() override {}
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;

    /** What a quit request came to. */
    enum class QuitDecision { ignored, refused, accepted };

    /** Steps 1 to 8 of a quit request for window (which may be none): ignored while another
        top-level window or a modal component is open or the window is not ready; refused
        (update manager processes ended) when a prompt declines; otherwise the geometry is
        stored, the window hidden and the audio device closed, and the answer is accepted. */
    static QuitDecision evaluateQuitRequest (MainAppWindow* window);

    /** The lock that keeps one instance per user: "QuillmarkAppLock_tunevault" in the user's
        runtime folder (else the application data folder). */
    static juce::File getInstanceLockFile();

    MainAppWindow* getMainWindow() const noexcept { return mainWindow.get(); }

    /** Keeps the start-up splash above the main window while the splash lasts: the window
        calls it once it is shown. A window system without a window manager stacks the newest
        window on top, whatever the splash asks for. */
    void raiseSplash();

    class SplashKeeper;

private:
    class QuitSignalPoller;

    std::unique_ptr<MainAppWindow> mainWindow;
    std::unique_ptr<QuitSignalPoller> quitSignalPoller;
    std::unique_ptr<SplashKeeper> splashKeeper;
    std::unique_ptr<juce::InterProcessLock> instanceLock;
    bool crashHandlerInstalled = false;

    JUCE_DECLARE_NON_COPYABLE (tvpApplication)
};

/** The one command manager of the program; created when none exists. Message thread. */
juce::ApplicationCommandManager* getCommandManager();
/** Deletes the command manager and clears its pointer. */
void deleteCommandManager();

/** The start-up system information text (time, user, system, CPU, memory, network cards,
    folders), one labelled line each, closed by an empty line. */
juce::String buildSystemInfoText();

/** The splash image: "p5000_splashbase.png" of skinFolder (a dark plain image when missing)
    with "Version " + the short file version drawn at (155, 255, 410, 20), right-aligned. */
juce::Image createSplashImage (const juce::File& skinFolder);

/** The "Crashes" folder under the application data folder. */
juce::File getCrashFolder();
