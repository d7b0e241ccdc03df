// Collections library of the platform stand-in.
//
// The map is an open-addressing table that keeps each entry (key copy then value copy, each
// aligned to 8 bytes) in its slot, so a lookup that finds its key touches one entry. A separate
// array of control bytes, one a slot (0: empty; else 0x80 and 7 bits of the key's hash), is
// probed first, linearly, so that slots of other keys are rarely read. The table is kept at most
// 3/4 full and entries are never removed one by one, so no slot is ever a tombstone. The slots
// are also listed in insertion order: iteration and regrowth follow it, so walking the values
// touches the objects they point to in the order they were made.
#include "MORCollections.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "MORPlatformHints.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

[[noreturn]] void ContractViolation(const char* what) {
  std::fprintf(stderr, "MOROmxBaseMap: %s\n", what);
  std::abort();
}

size_t Align8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

// Large tables are read at random: ask for huge pages where the system grants them on request,
// so that lookups do not also miss the address translation cache. Only a hint.
void* AllocateTable(size_t bytes) {
  void* p = ::operator new(bytes);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = static_cast<uintptr_t>(2) << 20;
  if (bytes >= 2 * kHuge) {
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
#endif
  return p;
}

class NaiveManager final : public MOROmxCollecManager {
 public:
  unsigned int ElementSize() const override { return sizeof(void*); }
  unsigned long long Hash(const void* element) const override {
    uintptr_t p;
    std::memcpy(&p, element, sizeof p);
    unsigned long long h = static_cast<unsigned long long>(p) * 0x9E3779B97F4A7C15ULL;
    return h ^ (h >> 29);
  }
  int Equal(const void* a, const void* b) const override {
    return std::memcmp(a, b, sizeof(void*)) == 0;
  }
  void Copy(void* target, const void* source) const override {
    std::memcpy(target, source, sizeof(void*));
  }
  void Destroy(void*) const override {}
};

}  // namespace

MOROmxCollecManager& naive_manager() {
  static NaiveManager manager;
  return manager;
}

class MOROmxBaseMapLetter {
 public:
  MOROmxBaseMapLetter(MOROmxCollecManagerFunction keyFunction,
                      MOROmxCollecManagerFunction valueFunction, unsigned int keySize,
                      unsigned int valueSize)
      : keyFunction(keyFunction),
        valueFunction(valueFunction),
        keyManager(keyFunction()),
        valueManager(valueFunction()),
        declaredKeySize(keySize),
        declaredValueSize(valueSize),
        keyBytes(Align8(keyManager.ElementSize())),
        stride(keyBytes + Align8(valueManager.ElementSize())) {}

  ~MOROmxBaseMapLetter() { Clear(); }

  void Check(const MOROmxMapContext& context) const {
    if (context._keyManager != keyFunction || context._valueManager != valueFunction)
      ContractViolation("context built with other element managers than the map");
    if (context._size != declaredKeySize) ContractViolation("context size differs from the map's");
  }

  static uint8_t Tag(unsigned long long hash) { return static_cast<uint8_t>(0x80 | (hash >> 57)); }
  unsigned char* Slot(size_t index) const { return entries + index * stride; }

