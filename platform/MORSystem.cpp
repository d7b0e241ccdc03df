// System library of the platform stand-in: binary values, and the raw pointer collection of
// 24 bytes (MORPLATFORM_COMPACT_LISTS=0; the 16-byte one is in MORRawCollPVCompact.cpp).
#include "MORSystem.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "MORCollectionPool.h"
#include "MORPlatformHints.h"

void MORCollecIndexOutOfRange(const char* collection, int position, int count) {
  std::fprintf(stderr, "%s: position %d outside 1..%d\n", collection, position, count);
  std::abort();
}

#if MORPLATFORM_HINTS
// Huge pages for the whole huge pages inside the range; the advice's result changes nothing.
void MORPlatformHints::AdviseRandomReads(void* p, size_t bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHugePage = 2 * 1024 * 1024;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}
#endif

#if !MORPLATFORM_COMPACT_LISTS

namespace {

// Storage of pointer collections. Most collections are short, so blocks of 2, 3, 4, 6, 8, 12, 16,
// 24 and 32 slots come from a free list per size, refilled from chunks of blocks of that size:
// no per-block header, and no call into the general allocator on the common path. A block's
// size is the capacity of the collection that holds it, which every allocation rounds up to one
// of those sizes; larger storage comes from operator new directly. Sizes half a power of two
// apart hold a collection in at most a third more than it needs (a quarter on average), where
// doubling would waste up to half. Chunks come from operator new too (so its failure reaches the
// caller as std::bad_alloc) and are kept for the life of the process, reachable from the pool;
// freed blocks only go back to their free list.
//
// The pool is one object of the process, not one per thread: the library is entered from one
// thread at a time, and a collection may well be made in one thread and destroyed in another
// (a component created by a host thread and removed later by the main thread), so its block
// must return to a list that every thread uses.
constexpr int kPooledSizes = 9;
constexpr int kSlotsOf[kPooledSizes] = {2, 3, 4, 6, 8, 12, 16, 24, 32};
constexpr int kLargestPooled = kSlotsOf[kPooledSizes - 1];
constexpr size_t kFirstChunkBytes = 1024;
// The largest chunks come from the system's pages: with this chunk's header and the general
// allocator's, such a chunk fills 64 pages exactly.
constexpr size_t kLargestChunkBytes = 256 * 1024 - 32;

struct FreeBlock {
  FreeBlock* pNext;
};
struct ChunkHeader {
  ChunkHeader* pNext;
  void* unused;  // keeps the blocks that follow 16-byte aligned
};

// Zero-initialised before any code runs: no order of initialisation to worry about.
struct PointerPool {
  FreeBlock* pFree[kPooledSizes];
  unsigned char* pCarve[kPooledSizes];  // the next block never handed out, in the newest chunk
  unsigned char* pCarveEnd[kPooledSizes];
  size_t chunkBytes[kPooledSizes];  // the size of the newest chunk of each block size
  ChunkHeader* pChunks;             // every chunk
} g_pool;

// The pooled size of each capacity up to the largest: the first that holds it.
struct PooledSizes {
  signed char of[kLargestPooled + 1];
  constexpr PooledSizes() : of() {
    int size = 0;
    for (int capacity = 0; capacity <= kLargestPooled; ++capacity) {
      while (kSlotsOf[size] < capacity) ++size;
      of[capacity] = static_cast<signed char>(size);
    }
  }
};
constexpr PooledSizes kPooledSizeOf;

// The pooled size for `capacity` slots: 0 for 2 slots, 1 for 3, ...; -1 beyond the pooled sizes.
int PooledSize(int capacity) { return capacity > kLargestPooled ? -1 : kPooledSizeOf.of[capacity]; }

size_t BlockBytes(int size) { return static_cast<size_t>(kSlotsOf[size]) * sizeof(void*); }

[[gnu::noinline]] void AddChunk(int size) {
  size_t bytes = g_pool.chunkBytes[size] == 0 ? kFirstChunkBytes : 2 * g_pool.chunkBytes[size];
  if (bytes > kLargestChunkBytes) bytes = kLargestChunkBytes;
  unsigned char* pChunk = static_cast<unsigned char*>(::operator new(sizeof(ChunkHeader) + bytes));
  ChunkHeader* pHeader = reinterpret_cast<ChunkHeader*>(pChunk);
  pHeader->pNext = g_pool.pChunks;
  g_pool.pChunks = pHeader;
  g_pool.chunkBytes[size] = bytes;
  g_pool.pCarve[size] = pChunk + sizeof(ChunkHeader);
  g_pool.pCarveEnd[size] = g_pool.pCarve[size] + bytes / BlockBytes(size) * BlockBytes(size);
  MORPLATFORM_POISON(g_pool.pCarve[size], bytes);
}

// Starts loading the cache line at `p` (any address, null included) to be written soon. Off
// with the engine's hints (MORPLATFORM_HINTS=0), like every speed trick of this stand-in.
void PrefetchForWriting(const void* p) {
#if MORPLATFORM_HINTS && (defined(__GNUC__) || defined(__clang__))
  __builtin_prefetch(p, 1);
#else
  (void)p;
#endif
}

// The first block of the free list of pooled size `size`, REQUIRES: the list holds one.
void** PopFreeBlock(int size) {
  FreeBlock* const pBlock = g_pool.pFree[size];
  MORPLATFORM_UNPOISON(pBlock, BlockBytes(size));
  FreeBlock* const pNext = pBlock->pNext;
  g_pool.pFree[size] = pNext;
  // The next block of this size is read (for its successor) and written by a later take,
  // which then does not wait for memory: blocks freed by a teardown lie anywhere.
  PrefetchForWriting(pNext);
  return reinterpret_cast<void**>(pBlock);
}

// A block of pooled size `size`.
void** TakeBlock(int size) {
  if (g_pool.pFree[size] != nullptr) return PopFreeBlock(size);
  if (g_pool.pCarve[size] == g_pool.pCarveEnd[size]) AddChunk(size);
  void** pData = reinterpret_cast<void**>(g_pool.pCarve[size]);
  g_pool.pCarve[size] += BlockBytes(size);
  MORPLATFORM_UNPOISON(pData, BlockBytes(size));
  return pData;
}

// Gives a block of pooled size `size` back to its free list.
void GiveBlock(void** pData, int size) {
  FreeBlock* pBlock = reinterpret_cast<FreeBlock*>(pData);
  pBlock->pNext = g_pool.pFree[size];
  g_pool.pFree[size] = pBlock;
  MORPLATFORM_POISON(pBlock, BlockBytes(size));
}

// Storage for at least `capacity` slots (at least 2); `capacity` becomes what it holds.
void** AllocatePointers(int& capacity) {
  const int size = PooledSize(capacity);
  if (size < 0)
    return static_cast<void**>(::operator new(static_cast<size_t>(capacity) * sizeof(void*)));
  capacity = kSlotsOf[size];
  return TakeBlock(size);
}

}  // namespace

