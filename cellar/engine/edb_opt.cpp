/*
 * Reads named values out of comma-separated option strings and takes a component's instance name
 * from a "KIND:NAME" spec. findOption walks the items once and has three outcomes (found, not
 * found, malformed). edb_opt_GetString turns these into a bool plus an error flag, and
 * edb_opt_GetInt builds on it, so callers can tell a missing option from a malformed string. The
 * two edb_opt_ComponentName overloads share one copying routine.
 */
#include "cellar/engine/edb_opt.h"

#include <cstring>
#include "cellar/engine/edb_txt.h"

namespace
{
inline bool isBlank (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/** Finds the value of option name. 1 found, 0 not found, -1 malformed. */
int findOption (const char* options, const char* name, std::string* out) noexcept
{
    if (options == nullptr || name == nullptr)
        return 0;
    const size_t nameLength = std::strlen (name);
    const char* p = options;
    for (;;)
    {
        while (isBlank (*p))
            ++p;
        if (*p == 0)
            return 0;
        // A name matches only at the start of an item, so a longer option sharing the prefix (FILE
        // against FILESZ=10) reaches the '=' test below and is reported as malformed rather than
        // skipped.
        if (edb_txt_CompareNoCase (p, name, nameLength) == 0 && std::strlen (p) >= nameLength)
        {
            const char* q = p + nameLength;
            if (*q != '=')
                return -1;          // FILE against FILESZ=10, or a name without a value
            ++q;
            std::string value;
            if (*q == '\'')
            {
                const char* close = std::strchr (q + 1, '\'');
                if (close == nullptr)
                    return -1;
                // A quoted value ends at the next quote, so 'a,b' gives a,b; anything between the
                // closing quote and the next comma is not read.
                value.assign (q + 1, size_t (close - (q + 1)));
            }
            else
            {
                // An unquoted value runs to the next comma or the end: for "A=1, B=2" and name B
                // the value is "2".
                const char* end = std::strchr (q, ',');
                value.assign (q, end != nullptr ? size_t (end - q) : std::strlen (q));
            }
            if (out != nullptr)
                *out = std::move (value);
            return 1;
        }
        // Skip to after the next ',' outside quotes, so a quoted value may hold commas.
        bool quoted = false;
        for (; *p != 0; ++p)
        {
            if (*p == '\'')
                quoted = ! quoted;
            else if (*p == ',' && ! quoted)
                break;
        }
        if (*p == 0)
            return 0;
        ++p;
    }
}
}

bool edb_opt_GetString (const char* options, const char* name, std::string* out, bool* error) noexcept
{
    try
    {
        const int r = findOption (options, name, out);
        if (r < 0 && error != nullptr)
            *error = true;
        return r > 0;
    }
    catch (...)
    {
        // Building the std::string can throw; this is reported as malformed so the function can
        // stay noexcept.
        if (error != nullptr)
            *error = true;
        return false;
    }
}

int32_t edb_opt_GetInt (const char* options, const char* name, bool* error) noexcept
{
    std::string value;
    bool malformed = false;
    if (! edb_opt_GetString (options, name, &value, &malformed))
    {
        if (malformed && error != nullptr)
            *error = true;
        return 0;
    }
    // Only a leading digit selects parsing, so "-1" or an empty value falls through to the error
    // below.
    if (! value.empty() && value[0] >= '0' && value[0] <= '9')
        return edb_txt_ParseInt (value.c_str());
    if (value == "T" || value == "t")
        return 1;
    if (value == "F" || value == "f")
        return 0;
    if (error != nullptr)
        *error = true;
    return 0;
}

size_t edb_opt_ComponentName (const char* spec, char* out, size_t outSize) noexcept
{
    const char* name = "DEFAULT";
    if (spec != nullptr)
    {
        if (const char* colon = std::strchr (spec, ':'))
        {
            const char* p = colon + 1;
            while (isBlank (*p))
                ++p;
            if (*p != 0)
                name = p;
        }
    }
    const size_t n = std::strlen (name);
    // The name is never empty, so a return of 0 always means the buffer was too small.
    if (out == nullptr || n + 1 > outSize)
        return 0;
    std::memcpy (out, name, n + 1);
    return n;
}

std::string edb_opt_ComponentName (const char* spec)
{
    // The length of spec plus 8 always holds the result with its terminator, because the name is a
    // tail of spec or the 7-character "DEFAULT"; the copy therefore never returns 0 here.
    std::string name (spec != nullptr ? std::strlen (spec) + 8 : 8, '\0');
    const size_t n = edb_opt_ComponentName (spec, name.data(), name.size());
    name.resize (n);
    return name;
}
