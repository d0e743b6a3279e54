/*  edb_sql_cond.cpp: literals, conditions and index choice of the SQL text layer, and the
    result helpers its files share.

    A condition is compiled once per statement: each term's constants are converted to the
    internal form of the column they meet, and each term's operator is looked up in the
    operator table by its text and the two operand types, so that evaluating a row only reads
    column values and calls the operators found.

    What must stay true: a term answered by an index is dropped from the row filter only when
    the index yields exactly the rows the term accepts; otherwise it is evaluated as well, so an
    index lookup can never widen a condition (ordered indexes compare text without letter case,
    "=" does not; the null value of a type is refused by null-checked terms but kept by an
    index).  */
#include "cellar/engine/edb_sql.h"

#include <charconv>
#include <cstring>

#include "cellar/engine/edb_date.h"
#include "cellar/engine/edb_errors.h"
#include "cellar/engine/edb_heap.h"
#include "cellar/engine/edb_index.h"
#include "cellar/engine/edb_le.h"
#include "cellar/engine/edb_phone.h"
#include "cellar/engine/edb_record.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_str.h"
#include "cellar/engine/edb_txt.h"

// ==== values =====================================================================================

namespace
{
/** The code a failed conversion gives: what the layers below reported meanwhile, else -6498. */
int32_t conversionFailure() noexcept
{
    // Returns the code the runtime recorded while the failed call ran. When nothing was recorded,
    // it returns the general conversion code instead, so the result is never 0.
    const int32_t code = edb_rt_TakeLastError();
    return code != 0 ? code : EDB_ERR_CONVERSION;
}

// Copies a whole engine string into the value, its length taken from edb_str_TotalLength, then
// frees the original on the engine heap. A null string, as a failed make or pack returns, gives
// false and leaves out untouched.
bool takeEngineString (uint8_t* s, edb_SqlValue& out)
{
    if (s == nullptr)
        return false;
    out.bytes.assign (s, s + edb_str_TotalLength (s));
    edb_heap_Free (s);
    return true;
}

/** The magnitude of a digit string, false when it does not fit 63 bits. */
bool magnitude (const std::u16string& digits, uint64_t& out) noexcept
{
    out = 0;
    for (const char16_t d : digits)
    {
        // The check comes before the multiply: out at most (INT64_MAX-9)/10 keeps out*10+9 within
        // INT64_MAX, so no digit can overflow. An empty digit string yields 0.
        if (out > (uint64_t (INT64_MAX) - 9) / 10)
            return false;
        // Each unit is taken as a decimal digit by its distance from '0'.
        out = out * 10 + uint64_t (d - u'0');
    }
    return true;
}

std::string ascii (const std::u16string& units)
{
    std::string s;
    s.reserve (units.size());
    for (const char16_t u : units)
        s.push_back (char (u));
    return s;
}

/** The literal a string holds when it is read as statement text: [-] token, nothing else. */
bool literalInString (const std::u16string& text, edb_SqlLiteral& out)
{
    // The string's contents are scanned as if they were statement text, so '5', '1.5' and '-5'
    // inside quotes read like the unquoted literals.
    edb_SqlScanner scanner (text.data(), text.size());
    edb_SqlToken t = scanner.next();
    out.negative = t.kind == edb_SqlTok::Minus;
    if (out.negative)
        t = scanner.next();
    // After the literal the scanner must be at the end, with no trailing text, at the string's
    // full length. So '5 x' is refused.
    const edb_SqlToken end = scanner.next();
    if (end.kind != edb_SqlTok::End || end.trailingText || end.position != text.size())
        return false;
    out.token = t;
    // Only numeric tokens count; a string or a name inside the quotes is refused.
    return t.kind == edb_SqlTok::Integer || t.kind == edb_SqlTok::Decimal || t.kind == edb_SqlTok::Hex;
}

/** The literal with a quoted number read as the number it holds ('5' and -'5'; a minus
    inside and outside, -'-5', is refused); false when the quotes hold no number. */
bool unquoted (const edb_SqlLiteral& literal, edb_SqlLiteral& out)
{
    out = literal;
    // Any token but a string passes through as written; only quoted numbers are unwrapped.
    if (literal.token.kind != edb_SqlTok::String)
        return true;
    edb_SqlLiteral inner;
    // Example: -'5' has literal.negative true and inner 5, read as -5. '-5' sets inner.negative
    // instead. -'-5' has both and is refused rather than read as 5.
    if (! literalInString (literal.token.text, inner) || (literal.negative && inner.negative))
        return false;
    inner.negative = inner.negative || literal.negative;
    out = inner;
    return true;
}

/** An integer literal of a signed type of `bytes` width. */
int32_t integerLiteral (const edb_SqlLiteral& literal, int32_t width, edb_SqlValue& out)
{
    edb_SqlLiteral lit;
    if (! unquoted (literal, lit))
        return EDB_ERR_CONVERSION;
    if (lit.token.kind != edb_SqlTok::Integer)
        return EDB_ERR_CONVERSION;
    uint64_t m = 0;
    if (! magnitude (lit.token.text, m))
        return EDB_ERR_CONVERSION;
    // The negative side may reach the limit itself. For width 1 the limit is 128, so -128 and 127
    // are accepted while 128 is refused.
    const uint64_t limit = uint64_t (1) << (width * 8 - 1);     // 2^31, 2^15, 2^7
    if (lit.negative ? m > limit : m >= limit)
        return EDB_ERR_CONVERSION;
    // m is at most 2^31 here, so the int64 negation cannot overflow.
    const int64_t v = lit.negative ? -int64_t (m) : int64_t (m);
    out.bytes.resize (size_t (width));
    // Written little-endian in two's complement: -1 of width 2 gives FF FF, and 300 gives 2C 01.
    for (int32_t i = 0; i < width; ++i)
        out.bytes[size_t (i)] = uint8_t (uint64_t (v) >> (8 * i));
    return 0;
}

int32_t floatLiteral (const edb_SqlLiteral& literal, edb_SqlValue& out)
{
    edb_SqlLiteral lit;
    if (! unquoted (literal, lit))
        return EDB_ERR_CONVERSION;
    if (lit.token.kind != edb_SqlTok::Integer && lit.token.kind != edb_SqlTok::Decimal)
        return EDB_ERR_CONVERSION;
    // from_chars needs plain ASCII digits with a digit before any point, so the text is reshaped
    // first: ".5" becomes "0.5".
    std::string digits = ascii (lit.token.text);
    if (! digits.empty() && digits.back() == '.')
        digits.pop_back();                       // "5." is five
    if (! digits.empty() && digits.front() == '.')
        digits.insert (digits.begin(), '0');
    double d = 0;
    const auto r = std::from_chars (digits.data(), digits.data() + digits.size(), d);
    // The whole text must be consumed. A value outside double's range makes from_chars report an
    // error, which becomes a conversion failure.
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size())
        return EDB_ERR_CONVERSION;
    // The sign is applied after parsing because the minus is a separate token, never part of the
    // digits.
    if (lit.negative)
        d = -d;
    // The double's bit pattern is stored as a little-endian 64-bit value.
    uint64_t bits = 0;
    std::memcpy (&bits, &d, 8);
    out.bytes.resize (8);
    edb_le_PutU64 (out.bytes.data(), bits);
    return 0;
}

