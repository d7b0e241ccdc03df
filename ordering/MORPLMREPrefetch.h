// The one place where the engine asks the processor to start loading memory it will read soon:
// its own nodes, whose layout it knows. Memory of the platform (map slots, list storage) is
// loaded ahead only through the platform's hints (MORPlatformHints.h).
//
// Loops that look ahead do so through a small look-ahead object next to them, whose distances
// are named there. Every request is only a hint: without it the engine reads the same memory
// and does the same things. Built with MORPLMRE_PREFETCH=OFF, every request does nothing.
// Internal; not installed.
#pragma once

#ifndef MORPLMRE_PREFETCH
#define MORPLMRE_PREFETCH 1
#endif

// Starts loading the cache line that holds `p` for reading. `p` may be any address, null
// included; nothing is read through it.
inline void MORPLMREPrefetchRead(const void* p) {
#if MORPLMRE_PREFETCH && (defined(__GNUC__) || defined(__clang__))
  __builtin_prefetch(p, 0, 3);
#else
  (void)p;
#endif
}

// The smallest loop that looks ahead. Below it, what the loop reads stays in the processor's
// caches and loading ahead only costs instructions; the benchmarks place the crossing.
#ifndef MORPLMRE_LOOK_AHEAD_FROM
#define MORPLMRE_LOOK_AHEAD_FROM 8192
#endif

// Whether looking ahead pays for a loop over `count` entries, or over `count` entries of a loop
// whose own smallest length is `from`.
inline bool MORPLMRELookAheadPays(int count, int from = MORPLMRE_LOOK_AHEAD_FROM) {
  return MORPLMRE_PREFETCH != 0 && count >= from;
}
