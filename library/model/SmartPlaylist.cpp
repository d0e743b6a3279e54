/*
 * Evaluates smart playlists: loadFrom reads the CONDITION elements of one NODE in the conditions
 * XML into SmartCondition objects, and matches tests a track against them joined by AND (logical
 * operator 1) or OR (2). The two evaluate functions run that test over a whole collection. Each
 * condition's property code selects a row of the properties table. That row decides whether the
 * attributes are parsed as text, number, date or tag ID, and how the track's value is read. Dates
 * on both sides are compared as local day numbers made by dayNumberOfTime. A SmartPlaylist is
 * loaded, used and cleared within one evaluate call, so nothing is kept between evaluations.
 */
#include "library/model/SmartPlaylist.h"

#include "app/core/ApplicationSettings.h"
#include "library/model/CollationRule.h"
#include "library/model/RowDataTrack.h"
#include "library/model/SafeXmlReader.h"

#include <ctime>

namespace db
{
namespace
{
// Which of the four value tests a property uses; parseCondition picks the attributes to read by
// it, and testCondition picks how to read the track.
enum Test { TEST_TEXT, TEST_NUMBER, TEST_DATE, TEST_MY_TAG };

struct Property
{
    const char* name;
    int32_t code;
    Test test;
};

// Maps the XML PropertyName to the code stored in SmartCondition::property. trackText and
// trackNumber switch on the same codes, so a row added here needs a case there too, or its value
// reads as empty or 0.
const Property properties[] = {
    { "albumArtist", 0, TEST_TEXT }, { "fileName", 2, TEST_TEXT }, { "name", 4, TEST_TEXT },
    { "artist", 5, TEST_TEXT }, { "album", 6, TEST_TEXT }, { "genre", 7, TEST_TEXT }, { "bpm", 8, TEST_NUMBER },
    { "duration", 9, TEST_NUMBER }, { "comments", 13, TEST_TEXT }, { "rating", 15, TEST_NUMBER },
    { "year", 16, TEST_NUMBER }, { "remixedBy", 17, TEST_TEXT }, { "label", 18, TEST_TEXT },
    { "originalArtist", 19, TEST_TEXT }, { "key", 20, TEST_TEXT }, { "stockDate", 21, TEST_DATE },
    { "grouping", 22, TEST_NUMBER }, { "counter", 23, TEST_NUMBER }, { "producer", 31, TEST_TEXT },
    { "mixName", 32, TEST_TEXT }, { "dateReleased", 36, TEST_DATE }, { "dateCreated", 37, TEST_DATE },
    { "myTag", 64, TEST_MY_TAG },
};

// Linear search by code; a code not in the table gives nullptr, which testCondition treats as no
// match.
const Property* findProperty (int32_t code)
{
    for (const auto& p : properties)
        if (p.code == code)
            return &p;
    return nullptr;
}

// Attribute names match ignoring case, unlike the tag names checked in loadFrom; a missing
// attribute gives an empty string.
juce::String attribute (const juce::XmlElement& e, const char* name)
{
    for (int i = 0; i < e.getNumAttributes(); ++i)
        if (e.getAttributeName (i).equalsIgnoreCase (name))
            return e.getAttributeValue (i);
    return {};
}

// Missing or non-numeric text gives 0 through getIntValue, so a NODE without Id matches list 0,
// and a missing Operator makes the condition invalid.
int readInt (const juce::XmlElement& e, const char* name)
{
    return attribute (e, name).getIntValue();
}

// tzset refreshes the global timezone value, in seconds west of UTC; subtracting it turns UTC
// seconds into local seconds before the division, so local midnight lands on a day boundary.
// Example: at UTC+1 timezone is -3600, and local midnight, 3600 s before a UTC boundary, moves
// forward onto it.
int64_t dayNumberOfTime (int64_t seconds)
{
    tzset();
    return (seconds - (int64_t) timezone) / 86400;
}

// Returns a reference, so every case must name storage that outlives the call; the date codes 21,
// 36 and 37 hand back the stored text for dayNumberOfDateText.
const juce::String& trackText (const RowDataTrack& t, int32_t code)
{
    switch (code)
    {
        case 0: return t.album.albumArtist.getName();
        case 2: return t.fileName;
        case 4: return t.getName();
        case 5: return t.artist.getName();
        case 6: return t.album.getName();
        case 7: return t.genre.getName();
        case 13: return t.comment.getText();
        case 17: return t.remixer.getName();
        case 18: return t.label.getName();
        case 19: return t.originalArtist.getName();
        case 20: return t.key.getName();
        case 31: return t.composer.getName();
        case 32: return t.mixName.getText();
        case 21: return t.dateAdded;
        case 36: return t.releaseDate;
        case 37: return t.dateCreated;
        default:
        {
            // A function-local static, because returning a reference to a temporary would dangle
            // after the return.
            static const juce::String none;
            return none;
        }
    }
}

// Codes not listed here, text and date codes included, read as 0.
int64_t trackNumber (const RowDataTrack& t, int32_t code)
{
    switch (code)
    {
        case 8: return t.bpm;
        case 9: return t.duration;
        case 15: return t.rating;
        case 16: return t.year;
        case 22: return t.colour.id;
        case 23: return (uint16_t) t.playCount;   // a 16-bit count, unsigned
        default: return 0;
    }
}

// With an empty track value, only 'equal to empty text' or 'not equal to some text' hold. With
// empty condition text and a non-empty value, only 'not equal' holds. Otherwise the collation
// helpers compare the texts.
bool testText (const SmartCondition& c, const juce::String& value)
{
    if (value.isEmpty())
        return (c.op == 1 && c.text.isEmpty()) || (c.op == 2 && ! c.text.isEmpty());
    if (c.text.isEmpty())
        return c.op == 2;
    const auto text = icuStringFromJuce (value);
    switch (c.op)
    {
        case 1: return collatedEquals (text, c.text);
        case 2: return ! collatedEquals (text, c.text);
        case 8: return collatedContains (text, c.text);
        case 9: return ! collatedContains (text, c.text);
        case 10: return collatedStartsWith (text, c.text);
        case 11: return collatedEndsWith (text, c.text);
        default: return false;
    }
}

bool testNumber (const SmartCondition& c, int64_t v)
{
    // Negative values of codes 8, 16 and 22 fail every operator, 'not equal' included.
    if ((c.property == 8 || c.property == 16 || c.property == 22) && v < 0)
        return false;
    switch (c.op)
    {
        case 1: return v == c.left;
        case 2: return v != c.left;
        case 3: return v > c.left;
        case 4: return v < c.left;
        // Inclusive at both ends; a left above right matches nothing.
        case 5: return c.left <= v && v <= c.right;
        default: return false;
    }
}

bool testDate (const SmartCondition& c, int64_t v)
{
    // A day number of 0 or less stands for no date or unreadable text, and it never matches.
    if (v <= 0)
        return false;
    switch (c.op)
    {
        case 1: return v == c.left;
        case 2: return v != c.left;
        case 3: return v > c.left;
        case 4: case 7: return v < c.left;
        case 5: return c.left <= v && v <= c.right;
        // Operators 6 and 7 hold a cutoff day made in parseCondition: 6 keeps days on or after it,
        // and 7 keeps days before it. Example: 'last 7 days' stores today - 6, so today and the
        // six days before match.
        case 6: return v >= c.left;
        default: return false;
    }
}

bool testCondition (const SmartCondition& c, const RowDataTrack& t)
{
    const auto* p = findProperty (c.property);
    if (p == nullptr)
        return false;
    switch (p->test)
    {
        case TEST_TEXT: return testText (c, trackText (t, c.property));
        case TEST_NUMBER: return testNumber (c, trackNumber (t, c.property));
        case TEST_DATE: return testDate (c, dayNumberOfDateText (trackText (t, c.property)));
        // Only operators 8 and 9 apply to tags; a track without tags fails both, 'does not
        // contain' included.
        case TEST_MY_TAG:
            if (t.myTagIds.isEmpty())
                return false;
            if (c.op == 8) return t.myTagIds.contains (c.left);
            if (c.op == 9) return ! t.myTagIds.contains (c.left);
            return false;
    }
    return false;
}

// Returns nullptr for an unusable condition, and loadFrom then just skips it.
std::unique_ptr<SmartCondition> parseCondition (const juce::XmlElement& e)
{
    auto c = std::make_unique<SmartCondition>();
    c->op = readInt (e, "Operator");
    const juce::String propertyName = attribute (e, "PropertyName");
    const Property* property = nullptr;
    for (const auto& p : properties)
        if (propertyName == p.name)
            property = &p;
    if (property != nullptr)
    {
        c->property = property->code;
        switch (property->test)
        {
            case TEST_TEXT:
                c->text = icuStringFromJuce (attribute (e, "ValueLeft"));
                break;
            // Tags keep ValueLeft both as text, which the validity check needs for operators 8 and
            // 9, and as the ID compared against myTagIds.
            case TEST_MY_TAG:
                c->text = icuStringFromJuce (attribute (e, "ValueLeft"));
                c->left = readInt (e, "ValueLeft");
                break;
            case TEST_NUMBER:
                c->left = readInt (e, "ValueLeft");
                // Code 22 reads only a left value; right stays 0.
                if (property->code != 22)
                    c->right = readInt (e, "ValueRight");
                // Values of 50 or less are kept as they are. Larger ones are divided with integer
                // division: 255 / 51 = 5 and 153 / 51 = 3.
                if (property->code == 15)
                {
                    // ratings written on the 0-255 scale
                    if (c->left > 50) c->left /= 51;
                    if (c->right > 50) c->right /= 51;
                }
                break;
            case TEST_DATE:
                // Operators 6 and 7 read ValueLeft as a count of days, or of months when ValueUnit
                // is "month", and store the cutoff day; the other operators read two date texts.
                if (c->op == 6 || c->op == 7)
                {
                    const int n = readInt (e, "ValueLeft");
                    c->left = (int32_t) (attribute (e, "ValueUnit") == "month" ? dayNumberMonthsAgo (n) : dayNumberDaysAgo (n));
                }
                else
                {
                    c->left = (int32_t) dayNumberOfDateText (attribute (e, "ValueLeft"));
                    c->right = (int32_t) dayNumberOfDateText (attribute (e, "ValueRight"));
                }
                break;
        }
    }
    // A condition is valid with an operator from 1 to 11, a known PropertyName (property stays -1
    // otherwise) and, for operators 8 to 11, non-empty text. Number and date properties never set
    // text, so they can never use those operators.
    const bool valid = c->op >= 1 && c->op <= 11 && c->property >= 0 && (c->op < 8 || ! c->text.isEmpty());
    return valid ? std::move (c) : nullptr;
}
}

juce::File SmartPlaylist::getConditionsFile()
{
    return getApplicationDataFolder().getChildFile ("smartlist.xml");
}

bool SmartPlaylist::load (int32_t listId)
{
    return loadFrom (getConditionsFile(), listId);
}

bool SmartPlaylist::loadFrom (const juce::File& file, int32_t listId)
{
    const juce::String path = file.getFullPathName();
    // Only paths starting with '/' are accepted, and a missing file fails before any parsing.
    if (path.isEmpty() || ! path.startsWithChar ('/') || ! file.existsAsFile())
        return false;
    juce::String error;
    const auto root = parseXmlFileSafely (file, error);
    // The root tag must be exactly SMARTLIST. PLAYLISTS is then found ignoring case, while NODE
    // and CONDITION again need exact case.
    if (root == nullptr || root->getTagName() != "SMARTLIST")
        return false;
    const juce::XmlElement* lists = nullptr;
    for (auto* child : root->getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("PLAYLISTS"))
        {
            lists = child;
            break;
        }
    if (lists == nullptr)
        return false;
    // The first NODE with the wanted Id decides. If none of its conditions is valid, the load
    // fails without looking at later nodes. Conditions are appended to any already held.
    for (auto* node : lists->getChildIterator())
    {
        if (node->getTagName() != "NODE" || readInt (*node, "Id") != listId)
            continue;
        logicalOperator = readInt (*node, "LogicalOperator");
        for (auto* condition : node->getChildIterator())
            if (condition->getTagName() == "CONDITION")
                if (auto c = parseCondition (*condition))
                    conditions.add (c.release());
        if (conditions.isEmpty())
            return false;
        // Any logical operator other than 1 or 2 falls back to 1, AND.
        if (logicalOperator != 1 && logicalOperator != 2)
            logicalOperator = 1;
        return true;
    }
    return false;
}

// Stops at the first failing condition for operator 1, and at the first passing one otherwise.
// With no conditions the result is true for 1 and false for any other value, though a successful
// load never leaves the list empty.
bool SmartPlaylist::matches (const RowDataTrack& track) const
{
    for (const auto* c : conditions)
    {
        const bool hit = testCondition (*c, track);
        if (logicalOperator == 1 && ! hit)
            return false;
        if (logicalOperator != 1 && hit)
            return true;
    }
    return logicalOperator == 1;
}

namespace
{
// Loads a fresh playlist on each call, so edits to the conditions file show at the next
// evaluation. A failed load or a null collection adds nothing, and null track pointers are
// skipped.
template <typename Add>
void evaluate (int32_t listId, const juce::Array<RowDataTrack*>* collection, const juce::File& file, Add&& add)
{
    SmartPlaylist playlist;
    if (! playlist.loadFrom (file, listId) || collection == nullptr)
        return;
    for (auto* track : *collection)
        if (track != nullptr && playlist.matches (*track))
            add (*track);
    playlist.clear();
}
}

int evaluateSmartPlaylistRows (int32_t listId, const juce::Array<RowDataTrack*>* collection,
                               juce::OwnedArray<RowDataTrack>& rows, const juce::File& file)
{
    evaluate (listId, collection, file, [&rows] (const RowDataTrack& t)
    {
        // rows owns copies, not the collection's pointers. order continues from the current size,
        // so if rows already holds 3 rows the first match is numbered 4.
        auto* copy = new RowDataTrack (t);
        copy->order = rows.size() + 1;
        rows.add (copy);
    });
    return rows.size();
}

int evaluateSmartPlaylistIds (int32_t listId, const juce::Array<RowDataTrack*>* collection, juce::Array<int32_t>& ids,
                              const juce::File& file)
{
    evaluate (listId, collection, file, [&ids] (const RowDataTrack& t) { ids.add (t.id); });
    return ids.size();
}

// Reads digits at positions 0-3, 5-6 and 8-9 and ignores the characters between them. mktime takes
// the fields as local time with daylight saving off. Times at or before the epoch, and mktime's -1
// error, give 0.
int64_t dayNumberOfDateText (const juce::String& text)
{
    if (text.length() != 10)
        return 0;
    const auto digit = [&text] (int i) { return (int) text[i] - '0'; };
    std::tm tm {};
    tm.tm_year = digit (0) * 1000 + digit (1) * 100 + digit (2) * 10 + digit (3) - 1900;
    tm.tm_mon = digit (5) * 10 + digit (6) - 1;
    tm.tm_mday = digit (8) * 10 + digit (9);
    tm.tm_isdst = 0;
    const std::time_t t = std::mktime (&tm);
    if (t <= 0)
        return 0;
    return dayNumberOfTime ((int64_t) t);
}

// n counts today, so 1 gives today and 7 gives today - 6, the start of a seven-day span ending
// today.
int64_t dayNumberDaysAgo (int n)
{
    const int64_t today = dayNumberOfTime ((int64_t) std::time (nullptr));
    return n > 0 ? today - (n - 1) : today;
}

// Moves the month back n - 1 and sets day 0, which mktime normalises to the last day of the month
// before. Example: with n of 3 in any month, the month moves back 2 and the result is the last day
// of the month three back.
int64_t dayNumberMonthsAgo (int n)
{
    const std::time_t now = std::time (nullptr);
    std::tm tm {};
    localtime_r (&now, &tm);
    tm.tm_mon -= n > 0 ? n - 1 : 0;
    tm.tm_mday = 0;
    const std::time_t t = std::mktime (&tm);
    // mktime's -1 error gives 0, which testDate never matches.
    if (t == (std::time_t) -1)
        return 0;
    return dayNumberOfTime ((int64_t) t);
}
}
