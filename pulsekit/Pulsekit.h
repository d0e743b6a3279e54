#pragma once
#include <stdint.h>

/*  Pulsekit.h: the flat interface of the analysis library libPulsekit.so. One opaque handle per
    analysed track: create it with the track's frame count and the wanted analyses, feed every
    frame once through BA_SetSamplePre when the key flag is on, then every frame again through
    BA_SetSample (blocks of any size); the call that completes the total runs the final analysis.
    Then read tempo, beats, previews and key, and release the handle.

    Samples are 32-bit floats in 16-bit scale (-32768 .. 32767), two channel arrays per block,
    counts in frames; rates 44100 or 48000 Hz. Every entry accepts a NULL handle (does nothing,
    returns 0) and never lets an exception out. Every entry sets round-toward-zero arithmetic
    while it runs and restores the caller's mode before it returns. A handle is used by one
    thread at a time; different handles may run on different threads at once.  */

#if defined(__cplusplus)
#define PULSEKIT_NOEXCEPT noexcept
#define PULSEKIT_EXTERN_C extern "C"
#else
#define PULSEKIT_NOEXCEPT
#define PULSEKIT_EXTERN_C
#endif

#if defined(PULSEKIT_BUILDING)
#define PULSEKIT_API PULSEKIT_EXTERN_C __attribute__ ((visibility ("default")))
#else
#define PULSEKIT_API PULSEKIT_EXTERN_C
#endif

/** One beat: frame index from the start, place in the bar 1..4, BPM x 100 of its period. */
typedef struct BA_BeatEntry { int32_t position; int32_t beatNumber; int32_t tempo; } BA_BeatEntry;
/** One of the 400 overview columns: level in 16-bit scale, colour class 0..5. */
typedef struct BA_LoudEntry { float level; int32_t colour; } BA_LoudEntry;
/** One of the 100 coarse columns: level, second value (always 5). */
typedef struct BA_DotsEntry { float level; int32_t second; } BA_DotsEntry;
/** One zoom entry (150 per second): height 0..31, class 0..7. */
typedef struct BA_ZoomEntry { float value; int32_t second; } BA_ZoomEntry;

typedef void* BA_Handle;

/* Creation: total frames per pass (>= 1), beat parameter (0: no beat analysis; >= 0), then the
   wave, zoom and key flags (low 8 bits, non-zero = on). NULL when no memory; refused arguments
   give an inert handle whose getters stay empty. Varied: the grid may follow tempo changes.
   Const: one tempo, fine-tuned. */
PULSEKIT_API BA_Handle BA_CreateVaried44k (int totalFrames, int beatParameter, int wave, int zoom, int key) PULSEKIT_NOEXCEPT;
PULSEKIT_API BA_Handle BA_CreateVaried48k (int totalFrames, int beatParameter, int wave, int zoom, int key) PULSEKIT_NOEXCEPT;
PULSEKIT_API BA_Handle BA_Create44k (int totalFrames, int beatParameter, int wave, int zoom, int key) PULSEKIT_NOEXCEPT;
PULSEKIT_API BA_Handle BA_Create48k (int totalFrames, int beatParameter, int wave, int zoom, int key) PULSEKIT_NOEXCEPT;
PULSEKIT_API BA_Handle BA_CreateConst44k (int totalFrames, int beatParameter, int wave, int zoom, int key) PULSEKIT_NOEXCEPT;
PULSEKIT_API BA_Handle BA_CreateConst48k (int totalFrames, int beatParameter, int wave, int zoom, int key) PULSEKIT_NOEXCEPT;

PULSEKIT_API void BA_Release (BA_Handle handle) PULSEKIT_NOEXCEPT;
/** 1 once the main pass has received all frames. */
PULSEKIT_API unsigned char BA_Analyzed (BA_Handle handle) PULSEKIT_NOEXCEPT;
PULSEKIT_API void BA_SetSamplePre (BA_Handle handle, const float* ch0, const float* ch1, int frames) PULSEKIT_NOEXCEPT;
PULSEKIT_API void BA_SetSample (BA_Handle handle, const float* ch0, const float* ch1, int frames) PULSEKIT_NOEXCEPT;
/** BPM x 100 of the track; 0 before the final analysis or without beat analysis. */
PULSEKIT_API int BA_GetBpm (BA_Handle handle) PULSEKIT_NOEXCEPT;
PULSEKIT_API int BA_GetBeatNum (BA_Handle handle) PULSEKIT_NOEXCEPT;
/** Writes BA_GetBeatNum entries, in time order. */
PULSEKIT_API void BA_GetBeatList (BA_Handle handle, BA_BeatEntry* out) PULSEKIT_NOEXCEPT;
/** Returns the entries built so far (<= 400) and copies entries first .. count-1 to the same
    positions of out (which must hold 400). */
PULSEKIT_API int BA_GetLoudWave (BA_Handle handle, BA_LoudEntry* out, int first) PULSEKIT_NOEXCEPT;
/** As BA_GetLoudWave for the 100 dots entries. */
PULSEKIT_API int BA_GetDotsWave (BA_Handle handle, BA_DotsEntry* out, int first) PULSEKIT_NOEXCEPT;
/** Returns the number of zoom entries; copies all of them when out is not NULL. */
PULSEKIT_API int BA_GetZoomWave (BA_Handle handle, BA_ZoomEntry* out) PULSEKIT_NOEXCEPT;
/** Main key 0..23 (0-11 major, 12-23 minor, tonic from A); 0 until the key is known. */
PULSEKIT_API int BA_GetMainKey (BA_Handle handle) PULSEKIT_NOEXCEPT;