int32_t bitLiteral (const edb_SqlLiteral& literal, int32_t width, edb_SqlValue& out)
{
    edb_SqlLiteral lit;
    if (! unquoted (literal, lit))
        return EDB_ERR_CONVERSION;
    // A hex literal of width w may have at most 2w digits: for BIT8 "FF" fits and "1FF" is
    // refused. A minus sign is refused for bit types.
    if (lit.token.kind != edb_SqlTok::Hex || lit.negative || lit.token.text.size() > size_t (width) * 2)
        return EDB_ERR_CONVERSION;
    uint64_t v = 0;
    // Letters are lowered with 0x20, so 'A' and 'a' both give 10.
    for (const char16_t h : lit.token.text)
        v = (v << 4) | uint64_t (h <= u'9' ? h - u'0' : (h | 0x20) - u'a' + 10);
    out.bytes.resize (size_t (width));
    // Little-endian: BIT16 "1A2B" gives 2B 1A, and fewer digits leave the high bytes zero.
    for (int32_t i = 0; i < width; ++i)
        out.bytes[size_t (i)] = uint8_t (v >> (8 * i));
    return 0;
}

/** An 8-bit engine string of a string literal, false when it holds a unit of 128 or more. */
bool eightBitText (const std::u16string& units, edb_SqlValue& out)
{
    // This check runs first, so the date and phone parsers only ever see an 8-bit engine string.
    for (const char16_t u : units)
        if (u >= 128)
            return false;
    return takeEngineString (edb_str_Make (nullptr, units.data(), units.size(), EDB_STR_MAKE_TEXT16_ASCII), out);
}
}

int32_t edb_sql_TextValue (const std::u16string& units, edb_SqlValue& out)
{
    // A failed make returns null. In that case the runtime's reported code, or the conversion
    // code, is returned.
    if (takeEngineString (edb_str_Make (nullptr, units.data(), units.size(), EDB_STR_KIND_TEXT16), out))
        return 0;
    return conversionFailure();
}

