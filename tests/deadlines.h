#pragma once
// Deadlines for waits on a copy of the program. A wait's deadline is what a plain build
// on an idle machine needs, with room; it grows by how much slower the copies run here:
// a sanitizer slows every instruction, and scripts/slow-copies holds each copy to a
// share of one core (QUORVEL_COPY_CPU_PERCENT). A deadline only ends a wait for what
// will not come: no test compares it with how fast anything went.

#include <QtGlobal>

#if defined(__SANITIZE_THREAD__)
inline constexpr int SanitizerSlowdown = 10;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int SanitizerSlowdown = 3;
#else
inline constexpr int SanitizerSlowdown = 1;
#endif

// How many times longer than a plain copy at a whole core a copy may take here.
inline int Slowdown()
{
    static const int factor = [] {
        bool ok = false;
        const int percent = qEnvironmentVariableIntValue("QUORVEL_COPY_CPU_PERCENT", &ok);
        const int held = ok && percent > 0 && percent < 100 ? (100 + percent - 1) / percent : 1;
        return SanitizerSlowdown * held;
    }();
    return factor;
}

// `ms` as a deadline for a wait on copies that run at this machine's pace.
inline int Deadline(int ms) { return ms * Slowdown(); }

// QTRY_* with a deadline that scales (Qt's own default is 5 s).
#define QTRY_VERIFY_SCALED(expr, ms) QTRY_VERIFY_WITH_TIMEOUT(expr, Deadline(ms))
#define QTRY_COMPARE_SCALED(expr, expected, ms) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, Deadline(ms))

// How long a window may take to be shown or made active. Qt waits 5 s, which a window
// manager sharing a loaded machine with dozens of tests has been seen to miss; a window
// that does come is seen as soon as it does.
inline int WindowShownDeadline() { return Deadline(30000); }
