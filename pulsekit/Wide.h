#pragma once
#include <cstdint>

#include "pulsekit/IirFilter.h"
#include "pulsekit/Kernels.h"

/*  Wide.h: the four-lane (AVX2) kernels of the library's hottest loops, and the switch between
    them and the two-lane code that every x86-64 processor runs.

    What must stay true: a kernel computes, lane by lane, exactly the operations of the code it
    replaces, in the same order and precision (packed arithmetic rounds each lane as the scalar
    instruction does, in the thread's rounding mode; nothing is fused or reordered), so results
    are bit for bit the same whichever code runs. The kernels are compiled for AVX2 on their own
    and are only called after enabled() has seen that the processor and the system support it.  */
namespace wide
{
/** True when the processor (and the system) run AVX2 code and the kernels are not switched off. */
bool enabled() noexcept;
/** Test access: false switches the four-lane kernels off (true switches them back on where the
    processor has them). Returns the previous setting. */
bool setEnabled (bool on) noexcept;

/** The four-lane forms of the kernels of Kernels.h (same contracts). */
void sensorBands (LocalSection* sections, const kernels::BankIo& io, int n);
void keyCascade (const double* lowPass, const double* highPass, double* s1, double* s2, const double* in, int n,
                 int16_t* out);
void fftPasses (double* re, double* im, int n, const double* cosines, const double* negativeSines);
}
