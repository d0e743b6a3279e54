#pragma once
/*  edb_sql.h: the parts of the SQL text layer that its files share: literals, conditions and
    their evaluation, the choice of an index for a condition, the call frame of a statement,
    and the join service.

    A statement is scanned, parsed and run at once; nothing of it is kept but the result. Every
    value a statement carries is converted to the internal form of the column it meets, held in
    an edb_SqlValue and handed to the row layer as a value, never put back into text.

    Callers hold the data-store section; nothing here locks. The join and plan hooks are
    process-wide.  */
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cellar/engine/edb_Context.h"
#include "cellar/engine/edb_cursor.h"
#include "cellar/engine/edb_op.h"
#include "cellar/engine/edb_proc.h"
#include "cellar/engine/edb_sql_scan.h"
#include "cellar/engine/edb_type.h"
#include "cellar/include/cellar/Cellar.h"

// ---- codes of the SQL text layer -----------------------------------------------------------

constexpr int32_t EDB_SQL_UNKNOWN_TABLE       = -10000;
constexpr int32_t EDB_SQL_UNKNOWN_COLUMN      = -10002;
constexpr int32_t EDB_SQL_UNKNOWN_INDEX       = -10004;
constexpr int32_t EDB_SQL_INVALID_ARGUMENT    = -10005;
constexpr int32_t EDB_SQL_NOT_SUPPORTED       = -10006;
constexpr int32_t EDB_SQL_LEXICAL             = -10008;
constexpr int32_t EDB_SQL_SYNTAX              = -10010;
constexpr int32_t EDB_SQL_TOO_MANY_VALUES     = -10011;
constexpr int32_t EDB_SQL_COUNT_NOT_ALONE     = -10012;
constexpr int32_t EDB_SQL_TOO_MANY_KEYS       = -10013;
constexpr int32_t EDB_SQL_NO_OPERATOR         = -10014;
constexpr int32_t EDB_SQL_TOO_FEW_VALUES      = -10015;
constexpr int32_t EDB_SQL_STORE_WITH_MEMORY   = -10016;
constexpr int32_t EDB_SQL_UNKNOWN_INDEX_KIND  = -10019;
constexpr int32_t EDB_SQL_LITERAL_IS_NULL     = -10020;
constexpr int32_t EDB_SQL_NOT_ACTIVE          = -10025;
constexpr int32_t EDB_SQL_NO_JOIN_SERVICE     = -10026;
constexpr int32_t EDB_SQL_NAME_NOT_7BIT       = -500003;

/** The code of a token that is not the one the statement needs: lexical for an error token,
    else syntax. */
inline int32_t edb_sql_TokenFailure (const edb_SqlToken& t) noexcept
{
    return t.kind == edb_SqlTok::Error ? EDB_SQL_LEXICAL : EDB_SQL_SYNTAX;
}

/** True for the tokens that write a value: integer, decimal, hex and string. */
inline bool edb_sql_IsLiteral (edb_SqlTok k) noexcept
{
    return k == edb_SqlTok::Integer || k == edb_SqlTok::Decimal || k == edb_SqlTok::Hex || k == edb_SqlTok::String;
}
constexpr int32_t EDB_SQL_NULL_WITHOUT_VALUE  = -1400;

// ---- the frame of one statement --------------------------------------------------------------

/** A statement's error frame: see edb_InterfaceCall. */
using edb_SqlCall = edb_InterfaceCall;

// ---- values --------------------------------------------------------------------------------

/** One value in internal form: the bytes of a fixed-size value or a whole engine string. */
struct edb_SqlValue
{
    std::vector<uint8_t> bytes;

    const void* data() const noexcept { return bytes.empty() ? nullptr : bytes.data(); }
};

/** A literal as written: its token, and whether a "-" stood before it. */
struct edb_SqlLiteral
{
    edb_SqlToken token;
    bool negative = false;
};

