#pragma once
#include <cfenv>

/** Sets round-toward-zero for its scope and restores the caller's mode at the end. Every
    analysis runs in this mode: the library's constants and truncations depend on it. */
class RoundTowardZero
{
public:
    RoundTowardZero() noexcept : saved (std::fegetround()) { std::fesetround (FE_TOWARDZERO); }
    ~RoundTowardZero() { std::fesetround (saved); }
    RoundTowardZero (const RoundTowardZero&) = delete;
    RoundTowardZero& operator= (const RoundTowardZero&) = delete;

private:
    int saved;
};
