/*  edb_sql.cpp: the SQL text layer (edb_sql_*). A statement given as 8-bit or UTF-16 text is
    scanned, parsed and run at once on the tables of the database context, through the same
    runtime and row sets as the dynamic row interface: there is no plan object except for
    joins. The first token selects the statement: CREATE TABLE / INDEX, DROP TABLE / INDEX,
    INSERT, UPDATE, DELETE, SELECT (a join SELECT goes to the join service).

    What must stay true:
    - The database is active; while it is started but not yet active only CREATE runs.
    - A statement that fails leaves no result: everything it built is freed, and a changing
      statement that fails is rolled back when autocommit is in effect (with autocommit off the
      caller's transaction decides, as for the dynamic row interface).
    - A changing statement that succeeds commits when autocommit is in effect.
    - Literals are converted to the internal form of the column they meet and handed to the
      row layer as values.

    Every statement holds the data-store section while it runs (recursive for a caller that
    holds it already), and so do the calls that read and free results.  */
#include "cellar/engine/edb_sql.h"

#include <cstring>
#include <new>

#include "cellar/engine/edb_cs.h"
#include "cellar/engine/edb_dyn.h"
#include "cellar/engine/edb_errors.h"
#include "cellar/engine/edb_heap.h"
#include "cellar/engine/edb_index.h"
#include "cellar/engine/edb_record.h"
#include "cellar/engine/edb_rt.h"
#include "cellar/engine/edb_rtproc.h"
#include "cellar/engine/edb_table.h"
#include "cellar/engine/edb_txt.h"

namespace
{
// The two database states this file names. Both run() and Section compare against them, and any
// other state value counts as not active.
constexpr int32_t STATE_STARTED = 1;
constexpr int32_t STATE_ACTIVE = 2;

/** Holds the data-store section while the database is active (the section's mutex only
    exists from activation on). */
class Section
{
public:
    // The section is taken only when there is a context and a registry, the state is active and
    // the section exists. Otherwise locked stays false and failure stays 0, so a CREATE run while
    // the database is only started goes ahead without a lock. If the lock fails, failure takes the
    // last runtime error, or EDB_ERR_INTERNAL when none was recorded.
    explicit Section (edb_Context* c) : context (c)
    {
        if (c == nullptr || c->registry == nullptr || c->registry->databaseState != STATE_ACTIVE
            || ! edb_cs_Exists (c, EDB_SECTION_DATASTORE))
            return;
        locked = edb_cs_Lock (c, EDB_SECTION_DATASTORE);
        if (! locked)
        {
            // Taking the error also clears it, so a later call will not report it again.
            const int32_t code = edb_rt_TakeLastError();
            failure = code != 0 ? code : EDB_ERR_INTERNAL;
        }
    }
    // Unlocks only when the constructor locked, so a Section that skipped the lock unwinds without
    // touching the mutex.
    ~Section()
    {
        if (locked)
            edb_cs_Unlock (context, EDB_SECTION_DATASTORE);
    }
    // Copies are forbidden because each copy would unlock the same section a second time.
    Section (const Section&) = delete;
    Section& operator= (const Section&) = delete;

