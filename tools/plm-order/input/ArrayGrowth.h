// Growing the block reader's large arrays (the Structure's and the name table's index) without
// taking the page faults of their new room one at a time on the calling thread: the room is
// mapped first, by the reader's threads, and the elements copied in after.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

#include "util/Memory.h"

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

// Bytes of an array about to be written for the first time.
struct Room {
  char* p;
  size_t bytes;
};

// The first of the two steps of growing `v` to `size` elements, for callers that map the new
// pages of several arrays at once: makes room and adds to `rooms` the bytes that the elements
// from v.size() to `size` will take. Room that must grow takes at least `expected` elements (the
// caller's guess of the final size, 0 for none; only when the system gives that much) and at
// least doubles, so that a guess that holds never copies; when a new block is taken, its first
// v.size() elements are handed to `mapRoom` before the elements are copied to them. The caller then
// maps `rooms` and resizes `v`.
template <typename T>
void MakeRoom(std::vector<T>& v, size_t size, size_t expected, const MapRoom& mapRoom,
              std::vector<Room>& rooms) {
  if (size <= v.size()) return;
  if (size > v.capacity()) {
    std::vector<T> grown;
    ReserveHoping(grown, std::max(size, 2 * v.capacity()), expected);
    if (mapRoom && !v.empty()) mapRoom(reinterpret_cast<char*>(grown.data()), v.size() * sizeof(T));
    grown.assign(v.begin(), v.end());
    v.swap(grown);
  }
  rooms.push_back(
      Room{reinterpret_cast<char*>(v.data() + v.size()), (size - v.size()) * sizeof(T)});
}

}  // namespace plmorder
