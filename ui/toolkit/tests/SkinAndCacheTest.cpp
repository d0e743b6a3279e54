// The skin images the toolkit names, the image operations, and the display-string cache.
#include "ui/toolkit/CacheManager.h"
#include "ui/toolkit/MouseManager.h"
#include "ui/toolkit/SkinImages.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace
{
// Text after '#' is dropped and the rest is split on spaces and tabs. Lines with at least four
// tokens map token 0 to the width and height in tokens 1 and 2, and a repeated name keeps the
// later line.
std::map<std::string, std::pair<int, int>> readManifest()
{
    std::map<std::string, std::pair<int, int>> sizes;
    juce::StringArray lines;
    juce::File (TV_SKIN_MANIFEST).readLines (lines);
    for (const auto& raw : lines)
    {
        const auto line = raw.upToFirstOccurrenceOf ("#", false, false).trim();
        auto tokens = juce::StringArray::fromTokens (line, " \t", {});
        tokens.removeEmptyStrings();
        if (tokens.size() >= 4)
            sizes[tokens[0].toStdString()] = { tokens[1].getIntValue(), tokens[2].getIntValue() };
    }
    return sizes;
}

// Every "p" + four digits + "_" ... ".png" literal in the toolkit's own sources.
std::set<std::string> collectImageNames()
{
    std::set<std::string> names;
    const std::regex pattern ("p[0-9]{4}_[A-Za-z0-9_]+\\.png");
    const juce::File folder (juce::String (TV_SOURCE_DIR) + "/ui/toolkit");
    // The scan is not recursive (false), so files in the tests folder, this one included, do not
    // add names.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.cpp;*.h", juce::File::findFiles))
    {
        const auto text = entry.getFile().loadFileAsString().toStdString();
        for (std::sregex_iterator it (text.begin(), text.end(), pattern), end; it != end; ++it)
            names.insert (it->str());
    }
    return names;
}
}

TEST (Skin, EveryImageTheToolkitNamesIsGeneratedAtItsManifestSize)
{
    const auto manifest = readManifest();
    const auto names = collectImageNames();
    // Requires more than 60 names, so an empty or failed scan cannot pass the loop below
    // trivially.
    ASSERT_GT (names.size(), 60u) << "the collector found the toolkit's image names";
    // The images are read from a "skins" folder under the current working directory, so the test
    // has to run from the folder that holds them.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("skins");
    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        const auto found = manifest.find (name);
        ASSERT_NE (found, manifest.end()) << "missing from the manifest";
        const auto image = juce::ImageFileFormat::loadFrom (folder.getChildFile (name));
        ASSERT_TRUE (image.isValid()) << "not generated";
        EXPECT_EQ (image.getWidth(), found->second.first);
        EXPECT_EQ (image.getHeight(), found->second.second);
    }
}

TEST (Skin, SizesFollowTheRectanglesTheCodeDrawsInto)
{
    // Images drawn at their own size where the code fixes a cell: tree lines fill one indent
    // column of a sub-item row, group corners are 8, scroll buttons are 11 (14 in the browser's
    // slim bar), the slim thumb is 14 wide, menu marks fit the 22-pixel row at y 3.
    const auto manifest = readManifest();
    const struct { const char* name; int w, h; } fixed[] = {
        { "p2111_treeline.png", 22, 24 }, { "p2112_treeline.png", 22, 24 }, { "p2113_treeline.png", 22, 24 },
        { "p2038_openbase_tl.png", 8, 8 }, { "p2037_openshadow_br.png", 8, 8 },
        { "p4011_up.png", 11, 11 }, { "p4014_right.png", 11, 11 }, { "p2021_up.png", 14, 14 }, { "p2022_low.png", 14, 14 },
        { "p2101_status.png", 11, 11 }, { "p2023_scrollbar_c.png", 14, 4 },
    };
    for (const auto& f : fixed)
    {
        SCOPED_TRACE (f.name);
        ASSERT_EQ (manifest.count (f.name), 1u);
        // Each listed image must appear exactly once in the manifest, with the width and height
        // that its code cell expects.
        EXPECT_EQ (manifest.at (f.name), std::make_pair (f.w, f.h));
    }
    for (const char* mark : { "p4081_chkmark_1nrm.png", "p4082_next_1nrm.png", "p4083_up_1nrm.png" })
        EXPECT_LE (manifest.at (mark).second + 3, 22) << mark;
    // The status button of a top-level row at (7, 11) stays inside its 22 x 38 cell.
    EXPECT_LE (7 + manifest.at ("p2051_status_1nrm.png").first, 22);
    EXPECT_LE (11 + manifest.at ("p2051_status_1nrm.png").second, 38);
}