    // Zero when the section is held or not needed. Callers must check it and return it without
    // running anything when it is set.
    int32_t failure = 0;

private:
    edb_Context* context;
    bool locked = false;
};

// ---- tokens ----------------------------------------------------------------------------------

int32_t expect (edb_SqlScanner& s, edb_SqlTok kind)
{
    // Consumes one token whether or not it matches. On a mismatch, edb_sql_TokenFailure turns the
    // token that was actually found into the code.
    const edb_SqlToken t = s.next();
    return t.kind == kind ? 0 : edb_sql_TokenFailure (t);
}

/** The rest of a parenthesised list whose "(" is read: readItem(), then "," and the next
    item until ")". Returns the first code an item gives, or the failure of a bad separator. */
template <typename ReadItem>
int32_t readListRest (edb_SqlScanner& s, ReadItem&& readItem)
{
    // For example, "a, b)" reads a, then the comma, then b, then ")" and returns 0, while "a b"
    // fails on b as a bad separator. An empty "()" hands ")" to readItem, so the item reader
    // decides the failure.
    for (;;)
    {
        if (const int32_t code = readItem(); code != 0)
            return code;
        const edb_SqlToken sep = s.next();
        if (sep.kind == edb_SqlTok::RParen)
            return 0;
        if (sep.kind != edb_SqlTok::Comma)
            return edb_sql_TokenFailure (sep);
    }
}

// Matches by keyword through t.is and consumes the token either way, like expect.
int32_t expectKeyword (edb_SqlScanner& s, edb_SqlKeyword keyword)
{
    const edb_SqlToken t = s.next();
    return t.is (keyword) ? 0 : edb_sql_TokenFailure (t);
}

// The statement must stop here. An End token that carries trailingText fails just like any other
// token.
int32_t expectEnd (edb_SqlScanner& s)
{
    const edb_SqlToken t = s.next();
    return t.kind == edb_SqlTok::End && ! t.trailingText ? 0 : edb_sql_TokenFailure (t);
}

// Only a plain Name is accepted. A qualified name, a string or a keyword fails here.
int32_t readName (edb_SqlScanner& s, std::u16string& out)
{
    const edb_SqlToken t = s.next();
    if (t.kind != edb_SqlTok::Name)
        return edb_sql_TokenFailure (t);
    out = t.text;
    return 0;
}

// ---- names -----------------------------------------------------------------------------------

int32_t findTable (edb_SqlCall& call, const std::u16string& name, edb_Table** out)
{
    // A name that cannot be narrowed is reported as an unknown table, because no table could carry
    // it.
    std::string narrow;
    *out = edb_sql_NarrowName (name, narrow) ? edb_table_find (call.context, narrow.c_str()) : nullptr;
    return *out != nullptr ? 0 : EDB_SQL_UNKNOWN_TABLE;
}

// Equality follows edb_txt_Equal, so a qualifier matches by that function's comparison rule rather
// than by exact bytes.
bool namesTable (const std::u16string& qualifier, const edb_Table* t)
{
    std::string narrow;
    return edb_sql_NarrowName (qualifier, narrow) && edb_txt_Equal (narrow.c_str(), t->name.c_str());
}

// tableNumber is the table's position in the statement's table list: always 0 for a one-table
// statement, and the index into the FROM list for a join. out.type comes from the table's column,
// so later literal conversion uses the column's own type.
int32_t columnOf (const edb_Table* t, const std::u16string& name, int32_t tableNumber, edb_SqlColumn& out)
{
    std::string narrow;
    const int32_t c = edb_sql_NarrowName (name, narrow) ? edb_table_column (t, narrow.c_str()) : -1;
    if (c < 0)
        return EDB_SQL_UNKNOWN_COLUMN;
    out.table = tableNumber;
    out.column = c;
    out.type = t->columns[size_t (c)].type;
    return 0;
}

/** Columns of a one-table statement: a name, or a name qualified by the table's name. */
edb_SqlResolver singleTable (const edb_Table* t)
{
    // The resolver keeps only the table pointer, so the table must outlive it. A qualifier that
    // names another table gives EDB_SQL_UNKNOWN_COLUMN rather than a token failure.
    return [t] (const edb_SqlToken& token, edb_SqlColumn& out) -> int32_t {
        if (token.kind == edb_SqlTok::QualifiedName)
            return namesTable (token.text, t) ? columnOf (t, token.second, 0, out) : EDB_SQL_UNKNOWN_COLUMN;
        return columnOf (t, token.text, 0, out);
    };
}

// ---- values of INSERT and UPDATE ---------------------------------------------------------------

/** A value as written in VALUES or SET: NULL or a literal. */
struct WrittenValue
{
    // When set, the literal is ignored and the column takes its type's null value.
    bool null = false;
    edb_SqlLiteral literal;
};

// An optional minus sign sets literal.negative and then reads the literal that follows. For
// example, "-5" stores the token 5 with negative set. NULL is recognised as a keyword before any
// sign, so "-NULL" fails.
int32_t readValue (edb_SqlScanner& s, WrittenValue& out)
{
    edb_SqlToken t = s.next();
    if (t.is (edb_SqlKeyword::Null))
    {
        out.null = true;
        return 0;
    }
    if (t.kind == edb_SqlTok::Minus)
    {
        out.literal.negative = true;
        t = s.next();
    }
    if (edb_sql_IsLiteral (t.kind))
    {
        out.literal.token = t;
        return 0;
    }
    if (t.kind == edb_SqlTok::Name || t.kind == edb_SqlTok::QualifiedName)
        return EDB_SQL_NOT_SUPPORTED;               // values are constants
    return edb_sql_TokenFailure (t);
}

/** The internal value a column receives: NULL is the null value registered for its type
    (-1400 without one); a literal may not be that null value (-10020). */
int32_t columnValue (const edb_Context* ctx, const WrittenValue& v, const edb_TypeInfo* type, edb_SqlValue& store,
                     const void** out)
{
    // NULL maps to the sentinel registered for the type id. A missing sentinel gives
    // EDB_SQL_NULL_WITHOUT_VALUE.
    if (v.null)
    {
        *out = edb_sql_NullSentinel (ctx, type->id);
        return *out != nullptr ? 0 : EDB_SQL_NULL_WITHOUT_VALUE;
    }
    // The converted bytes live in store, and *out points into them. store must therefore stay
    // alive and unmoved until the row call has used the pointer.
    if (const int32_t code = edb_sql_ConvertLiteral (v.literal, type, store); code != 0)
        return code;
    // This check is made after conversion, so a literal whose internal form equals the null value
    // is refused rather than silently stored as NULL.
    if (edb_sql_IsNullValue (ctx, store.data(), type))
        return EDB_SQL_LITERAL_IS_NULL;
    *out = store.data();
    return 0;
}

/** Ends a changing statement: commit when autocommit is in effect, or roll back after a
    failure (a failing rollback's own code is dropped: the statement's code is the answer). */
int32_t finishChange (edb_SqlCall& call, bool ok)
{
    // On success, a failed commit reports the call's failure code.
    if (ok)
        return edb_rt_CommitIfAutoCommit (call.context) ? 0 : call.failure();
    // The statement's code is read before the rollback, so anything the rollback records cannot
    // replace it.
    const int32_t code = call.failure();
    if (! edb_rt_RollbackIfAutoCommit (call.context))
        edb_rt_TakeLastError();
    return code;
}

/** Names the table in the result before the statement does anything, so that running out of
    memory for the name cannot follow a change that was already made. */
int32_t nameResult (edb_sql_QueryResult& r, const std::string& table)
{
    // Any earlier text is freed first, so naming the result again does not leak. CopyText
    // returning null is the only failure.
    edb_heap_Free (r.text);
    r.text = edb_sql_CopyText (table);
    return r.text != nullptr ? 0 : EDB_ERR_OUT_OF_MEMORY;
}

/** The row filter of a condition, or none for an empty one. The filter owns the condition. */
struct FilterArgs
{
    // A null test means no filter is applied. data and destroy travel with it to the row call as
    // one unit.
    edb_RowFilter test = nullptr;
    void* data = nullptr;
    edb_DestroyFn destroy = nullptr;
};

FilterArgs filterOf (edb_SqlCondition& condition)
{
    if (condition.empty())
        return {};
    // The condition is moved out, leaving the caller's condition empty. Every caller therefore
    // runs edb_sql_ChooseIndex on the condition before calling this.
    auto* f = new edb_SqlFilter;
    f->condition = std::move (condition);
    return { &edb_SqlFilter::test, f, &edb_SqlFilter::destroy };
}

int32_t readWhere (edb_SqlScanner& s, edb_SqlCall& call, const edb_SqlResolver& resolve, edb_SqlCondition& out)
{
    // The context is set even when there is no WHERE, so an empty condition still carries it.
    out.context = call.context;
    // WHERE is optional. Only when it is present is the keyword consumed and the condition parsed.
    if (! s.peek().is (edb_SqlKeyword::Where))
        return 0;
    s.next();
    return edb_sql_ParseCondition (s, resolve, call.context, out);
}

// ---- INSERT, UPDATE, DELETE --------------------------------------------------------------------

/** The table a changing statement names: read, found, and named in the result. */
int32_t readTargetTable (edb_SqlCall& call, edb_SqlScanner& s, edb_sql_QueryResult& r, edb_Table** out)
{
    // Reads the name, finds the table and names the result, in that order. A failure at any step
    // returns before anything is changed.
    std::u16string name;
    if (const int32_t code = readName (s, name); code != 0)
        return code;
    if (const int32_t code = findTable (call, name, out); code != 0)
        return code;
    return nameResult (r, (*out)->name);
}

// Accepts INSERT INTO name [(columns)] VALUES (values). columns maps each value position to a
// table column number. For example, with table (a, b, c), "INSERT INTO t (c, a) VALUES (1, 2)"
// gives columns {2, 0}, so c gets 1, a gets 2, and b falls back to its default or its null value.
int32_t runInsert (edb_SqlCall& call, edb_SqlScanner& s, edb_sql_QueryResult& r)
{
    edb_Table* t = nullptr;
    if (const int32_t code = expectKeyword (s, edb_SqlKeyword::Into); code != 0)
        return code;
    if (const int32_t code = readTargetTable (call, s, r, &t); code != 0)
        return code;
    const size_t n = t->columns.size();
    std::vector<int32_t> columns;
    if (s.peek().kind == edb_SqlTok::LParen)
    {
        s.next();
        // Each listed name must be a column of the table and appear only once.
        const int32_t listed = readListRest (s, [&] () -> int32_t {
            std::u16string column;
            edb_SqlColumn c;
            if (const int32_t code = readName (s, column); code != 0)
                return code;
            if (const int32_t code = columnOf (t, column, 0, c); code != 0)
                return code;
            for (const int32_t earlier : columns)
                if (earlier == c.column)
                    return EDB_SQL_SYNTAX;          // a column named twice
            columns.push_back (c.column);
            return 0;
        });
        if (listed != 0)
            return listed;
    }
    else
        for (size_t i = 0; i < n; ++i)
            columns.push_back (int32_t (i));
    if (const int32_t code = expectKeyword (s, edb_SqlKeyword::Values); code != 0)
        return code;
    if (const int32_t code = expect (s, edb_SqlTok::LParen); code != 0)
        return code;
    std::vector<WrittenValue> written;
    const int32_t valued = readListRest (s, [&] () -> int32_t {
        WrittenValue v;
        if (const int32_t code = readValue (s, v); code != 0)
            return code;
        written.push_back (std::move (v));
        return 0;
    });
    if (valued != 0)
        return valued;
    if (const int32_t code = expectEnd (s); code != 0)
        return code;
    // The counts are compared only after the whole statement has parsed. For example, three values
    // for two columns gives EDB_SQL_TOO_MANY_VALUES.
    if (written.size() > columns.size())
        return EDB_SQL_TOO_MANY_VALUES;
    if (written.size() < columns.size())
        return EDB_SQL_TOO_FEW_VALUES;

    // store is sized to n before any pointer into it is taken, so the pointers held in values stay
    // valid. values and given have one slot per table column, in table order.
    std::vector<edb_SqlValue> store (n);
    std::vector<const void*> values (n, nullptr);
    std::vector<bool> given (n, false);
    for (size_t i = 0; i < columns.size(); ++i)
    {
        const size_t c = size_t (columns[i]);
        given[c] = true;
        // A failed conversion returns before the row call, so nothing has changed and there is
        // nothing to roll back.
        if (const int32_t code = columnValue (call.context, written[i], t->columns[c].type, store[c], &values[c]); code != 0)
            return code;
    }
    for (size_t c = 0; c < n; ++c)
    {
        if (given[c])
            continue;
        // A column left out takes its default, or else the null value of its type.
        if (t->columns[c].defaultValue != nullptr)
            values[c] = EDB_VALUE_DEFAULT;
        else if ((values[c] = edb_sql_NullSentinel (call.context, t->columns[c].type->id)) == nullptr)
            return EDB_SQL_NULL_WITHOUT_VALUE;
    }
    // Passes all n values in table order. A defaulted column carries EDB_VALUE_DEFAULT instead of
    // data.
    const bool ok = edb_rt_Insert (call.context, t->name.c_str(), int32_t (n), values.data());
    // Called on failure as well, so a failed insert is rolled back under autocommit.
    if (const int32_t code = finishChange (call, ok); code != 0)
        return code;
    r.kind = EDB_SQL_INSERT;
    // A successful INSERT always reports exactly one row.
    r.count = 1;
    return 0;
}

// Accepts UPDATE name SET col = value [, ...] [WHERE ...]. The pairs are read until no comma
// follows. For example, "SET a = 1, b = NULL" gives columns {a, b} and the matching written
// values.
int32_t runUpdate (edb_SqlCall& call, edb_SqlScanner& s, edb_sql_QueryResult& r)
{
    edb_Table* t = nullptr;
    if (const int32_t code = readTargetTable (call, s, r, &t); code != 0)
        return code;
    if (const int32_t code = expectKeyword (s, edb_SqlKeyword::Set); code != 0)
        return code;
    std::vector<int32_t> columns;
    // store is declared here but sized only after parsing, once the number of pairs is known.
    std::vector<edb_SqlValue> store;
    std::vector<WrittenValue> written;
    for (;;)
    {
        std::u16string column;
        edb_SqlColumn c;
        WrittenValue v;
        if (const int32_t code = readName (s, column); code != 0)
            return code;
        if (const int32_t code = columnOf (t, column, 0, c); code != 0)
            return code;
        if (const int32_t code = expect (s, edb_SqlTok::Equal); code != 0)
            return code;
        if (const int32_t code = readValue (s, v); code != 0)
            return code;
        columns.push_back (c.column);
        written.push_back (std::move (v));
        if (s.peek().kind != edb_SqlTok::Comma)
            break;
        s.next();
    }
    edb_SqlCondition condition;
    if (const int32_t code = readWhere (s, call, singleTable (t), condition); code != 0)
        return code;
    if (const int32_t code = expectEnd (s); code != 0)
        return code;
    // Sized once, before any pointer into it is taken, so values stays valid.
    store.resize (columns.size());
    std::vector<const void*> values (columns.size(), nullptr);
    for (size_t i = 0; i < columns.size(); ++i)
    {
        const edb_TypeInfo* type = t->columns[size_t (columns[i])].type;
        if (const int32_t code = columnValue (call.context, written[i], type, store[i], &values[i]); code != 0)
            return code;
    }
    edb_SqlLookup lookup;
    // Index choice reads the condition, so it must come before filterOf moves the condition into
    // the filter. lookup must outlive the call, because keys points into it.
    const bool byIndex = edb_sql_ChooseIndex (condition, t, 0, lookup);
    const std::vector<const void*> keys = lookup.keyPointers();
    const FilterArgs f = filterOf (condition);
    const int32_t count = int32_t (columns.size());
    // With an index, the lookup's index name, operator and keys narrow the rows and the filter
    // tests the rest. Without one, every row goes through the filter.
    const bool ok = byIndex ? edb_rt_UpdateByIndex (call.context, t->name.c_str(), lookup.index->name.c_str(), f.test,
                                                    f.data, f.destroy, lookup.op.c_str(), int32_t (keys.size()),
                                                    keys.data(), count, columns.data(), nullptr, nullptr,
                                                    values.data(), nullptr)
                            : edb_rt_UpdateWhere (call.context, t->name.c_str(), f.test, f.data, f.destroy, count,
                                                  columns.data(), nullptr, nullptr, values.data(), nullptr);
    // The affected count is taken right after the update call, before finishChange commits or
    // rolls back. On failure it is not used.
    const int64_t affected = edb_rt_RowsAffected (call.context);
    if (const int32_t code = finishChange (call, ok); code != 0)
        return code;
    r.kind = EDB_SQL_UPDATE;
    // The 64-bit count is narrowed to the result's 32-bit field.
    r.count = int32_t (affected);
    return 0;
}

// FROM is optional, so "DELETE t" and "DELETE FROM t" both work.
int32_t runDelete (edb_SqlCall& call, edb_SqlScanner& s, edb_sql_QueryResult& r)
{
    if (s.peek().is (edb_SqlKeyword::From))
        s.next();
    edb_Table* t = nullptr;
    if (const int32_t code = readTargetTable (call, s, r, &t); code != 0)
        return code;
    edb_SqlCondition condition;
    if (const int32_t code = readWhere (s, call, singleTable (t), condition); code != 0)
        return code;
    if (const int32_t code = expectEnd (s); code != 0)
        return code;
    edb_SqlLookup lookup;
    const bool byIndex = edb_sql_ChooseIndex (condition, t, 0, lookup);
    const std::vector<const void*> keys = lookup.keyPointers();
    // A table without transaction log is emptied at once, without counting: count first.
    const bool emptied = ! byIndex && condition.empty() && (t->flags & EDB_TABLE_NOT_LOGGED) != 0;
    const int64_t before = emptied ? edb_rs_TableRowCount (t) : 0;
    const FilterArgs f = filterOf (condition);
    const bool ok = byIndex ? edb_rt_DeleteByIndex (call.context, t->name.c_str(), lookup.index->name.c_str(), f.test,
                                                    f.data, f.destroy, lookup.op.c_str(), int32_t (keys.size()),
                                                    keys.data())
                            : edb_rt_DeleteWhere (call.context, t->name.c_str(), f.test, f.data, f.destroy);
    // Any other delete reports the runtime's affected count.
    const int64_t affected = emptied ? before : edb_rt_RowsAffected (call.context);
    if (const int32_t code = finishChange (call, ok); code != 0)
        return code;
    r.kind = EDB_SQL_DELETE;
    r.count = int32_t (affected);
    return 0;
}

// ---- CREATE, DROP ------------------------------------------------------------------------------

int32_t runCreateTable (edb_SqlScanner& s, edb_sql_QueryResult& r)
{
    // Options come before the table name, in any order, each at most once. For example, "CREATE
    // TABLE TRANSACTIONLESS IN MEMORY t (a INT)" is accepted. A repeated option gives
    // EDB_SQL_SYNTAX, and a repeated store name fails on its token.
    bool inMemory = false, transactionless = false, named = false;
    std::u16string store;
    for (;;)
    {
        const edb_SqlToken& p = s.peek();
        if (p.is (edb_SqlKeyword::In))
        {
            s.next();
            if (const int32_t code = expectKeyword (s, edb_SqlKeyword::Memory); code != 0)
                return code;
            if (inMemory)
                return EDB_SQL_SYNTAX;
            inMemory = true;
        }
        else if (p.is (edb_SqlKeyword::Transactionless))
        {
            s.next();
            if (transactionless)
                return EDB_SQL_SYNTAX;
            transactionless = true;
        }
        else if (p.is (edb_SqlKeyword::SmName))
        {
            s.next();
            const edb_SqlToken t = s.next();
            if (t.kind != edb_SqlTok::String || named)
                return edb_sql_TokenFailure (t);
            named = true;
            store = t.text;
        }
        else
            break;
    }
    // A named store cannot be combined with either IN MEMORY or TRANSACTIONLESS.
    if (named && (inMemory || transactionless))
        return EDB_SQL_STORE_WITH_MEMORY;
    std::u16string table;
    if (const int32_t code = readName (s, table); code != 0)
        return code;
    if (const int32_t code = expect (s, edb_SqlTok::LParen); code != 0)
        return code;
    std::vector<std::u16string> columns, types;
    // Each column is written as "name type", both as plain names.
    const int32_t listed = readListRest (s, [&] () -> int32_t {
        std::u16string column, type;
        if (const int32_t code = readName (s, column); code != 0)
            return code;
        if (const int32_t code = readName (s, type); code != 0)
            return code;
        for (const auto& earlier : columns)
            if (earlier == column)
                return EDB_SQL_SYNTAX;              // names are folded: this is the same column
        columns.push_back (column);
        types.push_back (type);
        return 0;
    });
    if (listed != 0)
        return listed;
    if (const int32_t code = expectEnd (s); code != 0)
        return code;

    std::string tableName;
    std::vector<std::string> columnNames (columns.size()), typeNames (types.size());
    // Once one name fails, && skips the remaining conversions. Any failure gives
    // EDB_SQL_NAME_NOT_7BIT before anything is created.
    bool narrow = edb_sql_NarrowName (table, tableName);
    for (size_t i = 0; i < columns.size(); ++i)
        narrow = narrow && edb_sql_NarrowName (columns[i], columnNames[i]) && edb_sql_NarrowName (types[i], typeNames[i]);
    if (! narrow)
        return EDB_SQL_NAME_NOT_7BIT;
    // cn and tn point into columnNames and typeNames. Those vectors are not resized afterwards, so
    // the pointers stay valid for the create call.
    std::vector<const char*> cn, tn;
    for (size_t i = 0; i < columns.size(); ++i)
    {
        cn.push_back (columnNames[i].c_str());
        tn.push_back (typeNames[i].c_str());
    }
    const int32_t n = int32_t (columns.size());
    // The result is named before the table is created, so running out of memory cannot follow the
    // creation.
    int32_t code = nameResult (r, tableName);
    if (code != 0)
        return code;
    // The flag argument is 0 for TRANSACTIONLESS and 1 otherwise, both here and for a stored
    // table.
    if (inMemory)
        code = edb_dyn_CreateTmpTable_ (tableName.c_str(), transactionless ? 0 : 1, n, cn.data(), tn.data(), 0);
    else
    {
        // Without a store name, the table goes to "DEFAULT".
        std::string storeName = "DEFAULT";
        if (named && ! edb_sql_NarrowName (store, storeName))
            return EDB_ERR_UNKNOWN_STORE;           // no store has such a name
        code = edb_dyn_CreateTable_ (tableName.c_str(), storeName.c_str(), 0, transactionless ? 0 : 1, n, cn.data(),
                                     tn.data(), 0);
    }
    if (code != 0)
        return code;
    r.kind = EDB_SQL_CREATE_TABLE;
    r.count = 0;
    return 0;
}

// Accepts [ORDER] INDEX name ON table (column) USING 'kind', with exactly one column. run() only
// peeks at INDEX or ORDER, so both are consumed here.
int32_t runCreateIndex (edb_SqlScanner& s, edb_sql_QueryResult& r)
{
    // The index kind decides whether the index is ordered; ORDER only says so.
    if (s.peek().is (edb_SqlKeyword::Order))
        s.next();
    std::u16string index, table, column;
    if (const int32_t code = expectKeyword (s, edb_SqlKeyword::Index); code != 0)
        return code;
    if (const int32_t code = readName (s, index); code != 0)
        return code;
    if (const int32_t code = expectKeyword (s, edb_SqlKeyword::On); code != 0)
        return code;
    if (const int32_t code = readName (s, table); code != 0)
        return code;
    if (const int32_t code = expect (s, edb_SqlTok::LParen); code != 0)
        return code;
    if (const int32_t code = readName (s, column); code != 0)
        return code;
    if (const int32_t code = expect (s, edb_SqlTok::RParen); code != 0)
        return code;
    if (const int32_t code = expectKeyword (s, edb_SqlKeyword::Using); code != 0)
        return code;
    const edb_SqlToken kind = s.next();
    if (kind.kind != edb_SqlTok::String)
        return edb_sql_TokenFailure (kind);
    if (const int32_t code = expectEnd (s); code != 0)
        return code;
    // Each name that cannot be narrowed maps to the code for that kind of name, because nothing
    // could carry it.
    std::string i8, t8, c8, k8;
    if (! edb_sql_NarrowName (index, i8))
        return EDB_SQL_NAME_NOT_7BIT;
    if (! edb_sql_NarrowName (table, t8))
        return EDB_SQL_UNKNOWN_TABLE;
    if (! edb_sql_NarrowName (column, c8))
        return EDB_SQL_UNKNOWN_COLUMN;
    if (! edb_sql_NarrowName (kind.text, k8))
        return EDB_SQL_UNKNOWN_INDEX_KIND;          // no index kind has such a name
    // A one-element column array, matching the count of 1 passed to the create call.
    const char* const columns[1] = { c8.c_str() };
    if (const int32_t code = nameResult (r, t8); code != 0)
        return code;
    if (const int32_t code = edb_dyn_CreateIndex_ (i8.c_str(), t8.c_str(), 1, columns, k8.c_str()); code != 0)
        return code;
    r.kind = EDB_SQL_CREATE_INDEX;
    return 0;
}

// Accepts DROP TABLE name or DROP INDEX name ON table. Either way the result is named before the
// drop.
int32_t runDrop (edb_SqlScanner& s, edb_sql_QueryResult& r)
{
    const edb_SqlToken what = s.next();
    std::u16string name, table;
    std::string n8, t8;
    if (what.is (edb_SqlKeyword::Table))
    {
        if (const int32_t code = readName (s, name); code != 0)
            return code;
        if (const int32_t code = expectEnd (s); code != 0)
            return code;
        if (! edb_sql_NarrowName (name, n8))
            return EDB_SQL_UNKNOWN_TABLE;
        if (const int32_t code = nameResult (r, n8); code != 0)
            return code;
        // Only tables bound to no store can go: the stored tables are the files' layout.
        if (const int32_t code = edb_dyn_DropTmpTable_ (n8.c_str()); code != 0)
            return code;
        r.kind = EDB_SQL_DROP_TABLE;
        return 0;
    }
    if (what.is (edb_SqlKeyword::Index))
    {
        if (const int32_t code = readName (s, name); code != 0)
            return code;
        if (const int32_t code = expectKeyword (s, edb_SqlKeyword::On); code != 0)
            return code;
        if (const int32_t code = readName (s, table); code != 0)
            return code;
        if (const int32_t code = expectEnd (s); code != 0)
            return code;
        if (! edb_sql_NarrowName (table, t8))
            return EDB_SQL_UNKNOWN_TABLE;
        if (! edb_sql_NarrowName (name, n8))
            return EDB_SQL_UNKNOWN_INDEX;           // no index has such a name
        if (const int32_t code = nameResult (r, t8); code != 0)
            return code;
        if (const int32_t code = edb_dyn_DropIndex_ (n8.c_str(), t8.c_str()); code != 0)
            return code;
        r.kind = EDB_SQL_DROP_INDEX;
        return 0;
    }
    // A scanner error gives EDB_SQL_LEXICAL, and any other word after DROP gives
    // EDB_SQL_NOT_SUPPORTED.
    return what.kind == edb_SqlTok::Error ? EDB_SQL_LEXICAL : EDB_SQL_NOT_SUPPORTED;
}

// ---- SELECT ------------------------------------------------------------------------------------

/** One entry of a result list as written. */
struct ResultItem
{
    // When star is set, name and as are unused. as is empty when no AS was written.
    bool star = false;
    edb_SqlToken name;
    std::u16string as;
};

struct SortKey
{
    edb_SqlToken name;
    bool ascending = true;
};

// ORDER BY is optional. Each key is a name or qualified name, optionally followed by ASC or DESC,
// and ascending is the default. For example, "ORDER BY a DESC, b" gives {a, descending}, {b,
// ascending}.
int32_t readOrderBy (edb_SqlScanner& s, std::vector<SortKey>& keys)
{
    if (! s.peek().is (edb_SqlKeyword::Order))
        return 0;
    s.next();
    if (const int32_t code = expectKeyword (s, edb_SqlKeyword::By); code != 0)
        return code;
    for (;;)
    {
        SortKey k;
        k.name = s.next();
        if (k.name.kind != edb_SqlTok::Name && k.name.kind != edb_SqlTok::QualifiedName)
            return edb_sql_TokenFailure (k.name);
        if (s.peek().is (edb_SqlKeyword::Asc))
            s.next();
        else if (s.peek().is (edb_SqlKeyword::Desc))
        {
            s.next();
            k.ascending = false;
        }
        keys.push_back (std::move (k));
        if (s.peek().kind != edb_SqlTok::Comma)
            return 0;
        s.next();
    }
}

/** An ordered open index whose first key column is the column, or null. */
edb_Index* orderedIndexOn (const edb_Table* t, int32_t column)
{
    // Returns the first matching index in the table's list. It must be open (instance set), its
    // kind must be flagged ordered, and the column must be its first key column.
    for (void* p : t->indexes)
    {
        auto* ix = static_cast<edb_Index*> (p);
        if (ix->instance != nullptr && ix->kind != nullptr && (ix->kind->kindFlags & EDB_INDEX_ORDERED) != 0
            && ! ix->keyColumns.empty() && ix->keyColumns[0] == column)
            return ix;
    }
    return nullptr;
}

// Resolves the result columns, then parses WHERE, ORDER BY and the end. It then chooses an index,
// opens a cursor, and either sorts it, counts it, or hands it over as the result's row set.
int32_t runPlainSelect (edb_SqlCall& call, edb_SqlScanner& s, edb_Table* t, bool materialized, bool count,
                        const std::vector<ResultItem>& items, edb_sql_QueryResult& r)
{
    const edb_SqlResolver resolve = singleTable (t);
    std::vector<std::string> names;
    std::vector<int32_t> numbers;
    for (const ResultItem& item : items)
    {
        // "*" expands to every column in table order. "SELECT *, a" therefore lists a twice.
        if (item.star)
        {
            for (size_t c = 0; c < t->columns.size(); ++c)
            {
                names.push_back (t->columns[c].name);
                numbers.push_back (int32_t (c));
            }
            continue;
        }
        edb_SqlColumn c;
        if (const int32_t code = resolve (item.name, c); code != 0)
            return code;
        names.push_back (t->columns[size_t (c.column)].name);
        numbers.push_back (c.column);
    }
    edb_SqlCondition condition;
    if (const int32_t code = readWhere (s, call, resolve, condition); code != 0)
        return code;
    std::vector<SortKey> written;
    if (const int32_t code = readOrderBy (s, written); code != 0)
        return code;
    if (const int32_t code = expectEnd (s); code != 0)
        return code;
    // A COUNT select has one result column, so it allows at most one key. For example, "SELECT a,
    // b FROM t ORDER BY a, b, c" has three keys for two columns and gives EDB_SQL_TOO_MANY_KEYS.
    const size_t resultColumns = count ? 1 : names.size();
    if (written.size() > resultColumns)
        return EDB_SQL_TOO_MANY_KEYS;
    // Keys are resolved only after the length check, so an excess key is reported as too many even
    // when its name is also unknown.
    std::vector<int32_t> keyColumns;
    std::vector<uint8_t> ascending;
    for (const SortKey& k : written)
    {
        edb_SqlColumn c;
        if (const int32_t code = resolve (k.name, c); code != 0)
            return code;
        keyColumns.push_back (c.column);
        ascending.push_back (k.ascending ? 1 : 0);
    }

    edb_SqlLookup lookup;
    const bool byIndex = edb_sql_ChooseIndex (condition, t, 0, lookup);
    // A COUNT never sorts. The keys are resolved and then left unused.
    bool sort = ! count && ! keyColumns.empty();
    // The index walk replaces sorting only for a single key, and only when the condition did not
    // already choose an index.
    if (sort && ! byIndex && keyColumns.size() == 1)
        if (edb_Index* ix = orderedIndexOn (t, keyColumns[0]))
        {
            // The index walks its keys in order: no sort needed.
            lookup.index = ix;
            // "ALL" walks the index forwards for an ascending key, and "ALLR" is used for a
            // descending one.
            lookup.op = ascending[0] != 0 ? "ALL" : "ALLR";
            // Cleared keys mean the walk covers every key of the index.
            lookup.keys.clear();
            sort = false;
        }
    // Rows read one by one cannot be sorted, so a sorted select collects its rows.
    const bool collect = materialized || sort;
    const std::vector<const void*> keys = lookup.keyPointers();
    // Named before the cursor is opened, so this failure leaves nothing to close.
    if (const int32_t code = nameResult (r, t->name); code != 0)
        return code;
    // Moves the condition out, after edb_sql_ChooseIndex has read it.
    const FilterArgs f = filterOf (condition);
    // The second-to-last argument is 0 when rows are collected and 1 when they are read one by
    // one.
    edb_Cursor* cursor = edb_rt_OpenCursor (call.context, t->name.c_str(),
                                            lookup.index != nullptr ? lookup.index->name.c_str() : nullptr, f.test,
                                            f.data, f.destroy, lookup.index != nullptr ? lookup.op.c_str() : nullptr,
                                            int32_t (keys.size()), keys.data(), collect ? 0 : 1, 0);
    // The failure code is taken first. A rollback is attempted only when the cursor was opened
    // through an index, and the rollback's own error is dropped.
    if (cursor == nullptr)
    {
        const int32_t code = call.failure();
        if (lookup.index != nullptr && ! edb_rt_RollbackIfAutoCommit (call.context))
            edb_rt_TakeLastError();
        return code;
    }
    // Takes the failure code before closing, so the close cannot change it.
    const auto fail = [&] () {
        const int32_t code = call.failure();
        edb_rs_Close (cursor);
        return code;
    };
    if (sort && ! edb_rs_Sort (cursor, int32_t (keyColumns.size()), keyColumns.data(), ascending.data()))
        return fail();
    if (count)
    {
        // A negative count is a failure. The count is clamped to INT32_MAX, so 3,000,000,000 rows
        // reports 2147483647.
        const int64_t n = edb_rs_Count (cursor);
        if (n < 0)
            return fail();
        edb_rs_Close (cursor);
        r.kind = EDB_SQL_COUNT;
        r.count = n > INT32_MAX ? INT32_MAX : int32_t (n);
        return 0;
    }
    // A select that is not materialized keeps -1, so r.count is -1 when the number of rows is not
    // known.
    int64_t rows = -1;
    if (materialized && (rows = edb_rs_Count (cursor)) < 0)
        return fail();
    r.kind = EDB_SQL_ROWSET;
    r.count = rows > INT32_MAX ? INT32_MAX : int32_t (rows);
    // The row set wraps the cursor. From here on, releaseResult closes it through
    // edb_dyn_CursorOf.
    r.rowSet = edb_dyn_RowSetOf (cursor);
    if (! edb_sql_SetColumns (r, names, numbers))
    {
        edb_rt_OutOfMemory (call.context);
        return EDB_ERR_OUT_OF_MEMORY;               // the caller's clean-up closes the row set
    }
    return 0;
}

/** The rest of a join SELECT after its first table: more tables, the condition, the keys. */
int32_t runJoinSelect (edb_SqlCall& call, edb_SqlScanner& s, edb_Table* first, std::u16string alias, bool materialized,
                       bool count, const std::vector<ResultItem>& items, edb_sql_QueryResult& r)
{
    // The first table plus up to seven more. The check runs before each push, so a ninth table
    // gives EDB_SQL_NOT_SUPPORTED.
    constexpr size_t MAX_TABLES = 8;
    edb_SqlJoinRequest request;
    request.count = count;
    request.materialized = materialized;
    request.tables.push_back ({ first, std::move (alias) });
    while (s.peek().kind == edb_SqlTok::Comma)
    {
        s.next();
        std::u16string name;
        edb_SqlJoinRequest::Table entry;
        if (const int32_t code = readName (s, name); code != 0)
            return code;
        if (const int32_t code = findTable (call, name, &entry.table); code != 0)
            return code;
        // Each further table is written as name [AS] [alias]. A Name token right after the table
        // name is taken as its alias.
        if (s.peek().is (edb_SqlKeyword::As))
            s.next();
        if (s.peek().kind == edb_SqlTok::Name)
            entry.alias = s.next().text;
        if (request.tables.size() == MAX_TABLES)
            return EDB_SQL_NOT_SUPPORTED;
        request.tables.push_back (std::move (entry));
    }
    const auto& tables = request.tables;
    // A qualifier is matched against aliases first, then against the names of tables that have no
    // alias. A table given an alias therefore cannot be reached by its own name. An unqualified
    // name is searched in every table.
    const edb_SqlResolver resolve = [&tables] (const edb_SqlToken& token, edb_SqlColumn& out) -> int32_t {
        if (token.kind == edb_SqlTok::QualifiedName)
        {
            for (size_t k = 0; k < tables.size(); ++k)
                if (! tables[k].alias.empty() && tables[k].alias == token.text)
                    return columnOf (tables[k].table, token.second, int32_t (k), out);
            for (size_t k = 0; k < tables.size(); ++k)
                if (tables[k].alias.empty() && namesTable (token.text, tables[k].table))
                    return columnOf (tables[k].table, token.second, int32_t (k), out);
            return EDB_SQL_UNKNOWN_COLUMN;
        }
        int32_t found = 0;
        for (size_t k = 0; k < tables.size(); ++k)
        {
            edb_SqlColumn c;
            if (columnOf (tables[k].table, token.text, int32_t (k), c) == 0)
            {
                // out is overwritten on each match. It is only meaningful when exactly one table
                // has the column, for example "id" in one table. If "id" appears in two tables,
                // the result is EDB_SQL_NOT_SUPPORTED.
                out = c;
                ++found;
            }
        }
        if (found > 1)
            return EDB_SQL_NOT_SUPPORTED;           // the name is ambiguous: qualify it
        return found == 1 ? 0 : EDB_SQL_UNKNOWN_COLUMN;
    };
    for (const ResultItem& item : items)
    {
        if (item.star)
            return EDB_SQL_NOT_SUPPORTED;           // a join names its result columns
        edb_SqlJoinRequest::Item resolved;
        if (const int32_t code = resolve (item.name, resolved.column); code != 0)
            return code;
        const edb_Table* t = tables[size_t (resolved.column.table)].table;
        std::string as;
        // The output name is the narrowed AS name when there is one, otherwise the column's own
        // name.
        if (! item.as.empty() && ! edb_sql_NarrowName (item.as, as))
            return EDB_SQL_NAME_NOT_7BIT;
        resolved.name = ! as.empty() ? as : t->columns[size_t (resolved.column.column)].name;
        request.items.push_back (std::move (resolved));
    }
    if (const int32_t code = readWhere (s, call, resolve, request.condition); code != 0)
        return code;
    std::vector<SortKey> written;
    if (const int32_t code = readOrderBy (s, written); code != 0)
        return code;
    if (const int32_t code = expectEnd (s); code != 0)
        return code;
    if (written.size() > (count ? 1 : request.items.size()))
        return EDB_SQL_TOO_MANY_KEYS;
    for (const SortKey& k : written)
    {
        // A key names a result column: by its output name, or by the column it shows.
        int32_t item = -1;
        // Matching by output name is tried only for a plain name, using edb_txt_Equal, and the
        // first match wins.
        if (k.name.kind == edb_SqlTok::Name)
        {
            std::string narrow;
            if (edb_sql_NarrowName (k.name.text, narrow))
                for (size_t i = 0; item < 0 && i < request.items.size(); ++i)
                    if (edb_txt_Equal (narrow.c_str(), request.items[i].name.c_str()))
                        item = int32_t (i);
        }
        if (item < 0)
        {
            edb_SqlColumn c;
            if (const int32_t code = resolve (k.name, c); code != 0)
                return code;
            // Otherwise the key is resolved as a column and matched to the first item showing that
            // column. For example, "SELECT x.a AS k ... ORDER BY x.a" sorts by item k.
            for (size_t i = 0; item < 0 && i < request.items.size(); ++i)
                if (request.items[i].column.table == c.table && request.items[i].column.column == c.column)
                    item = int32_t (i);
        }
        // In a COUNT, a key that matches no item is dropped instead of failing.
        if (item < 0 && ! count)
            return EDB_SQL_UNKNOWN_COLUMN;          // the rows are sorted after the join: only result columns
        if (item >= 0)
            request.keys.push_back ({ item, k.ascending });
    }
    // Without a compile hook installed, the join cannot run. When the hook is present, compile
    // fills r and decides the code.
    const edb_SqlJoinService& service = edb_sql_JoinService();
    if (service.compile == nullptr)
        return EDB_SQL_NO_JOIN_SERVICE;
    return service.compile (call, request, r);
}

// The result list is either COUNT(*) alone, or a list of "*" and names with optional AS. For
// example, both "SELECT COUNT(*), a" and "SELECT a, COUNT(*)" give EDB_SQL_COUNT_NOT_ALONE.
int32_t runSelect (edb_SqlCall& call, edb_SqlScanner& s, edb_sql_QueryResult& r)
{
    const bool materialized = s.peek().is (edb_SqlKeyword::Materialized);
    if (materialized)
        s.next();
    std::vector<ResultItem> items;
    bool count = false;
    for (;;)
    {
        ResultItem item;
        const edb_SqlToken t = s.next();
        if (t.is (edb_SqlKeyword::Count))
        {
            if (const int32_t code = expect (s, edb_SqlTok::LParen); code != 0)
                return code;
            if (const int32_t code = expect (s, edb_SqlTok::Star); code != 0)
                return code;
            if (const int32_t code = expect (s, edb_SqlTok::RParen); code != 0)
                return code;
            if (! items.empty())
                return EDB_SQL_COUNT_NOT_ALONE;
            count = true;
        }
        else if (count)
            return t.kind == edb_SqlTok::Error ? EDB_SQL_LEXICAL : EDB_SQL_COUNT_NOT_ALONE;
        else if (t.kind == edb_SqlTok::Star)
            item.star = true;
        else if (t.kind == edb_SqlTok::Name || t.kind == edb_SqlTok::QualifiedName)
        {
            item.name = t;
            if (s.peek().is (edb_SqlKeyword::As))
            {
                s.next();
                const edb_SqlToken as = s.next();
                if (as.kind != edb_SqlTok::Name)
                    return edb_sql_TokenFailure (as);
                item.as = as.text;
            }
        }
        else
            return edb_sql_TokenFailure (t);
        // COUNT adds no item, so items stays empty for a COUNT select.
        if (! count)
            items.push_back (std::move (item));
        if (s.peek().kind != edb_SqlTok::Comma)
            break;
        s.next();
    }
    if (const int32_t code = expectKeyword (s, edb_SqlKeyword::From); code != 0)
        return code;
    std::u16string name, alias;
    edb_Table* t = nullptr;
    if (const int32_t code = readName (s, name); code != 0)
        return code;
    if (const int32_t code = findTable (call, name, &t); code != 0)
        return code;
    // The statement goes to the join path when the first table has an alias, a comma follows it,
    // or any result item has AS. For example, "SELECT a AS x FROM t" goes to the join service even
    // with one table.
    bool join = false;
    if (s.peek().is (edb_SqlKeyword::As))
    {
        s.next();
        if (const int32_t code = readName (s, alias); code != 0)
            return code;
        join = true;
    }
    else if (s.peek().kind == edb_SqlTok::Name)
    {
        alias = s.next().text;
        join = true;
    }
    join = join || s.peek().kind == edb_SqlTok::Comma;
    for (const ResultItem& item : items)
        join = join || ! item.as.empty();
    if (join)
        return runJoinSelect (call, s, t, std::move (alias), materialized, count, items, r);
    return runPlainSelect (call, s, t, materialized, count, items, r);
}

// ---- dispatch ----------------------------------------------------------------------------------

int32_t run (edb_SqlScanner& s, edb_sql_QueryResult& r)
{
    // The state is read before any token. Only CREATE may run while the database is started but
    // not yet active.
    edb_SqlCall call;
    const int32_t state = call.state();
    const edb_SqlToken first = s.next();
    const bool create = first.is (edb_SqlKeyword::Create);
    // The state check comes before the lexical check, so an inactive database reports
    // EDB_SQL_NOT_ACTIVE even for bad text.
    if (state != STATE_ACTIVE && ! (state == STATE_STARTED && create))
        return EDB_SQL_NOT_ACTIVE;
    if (first.kind == edb_SqlTok::Error)
        return EDB_SQL_LEXICAL;
    if (create)
    {
        // Only TABLE is consumed here. INDEX and ORDER are left for runCreateIndex to read.
        const edb_SqlToken& what = s.peek();
        if (what.is (edb_SqlKeyword::Table))
        {
            s.next();
            return runCreateTable (s, r);
        }
        if (what.is (edb_SqlKeyword::Index) || what.is (edb_SqlKeyword::Order))
            return runCreateIndex (s, r);
        return what.kind == edb_SqlTok::Error ? EDB_SQL_LEXICAL : EDB_SQL_NOT_SUPPORTED;
    }
    if (first.is (edb_SqlKeyword::Drop))
        return runDrop (s, r);
    if (first.is (edb_SqlKeyword::Insert))
        return runInsert (call, s, r);
    if (first.is (edb_SqlKeyword::Update))
        return runUpdate (call, s, r);
    if (first.is (edb_SqlKeyword::Delete))
        return runDelete (call, s, r);
    if (first.is (edb_SqlKeyword::Select))
        return runSelect (call, s, r);
    return EDB_SQL_NOT_SUPPORTED;
}

/** Closes a result's row set, or ends its join (whose row set is the join's own). */
void closeRows (edb_sql_QueryResult& r)
{
    // r.join is cleared before destroy runs, so the result never points at a join being freed.
    // When no destroy hook is installed, the built-in service's destroy is used.
    if (r.join != nullptr)
    {
        const edb_SqlJoinService& installed = edb_sql_JoinService();
        const edb_SqlJoinDestroyer destroy = installed.destroy != nullptr ? installed.destroy
                                                                          : edb_sql_BuiltInJoinService().destroy;
        edb_sql_Join* join = r.join;
        r.join = nullptr;
        destroy (join);
    }
    else if (edb_Cursor* cursor = edb_dyn_CursorOf (edb_rt_CurrentContext(), r.rowSet))
        edb_rs_Close (cursor);
    r.rowSet = nullptr;
}

/** Frees what a result holds and closes its rows; the block is cleared. */
void releaseResult (edb_sql_QueryResult& r) noexcept
{
    // Closing can throw. The exception is reported as out of memory, and the frees below still
    // run.
    try
    {
        closeRows (r);
    }
    catch (...)
    {
        edb_rt_OutOfMemory (edb_rt_CurrentContext());
    }
    // Each name is freed up to columnCount, then the arrays and the text. The final memset leaves
    // every pointer null and every count zero.
    if (r.columnNames != nullptr)
        for (int32_t i = 0; i < r.columnCount; ++i)
            edb_heap_Free (r.columnNames[i]);
    edb_heap_Free (r.columnNames);
    edb_heap_Free (r.columnNumbers);
    edb_heap_Free (r.text);
    std::memset (&r, 0, sizeof r);
}

// Uses the caller's block, or allocates one when none is given. The block is cleared, the
// statement runs under the section, and on failure everything is released. Returns the block on
// success or null on failure, and writes the code through error when error is not null.
edb_sql_QueryResult* exec (edb_SqlScanner& scanner, int32_t* error, edb_sql_QueryResult* result) noexcept
{
    const bool own = result == nullptr;
    if (own)
        result = static_cast<edb_sql_QueryResult*> (edb_heap_Alloc (sizeof (edb_sql_QueryResult)));
    int32_t code = EDB_ERR_OUT_OF_MEMORY;
    if (result != nullptr)
    {
        // Cleared before anything else, so releaseResult only ever sees zeros or values the
        // statement set.
        std::memset (result, 0, sizeof *result);
        // The section lives until the end of this block, so releaseResult after a failure also
        // runs while the section is held.
        Section section (edb_rt_CurrentContext());
        code = section.failure;
        if (code == 0)
        {
            try
            {
                code = run (scanner, *result);
            }
            catch (...)
            {
                edb_rt_OutOfMemory (edb_rt_CurrentContext());
                code = EDB_ERR_OUT_OF_MEMORY;
            }
            // The code is the answer: nothing reported on the way is left for a later call.
            edb_rt_TakeLastError();
        }
        // On failure, a caller-supplied block is left cleared and a block allocated here is freed.
        if (code != 0)
            releaseResult (*result);
    }
    if (error != nullptr)
        *error = code;
    if (code == 0)
        return result;
    if (own)
        edb_heap_Free (result);
    return nullptr;
}

// ---- the join and plan hooks -------------------------------------------------------------------

edb_SqlJoinService installedJoin;
// When no printer is registered, edb_sql_PrintPlan discards the plan.
edb_sql_PlanPrinter planPrinter = nullptr;
// Passed back to the printer on every call. It is kept only while a printer is set.
void* planValue = nullptr;
}

