// A counting replacement of the global allocation functions for allocation-failure suites.
// Armed, it numbers the allocations from 1 and fails the chosen ones (the N-th, or every one
// from the N-th on) as an exhausted heap would: the throwing forms throw std::bad_alloc, the
// nothrow forms answer null. It also counts the allocations not yet given back.
//
// It defines the replaceable functions themselves, so exactly one source file of a test binary
// includes it. The counters are updated atomically, so that a run may allocate on several
// threads; they are read and set while no other thread allocates.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace morfailing {

struct AllocatorState {
  long live = 0;  // allocations not yet given back, armed or not
  bool armed = false;
  bool failFromThereOn = false;
  // Whether the nothrow forms take part. A caller of one copes with a null answer by design
  // (the standard library's stable sort then sorts in place), so a suite of a host's own
  // handling may leave them out.
  bool failNothrow = true;
  long numbered = 0;
  long failAt = 0;
  long failures = 0;
};
inline AllocatorState g_allocator;

inline void* Allocate(std::size_t size, std::size_t alignment, bool nothrowForm) {
  if (g_allocator.armed && (!nothrowForm || g_allocator.failNothrow)) {
    const long n = __atomic_add_fetch(&g_allocator.numbered, 1, __ATOMIC_RELAXED);
    if (n == g_allocator.failAt || (g_allocator.failFromThereOn && n > g_allocator.failAt)) {
      __atomic_add_fetch(&g_allocator.failures, 1, __ATOMIC_RELAXED);
      return nullptr;
    }
  }
  if (size == 0) size = 1;
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(size);
  } else if (posix_memalign(&p, alignment, size) != 0) {
    p = nullptr;
  }
  if (p != nullptr) __atomic_add_fetch(&g_allocator.live, 1, __ATOMIC_RELAXED);
  return p;
}

inline void Release(void* p) {
  if (p == nullptr) return;
  __atomic_sub_fetch(&g_allocator.live, 1, __ATOMIC_RELAXED);
  std::free(p);
}

inline void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  void* p = Allocate(size, alignment, false);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace morfailing

// The replaceable global allocation functions, every form of them.
void* operator new(std::size_t size) { return morfailing::AllocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return morfailing::AllocateOrThrow(size, 0); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return morfailing::Allocate(size, 0, true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return morfailing::Allocate(size, 0, true);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return morfailing::AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return morfailing::AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return morfailing::Allocate(size, static_cast<std::size_t>(alignment), true);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return morfailing::Allocate(size, static_cast<std::size_t>(alignment), true);
}
void operator delete(void* p) noexcept { morfailing::Release(p); }
void operator delete[](void* p) noexcept { morfailing::Release(p); }
void operator delete(void* p, std::size_t) noexcept { morfailing::Release(p); }
void operator delete[](void* p, std::size_t) noexcept { morfailing::Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { morfailing::Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { morfailing::Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { morfailing::Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { morfailing::Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { morfailing::Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { morfailing::Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  morfailing::Release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  morfailing::Release(p);
}
