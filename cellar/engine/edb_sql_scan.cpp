/*
 * Cuts SQL statement text into tokens one at a time. The constructor copies the text as 16-bit
 * units, and next() and peek() share a one-token cache that both fill through scan(). scan() wraps
 * scanOne() and moves the position to the end after an error, so every later call gives the end
 * token. scanOne() skips blanks, records where the token starts and dispatches on its first unit:
 * punctuation and strings in a switch, then hex, numbers and names. Names are folded to upper case
 * and looked up in a keyword table grouped by first letter.
 */
#include "cellar/engine/edb_sql_scan.h"

namespace
{
// Only these four units are blanks; any other control unit, such as a form feed, falls through to
// an error token.
bool isBlank (char16_t c) noexcept { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
bool isDigit (char16_t c) noexcept { return c >= u'0' && c <= u'9'; }
bool isHexDigit (char16_t c) noexcept
{
    return isDigit (c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
bool isAsciiLetter (char16_t c) noexcept { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
/** Units of 128 and more count as letters, so that a statement can refuse such a name with
    its own code instead of a lexical error. */
bool isLetter (char16_t c) noexcept { return isAsciiLetter (c) || c >= 128; }
bool isNameStart (char16_t c) noexcept { return isLetter (c) || c == u'_'; }
bool isNameChar (char16_t c) noexcept { return isNameStart (c) || isDigit (c); }
// Folds ASCII lower case only: 'a' (97) minus 32 gives 'A' (65). Units of 128 and more and all
// other units pass through unchanged.
char16_t folded (char16_t c) noexcept { return c >= u'a' && c <= u'z' ? char16_t (c - 32) : c; }

struct KeywordEntry
{
    const char* text;
    edb_SqlKeyword keyword;
};

/** The keywords grouped by first letter, at most five a group. */
constexpr int GROUP_SIZE = 5;
// Groups with fewer than five words leave their remaining entries zeroed, so their text is null;
// keywordOf and keywordText skip such entries.
const KeywordEntry KEYWORDS[26][GROUP_SIZE] = {
    /* A */ { { "AND", edb_SqlKeyword::And }, { "AS", edb_SqlKeyword::As }, { "ASC", edb_SqlKeyword::Asc } },
    /* B */ { { "BETWEEN", edb_SqlKeyword::Between }, { "BY", edb_SqlKeyword::By } },
    /* C */ { { "COUNT", edb_SqlKeyword::Count }, { "CREATE", edb_SqlKeyword::Create } },
    /* D */ { { "DESC", edb_SqlKeyword::Desc }, { "DROP", edb_SqlKeyword::Drop }, { "DELETE", edb_SqlKeyword::Delete } },
    /* E */ {},
    /* F */ { { "FROM", edb_SqlKeyword::From } },
    /* G */ { { "GROUP", edb_SqlKeyword::Group } },
    /* H */ { { "HAVING", edb_SqlKeyword::Having } },
    /* I */ { { "IN", edb_SqlKeyword::In }, { "INDEX", edb_SqlKeyword::Index }, { "INSERT", edb_SqlKeyword::Insert },
              { "INTO", edb_SqlKeyword::Into }, { "IS", edb_SqlKeyword::Is } },
    /* J */ {},
    /* K */ {},
    /* L */ { { "LIKE", edb_SqlKeyword::Like } },
    /* M */ { { "MATERIALIZED", edb_SqlKeyword::Materialized }, { "MATNLOOP", edb_SqlKeyword::Matnloop },
              { "MEMORY", edb_SqlKeyword::Memory } },
    /* N */ { { "NOT", edb_SqlKeyword::Not }, { "NULL", edb_SqlKeyword::Null } },
    /* O */ { { "ON", edb_SqlKeyword::On }, { "OR", edb_SqlKeyword::Or }, { "ORDER", edb_SqlKeyword::Order } },
    /* P */ {},
    /* Q */ {},
    /* R */ {},
    /* S */ { { "SET", edb_SqlKeyword::Set }, { "SELECT", edb_SqlKeyword::Select }, { "SM_NAME", edb_SqlKeyword::SmName } },
    /* T */ { { "TABLE", edb_SqlKeyword::Table }, { "TRANSACTIONLESS", edb_SqlKeyword::Transactionless } },
    /* U */ { { "UPDATE", edb_SqlKeyword::Update }, { "USING", edb_SqlKeyword::Using } },
    /* V */ { { "VALUES", edb_SqlKeyword::Values } },
    /* W */ { { "WHERE", edb_SqlKeyword::Where } },
    /* X */ {},
    /* Y */ {},
    /* Z */ {},
};

// Compares a folded name with an 8-bit table word unit by unit. The final size check rejects
// longer names: "INTO" against "IN" runs out of table text at i = 2, and 2 is not 4.
bool sameText (const std::u16string& name, const char* text) noexcept
{
    size_t i = 0;
    for (; text[i] != 0; ++i)
        if (i >= name.size() || name[i] != char16_t (static_cast<unsigned char> (text[i])))
            return false;
    return i == name.size();
}
}

edb_SqlScanner::edb_SqlScanner (const char16_t* units, size_t length)
    : source (units != nullptr ? std::u16string (units, length) : std::u16string())
{
}

edb_SqlScanner edb_SqlScanner::fromBytes (const char* text, size_t length)
{
    std::u16string wide (length, u'\0');
    for (size_t i = 0; i < length; ++i)
        wide[i] = char16_t (static_cast<unsigned char> (text[i]));
    return edb_SqlScanner (wide.data(), wide.size());
}

edb_SqlKeyword edb_SqlScanner::keywordOf (const std::u16string& name) noexcept
{
    // Names shorter than two units, or names not starting with A to Z, are never keywords. This
    // covers names starting with "_" or a unit of 128 or more. For "INDEX", group 'I' - 'A' = 8 is
    // searched: "IN" fails on length and "INDEX" matches.
    if (name.size() < 2 || name[0] < u'A' || name[0] > u'Z')
        return edb_SqlKeyword::None;
    for (const KeywordEntry& e : KEYWORDS[name[0] - u'A'])
        if (e.text != nullptr && sameText (name, e.text))
            return e.keyword;
    return edb_SqlKeyword::None;
}

// Searches every group linearly. A keyword without a table entry, such as None, gets the empty
// string.
const char* edb_SqlScanner::keywordText (edb_SqlKeyword keyword) noexcept
{
    for (const auto& group : KEYWORDS)
        for (const KeywordEntry& e : group)
            if (e.text != nullptr && e.keyword == keyword)
                return e.text;
    return "";
}

edb_SqlToken edb_SqlScanner::next()
{
    // A token cached by peek() is handed out once and the cache is emptied, so the next call scans
    // again.
    if (hasPeeked)
    {
        hasPeeked = false;
        return peeked;
    }
    return scan();
}

const edb_SqlToken& edb_SqlScanner::peek()
{
    // The returned reference points into the scanner and is overwritten by the next peek() that
    // follows a next().
    if (! hasPeeked)
    {
        peeked = scan();
        hasPeeked = true;
    }
    return peeked;
}

void edb_SqlScanner::skipBlanks() noexcept
{
    while (more (pos) && isBlank (source[pos]))
        ++pos;
}

bool edb_SqlScanner::blankOnlyFrom (size_t i) const noexcept
{
    for (; i < source.size(); ++i)
        if (! isBlank (source[i]))
            return false;
    return true;
}

edb_SqlToken edb_SqlScanner::scan()
{
    edb_SqlToken t = scanOne();
    if (t.kind == edb_SqlTok::Error)
        pos = source.size();                        // nothing after a lexical error is read
    return t;
}

edb_SqlToken edb_SqlScanner::scanOne()
{
    skipBlanks();
    edb_SqlToken t;
    // Recorded after the blanks, so the position is the index of the token's first unit, even for
    // "<" tokens whose scan skips further blanks.
    t.position = pos;
    if (! more (pos))
        return t;                                   // end
    const char16_t c = source[pos];
    const auto single = [&] (edb_SqlTok kind) {
        ++pos;
        t.kind = kind;
        return t;
    };
    switch (c)
    {
        // "SELECT 1; x" sets trailingText, while "SELECT 1;  " does not. Either way the position
        // jumps to the end, so the end token repeats.
        case u';':
            // One statement a call: whatever follows the ";" is not run, so it must not be there.
            t.trailingText = ! blankOnlyFrom (pos + 1);
            pos = source.size();
            return t;
        case u'(': return single (edb_SqlTok::LParen);
        case u')': return single (edb_SqlTok::RParen);
        case u',': return single (edb_SqlTok::Comma);
        case u'*': return single (edb_SqlTok::Star);
        case u'+': return single (edb_SqlTok::Plus);
        case u'-': return single (edb_SqlTok::Minus);
        case u'/': return single (edb_SqlTok::Slash);
        case u'=': return single (edb_SqlTok::Equal);
        case u'<':
            ++pos;
            // Skipping blanks here makes "< =" read like "<=". When no "=" or ">" follows, the
            // position already lies past "<", so the Less token is returned without another step.
            skipBlanks();
            if (at (pos) == u'=') return single (edb_SqlTok::LessEqual);
            if (at (pos) == u'>') return single (edb_SqlTok::NotEqual);
            t.kind = edb_SqlTok::Less;
            return t;
        case u'>':
            ++pos;
            skipBlanks();
            if (at (pos) == u'=') return single (edb_SqlTok::GreaterEqual);
            t.kind = edb_SqlTok::Greater;
            return t;
        case u'|':
            ++pos;
            skipBlanks();
            if (at (pos) == u'|') return single (edb_SqlTok::Concat);
            // A lone "|" is an error rather than a token of its own.
            t.kind = edb_SqlTok::Error;
            return t;
        case u'\'':
        {
            ++pos;
            for (;;)
            {
                if (! more (pos))
                {
                    t.kind = edb_SqlTok::Error;     // unterminated string
                    // Any partial content is dropped, so an error token never carries string text.
                    t.text.clear();
                    return t;
                }
                const char16_t u = source[pos++];
                if (u == u'\'')
                {
                    if (at (pos) != u'\'')
                        break;
                    // For 'it''s', the doubled quote is consumed here, and the single quote pushed
                    // below gives it's.
                    ++pos;                          // '' stands for one quote
                }
                t.text.push_back (u);
            }
            t.kind = edb_SqlTok::String;
            return t;
        }
        default: break;
    }

    // Tested before numbers, so "0x1F" becomes Hex "1F" instead of Integer "0" followed by the
    // name "X1F". "0xZ" gives an error because no digit follows.
    if (c == u'0' && (at (pos + 1) == u'x' || at (pos + 1) == u'X'))
    {
        pos += 2;
        while (more (pos) && isHexDigit (source[pos]))
            t.text.push_back (source[pos++]);
        t.kind = t.text.empty() ? edb_SqlTok::Error : edb_SqlTok::Hex;
        return t;
    }
    // ".5" is a Decimal with text ".5", and "1." is a Decimal with text "1.". "12abc" stops at the
    // letter, giving Integer "12" and then the name "ABC".
    if (isDigit (c) || (c == u'.' && isDigit (at (pos + 1))))
    {
        bool dot = false;
        while (more (pos) && (isDigit (source[pos]) || source[pos] == u'.'))
        {
            if (source[pos] == u'.')
            {
                if (dot)
                {
                    t.kind = edb_SqlTok::Error;     // a second "." in a number
                    return t;
                }
                dot = true;
            }
            t.text.push_back (source[pos++]);
        }
        t.kind = dot ? edb_SqlTok::Decimal : edb_SqlTok::Integer;
        return t;
    }
    if (isNameStart (c))
    {
        while (more (pos) && isNameChar (source[pos]))
            t.text.push_back (folded (source[pos++]));
        // "t.col" gives QualifiedName T / COL. In "t.1", a digit follows the dot, so T stays a
        // Name and ".1" is scanned next as a Decimal. Qualified names are never checked against
        // the keyword table.
        if (at (pos) == u'.' && isLetter (at (pos + 1)))
        {
            ++pos;
            while (more (pos) && isNameChar (source[pos]))
                t.second.push_back (folded (source[pos++]));
            t.kind = edb_SqlTok::QualifiedName;
            return t;
        }
        t.keyword = keywordOf (t.text);
        t.kind = t.keyword != edb_SqlKeyword::None ? edb_SqlTok::Keyword : edb_SqlTok::Name;
        return t;
    }
    t.kind = edb_SqlTok::Error;
    return t;
}