TEST (SkinImages, TintsPaintOnlyOverOpaquePixels)
{
    // A 4 × 1 image, cleared to transparent: pixel 0 is black, pixel 1 is white, and pixels 2 and
    // 3 stay transparent.
    juce::Image image (juce::Image::ARGB, 4, 1, true);
    image.setPixelAt (0, 0, juce::Colour (0xff000000));
    image.setPixelAt (1, 0, juce::Colour (0xffffffff));
    const auto light = tintImageLight (image);
    const auto half = tintImageHalf (image);
    EXPECT_GT (light.getPixelAt (0, 0).getRed(), 20);  // white at 0.1 over black
    EXPECT_EQ (light.getPixelAt (2, 0).getAlpha(), 0); // transparent stays transparent
    // Half tint brings white's red channel to within 2 of 128.
    EXPECT_NEAR (half.getPixelAt (1, 0).getRed(), 128, 2);
    // An invalid input image gives an invalid result.
    EXPECT_FALSE (tintImage ({}, juce::Colours::red, 1.0f).isValid());
    // overlayColour overlays the second colour on the first at the given alpha, so 0.5 gives the
    // same result as an alpha of 0x80.
    EXPECT_EQ (overlayColour (juce::Colour (0xffd8d8d8), juce::Colours::black, 0.5f), juce::Colour (0xffd8d8d8).overlaidWith (juce::Colour (0x80000000)));
}

TEST (SkinImages, SlicesFillTheirRectangles)
{
    auto solid = [] (juce::Colour c, int w, int h) { juce::Image i (juce::Image::ARGB, w, h, true); i.clear (i.getBounds(), c); return i; };
    // For a 40-pixel width, the 5-pixel ends keep their colours and the middle 30 pixels are
    // filled from the 2-pixel green slice.
    const auto bar = makeThreeSliceImage (40, solid (juce::Colours::red, 5, 10), solid (juce::Colours::green, 2, 10), solid (juce::Colours::blue, 5, 10));
    ASSERT_EQ (bar.getWidth(), 40);
    ASSERT_EQ (bar.getHeight(), 10);
    EXPECT_EQ (bar.getPixelAt (4, 5), juce::Colours::red);
    EXPECT_EQ (bar.getPixelAt (20, 5), juce::Colours::green);
    EXPECT_EQ (bar.getPixelAt (35, 5), juce::Colours::blue);
    // A missing left slice gives an invalid image, not a partial one.
    EXPECT_FALSE (makeThreeSliceImage (40, {}, solid (juce::Colours::green, 2, 10), solid (juce::Colours::blue, 5, 10)).isValid());
    const auto vertical = makeVerticalThreeSliceImage (solid (juce::Colours::red, 3, 4), solid (juce::Colours::green, 3, 2),
                                                       solid (juce::Colours::blue, 3, 4), 14, 30);
    EXPECT_EQ (vertical.getPixelAt (7, 1), juce::Colours::red);
    EXPECT_EQ (vertical.getPixelAt (7, 15), juce::Colours::green);
    EXPECT_EQ (vertical.getPixelAt (7, 28), juce::Colours::blue);
    juce::SparseSet<int> rows;
    EXPECT_TRUE (getFirstToLastRange (rows).isEmpty());
    rows.addRange ({ 3, 5 });
    rows.addRange ({ 9, 12 });
    // The range runs from the start of the first range to the end of the last, so the gap 5 to 9
    // is included.
    EXPECT_EQ (getFirstToLastRange (rows), juce::Range<int> (3, 12));
}