void MORRawCollPV::ReleasePointers(void** pData, int capacity) {
  const int size = PooledSize(capacity);
  if (size < 0) {
    ::operator delete(pData);
    return;
  }
  GiveBlock(pData, size);
}

void MORRawCollPV::Reserve(int capacity) {
  if (capacity == 1) {
    _capacity = 1;
    _storage.single = nullptr;
  } else {
    _storage.heap = AllocatePointers(capacity);
    _capacity = capacity;
  }
}

MORRawCollPV::MORRawCollPV(const MORRawCollPV& other) : _size(0), _capacity(0) {
  _storage.heap = nullptr;
  if (other._size == 1) {
    _capacity = 1;
    _storage.single = other.Data()[0];
  } else if (other._size >= 2) {
    int capacity = other._size;
    _storage.heap = AllocatePointers(capacity);
    _capacity = capacity;
    std::memcpy(_storage.heap, other.Data(), static_cast<size_t>(other._size) * sizeof(void*));
  }
  _size = other._size;
}

MORRawCollPV& MORRawCollPV::operator=(const MORRawCollPV& other) {
  if (this == &other) return *this;
  if (other._size > _capacity) {
    if (other._size == 1) {
      _capacity = 1;
      _storage.single = nullptr;
    } else {
      int capacity = other._size;
      void** pData = AllocatePointers(capacity);
      ReleaseHeap();
      _storage.heap = pData;
      _capacity = capacity;
    }
  }
  if (other._size > 0)
    std::memcpy(Data(), other.Data(), static_cast<size_t>(other._size) * sizeof(void*));
  _size = other._size;
  return *this;
}

