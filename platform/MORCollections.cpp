// Collections library of the platform stand-in.
//
// The map keeps its entries densely, in insertion order (key copy then value copy, each
// aligned to 8 bytes), and finds them through an open-addressing index of 64-bit slots: the
// upper half holds 32 bits of the key's hash, the lower half the entry's position plus one
// (0: empty). Probing is linear; the index is kept at most 3/4 full.
#include "MORCollections.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

[[noreturn]] void ContractViolation(const char* what) {
  std::fprintf(stderr, "MOROmxBaseMap: %s\n", what);
  std::abort();
}

size_t Align8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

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

  ~MOROmxBaseMapLetter() {
    DestroyEntries();
    ::operator delete(entries);
    ::operator delete(slots);
  }

  void Check(const MOROmxMapContext& context) const {
    if (context._keyManager != keyFunction || context._valueManager != valueFunction)
      ContractViolation("context built with other element managers than the map");
    if (context._size != declaredKeySize) ContractViolation("context size differs from the map's");
  }

  unsigned char* Entry(size_t index) const { return entries + index * stride; }

  // The entry index of a key equal to `pKey`, or -1; `slot` receives the slot where the search
  // ended (the empty slot an insertion would use).
  long Find(const void* pKey, unsigned long long hash, size_t& slot) const {
    if (slotCount == 0) return -1;
    const uint64_t tag = hash >> 32;
    size_t i = static_cast<size_t>(hash) & (slotCount - 1);
    for (;;) {
      const uint64_t s = slots[i];
      if (s == 0) {
        slot = i;
        return -1;
      }
      if ((s >> 32) == tag) {
        const size_t index = static_cast<size_t>(s & 0xFFFFFFFFu) - 1;
        if (keyManager.Equal(Entry(index), pKey)) {
          slot = i;
          return static_cast<long>(index);
        }
      }
      i = (i + 1) & (slotCount - 1);
    }
  }

  // Makes room for one more entry; allocates before changing anything.
  void Reserve(size_t wanted) {
    if (wanted > 0xFFFFFFFEu) throw std::bad_alloc();
    if (wanted > entryCapacity) {
      size_t capacity = entryCapacity < 8 ? 8 : entryCapacity * 2;
      if (capacity < wanted) capacity = wanted;
      unsigned char* pEntries = static_cast<unsigned char*>(::operator new(capacity * stride));
      for (size_t i = 0; i < count; ++i) {
        keyManager.Copy(pEntries + i * stride, Entry(i));
        valueManager.Copy(pEntries + i * stride + keyBytes, Entry(i) + keyBytes);
      }
      DestroyEntries();
      ::operator delete(entries);
      entries = pEntries;
      entryCapacity = capacity;
    }
    if (wanted * 4 > slotCount * 3) {
      size_t newCount = slotCount < 16 ? 16 : slotCount * 2;
      while (wanted * 4 > newCount * 3) newCount *= 2;
      uint64_t* pSlots = static_cast<uint64_t*>(::operator new(newCount * sizeof(uint64_t)));
      std::memset(pSlots, 0, newCount * sizeof(uint64_t));
      for (size_t index = 0; index < count; ++index) {
        const unsigned long long hash = keyManager.Hash(Entry(index));
        size_t i = static_cast<size_t>(hash) & (newCount - 1);
        while (pSlots[i] != 0) i = (i + 1) & (newCount - 1);
        pSlots[i] = ((hash >> 32) << 32) | (index + 1);
      }
      ::operator delete(slots);
      slots = pSlots;
      slotCount = newCount;
    }
  }

  void DestroyEntries() {
    for (size_t i = 0; i < count; ++i) {
      keyManager.Destroy(Entry(i));
      valueManager.Destroy(Entry(i) + keyBytes);
    }
  }

  void Clear() {
    DestroyEntries();
    count = 0;
    ::operator delete(entries);
    entries = nullptr;
    entryCapacity = 0;
    ::operator delete(slots);
    slots = nullptr;
    slotCount = 0;
  }

  const MOROmxCollecManagerFunction keyFunction;
  const MOROmxCollecManagerFunction valueFunction;
  MOROmxCollecManager& keyManager;
  MOROmxCollecManager& valueManager;
  const unsigned int declaredKeySize;
  const unsigned int declaredValueSize;
  const size_t keyBytes;
  const size_t stride;
  unsigned char* entries = nullptr;
  size_t count = 0;
  size_t entryCapacity = 0;
  uint64_t* slots = nullptr;
  size_t slotCount = 0;  // a power of two, or 0
};