int32_t edb_sql_ConvertLiteral (const edb_SqlLiteral& literal, const edb_TypeInfo* type, edb_SqlValue& out)
{
    // Cleared first so a failed conversion never leaves bytes of an earlier value in out.
    out.bytes.clear();
    if (type == nullptr)
        return EDB_ERR_CONVERSION;
    // isString comes from the literal as written: a quoted number is still a string here, and only
    // the numeric helpers unwrap it.
    const bool isString = literal.token.kind == edb_SqlTok::String;
    switch (type->id)
    {
        case EDB_TYPE_INT32: return integerLiteral (literal, 4, out);
        case EDB_TYPE_INT16: return integerLiteral (literal, 2, out);
        case EDB_TYPE_INT8: return integerLiteral (literal, 1, out);
        case EDB_TYPE_FLOAT64: return floatLiteral (literal, out);
        case EDB_TYPE_BIT8: return bitLiteral (literal, 1, out);
        case EDB_TYPE_BIT16: return bitLiteral (literal, 2, out);
        case EDB_TYPE_BIT32: return bitLiteral (literal, 4, out);
        case EDB_TYPE_VARCHAR:
        case EDB_TYPE_NVARCHAR:
            // Text takes no minus sign: -'abc' is refused.
            if (! isString || literal.negative)
                return EDB_ERR_CONVERSION;
            return edb_sql_TextValue (literal.token.text, out);
        case EDB_TYPE_DATE:
        {
            edb_SqlValue text;
            if (! isString || literal.negative || ! eightBitText (literal.token.text, text))
                return EDB_ERR_CONVERSION;
            edb_Date date;
            bool error = false;
            // A parse failure reports the runtime's code; otherwise the date is written in its
            // 8-byte internal form.
            if (! edb_date_Parse (text.bytes.data(), &date, &error))
                return conversionFailure();
            out.bytes.resize (8);
            edb_date_Write (out.bytes.data(), date);
            return 0;
        }
        case EDB_TYPE_PHONECHAR:
        {
            edb_SqlValue text;
            if (! isString || literal.negative || ! eightBitText (literal.token.text, text))
                return EDB_ERR_CONVERSION;
            bool error = false;
            // The packed phone number is itself an engine string and is taken over whole into out.
            if (! takeEngineString (edb_phone_Pack (text.bytes.data(), &error), out))
                return conversionFailure();
            return 0;
        }
        default:
            return EDB_ERR_CONVERSION;
    }
}

const void* edb_sql_NullSentinel (const edb_Context* context, int32_t typeId) noexcept
{
    // Sentinels are indexed by type id in the context's registry. A missing context or registry,
    // or an id out of range, means the type has no null value.
    if (context == nullptr || context->registry == nullptr || typeId < 0)
        return nullptr;
    const auto& sentinels = context->registry->nullSentinels;
    return size_t (typeId) < sentinels.size() ? sentinels[size_t (typeId)] : nullptr;
}

bool edb_sql_IsNullValue (const edb_Context* context, const void* value, const edb_TypeInfo* type) noexcept
{
    if (value == nullptr || type == nullptr)
        return false;
    const void* sentinel = edb_sql_NullSentinel (context, type->id);
    const edb_EqualFn equal = edb_type_equality (type->id);
    // Without a registered sentinel or an equality function for the type, no value counts as null.
    return sentinel != nullptr && equal != nullptr && equal (value, sentinel);
}

bool edb_sql_NarrowName (const std::u16string& name, std::string& out)
{
    out.clear();
    // Stops at the first unit of 128 or more; out then holds the units before it.
    for (const char16_t u : name)
    {
        if (u >= 128)
            return false;
        out.push_back (char (u));
    }
    return true;
}

// ==== conditions =================================================================================