// The next pooled size (1 -> 2 -> 3 -> 4 -> 6 ...: most lists hold two or three entries), then
// doubling beyond them. The commonest growth, from the element in place to a block of two that
// the free list holds, is done here with no register to save; the others in GrowBlock.
void MORRawCollPV::GrowHeap() {
  if (_capacity != 1 || g_pool.pFree[0] == nullptr) {
    GrowBlock();
    return;
  }
  void** pData = PopFreeBlock(0);
  pData[0] = _storage.single;
  _storage.heap = pData;
  _capacity = kSlotsOf[0];
}

void MORRawCollPV::GrowBlock() {
  if (_capacity == 1) {
    // The commonest growth, from the element in place to the smallest block: nothing to give
    // back and one slot to copy.
    void** pData = TakeBlock(0);
    pData[0] = _storage.single;
    _storage.heap = pData;
    _capacity = kSlotsOf[0];
    return;
  }
  if (_capacity >= kLargestPooled) {
    GrowLarge();
    return;
  }
  // From here on the elements are on the heap, in a block of a pooled size.
  const int from = PooledSize(_capacity);
  void** pData = TakeBlock(from + 1);
  MORCopyFewSlots(pData, _storage.heap, _size);
  GiveBlock(_storage.heap, from);
  _storage.heap = pData;
  _capacity = kSlotsOf[from + 1];
}

void MORRawCollPV::GrowLarge() {
  if (_capacity > 0x3FFFFFFF) throw std::bad_alloc();
  int capacity = _capacity * 2;
  void** pData = AllocatePointers(capacity);
  std::memcpy(pData, _storage.heap, static_cast<size_t>(_size) * sizeof(void*));
  ReleaseHeap();
  _storage.heap = pData;
  _capacity = capacity;
}

int MORRawCollPV::Locate(void* p, int from) const {
  void* const* pData = Data();
  for (int i = from < 1 ? 1 : from; i <= _size; ++i)
    if (pData[i - 1] == p) return i;
  return 0;
}

int MORRawCollPV::operator!=(const MORRawCollPV& other) const {
  if (_size != other._size) return 1;
  if (_size == 0) return 0;
  return std::memcmp(Data(), other.Data(), static_cast<size_t>(_size) * sizeof(void*)) != 0;
}

int MORRawCollPV::RemovePosition(int position, unsigned int count) {
  if (position < 1 || position > _size || count == 0) return 0;
  const int available = _size - position + 1;
  const int removed =
      count < static_cast<unsigned int>(available) ? static_cast<int>(count) : available;
  void** pData = Data();
  std::memmove(pData + position - 1, pData + position - 1 + removed,
               static_cast<size_t>(_size - (position - 1) - removed) * sizeof(void*));
  _size -= removed;
  return removed;
}

void MORRawCollPV::GetInPlaceRegion(unsigned long long& base, unsigned long long& bytes) {
  base = 0;
  bytes = ~0ULL;
}

#endif

// Both layouts: removal by value and of one element are removal of a range.
int MORRawCollPV::RemoveValue(void* p) {
  const int position = Locate(p, 1);
  if (position != 0) RemovePosition(position, 1);
  return position;
}

void MORRawCollPV::RemovePosition(int position) { RemovePosition(position, 1); }

MORDbBinary::MORDbBinary(const MORDbBinary& other) : MORDbBinary(0) {
  Store(other._pData, other._length);
}

MORDbBinary& MORDbBinary::operator=(const MORDbBinary& other) {
  if (this != &other) Store(other._pData, other._length);
  return *this;
}

void MORDbBinary::Reallocate(unsigned int length) {
  unsigned char* pData = new unsigned char[length];
  if (_pData != _inline) delete[] _pData;
  _pData = pData;
  _capacity = length;
}

MORUnicodeString MORDbBinary::GetHexaValue() const {
  static const char kDigits[] = "0123456789ABCDEF";
  char buffer[2 * kInlineCapacity];
  MORUnicodeString text;
  unsigned int done = 0;
  while (done < _length) {
    unsigned int chunk = _length - done < kInlineCapacity ? _length - done : kInlineCapacity;
    for (unsigned int i = 0; i < chunk; ++i) {
      buffer[2 * i] = kDigits[_pData[done + i] >> 4];
      buffer[2 * i + 1] = kDigits[_pData[done + i] & 0xF];
    }
    text.Append(buffer, 2 * chunk);
    done += chunk;
  }
  return text;
}
