// Memory helpers of plm-order: giving back a vector's spare room, zero-filled pages from the
// system, and how much address space may be taken ahead. The name table and the readers use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

namespace plmorder {

// Gives back the room of `v` beyond its elements. Unlike std::vector::shrink_to_fit, which
// keeps the room when it cannot get the smaller block, a failed allocation throws.
template <typename T>
void ShrinkToFit(std::vector<T>& v) {
  if (v.capacity() > v.size()) std::vector<T>(v.begin(), v.end()).swap(v);
}

// Whether `bytes` of address space may be reserved ahead of need, without memory behind it,
// and not crowd out what the run will use: always without an address-space limit; under one
// (ulimit -v, as batch schedulers set), only up to a quarter of it.
bool MayReserveAhead(uint64_t bytes);
// Whether room of `bytes` that a guess asks for may be allocated ahead of need: as
// MayReserveAhead, and at most a quarter of the machine's memory (a guess beyond that would
// only be refused, or end a run under a checking allocator that does not return null).
bool MayTakeAhead(uint64_t bytes);

// Room in `v` for `expected` elements when the system gives it, else for `needed`: a guess that
// asks for more than the memory at hand must not fail a read that fits. REQUIRES: expected is
// a guess, needed what the caller must have.
template <typename T>
void ReserveHoping(std::vector<T>& v, size_t needed, size_t expected) {
  if (expected > needed && MayTakeAhead(uint64_t{expected} * sizeof(T))) {
    try {
      v.reserve(expected);
      return;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
  }
  v.reserve(needed);
}

// Asks the system to map the whole huge pages inside the `bytes` at `p`, not yet touched, with
// huge pages, for memory read at random. Advice only; does nothing where the system has none.
void AdviseHugePages(void* p, size_t bytes);

// Zero-filled memory straight from the system, in huge pages where the system offers them:
// the name table is probed at random, so fewer pages mean fewer address translation misses.
class PageMemory {
 public:
  PageMemory() = default;
  // `populate`: the pages are mapped at once, for memory that is read before it is written
  // (a table probed while it fills): reading a page never touched maps the shared zero page,
  // and the first write then replaces it on every core that may have seen it.
  explicit PageMemory(size_t bytes, bool populate = false);
  ~PageMemory();
  PageMemory(PageMemory&& other) noexcept;
  PageMemory& operator=(PageMemory&& other) noexcept;
  PageMemory(const PageMemory&) = delete;
  PageMemory& operator=(const PageMemory&) = delete;

  char* Data() const { return _pData; }
  size_t Size() const { return _bytes; }

 private:
  char* _pData = nullptr;
  size_t _bytes = 0;
};

}  // namespace plmorder
