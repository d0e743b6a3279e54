/*
 * Checks that every effect class processes audio without touching the heap. Each effect is
 * prepared at 44100 Hz with 512-frame blocks, given non-default parameters, and the beat effects
 * are switched on, so the processing paths a channel would use are the ones that run. The global
 * allocation counter is then enabled while 1000 blocks pass through all seventeen effects, a few
 * of them short. A final prepare under counting shows that the counter does see allocations, so a
 * zero count during processing means something.
 */
#include "engine/mixerengine/BeatEffectEcho.h"
#include "engine/mixerengine/BeatEffectFlanger.h"
#include "engine/mixerengine/BeatEffectReverb.h"
#include "engine/mixerengine/BeatEffectRoll.h"
#include "engine/mixerengine/BeatEffectTrans.h"
#include "engine/mixerengine/Equalizer.h"
#include "engine/mixerengine/InstFxCrush.h"
#include "engine/mixerengine/InstFxHpf.h"
#include "engine/mixerengine/InstFxJet.h"
#include "engine/mixerengine/InstFxLpf.h"
#include "engine/mixerengine/InstFxNoise.h"
#include "engine/mixerengine/InstFxZip.h"
#include "engine/mixerengine/Isolator.h"
#include "engine/mixerengine/SoundColorFxFilter.h"
#include "platform/testing/AllocationCounter.h"
#include "engine/mixerengine/tests/EffectTestSignals.h"
#include <gtest/gtest.h>

using alloccount::allocations;
using alloccount::counting;

using namespace mixerengine;
using namespace effecttest;

// Every effect class, prepared, set and switched on as a channel would use it, processes 1000
// blocks of 512 frames (and a few odd sizes) without one allocation.
TEST (EffectAllocation, ProcessingAThousandBlocksAllocatesNothing)
{
    Equalizer eq;
    Isolator iso;
    InstFxLpf lpf;
    InstFxHpf hpf;
    InstFxNoise noise;
    InstFxZip zip;
    InstFxCrush crush;
    InstFxJet jet;
    InstFxOff instOff;
    BeatEffectEcho echo;
    BeatEffectFlanger flanger;
    BeatEffectReverb reverb;
    BeatEffectRoll roll;
    BeatEffectTrans trans;
    BeatEffectOff beatOff;
    SoundColorFxFilter color;
    SoundColorFxOff colorOff;
    // Holding them as AbstractEffector pointers lets one loop drive process through the common
    // virtual interface. The casted lists below reach the subclass setters.
    AbstractEffector* all[] = { &eq, &iso, &lpf, &hpf, &noise, &zip, &crush, &jet, &instOff, &echo,
                                &flanger, &reverb, &roll, &trans, &beatOff, &color, &colorOff };
    for (auto* fx : all)
        prepareEffect (*fx, 512);
    for (AbstractEqualizer* e : { static_cast<AbstractEqualizer*> (&eq), static_cast<AbstractEqualizer*> (&iso) })
        for (int b = 0; b < 3; ++b)
        {
            // bandValues and setGain are both written, as setBands does in the equalizer tests.
            e->bandValues[b] = b == 0 ? 1.0 : 0.1;
            e->setGain (b, e->bandValues[b]);
        }
    for (InstFx* fx : { static_cast<InstFx*> (&lpf), static_cast<InstFx*> (&hpf), static_cast<InstFx*> (&noise),
                        static_cast<InstFx*> (&zip), static_cast<InstFx*> (&crush), static_cast<InstFx*> (&jet) })
    {
        fx->setParameter (0, 0.8);
        fx->setParameter (1, 0.6);
    }
    for (BeatEffect* fx : { static_cast<BeatEffect*> (&echo), static_cast<BeatEffect*> (&flanger), static_cast<BeatEffect*> (&reverb),
                            static_cast<BeatEffect*> (&roll), static_cast<BeatEffect*> (&trans) })
    {
        fx->setParameter (2, 0.7);
        fx->setParameter (3, 100.0);
        fx->switchOn();
    }
    // The roll is put into its rolling state so that the loop-replay path is exercised, not only
    // the plain copy.
    roll.setRolling (true);
    color.setParameter (4, 0.2);

    const Frames x = sine (512, 330.0, 0.5, 0.8);
    Frames y (512);
    // Zeroing first discards the allocations made by the prepare calls and by building the
    // signals.
    allocations = 0;
    counting = true;
    for (int block = 0; block < 1000; ++block)
    {
        // Blocks 99, 199, ... 999 use 1 + block % 7 frames. For example 99 gives 2, 299 gives 6
        // and 399 gives 1. This covers short calls of 1 to 7 frames among the 512-frame ones.
        const int n = block % 100 == 99 ? 1 + block % 7 : 512;
        for (auto* fx : all)
            fx->process (x.data(), y.data(), n);
    }
    // The exchange reads and clears the count in one step, so what is left afterwards comes only
    // from the prepare call below.
    const long duringProcess = allocations.exchange (0);
    // The counter counts: a prepare, which reallocates, is seen.
    echo.prepare();
    // Counting stops before the assertions so that their own work is not counted.
    counting = false;
    EXPECT_EQ (duringProcess, 0);
    // A positive count here proves that the replaced operator new is really counting.
    EXPECT_GT (allocations.load(), 0);
}
