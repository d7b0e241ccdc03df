// Collections library of the platform stand-in.
//
// The map keeps its entries (key copy then value copy, each aligned to 8 bytes) side by side in
// insertion order, in storage for as many entries as were reserved, doubled when an insertion
// finds it full. Iteration walks them in that order, so walking the values touches the objects
// they point to in the order they were made, and regrowth moves them with one copy.
//
// Keys are found through an index of 64-byte groups of twelve slots (MORMapIndex.h): a slot
// holds a 7-bit tag of its key's hash and the position of its entry. A key's search starts at
// the group its hash scales to (the group count need not be a power of two, so the index is
// sized to what was reserved), compares the tags of a whole group at once, reads the entries of
// matching tags only, and goes on to the next group only while the groups it met were full. The
// index is kept at most 2/3 full, so nearly every search reads one group, and the entries are
// never removed one by one, so no slot is ever a tombstone. A lookup that finds its key reads
// one group and one entry.
#include "MORCollections.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "MORIdentification.h"
#include "MORMapIndex.h"
#include "MORPlatformHints.h"

using morplatform::IndexGroup;
using morplatform::LowestBit;

namespace {

[[noreturn]] void ContractViolation(const char* what) {
  std::fprintf(stderr, "MOROmxBaseMap: %s\n", what);
  std::abort();
}

// The same for the operations that call it last: not known to stop the process where it is
// called, so that it is jumped to, and the caller keeps no stack frame for it.
#if defined(__GNUC__) && !defined(__clang__)
#define MORPLATFORM_OPAQUE [[gnu::noipa, gnu::cold]]
#else
#define MORPLATFORM_OPAQUE [[gnu::noinline, gnu::cold]]
#endif
template <class Result>
MORPLATFORM_OPAQUE Result Violated(const char* what) {
  ContractViolation(what);
}

size_t Align8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

// Large tables are read at random: they are offered to be mapped with huge pages
// (MORPlatformHints::AdviseRandomReads), so that lookups do not also miss the address
// translation cache. Only a hint, and like every huge page advice of this stand-in, off with
// the engine's hints. Below two huge pages a table holds at most one whole huge page.
void AdviseHugePages(void* p, size_t bytes) {
  constexpr size_t kHuge = static_cast<size_t>(2) << 20;
  if (bytes >= 2 * kHuge) MORPlatformHints::AdviseRandomReads(p, bytes);
}

unsigned char* AllocateEntries(size_t bytes) {
  void* p = ::operator new(bytes);
  AdviseHugePages(p, bytes);
  return static_cast<unsigned char*>(p);
}

IndexGroup* AllocateGroups(size_t count) {
  const size_t bytes = count * sizeof(IndexGroup);
  void* p = ::operator new (bytes, std::align_val_t{alignof(IndexGroup)});
  AdviseHugePages(p, bytes);
  IndexGroup* pGroups = static_cast<IndexGroup*>(p);
  for (size_t g = 0; g < count; ++g) pGroups[g].Clear();
  return pGroups;
}

// The index of a map with no room: one group, all empty, never written. A search in it ends at
// once, and an insertion makes room first.
const IndexGroup& NoGroups() {
  static const IndexGroup group = [] {
    IndexGroup empty;
    empty.Clear();
    return empty;
  }();
  return group;
}

void FreeGroups(IndexGroup* pGroups) {
  if (pGroups != &NoGroups()) ::operator delete (pGroups, std::align_val_t{alignof(IndexGroup)});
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
        declaredKeySize(keySize),
        identifierKeys(&keyFunction() == &MOROmxDefaultCollecManager<MORPLMID>::manager()),
        plain(identifierKeys && &valueFunction() == &naive_manager()),
        groups(const_cast<IndexGroup*>(&NoGroups())),
        keyManager(keyFunction()),
        valueManager(valueFunction()),
        declaredValueSize(valueSize),
        keyBytes(Align8(keyManager.ElementSize())),
        stride(keyBytes + Align8(valueManager.ElementSize())) {}

  ~MOROmxBaseMapLetter() { Clear(); }

  // What is wrong with a context for this map, or null.
  const char* Misfit(const MOROmxMapContext& context) const {
    if (context._keyManager != keyFunction || context._valueManager != valueFunction)
      return "context built with other element managers than the map";
    if (context._size != declaredKeySize) return "context size differs from the map's";
    return nullptr;
  }
  void Check(const MOROmxMapContext& context) const {
    if (const char* what = Misfit(context)) ContractViolation(what);
  }

  // How the searches treat keys, as a type, so that the search of a plain map (identifier keys,
  // pointer values: the engine's) hashes, compares and steps through entries without a call or
  // a load. Identifier keys are hashed and compared here directly, also in a map of other
  // values; any other key through its manager.
  static unsigned long long IdentifierHash(const MORPLMID& id) {
    return morplatform::IdentifierKeyHash(id.High(), id.Low());
  }
  struct PlainKeys {
    static constexpr size_t kStride = sizeof(MORPLMID) + sizeof(void*);
    static unsigned long long Hash(const void* pKey) {
      return IdentifierHash(*static_cast<const MORPLMID*>(pKey));
    }
    static bool Equal(const void* pStored, const void* pKey) {
      return *static_cast<const MORPLMID*>(pStored) == *static_cast<const MORPLMID*>(pKey);
    }
    static size_t Stride() { return kStride; }
  };
  static_assert(PlainKeys::kStride == morplatform::PlainMapView::kStride &&
                    sizeof(MORPLMID) == morplatform::PlainMapView::kKeyBytes,
                "the view steps through a plain map's entries as the map does");
  struct IdentifierKeys : PlainKeys {
    size_t stride;
    size_t Stride() const { return stride; }
  };
  struct ManagerKeys {
    const MOROmxCollecManager& manager;
    size_t stride;
    unsigned long long Hash(const void* pKey) const { return manager.Hash(pKey); }
    bool Equal(const void* pStored, const void* pKey) const {
      return manager.Equal(pStored, pKey) != 0;
    }
    size_t Stride() const { return stride; }
  };
  unsigned long long Hash(const void* pKey) const {
    return identifierKeys ? PlainKeys::Hash(pKey) : keyManager.Hash(pKey);
  }

  // A key's first group and its tag (MORMapIndex.h).
  static uint8_t Tag(unsigned long long hash) { return morplatform::KeyTag(hash); }
  static size_t Home(unsigned long long hash, size_t groupCount) {
    return morplatform::HomeGroup(hash, groupCount);
  }
  unsigned char* Entry(size_t position) const { return entries + position * stride; }

  // A slot of the index.
  struct Place {
    IndexGroup* group;
    unsigned slot;
  };

  // The entry in `group` whose key equals `pKey` and whose tag is `tag`, or null.
  template <class Keys>
  unsigned char* FindInGroup(const Keys& keys, const void* pKey, uint8_t tag,
                             const IndexGroup& group) const {
    for (unsigned match = group.Match(tag); match != 0; match &= match - 1) {
      unsigned char* pEntry = entries + group.positions[LowestBit(match)] * keys.Stride();
      if (keys.Equal(pEntry, pKey)) return pEntry;
    }
    return nullptr;
  }
  // The search from group `g` on: the entry of a key equal to `pKey`, or null; `empty` then
  // receives the first empty slot of the search (where an insertion would go).
  template <class Keys>
  unsigned char* FindFrom(const Keys& keys, const void* pKey, uint8_t tag, size_t g,
                          Place& empty) const {
    for (;;) {
      unsigned char* pEntry = FindInGroup(keys, pKey, tag, groups[g]);
      if (pEntry != nullptr) return pEntry;
      const unsigned free = groups[g].Empty();
      if (free != 0) {
        empty.group = &groups[g];
        empty.slot = LowestBit(free);
        return nullptr;
      }
      if (++g == groupCount) g = 0;
    }
  }
  unsigned char* Find(const void* pKey, unsigned long long hash, Place& empty) const {
    const uint8_t tag = Tag(hash);
    const size_t home = Home(hash, groupCount);
    if (identifierKeys) return FindFrom(IdentifierKeys{{}, stride}, pKey, tag, home, empty);
    return FindFrom(ManagerKeys{keyManager, stride}, pKey, tag, home, empty);
  }
  // The first empty slot of the search for a key of hash `hash` among `count` groups.
  static Place FindEmpty(IndexGroup* pGroups, size_t count, unsigned long long hash) {
    for (size_t g = Home(hash, count);;) {
      const unsigned free = pGroups[g].Empty();
      if (free != 0) return Place{&pGroups[g], LowestBit(free)};
      if (++g == count) g = 0;
    }
  }

  // Locate in a plain map. The key's first group is searched here; the search goes on out of
  // line in the rare case that this group is full and holds no equal key.
  void* LocatePlain(const MORPLMID& key) {
    const unsigned long long hash = IdentifierHash(key);
    const uint8_t tag = Tag(hash);
    IndexGroup& home = groups[Home(hash, groupCount)];
    unsigned char* pEntry = FindInGroup(PlainKeys(), &key, tag, home);
    if (pEntry != nullptr) return pEntry + sizeof(MORPLMID);
    const unsigned free = home.Empty();
    if (free == 0) return LocatePlainBeyond(key, tag, &home);
    RememberMiss(key, tag, Place{&home, LowestBit(free)});
    return nullptr;
  }
  [[gnu::noinline]] void* LocatePlainBeyond(const MORPLMID& key, uint8_t tag,
                                            const IndexGroup* pHome) {
    Place empty{nullptr, 0};
    const size_t next = static_cast<size_t>(pHome - groups) + 1;
    unsigned char* pEntry = FindFrom(PlainKeys(), &key, tag, next == groupCount ? 0 : next, empty);
    if (pEntry != nullptr) return pEntry + sizeof(MORPLMID);
    RememberMiss(key, tag, empty);
    return nullptr;
  }
  // Locate in any other map.
  [[gnu::noinline]] void* LocateInGeneral(const void* pKey) {
    const unsigned long long hash = Hash(pKey);
    Place empty{nullptr, 0};
    unsigned char* pEntry = Find(pKey, hash, empty);
    if (pEntry != nullptr) return pEntry + keyBytes;
    if (identifierKeys) RememberMiss(*static_cast<const MORPLMID*>(pKey), Tag(hash), empty);
    return nullptr;
  }

  // Most insertions follow a lookup of the same key that found nothing: the lookup leaves its
  // key (identifier keys only: others cannot be compared without their manager), tag and empty
  // slot here, and an insertion of an equal key into the unchanged map goes straight to that
  // slot.
  void RememberMiss(const MORPLMID& key, uint8_t tag, Place empty) {
    missKey = key;
    missPlace = empty;
    missTag = tag;
    missValid = true;
  }
  bool Remembers(const void* pKey) const {
    return missValid && *static_cast<const MORPLMID*>(pKey) == missKey;
  }

  // Insert in a plain map right after a lookup of the key missed, in the room there is.
  bool InsertRemembered(const void* pKey, const void* pValue) {
    if (!plain || count == capacity || !Remembers(pKey)) return false;
    missValid = false;
    unsigned char* pEntry = entries + count * PlainKeys::kStride;
    std::memcpy(pEntry, pKey, sizeof(MORPLMID));
    std::memcpy(pEntry + sizeof(MORPLMID), pValue, sizeof(void*));
    Publish(missPlace, missTag);
    return true;
  }
  // Insert in a plain map, in the room there is, of a key whose first group has an empty slot
  // (as after a lookup that the engine's inline view answered): 1 when stored, 0 when an equal
  // key is there, -1 when neither is known from the first group alone.
  int InsertPlainInHome(const MORPLMID& key, const void* pValue) {
    if (!plain || count == capacity) return -1;
    const unsigned long long hash = IdentifierHash(key);
    const uint8_t tag = Tag(hash);
    IndexGroup& home = groups[Home(hash, groupCount)];
    if (FindInGroup(PlainKeys(), &key, tag, home) != nullptr) return 0;
    const unsigned free = home.Empty();
    if (free == 0) return -1;
    missValid = false;
    unsigned char* pEntry = entries + count * PlainKeys::kStride;
    std::memcpy(pEntry, &key, sizeof(MORPLMID));
    std::memcpy(pEntry + sizeof(MORPLMID), pValue, sizeof(void*));
    Publish(Place{&home, LowestBit(free)}, tag);
    return 1;
  }
  // Insert in general: 1 when stored, 0 when an equal key is there.
  [[gnu::noinline]] unsigned char InsertInGeneral(const void* pKey, const void* pValue) {
    unsigned long long hash = 0;
    Place empty{nullptr, 0};
    uint8_t tag = 0;
    if (Remembers(pKey)) {
      tag = missTag;
      empty = missPlace;
    } else {
      hash = Hash(pKey);
      tag = Tag(hash);
      if (Find(pKey, hash, empty) != nullptr) return 0;
    }
    if (count == capacity) {
      if (capacity > kMaxEntries / 2) throw std::bad_alloc();
      Reserve(capacity < 8 ? 8 : 2 * capacity);
      empty = FindEmpty(groups, groupCount, Hash(pKey));
    }
    missValid = false;
    CopyEntry(Entry(count), pKey, pValue);
    Publish(empty, tag);
    return 1;
  }
  // Makes the entry just stored after the last one found, from the empty slot `empty`.
  void Publish(Place empty, uint8_t tag) {
    empty.group->controls[empty.slot] = tag;
    empty.group->positions[empty.slot] = static_cast<uint32_t>(count);
    ++count;
  }

  // Copies of a key and a value into the uninitialised entry at `pEntry`. Should the value's
  // copy fail, the key's copy is destroyed again.
  void CopyEntry(unsigned char* pEntry, const void* pKey, const void* pValue) const {
    if (identifierKeys) {
      std::memcpy(pEntry, pKey, sizeof(MORPLMID));
    } else {
      keyManager.Copy(pEntry, pKey);
    }
    if (plain) {
      std::memcpy(pEntry + keyBytes, pValue, sizeof(void*));
      return;
    }
    try {
      valueManager.Copy(pEntry + keyBytes, pValue);
    } catch (...) {
      keyManager.Destroy(pEntry);
      throw;
    }
  }

  // Enters the entry at `position`, of hash `hash`, in the index of `count` groups at `pGroups`.
  static void IndexEntry(IndexGroup* pGroups, size_t count, unsigned long long hash,
                         size_t position) {
    const Place place = FindEmpty(pGroups, count, hash);
    place.group->controls[place.slot] = Tag(hash);
    place.group->positions[place.slot] = static_cast<uint32_t>(position);
  }

  // The group count for `entries` entries: at most 2/3 of the slots used.
  static size_t GroupsFor(size_t entries) {
    const size_t groups = (entries + 7) / 8;
    return groups == 0 ? 1 : groups;
  }
  static constexpr size_t kMaxEntries = 0xFFFFFFF0u;  // positions are 32 bits

  // Room for `wanted` entries in all. Allocates and copies before it changes anything: the
  // entries of a plain map are moved with one copy, others copied through the element managers.
  void Reserve(size_t wanted) {
    if (wanted <= capacity) return;
    if (wanted > kMaxEntries) throw std::bad_alloc();
    const size_t newGroupCount = GroupsFor(wanted);
    Table table;
    table.entries = AllocateEntries(wanted * stride);
    table.groups = AllocateGroups(newGroupCount);
    if (plain) {
      if (count != 0) std::memcpy(table.entries, entries, count * stride);
    } else {
      CopyEntries(table.entries);
    }
    if (identifierKeys) {
      const unsigned char* pEntry = table.entries;  // just copied: in the caches
      const size_t step = stride;
      for (size_t n = 0; n < count; ++n, pEntry += step)
        IndexEntry(table.groups, newGroupCount, PlainKeys::Hash(pEntry), n);
    } else {
      for (size_t n = 0; n < count; ++n)
        IndexEntry(table.groups, newGroupCount, keyManager.Hash(Entry(n)), n);
    }
    DestroyEntries();
    std::swap(entries, table.entries);
    std::swap(groups, table.groups);
    groupCount = newGroupCount;
    capacity = wanted;
    missValid = false;
    Show();
  }

  // Copies of every entry, in order, into `pTarget`; on a failure the copies made so far are
  // destroyed again.
  void CopyEntries(unsigned char* pTarget) const {
    size_t n = 0;
    try {
      for (; n < count; ++n) CopyEntry(pTarget + n * stride, Entry(n), Entry(n) + keyBytes);
    } catch (...) {
      while (n-- > 0) {
        keyManager.Destroy(pTarget + n * stride);
        valueManager.Destroy(pTarget + n * stride + keyBytes);
      }
      throw;
    }
  }

  void DestroyEntries() {
    if (plain) return;
    for (size_t n = 0; n < count; ++n) {
      keyManager.Destroy(Entry(n));
      valueManager.Destroy(Entry(n) + keyBytes);
    }
  }

  void Clear() {
    DestroyEntries();
    ::operator delete(entries);
    FreeGroups(groups);
    entries = nullptr;
    groups = const_cast<IndexGroup*>(&NoGroups());
    groupCount = 0;
    count = 0;
    capacity = 0;
    missValid = false;
    Show();
  }
  // The view follows the index and the entries (MORPlatformHints::ViewMap).
  void Show() {
    view.groups = groups;
    view.groupCount = groupCount;
    view.entries = entries;
  }

  // The arrays of a table being built; released unless they were handed over.
  struct Table {
    unsigned char* entries = nullptr;
    IndexGroup* groups = nullptr;
    Table() = default;
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    ~Table() {
      ::operator delete(entries);
      if (groups != nullptr) FreeGroups(groups);
    }
  };

  // What every lookup reads comes first, in one cache line.
  const MOROmxCollecManagerFunction keyFunction;
  const MOROmxCollecManagerFunction valueFunction;
  const unsigned int declaredKeySize;
  const bool identifierKeys;  // the key manager is the identifier manager
  const bool plain;           // ... and the value manager the plain pointer manager
  bool missValid = false;
  uint8_t missTag = 0;
  IndexGroup* groups;  // groupCount of them, or NoGroups()
  size_t groupCount = 0;
  unsigned char* entries = nullptr;  // count entries in insertion order, room for capacity
  size_t count = 0;
  size_t capacity = 0;
  // What an inline lookup of a plain map reads: a copy of groups, groupCount and entries.
  morplatform::PlainMapView view{&NoGroups(), 0, nullptr};
  MORPLMID missKey;
  Place missPlace{nullptr, 0};
  MOROmxCollecManager& keyManager;
  MOROmxCollecManager& valueManager;
  const unsigned int declaredValueSize;
  const size_t keyBytes;
  const size_t stride;
  // The groups of the last lookups the engine announced (MORPlatformHints::PrefetchLocate),
  // whose entries start loading a few announcements later. Only a hint: a group past the
  // present ones is skipped, one of another key set only loads another entry.
  struct Pending {
    uint32_t group = UINT32_MAX;
    uint8_t tag = 0;
  };
  static constexpr unsigned kPending = 4;
  static constexpr size_t kFarEntries = 32768;  // from here on the entries fill 768 KiB or more
  mutable Pending pending[kPending];
  mutable unsigned pendingNext = 0;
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
  if (const char* what = letter.Misfit(context)) return Violated<void*>(what);
  if (policy != MOROmx::LocateExisting) return Violated<void*>("unsupported locate policy");
  if (context._pKey == nullptr) return Violated<void*>("Locate without a key");
  if (!letter.plain) return letter.LocateInGeneral(context._pKey);
  return letter.LocatePlain(*static_cast<const MORPLMID*>(context._pKey));
}

unsigned char MOROmxBaseMap::Insert(MOROmxMapContext& context) {
  MOROmxBaseMapLetter& letter = *_pLetter;
  if (const char* what = letter.Misfit(context)) return Violated<unsigned char>(what);
  if (context._pKey == nullptr || context._pValue == nullptr)
    return Violated<unsigned char>("Insert without a key or a value");
  if (letter.InsertRemembered(context._pKey, context._pValue)) return 1;
  if (letter.plain) {
    const int stored =
        letter.InsertPlainInHome(*static_cast<const MORPLMID*>(context._pKey), context._pValue);
    if (stored >= 0) return static_cast<unsigned char>(stored);
  }
  return letter.InsertInGeneral(context._pKey, context._pValue);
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
  return letter.Entry(_pContext->position) + letter.keyBytes;
}

const void* MOROmxBaseMapIter::_Key() const {
  if (_pContext == nullptr || !_pContext->placed) return nullptr;
  return _pContext->pLetter->Entry(_pContext->position);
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

// Room for exactly what is asked in a map that has none yet; a map that must grow for more at
// least doubles, so that a caller reserving a few entries at a time (a computation after
// another on the same map) does not copy the map each time.
void ReserveMap(MOROmxBaseMapLetter* pStorage, int entries) {
  if (pStorage == nullptr || entries <= 0) return;
  const size_t capacity = pStorage->capacity;
  size_t wanted = pStorage->count + static_cast<size_t>(entries);
  const size_t doubled = 2 * capacity < MOROmxBaseMapLetter::kMaxEntries
                             ? 2 * capacity
                             : MOROmxBaseMapLetter::kMaxEntries;
  if (wanted > capacity && wanted < doubled) wanted = doubled;
  pStorage->Reserve(wanted);
}

const MORPlatformMapView* ViewMap(const MOROmxBaseMapLetter* pStorage) {
  if (pStorage == nullptr || !pStorage->plain) return nullptr;
  return &pStorage->view;
}

namespace {

// A lookup reads its key's first group, then the entry the group points to. The group starts
// loading now; its entry cannot until the group is there, so a large map keeps the last few
// groups asked for, and each call starts loading the entry of the one asked for kPending calls
// before, by then most likely loaded. A caller that asks well ahead of its lookups (as the
// engine's first pass does) thus finds both loaded. A small map stays in the caches anyway.
void PrefetchHome(const MOROmxBaseMapLetter& storage, unsigned long long hash) {
  const size_t home = MOROmxBaseMapLetter::Home(hash, storage.groupCount);
  MORPLATFORM_PREFETCH(&storage.groups[home]);
  if (storage.capacity < MOROmxBaseMapLetter::kFarEntries) return;
  MOROmxBaseMapLetter::Pending& pending =
      storage.pending[storage.pendingNext++ % MOROmxBaseMapLetter::kPending];
  if (pending.group < storage.groupCount) {
    const IndexGroup& group = storage.groups[pending.group];
    const unsigned match = group.Match(pending.tag);
    if (match != 0) MORPLATFORM_PREFETCH(storage.Entry(group.positions[LowestBit(match)]));
  }
  pending.group = static_cast<uint32_t>(home);
  pending.tag = MOROmxBaseMapLetter::Tag(hash);
}

// Kept apart so that the identifier path calls nothing and saves no register.
[[gnu::noinline]] void PrefetchThroughManager(const MOROmxBaseMapLetter& storage,
                                              const void* pKey) {
  PrefetchHome(storage, storage.keyManager.Hash(pKey));
}

}  // namespace

void PrefetchLocate(const MOROmxBaseMapLetter* pStorage, const MOROmxMapContext& context) {
  if (pStorage == nullptr || pStorage->count == 0 || context._pKey == nullptr) return;
  if (!pStorage->identifierKeys) {
    PrefetchThroughManager(*pStorage, context._pKey);
    return;
  }
  PrefetchHome(*pStorage, MOROmxBaseMapLetter::PlainKeys::Hash(context._pKey));
}

}  // namespace MORPlatformHints

#endif
