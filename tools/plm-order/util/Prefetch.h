// The one place where plm-order asks the processor to start loading memory it will read soon:
// the name table's slots and entries, and the identifiers the host looks up at random. Every
// request is only a hint: without it the same memory is read and the same things are done.
// Built with MORPLMRE_PREFETCH=OFF (PLM_ORDER_PREFETCH=0), every request does nothing, and a
// caller that would read memory only to find what to load ahead asks kPrefetch first.
#pragma once

#ifndef PLM_ORDER_PREFETCH
#define PLM_ORDER_PREFETCH 1
#endif

namespace plmorder {

// Whether requests do anything.
constexpr bool kPrefetch = PLM_ORDER_PREFETCH != 0;

// Starts loading the cache line that holds `p` for reading. `p` may be any address, null
// included; nothing is read through it.
inline void PrefetchRead(const void* p) {
#if PLM_ORDER_PREFETCH && (defined(__GNUC__) || defined(__clang__))
  __builtin_prefetch(p, 0, 3);
  // GCC counts a prefetch as no effect: a loop that only reads memory to find what to prefetch
  // (NameTable::PrefetchEntry) was deleted whole, prefetch and all. An empty statement that
  // takes the address and that the compiler must keep keeps the loop.
  asm volatile("" : : "r"(p));
#else
  (void)p;
#endif
}

}  // namespace plmorder
