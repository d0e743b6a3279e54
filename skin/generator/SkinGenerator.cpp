/*  skingen: draws every image of the skin manifest into a skin folder with the program's own
    palette, using vector shapes and text only (no bitmap comes from elsewhere). Runs without a
    display. Usage: skingen <manifest> <output folder>. Exit status 0 when every image was
    written, 1 on a manifest error, 2 when an image could not be written. */
#include <juce_graphics/juce_graphics.h>

#include <cstdio>

namespace
{
namespace palette
{
const juce::Colour window (0xff16181c), panel (0xff22252b), raised (0xff2e323a), sunken (0xff101215);
const juce::Colour text (0xffe8e8e8), secondary (0xffa0a0a0);
const juce::Colour deck1 (0xff3fa9f5), deck2 (0xfff5a53f);
}

struct Entry
{
    juce::String name, role;
    int width = 0, height = 0;
    juce::Colour accent = palette::deck1;
    int line = 0;
};

void drawSplash (juce::Graphics& g, int w, int h)
{
    g.setGradientFill (juce::ColourGradient (palette::panel, 0.0f, 0.0f, palette::window, 0.0f, (float) h, false));
    g.fillAll();
    g.setColour (palette::raised);
    g.drawRect (0, 0, w, h, 1);

    // Two accent waves, one per deck, across the upper half.
    for (int deck = 0; deck < 2; ++deck)
    {
        juce::Path wave;
        const float base = 70.0f + 26.0f * (float) deck;
        wave.startNewSubPath (40.0f, base);
        for (int x = 40; x <= w - 40; x += 4)
            wave.lineTo ((float) x, base + 18.0f * std::sin ((float) x * 0.045f + (float) deck * 1.7f)
                                           * std::sin ((float) x * 0.011f));
        g.setColour ((deck == 0 ? palette::deck1 : palette::deck2).withAlpha (0.85f));
        g.strokePath (wave, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (palette::text);
    g.setFont (juce::Font (56.0f, juce::Font::bold));
    g.drawText ("tunevault", juce::Rectangle<int> (0, 140, w, 70), juce::Justification::centred, false);
    g.setColour (palette::secondary);
    g.setFont (juce::Font (18.0f));
    g.drawText ("music library and DJ preparation", juce::Rectangle<int> (0, 205, w, 26),
                juce::Justification::centred, false);
    // y 255..275 from x 155 is where the program writes its version: leave it plain.
}

void drawBarBase (juce::Graphics& g, int w, int h)
{
    g.setGradientFill (juce::ColourGradient (palette::raised, 0.0f, 0.0f, palette::sunken, 0.0f, (float) h, false));
    g.fillAll();
    g.setColour (palette::sunken);
    g.fillRect (0, h - 1, w, 1);
}

void drawButton (juce::Graphics& g, int w, int h, juce::Colour accent, bool selected)
{
    const float radius = juce::jmin (w, h) < 40 ? 3.0f : 5.0f;
    const auto r = juce::Rectangle<float> (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f);
    g.setColour (selected ? palette::raised : palette::panel);
    g.fillRoundedRectangle (r, radius);
    g.setColour (accent.withAlpha (selected ? 1.0f : 0.4f));
    g.fillRoundedRectangle (r.reduced (2.0f), radius);
    g.setColour (palette::raised.brighter (0.3f));
    g.drawRoundedRectangle (r, radius, 1.0f);
}

bool draw (const Entry& e, const juce::File& folder)
{
    juce::Image image (juce::Image::ARGB, e.width, e.height, true);
    {
        juce::Graphics g (image);
        if (e.role == "splash")       drawSplash (g, e.width, e.height);
        else if (e.role == "barbase") drawBarBase (g, e.width, e.height);
        else if (e.role == "panel")   { g.fillAll (palette::panel); g.setColour (palette::raised); g.drawRect (0, 0, e.width, e.height, 1); }
        else if (e.role == "button")  drawButton (g, e.width, e.height, e.accent, e.name.contains ("_2slc"));
        else if (e.role == "toggle")  drawButton (g, e.width, e.height, e.accent, e.name.contains ("_2slc"));
        else return false;
    }
    const auto file = folder.getChildFile (e.name);
    const auto temp = file.getSiblingFile (e.name + ".tmp");
    temp.deleteFile();
    {
        juce::FileOutputStream out (temp);
        juce::PNGImageFormat png;
        if (! out.openedOk() || ! png.writeImageToStream (image, out))
            return false;
    }
    return temp.moveFileTo (file);
}

bool parse (const juce::File& manifest, juce::Array<Entry>& entries)
{
    juce::StringArray lines;
    manifest.readLines (lines);
    bool ok = manifest.existsAsFile();
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].upToFirstOccurrenceOf ("#", false, false).trim();
        if (line.isEmpty())
            continue;
        auto tokens = juce::StringArray::fromTokens (line, " \t", {});
        tokens.removeEmptyStrings();
        Entry e;
        e.line = i + 1;
        if (tokens.size() >= 4)
        {
            e.name = tokens[0];
            e.width = tokens[1].getIntValue();
            e.height = tokens[2].getIntValue();
            e.role = tokens[3];
            if (tokens.size() >= 5)
                e.accent = juce::Colour::fromString ("ff" + tokens[4].trimCharactersAtStart ("#"));
        }
        const bool valid = e.name.endsWith (".png") && ! e.name.containsAnyOf ("/\\") && e.width > 0
                        && e.height > 0 && e.width <= 4096 && e.height <= 4096;
        if (! valid)
        {
            std::fprintf (stderr, "skingen: %s:%d: not an image entry\n", manifest.getFullPathName().toRawUTF8(), e.line);
            ok = false;
            continue;
        }
        entries.add (e);
    }
    return ok;
}
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: skingen <manifest> <output folder>\n");
        return 1;
    }
    const juce::File manifest (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    juce::Array<Entry> entries;
    if (! parse (manifest, entries))
        return 1;
    if (! folder.createDirectory())
        return 2;
    int failures = 0;
    for (const auto& e : entries)
    {
        if (! draw (e, folder))
        {
            std::fprintf (stderr, "skingen: cannot draw %s (role %s)\n", e.name.toRawUTF8(), e.role.toRawUTF8());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 2;
}
