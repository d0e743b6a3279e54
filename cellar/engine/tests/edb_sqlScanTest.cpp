/*
 * Checks the SQL scanner by reducing the tokens of a text to one line of words, such as "kw:SELECT
 * * name:T END", and comparing that line with the expected one for each case. A second test feeds
 * 8-bit text through fromBytes and checks that each byte becomes a UTF-16 unit of the same value
 * and that End keeps coming once reached.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cellar/engine/edb_sql_scan.h"

namespace
{
/** The tokens of a text, one word each: kind, then the text (or both parts) when it has one. */
std::string describe (const std::u16string& text)
{
    edb_SqlScanner s (text.data(), text.size());
    std::string out;
    const auto narrow = [] (const std::u16string& u) {
        std::string n;
        for (const char16_t c : u)
            n += c < 128 ? std::string (1, char (c)) : "<" + std::to_string (int (c)) + ">";
        return n;
    };
    // At most 64 tokens: a scanner that never reaches End yields "(no end)" instead of looping
    // forever.
    for (int guard = 0; guard < 64; ++guard)
    {
        const edb_SqlToken t = s.next();
        if (! out.empty())
            out += ' ';
        switch (t.kind)
        {
            // Only End returns; END+ marks text left after the end mark. An Error is printed and
            // scanning goes on, so each case also shows the token after it, which in every case
            // here is End.
            case edb_SqlTok::End: out += t.trailingText ? "END+" : "END"; return out;
            case edb_SqlTok::Error: out += "ERR"; break;
            case edb_SqlTok::Integer: out += "int:" + narrow (t.text); break;
            case edb_SqlTok::Decimal: out += "dec:" + narrow (t.text); break;
            case edb_SqlTok::Hex: out += "hex:" + narrow (t.text); break;
            case edb_SqlTok::String: out += "str:" + narrow (t.text); break;
            case edb_SqlTok::Name: out += "name:" + narrow (t.text); break;
            // A qualified name carries its first part in text and the part after the dot in
            // second.
            case edb_SqlTok::QualifiedName: out += "qual:" + narrow (t.text) + "." + narrow (t.second); break;
            case edb_SqlTok::Keyword: out += std::string ("kw:") + edb_SqlScanner::keywordText (t.keyword); break;
            case edb_SqlTok::LParen: out += "("; break;
            case edb_SqlTok::RParen: out += ")"; break;
            case edb_SqlTok::Comma: out += ","; break;
            case edb_SqlTok::Star: out += "*"; break;
            case edb_SqlTok::Plus: out += "+"; break;
            case edb_SqlTok::Minus: out += "-"; break;
            case edb_SqlTok::Slash: out += "/"; break;
            case edb_SqlTok::Less: out += "<"; break;
            case edb_SqlTok::LessEqual: out += "<="; break;
            case edb_SqlTok::NotEqual: out += "<>"; break;
            case edb_SqlTok::Equal: out += "="; break;
            case edb_SqlTok::Greater: out += ">"; break;
            case edb_SqlTok::GreaterEqual: out += ">="; break;
            case edb_SqlTok::Concat: out += "||"; break;
        }
    }
    return out + " (no end)";
}
}

TEST (SqlScanner, CutsStatementTextIntoTokens)
{
    struct Case
    {
        const char16_t* text;
        const char* tokens;
    };
    // A dot directly followed by a digit starts a decimal, so "t.1" is the name T then .1, while
    // "t.col" is one qualified name; a number ends at the first letter, so "12abc" gives two
    // tokens.
    const Case cases[] = {
        // Keywords are folded and matched without case; ";" ends the text.
        { u"select * from t where a = 1;", "kw:SELECT * kw:FROM name:T kw:WHERE name:A = int:1 END" },
        { u"SeLeCt MaTeRiAlIzEd", "kw:SELECT kw:MATERIALIZED END" },
        { u"sm_name Group matnloop", "kw:SM_NAME kw:GROUP kw:MATNLOOP END" },
        { u"a b_1 _x ab", "name:A name:B_1 name:_X name:AB END" },
        { u"t.col t.1", "qual:T.COL name:T dec:.1 END" },
        // Strings: '' is one quote; nothing is folded inside.
        { u"'it''s' 'AbC' ''", "str:it's str:AbC str: END" },
        { u"'never closed", "ERR END" },
        // Comparisons may have blanks inside.
        { u"a<  = 3 b < > c d > = e", "name:A <= int:3 name:B <> name:C name:D >= name:E END" },
        { u"a<b a<=b a<>b a=b a>b a>=b", "name:A < name:B name:A <= name:B name:A <> name:B name:A = name:B "
                                          "name:A > name:B name:A >= name:B END" },
        { u"a< -3", "name:A < - int:3 END" },
        { u"x | | y", "name:X || name:Y END" },
        { u"x | y", "name:X ERR END" },
        // Numbers.
        { u"12 1.5 .5 5. 0x1F 0XaB", "int:12 dec:1.5 dec:.5 dec:5. hex:1F hex:aB END" },
        { u"1.2.3", "ERR END" },
        { u"0x", "ERR END" },
        { u"12abc", "int:12 name:ABC END" },
        { u"( ) , * + - /", "( ) , * + - / END" },
        // Anything else is a lexical error, and nothing after it is read.
        { u"a # b", "name:A ERR END" },
        { u"a != b", "name:A ERR END" },
        // Text after the end mark is flagged; blanks after it are not.
        { u"select 1; delete", "kw:SELECT int:1 END+" },
        { u"select 1 ;  \r\n", "kw:SELECT int:1 END" },
        { u"", "END" },
        // Units of 128 and more make names of their own (statements decide what they accept).
        { u"t\u00e4 '\u00e9'", "name:T<228> str:<233> END" },
    };
    // The failure message narrows the text by plain conversion of each unit to char.
    for (const Case& c : cases)
        EXPECT_EQ (describe (c.text), c.tokens) << "text: " << std::string (c.text, c.text + std::char_traits<char16_t>::length (c.text));
}

TEST (SqlScanner, EightBitTextIsWidenedUnitByUnit)
{
    // sizeof counts the closing zero byte, which the length passed on leaves out.
    const char text[] = "x '\xe9'";
    // fromBytes widens each byte on its own: the byte 0xE9 becomes the unit 0xE9, with no
    // multi-byte decoding.
    edb_SqlScanner s = edb_SqlScanner::fromBytes (text, sizeof text - 1);
    EXPECT_EQ (s.next().kind, edb_SqlTok::Name);
    const edb_SqlToken str = s.next();
    ASSERT_EQ (str.kind, edb_SqlTok::String);
    EXPECT_EQ (str.text, std::u16string (1, char16_t (0xE9)));
    EXPECT_EQ (s.next().kind, edb_SqlTok::End);
    EXPECT_EQ (s.next().kind, edb_SqlTok::End);      // the end repeats
}
