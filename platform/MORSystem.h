// System library of the platform: the untyped pointer collection MORRawCollPV, binary values
// (MORDbBinary) and trace channels (MORTrace). Collections are 1-based; an access outside
// 1..count is a contract violation and stops the process with a message.
#pragma once

#include <cstring>
#include <string>

#include "MORPlatformExport.h"
#include "MORStrings.h"

namespace MORCollec {
// What RemoveAll does with the storage: keep it for reuse (0), or give it back (1).
enum MemoryHandling {
#if !defined(MORPLATFORM_CONTRACT_ONLY)
  KeepMemory = 0,
  ReleaseMemory = 1
#endif
};
}  // namespace MORCollec

// Stops the process after a broken collection contract (an index outside the collection).
[[noreturn]] MORPLATFORM_API void MORCollecIndexOutOfRange(const char* collection, int position,
                                                           int count);

#ifndef MORPLATFORM_COMPACT_LISTS
#define MORPLATFORM_COMPACT_LISTS 1
#endif

#if MORPLATFORM_COMPACT_LISTS
// A collection is 16 bytes: the element count and one 32-bit word that says where the elements
// are. An odd word is the one element itself, held in place as its distance from a process-wide
// base (pointers to the heap where the first such element lay, 8-byte aligned, within 16 GiB);
// a non-zero word whose two low bits are clear names a block of slots in the process's slabs,
// whose size class, and so whose capacity, the word's top four bits give; a word ending in binary
// 10 names the record of a large collection's heap block and its capacity; 0 is no storage. Any
// other single pointer (null, one far from the base, one not aligned) goes to a block of one
// slot.
class MORPLATFORM_API MORRawCollPV {
 public:
  // `initialSize` is the number of slots reserved; the collection starts empty.
  explicit MORRawCollPV(int initialSize = 0) : _size(0), _word(0) {
    if (initialSize > 1) Reserve(initialSize);
  }
  MORRawCollPV(const MORRawCollPV& other);
  MORRawCollPV& operator=(const MORRawCollPV& other);
  virtual ~MORRawCollPV() {
    if (HoldsBlock(_word)) ReleaseStorage(_word);
  }

  // Adds `p` (null included) after all earlier elements; returns its position.
  int Append(void* p) {
    const unsigned int word = _word;
    if (word == 0) {
      if (InPlace(p, _word)) return _size = 1;
    } else if ((word & 3) == 0) {
      if (_size < _regions.slotsOfClass[word >> kClassShift]) {
        Slots(word)[_size] = p;
        return ++_size;
      }
    } else if ((word & 1) == 0) {
      const LargeRecord& record = _regions.pLarge[word >> 2];
      if (_size < record.capacity) {
        record.pSlots[_size] = p;
        return ++_size;
      }
    }
    return AppendOutOfLine(p);
  }
  // The slot of an element held in place moves to a block of one slot first.
  void*& operator[](int position) {
    if (position < 1 || position > _size) MORCollecIndexOutOfRange("MORRawCollPV", position, _size);
    if ((_word & 1) != 0) MoveToBlock();
    return Elements(_word)[position - 1];
  }
  void* operator[](int position) const {
    if (position < 1 || position > _size) MORCollecIndexOutOfRange("MORRawCollPV", position, _size);
    const unsigned int word = _word;
    if ((word & 3) == 0) return Slots(word)[position - 1];
    if ((word & 1) != 0) return FromPlace(word);
    return LargeSlots(word)[position - 1];
  }
  // 1-based position of the first element equal to `p` at or after `from`, 0 when absent.
  int Locate(void* p, int from) const;
  // Handling 1 (release) gives the storage back; any other keeps it.
  void RemoveAll(MORCollec::MemoryHandling handling) {
    _size = 0;
    if (handling != static_cast<MORCollec::MemoryHandling>(1)) return;
    if (HoldsBlock(_word)) ReleaseStorage(_word);
    _word = 0;
  }
  // Non-zero unless both hold the same pointers in the same order.
  int operator!=(const MORRawCollPV& other) const;
  // Removes the first element equal to `p`; returns its former position, 0 when absent.
  int RemoveValue(void* p);
  // Removes up to `count` elements from `position` on; returns how many were removed.
  int RemovePosition(int position, unsigned int count);
  void RemovePosition(int position);