namespace
{
/** An operand as written, before it meets the other side's type. */
struct RawOperand
{
    bool isColumn = false;
    edb_SqlColumn column;
    edb_SqlLiteral literal;
};

// Reads one operand: an optional minus, then a column name or a literal. The resolver's code is
// returned as is, so it reports an unknown column.
int32_t readOperand (edb_SqlScanner& s, const edb_SqlResolver& resolve, RawOperand& out)
{
    edb_SqlToken t = s.next();
    bool negative = false;
    if (t.kind == edb_SqlTok::Minus)
    {
        negative = true;
        t = s.next();
    }
    if (t.kind == edb_SqlTok::Name || t.kind == edb_SqlTok::QualifiedName)
    {
        if (negative)
            return EDB_SQL_NOT_SUPPORTED;            // a column cannot be negated
        out.isColumn = true;
        return resolve (t, out.column);
    }
    if (edb_sql_IsLiteral (t.kind))
    {
        out.isColumn = false;
        out.literal.token = t;
        out.literal.negative = negative;
        return 0;
    }
    if (t.is (edb_SqlKeyword::Null))
        return EDB_SQL_NOT_SUPPORTED;                // NULL is no operand: IS NULL asks for it
    // Any other token fails: lexical for an error token, else syntax.
    return edb_sql_TokenFailure (t);
}

// Maps the six comparison tokens to the operator text used for look-up. Any other token gives
// null, and parseTerm then tries it as a keyword.
const char* comparisonText (edb_SqlTok k) noexcept
{
    switch (k)
    {
        case edb_SqlTok::Less: return "<";
        case edb_SqlTok::LessEqual: return "<=";
        case edb_SqlTok::NotEqual: return "<>";
        case edb_SqlTok::Equal: return "=";
        case edb_SqlTok::Greater: return ">";
        case edb_SqlTok::GreaterEqual: return ">=";
        default: return nullptr;
    }
}

/** The operator of a text for two operand types (texts of both widths count as VARCHAR, a
    phone number against text uses the phone-text row); null when the table has none. */
edb_CondFn lookUp (const std::string& op, int32_t left, int32_t right)
{
    int32_t error = 0;
    // The look-up's own error code is dropped; only a null result tells that no operator exists
    // for the pair of types.
    return reinterpret_cast<edb_CondFn> (edb_dyn_CmpLookup_ (op.c_str(), left, right, &error));
}

/** The constant side of a term: a LIKE pattern is text whatever the column; every other
    constant takes the type of the column it meets. */
int32_t constantFor (const RawOperand& raw, const edb_TypeInfo* columnType, bool like, edb_SqlOperand& out)
{
    out.isColumn = false;
    if (like)
    {
        // A LIKE pattern must be an unsigned string literal. A number or a minus against LIKE
        // reports the missing operator.
        if (raw.literal.token.kind != edb_SqlTok::String || raw.literal.negative)
            return EDB_SQL_NO_OPERATOR;
        out.typeId = EDB_TYPE_VARCHAR;
        return edb_sql_TextValue (raw.literal.token.text, out.constant);
    }
    // Every other constant is converted to the column's own type, so rows compare values of one
    // type. For example, '42' against an INT16 column becomes the two bytes 2A 00.
    out.typeId = columnType->id;
    return edb_sql_ConvertLiteral (raw.literal, columnType, out.constant);
}

void columnOperand (const RawOperand& raw, edb_SqlOperand& out)
{
    out.isColumn = true;
    out.column = raw.column;
    // The operand takes its column's type for the operator look-up.
    out.typeId = raw.column.type->id;
}

int32_t comparisonTerm (const RawOperand& a, const RawOperand& b, const std::string& op, const edb_Context* ctx,
                        edb_SqlTerm& term)
{
    const bool like = op == "LIKE";
    term.op = op;
    // Column against column: both operands keep their own types, and the operator is looked up
    // after the if chain.
    if (a.isColumn && b.isColumn)
    {
        term.kind = edb_SqlTermKind::ColumnColumn;
        columnOperand (a, term.left);
        columnOperand (b, term.right);
    }
    else if (a.isColumn || b.isColumn)
    {
        const RawOperand& column = a.isColumn ? a : b;
        const RawOperand& constant = a.isColumn ? b : a;
        // A term is null-checked only when the column's type has a registered null value.
        // Otherwise the plain kinds skip the sentinel test on every row.
        const bool checked = edb_sql_NullSentinel (ctx, column.column.type->id) != nullptr;
        edb_SqlOperand& c = a.isColumn ? term.right : term.left;
        columnOperand (column, a.isColumn ? term.left : term.right);
        // Look the operator up before converting, so that a pattern or constant of the wrong
        // kind reports the missing operator rather than the conversion.
        c.typeId = like ? EDB_TYPE_VARCHAR : column.column.type->id;
        // The operator is looked up in the order written. For 5 < col the left type is the
        // constant's, which is the column's type, and the op stays "<". Mirroring happens only
        // when an index is chosen.
        const int32_t lt = a.isColumn ? term.left.typeId : c.typeId;
        const int32_t rt = a.isColumn ? c.typeId : term.right.typeId;
        if ((term.test = lookUp (op, lt, rt)) == nullptr)
            return EDB_SQL_NO_OPERATOR;
        if (const int32_t code = constantFor (constant, column.column.type, like, c); code != 0)
            return code;
        term.kind = a.isColumn ? (checked ? edb_SqlTermKind::ColumnConstantChecked : edb_SqlTermKind::ColumnConstant)
                               : (checked ? edb_SqlTermKind::ConstantColumnChecked : edb_SqlTermKind::ConstantColumn);
        return 0;
    }
    else
        return EDB_SQL_NOT_SUPPORTED;                // two constants: nothing to ask of a row
    // Only two columns reach this line; the case of two constants returned above.
    term.test = lookUp (op, term.left.typeId, term.right.typeId);
    return term.test != nullptr ? 0 : EDB_SQL_NO_OPERATOR;
}

int32_t boundOperand (const RawOperand& raw, const edb_TypeInfo* columnType, edb_SqlOperand& out)
{
    if (raw.isColumn)
    {
        columnOperand (raw, out);
        return 0;
    }
    return constantFor (raw, columnType, false, out);
}

// Reads one term: [NOT] operand, then a comparison, LIKE, IN, BETWEEN or IS [NOT] NULL. Each NOT
// flips negated, so NOT a NOT IN (1) ends with negated false.
int32_t parseTerm (edb_SqlScanner& s, const edb_SqlResolver& resolve, const edb_Context* ctx, edb_SqlTerm& term)
{
    if (s.peek().is (edb_SqlKeyword::Not))
    {
        s.next();
        term.negated = true;
    }
    RawOperand left;
    if (const int32_t code = readOperand (s, resolve, left); code != 0)
        return code;
    edb_SqlToken t = s.next();
    if (t.is (edb_SqlKeyword::Not))
    {
        t = s.next();
        // NOT after the first operand is allowed only before IN, BETWEEN or LIKE. NOT before =
        // gives a syntax code.
        if (! t.is (edb_SqlKeyword::In) && ! t.is (edb_SqlKeyword::Between) && ! t.is (edb_SqlKeyword::Like))
            return edb_sql_TokenFailure (t);
        term.negated = ! term.negated;
    }
    if (const char* op = comparisonText (t.kind))
    {
        RawOperand right;
        if (const int32_t code = readOperand (s, resolve, right); code != 0)
            return code;
        return comparisonTerm (left, right, op, ctx, term);
    }
    if (t.is (edb_SqlKeyword::Like))
    {
        RawOperand right;
        if (const int32_t code = readOperand (s, resolve, right); code != 0)
            return code;
        return comparisonTerm (left, right, "LIKE", ctx, term);
    }
    if (t.is (edb_SqlKeyword::In))
    {
        if (! left.isColumn)
            return EDB_SQL_NOT_SUPPORTED;
        term.kind = edb_SqlTermKind::In;
        // An IN term stores "=" as its text, and each item is tested with the "=" operator of the
        // column's type.
        term.op = "=";
        columnOperand (left, term.left);
        if (const edb_SqlToken open = s.next(); open.kind != edb_SqlTok::LParen)
            return edb_sql_TokenFailure (open);
        // The list needs at least one constant: "IN ()" reads ")" as an operand and fails with a
        // syntax code.
        for (;;)
        {
            RawOperand item;
            if (const int32_t code = readOperand (s, resolve, item); code != 0)
                return code;
            if (item.isColumn)
                return EDB_SQL_NOT_SUPPORTED;        // IN takes constants only
            edb_SqlOperand c;
            // Each item is converted to the column's type, so IN ('1', 2) on an INT32 column holds
            // two 4-byte values.
            if (const int32_t code = constantFor (item, left.column.type, false, c); code != 0)
                return code;
            term.list.push_back (std::move (c.constant));
            const edb_SqlToken sep = s.next();
            if (sep.kind == edb_SqlTok::RParen)
                break;
            if (sep.kind != edb_SqlTok::Comma)
                return edb_sql_TokenFailure (sep);
        }
        term.test = lookUp ("=", left.column.type->id, left.column.type->id);
        return term.test != nullptr ? 0 : EDB_SQL_NO_OPERATOR;
    }
    if (t.is (edb_SqlKeyword::Between))
    {
        if (! left.isColumn)
            return EDB_SQL_NOT_SUPPORTED;
        RawOperand low, high;
        if (const int32_t code = readOperand (s, resolve, low); code != 0)
            return code;
        if (const edb_SqlToken a = s.next(); ! a.is (edb_SqlKeyword::And))
            return edb_sql_TokenFailure (a);
        if (const int32_t code = readOperand (s, resolve, high); code != 0)
            return code;
        term.kind = edb_SqlTermKind::Between;
        term.op = "BETWEEN";
        columnOperand (left, term.left);
        const edb_TypeInfo* type = left.column.type;
        // A bound that is a column keeps its own type for the look-up; a constant bound takes the
        // column's type.
        const int32_t lowType = low.isColumn ? low.column.type->id : type->id;
        const int32_t highType = high.isColumn ? high.column.type->id : type->id;
        // test checks the low bound with ">=" and testHigh checks the high bound with "<=", so
        // BETWEEN includes both ends: 5 BETWEEN 5 AND 7 is true.
        term.test = lookUp (">=", type->id, lowType);
        term.testHigh = lookUp ("<=", type->id, highType);
        if (term.test == nullptr || term.testHigh == nullptr)
            return EDB_SQL_NO_OPERATOR;
        // Bounds are converted only after both operators are found, so a missing operator is
        // reported ahead of a conversion failure.
        if (const int32_t code = boundOperand (low, type, term.right); code != 0)
            return code;
        return boundOperand (high, type, term.high);
    }
    if (t.is (edb_SqlKeyword::Is))
    {
        if (! left.isColumn)
            return EDB_SQL_NOT_SUPPORTED;
        edb_SqlToken n = s.next();
        if (n.is (edb_SqlKeyword::Not))
        {
            // IS NOT NULL only flips negated; the term itself always tests for the null value.
            term.negated = ! term.negated;
            n = s.next();
        }
        if (! n.is (edb_SqlKeyword::Null))
            return edb_sql_TokenFailure (n);
        term.kind = edb_SqlTermKind::IsNull;
        columnOperand (left, term.left);
        return 0;
    }
    return edb_sql_TokenFailure (t);
}

const void* operandValue (const edb_SqlOperand& o, const edb_Row* const* rows)
{
    // rows is indexed by the column's table number, so it must hold a row for each table the
    // condition names.
    return o.isColumn ? edb_sql_ColumnValue (rows[o.column.table], o.column.column) : o.constant.data();
}

bool isNullOperand (const edb_Context* ctx, const edb_SqlOperand& o, const void* v)
{
    // A constant has no column, so its type is found from its typeId.
    return edb_sql_IsNullValue (ctx, v, o.isColumn ? o.column.type : edb_type_by_id (o.typeId));
}

bool evaluateTerm (const edb_SqlTerm& t, const edb_Context* ctx, const edb_Row* const* rows)
{
    const void* a = operandValue (t.left, rows);
    switch (t.kind)
    {
        // IN items are tested without a null check; the first equal item makes the term true.
        case edb_SqlTermKind::In:
            for (const edb_SqlValue& v : t.list)
                if (t.test (a, v.data()))
                    return true;
            return false;
        case edb_SqlTermKind::IsNull:
            // True exactly when the column equals its type's null value. A type without a
            // registered one never gives true.
            return isNullOperand (ctx, t.left, a);
        case edb_SqlTermKind::Between:
        {
            const void* low = operandValue (t.right, rows);
            const void* high = operandValue (t.high, rows);
            // If any of the three values is its type's null value, BETWEEN is false before the
            // operators run.
            if (isNullOperand (ctx, t.left, a) || isNullOperand (ctx, t.right, low) || isNullOperand (ctx, t.high, high))
                return false;
            return t.test (a, low) && t.testHigh (a, high);
        }
        case edb_SqlTermKind::ColumnConstant:
            return t.test (a, t.right.constant.data());
        case edb_SqlTermKind::ColumnConstantChecked:
            return ! isNullOperand (ctx, t.left, a) && t.test (a, t.right.constant.data());
        case edb_SqlTermKind::ConstantColumn:
            return t.test (a, operandValue (t.right, rows));
        case edb_SqlTermKind::ConstantColumnChecked:
        {
            const void* b = operandValue (t.right, rows);
            return ! isNullOperand (ctx, t.right, b) && t.test (a, b);
        }
        case edb_SqlTermKind::ColumnColumn:
        {
            const void* b = operandValue (t.right, rows);
            // Column against column is false when either side holds its null value, before the
            // operator is called.
            return ! isNullOperand (ctx, t.left, a) && ! isNullOperand (ctx, t.right, b) && t.test (a, b);
        }
    }
    // Reached for no listed kind; any other value gives false.
    return false;
}
}

