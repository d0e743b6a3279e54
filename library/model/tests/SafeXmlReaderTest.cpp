// The parser of outside XML: declarations refused before parsing, malformed input refused with a
// reason, references decoded.
#include "library/model/SafeXmlReader.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Parses text and returns the reader's reason for refusing it, or an empty string when a root was
// produced, so a case that wrongly parses fails its contains check.
juce::String parseError (const std::string& text)
{
    juce::String error;
    // Data and size are passed explicitly, so the control bytes and invalid UTF-8 sequences in the
    // cases reach the reader as they stand.
    const auto root = db::parseXmlSafely (text.data(), text.size(), error);
    if (root != nullptr)
        return {};
    // A refusal must always carry a reason.
    EXPECT_TRUE (error.isNotEmpty());
    return error;
}
}

TEST (SafeXmlReader, RefusesWhatCouldReachOutOrExplode)
{
    struct Case { const char* what; std::string text; const char* reason; };
    // Three hundred nested opening tags that are never closed: the expected reason shows the depth
    // limit is hit before the reader reaches the end of the input.
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<a>";
    // The bare DOCTYPE case shows a declaration is refused even when it declares nothing, and an
    // entity that is not one of the predefined ones is refused rather than kept as text.
    const Case cases[] = {
        { "entity bomb", "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><r>&b;</r>", "declarations" },
        { "system entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>", "declarations" },
        { "bare doctype", "<!DOCTYPE r><r/>", "declarations" },
        { "undeclared entity", "<r a=\"&x;\"/>", "undeclared entity" },
        { "control character", std::string ("<r>a\x01z</r>"), "control character" },
        { "control in attribute", std::string ("<r a=\"\x1f\"/>"), "control character" },
        { "forbidden reference", "<r>&#1;</r>", "does not allow" },
        { "forbidden hex reference", "<r>&#xFFFE;</r>", "does not allow" },
        { "bad utf-8", std::string ("<r>\xC3\x28</r>"), "UTF-8" },
        { "overlong utf-8", std::string ("<r>\xC0\xAF</r>"), "UTF-8" },
        { "mismatched tags", "<r><a></b></r>", "does not match" },
        { "unclosed", "<r><a>", "ends inside" },
        { "two roots", "<r/><s/>", "after the root" },
        { "no root", "   ", "no root" },
        { "less-than in value", "<r a=\"<\"/>", "\"<\"" },
        { "unquoted value", "<r a=1/>", "quotes" },
        { "too deep", deep, "nested too deeply" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The error is computed a second time only to print it when the check fails.
        EXPECT_TRUE (parseError (c.text).contains (c.reason)) << parseError (c.text);
    }
}

TEST (SafeXmlReader, DecodesReferencesAndKeepsStructure)
{
    // A byte-order mark, the XML declaration and a comment before the root are all skipped; the
    // root mixes named, decimal and hex references with a single-quoted attribute.
    const std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- note -->\n"
                             "<Root A=\"x &amp; &lt;y&gt; &quot;q&quot; &apos;s&apos; &#233;&#x4E2D;\" b='line&#10;two\tend'>"
                             "<Child/>text &amp; more<![CDATA[<raw> & ]]><Other n=\"1\"></Other></Root>";
    juce::String error;
    const auto root = db::parseXmlSafely (text.data(), text.size(), error);
    ASSERT_NE (root, nullptr) << error;
    EXPECT_EQ (root->getTagName(), "Root");
    EXPECT_EQ (root->getStringAttribute ("A"), juce::String::fromUTF8 (u8"x & <y> \"q\" 's' \u00E9\u4E2D"));
    // The newline from the &#10; reference is kept, unlike the literal tab.
    EXPECT_EQ (root->getStringAttribute ("b"), "line\ntwo end");   // literal tab reads as a space
    EXPECT_EQ (root->getNumChildElements(), 4);                    // two elements and two text runs
    // CDATA contents join the text runs undecoded, so their ampersand stays as written.
    EXPECT_EQ (root->getAllSubText(), "text & more<raw> & ");
    EXPECT_EQ (root->getChildByName ("Other")->getIntAttribute ("n"), 1);

    db::SafeXmlReader reader (text.data(), text.size());
    ASSERT_EQ (reader.next(), db::SafeXmlReader::START);
    ASSERT_NE (reader.findAttribute ("a"), nullptr);   // names match ignoring case
    EXPECT_EQ (reader.findAttribute ("missing"), nullptr);
    ASSERT_EQ (reader.next(), db::SafeXmlReader::START);
    EXPECT_EQ (reader.depth(), 2);
    ASSERT_EQ (reader.next(), db::SafeXmlReader::END);   // self-closing
    EXPECT_EQ (reader.name(), "Child");
}