/** Converts a literal to the internal form of a type: integers (range-checked, the negative
    minimum only as "-" and its magnitude) or strings holding one for INT32, INT16, INT8;
    integers, decimals or strings holding one for FLOAT64; hex of at most 2, 4 or 8 digits (or
    a string holding one) for BIT8, BIT16, BIT32; strings for VARCHAR, NVARCHAR, DATE and
    PHONECHAR. 0, or -6498 for anything else (or a more specific code reported meanwhile). */
int32_t edb_sql_ConvertLiteral (const edb_SqlLiteral& literal, const edb_TypeInfo* type, edb_SqlValue& out);

/** An engine string of a string literal's units (8-bit when every unit is below 128). */
int32_t edb_sql_TextValue (const std::u16string& units, edb_SqlValue& out);

/** The null value registered for a type, or null when there is none. */
const void* edb_sql_NullSentinel (const edb_Context* context, int32_t typeId) noexcept;
/** True when a value (internal form) equals the null value registered for its type. */
bool edb_sql_IsNullValue (const edb_Context* context, const void* value, const edb_TypeInfo* type) noexcept;

/** An 8-bit copy of a name, or false when it holds a unit of 128 or more. */
bool edb_sql_NarrowName (const std::u16string& name, std::string& out);

// ---- conditions ------------------------------------------------------------------------------

/** A resolved column: which table of the statement (0 when there is one) and which column. */
struct edb_SqlColumn
{
    int32_t table = 0;
    int32_t column = -1;
    const edb_TypeInfo* type = nullptr;
};

struct edb_SqlOperand
{
    bool isColumn = false;
    edb_SqlColumn column;
    edb_SqlValue constant;
    int32_t typeId = 0;            ///< the operand's type for the operator look-up
};

/** Term kinds, by their form. */
enum class edb_SqlTermKind : uint8_t
{
    In = 0,                        ///< column IN (constants)
    IsNull = 1,                    ///< column IS [NOT] NULL
    Between = 2,                   ///< column BETWEEN a AND b
    ColumnConstant = 3,            ///< column op constant
    ColumnConstantChecked = 4,     ///< the same, false when the column holds the null value
    ConstantColumn = 5,            ///< constant op column
    ConstantColumnChecked = 6,
    ColumnColumn = 7               ///< column op column, false when either holds the null value
};

struct edb_SqlTerm
{
    edb_SqlTermKind kind = edb_SqlTermKind::ColumnConstant;
    bool negated = false;
    std::string op;                ///< "=", "<>", "<", "<=", ">", ">=", "LIKE"
    edb_SqlOperand left, right;    ///< BETWEEN: the column and its low bound
    edb_SqlOperand high;           ///< BETWEEN: the high bound
    std::vector<edb_SqlValue> list;   ///< IN
    edb_CondFn test = nullptr;     ///< the operator (BETWEEN: ">=" against the low bound)
    edb_CondFn testHigh = nullptr; ///< BETWEEN: "<=" against the high bound
};

/** OR of ANDs: true when every term of any conjunction is true. No conjunction: true. */
struct edb_SqlCondition
{
    std::vector<std::vector<edb_SqlTerm>> any;
    const edb_Context* context = nullptr;

    bool empty() const noexcept { return any.empty(); }
};

/** Resolves a Name or QualifiedName token to a column of the statement's tables; 0 or a code. */
using edb_SqlResolver = std::function<int32_t (const edb_SqlToken& name, edb_SqlColumn& out)>;

/** Reads a condition after WHERE up to a token that continues no term (left unread). 0 or a
    code. */
int32_t edb_sql_ParseCondition (edb_SqlScanner& scanner, const edb_SqlResolver& resolve, const edb_Context* context,
                                edb_SqlCondition& out);

/** Evaluates a condition on the current row of each table of the statement. */
bool edb_sql_Evaluate (const edb_SqlCondition& condition, const edb_Row* const* rows);

/** The value of a column of a row (internal form, the stored bytes even when they are the
    null value). */
const void* edb_sql_ColumnValue (const edb_Row* row, int32_t column);

/** A filter over one table: owns its condition; for edb_rs_Open and the statements. */
struct edb_SqlFilter
{
    edb_SqlCondition condition;

    static bool test (void* data, const edb_Row* row);
    static void destroy (void* data);
};

