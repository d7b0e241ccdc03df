// The 16-byte raw pointer collection (MORPLATFORM_COMPACT_LISTS): its slabs of blocks, the
// records of its large collections, and its operations that are not inline.
//
// The slabs are one reservation of 8 GiB of address space, made when the first block is needed;
// size class c owns the c-th 512 MiB, committed (made readable and writable) in steps as its
// blocks are carved, so only what was once used costs memory. A block's word is its byte
// distance from the slabs divided by 2, a multiple of 4 since every block is 8-byte aligned;
// the top four bits of the word are then the class. Freed blocks go to a free list per class
// and are reused; slab memory is kept for the life of the process. Collections above 32 slots,
// and any block once its class's space is full, are a block from operator new named by a
// record in a table on the heap: word index << 2 | 2.
//
// Limits: 2^29 / (8 * slots) live blocks per class (2^26 of one slot, 2^21 of 32 slots), then
// large records; 2^27 live large records; 2^30 elements in one collection. Past them an
// operation throws std::bad_alloc and leaves the collection as it was. When the address space
// cannot be reserved (a process under an address-space limit) or a class's space cannot be
// committed, the classes concerned count as full: their collections take heap blocks, slower
// but whole, and an operation fails only when the heap does.
//
// The pool is one object of the process, not one per thread: the library is entered from one
// thread at a time, and a collection may be made in one thread and destroyed in another.
#include "MORSystem.h"

#if MORPLATFORM_COMPACT_LISTS

#include <sys/mman.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "MORCollectionPool.h"

static_assert(sizeof(void*) != 8 || sizeof(MORRawCollPV) == 16,
              "a collection is its virtual table pointer, its count and its word");

MORRawCollPV::Regions MORRawCollPV::_regions = {
    1ULL << 63, nullptr, nullptr, {0, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 0, 0, 0, 0, 0}};

struct MORRawCollPVSlabs {
  typedef MORRawCollPV::Regions Regions;

  static constexpr unsigned long long kClassBytes = 1ULL << 29;
  static constexpr int kClasses = 16;
  static constexpr int kLastPooled = 10;
  static constexpr int kLargestPooled = 32;
  static constexpr size_t kFirstCommit = 64 * 1024;
  static constexpr size_t kLargestCommit = 2 * 1024 * 1024;
  static constexpr unsigned int kMaxLarge = 1U << 27;
  static constexpr unsigned long long kInPlaceBytes = 1ULL << 34;
  static constexpr size_t kHugePage = 2 * 1024 * 1024;
  // Huge pages, like every speed trick of this stand-in, go with the engine's hints.
  static constexpr bool kHugePagesAdvised = MORPLATFORM_HINTS != 0;

  static void AdviseHugePages(void* p, size_t bytes) {
#if MORPLATFORM_HINTS && defined(MADV_HUGEPAGE)
    madvise(p, bytes, MADV_HUGEPAGE);  // advice only: its result changes nothing here
#else
    (void)p;
    (void)bytes;
#endif
  }

  struct FreeBlock {
    FreeBlock* pNext;
  };
  struct Pool {
    FreeBlock* pFree[kClasses];
    unsigned char* pCarve[kClasses];      // the next block never handed out
    unsigned char* pCommitted[kClasses];  // the end of what is committed of the class's GiB
    size_t commitStep[kClasses];
    unsigned int largeCount;  // records in use or on the free list
    unsigned int largeCapacity;
    unsigned int largeFree;         // 1 + the index of the first free record, 0 for none
    unsigned long long limitBytes;  // what a class may carve from, 0 for all of its space
    bool slabsRefused;              // the reservation was refused: every class counts as full
    bool commitRefused[kClasses];   // committing more of the class was refused: it is full
  };
  // Zero-initialised before any code runs: no order of initialisation to worry about.
  static Pool pool;

  static Regions& R() { return MORRawCollPV::_regions; }

