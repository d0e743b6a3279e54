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
// Every generated image takes its colours from these constants. deck1 is also the default accent
// of an Entry and the colour several toolkit roles fall back to.
const juce::Colour window (0xff16181c), panel (0xff22252b), raised (0xff2e323a), sunken (0xff101215);
const juce::Colour text (0xffe8e8e8), secondary (0xffa0a0a0);
const juce::Colour deck1 (0xff3fa9f5), deck2 (0xfff5a53f);
}

// One manifest line: the file name, the pixel size, a role that picks the drawing routine, and an
// optional accent colour.
struct Entry
{
    juce::String name, role;
    int width = 0, height = 0;
    juce::Colour accent = palette::deck1;
    // True only when the manifest line had a fifth token. Several roles use their own palette
    // colour unless the manifest named one.
    bool explicitAccent = false;
    // Manifest line number, counting from 1, used only in error messages.
    int line = 0;
};

void drawSplash (juce::Graphics& g, int w, int h)
{
    // Vertical gradient from panel at the top to window at the bottom, with a one-pixel raised
    // frame around it.
    g.setGradientFill (juce::ColourGradient (palette::panel, 0.0f, 0.0f, palette::window, 0.0f, (float) h, false));
    g.fillAll();
    g.setColour (palette::raised);
    g.drawRect (0, 0, w, h, 1);

    // Two accent waves, one per deck, across the upper half.
    for (int deck = 0; deck < 2; ++deck)
    {
        juce::Path wave;
        // The two waves start at y 70 and y 96. Each is sampled every 4 px from x 40 to w - 40,
        // with an 18 px amplitude multiplied by a slower sine so the wave swells and fades along
        // its length. Deck 2 is shifted in phase by 1.7.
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
    // Title and subtitle are centred across the full width, in bands starting at y 140 and y 205.
    g.drawText ("tunevault", juce::Rectangle<int> (0, 140, w, 70), juce::Justification::centred, false);
    g.setColour (palette::secondary);
    g.setFont (juce::Font (18.0f));
    g.drawText ("music library and DJ preparation", juce::Rectangle<int> (0, 205, w, 26),
                juce::Justification::centred, false);
    // y 255..275 from x 155 is where the program writes its version: leave it plain.
}

void drawBarBase (juce::Graphics& g, int w, int h)
{
    // Gradient from raised to sunken, closed by a one-pixel sunken line on the bottom row.
    g.setGradientFill (juce::ColourGradient (palette::raised, 0.0f, 0.0f, palette::sunken, 0.0f, (float) h, false));
    g.fillAll();
    g.setColour (palette::sunken);
    g.fillRect (0, h - 1, w, 1);
}

void drawButton (juce::Graphics& g, int w, int h, juce::Colour accent, bool selected)
{
    // Corner radius is 3 when the shorter side is under 40 px, otherwise 5. The half-pixel inset
    // puts the 1 px outline on pixel centres.
    const float radius = juce::jmin (w, h) < 40 ? 3.0f : 5.0f;
    const auto r = juce::Rectangle<float> (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f);
    // A name containing _2slc gets the selected look: a raised body with the accent at full alpha.
    // Other names get a panel body with the accent at 40%.
    g.setColour (selected ? palette::raised : palette::panel);
    g.fillRoundedRectangle (r, radius);
    g.setColour (accent.withAlpha (selected ? 1.0f : 0.4f));
    g.fillRoundedRectangle (r.reduced (2.0f), radius);
    g.setColour (palette::raised.brighter (0.3f));
    g.drawRoundedRectangle (r, radius, 1.0f);
}

// The slice suffix of a file name ("_tl", "_c", ...), empty for none.
juce::String sliceSuffix (const juce::String& name)
{
    const auto stem = name.upToLastOccurrenceOf (".png", false, false);
    // Three-letter suffixes are tested before two-letter ones because "_tl" also ends with "_l".
    // So "x_tl.png" returns "_tl", while "x_l.png" falls through to "_l".
    for (const char* suffix : { "_tl", "_tc", "_tr", "_cl", "_cc", "_cr", "_bl", "_bc", "_br", "_l", "_c", "_r", "_t", "_b" })
        if (stem.endsWith (suffix))
            return suffix;
    return {};
}

// A glyph triangle pointing the way the name says.
void drawArrow (juce::Graphics& g, const juce::String& name, int w, int h, juce::Colour colour)
{
    // r is 30% of the shorter side, and each triangle spans 2r one way and 1.2r the other. For
    // example, 20x20 gives r = 6.
    const float cx = (float) w * 0.5f, cy = (float) h * 0.5f;
    const float r = (float) juce::jmin (w, h) * 0.3f;
    juce::Path p;
    // Tests run in order, so a name matching several keys takes the first. A name matching none,
    // such as "_down", gets the downward triangle.
    if (name.contains ("_up") || name.contains ("sortup"))
        p.addTriangle (cx - r, cy + r * 0.6f, cx + r, cy + r * 0.6f, cx, cy - r * 0.6f);
    else if (name.contains ("_left"))
        p.addTriangle (cx + r * 0.6f, cy - r, cx + r * 0.6f, cy + r, cx - r * 0.6f, cy);
    else if (name.contains ("_right") || name.contains ("_next"))
        p.addTriangle (cx - r * 0.6f, cy - r, cx - r * 0.6f, cy + r, cx + r * 0.6f, cy);
    else if (name.contains ("_other"))
    {
        // _other draws three 3 px dots spaced r apart instead of a triangle.
        for (int i = -1; i <= 1; ++i)
            p.addEllipse (cx + (float) i * r - 1.5f, cy - 1.5f, 3.0f, 3.0f);
    }
    else
        p.addTriangle (cx - r, cy - r * 0.6f, cx + r, cy - r * 0.6f, cx, cy + r * 0.6f);
    g.setColour (colour);
    g.fillPath (p);
}

void drawSlice (juce::Graphics& g, const juce::String& name, int w, int h, juce::Colour colour)
{
    const auto suffix = sliceSuffix (name);
    const float fw = (float) w, fh = (float) h;
    // A frame piece: the rounding sits in the corner pieces, edges carry the raised rim.
    juce::Rectangle<float> body (0.0f, 0.0f, fw, fh);
    const float radius = 3.0f;
    // Corner pieces fill a rounded rectangle twice the image size, shifted so only one rounded
    // corner lands inside the image. For example, "_tr" at 5x5 uses (-5, 0, 10, 10), so only its
    // right half with the top-right curve shows. "_l" and "_r" double only the width.
    if (suffix == "_tl") body = { 0.0f, 0.0f, fw * 2.0f, fh * 2.0f };
    else if (suffix == "_tr") body = { -fw, 0.0f, fw * 2.0f, fh * 2.0f };
    else if (suffix == "_bl") body = { 0.0f, -fh, fw * 2.0f, fh * 2.0f };
    else if (suffix == "_br") body = { -fw, -fh, fw * 2.0f, fh * 2.0f };
    else if (suffix == "_l") body = { 0.0f, 0.0f, fw * 2.0f, fh };
    else if (suffix == "_r") body = { -fw, 0.0f, fw * 2.0f, fh };
    // The centre, top/bottom centre, centre sides and the "_t", "_b", "_c" pieces are filled
    // square so they tile without gaps.
    const bool rounded = suffix == "_tl" || suffix == "_tr" || suffix == "_bl" || suffix == "_br" || suffix == "_l" || suffix == "_r";
    g.setColour (colour);
    if (rounded)
        g.fillRoundedRectangle (body, radius);
    else
        g.fillRect (body);
    // The raised edge along the outside of edge pieces.
    g.setColour (palette::raised);
    // The prefix test catches "_t", "_tl", "_tc" and "_tr" alike. The side rims are matched by
    // full suffix because the side letter comes last.
    if (suffix.startsWith ("_t")) g.fillRect (0, 0, w, 1);
    if (suffix.startsWith ("_b")) g.fillRect (0, h - 1, w, 1);
    if (suffix == "_tl" || suffix == "_cl" || suffix == "_bl" || suffix == "_l") g.fillRect (0, 0, 1, h);
    if (suffix == "_tr" || suffix == "_cr" || suffix == "_br" || suffix == "_r") g.fillRect (w - 1, 0, 1, h);
}

void drawToolkitImage (juce::Graphics& g, const Entry& e)
{
    const int w = e.width, h = e.height;
    const auto& role = e.role;
    // c is the manifest accent, or deck1 when the line gave none. fill, line, indicator, star,
    // cursor and bar always use it; the other roles use it only when explicitAccent is set.
    const auto c = e.accent;
    if (role == "check")
    {
        g.setColour (palette::sunken);
        g.fillRoundedRectangle (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f, 3.0f);
        g.setColour (e.explicitAccent ? c : palette::secondary);
        g.drawRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, 3.0f, 1.0f);
    }
    else if (role == "tick")
    {
        juce::Path p;
        p.startNewSubPath ((float) w * 0.22f, (float) h * 0.52f);
        p.lineTo ((float) w * 0.42f, (float) h * 0.72f);
        p.lineTo ((float) w * 0.78f, (float) h * 0.28f);
        g.setColour (e.explicitAccent ? c : palette::deck1);
        g.strokePath (p, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    else if (role == "arrow")
        drawArrow (g, e.name, w, h, e.explicitAccent ? c : palette::text);
    else if (role == "fill")
        g.fillAll (c);
    else if (role == "line")
        g.fillAll (c);
    else if (role == "slice")
    {
        // A slice image without a recognised suffix is drawn as a highlight bar, not as a frame
        // piece.
        if (sliceSuffix (e.name).isEmpty())
        {
            // A highlight bar: the accent at full strength, a lighter rim on top.
            g.fillAll (c);
            g.setColour (c.brighter (0.3f));
            g.fillRect (0, 0, w, 1);
        }
        else
            drawSlice (g, e.name, w, h, e.explicitAccent ? c : palette::panel);
    }
    else if (role == "indicator")
    {
        g.setColour (c);
        g.fillEllipse (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f);
    }
    else if (role == "star" || role == "starempty")
    {
        juce::Path star;
        // Both radii scale with the width only: 0.2w inner and 0.48w outer. So in a non-square
        // image the star is sized by w.
        star.addStar ({ (float) w * 0.5f, (float) h * 0.5f }, 5, (float) w * 0.2f, (float) w * 0.48f);
        g.setColour (c);
        if (role == "star")
            g.fillPath (star);
        else
            g.strokePath (star, juce::PathStrokeType (1.0f));
    }
    else if (role == "treeline")
    {
        // 2111: the last child (up and right); 2112: a line passing down; 2113: a branch.
        const int x = w / 2;
        g.setColour (palette::secondary.withAlpha (0.6f));
        // A treeline name with neither prefix draws a full-height line plus the branch.
        const bool passes = e.name.startsWith ("p2112");
        const bool ends = e.name.startsWith ("p2111");
        g.fillRect (x, 0, 1, ends ? h / 2 : h);
        if (! passes)
            g.fillRect (x, h / 2, w - x, 1);
    }
    else if (role == "status")
    {
        // An open status draws a downward triangle in deck1; a closed one draws a right-pointing
        // triangle in secondary.
        const bool open = e.name.contains ("_2slc") || e.name.startsWith ("p2102");
        juce::Path p;
        const float cx = (float) w * 0.5f, cy = (float) h * 0.5f, r = (float) juce::jmin (w, h) * 0.4f;
        if (open)
            p.addTriangle (cx - r, cy - r * 0.5f, cx + r, cy - r * 0.5f, cx, cy + r * 0.7f);
        else
            p.addTriangle (cx - r * 0.5f, cy - r, cx - r * 0.5f, cy + r, cx + r * 0.7f, cy);
        g.setColour (open ? palette::deck1 : palette::secondary);
        g.fillPath (p);
    }
    else if (role == "cursor")
    {
        g.setColour (c);
        // A ring inset 2 px, crossed by a diagonal from (5, 5) to the opposite corner minus 5.
        g.drawEllipse (2.0f, 2.0f, (float) w - 4.0f, (float) h - 4.0f, 2.0f);
        g.drawLine (5.0f, 5.0f, (float) w - 5.0f, (float) h - 5.0f, 2.0f);
    }
    else if (role == "droparea")
    {
        g.fillAll (palette::window.withAlpha (0.7f));
        g.setColour (palette::deck1);
        const float dashes[] = { 8.0f, 6.0f };
        juce::Path frame;
        // Dashed outline inset 8 px, with 8 px dashes and 6 px gaps. It is drawn by filling the
        // outline of the dashed stroke.
        frame.addRoundedRectangle (8.0f, 8.0f, (float) w - 16.0f, (float) h - 16.0f, 5.0f);
        juce::Path dashed;
        juce::PathStrokeType (2.0f).createDashedStroke (dashed, frame, dashes, 2);
        g.fillPath (dashed);
        // "_down" reaches drawArrow's final branch, so this draws the downward triangle.
        drawArrow (g, "_down", w, h, palette::deck1);
    }
    else if (role == "bar")
    {
        g.setGradientFill (juce::ColourGradient (c.brighter (0.2f), 0.0f, 0.0f, c.darker (0.3f), 0.0f, (float) h, false));
        g.fillAll();
    }
    else if (role == "thumb")
    {
        const auto suffix = sliceSuffix (e.name);
        juce::Rectangle<float> body (2.0f, 0.0f, (float) w - 4.0f, (float) h);
        // End pieces double their height past the image edge, so only the outer end is rounded.
        // Centre pieces keep a 2 px side margin, and an unsuffixed thumb fills the whole image.
        if (suffix == "_t") body = { 2.0f, 1.0f, (float) w - 4.0f, (float) h * 2.0f };
        else if (suffix == "_b") body = { 2.0f, -(float) h, (float) w - 4.0f, (float) h * 2.0f - 1.0f };
        else if (suffix.isEmpty()) body = { 0.0f, 0.0f, (float) w, (float) h };
        g.setColour (palette::secondary.withAlpha (0.8f));
        g.fillRoundedRectangle (body, 3.0f);
    }
}

// This list must name every role drawToolkitImage handles. A role absent here and from draw's own
// branches makes draw return false.
bool isToolkitRole (const juce::String& role)
{
    for (const char* r : { "check", "tick", "arrow", "fill", "line", "slice", "indicator", "star", "starempty",
                           "treeline", "status", "cursor", "droparea", "bar", "thumb" })
        if (role == r)
            return true;
    return false;
}

bool draw (const Entry& e, const juce::File& folder)
{
    // The ARGB canvas is cleared on creation, so any area a routine leaves unpainted stays
    // transparent.
    juce::Image image (juce::Image::ARGB, e.width, e.height, true);
    {
        // The Graphics context is scoped so it is destroyed before the image is encoded.
        juce::Graphics g (image);
        if (e.role == "splash")       drawSplash (g, e.width, e.height);
        else if (e.role == "barbase") drawBarBase (g, e.width, e.height);
        else if (e.role == "panel")   { g.fillAll (palette::panel); g.setColour (palette::raised); g.drawRect (0, 0, e.width, e.height, 1); }
        else if (e.role == "button")  drawButton (g, e.width, e.height, e.accent, e.name.contains ("_2slc"));
        else if (e.role == "toggle")  drawButton (g, e.width, e.height, e.accent, e.name.contains ("_2slc"));
        else if (isToolkitRole (e.role)) drawToolkitImage (g, e);
        else return false;
    }
    // The image is written to name.tmp and then moved onto the final name. A failed encode
    // therefore never replaces an existing image with a partial file.
    const auto file = folder.getChildFile (e.name);
    const auto temp = file.getSiblingFile (e.name + ".tmp");
    // FileOutputStream appends to an existing file, so a .tmp left from an earlier run is removed
    // first.
    temp.deleteFile();
    {
        // Leaving this scope closes the stream before the move.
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
    // ok starts false when the manifest is missing, and each bad line also clears it. Parsing
    // still continues, so every bad line is reported before main exits without drawing anything.
    bool ok = manifest.existsAsFile();
    for (int i = 0; i < lines.size(); ++i)
    {
        // Everything from the first "#" on is treated as a comment, and lines left blank are
        // skipped.
        const auto line = lines[i].upToFirstOccurrenceOf ("#", false, false).trim();
        if (line.isEmpty())
            continue;
        auto tokens = juce::StringArray::fromTokens (line, " \t", {});
        tokens.removeEmptyStrings();
        Entry e;
        e.line = i + 1;
        // A line with fewer than four tokens leaves the name empty, and the check below rejects
        // it.
        if (tokens.size() >= 4)
        {
            e.name = tokens[0];
            e.width = tokens[1].getIntValue();
            e.height = tokens[2].getIntValue();
            e.role = tokens[3];
            if (tokens.size() >= 5)
            {
                // Prefixing "ff" turns a six-digit hex token into an opaque colour.
                e.accent = juce::Colour::fromString ("ff" + tokens[4].trimCharactersAtStart ("#"));
                e.explicitAccent = true;
            }
        }
        // Names must end in .png and contain no path separators, and both sizes must be 1..4096. A
        // non-numeric size parses as 0 and is rejected.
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
    // Both arguments are resolved against the working directory; getChildFile passes an absolute
    // path through unchanged.
    const juce::File manifest (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    juce::Array<Entry> entries;
    if (! parse (manifest, entries))
        return 1;
    // createDirectory also succeeds when the folder already exists.
    if (! folder.createDirectory())
        return 2;
    int failures = 0;
    // A failed image is reported and counted, and the remaining images are still drawn.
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
