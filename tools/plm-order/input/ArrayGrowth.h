// Growing the block reader's large arrays (the Structure's and the name table's index) without
// taking the page faults of their new room one at a time on the calling thread: the room is
// mapped first, by the reader's threads, and the elements copied in after.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace plmorder {

// Maps the pages of the `bytes` at `p` for writing, leaving what they hold as it is; called with
// the new room of an array before anything is written to it. May do nothing.
using MapRoom = std::function<void(char* p, size_t bytes)>;

// Maps the pages that hold the `bytes` at `p` for writing, their contents unchanged, as a first
// write would; best effort, and nothing at all where the system cannot or with
// MORPLMRE_PREFETCH=OFF.
void MapForWriting(char* p, size_t bytes);

// Grows `v` to `size` elements, the room growing as push_back's would (at least doubling); new
// room of at least `mapFrom` bytes is first handed to `mapRoom`, when given.
template <typename T>
void GrowTo(std::vector<T>& v, size_t size, const MapRoom& mapRoom = nullptr,
            size_t mapFrom = size_t{1} << 20) {
  if (size > v.capacity()) {
    const size_t capacity = std::max(size, 2 * v.capacity());
    if (mapRoom && capacity * sizeof(T) >= mapFrom) {
      std::vector<T> grown;
      grown.reserve(capacity);
      mapRoom(reinterpret_cast<char*>(grown.data()), capacity * sizeof(T));
      grown.assign(v.begin(), v.end());
      v.swap(grown);
    } else {
      v.reserve(capacity);
    }
  }
  v.resize(size);
}

}  // namespace plmorder