  // The first block of class `c`'s free list, taken off it. REQUIRES: the list holds one.
  static void** PopFree(int c) {
    FreeBlock* const pBlock = pool.pFree[c];
    MORPLATFORM_UNPOISON(pBlock, BlockBytes(c));
    FreeBlock* const pNext = pBlock->pNext;
    pool.pFree[c] = pNext;
    // The next block of this class is read (for its successor) and written by a later take,
    // which then does not wait for memory: blocks freed by a teardown lie anywhere. Off with
    // the engine's hints (MORPLATFORM_HINTS=0), like every speed trick of this stand-in.
#if MORPLATFORM_HINTS && (defined(__GNUC__) || defined(__clang__))
    __builtin_prefetch(pNext, 1);
#endif
    return reinterpret_cast<void**>(pBlock);
  }
  static size_t BlockBytes(int c) { return static_cast<size_t>(R().slotsOfClass[c]) * 8; }
  static unsigned int WordOf(void** pSlots) {
    return static_cast<unsigned int>((reinterpret_cast<unsigned char*>(pSlots) - R().pSlabs) / 2);
  }

  // The smallest class holding `capacity` slots, 1 <= capacity <= kLargestPooled.
  static int ClassFor(int capacity) {
    int c = 1;
    while (R().slotsOfClass[c] < capacity) ++c;
    return c;
  }

