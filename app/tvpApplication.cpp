#include "app/tvpApplication.h"

#include "app/MainAppWindow.h"
#include "app/UpdateManager.h"
#include "app/tvpMemoryCleaner.h"
#include "app/core/ApplicationSettings.h"
#include "app/core/Logging.h"
#include "app/core/VersionInfo.h"
#include "decks/link/DeckMesh.h"
#include "devices/LibraryDriveDetector.h"
#include "engine/djengine/DjEngineIF.h"
#include "library/mediator/DatabaseMediatorIF.h"
#include "platform/CrashHandler.h"
#include "platform/FileBrowser.h"
#include "platform/NativeWindow.h"
#include "platform/ProcessLauncher.h"
#include "platform/QuitRequestSignal.h"

#include <juce_gui_extra/juce_gui_extra.h>
#include <unicode/uclean.h>

namespace
{
std::unique_ptr<juce::ApplicationCommandManager> commandManager;

constexpr const char* INSTANCE_LOCK_NAME = "QuillmarkAppLock_tunevault";
constexpr int SPLASH_MIN_MS = 2000;
constexpr int SPLASH_RAISE_DELAY_MS = 100;
constexpr int QUIT_SIGNAL_POLL_MS = 100;

const char* yesNo (bool b) { return b ? "yes" : "no"; }

/** A crashed process shows nothing: its report is told here, at the next start, and the
    folder that holds it is shown once the user has closed the message. */
void showCrashNoticeIfAny()
{
    const auto folder = getCrashFolder().getFullPathName().toStdString();
    const auto reports = platform::CrashHandler::takeNewReports (folder);
    if (reports.empty())
        return;
    for (const auto& r : reports)
        debugPrintf ("%s - %d", ("crash report of the previous run: " + r).c_str(), 0);
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                            juce::JUCEApplication::getInstance()->getApplicationName(),
                                            "Unexpected application error", {}, nullptr,
                                            juce::ModalCallbackFunction::create ([folder] (int) {
                                                platform::revealInFileBrowser (folder);
                                            }));
}
}

/** Watches the splash, which deletes itself after its time. Without a window manager the
    splash is raised by hand, and the windows it covered are repainted when it goes (the
    toolkit does not repaint them for its own window's removal). Message thread. */
class tvpApplication::SplashKeeper : private juce::ComponentListener
{
public:
    explicit SplashKeeper (juce::Component& s) : splash (&s) { s.addComponentListener (this); }

    /** A splash still up at shutdown (a quit within its time) goes with the keeper. */
    ~SplashKeeper() override
    {
        if (auto* s = splash.getComponent())
        {
            s->removeComponentListener (this);
            delete s;
        }
    }

    void raise()
    {
        if (auto* s = splash.getComponent())
            s->toFront (false);
        // Later, once the toolkit has sent the main window's own requests: a raise made at
        // once, from another connection, could overtake them.
        juce::Timer::callAfterDelay (SPLASH_RAISE_DELAY_MS, [s = splash] {
            if (auto* screen = s.getComponent())
                if (auto* peer = screen->getPeer())
                    platform::raiseNativeWindow (peer->getNativeHandle());
        });
    }

private:
    void componentBeingDeleted (juce::Component&) override
    {
        juce::MessageManager::callAsync ([] {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                desktop.getComponent (i)->repaint();
        });
    }

    juce::Component::SafePointer<juce::Component> splash;
};

/** Turns the system's quit signal into a quit request on the message thread. */
class tvpApplication::QuitSignalPoller : private juce::Timer
{
public:
    explicit QuitSignalPoller (tvpApplication& a) : app (a) { startTimer (QUIT_SIGNAL_POLL_MS); }

private:
    void timerCallback() override
    {
        if (platform::takeQuitRequest())
            app.systemRequestedQuit();
    }

    tvpApplication& app;
};

juce::ApplicationCommandManager* getCommandManager()
{
    if (commandManager == nullptr)
        commandManager = std::make_unique<juce::ApplicationCommandManager>();
    return commandManager.get();
}

void deleteCommandManager()
{
    commandManager.reset();
}

juce::File getCrashFolder()
{
    return getApplicationDataFolder().getChildFile ("Crashes");
}