/** An index lookup that answers one term of a condition. */
struct edb_SqlLookup
{
    edb_Index* index = nullptr;
    std::string op;
    std::vector<edb_SqlValue> keys;

    std::vector<const void*> keyPointers() const;
};

/** Chooses an index of the table to answer a term of a condition that has a single
    conjunction: the first term, not negated, of the form column op constant (= for any index;
    <, <=, >, >= also for an ordered one; constant op column with the mirrored operator),
    column IN (constants) or column BETWEEN constant AND constant on the first key column of an
    open index. "<>" and LIKE never use one, nor does a condition with OR. The term is removed
    from the condition when the index answers exactly what it asks (integer and bit columns
    without a null value); otherwise it stays as a filter too. False when no index fits. */
bool edb_sql_ChooseIndex (edb_SqlCondition& condition, edb_Table* table, int32_t tableNumber, edb_SqlLookup& out);

/** The index lookup that answers one term of the form column op constant (constant op column
    with the mirrored operator), column IN (constants) or column BETWEEN constant AND constant on
    a column of the table (the statement's table number tableNumber), not negated, through an
    open index whose first key column it is. exact (when given) tells whether the lookup yields
    exactly the rows the term accepts. False when no index fits. */
bool edb_sql_TermLookup (const edb_SqlTerm& term, const edb_Context* context, edb_Table* table, int32_t tableNumber,
                         edb_SqlLookup& out, bool* exact);

/** True when an index can answer an operator: "=" and "IN" any index, the others an ordered
    one. */
bool edb_sql_IndexServes (const edb_Index* index, const std::string& op) noexcept;

// ---- the join service ------------------------------------------------------------------------

/** A join SELECT as parsed and resolved: the tables with their aliases in FROM order, the
    result columns (table = position in tables), the sort keys as result column positions, and
    the condition compiled over the tables. */
struct edb_SqlJoinRequest
{
    struct Table
    {
        edb_Table* table = nullptr;
        std::u16string alias;
    };
    struct Item
    {
        edb_SqlColumn column;
        std::string name;          ///< output name: the AS name or the column's name
    };
    struct Key
    {
        int32_t item = 0;
        bool ascending = true;
    };
    std::vector<Table> tables;
    std::vector<Item> items;
    bool count = false;
    bool materialized = false;
    std::vector<Key> keys;
    edb_SqlCondition condition;
};

/** Compiles and starts a join into the result (kind, count, columns, join); 0 or a code. */
using edb_SqlJoinCompiler = int32_t (*) (edb_SqlCall& call, edb_SqlJoinRequest& request, edb_sql_QueryResult& result);
/** Advances a join result; 0 or a code. */
using edb_SqlJoinAdvance = int32_t (*) (edb_sql_Join* join, bool* end);
/** Ends a join: closes its cursors, drops its temporary table, frees it. */
using edb_SqlJoinDestroyer = void (*) (edb_sql_Join* join);

struct edb_SqlJoinService
{
    edb_SqlJoinCompiler compile = nullptr;
    edb_SqlJoinAdvance advance = nullptr;
    edb_SqlJoinDestroyer destroy = nullptr;
};

/** The installed join service (process-wide), or one with null operations. */
const edb_SqlJoinService& edb_sql_JoinService() noexcept;
/** Installs a join service (one with null operations removes it). */
void edb_sql_SetJoinService (const edb_SqlJoinService& service) noexcept;
/** The built-in join service. */
edb_SqlJoinService edb_sql_BuiltInJoinService() noexcept;
/** Passes a join plan to the installed plan printer, when there is one. */
void edb_sql_PrintPlan (const std::string& plan);

// ---- helpers for results ---------------------------------------------------------------------

/** A new 8-bit copy on the engine heap, or null when out of memory. */
char* edb_sql_CopyText (const std::string& text) noexcept;
/** Fills the result's column names and numbers; false when out of memory. */
bool edb_sql_SetColumns (edb_sql_QueryResult& result, const std::vector<std::string>& names,
                         const std::vector<int32_t>& numbers) noexcept;
