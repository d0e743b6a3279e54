// A render path allocates nothing once it is set up (the program counts allocations:
// platform/testing/AllocationCounter.h).
#include <gtest/gtest.h>
#include <atomic>
#include <vector>
#include "engine/dsp/TimeStretchManager.h"
#include "engine/dsp/testing/StretchFixtures.h"
#include "platform/testing/AllocationCounter.h"

using alloccount::allocations;
using alloccount::counting;

using namespace dsp;
using namespace dsp::test;

TEST (RenderAllocation, ThousandBlocksInEitherModeAllocateNothing)
{
    // Sanity: the counter sees an allocation.
    counting = true;
    auto* probe = new std::vector<int> (4);
    counting = false;
    delete probe;
    ASSERT_GT (allocations.load(), 0);

    for (int mode : { TimeStretchManager::MODE_VARISPEED, TimeStretchManager::MODE_MASTER_TEMPO })
    {
        TimeStretchManager m;
        m.setMaxBlock (512);
        MemorySource src (makeClicks (128.0, 20.0));
        m.setReader (&src);
        m.setMode (mode);
        m.setLoopFade (true);
        ASSERT_TRUE (m.setLoopIn (44100));
        ASSERT_TRUE (m.setLoopOut (44100 + 20671));
        std::vector<EngineFrame> out (512);

        allocations = 0;
        counting = true;
        int pos = 0;
        for (int block = 0; block < 1000; ++block)
        {
            // Speed changes, a loop switched on and off, a jump: the paths a deck takes.
            if (block % 100 == 0)
                m.setSpeed (block % 200 == 0 ? 1.06 : 0.93, false);
            if (block == 300)
                m.setForwardLoop (true);
            if (block == 600)
                m.setBothLoops (false);
            if (block == 700)
            {
                m.notifyJump (256);
                pos = 100000;
            }
            if (block == 800)
                m.setSpeed (0.05, true);
            m.setBlockFrames (512);
            pos = m.process (512, out.data(), pos);
        }
        counting = false;
        EXPECT_EQ (allocations.load(), 0) << "mode " << mode;
    }
}