juce::String buildSystemInfoText()
{
    using S = juce::SystemStats;
    using F = juce::File;
    auto path = [] (F::SpecialLocationType t) { return F::getSpecialLocation (t).getFullPathName(); };
    juce::StringArray macs;
    for (const auto& m : juce::MACAddress::getAllAddresses())
        macs.add (m.toString());

    juce::String text;
    text << "Time and date: " << juce::Time::getCurrentTime().toString (true, true, true, false)
         << "\nUser logon name: " << S::getLogonName()
         << "\nFull user name: " << S::getFullUserName()
         << "\nOperating system: " << S::getOperatingSystemName()
         << "\nCPU vendor: " << S::getCpuVendor()
         << "\nCPU speed: " << S::getCpuSpeedInMegahertz() << "MHz"
         << "\nNumber of CPUs: " << S::getNumCpus()
         << "\nCPU has MMX: " << yesNo (S::hasMMX())
         << "\nCPU has SSE: " << yesNo (S::hasSSE())
         << "\nCPU has SSE2: " << yesNo (S::hasSSE2())
         << "\nCPU has 3DNOW: " << yesNo (S::has3DNow())
         << "\nMemory size: " << S::getMemorySizeInMegabytes() << "MB"
         << "\nFound network card MAC addresses: " << macs.joinIntoString (", ")
         // The toolkit names its own shared library here, so the process's file is asked for.
         << "\nCurrent executable file: " << juce::String (platform::currentExecutablePath())
         << "\nCurrent application file: " << juce::String (platform::currentExecutablePath())
         << "\nCurrent working directory: " << F::getCurrentWorkingDirectory().getFullPathName()
         << "\nUser home directory: " << path (F::userHomeDirectory)
         << "\nUser documents directory: " << path (F::userDocumentsDirectory)
         << "\nUser application data directory: " << path (F::userApplicationDataDirectory)
         << "\nCommon application data directory: " << path (F::commonApplicationDataDirectory)
         << "\nTemp directory: " << path (F::tempDirectory)
         << "\n\n";
    return text;
}

juce::Image createSplashImage (const juce::File& skinFolder)
{
    const auto file = skinFolder.getChildFile ("p5000_splashbase.png");
    auto image = file.existsAsFile() ? juce::ImageFileFormat::loadFrom (file) : juce::Image();
    if (! image.isValid())
    {
        // Without the skin the splash still shows the version on the window colour.
        debugPrintf ("%s - %d", ("splash image missing: " + file.getFullPathName()).toRawUTF8(), 0);
        image = juce::Image (juce::Image::ARGB, 640, 320, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff16181c));
        g.setColour (juce::Colour (0xffe8e8e8));
        g.setFont (juce::Font (40.0f, juce::Font::bold));
        g.drawText ("tunevault", 0, 100, 640, 60, juce::Justification::centred, false);
    }
    else
    {
        image = image.createCopy(); // never draw into an image the cache may share
    }
    juce::Graphics g (image);
    g.setFont (juce::Font ("Arial", 20.0f, juce::Font::plain));
    g.setColour (juce::Colour::fromRGB (160, 160, 160));
    g.drawText ("Version " + getFileVersionText (true), juce::Rectangle<int> (155, 255, 410, 20),
                juce::Justification::centredRight, false);
    return image;
}

tvpApplication::tvpApplication() = default;

tvpApplication::~tvpApplication()
{
    quitSignalPoller.reset();
    splashKeeper.reset();
    if (crashHandlerInstalled)
        platform::CrashHandler::uninstall();
    mainWindow.reset();
}

const juce::String tvpApplication::getApplicationName() { return getProductName(); }

const juce::String tvpApplication::getApplicationVersion() { return getProductVersion(); }

bool tvpApplication::moreThanOneInstanceAllowed()
{
    u_cleanup();
    // The single-instance check is ours (initialise): the toolkit's own lock on Linux is one
    // file in /var/tmp for every user of the machine, under a name of its own choosing.
    return true;
}

juce::File tvpApplication::getInstanceLockFile()
{
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    const juce::File folder = runtime.isNotEmpty() && juce::File::isAbsolutePath (runtime) && juce::File (runtime).isDirectory()
                                  ? juce::File (runtime)
                                  : getApplicationDataFolder();
    return folder.getChildFile (INSTANCE_LOCK_NAME);
}