  // Whether reserving `bytes` of address space ahead would take more than a quarter of a finite
  // address-space limit (ulimit -v, as batch schedulers set): the slabs then leave that space
  // to the rest of the process, and every collection takes heap blocks, as when the reservation
  // is refused.
  static bool CrowdsAddressSpace(unsigned long long bytes) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
    return bytes > static_cast<unsigned long long>(limit.rlim_cur) / 4;
  }

  // The slabs, reserved on first use; null once the reservation was refused. They start on a
  // huge page boundary (the reservation has a huge page to spare), and the kernel is asked to
  // back them with huge pages: blocks are read at random, and over hundreds of megabytes small
  // pages cost an address translation miss on nearly every read.
  static unsigned char* Slabs() {
    if (R().pSlabs != nullptr || pool.slabsRefused) return R().pSlabs;
    if (CrowdsAddressSpace(kClasses * kClassBytes + kHugePage)) {
      pool.slabsRefused = true;
      return nullptr;
    }
    void* p = mmap(nullptr, kClasses * kClassBytes + kHugePage, PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
      pool.slabsRefused = true;
      return nullptr;
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(p);
    unsigned char* const pSlabs =
        reinterpret_cast<unsigned char*>((address + kHugePage - 1) / kHugePage * kHugePage);
    AdviseHugePages(pSlabs, kClasses * kClassBytes);
    R().pSlabs = pSlabs;
    return R().pSlabs;
  }

  // Where committing ends, from `pTo` on: from the first huge page of a class on, on a huge page
  // boundary, so that every huge page carved from is whole.
  static unsigned char* CommitEnd(unsigned char* pTo, unsigned char* pClass) {
    if (!kHugePagesAdvised || pTo - pClass < static_cast<ptrdiff_t>(kHugePage)) return pTo;
    const uintptr_t address = reinterpret_cast<uintptr_t>(pTo);
    return reinterpret_cast<unsigned char*>((address + kHugePage - 1) / kHugePage * kHugePage);
  }

  // Commits more of class `c`'s space so that `bytes` more can be carved; false when it is full.
  [[gnu::noinline]] static bool Commit(int c, size_t bytes) {
    if (pool.commitRefused[c]) return false;
    unsigned char* const pSlabs = Slabs();
    if (pSlabs == nullptr) return false;
    unsigned char* const pClass = pSlabs + c * kClassBytes;
    if (pool.pCarve[c] == nullptr) pool.pCarve[c] = pool.pCommitted[c] = pClass;
    const unsigned long long usable =
        pool.limitBytes != 0 && pool.limitBytes < kClassBytes ? pool.limitBytes : kClassBytes;
    unsigned char* const pEnd = pClass + usable;
    if (pool.pCarve[c] + bytes > pEnd) return false;
    size_t step = pool.commitStep[c] == 0 ? kFirstCommit : 2 * pool.commitStep[c];
    if (step > kLargestCommit) step = kLargestCommit;
    unsigned char* pTo = CommitEnd(pool.pCommitted[c] + step, pClass);
    if (pTo > pEnd) pTo = pEnd;
    if (pTo <= pool.pCommitted[c]) return false;
    if (mprotect(pool.pCommitted[c], pTo - pool.pCommitted[c], PROT_READ | PROT_WRITE) != 0) {
      pool.commitRefused[c] = true;
      return false;
    }
    MORPLATFORM_POISON(pool.pCommitted[c], pTo - pool.pCommitted[c]);
    pool.commitStep[c] = step;
    pool.pCommitted[c] = pTo;
    return true;
  }

  // A block of class `c`, or null when the class's space is full.
  static void** TakeBlock(int c) {
    if (pool.pFree[c] != nullptr) return PopFree(c);
    const size_t bytes = BlockBytes(c);
    if (pool.pCarve[c] == nullptr || pool.pCarve[c] + bytes > pool.pCommitted[c]) {
      if (!Commit(c, bytes)) return nullptr;
    }
    void** const pSlots = reinterpret_cast<void**>(pool.pCarve[c]);
    pool.pCarve[c] += bytes;
    MORPLATFORM_UNPOISON(pSlots, bytes);
    return pSlots;
  }

  static void GiveBlock(void** pSlots, int c) {
    FreeBlock* const pBlock = reinterpret_cast<FreeBlock*>(pSlots);
    pBlock->pNext = pool.pFree[c];
    pool.pFree[c] = pBlock;
    MORPLATFORM_POISON(pBlock, BlockBytes(c));
  }

  // Room for one more large record. The table is replaced by one twice its size, on the heap
  // (where a leak checker sees the blocks it names).
  static void ReserveLargeRecord() {
    if (pool.largeFree != 0 || pool.largeCount < pool.largeCapacity) return;
    if (pool.largeCount == kMaxLarge) throw std::bad_alloc();
    const unsigned int capacity = pool.largeCapacity == 0 ? 64 : 2 * pool.largeCapacity;
    MORRawCollPV::LargeRecord* const pTable = static_cast<MORRawCollPV::LargeRecord*>(
        ::operator new(capacity * sizeof(MORRawCollPV::LargeRecord)));
    if (pool.largeCount != 0)
      std::memcpy(pTable, R().pLarge, pool.largeCount * sizeof(MORRawCollPV::LargeRecord));
    ::operator delete(R().pLarge);
    R().pLarge = pTable;
    pool.largeCapacity = capacity;
  }

  // The word of a new large block of `capacity` slots.
  static unsigned int NewLarge(int capacity) {
    ReserveLargeRecord();
    void** const pSlots =
        static_cast<void**>(::operator new(static_cast<size_t>(capacity) * sizeof(void*)));
    unsigned int index;
    if (pool.largeFree != 0) {
      index = pool.largeFree - 1;
      pool.largeFree = R().pLarge[index].nextFree;
    } else {
      index = pool.largeCount++;
    }
    R().pLarge[index] = MORRawCollPV::LargeRecord{pSlots, capacity, 0};
    return index << 2 | 2;
  }

  static MORRawCollPV::LargeRecord& Large(unsigned int word) { return R().pLarge[word >> 2]; }

  // The word of new storage for at least `capacity` (>= 1) slots; `capacity` becomes what it
  // holds.
  static unsigned int Allocate(int& capacity) {
    if (capacity <= kLargestPooled) {
      const int c = ClassFor(capacity);
      if (void** pSlots = TakeBlock(c)) {
        capacity = R().slotsOfClass[c];
        return WordOf(pSlots);
      }
    }
    return NewLarge(capacity);
  }

  static void Release(unsigned int word) {
    if ((word & 2) == 0) {
      GiveBlock(MORRawCollPV::Slots(word), static_cast<int>(word >> MORRawCollPV::kClassShift));
      return;
    }
    MORRawCollPV::LargeRecord& record = Large(word);
    ::operator delete(record.pSlots);
    record.pSlots = nullptr;
    record.nextFree = pool.largeFree;
    pool.largeFree = (word >> 2) + 1;
  }

  // The capacity after growth from `capacity`: one slot, then each pooled size (most lists hold
  // two or three entries), then doubling.
  static int Grown(int capacity) {
    if (capacity == 0) return 1;
    if (capacity < kLargestPooled) return R().slotsOfClass[ClassFor(capacity + 1)];
    if (capacity > 0x1FFFFFFF) throw std::bad_alloc();
    return 2 * capacity;
  }

  // Sets the base of elements held in place around `p`, the first pointer that could be held
  // there, if none is set yet.
  static void SetInPlaceBase(void* p) {
    if (R().inPlaceBase != 1ULL << 63) return;
    const unsigned long long address = reinterpret_cast<unsigned long long>(p);
    if (address == 0 || (address & 7) != 0) return;
    R().inPlaceBase = address < kInPlaceBytes / 2 ? 0 : address - kInPlaceBytes / 2;
  }
};