int32_t edb_sql_ParseCondition (edb_SqlScanner& s, const edb_SqlResolver& resolve, const edb_Context* context,
                                edb_SqlCondition& out)
{
    // The first conjunction is opened before any term, so a parsed condition is never empty. A
    // failure leaves out with the terms read so far.
    out.context = context;
    out.any.emplace_back();
    for (;;)
    {
        edb_SqlTerm term;
        if (const int32_t code = parseTerm (s, resolve, context, term); code != 0)
            return code;
        out.any.back().push_back (std::move (term));
        // AND extends the current conjunction and OR starts a new one, so AND binds tighter: a=1
        // AND b=2 OR c=3 becomes {a=1, b=2} or {c=3}. The stopping token is only peeked, so the
        // caller can read it.
        if (s.peek().is (edb_SqlKeyword::And))
            s.next();
        else if (s.peek().is (edb_SqlKeyword::Or))
        {
            s.next();
            out.any.emplace_back();
        }
        else
            return 0;
    }
}

bool edb_sql_Evaluate (const edb_SqlCondition& condition, const edb_Row* const* rows)
{
    // No conjunctions, as after an index answered every term, accepts every row.
    if (condition.any.empty())
        return true;
    for (const auto& conjunction : condition.any)
    {
        bool all = true;
        // A term counts as true when its result differs from negated. Because a null-checked term
        // returns false on the null value, NOT c = 5 accepts a row whose c holds it.
        for (const edb_SqlTerm& t : conjunction)
            if (evaluateTerm (t, condition.context, rows) == t.negated)
            {
                all = false;
                break;
            }
        // The first conjunction whose terms all hold ends the search.
        if (all)
            return true;
    }
    return false;
}

