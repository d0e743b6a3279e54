#include "app/MainAppWindow.h"

#include "app/MainComponent.h"
#include "app/MainLookAndFeel.h"
#include "app/PreferenceServices.h"
#include "app/PreferenceSettings.h"
#include "app/UiInitializerThread.h"
#include "app/tvpApplication.h"
#include "app/core/ApplicationSettings.h"
#include "browse/frame/DialogWindow.h"
#include "devices/DeviceSelectionWindow.h"
#include "library/mediator/DatabaseMediatorIF.h"
#include "platform/ThreadPriority.h"

namespace
{
juce::String windowTitle()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationName();
    return "tunevault";
}
}

MainAppWindow::MainAppWindow()
    : juce::DocumentWindow (windowTitle(), juce::Colour (0xff555555), juce::DocumentWindow::allButtons, true)
{
    setVisible (false);

    auto* settings = ApplicationSettings::getInstance();
    installPreferenceServices (*this);
    auto* prefs = PreferenceSettings::getInstance();
    if (prefs != nullptr)
        prefs->restoreAudioDevice();

    juce::LookAndFeel::setDefaultLookAndFeel (MainLookAndFeel::getInstance());

    const bool isNew = settings != nullptr && settings->getIsNewFile();
    const bool copied = settings != nullptr && settings->getCopiedFromOldFile();
    if (prefs != nullptr)
        prefs->initLanguage (isNew, copied);

    // The first-run defaults come before the device-type prompt: for a file copied from the
    // older version they renumber its "dbConversionDevice", which must happen to the old value
    // (so the prompt shows it in the new numbering), never to the choice made in the prompt.
    if (isNew && prefs != nullptr)
        prefs->applyFirstRunDefaults (copied);
    askDbConversionDevice();
    if (settings != nullptr)
        settings->clearStartupFlags();

    mainComponent = new MainComponent (*this);
    setContentOwned (mainComponent, false);
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    // The program's keys (Alt+F4 quits) reach the one command manager from this window.
    addKeyListener (getCommandManager()->getKeyMappings());

    auto* thread = UiInitializerThread::getInstance();
    thread->getThread().startThread (platform::threadPriority (5));
    thread->postTask (new InitTask (this));

    startTimer (1);
}

MainAppWindow::~MainAppWindow()
{
    stopTimer();
    // The start-up thread may still hold a task that points here: stop it first.
    if (auto* thread = UiInitializerThread::getInstanceWithoutCreating())
    {
        thread->getThread().signalThreadShouldExit();
        thread->getThread().waitForThreadToExit (-1);
    }
    clearContentComponent(); // deletes the main component, which ends the subsystems
    mainComponent = nullptr;
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == MainLookAndFeel::getInstanceWithoutCreating())
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

int MainAppWindow::InitTask::run()
{
    // Only copied here, never created: copying a weak reference is safe on any thread.
    if (auto* w = window.getComponent())
        w->initialiseOnWorkerThread (window);
    return 1;
}

int MainAppWindow::FinishTask::run()
{
    if (window != nullptr)
        window->finishInitialisation();
    return 1;
}

void MainAppWindow::initialiseOnWorkerThread (juce::Component::SafePointer<MainAppWindow> self)
{
    mainComponent->initialiseUi();
    (new FinishTask (std::move (self)))->post (nullptr);
}

void MainAppWindow::finishInitialisation()
{
    if (auto* thread = UiInitializerThread::getInstanceWithoutCreating())
        thread->getThread().signalThreadShouldExit();
    mainComponent->finishInitialisation();
    uiInitialised = true;
    resized();
    setVisible (true);
    toFront (true);
    if (auto* app = dynamic_cast<tvpApplication*> (juce::JUCEApplicationBase::getInstance()))
        app->raiseSplash();
}

void MainAppWindow::timerCallback()
{
    stopTimer();
    if (auto* mediator = db::DatabaseMediatorIF::getInstance())
        mediator->startup (mainComponent);
    // Set even when the library could not be opened: the program must stay closable.
    coreStarted = true;
}

void MainAppWindow::askDbConversionDevice()
{
    auto* settings = ApplicationSettings::getInstance();
    if (settings == nullptr || settings->getBoolValue ("askDbConversionDevice", false))
        return;
    tunevault::DialogWindow::showModal (new DeviceSelectionWindow(), {});
}

void MainAppWindow::storeGeometry()
{
    auto* settings = ApplicationSettings::getInstance();
    if (settings == nullptr)
        return;
    if (isFullScreen())
    {
        auto area = juce::Rectangle<int>();
        if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            area = display->userArea;
        settings->setIntValue ("WindowPosX", -1);
        settings->setIntValue ("WindowPosY", -1);
        settings->setIntValue ("WindowWidth", area.getWidth());
        settings->setIntValue ("WindowHeight", area.getHeight());
    }
    else
    {
        settings->setIntValue ("WindowPosX", getX());
        settings->setIntValue ("WindowPosY", getY());
        settings->setIntValue ("WindowWidth", getWidth());
        settings->setIntValue ("WindowHeight", getHeight());
    }
}

void MainAppWindow::resized()
{
    if (! uiInitialised)
        return; // not even the toolkit's own layout before the UI exists
    juce::DocumentWindow::resized();
    if (isVisible())
        storeGeometry();
}

void MainAppWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void MainAppWindow::activeWindowStatusChanged()
{
    auto& desktop = juce::Desktop::getInstance();
    if (isVisible() && ! isResizable() && isFullScreen() && desktop.getKioskModeComponent() == nullptr)
        desktop.setKioskModeComponent (getTopLevelComponent());
    else
        juce::DocumentWindow::activeWindowStatusChanged();
}
