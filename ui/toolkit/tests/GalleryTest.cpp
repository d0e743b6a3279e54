// The gallery in the browser's look: structural facts read from a screenshot's pixels, and
// the gallery window a person opens with `tv_ui_toolkit_tests --gallery`.
#include "ui/toolkit/tests/Gallery.h"
#include "ui/toolkit/tests/GuiTestSupport.h"

#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
// Reads the process's own arguments from /proc/self/cmdline, where they are separated by NUL
// bytes, and reports whether any one is exactly --gallery. Where that file cannot be opened, the
// loop never runs and the answer is false.
bool commandLineAsksForGallery()
{
    std::ifstream in ("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline (in, arg, '\0'))
        if (arg == "--gallery")
            return true;
    return false;
}

// With --gallery the binary shows the gallery until its window is closed and runs no tests.
class GalleryEnvironment : public ::testing::Environment
{
public:
    // Runs once before the tests. Without --gallery it returns at once and the tests run as usual.
    void SetUp() override
    {
        if (! commandLineAsksForGallery())
            return;
        struct Window : public juce::DocumentWindow
        {
            Window() : juce::DocumentWindow ("tunevault toolkit gallery", juce::Colour (0xff16181c), allButtons)
            {
                setUsingNativeTitleBar (true);
                // The window owns the gallery and deletes it when the window leaves the inner
                // block.
                setContentOwned (new guitest::Gallery(), true);
                centreWithSize (getWidth(), getHeight());
                setVisible (true);
            }
            // Closing only sets the flag; the window is destroyed by leaving its scope, not from
            // inside this callback.
            void closeButtonPressed() override { closed = true; }
            bool closed = false;
        };
        {
            Window window;
            // Pumps the message loop in 50 ms slices until the close button sets the flag.
            while (! window.closed)
                guitest::pump (50);
        }
        // Menus and animations are cleared after the window is gone and before the tests are
        // skipped.
        guitest::settle();
        // A skip in a global environment's SetUp makes googletest skip the tests, so --gallery
        // runs none of them.
        GTEST_SKIP() << "gallery shown";
    }
};

// Registered during static initialisation; googletest takes ownership of the environment and runs
// SetUp before the first test.
[[maybe_unused]] auto* const galleryEnvironment = ::testing::AddGlobalTestEnvironment (new GalleryEnvironment);

// Compares red, green and blue separately and ignores alpha. With the default tolerance of 12,
// reds of 100 and 112 match but 100 and 113 do not.
bool near (juce::Colour a, juce::Colour b, int tolerance = 12)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
{
    int n = 0;
    // Clipping to the image first means an area reaching past the edges counts only the pixels
    // that exist, and an area wholly outside counts 0.
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += test (image.getPixelAt (x, y)) ? 1 : 0;
    return n;
}

// Rows of the column x..x+w in the image whose pixel matches: first and last, or -1.
juce::Range<int> verticalExtent (const juce::Image& image, int x, juce::Range<int> ys, juce::Colour colour)
{
    int first = -1, last = -1;
    // Uses a tight tolerance of 3. The result is a half-open range from the first match to one
    // past the last, gaps included, or an empty range when nothing matches.
    for (int y = ys.getStart(); y < ys.getEnd(); ++y)
        if (near (image.getPixelAt (x, y), colour, 3))
        {
            if (first < 0)
                first = y;
            last = y;
        }
    return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
}
}

