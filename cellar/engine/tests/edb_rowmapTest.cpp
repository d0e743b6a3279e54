/*
 * Runs edb_RowMap side by side with a std::map through 60000 random puts, erasures and
 * replacements, and checks that both agree on size and on every key's value. Each of the three
 * strides (16, 1 << 16 and 1) gets a fresh map and the same fixed seed, so any failure repeats.
 * The keys are 3000 evenly spaced values above one base.
 */
#include "cellar/engine/edb_rowmap.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace
{
struct Value
{
    int id;
};
}

TEST (RowMap, FollowsAPlainMapThroughPutsErasuresAndGrowth)
{
    // Keys crowd into few homes (row slots lie 16 bytes apart, positions differ in their low
    // bits), so runs wrap around the table's end and erasures shift members of long runs.
    std::vector<Value> values (4000);
    for (size_t i = 0; i < values.size(); ++i) values[i].id = int (i);
    for (const uint64_t stride : { uint64_t (16), uint64_t (1) << 16, uint64_t (1) })
    {
        SCOPED_TRACE (stride);
        edb_RowMap<Value> map;
        std::map<uint64_t, Value*> model;
        std::mt19937 random (20240623);
        for (int step = 0; step < 60000; ++step)
        {
            const uint64_t key = 0x7f0000000000ull + stride * (random() % 3000);
            const auto dice = random() % 10;
            // Half the steps put, three in ten erase, and the rest replace, but only when the
            // model already holds the key.
            if (dice < 5)
            {
                Value* v = &values[random() % values.size()];
                map.put (key, v);
                model[key] = v;
            }
            else if (dice < 8)
            {
                // erase reports whether the key was present, matching std::map::erase returning 1.
                EXPECT_EQ (map.erase (key), model.erase (key) == 1);
            }
            else if (model.count (key) != 0)
            {
                Value* v = &values[random() % values.size()];
                map.replace (key, v);
                model[key] = v;
            }
            // Every 997 steps, starting at step 0, the whole key range is probed, and absent keys
            // must give nullptr.
            if (step % 997 == 0)
            {
                ASSERT_EQ (map.size(), model.size());
                for (uint64_t k = 0; k < 3000; ++k)
                {
                    const uint64_t probe = 0x7f0000000000ull + stride * k;
                    const auto it = model.find (probe);
                    ASSERT_EQ (map.find (probe), it == model.end() ? nullptr : it->second) << "key " << k;
                }
            }
        }
        // After clear, the map is empty and finds or erases nothing.
        map.clear();
        EXPECT_EQ (map.size(), 0u);
        EXPECT_EQ (map.find (0x7f0000000000ull), nullptr);
        EXPECT_FALSE (map.erase (0x7f0000000000ull));
    }
}