const void* edb_sql_ColumnValue (const edb_Row* row, int32_t column)
{
    // A missing row, record or table, or a column number outside the table's columns, gives null
    // instead of an address.
    if (row == nullptr || row->record == nullptr || row->table == nullptr || column < 0
        || size_t (column) >= row->table->columns.size())
        return nullptr;
    return edb_column_address (row->table, row->record, column);
}

bool edb_SqlFilter::test (void* data, const edb_Row* row)
{
    // A filter serves one table, so terms naming table 0 read this single row.
    const edb_Row* rows[1] = { row };
    return edb_sql_Evaluate (static_cast<edb_SqlFilter*> (data)->condition, rows);
}

// The filter arrives as a void pointer and destroy deletes it, so it must have been made with new
// and must not be used afterwards.
void edb_SqlFilter::destroy (void* data) { delete static_cast<edb_SqlFilter*> (data); }

// ==== index choice ===============================================================================

std::vector<const void*> edb_SqlLookup::keyPointers() const
{
    // The pointers point into keys, so they stay valid only while this lookup's keys are
    // unchanged. An empty value gives null.
    std::vector<const void*> out;
    out.reserve (keys.size());
    for (const edb_SqlValue& k : keys)
        out.push_back (k.data());
    return out;
}

bool edb_sql_IndexServes (const edb_Index* index, const std::string& op) noexcept
{
    // Equality and IN suit any index kind. Ranges and BETWEEN need the ordered flag, and an index
    // with no kind counts as unordered.
    if (op == "=" || op == "IN")
        return true;
    return index->kind != nullptr && (index->kind->kindFlags & EDB_INDEX_ORDERED) != 0;
}

