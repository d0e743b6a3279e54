#pragma once
/*  edb_sql_scan.h: the scanner of SQL statement text. A statement is read as 16-bit units (8-bit
    text is widened unit by unit) and cut into tokens:

      end            end of the text, or ";" (text after it that is not blank is flagged)
      error          any other character; an unterminated string; a "|" without a second
                     one; a second "." in a number; "0x" without hex digits
      integer        digits                       decimal  digits with one ".", or "." digits
      hex            "0x" / "0X" hex digits       string   '...' where '' stands for one quote
      name           a letter, "_" or a unit of 128 or more, then letters, digits, "_" and
                     units of 128 or more; ASCII letters folded to upper case
      qualified name name "." name, the part after the dot starting with a letter
      keyword        a name of two or more characters found in the keyword table
      ( ) , * + - /  single characters
      < <= <> = > >= comparisons; blanks may stand between "<" and "=" or ">", and between
                     ">" and "="
      ||             concatenation, blanks allowed between the bars

    Blanks are space, tab, newline and carriage return. Keywords are matched after folding,
    so they are case-insensitive. Names keep units of 128 and more unchanged; the statement
    that uses a name decides whether it can take one.  */
#include <cstddef>
#include <cstdint>
#include <string>

enum class edb_SqlTok : uint8_t
{
    End, Error, Integer, Decimal, Hex, String, Name, QualifiedName, Keyword,
    LParen, RParen, Comma, Star, Plus, Minus, Slash,
    Less, LessEqual, NotEqual, Equal, Greater, GreaterEqual, Concat
};

/** The keyword table's words. GROUP, HAVING and MATNLOOP are reserved: no statement uses them,
    and they cannot be names either. */
enum class edb_SqlKeyword : uint8_t
{
    None,
    And, As, Asc, Between, By, Count, Create, Desc, Drop, Delete, From, Group, Having, In, Index,
    Insert, Into, Is, Like, Materialized, Matnloop, Memory, Not, Null, On, Or, Order, Set, Select,
    SmName, Table, Transactionless, Update, Using, Values, Where
};

struct edb_SqlToken
{
    edb_SqlTok kind = edb_SqlTok::End;
    edb_SqlKeyword keyword = edb_SqlKeyword::None;
    /** Name (folded), the first part of a qualified name, the digits of a number (a decimal
        with its "."), the hex digits without "0x", or the content of a string. */
    std::u16string text;
    /** The part after the dot of a qualified name. */
    std::u16string second;
    /** End token: a ";" with more than blanks after it. */
    bool trailingText = false;
    size_t position = 0;

    bool is (edb_SqlKeyword k) const noexcept { return kind == edb_SqlTok::Keyword && keyword == k; }
};

/** Reads tokens from a statement. The scanner copies the units; it never reads past them. */
class edb_SqlScanner
{
public:
    edb_SqlScanner (const char16_t* units, size_t length);
    /** Widens 8-bit text unit by unit (bytes 128-255 become units 128-255). */
    static edb_SqlScanner fromBytes (const char* text, size_t length);

    /** The next token; after the end token every call gives the end token again. */
    edb_SqlToken next();
    /** The token next() will give, without taking it. */
    const edb_SqlToken& peek();

    /** The keyword of a folded name (None when it is not one). */
    static edb_SqlKeyword keywordOf (const std::u16string& name) noexcept;
    /** The keyword's text ("SM_NAME" for SmName). */
    static const char* keywordText (edb_SqlKeyword keyword) noexcept;

private:
    edb_SqlToken scan();
    edb_SqlToken scanOne();
    void skipBlanks() noexcept;
    bool blankOnlyFrom (size_t at) const noexcept;
    char16_t at (size_t i) const noexcept { return i < source.size() ? source[i] : u'\0'; }
    bool more (size_t i) const noexcept { return i < source.size(); }

    std::u16string source;
    size_t pos = 0;
    bool hasPeeked = false;
    edb_SqlToken peeked;
};