  // The element count. Lists built on this collection and their callers read it directly.
  int _size;

#if !defined(MORPLATFORM_CONTRACT_ONLY)
  // The addresses whose pointers a collection of one element holds in place, from `base` on for
  // `bytes`; none (0 bytes) until a collection first held one. For the tests of both encodings.
  static void GetInPlaceRegion(unsigned long long& base, unsigned long long& bytes);
  // Lets each size class carve blocks only from the first `bytes` of its space (0: all of it),
  // so that tests reach what happens when a class is full. Blocks already carved stay valid.
  static void LimitSlabBytesPerClass(unsigned long long bytes);
#endif

 private:
  friend struct MORPlatformHintsAccess;

  friend struct MORRawCollPVSlabs;

  // The heap block of a collection above the pooled sizes.
  struct LargeRecord {
    void** pSlots;
    int capacity;
    unsigned int nextFree;  // while free: 1 + the index of the next free record, 0 for none
  };
  // Where words point, in one cache line: the base of elements held in place, the slabs of
  // blocks, the records of large collections and the slots of each size class (0 for no class
  // and for the large class). The bases are set once, when first needed.
  struct alignas(64) Regions {
    unsigned long long inPlaceBase;  // 1 << 63 until set: then no pointer is held in place
    unsigned char* pSlabs;           // 8 GiB of address space, 512 MiB a size class
    LargeRecord* pLarge;
    unsigned char slotsOfClass[16];
  };
  static Regions _regions;

  static constexpr int kClassShift = 28;
  // The bits of an element's distance from the base that must be clear for it to be held in
  // place: it is 8-byte aligned and below 16 GiB.
  static constexpr unsigned long long kOutOfPlace = ~((1ULL << 34) - 1) | 7;

  static bool HoldsBlock(unsigned int word) { return (word & 1) == 0 && word != 0; }
  // The word holding `p` in place, stored in `word`; false, storing nothing, when it cannot.
  static bool InPlace(void* p, unsigned int& word) {
    const unsigned long long distance =
        reinterpret_cast<unsigned long long>(p) - _regions.inPlaceBase;
    if ((distance & kOutOfPlace) != 0) return false;
    word = static_cast<unsigned int>(distance >> 2) | 1;
    return true;
  }
  static void* FromPlace(unsigned int word) {
    return reinterpret_cast<void*>(_regions.inPlaceBase +
                                   (static_cast<unsigned long long>(word) >> 1 << 3));
  }
  // The slots of the pooled block that `word` names.
  static void** Slots(unsigned int word) {
    return reinterpret_cast<void**>(_regions.pSlabs + static_cast<unsigned long long>(word) * 2);
  }
  // The slots of the block that even non-zero `word` names, pooled or large.
  static void** Elements(unsigned int word) {
    if ((word & 2) != 0) return LargeSlots(word);
    return Slots(word);
  }
  // Read inline, with no call, so that a loop over the elements stays free of calls.
  static void** LargeSlots(unsigned int word) { return _regions.pLarge[word >> 2].pSlots; }

  // The elements to read, `single` holding the element held in place.
  void* const* Read(void*& single) const {
    if ((_word & 1) == 0) return Elements(_word);
    single = FromPlace(_word);
    return &single;
  }
  int Capacity() const;
  // Storage for `capacity` slots of an empty collection that has none.
  void Reserve(int capacity);
  int AppendOutOfLine(void* p);
  // Moves a full collection (or one element in place) to a new block of `sizeClass`, then
  // appends.
  [[gnu::noinline]] int GrowInto(void* p, int sizeClass);
  [[gnu::noinline]] int AppendSlow(void* p);
  void MoveToBlock();
  // Moves the elements to a block of at least `capacity` slots, the old storage given back.
  void Regrow(int capacity);
  static void ReleaseStorage(unsigned int word);

  unsigned int _word;
};

