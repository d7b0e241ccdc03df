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