TEST (Gallery, ScreenshotShowsSortArrowSelectionAndThumbExtent)
{
    // The window has the gallery's own 900 by 460 size, so the snapshot covers the whole gallery.
    guitest::TestWindow window (900, 460);
    guitest::Gallery gallery;
    window.addAndMakeVisible (gallery);
    gallery.setTopLeftPosition (0, 0);
    guitest::pump (100);

    // The snapshot is taken at scale 1, so its pixel coordinates equal the window's component
    // coordinates.
    const auto shot = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    ASSERT_TRUE (shot.isValid());
    {
        // The PNG stream sits in its own block, so it is flushed and closed before the file is
        // saved as an artifact or copied.
        tvtest::TempFolder folder;
        const juce::File file (juce::String (folder.file ("gallery.png")));
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            juce::PNGImageFormat().writeImageToStream (shot, out);
        }
        tvtest::saveArtifact (file.getFullPathName().toStdString());
        // Setting TV_GALLERY_DUMP to a path keeps an extra copy of the screenshot there.
        if (auto* keep = std::getenv ("TV_GALLERY_DUMP"))
            file.copyFileTo (juce::File (juce::String (keep)));
    }

    // The header: the sorted column (Title) carries the sort arrow and the underline.
    auto& table = gallery.table;
    auto& header = table.getHeader();
    const auto headerOrigin = window.getLocalPoint (&header, juce::Point<int>());
    const juce::Colour accent (0xff3fa9f5), arrowColour (0xffe8e8e8);
    for (int i = 0; i < header.getNumColumns (true); ++i)
    {
        const auto column = header.getColumnPosition (i) + headerOrigin;
        const bool sorted = header.getColumnIdOfIndex (i, true) == header.getSortColumnId();
        // The underline is sought in the column's bottom 3 pixel rows with the default tolerance.
        // The arrow is sought in the rest of the column with a looser tolerance of 30. For the
        // sorted column, more underline pixels than its width means more than one full row.
        const int underline = countPixels (shot, column.withTop (column.getBottom() - 3), [&] (juce::Colour c) { return near (c, accent); });
        const int arrow = countPixels (shot, column.withTrimmedBottom (3), [&] (juce::Colour c) { return near (c, arrowColour, 30); });
        SCOPED_TRACE (header.getColumnName (header.getColumnIdOfIndex (i, true)).toStdString());
        if (sorted)
        {
            EXPECT_GT (underline, column.getWidth()) << "the sort underline runs under the sorted column";
            EXPECT_GT (arrow, 4) << "the sort arrow is drawn in the sorted column";
        }
        else
        {
            // Unsorted columns must show neither the accent colour nor anything close to the arrow
            // colour.
            EXPECT_EQ (underline, 0);
            EXPECT_EQ (arrow, 0);
        }
    }

    // Selected rows 3 to 5 show the list cursor colour; rows 2 and 6 do not.
    const auto cursorColour = BaseLookAndFeel::getCentrePixelColour ("p2205_listoncursor.png");
    for (int row = 2; row <= 6; ++row)
    {
        const auto r = table.getRowPosition (row, true) + window.getLocalPoint (&table, juce::Point<int>());
        // Each row is sampled 12 pixels left of the header's total width, near the right end of
        // the last column, at the row's vertical centre.
        const auto pixel = shot.getPixelAt (r.getX() + table.getHeader().getTotalWidth() - 12, r.getCentreY());
        EXPECT_EQ (near (pixel, cursorColour), row >= 3 && row <= 5) << "row " << row << " " << pixel.toDisplayString (false);
    }

    // The list's scroll thumb covers the visible share of its track: 200 of 800 pixels.
    auto& list = gallery.list;
    auto& bar = list.getViewport()->getVerticalScrollBar();
    ASSERT_TRUE (bar.isVisible());
    const auto barOrigin = window.getLocalPoint (&bar, juce::Point<int>());
    const auto thumb = verticalExtent (shot, barOrigin.x + bar.getWidth() / 2, { barOrigin.y, barOrigin.y + bar.getHeight() },
                                       juce::Colour (0xff606060));
    const double trackLength = bar.getHeight() - 2 * 11; // two 11-pixel buttons
    // Expected length is track × visible height / content height. For example, a 200-pixel bar
    // gives a 178-pixel track, and with 200 of 800 pixels visible the thumb is 44.5, so the test
    // expects 40.5 ± 2.
    const double expected = trackLength * (double) list.getViewport()->getMaximumVisibleHeight() / (list.getTotalItems() * list.getRowHeight());
    EXPECT_NEAR ((double) thumb.getLength(), expected - 4.0, 2.0) << "thumb drawn 2 pixels short at each end";
    EXPECT_NEAR ((double) (thumb.getStart() - barOrigin.y), 11.0 + 2.0, 2.0) << "thumb at the top of the track";

    // The look is cleared and the gallery is detached from the window before the locals are
    // destroyed.
    gallery.setLookAndFeel (nullptr);
    window.removeChildComponent (&gallery);
}