namespace
{
std::string mirrored (const std::string& op)
{
    // Moves the column to the left side: 5 < c means c > 5. "=" and "<>" read the same both ways
    // and come back unchanged.
    if (op == "<") return ">";
    if (op == "<=") return ">=";
    if (op == ">") return "<";
    if (op == ">=") return "<=";
    return op;
}

bool rangeOrEquality (const std::string& op)
{
    // "<>" and LIKE are left out, so no lookup is made for them.
    return op == "=" || op == "<" || op == "<=" || op == ">" || op == ">=";
}

/** Integer and bit values compare by their bytes in hash and tree indexes alike, the way
    their operators do. */
bool exactKeyType (int32_t type) noexcept
{
    return type == EDB_TYPE_INT32 || type == EDB_TYPE_INT16 || type == EDB_TYPE_INT8 || type == EDB_TYPE_BIT8
           || type == EDB_TYPE_BIT16 || type == EDB_TYPE_BIT32;
}
}

bool edb_sql_TermLookup (const edb_SqlTerm& t, const edb_Context* context, edb_Table* table, int32_t tableNumber,
                         edb_SqlLookup& out, bool* exact)
{
    // A negated term asks for the rows outside its keys, which no lookup here yields.
    if (t.negated || table == nullptr)
        return false;
    const edb_SqlOperand* column = nullptr;
    std::string op;
    std::vector<const edb_SqlValue*> keys;
    switch (t.kind)
    {
        case edb_SqlTermKind::ColumnConstant:
        case edb_SqlTermKind::ColumnConstantChecked:
            column = &t.left;
            op = t.op;
            keys.push_back (&t.right.constant);
            break;
        case edb_SqlTermKind::ConstantColumn:
        case edb_SqlTermKind::ConstantColumnChecked:
            column = &t.right;
            op = mirrored (t.op);
            keys.push_back (&t.left.constant);
            break;
        case edb_SqlTermKind::In:
            column = &t.left;
            op = "IN";
            for (const edb_SqlValue& v : t.list)
                keys.push_back (&v);
            break;
        case edb_SqlTermKind::Between:
            // Bounds read from columns change from row to row, so such a BETWEEN cannot become a
            // lookup.
            if (t.right.isColumn || t.high.isColumn)
                return false;
            column = &t.left;
            op = "BETWEEN";
            keys.push_back (&t.right.constant);
            keys.push_back (&t.high.constant);
            break;
        default:
            return false;
    }
    // The term must test a column of this table, else its keys would be looked up in the wrong
    // table.
    if (column->column.table != tableNumber || (op != "IN" && op != "BETWEEN" && ! rangeOrEquality (op)))
        return false;
    edb_Index* chosen = nullptr;
    for (void* p : table->indexes)
    {
        auto* ix = static_cast<edb_Index*> (p);
        // A tree index matches text without letter case, so a list of texts could name one of
        // its entries twice; only exact keys go to a tree as a list.
        const bool ordered = ix->kind != nullptr && (ix->kind->kindFlags & EDB_INDEX_ORDERED) != 0;
        if (op == "IN" && ordered && ! exactKeyType (column->typeId))
            continue;
        // Takes the first index in the table's list that is open (has an instance), leads with the
        // term's column and serves the operator. Later indexes are not compared.
        if (ix->instance != nullptr && ! ix->keyColumns.empty() && ix->keyColumns[0] == column->column.column
            && edb_sql_IndexServes (ix, op))
        {
            chosen = ix;
            break;
        }
    }
    if (chosen == nullptr)
        return false;
    out.index = chosen;
    out.op = op;
    out.keys.clear();
    for (const edb_SqlValue* k : keys)
    {
        // An index yields the rows of each key it is given: a key given twice must not give
        // its rows twice.
        bool seen = false;
        for (const edb_SqlValue& earlier : out.keys)
            seen = seen || (op == "IN" && earlier.bytes == k->bytes);
        if (! seen)
            out.keys.push_back (*k);
    }
    // Exact only for integer and bit columns whose type has no null value. Only then does the
    // index yield the very rows the term accepts, so the caller may drop the term.
    if (exact != nullptr)
        *exact = exactKeyType (column->typeId) && edb_sql_NullSentinel (context, column->typeId) == nullptr;
    return true;
}

