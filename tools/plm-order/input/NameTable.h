// Interned names of plm-order: every distinct name of a structure file gets a dense index,
// and its bytes live once in an arena that never moves. The readers of input/ fill it;
// the analysis and the output look names up by index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "util/Memory.h"

namespace plmorder {

class NameTable {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  // Longest name the table stores.
  static constexpr size_t kMaxNameBytes = size_t{1} << 20;

  // A name's entry in the arena, followed by the name's bytes. `tag` belongs to the caller
  // (0 in a new entry): keeping what is checked on every use of a name beside the name saves
  // a second random memory access.
  struct Entry {
    uint32_t length;
    uint32_t index;
    uint32_t tag;
    std::string_view Name() const {
      return std::string_view(reinterpret_cast<const char*>(this + 1), length);
    }
  };

  NameTable();
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;

  // The hash of `name`, keyed by a secret drawn at random once per process: names come from
  // files that anyone can write, and a fixed hash would let a file put all its names into one
  // probe run. It changes from run to run; nothing observable depends on it.
  uint64_t Hash(std::string_view name) const;
  // The entry of `name`, whose Hash() is `hash`; it is added when it is new, and `added` tells
  // which. REQUIRES: name.size() <= kMaxNameBytes.
  Entry& Intern(std::string_view name, uint64_t hash, bool& added);
  Entry& Intern(std::string_view name, bool& added) { return Intern(name, Hash(name), added); }
  // Hints that a name of that hash will be looked up soon: the first fetches its slot, the
  // second, once the slot is at hand, the entry the slot names. Only while the lookup is held.
  void PrefetchSlot(uint64_t hash) const { __builtin_prefetch(&_pSlots[hash & _mask]); }
  void PrefetchEntry(uint64_t hash) const {
    const Slot& slot = _pSlots[hash & _mask];
    if (slot.hash == hash && slot.pEntry != nullptr) __builtin_prefetch(slot.pEntry);
  }
  // Room for `count` names in all without growing the table.
  void Reserve(size_t count);
  // The index of `name`, or kNone.
  uint32_t Find(std::string_view name) const;
  // Gives the memory of the lookup by name back, keeping every name and its index: once a file
  // is read, names are only asked for by index, and the slots are the table's largest part.
  // A later Find or Intern builds the lookup again from the names.
  void ReleaseLookup();
  // Gives back the room reserved for names that never came.
  void ShrinkToFit() { plmorder::ShrinkToFit(_entries); }
  std::string_view Name(uint32_t index) const { return _entries[index]->Name(); }
  // Hints that Name(index) will be asked soon: the first fetches where the entry is, the
  // second, once that is at hand, the entry itself.
  void PrefetchIndex(uint32_t index) const { __builtin_prefetch(&_entries[index]); }
  void PrefetchName(uint32_t index) const { __builtin_prefetch(_entries[index]); }
  uint32_t Size() const { return static_cast<uint32_t>(_entries.size()); }

 private:
  struct Slot {
    uint64_t hash;
    Entry* pEntry;  // null: free
  };
  struct HashKey {
    uint64_t k[4];
  };
  static const HashKey& ProcessKey();

  static bool Matches(const Slot& slot, uint64_t hash, std::string_view name);
  Entry* Store(std::string_view name, uint32_t index);
  void Rehash(size_t slotCount);
  void RestoreLookup() const;

  HashKey _key;                  // a copy of ProcessKey(), kept beside the slots
  std::vector<Entry*> _entries;  // per index
  // Mutable for Find, which may have to build the lookup again after ReleaseLookup.
  mutable PageMemory _slotMemory;
  mutable Slot* _pSlots;  // null once the lookup is released
  mutable uint64_t _mask;
  std::vector<PageMemory> _blocks;
  char* _pFree;
  size_t _freeBytes;
};

}  // namespace plmorder
