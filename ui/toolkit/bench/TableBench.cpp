/*  tv_ui_table_bench: scrolls a 20 000-row table of 10 text columns and one artwork column,
    once as the system's CustomTableListBox in the browser look and once as a plain
    juce::TableListBox, both on the same model in the same window, and prints frames per second
    and paint time per frame for each, with the ratio to the plain table. Needs a display
    (run under xvfb-run -a). Usage: tv_ui_table_bench [frames]. */
#include "ui/toolkit/BrowseLookAndFeel.h"
#include "ui/toolkit/CustomTableListBox.h"

#include <cstdio>

namespace
{
constexpr int NUM_ROWS = 20000;
constexpr int NUM_TEXT_COLUMNS = 10;
constexpr int ARTWORK_COLUMN = 11;
constexpr int ROW_HEIGHT = 22;

class BenchModel : public browse::CustomTableListBoxModel,
                   public juce::TableListBoxModel
{
public:
    BenchModel()
    {
        artwork = juce::Image (juce::Image::ARGB, 20, 20, true);
        juce::Graphics g (artwork);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3fa9f5), 0, 0, juce::Colour (0xfff5a53f), 20, 20, false));
        g.fillRoundedRectangle (0, 0, 20, 20, 3);
        for (int c = 0; c < NUM_TEXT_COLUMNS; ++c)
            for (int r = 0; r < 64; ++r)
                texts[c][r] = "Track " + juce::String (r * 37 + c) + " column " + juce::String (c);
    }

    int getNumRows() override { return NUM_ROWS; }

    void paintRowBackground (juce::Graphics& g, int row, int w, int h, bool selected) override
    {
        ++rowPaints;
        g.fillAll (selected ? juce::Colour (0xff2e323a) : ((row & 1) ? juce::Colour (0xff16181c) : juce::Colour (0xff1a1c20)));
    }

    void paintCell (juce::Graphics& g, int row, int columnId, int w, int h, bool) override
    {
        if (columnId == ARTWORK_COLUMN)
        {
            g.drawImageAt (artwork, 2, (h - artwork.getHeight()) / 2);
            return;
        }
        g.setColour (juce::Colour (0xffe8e8e8));
        g.setFont (12.0f);
        g.drawText (texts[columnId - 1][row & 63], 4, 0, w - 8, h, juce::Justification::centredLeft, true);
    }

    int rowPaints = 0;
    juce::Image artwork;
    juce::String texts[NUM_TEXT_COLUMNS][64];
};

void addColumns (juce::TableHeaderComponent& header)
{
    header.addColumn ("Art", ARTWORK_COLUMN, 26, 26, 26);
    for (int c = 1; c <= NUM_TEXT_COLUMNS; ++c)
        header.addColumn ("Column " + juce::String (c), c, 110);
}

// JUCE installs its tolerant X error handlers only for a stand-alone application.
juce::JUCEApplicationBase* noApplication() { return nullptr; }

struct Figures
{
    double fps = 0, frameMs = 0, paintMs = 0;
};

// Moves the view down seven rows per frame and waits until the window has painted it; then
// times paints of the whole table alone into an image.
Figures run (juce::Component& table, BenchModel& model, std::function<void (int)> scrollTo, int frames)
{
    auto* peer = table.getPeer();
    Figures f;
    const double start = juce::Time::getMillisecondCounterHiRes();
    int y = 0;
    for (int i = 0; i < frames; ++i)
    {
        y = (y + 7 * ROW_HEIGHT) % (NUM_ROWS * ROW_HEIGHT - table.getHeight());
        scrollTo (y);
        table.repaint();
        // A frame ends when the window has painted the moved rows.
        const int before = model.rowPaints;
        while (peer != nullptr && model.rowPaints == before)
        {
            peer->performAnyPendingRepaintsNow();
            if (model.rowPaints == before)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
    }
    const double elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    f.frameMs = elapsed / frames;
    f.fps = 1000.0 / f.frameMs;

    juce::Image target (juce::Image::ARGB, table.getWidth(), table.getHeight(), true);
    const double paintStart = juce::Time::getMillisecondCounterHiRes();
    for (int i = 0; i < frames; ++i)
    {
        y = (y + 7 * ROW_HEIGHT) % (NUM_ROWS * ROW_HEIGHT - table.getHeight());
        scrollTo (y);
        juce::Graphics g (target);
        table.paintEntireComponent (g, true);
    }
    f.paintMs = (juce::Time::getMillisecondCounterHiRes() - paintStart) / frames;
    return f;
}
}