  // The slot holding a key equal to `pKey`, or -1; `empty` receives the empty slot where the
  // search ended (where an insertion would go).
  long Find(const void* pKey, unsigned long long hash, size_t& empty) const {
    if (slotCount == 0) return -1;
    const uint8_t tag = Tag(hash);
    const size_t mask = slotCount - 1;
    for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
      const uint8_t control = controls[i];
      if (control == 0) {
        empty = i;
        return -1;
      }
      if (control == tag && keyManager.Equal(Slot(i), pKey)) return static_cast<long>(i);
    }
  }

  // Grows the table so that `wanted` entries keep it at most 3/4 full. Allocates before it
  // changes anything; the entries are copied over through the element managers.
  void Reserve(size_t wanted) {
    if (wanted * 4 <= slotCount * 3) return;
    if (wanted > 0xFFFFFFFFu) throw std::bad_alloc();
    size_t newCount = slotCount < 16 ? 16 : slotCount * 2;
    while (wanted * 4 > newCount * 3) newCount *= 2;
    Table table;
    table.entries = static_cast<unsigned char*>(AllocateTable(newCount * stride));
    table.controls = static_cast<uint8_t*>(AllocateTable(newCount));
    table.order = static_cast<uint32_t*>(AllocateTable((newCount / 4) * 3 * sizeof(uint32_t)));
    std::memset(table.controls, 0, newCount);
    const size_t mask = newCount - 1;
    for (size_t n = 0; n < count; ++n) {
      const unsigned char* pFrom = Slot(order[n]);
      const unsigned long long hash = keyManager.Hash(pFrom);
      size_t i = static_cast<size_t>(hash) & mask;
      while (table.controls[i] != 0) i = (i + 1) & mask;
      table.controls[i] = Tag(hash);
      keyManager.Copy(table.entries + i * stride, pFrom);
      valueManager.Copy(table.entries + i * stride + keyBytes, pFrom + keyBytes);
      table.order[n] = static_cast<uint32_t>(i);
    }
    DestroyEntries();
    std::swap(entries, table.entries);
    std::swap(controls, table.controls);
    std::swap(order, table.order);
    slotCount = newCount;
  }

  void DestroyEntries() {
    for (size_t n = 0; n < count; ++n) {
      keyManager.Destroy(Slot(order[n]));
      valueManager.Destroy(Slot(order[n]) + keyBytes);
    }
  }

  void Clear() {
    DestroyEntries();
    ::operator delete(entries);
    ::operator delete(controls);
    ::operator delete(order);
    entries = nullptr;
    controls = nullptr;
    order = nullptr;
    slotCount = 0;
    count = 0;
  }

  // The arrays of a table being built; released unless they were handed over.
  struct Table {
    unsigned char* entries = nullptr;
    uint8_t* controls = nullptr;
    uint32_t* order = nullptr;
    Table() = default;
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    ~Table() {
      ::operator delete(entries);
      ::operator delete(controls);
      ::operator delete(order);
    }
  };

  const MOROmxCollecManagerFunction keyFunction;
  const MOROmxCollecManagerFunction valueFunction;
  MOROmxCollecManager& keyManager;
  MOROmxCollecManager& valueManager;
  const unsigned int declaredKeySize;
  const unsigned int declaredValueSize;
  const size_t keyBytes;
  const size_t stride;
  unsigned char* entries = nullptr;
  uint8_t* controls = nullptr;
  uint32_t* order = nullptr;  // the slots of the entries, in insertion order
  size_t slotCount = 0;       // a power of two, or 0
  size_t count = 0;
};

class MOROmxMapIterContext {
 public:
  explicit MOROmxMapIterContext(MOROmxBaseMapLetter* pLetter) : pLetter(pLetter) {}
  MOROmxBaseMapLetter* pLetter;
  size_t position = 0;  // in insertion order, once placed
  bool placed = false;
};

MOROmxMapIterContext* MOROmxMapContext::new_iterator(MOROmxBaseMapLetter* pLetter) {
  if (pLetter == nullptr) ContractViolation("iterator requested without a storage object");
  return new MOROmxMapIterContext(pLetter);
}

MOROmxBaseMap::MOROmxBaseMap(MOROmxCollecManagerFunction keyManager,
                             MOROmxCollecManagerFunction valueManager, unsigned int keySize,
                             unsigned int valueSize)
    : _pLetter(new MOROmxBaseMapLetter(keyManager, valueManager, keySize, valueSize)) {}

MOROmxBaseMap::~MOROmxBaseMap() { delete _pLetter; }

void* MOROmxBaseMap::Locate(MOROmxMapContext& context, MOROmx::LocatePolicy policy) const {
  _pLetter->Check(context);
  if (policy != MOROmx::LocateExisting) ContractViolation("unsupported locate policy");
  if (context._pKey == nullptr) ContractViolation("Locate without a key");
  size_t empty = 0;
  const long slot = _pLetter->Find(context._pKey, _pLetter->keyManager.Hash(context._pKey), empty);
  return slot < 0 ? nullptr : _pLetter->Slot(static_cast<size_t>(slot)) + _pLetter->keyBytes;
}

unsigned char MOROmxBaseMap::Insert(MOROmxMapContext& context) {
  MOROmxBaseMapLetter& letter = *_pLetter;
  letter.Check(context);
  if (context._pKey == nullptr || context._pValue == nullptr)
    ContractViolation("Insert without a key or a value");
  const unsigned long long hash = letter.keyManager.Hash(context._pKey);
  size_t empty = 0;
  if (letter.Find(context._pKey, hash, empty) >= 0) return 0;
  if ((letter.count + 1) * 4 > letter.slotCount * 3) {
    letter.Reserve(letter.count + 1);
    letter.Find(context._pKey, hash, empty);
  }
  unsigned char* pSlot = letter.Slot(empty);
  letter.keyManager.Copy(pSlot, context._pKey);
  letter.valueManager.Copy(pSlot + letter.keyBytes, context._pValue);
  letter.controls[empty] = MOROmxBaseMapLetter::Tag(hash);
  letter.order[letter.count] = static_cast<uint32_t>(empty);
  ++letter.count;
  return 1;
}