MORRawCollPVSlabs::Pool MORRawCollPVSlabs::pool;

void MORRawCollPV::ReleaseStorage(unsigned int word) { MORRawCollPVSlabs::Release(word); }

int MORRawCollPV::Capacity() const {
  if (_word == 0) return 0;
  if ((_word & 1) != 0) return 1;
  if ((_word & 2) != 0) return MORRawCollPVSlabs::Large(_word).capacity;
  return _regions.slotsOfClass[_word >> kClassShift];
}

void MORRawCollPV::Reserve(int capacity) { _word = MORRawCollPVSlabs::Allocate(capacity); }

void MORRawCollPV::Regrow(int capacity) {
  const unsigned int word = MORRawCollPVSlabs::Allocate(capacity);
  void* single;
  const void* const* pFrom = Read(single);
  if (_size > 0) std::memcpy(Elements(word), pFrom, static_cast<size_t>(_size) * sizeof(void*));
  if (HoldsBlock(_word)) ReleaseStorage(_word);
  _word = word;
}

// The append that the inline one leaves: to an empty collection whose element cannot be held in
// place (or before the base is set), and to a full one. The commonest growths, from the
// element in place to a block of two and from a full pooled block to the next class, take a
// block from the free list of that class here, with few registers to save, or carve one in
// GrowInto; the rest in AppendSlow.
int MORRawCollPV::AppendOutOfLine(void* p) {
  const unsigned int word = _word;
  const int size = _size;
  if ((word & 1) != 0) {
    if (size != 1) return AppendSlow(p);
    if (MORRawCollPVSlabs::pool.pFree[2] == nullptr) return GrowInto(p, 2);
    void** const pSlots = MORRawCollPVSlabs::PopFree(2);
    pSlots[0] = FromPlace(word);
    pSlots[1] = p;
    _word = MORRawCollPVSlabs::WordOf(pSlots);
    return _size = 2;
  }
  const unsigned int c = word >> kClassShift;
  if (word == 0 || (word & 2) != 0 || c >= MORRawCollPVSlabs::kLastPooled ||
      size != _regions.slotsOfClass[c])
    return AppendSlow(p);
  if (MORRawCollPVSlabs::pool.pFree[c + 1] == nullptr) return GrowInto(p, static_cast<int>(c) + 1);
  void** const pSlots = MORRawCollPVSlabs::PopFree(static_cast<int>(c) + 1);
  void** const pOld = Slots(word);
  MORCopyFewSlots(pSlots, pOld, size);
  pSlots[size] = p;
  MORRawCollPVSlabs::GiveBlock(pOld, static_cast<int>(c));
  _word = MORRawCollPVSlabs::WordOf(pSlots);
  return _size = size + 1;
}

int MORRawCollPV::GrowInto(void* p, int sizeClass) {
  void** const pSlots = MORRawCollPVSlabs::TakeBlock(sizeClass);
  if (pSlots == nullptr) return AppendSlow(p);
  void* single;
  MORCopyFewSlots(pSlots, Read(single), _size);
  if (HoldsBlock(_word)) ReleaseStorage(_word);
  _word = MORRawCollPVSlabs::WordOf(pSlots);
  pSlots[_size] = p;
  return ++_size;
}

