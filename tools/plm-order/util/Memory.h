// Memory helpers of plm-order: giving back a vector's spare room, and zero-filled pages from the
// system. The name table and the readers use them.
#pragma once

#include <cstddef>
#include <vector>

namespace plmorder {

// Gives back the room of `v` beyond its elements. Unlike std::vector::shrink_to_fit, which
// keeps the room when it cannot get the smaller block, a failed allocation throws.
template <typename T>
void ShrinkToFit(std::vector<T>& v) {
  if (v.capacity() > v.size()) std::vector<T>(v.begin(), v.end()).swap(v);
}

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