TEST (SkinImages, NamesThatLeaveTheSkinFolderLoadNothing)
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("skins");
    EXPECT_TRUE (loadSkinImage (folder, "p4072_line.png").isValid());
    // A name that steps out with ".." is refused even though it resolves back into the same
    // folder.
    EXPECT_FALSE (loadSkinImage (folder, "../skins/p4072_line.png").isValid());
    EXPECT_FALSE (loadSkinImage (folder, "p9999_none.png").isValid());
}

class CacheManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The cache is a shared instance. It is cleared here and again in TearDown, and the
        // default font maker is put back afterwards, so other tests start clean.
        cache = CacheManager::getInstance();
        cache->clear();
        // The replacement maker counts every font the cache builds.
        cache->setFontMaker ([this] (const juce::String&, float h, int style) { ++made; return juce::Font (h, style); });
    }
    void TearDown() override
    {
        cache->clear();
        cache->setFontMaker ([] (const juce::String&, float h, int style) { return juce::Font (h, style); });
    }
    CacheManager* cache = nullptr;
    int made = 0;
};

TEST_F (CacheManagerTest, OneFontPerTextAtEveryHeightAndTheFirstStyleKept)
{
    EXPECT_FLOAT_EQ (cache->getFontForText ("Track", 12.0f, 0).getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (cache->getFontForText ("Track", 15.0f, juce::Font::bold).getHeight(), 15.0f);
    // The second request gets the new height but not the bold style: only the style first
    // requested for "Track" is kept, and just one font is built.
    EXPECT_FALSE (cache->getFontForText ("Track", 15.0f, juce::Font::bold).isBold());
    EXPECT_EQ (made, 1);
}

TEST_F (CacheManagerTest, TheTextFirstInOrderIsEvictedPastTenThousand)
{
    // Zero-padded names ("t00000" upward) make the insertion order of MAX_FONTS + 1 texts easy to
    // follow when one is evicted.
    for (int i = 0; i <= (int) CacheManager::MAX_FONTS; ++i)
        cache->getFontForText ("t" + juce::String (i).paddedLeft ('0', 5), 12.0f, 0);
    EXPECT_EQ (cache->getNumCachedFonts(), CacheManager::MAX_FONTS + 1);
    cache->getFontForText ("zz", 12.0f, 0); // the 10002nd: "t00000" goes
    EXPECT_EQ (cache->getNumCachedFonts(), CacheManager::MAX_FONTS + 1);
    made = 0;
    cache->getFontForText ("t00001", 12.0f, 0);
    // "t00001" survived the eviction, so fetching it builds nothing.
    EXPECT_EQ (made, 0);
    cache->getFontForText ("t00000", 12.0f, 0);
    EXPECT_EQ (made, 1);
}

TEST_F (CacheManagerTest, DatesAreFormattedOnceAndAnEmptyTextIsCachedToo)
{
    EXPECT_TRUE (cache->getDateText ("").isEmpty());
    // An empty date string also gets a cache entry.
    EXPECT_EQ (cache->getNumCachedDates(), 1u);
    const auto date = cache->getDateText ("2024-03-09");
    EXPECT_TRUE (date.contains ("2024")) << date;
    EXPECT_EQ (cache->getDateText ("2024-03-09"), date);
    EXPECT_EQ (cache->getNumCachedDates(), 2u);
}

TEST (MouseManager, ACursorSetForADragEndsWithTheButtons)
{
    auto* manager = MouseManager::getInstance();
    // No button is down, so the drag cursor is not kept and getCursor reports the normal cursor.
    manager->setCursor (juce::MouseCursor::CopyingCursor);
    // No button is held on the main mouse source here.
    EXPECT_TRUE (manager->getCursor() == juce::MouseCursor (juce::MouseCursor::NormalCursor));
}
