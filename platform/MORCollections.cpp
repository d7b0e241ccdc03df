// Collections library of the platform stand-in.
//
// The map is an open-addressing table that keeps each entry (key copy then value copy, each
// aligned to 8 bytes) in its slot, so a lookup that finds its key touches one entry. A separate
// array of control bytes, one a slot (0: empty; else 0x80 and 7 bits of the key's hash), is
// probed first, linearly, so that slots of other keys are rarely read. The table is kept at most
// 3/4 full and entries are never removed one by one, so no slot is ever a tombstone. Its slot
// count need not be a power of two (a key's first slot is its hash scaled to the count), so a
// reserved table is sized to what was asked. The slots are also listed in insertion order:
// iteration and regrowth follow it, so walking the values touches the objects they point to in
// the order they were made.
#include "MORCollections.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "MORIdentification.h"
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
        stride(keyBytes + Align8(valueManager.ElementSize())),
        identifierKeys(&keyManager == &MOROmxDefaultCollecManager<MORPLMID>::manager()),
        pointerValues(&valueManager == &naive_manager()) {}

  ~MOROmxBaseMapLetter() { Clear(); }

  void Check(const MOROmxMapContext& context) const {
    if (context._keyManager != keyFunction || context._valueManager != valueFunction)
      ContractViolation("context built with other element managers than the map");
    if (context._size != declaredKeySize) ContractViolation("context size differs from the map's");
  }

  // Keys of the identifier manager are hashed, compared and copied here directly: the manager
  // would do the same through a virtual call. Every other manager is called. The operations
  // that search take the kind of keys as a type, so that the identifier search calls nothing.
  struct IdentifierKeys {
    static unsigned long long Hash(const void* pKey) {
      return static_cast<const MORPLMID*>(pKey)->Hash();
    }
    static bool Equal(const void* pStored, const void* pKey) {
      return *static_cast<const MORPLMID*>(pStored) == *static_cast<const MORPLMID*>(pKey);
    }
  };
  struct ManagerKeys {
    const MOROmxCollecManager& manager;
    unsigned long long Hash(const void* pKey) const { return manager.Hash(pKey); }
    bool Equal(const void* pStored, const void* pKey) const {
      return manager.Equal(pStored, pKey) != 0;
    }
  };
  unsigned long long Hash(const void* pKey) const {
    return identifierKeys ? IdentifierKeys::Hash(pKey) : keyManager.Hash(pKey);
  }
  void CopyEntry(unsigned char* pSlot, const void* pKey, const void* pValue) const {
    if (identifierKeys) {
      std::memcpy(pSlot, pKey, sizeof(MORPLMID));
    } else {
      keyManager.Copy(pSlot, pKey);
    }
    if (pointerValues) {
      std::memcpy(pSlot + keyBytes, pValue, sizeof(void*));
    } else {
      valueManager.Copy(pSlot + keyBytes, pValue);
    }
  }

  // A slot's control byte: 0 when empty, else 0x80 and the low 7 bits of the key's hash. The
  // slot where a key's probe starts comes from the high 32 bits of its hash, scaled to the slot
  // count, so the two are independent and the table need not have a power-of-two size.
  static uint8_t Tag(unsigned long long hash) { return static_cast<uint8_t>(0x80 | (hash & 0x7F)); }
  static size_t Home(unsigned long long hash, size_t slots) {
    return static_cast<size_t>(((hash >> 32) * slots) >> 32);
  }
  unsigned char* Slot(size_t index) const { return entries + index * stride; }

  // The slot holding a key equal to `pKey`, or -1; `empty` receives the empty slot where the
  // search ended (where an insertion would go).
  template <class Keys>
  long FindWith(const Keys& keys, const void* pKey, unsigned long long hash, size_t& empty) const {
    if (slotCount == 0) return -1;
    const uint8_t tag = Tag(hash);
    for (size_t i = Home(hash, slotCount);;) {
      const uint8_t control = controls[i];
      if (control == 0) {
        empty = i;
        return -1;
      }
      if (control == tag && keys.Equal(Slot(i), pKey)) return static_cast<long>(i);
      if (++i == slotCount) i = 0;
    }
  }
  long Find(const void* pKey, unsigned long long hash, size_t& empty) const {
    if (identifierKeys) return FindWith(IdentifierKeys(), pKey, hash, empty);
    return FindWith(ManagerKeys{keyManager}, pKey, hash, empty);
  }

  // Locate's search: the address of the value stored under an equal key, or null.
  template <class Keys>
  void* LocateWith(const Keys& keys, const void* pKey) {
    const unsigned long long hash = keys.Hash(pKey);
    size_t empty = 0;
    const long slot = FindWith(keys, pKey, hash, empty);
    if (slot >= 0) return Slot(static_cast<size_t>(slot)) + keyBytes;
    if (slotCount != 0) RememberMiss(pKey, hash, empty);
    return nullptr;
  }
  [[gnu::noinline]] void* LocateThroughManager(const void* pKey) {
    return LocateWith(ManagerKeys{keyManager}, pKey);
  }

  // Most insertions follow a lookup of the same key that found nothing: the lookup leaves its
  // key (identifier keys only), hash and empty slot here, and an insertion of an equal key into
  // the unchanged table goes straight to that slot.
  void RememberMiss(const void* pKey, unsigned long long hash, size_t empty) {
    if (!identifierKeys) return;  // only identifiers can be kept for comparison here
    missKey = *static_cast<const MORPLMID*>(pKey);
    missHash = hash;
    missSlot = empty;
    missValid = true;
  }
  bool RecallMiss(const void* pKey, unsigned long long& hash, size_t& empty) const {
    if (!missValid || *static_cast<const MORPLMID*>(pKey) != missKey) return false;
    hash = missHash;
    empty = missSlot;
    return true;
  }

  // The slot count for `wanted` entries at most 3/4 full: at least twice the present count,
  // so that growing one entry at a time costs constant time per entry.
  size_t SlotsFor(size_t wanted) const {
    size_t slots = (wanted * 4 + 2) / 3;
    if (slots < 2 * slotCount) slots = 2 * slotCount;
    if (slots < 16) slots = 16;
    return slots;
  }
  static size_t Capacity(size_t slots) { return slots * 3 / 4; }

  // Grows the table so that `wanted` entries keep it at most 3/4 full. Allocates before it
  // changes anything; the entries are copied over through the element managers.
  void Reserve(size_t wanted) {
    if (wanted <= Capacity(slotCount)) return;
    // Home() scales 32 bits of the hash: the slot count stays below 2^32.
    if (wanted > 0xBFFFFFF0u) throw std::bad_alloc();
    const size_t newCount = SlotsFor(wanted);
    Table table;
    table.entries = static_cast<unsigned char*>(AllocateTable(newCount * stride));
    table.controls = static_cast<uint8_t*>(AllocateTable(newCount));
    table.order = static_cast<uint32_t*>(AllocateTable(Capacity(newCount) * sizeof(uint32_t)));
    std::memset(table.controls, 0, newCount);
    for (size_t n = 0; n < count; ++n) {
      const unsigned char* pFrom = Slot(order[n]);
      const unsigned long long hash = Hash(pFrom);
      size_t i = Home(hash, newCount);
      while (table.controls[i] != 0)
        if (++i == newCount) i = 0;
      table.controls[i] = Tag(hash);
      CopyEntry(table.entries + i * stride, pFrom, pFrom + keyBytes);
      table.order[n] = static_cast<uint32_t>(i);
    }
    DestroyEntries();
    std::swap(entries, table.entries);
    std::swap(controls, table.controls);
    std::swap(order, table.order);
    slotCount = newCount;
    missValid = false;
  }

  void DestroyEntries() {
    if (identifierKeys && pointerValues) return;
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
    missValid = false;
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
  const bool identifierKeys;  // the key manager is the identifier manager
  const bool pointerValues;   // the value manager is the plain pointer manager
  bool missValid = false;
  unsigned char* entries = nullptr;
  uint8_t* controls = nullptr;
  uint32_t* order = nullptr;  // the slots of the entries, in insertion order
  size_t slotCount = 0;
  size_t count = 0;
  MORPLMID missKey;
  unsigned long long missHash = 0;
  size_t missSlot = 0;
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
  MOROmxBaseMapLetter& letter = *_pLetter;
  letter.Check(context);
  if (policy != MOROmx::LocateExisting) ContractViolation("unsupported locate policy");
  if (context._pKey == nullptr) ContractViolation("Locate without a key");
  if (letter.identifierKeys)
    return letter.LocateWith(MOROmxBaseMapLetter::IdentifierKeys(), context._pKey);
  return letter.LocateThroughManager(context._pKey);
}