// Returns the installed join service. Until a service is registered this is a default-constructed
// one, and a join SELECT then reports EDB_SQL_NO_JOIN_SERVICE if compile is null.
const edb_SqlJoinService& edb_sql_JoinService() noexcept { return installedJoin; }

// Stores a copy of the whole service, replacing any earlier one. This happens without taking the
// section.
void edb_sql_SetJoinService (const edb_SqlJoinService& service) noexcept { installedJoin = service; }

// Hands the plan text and the registered value to the printer, if any.
void edb_sql_PrintPlan (const std::string& plan)
{
    if (planPrinter != nullptr)
        planPrinter (plan.c_str(), planValue);
}

// ==== exports ====================================================================================

edb_sql_QueryResult* edb_sql_ExecAsciiSQL_ (const char* statement, int32_t* error, edb_sql_QueryResult* result) noexcept
{
    // A null statement is scanned as empty text. An exception while building the scanner is
    // reported as out of memory.
    try
    {
        edb_SqlScanner scanner = edb_SqlScanner::fromBytes (statement != nullptr ? statement : "",
                                                            statement != nullptr ? std::strlen (statement) : 0);
        return exec (scanner, error, result);
    }
    catch (...)
    {
        if (error != nullptr)
            *error = EDB_ERR_OUT_OF_MEMORY;
        return nullptr;
    }
}

