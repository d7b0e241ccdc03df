// Pages straight from the system where it offers them (mmap, with huge pages advised).

#include "util/Memory.h"

#include <cstring>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace plmorder {

// Gets zero-filled memory from the system and limits what may be taken on a guess. PageMemory owns
// one block, passes it on by moving and releases it in its destructor; off Linux it uses the heap
// and clears the block itself. MayTakeAhead checks physical memory first, then leaves the
// address-space limit to MayReserveAhead.
void AdviseHugePages(void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHugePage = 2 * 1024 * 1024;
  // The start is rounded up and the end down: 6 MiB at address 3 MiB gives 4 to 8 MiB. A block
  // holding no whole huge page can give end below begin, and the unsigned difference would wrap.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

bool MayReserveAhead(uint64_t bytes) {
#if defined(__linux__)
  struct rlimit limit;
  // A limit that cannot be read counts as none.
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  return bytes <= limit.rlim_cur / 4;
#else
  (void)bytes;
  return true;
#endif
}

bool MayTakeAhead(uint64_t bytes) {
#if defined(__linux__)
  const long pages = sysconf(_SC_PHYS_PAGES), pageBytes = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 for an unknown value, which skips this check.
  if (pages > 0 && pageBytes > 0 &&
      bytes > static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageBytes) / 4)
    return false;
#endif
  return MayReserveAhead(bytes);
}

#if defined(__linux__)
PageMemory::PageMemory(size_t bytes, bool populate) : _bytes(bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0), -1, 0);
  // mmap reports failure as MAP_FAILED, not null; zero bytes fail too and throw.
  if (p == MAP_FAILED) throw std::bad_alloc();
  madvise(p, bytes, MADV_HUGEPAGE);  // advice only: without huge pages all still works
  _pData = static_cast<char*>(p);
}
PageMemory::~PageMemory() {
  if (_pData != nullptr) munmap(_pData, _bytes);
}
#else
PageMemory::PageMemory(size_t bytes, bool) : _bytes(bytes) {
  _pData = static_cast<char*>(::operator new(bytes));
  std::memset(_pData, 0, bytes);
}
PageMemory::~PageMemory() { ::operator delete(_pData); }
#endif

PageMemory::PageMemory(PageMemory&& other) noexcept : _pData(other._pData), _bytes(other._bytes) {
  other._pData = nullptr;
  other._bytes = 0;
}

PageMemory& PageMemory::operator=(PageMemory&& other) noexcept {
  if (this != &other) {
    // `old` takes the present block and releases it at the end of this scope.
    PageMemory old(std::move(*this));
    _pData = other._pData;
    _bytes = other._bytes;
    other._pData = nullptr;
    other._bytes = 0;
  }
  return *this;
}

}  // namespace plmorder