#else
// A collection of one element keeps it in place of the storage pointer, so the many lists of
// a single entry cost no allocation.
class MORPLATFORM_API MORRawCollPV {
 public:
  // `initialSize` is the number of slots reserved; the collection starts empty.
  explicit MORRawCollPV(int initialSize = 0) : _size(0), _capacity(0) {
    _storage.heap = nullptr;
    if (initialSize > 0) Reserve(initialSize);
  }
  MORRawCollPV(const MORRawCollPV& other);
  MORRawCollPV& operator=(const MORRawCollPV& other);
  virtual ~MORRawCollPV() { ReleaseHeap(); }

  // Adds `p` (null included) after all earlier elements; returns its position.
  int Append(void* p) {
    if (_size == _capacity) Grow();
    if (_capacity == 1) {
      _storage.single = p;
    } else {
      _storage.heap[_size] = p;
    }
    return ++_size;
  }
  void*& operator[](int position) {
    if (position < 1 || position > _size) MORCollecIndexOutOfRange("MORRawCollPV", position, _size);
    return _capacity == 1 ? _storage.single : _storage.heap[position - 1];
  }
  void* operator[](int position) const {
    if (position < 1 || position > _size) MORCollecIndexOutOfRange("MORRawCollPV", position, _size);
    return _capacity == 1 ? _storage.single : _storage.heap[position - 1];
  }
  // 1-based position of the first element equal to `p` at or after `from`, 0 when absent.
  int Locate(void* p, int from) const;
  // Handling 1 (release) gives the storage back; any other keeps it. Most collections hold
  // none or one element in place: only storage on the heap is given back out of line.
  void RemoveAll(MORCollec::MemoryHandling handling) {
    _size = 0;
    if (handling != static_cast<MORCollec::MemoryHandling>(1)) return;
    ReleaseHeap();
    _storage.heap = nullptr;
    _capacity = 0;
  }
  // Non-zero unless both hold the same pointers in the same order.
  int operator!=(const MORRawCollPV& other) const;
  // Removes the first element equal to `p`; returns its former position, 0 when absent.
  int RemoveValue(void* p);
  // Removes up to `count` elements from `position` on; returns how many were removed.
  int RemovePosition(int position, unsigned int count);
  void RemovePosition(int position);

  // The element count. Lists built on this collection and their callers read it directly.
  int _size;

#if !defined(MORPLATFORM_CONTRACT_ONLY)
  // The addresses whose pointers a collection of one element holds in place: all of them.
  static void GetInPlaceRegion(unsigned long long& base, unsigned long long& bytes);
  // Nothing: this layout has no slabs.
  static void LimitSlabBytesPerClass(unsigned long long) {}
#endif

 private:
  friend struct MORPlatformHintsAccess;

  // The elements: in place while the capacity is 1, else on the heap.
  void** Data() { return _capacity == 1 ? &_storage.single : _storage.heap; }
  void* const* Data() const { return _capacity == 1 ? &_storage.single : _storage.heap; }

  int _capacity;
  union Storage {
    void** heap;   // capacity 0 (null) or at least 2
    void* single;  // capacity 1
  } _storage;

  // Storage for `capacity` slots of an empty collection that has none.
  void Reserve(int capacity);
  // Room for one more element: in place for the first, out of line beyond it. The slot in place
  // is left for the caller to fill.
  void Grow() {
    if (_capacity == 0) {
      _capacity = 1;
      return;
    }
    GrowHeap();
  }
  void GrowHeap();
  void GrowBlock();
  void GrowLarge();
  void ReleaseHeap() {
    if (_capacity >= 2) ReleasePointers(_storage.heap, _capacity);
  }
  static void ReleasePointers(void** pData, int capacity);
};

#endif

#if !defined(MORPLATFORM_CONTRACT_ONLY)
// Writes the 8 bytes of `value` at `p`, most significant first.
inline void MORPlatformStoreBigEndian(unsigned char* p, unsigned long long value) {
#if (defined(__GNUC__) || defined(__clang__)) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  value = __builtin_bswap64(value);
  std::memcpy(p, &value, sizeof value);
#else
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(value >> (56 - 8 * i));
#endif
}
#endif

// A binary value: the marshalled form of an identifier, among others.
class MORPLATFORM_API MORDbBinary {
 public:
  // A value of `length` zero bytes.
  explicit MORDbBinary(short length = 0) : _pData(_inline), _length(0), _capacity(kInlineCapacity) {
    if (length > 0) Store(nullptr, static_cast<unsigned int>(length));
  }
  MORDbBinary(const MORDbBinary& other);
  MORDbBinary& operator=(const MORDbBinary& other);
  ~MORDbBinary() {
    if (_pData != _inline) delete[] _pData;
  }