int main (int argc, char** argv)
{
    const int frames = argc > 1 ? juce::jmax (10, std::atoi (argv[1])) : 600;
    if (juce::JUCEApplicationBase::createInstance == nullptr)
        juce::JUCEApplicationBase::createInstance = &noApplication;
    juce::ScopedJuceInitialiser_GUI gui;
    BenchModel model;
    Figures ours, plain;
    {
        juce::Component window;
        window.setSize (1300, 700);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

        browse::CustomTableListBox custom ("BrowseLookAndFeelScrollbar table", &model);
        custom.setLookAndFeel (browse::BrowseLookAndFeel::getInstance());
        custom.setRowHeight (ROW_HEIGHT);
        addColumns (custom.getHeader());
        juce::TableListBox toolkit ("plain table", &model);
        toolkit.setRowHeight (ROW_HEIGHT);
        addColumns (toolkit.getHeader());

        for (auto* c : { (juce::Component*) &custom, (juce::Component*) &toolkit })
        {
            window.addAndMakeVisible (c);
            c->setBounds (0, 0, 1300, 700);
            c->setVisible (false);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        custom.updateContent();
        toolkit.updateContent();

        // The two tables take turns in the same window, after one warm-up round each; each
        // figure is the best of three rounds, since other work on the machine only adds time.
        auto best = [] (Figures& kept, const Figures& f, bool first) {
            if (first || f.frameMs < kept.frameMs) { kept.frameMs = f.frameMs; kept.fps = f.fps; }
            if (first || f.paintMs < kept.paintMs) kept.paintMs = f.paintMs;
        };
        for (int round = 0; round < 4; ++round)
        {
            const int n = round == 0 ? 30 : frames;
            custom.setVisible (true);
            const auto a = run (custom, model, [&] (int y) { custom.getViewport()->setViewPosition (0, y); }, n);
            custom.setVisible (false);
            toolkit.setVisible (true);
            const auto b = run (toolkit, model, [&] (int y) { toolkit.getViewport()->setViewPosition (0, y); }, n);
            toolkit.setVisible (false);
            if (round > 0)
            {
                best (ours, a, round == 1);
                best (plain, b, round == 1);
            }
        }
        custom.setLookAndFeel (nullptr);
        window.removeFromDesktop();
    }
    juce::DeletedAtShutdown::deleteAll();

    std::printf ("table scroll, %d rows, %d text columns + artwork, %d frames, 1300 x 700, best of 3\n", NUM_ROWS,
                 NUM_TEXT_COLUMNS, frames);
    std::printf ("%-26s %10s %12s %14s\n", "table", "fps", "ms/frame", "paint ms/frame");
    std::printf ("%-26s %10.1f %12.3f %14.3f\n", "CustomTableListBox", ours.fps, ours.frameMs, ours.paintMs);
    std::printf ("%-26s %10.1f %12.3f %14.3f\n", "juce::TableListBox", plain.fps, plain.frameMs, plain.paintMs);
    std::printf ("ratio ours/plain: fps %.2f, frame time %.2f, paint time %.2f\n", ours.fps / plain.fps,
                 ours.frameMs / plain.frameMs, ours.paintMs / plain.paintMs);
    return 0;
}
