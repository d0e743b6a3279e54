/*
 * Resamples an AbstractFileReader's frames to a chosen output rate through a ResamplerState,
 * tracking an input position in source frames and the next output frame expected. setSource must
 * come before read: it registers as the reader's callback so length changes reach outputLength,
 * and it sizes both buffers. read passes frames straight through when the rates match. Otherwise,
 * a read that does not continue the last one seeks, which restarts the converter whole cycles
 * before the wanted frame and discards output up to it. produce fetches the input the converter
 * needs and advances the input position.
 */
#include "engine/reader/SampleRateConverter.h"
#include <algorithm>

namespace common
{
SampleRateConverter::SampleRateConverter() = default;
SampleRateConverter::~SampleRateConverter()
{
    // Unregisters only when the reader still points here, so a converter set on it since is not
    // cut off.
    if (source != nullptr && source->getConverterCallback() == this)
        source->setConverterCallback (nullptr);
}

void SampleRateConverter::setSource (AbstractFileReader* reader, unsigned rate)
{
    source = reader;
    outputRate = rate;
    if (source == nullptr)
        return;
    source->setConverterCallback (this);
    sourceLengthChanged();
    if (state == nullptr)
        state = std::make_unique<ResamplerState>();
    const unsigned fi = (unsigned) juce::jmax (0, source->getOutputSampleRate());
    // prepare answers how many input frames MAX_READ output frames can need; the input buffer
    // grows to that size but never shrinks.
    const unsigned need = state->prepare (fi, rate, MAX_READ);
    if (inputBuffer == nullptr || inputBufferSize < need)
    {
        inputBuffer.reset (allocateFrames (need));
        inputBufferSize = need;
    }
    if (outputBuffer == nullptr)
        outputBuffer.reset (allocateFrames (MAX_READ));
    inputPosition = 0;
    nextOutputFrame = 0;
    // For 44100 to 48000 the divisor is 300, so 147 input frames match 160 output frames.
    const unsigned g = dsp::greatestCommonDivisor (fi, rate);
    inputStep = g != 0 ? fi / g : 1;
    outputStep = g != 0 ? rate / g : 1;
    if (state->converter != nullptr && state->converter->isReady())
    {
        // The converter's cycle may be coarser than the exact steps for awkward pairs.
        inputStep = (unsigned) state->converter->getInputStep();
        outputStep = (unsigned) state->converter->getPhaseCount();
    }
}

void SampleRateConverter::sourceLengthChanged()
{
    if (source == nullptr)
        return;
    const uint32_t total = source->getTotalFrames();
    const unsigned fi = (unsigned) juce::jmax (0, source->getOutputSampleRate());
    // Equal rates, an unknown rate or a total of 2147483647 keep the length unscaled. Otherwise it
    // is scaled and rounded up: one frame at 44100 gives ceil(48000 / 44100) = 2 frames at 48000,
    // capped at 0xFFFFFFFF.
    if (fi == outputRate || total == 2147483647u || fi == 0)
        outputLength = total;
    else
        outputLength = (unsigned) juce::jmin<uint64_t> (0xFFFFFFFFu, ((uint64_t) total * outputRate + fi - 1) / fi);
}

void SampleRateConverter::produce (EngineFrame* out, unsigned count)
{
    // m is the number of input frames the converter consumes for count outputs; the buffer grows
    // if a request needs more than setSource prepared.
    const unsigned m = state->inputFramesNeeded (count);
    if (m > inputBufferSize)
    {
        inputBuffer.reset (allocateFrames (m));
        inputBufferSize = m;
    }
    for (unsigned done = 0; done < m;)
    {
        // The source is asked for at most 512 frames per call.
        const unsigned piece = std::min (512u, m - done);
        source->read (inputPosition + done, inputBuffer.get() + done, piece);
        done += piece;
    }
    state->process (out, count, inputBuffer.get());
    // The input position advances by exactly what was consumed, so the next produce continues
    // seamlessly.
    inputPosition += m;
}

void SampleRateConverter::seek (int x)
{
    if (x < 0 || (unsigned) x >= outputLength || state == nullptr)
        return;
    // k is the cycle holding x: for x = 1000 at 160 outputs per cycle, k = 6, which starts at
    // output 960 and input 882 before the warm-up is taken off.
    unsigned k = (unsigned) x / outputStep;
    // Start whole cycles early so the converter's history holds real frames, not the zeros
    // of a reset, when it reaches frame x: the frames then equal those of a sequential read.
    const unsigned warmCycles = ((unsigned) dsp::SamplingFunctionSRC::CARRY + inputStep - 1) / inputStep;
    k = k >= warmCycles ? k - warmCycles : 0;
    inputPosition = k * inputStep;
    if (state->converter != nullptr)
        state->converter->reset();
    // Output from the cycle start up to x is produced and thrown away, at most MAX_READ at a time
    // because outputBuffer holds that many.
    unsigned discard = (unsigned) x - k * outputStep;
    while (discard > 0)
    {
        const unsigned piece = std::min (discard, MAX_READ);
        produce (outputBuffer.get(), piece);
        discard -= piece;
    }
    // Marks x as next, so the read that follows does not seek again.
    nextOutputFrame = x;
}

void SampleRateConverter::read (int b, EngineFrame* destination, unsigned n)
{
    if (destination == nullptr || source == nullptr)
        return;
    // Equal rates bypass the converter; a negative start gives leading silence, so b = -3 and n =
    // 10 give 3 zeros, then frames 0 to 6.
    if (source->getOutputSampleRate() == (int) outputRate)
    {
        if (b < 0)
        {
            const unsigned lead = (unsigned) std::min<int64_t> (n, -(int64_t) b);
            clearFrames (destination, lead);
            if (lead < n)
                source->read (0, destination + lead, n - lead);
        }
        else
            source->read ((uint32_t) b, destination, n);
        return;
    }
    if (n > MAX_READ)
    {
        // Longer reads are served in pieces the output buffer holds.
        for (unsigned done = 0; done < n;)
        {
            const unsigned piece = std::min (MAX_READ, n - done);
            // The start is clamped so b + done cannot overflow an int.
            read ((int) std::min<int64_t> ((int64_t) b + done, std::numeric_limits<int>::max()), destination + done, piece);
            done += piece;
        }
        return;
    }
    // A read that does not follow the last one repositions; seek ignores negative starts and
    // starts past the end, which are handled below.
    if (b != nextOutputFrame)
        seek (b);
    const int64_t c = (int64_t) b + n;
    unsigned lead = 0, produceCount = n;
    // Before frame 0, the conversion restarts from input 0 with a cleared history. A request that
    // ends at or before 0 is all silence.
    if (b < 0)
    {
        inputPosition = 0;
        if (state->converter != nullptr)
            state->converter->reset();
        if (c <= 0)
        {
            clearFrames (destination, n);
            nextOutputFrame = (int) c;
            return;
        }
        // For b = -100 and n = 300, 100 zeros come first, then output frames 0 to 199.
        lead = (unsigned) -b;
        produceCount = (unsigned) c;
    }
    else if ((unsigned) b >= outputLength)
    {
        inputPosition = outputLength;
        clearFrames (destination, n);
        return;
    }
    // Output is cut at the end: with outputLength 1000, b = 900 and n = 300, 100 frames are
    // produced and 200 zeros follow.
    if ((int64_t) b + lead + produceCount > outputLength)
        produceCount = (unsigned) std::max<int64_t> (0, (int64_t) outputLength - std::max<int64_t> (b, 0));
    clearFrames (destination, lead);
    if (produceCount > 0)
    {
        produce (outputBuffer.get(), produceCount);
        std::copy (outputBuffer.get(), outputBuffer.get() + produceCount, destination + lead);
    }
    if (lead + produceCount < n)
        clearFrames (destination + lead + produceCount, n - lead - produceCount);
    // The next expected frame is clamped to int, since b + n may exceed it.
    nextOutputFrame = (int) std::min<int64_t> (c, std::numeric_limits<int>::max());
}
}