void tvpApplication::initialise (const juce::String&)
{
    // One instance per user. The lock's name is absolute, so it is taken where we say.
    const auto lockFile = getInstanceLockFile();
    lockFile.getParentDirectory().createDirectory();
    instanceLock = std::make_unique<juce::InterProcessLock> (lockFile.getFullPathName());
    if (! instanceLock->enter (0))
    {
        debugPrintf ("%s - %d", "another instance is running; this one ends", 0);
        instanceLock.reset();
        setApplicationReturnValue (0);
        quit();
        return;
    }

    // The system's request to end (SIGTERM) is answered like the window's close button.
    platform::installQuitRequestSignal();
    quitSignalPoller = std::make_unique<QuitSignalPoller> (*this);

    const auto crashFolder = getCrashFolder();
    crashFolder.createDirectory();
    crashHandlerInstalled = platform::CrashHandler::install (crashFolder.getFullPathName().toStdString());

    debugPrint (buildSystemInfoText().toRawUTF8());   // debugPrint ends the text with the line end

    auto* settings = ApplicationSettings::getInstance();
    const auto skinName = settings != nullptr ? settings->getStringValue ("SkinName", "skins") : juce::String ("skins");
    auto* screen = new juce::SplashScreen ("welcome", createSplashImage (juce::File::getCurrentWorkingDirectory().getChildFile (skinName)), false);
    screen->deleteAfterDelay (juce::RelativeTime::milliseconds (SPLASH_MIN_MS), false);
    splashKeeper = std::make_unique<SplashKeeper> (*screen);

    tvpMemoryCleaner::getInstance();
    getCommandManager();

    // The library finds export drives through the removable-drive detector once it starts.
    db::MediatorServices libraryServices;
    libraryServices.makeDriveDetector = [] {
        return std::make_unique<LibraryDriveDetector> (std::make_unique<RemovableDeviceDetector>());
    };
    db::DatabaseMediatorIF::setServices (std::move (libraryServices));

    mainWindow = std::make_unique<MainAppWindow>();
    if (mainWindow == nullptr)
    {
        quit();
        shutdown();
        return;
    }
    getCommandManager()->registerAllCommandsForTarget (this);

    showCrashNoticeIfAny();
    launchUpdateManager ("-ua");
}

void tvpApplication::shutdown()
{
    // The signal handler stays for the rest of the process: a second SIGTERM during the
    // teardown must not end the process while settings are still being written.
    quitSignalPoller.reset();
    splashKeeper.reset();
    mainWindow.reset();
    deleteCommandManager();
    instanceLock.reset();
}

void tvpApplication::raiseSplash()
{
    if (splashKeeper != nullptr)
        splashKeeper->raise();
}

void tvpApplication::anotherInstanceStarted (const juce::String&)
{
    // The running instance takes no action on a second start's command line.
}

tvpApplication::QuitDecision tvpApplication::evaluateQuitRequest (MainAppWindow* window)
{
    if (juce::TopLevelWindow::getNumTopLevelWindows() > 1)
        return QuitDecision::ignored;
    if (juce::Component::getNumCurrentlyModalComponents() > 0)
        return QuitDecision::ignored;
    if (window == nullptr || ! window->mayQuit())
        return QuitDecision::ignored;

    auto* link = deckmesh::DeckMesh::getInstance();
    if (! link->confirmDisable())
    {
        terminateUpdateManagerProcesses();
        return QuitDecision::refused;
    }
    link->suspendTrackStatus();

    auto* library = db::DatabaseMediatorIF::getInstance();
    if (library->confirmLibraryCreationOnQuit() || ! library->confirmQuitWhileWriting())
    {
        terminateUpdateManagerProcesses();
        return QuitDecision::refused;
    }

    if (window->isVisible())
    {
        window->storeGeometry();
        window->setVisible (false);
    }
    djengine::DjEngineIF::getInstance()->getAudioDeviceManager().closeAudioDevice();
    return QuitDecision::accepted;
}

void tvpApplication::systemRequestedQuit()
{
    if (evaluateQuitRequest (mainWindow.get()) == QuitDecision::accepted)
        quit();
}

void tvpApplication::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    if (commandID == juce::StandardApplicationCommandIDs::quit)
    {
        result.setInfo ("Exit", "Quit tunevault?", "File", juce::ApplicationCommandInfo::readOnlyInKeyEditor);
        result.addDefaultKeypress (juce::KeyPress::F4Key, juce::ModifierKeys::altModifier);
        return;
    }
    juce::JUCEApplication::getCommandInfo (commandID, result);
}