bool edb_sql_ChooseIndex (edb_SqlCondition& condition, edb_Table* table, int32_t tableNumber, edb_SqlLookup& out)
{
    // With OR, a lookup on one term would miss rows another conjunction accepts, so only a single
    // conjunction is served.
    if (condition.any.size() != 1 || table == nullptr)
        return false;
    auto& terms = condition.any[0];
    for (size_t i = 0; i < terms.size(); ++i)
    {
        bool exact = false;
        // Terms are tried in the order written. The first with a fitting index wins, and out is
        // written only by that call.
        if (! edb_sql_TermLookup (terms[i], condition.context, table, tableNumber, out, &exact))
            continue;
        if (exact)
        {
            // An exact term is removed. An inexact one stays, so rows the index brings but the
            // term refuses are still dropped.
            terms.erase (terms.begin() + std::ptrdiff_t (i));
            // Clearing any makes empty() true once the index answers the last term, so callers see
            // that no filter remains.
            if (terms.empty())
                condition.any.clear();
        }
        return true;
    }
    return false;
}

// ==== results ====================================================================================

char* edb_sql_CopyText (const std::string& text) noexcept
{
    // The copy is made on the engine heap for the caller to free; it is null when memory runs out.
    return edb_txt_Duplicate (text.c_str());
}

bool edb_sql_SetColumns (edb_sql_QueryResult& result, const std::vector<std::string>& names,
                         const std::vector<int32_t>& numbers) noexcept
{
    const size_t n = names.size();
    // Both arrays are allocated one entry longer than the list of names.
    auto** list = static_cast<char**> (edb_heap_Alloc (sizeof (char*) * (n + 1)));
    auto* columns = static_cast<int32_t*> (edb_heap_Alloc (sizeof (int32_t) * (n + 1)));
    bool ok = list != nullptr && columns != nullptr;
    for (size_t i = 0; ok && i < n; ++i)
    {
        list[i] = edb_sql_CopyText (names[i]);
        // numbers must hold at least as many entries as names.
        columns[i] = numbers[i];
        ok = list[i] != nullptr;
    }
    // On failure, result is left as it was and false is returned.
    if (! ok)
    {
        for (size_t i = 0; list != nullptr && i < n; ++i)
            edb_heap_Free (list[i]);
        edb_heap_Free (list);
        edb_heap_Free (columns);
        return false;
    }
    // On success, result takes both arrays and every name copy, all on the engine heap.
    result.columnCount = int32_t (n);
    result.columnNames = list;
    result.columnNumbers = columns;
    return true;
}
