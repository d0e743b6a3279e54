/*
 * One row type serves both musical keys and colours: the name sits in the shared base and only an
 * order byte is added, reached through column::ORDER.
 */
#pragma once
#include "library/model/ListDataCommon.h"

namespace db
{
/** A musical key row or a colour row: name (not searchable) and order (column 9). */
class ListDataKeyColor : public ListDataCommon
{
public:
    ListDataKeyColor() : ListDataCommon (false) {}
    ListDataKeyColor (int32_t i, const juce::String& n, uint8_t o = 0) : ListDataCommon (i, n, false), order (o) {}
    ListDataKeyColor (const ListDataKeyColor&) = default;
    ListDataKeyColor& operator= (const ListDataKeyColor&) = default;

    uint8_t& getByteField (int c) override
    {
        if (c == column::ORDER)
            return order;
        return ListDataCommon::getByteField (c);
    }
    ListDataKeyColor& getKeyColorRow (int c) override
    {
        /* MYSELF yields the row itself, so code that reaches rows by column can treat a key or
           colour row directly; other columns fall to the base. */
        if (c == column::MYSELF)
            return *this;
        return ListDataCommon::getKeyColorRow (c);
    }
    void clear() override
    {
        order = 0;
        ListDataCommon::clear();
    }

    uint8_t order = 0;
};
}
