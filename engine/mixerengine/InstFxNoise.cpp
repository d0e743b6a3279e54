/*
 * Noise generator. prepare fills a store with uniform values and sets the chunk, wrap and store
 * lengths from the rate. process refills one chunk per pass and reads left and right noise from
 * two offsets. It then band-passes noise plus feedback frame by frame and adds the wet result to
 * the unchanged input.
 */
#include "engine/mixerengine/InstFxNoise.h"
#include "engine/mixerengine/EffectMath.h"
#include "engine/mixerengine/EffectTables.h"
#include <algorithm>
#include <chrono>
#include <cmath>

namespace mixerengine
{
// The generator is seeded from the clock, so the noise sequence differs between instances and
// runs.
InstFxNoise::InstFxNoise()
    : randomState (static_cast<uint32_t> (std::chrono::system_clock::now().time_since_epoch().count())),
      mix (0.6666666666666666, 1.0, "EffectRatio", 1)
{
    fillVector (feedbackGain, 0.7);
    bandPass.setCoefficientVectors (effectTables().noiseBandpass[0]);
}

int InstFxNoise::nextRandom() noexcept
{
    // A linear congruential step; the result is 15 bits, from 0 to 32767.
    randomState = randomState * 1103515245u + 12345u;
    return static_cast<int> ((randomState >> 16) & 0x7fff);
}

void InstFxNoise::prepare()
{
    const double r = sampleRate;
    // At 48 kHz this gives a chunk of 32, a wrap of 60 and a store of 93 values.
    generateCount = chunkLength = std::max (1, static_cast<int> (r * 0.0006666666666666666));
    wrapLength = std::max (1, static_cast<int> (r * 0.00125));
    // The refill writes generateCount values from a position up to wrapLength, and the readers
    // read a chunk from up to wrapLength: the store must hold both.
    storeLength = std::max (1 + static_cast<int> (r * 0.0019166666666666666), wrapLength + generateCount + 1);
    store.reset();
    store.reset (new double[size_t (storeLength)]);
    for (int i = 0; i < storeLength; ++i)
        store[i] = uniform();
    writePosition = generateCount;
    leftRead = 0;
    // The right channel reads half a chunk ahead of the left, so the two noise streams differ.
    rightRead = generateCount / 2;
    feedbackState = EngineFrame {};
    bandPass.reset();
}

void InstFxNoise::applyParameter (int index, double value)
{
    if (index == 0)
    {
        noiseLevel = value * 0.1778279410038923;
        return;
    }
    const double p = value * 255.0;
    int i = static_cast<int> (p);
    i = i < 0 ? 0 : (i > 255 ? 255 : i);
    bandPass.setCoefficientVectors (effectTables().noiseBandpass[i]);
    double gain = 0.7, wanted = 1.0;
    if (p >= KNOB_DEAD_ZONE)
    {
        const double s = (p - KNOB_DEAD_ZONE) * KNOB_SWEEP_SCALE;
        gain = 0.7 + 0.1 * std::pow (s, 16.0);
        // The mix target falls from 1 to 0 as s goes from 0 to 0.125, and process uses 1 − m² as
        // the wet gain. For example, s = 0.0625 gives m = 0.5 and a wet gain of 0.75.
        wanted = s < 0.125 ? 1.0 - 8.0 * s : 0.0;
    }
    fillVector (feedbackGain, gain);
    mix.setTarget (wanted);
}

void InstFxNoise::process (const EngineFrame* input, EngineFrame* output, int n) noexcept
{
    // Before prepare there is no store, so the input passes straight through.
    if (store == nullptr)
    {
        copyFrames (input, output, n);
        return;
    }
    const Vec4 unit = ones();
    const Vec4 gain = load (feedbackGain);
    for (int done = 0; done < n;)
    {
        const int k = std::min (chunkLength, n - done);
        for (int j = 0; j < generateCount; ++j)
            store[writePosition + j] = uniform();
        writePosition += generateCount;
        // With a wrap of 60 and a chunk of 32, writing from 48 reaches 80. Position 20 is kept and
        // values 60..79 are copied to 0..19, so reads of a whole chunk stay contiguous.
        if (writePosition > wrapLength)
        {
            writePosition -= wrapLength;
            for (int j = 0; j < writePosition; ++j)
                store[j] = store[wrapLength + j];
        }
        for (int i = 0; i < k; ++i)
        {
            const EngineFrame noise = makeFrame (static_cast<float> (store[leftRead + i] * noiseLevel),
                                                 static_cast<float> (store[rightRead + i] * noiseLevel));
            EngineFrame in, y;
            mixerengine::store (in, _mm_add_ps (load (noise), _mm_mul_ps (load (feedbackState), gain)));
            // Frames are filtered one at a time because each input needs the previous output as
            // feedback.
            bandPass.process (&in, &y, 1);
            const Vec4 m = loadLanes (mix.getVector());
            const Vec4 wet = _mm_mul_ps (_mm_sub_ps (unit, _mm_mul_ps (m, m)), load (y));
            mixerengine::store (output[done + i], _mm_add_ps (load (input[done + i]), wet));
            feedbackState = y;
            if (! mix.isSettled())
                mix.tick();
        }
        leftRead += k;
        rightRead += k;
        // The read positions wrap by the same length as the write position.
        if (leftRead > wrapLength)
            leftRead -= wrapLength;
        if (rightRead > wrapLength)
            rightRead -= wrapLength;
        done += k;
    }
}
} // namespace mixerengine
