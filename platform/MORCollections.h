// Collections library of the platform: element managers, the hash map base MOROmxBaseMap with
// its contexts and iterators, and the array base MOROmxBaseArray of value lists.
// The map is an open-addressing hash table: Locate and Insert take constant time on average.
// It keeps its own copies of keys and values, made, compared and destroyed through the
// element managers that it was built with.
#pragma once

#include <cstddef>

#include "MORPlatformExport.h"
#include "MORSystem.h"

// How a collection copies, compares, hashes and destroys elements of one type.
class MORPLATFORM_API MOROmxCollecManager {
#if !defined(MORPLATFORM_CONTRACT_ONLY)
 public:
  virtual unsigned int ElementSize() const = 0;
  virtual unsigned long long Hash(const void* element) const = 0;
  virtual int Equal(const void* a, const void* b) const = 0;
  // Constructs a copy of `source` in the uninitialised storage at `target`.
  virtual void Copy(void* target, const void* source) const = 0;
  virtual void Destroy(void* element) const = 0;
#endif

 protected:
  ~MOROmxCollecManager() = default;
};

// The manager of plain pointer values: copies the pointer bits, never deletes the object.
MORPLATFORM_API MOROmxCollecManager& naive_manager();

// The default manager of a type; each library that needs one defines its specialisation.
template <class T>
struct MOROmxDefaultCollecManager {
  static MOROmxCollecManager& manager();
};

typedef MOROmxCollecManager& (*MOROmxCollecManagerFunction)();

namespace MOROmx {
enum LocatePolicy {
#if !defined(MORPLATFORM_CONTRACT_ONLY)
  // Find the entry of an equal key; never add one.
  LocateExisting = 2
#endif
};
}  // namespace MOROmx

class MOROmxBaseMapLetter;
class MOROmxMapIterContext;

// Describes one map operation: the managers, the element size, and the addresses of the key
// and of the value (either may be null). Built afresh for every call; needs no destruction.
class MORPLATFORM_API MOROmxMapContext {
 public:
  MOROmxMapContext(MOROmxCollecManagerFunction keyManager, MOROmxCollecManagerFunction valueManager,
                   unsigned long long size, const void* pKey, const void* pValue)
      : _keyManager(keyManager),
        _valueManager(valueManager),
        _size(size),
        _pKey(pKey),
        _pValue(pValue) {}

  // An iteration context over every entry of the map whose storage is `pLetter`; the
  // iterator it is given to owns it.
  MOROmxMapIterContext* new_iterator(MOROmxBaseMapLetter* pLetter);

#if defined(MORPLATFORM_CONTRACT_ONLY)
 private:
#endif
  MOROmxCollecManagerFunction _keyManager;
  MOROmxCollecManagerFunction _valueManager;
  unsigned long long _size;
  const void* _pKey;
  const void* _pValue;
};

// Base of typed maps. Its one member is the storage object; its operations are protected so
// that a derived map exposes them with its own types.
class MORPLATFORM_API MOROmxBaseMap {
 public:
  MOROmxBaseMap(const MOROmxBaseMap&) = delete;
  MOROmxBaseMap& operator=(const MOROmxBaseMap&) = delete;

 protected:
  MOROmxBaseMap(MOROmxCollecManagerFunction keyManager, MOROmxCollecManagerFunction valueManager,
                unsigned int keySize, unsigned int valueSize);
  ~MOROmxBaseMap();

  // The address of the value stored under a key equal to the context's key, or null.
  void* Locate(MOROmxMapContext& context, MOROmx::LocatePolicy policy) const;
  // Stores copies of the context's key and value. REQUIRES: no entry of an equal key.
  // Returns 1 when stored, 0 when an equal key was already there (nothing changes then).
  unsigned char Insert(MOROmxMapContext& context);
  // Destroys every key and value copy; the map is empty afterwards.
  void RemoveAll(MOROmxMapContext& context);
#if !defined(MORPLATFORM_CONTRACT_ONLY)
  // The number of entries (this stand-in's own; tests read it).
  int Count() const;
#endif

  MOROmxBaseMapLetter* _pLetter;
};

// Walks every entry of a map once. Placed before the first entry: call Next() first.
class MORPLATFORM_API MOROmxBaseMapIter {
 public:
  // With `ownsContext` set, the iterator deletes `pContext` when it is destroyed.
  MOROmxBaseMapIter(MOROmxMapIterContext* pContext, unsigned char ownsContext);
  ~MOROmxBaseMapIter();
  MOROmxBaseMapIter(const MOROmxBaseMapIter&) = delete;
  MOROmxBaseMapIter& operator=(const MOROmxBaseMapIter&) = delete;

  // Moves to the next entry; 0 when there is none.
  unsigned char Next();

 protected:
  void* _Value() const;
#if !defined(MORPLATFORM_CONTRACT_ONLY)
  const void* _Key() const;
#endif

 private:
  MOROmxMapIterContext* _pContext;
  unsigned char _ownsContext;
};

// Base of value lists: a 1-based array of bitwise-copyable elements of one size. The first
// elements (up to 32 bytes) are kept inline, so short lists cost no allocation.
class MORPLATFORM_API MOROmxBaseArray {
 public:
  int Size() const { return _size; }
#if !defined(MORPLATFORM_CONTRACT_ONLY)
  // Whether one more element fits the storage held.
  bool HasRoom() const { return _size < _capacity; }
#endif

 protected:
  explicit MOROmxBaseArray(unsigned int elementSize)
      : _pData(_inline),
        _size(0),
        _capacity(static_cast<int>(kInlineBytes / (elementSize == 0 ? 1 : elementSize))),
        _elementSize(elementSize == 0 ? 1 : elementSize) {}
  MOROmxBaseArray(const MOROmxBaseArray& other);
  MOROmxBaseArray& operator=(const MOROmxBaseArray& other);
  ~MOROmxBaseArray() { FreeHeap(); }

  // The element slots of a derived list whose elements are `Element`s, of the size given at
  // construction. Adds an uninitialised slot after the last element and returns it:
  template <class Element>
  Element* AppendSlot() {
    if (_size == _capacity) Grow();
    return AppendSlotWithinCapacity<Element>();
  }
  // The same, REQUIRES: HasRoom().
  template <class Element>
  Element* AppendSlotWithinCapacity() {
    return reinterpret_cast<Element*>(_pData) + _size++;
  }
  template <class Element>
  Element* Slot(int position) const {
    if (position < 1 || position > _size)
      MORCollecIndexOutOfRange("MOROmxBaseArray", position, _size);
    return reinterpret_cast<Element*>(_pData) + (position - 1);
  }
  void Clear(MORCollec::MemoryHandling handling);
  void Reserve(int capacity);

 private:
  friend struct MORPlatformHintsAccess;
  unsigned char* _pData;
  int _size;
  int _capacity;
  unsigned int _elementSize;

  static constexpr unsigned int kInlineBytes = 32;
  void Grow();
  int InlineCapacity() const { return static_cast<int>(kInlineBytes / _elementSize); }
  void FreeHeap() {
    if (_pData != _inline) ::operator delete(_pData);
  }

  alignas(8) unsigned char _inline[kInlineBytes];
};
