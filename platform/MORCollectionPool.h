// What both layouts of the raw pointer collection use in their pools of blocks: marks on the
// memory a pool holds but no collection owns, so that AddressSanitizer reports a read or write
// of it (nothing in other builds), and the copy of a few slots. Internal; not installed.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define MORPLATFORM_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define MORPLATFORM_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define MORPLATFORM_POISON(p, n) ((void)(p), (void)(n))
#define MORPLATFORM_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

// Copies `count` slots, at most a pooled block's, two at a time: cheaper than a call.
inline void MORCopyFewSlots(void** pTo, void* const* pFrom, int count) {
  int i = 0;
  for (; i + 2 <= count; i += 2) {
    void* const first = pFrom[i];
    void* const second = pFrom[i + 1];
    pTo[i] = first;
    pTo[i + 1] = second;
  }
  if (i < count) pTo[i] = pFrom[i];
}
