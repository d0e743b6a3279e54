#pragma once

/** Lets the compiler check printf-style arguments (positions are 1-based; count `this` in members). */
#if defined(__GNUC__) || defined(__clang__)
 #define TV_PRINTF_LIKE(formatIndex, firstArgIndex) __attribute__ ((format (printf, formatIndex, firstArgIndex)))
#else
 #define TV_PRINTF_LIKE(formatIndex, firstArgIndex)
#endif