edb_sql_QueryResult* edb_sql_ExecUnicodeSQL_ (const char16_t* statement, int32_t* error,
                                              edb_sql_QueryResult* result) noexcept
{
    try
    {
        // The length counts code units up to the first zero, and a null pointer gives length 0.
        size_t length = 0;
        while (statement != nullptr && statement[length] != 0)
            ++length;
        edb_SqlScanner scanner (statement, length);
        return exec (scanner, error, result);
    }
    catch (...)
    {
        if (error != nullptr)
            *error = EDB_ERR_OUT_OF_MEMORY;
        return nullptr;
    }
}

// end is set to 1 first, so every early failure also reports the end. A join advances through its
// installed or built-in hook. A plain row set moves to its next row, and end is 1 when no row
// comes back.
int32_t edb_sql_JoinNext_ (edb_sql_QueryResult* result, uint8_t* end) noexcept
{
    if (end != nullptr)
        *end = 1;
    if (result == nullptr)
        return EDB_SQL_INVALID_ARGUMENT;
    try
    {
        edb_SqlCall call;
        Section section (call.context);
        if (section.failure != 0)
            return section.failure;
        if (result->join != nullptr)
        {
            const edb_SqlJoinService& installed = edb_sql_JoinService();
            const edb_SqlJoinAdvance advance = installed.advance != nullptr ? installed.advance
                                                                            : edb_sql_BuiltInJoinService().advance;
            bool ended = true;
            const int32_t code = advance (result->join, &ended);
            if (end != nullptr)
                *end = ended ? 1 : 0;
            return code;
        }
        // A result holding neither a join nor a row set has nothing to move through, such as a
        // COUNT or INSERT result.
        if (result->rowSet == nullptr)
            return EDB_SQL_INVALID_ARGUMENT;        // no rows to move through
        int32_t code = 0;
        const edb_dyn_Row row = edb_dyn_GetNextRow_ (result->rowSet, &code);
        if (end != nullptr)
            *end = row != nullptr ? 0 : 1;
        return code;
    }
    catch (...)
    {
        edb_rt_OutOfMemory (edb_rt_CurrentContext());
        return EDB_ERR_OUT_OF_MEMORY;
    }
}

// The result is released while the section is held, and any error recorded on the way is dropped.
// The block itself is freed with edb_heap_Free only when freeBlock is nonzero, so a block that
// exec did not allocate should be passed with 0.
void edb_sql_QueryResultDestroy_ (edb_sql_QueryResult* result, uint8_t freeBlock) noexcept
{
    if (result == nullptr)
        return;
    {
        edb_SqlCall call;
        Section section (call.context);
        releaseResult (*result);
        edb_rt_TakeLastError();
    }
    if (freeBlock != 0)
        edb_heap_Free (result);
}

// Installs the built-in join service, replacing any earlier one, and always returns 0.
int32_t edb_sql_RegisterJoinService_() noexcept
{
    edb_sql_SetJoinService (edb_sql_BuiltInJoinService());
    return 0;
}

// Passing a null printer turns printing off and drops the value. Always returns 0.
int32_t edb_sql_RegisterQueryPlanService_ (edb_sql_PlanPrinter printer, void* value) noexcept
{
    planPrinter = printer;
    planValue = printer != nullptr ? value : nullptr;
    return 0;
}