void MOROmxBaseMap::RemoveAll(MOROmxMapContext& context) {
  _pLetter->Check(context);
  _pLetter->Clear();
}

int MOROmxBaseMap::Count() const { return static_cast<int>(_pLetter->count); }

MOROmxBaseMapIter::MOROmxBaseMapIter(MOROmxMapIterContext* pContext, unsigned char ownsContext)
    : _pContext(pContext), _ownsContext(ownsContext) {}

MOROmxBaseMapIter::~MOROmxBaseMapIter() {
  if (_ownsContext) delete _pContext;
}

unsigned char MOROmxBaseMapIter::Next() {
  if (_pContext == nullptr) return 0;
  const size_t position = _pContext->placed ? _pContext->position + 1 : 0;
  _pContext->placed = position < _pContext->pLetter->count;
  _pContext->position = position;
  return _pContext->placed ? 1 : 0;
}

void* MOROmxBaseMapIter::_Value() const {
  if (_pContext == nullptr || !_pContext->placed) return nullptr;
  const MOROmxBaseMapLetter& letter = *_pContext->pLetter;
  return letter.Slot(letter.order[_pContext->position]) + letter.keyBytes;
}

const void* MOROmxBaseMapIter::_Key() const {
  if (_pContext == nullptr || !_pContext->placed) return nullptr;
  const MOROmxBaseMapLetter& letter = *_pContext->pLetter;
  return letter.Slot(letter.order[_pContext->position]);
}

MOROmxBaseArray::MOROmxBaseArray(unsigned int elementSize)
    : _pData(_inline), _size(0), _capacity(0), _elementSize(elementSize == 0 ? 1 : elementSize) {
  _capacity = InlineCapacity();
}

MOROmxBaseArray::MOROmxBaseArray(const MOROmxBaseArray& other)
    : _pData(_inline), _size(0), _capacity(0), _elementSize(other._elementSize) {
  _capacity = InlineCapacity();
  Reserve(other._size);
  if (other._size > 0)
    std::memcpy(_pData, other._pData, static_cast<size_t>(other._size) * _elementSize);
  _size = other._size;
}

MOROmxBaseArray& MOROmxBaseArray::operator=(const MOROmxBaseArray& other) {
  if (this == &other) return *this;
  if (other._elementSize != _elementSize) MORCollecIndexOutOfRange("MOROmxBaseArray", 0, 0);
  if (other._size > _capacity) {
    unsigned char* pData = static_cast<unsigned char*>(
        ::operator new(static_cast<size_t>(other._size) * _elementSize));
    FreeHeap();
    _pData = pData;
    _capacity = other._size;
  }
  if (other._size > 0)
    std::memcpy(_pData, other._pData, static_cast<size_t>(other._size) * _elementSize);
  _size = other._size;
  return *this;
}

MOROmxBaseArray::~MOROmxBaseArray() { FreeHeap(); }

void MOROmxBaseArray::Reserve(int capacity) {
  if (capacity <= _capacity) return;
  unsigned char* pData =
      static_cast<unsigned char*>(::operator new(static_cast<size_t>(capacity) * _elementSize));
  if (_size > 0) std::memcpy(pData, _pData, static_cast<size_t>(_size) * _elementSize);
  FreeHeap();
  _pData = pData;
  _capacity = capacity;
}

void MOROmxBaseArray::Grow() {
  if (_capacity > 0x3FFFFFFF) throw std::bad_alloc();
  Reserve(_capacity < 4 ? 4 : _capacity * 2);
}

void MOROmxBaseArray::Clear(MORCollec::MemoryHandling handling) {
  _size = 0;
  if (handling == MORCollec::ReleaseMemory) {
    FreeHeap();
    _pData = _inline;
    _capacity = InlineCapacity();
  }
}

#if MORPLATFORM_HINTS

namespace MORPlatformHints {

void ReserveMap(MOROmxBaseMapLetter* pStorage, int entries) {
  if (pStorage == nullptr || entries <= 0) return;
  pStorage->Reserve(pStorage->count + static_cast<size_t>(entries));
}

void PrefetchLocate(const MOROmxBaseMapLetter* pStorage, const MOROmxMapContext& context) {
  if (pStorage == nullptr || pStorage->slotCount == 0 || context._pKey == nullptr) return;
  const size_t i =
      static_cast<size_t>(pStorage->keyManager.Hash(context._pKey)) & (pStorage->slotCount - 1);
  MORPLATFORM_PREFETCH(pStorage->controls + i);
  MORPLATFORM_PREFETCH(pStorage->Slot(i));
}

}  // namespace MORPlatformHints

#endif