unsigned char MOROmxBaseMap::Insert(MOROmxMapContext& context) {
  MOROmxBaseMapLetter& letter = *_pLetter;
  letter.Check(context);
  if (context._pKey == nullptr || context._pValue == nullptr)
    ContractViolation("Insert without a key or a value");
  unsigned long long hash = 0;
  size_t empty = 0;
  if (!letter.RecallMiss(context._pKey, hash, empty)) {
    hash = letter.Hash(context._pKey);
    if (letter.Find(context._pKey, hash, empty) >= 0) return 0;
  }
  if (letter.count + 1 > MOROmxBaseMapLetter::Capacity(letter.slotCount)) {
    letter.Reserve(letter.count + 1);
    letter.Find(context._pKey, hash, empty);
  }
  letter.missValid = false;
  letter.CopyEntry(letter.Slot(empty), context._pKey, context._pValue);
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

namespace {

void PrefetchHome(const MOROmxBaseMapLetter& storage, unsigned long long hash) {
  const size_t i = MOROmxBaseMapLetter::Home(hash, storage.slotCount);
  MORPLATFORM_PREFETCH(storage.controls + i);
  MORPLATFORM_PREFETCH(storage.Slot(i));
}

// Kept apart so that the identifier path calls nothing and saves no register.
[[gnu::noinline]] void PrefetchThroughManager(const MOROmxBaseMapLetter& storage,
                                              const void* pKey) {
  PrefetchHome(storage, storage.keyManager.Hash(pKey));
}

}  // namespace

void PrefetchLocate(const MOROmxBaseMapLetter* pStorage, const MOROmxMapContext& context) {
  if (pStorage == nullptr || pStorage->slotCount == 0 || context._pKey == nullptr) return;
  if (!pStorage->identifierKeys) {
    PrefetchThroughManager(*pStorage, context._pKey);
    return;
  }
  PrefetchHome(*pStorage, MOROmxBaseMapLetter::IdentifierKeys::Hash(context._pKey));
}

}  // namespace MORPlatformHints

#endif