  // The bytes as upper-case hexadecimal text, two digits a byte.
  MORUnicodeString GetHexaValue() const;
#if !defined(MORPLATFORM_CONTRACT_ONLY)
  void SetValue(const void* bytes, unsigned int length) { Store(bytes, length); }
  // SetValue when the bytes fit the storage held; false, changing nothing, when they do not.
  bool SetValueInPlace(const void* bytes, unsigned int length) {
    if (length > _capacity) return false;
    std::memmove(_pData, bytes, length);
    _length = length;
    return true;
  }
  unsigned int GetLength() const { return _length; }
  // Bytes that fit the storage held, without reallocation.
  unsigned int GetCapacity() const { return _capacity; }
  const unsigned char* GetData() const { return _pData; }
  // Replaces the value with the 16 bytes that `high` then `low` give, most significant first:
  // the marshalled form of an identifier.
  void SetValue16(unsigned long long high, unsigned long long low) {
    if (_capacity < 16) Reallocate(16);
    MORPlatformStoreBigEndian(_pData, high);
    MORPlatformStoreBigEndian(_pData + 8, low);
    _length = 16;
  }
  // SetValue16 when 16 bytes fit the storage held; false, changing nothing, when they do not.
  bool SetValue16InPlace(unsigned long long high, unsigned long long low) {
    if (_capacity < 16) return false;
    SetValue16WithinCapacity(high, low);
    return true;
  }
  // SetValue16, REQUIRES: GetCapacity() >= 16.
  void SetValue16WithinCapacity(unsigned long long high, unsigned long long low) {
    unsigned char bytes[16];
    MORPlatformStoreBigEndian(bytes, high);
    MORPlatformStoreBigEndian(bytes + 8, low);
    std::memcpy(_pData, bytes, sizeof bytes);
    _length = 16;
  }
  // SetValue of two bytes, REQUIRES: GetCapacity() >= 2.
  void SetValue2WithinCapacity(const unsigned char bytes[2]) {
    std::memcpy(_pData, bytes, 2);
    _length = 2;
  }
#endif

 private:
  static constexpr unsigned int kInlineCapacity = 32;
  // Bytes null: zeros. Values that fit the storage already held are copied in place.
  void Store(const void* bytes, unsigned int length) {
    if (length > _capacity) Reallocate(length);
    if (bytes != nullptr) {
      std::memmove(_pData, bytes, length);
    } else if (length > 0) {
      std::memset(_pData, 0, length);
    }
    _length = length;
  }
  // Room for `length` bytes; the value held is lost.
  void Reallocate(unsigned int length);
  unsigned char* _pData;
  unsigned int _length;
  unsigned int _capacity;
  unsigned char _inline[kInlineCapacity];
};

enum MORTraMode {
#if !defined(MORPLATFORM_CONTRACT_ONLY)
  MORTraMode_Standard = 0,
  MORTraMode_Timestamped = 1
#endif
};

// A named trace channel. It is silent unless switched on, by the host through
// MORTraceControl (MORRepository.h) or by the environment variable MOR_TRACE, which names
// channels separated by commas, or "all". A line is written as its text.
class MORPLATFORM_API MORTrace {
 public:
  MORTrace(const char* const name, const char* const description, MORTraMode mode,
           const char* const output, int size);
  ~MORTrace();
  MORTrace(const MORTrace&) = delete;
  MORTrace& operator=(const MORTrace&) = delete;

  int TraPutLN(const char* text) { return _active ? Write(text, nullptr) : 0; }
  // Writes `text` immediately followed by `number` in decimal.
  int TraPutXLN(const char* text, int number);

#if !defined(MORPLATFORM_CONTRACT_ONLY)
  const char* GetName() const;
  int IsActive() const { return _active; }
#endif

 private:
  friend struct MORTraceRegistry;
  friend struct MORPlatformHintsAccess;
  int Write(const char* text, const int* pNumber);

  unsigned char _active;
  MORTraMode _mode;
  int _size;
  std::string _name;
  std::string _description;
  std::string _output;
};