int MORRawCollPV::AppendSlow(void* p) {
  const unsigned int word = _word;
  int next = 1;  // the class to move to
  if (!HoldsBlock(word)) {
    if (_size == 0) {
      MORRawCollPVSlabs::SetInPlaceBase(p);
      if (InPlace(p, _word)) return _size = 1;
      _word = 0;
    } else {
      next = 2;
    }
  } else {
    const unsigned int c = word >> kClassShift;
    const bool large = (word & 2) != 0;
    const int capacity = large ? MORRawCollPVSlabs::Large(word).capacity : _regions.slotsOfClass[c];
    if (_size < capacity) {
      Elements(word)[_size] = p;
      return ++_size;
    }
    next = static_cast<int>(c) + 1;
    if (large || c >= MORRawCollPVSlabs::kLastPooled) {
      Regrow(MORRawCollPVSlabs::Grown(capacity));
      Elements(_word)[_size] = p;
      return ++_size;
    }
  }
  void** const pSlots = MORRawCollPVSlabs::TakeBlock(next);
  if (pSlots == nullptr) {
    Regrow(_regions.slotsOfClass[next]);
  } else {
    void* single;
    MORCopyFewSlots(pSlots, Read(single), _size);
    if (HoldsBlock(_word)) ReleaseStorage(_word);
    _word = MORRawCollPVSlabs::WordOf(pSlots);
  }
  Elements(_word)[_size] = p;
  return ++_size;
}

void MORRawCollPV::MoveToBlock() {
  void* const element = FromPlace(_word);
  int capacity = 1;
  _word = MORRawCollPVSlabs::Allocate(capacity);
  Elements(_word)[0] = element;
}

MORRawCollPV::MORRawCollPV(const MORRawCollPV& other) : _size(0), _word(0) {
  if (other._size == 0) return;
  void* single;
  void* const* pFrom = other.Read(single);
  unsigned int word;
  if (other._size == 1 && InPlace(pFrom[0], word)) {
    _word = word;
  } else {
    int capacity = other._size;
    _word = MORRawCollPVSlabs::Allocate(capacity);
    std::memcpy(Elements(_word), pFrom, static_cast<size_t>(other._size) * sizeof(void*));
  }
  _size = other._size;
}

MORRawCollPV& MORRawCollPV::operator=(const MORRawCollPV& other) {
  if (this == &other) return *this;
  void* single;
  void* const* pFrom = other.Read(single);
  const int count = other._size;
  unsigned int word;
  if (HoldsBlock(_word) && count <= Capacity()) {
    // The storage held is kept.
  } else if (count == 0) {
    // Nothing to hold.
  } else if (count == 1 && InPlace(pFrom[0], word)) {
    if (HoldsBlock(_word)) ReleaseStorage(_word);
    _word = word;
    _size = 1;
    return *this;
  } else {
    int capacity = count;
    word = MORRawCollPVSlabs::Allocate(capacity);
    if (HoldsBlock(_word)) ReleaseStorage(_word);
    _word = word;
  }
  if (count > 0) std::memcpy(Elements(_word), pFrom, static_cast<size_t>(count) * sizeof(void*));
  _size = count;
  return *this;
}

int MORRawCollPV::Locate(void* p, int from) const {
  void* single;
  void* const* pData = Read(single);
  for (int i = from < 1 ? 1 : from; i <= _size; ++i)
    if (pData[i - 1] == p) return i;
  return 0;
}

int MORRawCollPV::operator!=(const MORRawCollPV& other) const {
  if (_size != other._size) return 1;
  if (_size == 0) return 0;
  void* mine;
  void* theirs;
  return std::memcmp(Read(mine), other.Read(theirs), static_cast<size_t>(_size) * sizeof(void*)) !=
         0;
}

int MORRawCollPV::RemovePosition(int position, unsigned int count) {
  if (position < 1 || position > _size || count == 0) return 0;
  const int available = _size - position + 1;
  const int removed =
      count < static_cast<unsigned int>(available) ? static_cast<int>(count) : available;
  if ((_word & 1) == 0) {
    void** pData = Elements(_word);
    std::memmove(pData + position - 1, pData + position - 1 + removed,
                 static_cast<size_t>(_size - (position - 1) - removed) * sizeof(void*));
  }
  _size -= removed;
  return removed;
}

void MORRawCollPV::GetInPlaceRegion(unsigned long long& base, unsigned long long& bytes) {
  const bool set = _regions.inPlaceBase != 1ULL << 63;
  base = set ? _regions.inPlaceBase : 0;
  bytes = set ? MORRawCollPVSlabs::kInPlaceBytes : 0;
}

void MORRawCollPV::LimitSlabBytesPerClass(unsigned long long bytes) {
  // Whole pages, as the space is committed.
  MORRawCollPVSlabs::pool.limitBytes = (bytes + 4095) / 4096 * 4096;
}

#endif