class MOROmxMapIterContext {
 public:
  explicit MOROmxMapIterContext(MOROmxBaseMapLetter* pLetter) : pLetter(pLetter) {}
  MOROmxBaseMapLetter* pLetter;
  size_t next = 0;  // entries before it have been visited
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
  size_t slot = 0;
  const long index =
      _pLetter->Find(context._pKey, _pLetter->keyManager.Hash(context._pKey), slot);
  return index < 0 ? nullptr : _pLetter->Entry(static_cast<size_t>(index)) + _pLetter->keyBytes;
}

unsigned char MOROmxBaseMap::Insert(MOROmxMapContext& context) {
  MOROmxBaseMapLetter& letter = *_pLetter;
  letter.Check(context);
  if (context._pKey == nullptr || context._pValue == nullptr)
    ContractViolation("Insert without a key or a value");
  const unsigned long long hash = letter.keyManager.Hash(context._pKey);
  size_t slot = 0;
  if (letter.Find(context._pKey, hash, slot) >= 0) return 0;
  if (letter.count + 1 > letter.entryCapacity || (letter.count + 1) * 4 > letter.slotCount * 3) {
    letter.Reserve(letter.count + 1);
    letter.Find(context._pKey, hash, slot);
  }
  unsigned char* pEntry = letter.Entry(letter.count);
  letter.keyManager.Copy(pEntry, context._pKey);
  letter.valueManager.Copy(pEntry + letter.keyBytes, context._pValue);
  letter.slots[slot] = ((hash >> 32) << 32) | (letter.count + 1);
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
  if (_pContext->placed) ++_pContext->next;
  _pContext->placed = _pContext->next < _pContext->pLetter->count;
  return _pContext->placed ? 1 : 0;
}

void* MOROmxBaseMapIter::_Value() const {
  if (_pContext == nullptr || !_pContext->placed) return nullptr;
  return _pContext->pLetter->Entry(_pContext->next) + _pContext->pLetter->keyBytes;
}

const void* MOROmxBaseMapIter::_Key() const {
  if (_pContext == nullptr || !_pContext->placed) return nullptr;
  return _pContext->pLetter->Entry(_pContext->next);
}

MOROmxBaseArray::MOROmxBaseArray(unsigned int elementSize)
    : _pData(nullptr), _size(0), _capacity(0), _elementSize(elementSize) {}

MOROmxBaseArray::MOROmxBaseArray(const MOROmxBaseArray& other)
    : _pData(nullptr), _size(0), _capacity(0), _elementSize(other._elementSize) {
  if (other._size > 0) {
    _pData = static_cast<unsigned char*>(
        ::operator new(static_cast<size_t>(other._size) * _elementSize));
    std::memcpy(_pData, other._pData, static_cast<size_t>(other._size) * _elementSize);
    _capacity = _size = other._size;
  }
}

MOROmxBaseArray& MOROmxBaseArray::operator=(const MOROmxBaseArray& other) {
  if (this == &other) return *this;
  if (other._elementSize != _elementSize) MORCollecIndexOutOfRange("MOROmxBaseArray", 0, 0);
  if (other._size > _capacity) {
    unsigned char* pData = static_cast<unsigned char*>(
        ::operator new(static_cast<size_t>(other._size) * _elementSize));
    ::operator delete(_pData);
    _pData = pData;
    _capacity = other._size;
  }
  if (other._size > 0)
    std::memcpy(_pData, other._pData, static_cast<size_t>(other._size) * _elementSize);
  _size = other._size;
  return *this;
}

MOROmxBaseArray::~MOROmxBaseArray() { ::operator delete(_pData); }

void MOROmxBaseArray::Reserve(int capacity) {
  if (capacity <= _capacity) return;
  unsigned char* pData =
      static_cast<unsigned char*>(::operator new(static_cast<size_t>(capacity) * _elementSize));
  if (_size > 0) std::memcpy(pData, _pData, static_cast<size_t>(_size) * _elementSize);
  ::operator delete(_pData);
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
    ::operator delete(_pData);
    _pData = nullptr;
    _capacity = 0;
  }
}
