// Interned names of plm-order: every distinct name of a structure file gets a dense index,
// and its bytes live once in an arena that never moves. The readers of input/ fill it;
// the analysis and the output look names up by index.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "input/ArrayGrowth.h"
#include "util/Memory.h"
#include "util/Prefetch.h"

namespace plmorder {

// Address space for a table that grows in place: reserved at once, without memory behind it,
// and committed as the table grows, so that growing copies nothing to new pages. The name
// table's slots live in one where the system offers it.
class ReservedSpace {
 public:
  ReservedSpace() = default;
  // Reserves `bytes` of address space; an empty space when the system gives none.
  explicit ReservedSpace(size_t bytes);
  ~ReservedSpace();
  ReservedSpace(ReservedSpace&& other) noexcept;
  ReservedSpace& operator=(ReservedSpace&& other) noexcept;
  ReservedSpace(const ReservedSpace&) = delete;
  ReservedSpace& operator=(const ReservedSpace&) = delete;

  char* Data() const { return _pData; }
  size_t Reserved() const { return _bytes; }
  // Makes the first `bytes` (at most Reserved()) usable, zero-filled and mapped at once, as
  // PageMemory's populated pages are; throws std::bad_alloc when the system refuses.
  void Commit(size_t bytes);

 private:
  char* _pData = nullptr;
  size_t _bytes = 0;
  size_t _committed = 0;
};

class NameTable {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  // Longest name the table stores.
  static constexpr size_t kMaxNameBytes = size_t{1} << 20;

  // A name's entry in the arena, followed by the name's length and its bytes. `tag` belongs
  // to the caller (0 in a new entry): keeping what is checked on every use of a name beside
  // the name saves a second random memory access. The length takes one byte, or kLongLength
  // and four more: most names are short, and every byte of an entry is memory touched once
  // and read at random.
  struct Entry {
    static constexpr uint8_t kLongLength = 255;
    uint32_t index;
    uint32_t tag;
    std::string_view Name() const {
      const char* pLength = reinterpret_cast<const char*>(this + 1);
      const uint8_t length = static_cast<uint8_t>(*pLength);
      if (length != kLongLength) return std::string_view(pLength + 1, length);
      uint32_t longLength;
      std::memcpy(&longLength, pLength + 1, sizeof longLength);
      return std::string_view(pLength + 1 + sizeof longLength, longLength);
    }
    // The bytes between the header and the name for a name of `length` bytes.
    static constexpr size_t LengthBytes(size_t length) {
      return length < kLongLength ? 1 : 1 + sizeof(uint32_t);
    }
  };

  NameTable();
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;

  // The hash of `name`, keyed by a secret drawn at random once per process: names come from
  // files that anyone can write, and a fixed hash would let a file put all its names into one
  // probe run. It changes from run to run; nothing observable depends on it.
  uint64_t Hash(std::string_view name) const;
  // The entry of `name`, whose Hash() is `hash`; it is added when it is new, with the next
  // index, and `added` tells which. REQUIRES: name.size() <= kMaxNameBytes.
  Entry& Intern(std::string_view name, uint64_t hash, bool& added);
  Entry& Intern(std::string_view name, bool& added) { return Intern(name, Hash(name), added); }
  // Hints that `name`, of that hash, will be looked up soon: the first fetches its slot, the
  // second, once the slot is at hand, the entry the slot names, to the name's last byte (an
  // entry may straddle two cache lines), or the next cache line of slots when the name's probe
  // run goes on past the end of the slot's. Only while the lookup is held.
  void PrefetchSlot(uint64_t hash) const {
    const Shard& shard = _shards[ShardOf(hash)];
    PrefetchRead(&shard.pSlots[hash & shard.mask]);
  }
  void PrefetchEntry(std::string_view name, uint64_t hash) const {
    if (!kPrefetch) return;  // it reads the slots only to know what to load
    // Along the name's probe run, within the cache line that PrefetchSlot brought in.
    const Shard& shard = _shards[ShardOf(hash)];
    uint64_t slot = hash & shard.mask;
    do {
      const Slot& at = shard.pSlots[slot];
      if (at.ref == 0) return;
      if (at.tag == static_cast<uint32_t>(hash)) {
        const Entry* pEntry = EntryAt(at.ref);
        PrefetchRead(pEntry);
        PrefetchRead(reinterpret_cast<const char*>(pEntry) + sizeof(Entry) +
                     Entry::LengthBytes(name.size()) + name.size() - 1);
        return;
      }
      slot = (slot + 1) & shard.mask;
    } while (slot % kLineSlots != 0);
    PrefetchRead(&shard.pSlots[slot]);
  }
  // Room for `count` names in all without growing the table.
  void Reserve(size_t count);
  // Room for the indices of `count` names in all; the lookup grows as it fills.
  void ReserveIndex(size_t count) { ReserveHoping(_entries, 0, count); }
  // Address space, and no memory, for the slots of up to `mostNames` names in all, so that
  // the lookup grows where it is instead of being copied. A shard that gets more than twice
  // its share grows by copying. REQUIRES: an empty table (after SetShardBits).
  void ReserveSpace(uint64_t mostNames);
  // The index of `name`, or kNone.
  uint32_t Find(std::string_view name) const;
  // Gives the memory of the lookup by name back, keeping every name and its index: once a file
  // is read, names are only asked for by index, and the slots are the table's largest part.
  // A later Find or Intern builds the lookup again from the names.
  void ReleaseLookup();
  // Gives back the room reserved for names that never came.
  void ShrinkToFit() { plmorder::ShrinkToFit(_entries); }
  // Packs the names for good, once a file is read: their bytes end to end in one block and
  // their lengths, without the entries' headers, the lookup or the arena's spare room.
  // Afterwards Intern() may no longer be asked; Find() builds a lookup of its own the first
  // time. An allocation that fails leaves the table as it was; names of more than 4 GiB in all
  // stay unpacked.
  void Pack();
  std::string_view Name(uint32_t index) const {
    if (!_pPacked) return _entries[index]->Name();
    return std::string_view(_pPacked.get() + PackedStart(index), PackedLength(index));
  }
  // Hints that Name(index) will be asked soon: the first fetches where the entry (or where the
  // packed name starts) is, the second, once that is at hand, the name itself.
  void PrefetchIndex(uint32_t index) const {
    if (!_pPacked) {
      PrefetchRead(&_entries[index]);
      return;
    }
    PrefetchRead(&_packedGroupStarts[index / kPackedGroup]);
    PrefetchRead(&_packedLengths[index]);
  }
  void PrefetchName(uint32_t index) const {
    if (!kPrefetch) return;  // it reads the index only to know what to load
    PrefetchRead(_pPacked ? _pPacked.get() + PackedStart(index)
                          : reinterpret_cast<const char*>(_entries[index]));
  }
  uint32_t Size() const { return _pPacked ? _packedCount : static_cast<uint32_t>(_entries.size()); }

  // Filling in parallel (the block reader). The lookup is cut into shards by the top bits of
  // the hash; each shard, with its own part of the arena, is used by one thread at a time, and
  // entries found in parallel get their indices afterwards, in the order the caller decides.
  //
  // Cuts the lookup into 2^bits shards. REQUIRES: an empty table.
  void SetShardBits(unsigned bits);
  uint32_t ShardCount() const { return static_cast<uint32_t>(_shards.size()); }
  uint32_t ShardOf(uint64_t hash) const {
    return _shardShift >= 64 ? 0 : static_cast<uint32_t>(hash >> _shardShift);
  }
  // Intern() within shard ShardOf(hash), without an index: a new entry has index kNone until
  // Place gives it one.
  Entry& InternInShard(std::string_view name, uint64_t hash, bool& added);
  // Stores `name` in the arena of `shard` without entering it in the lookup, for a name that
  // no lookup during the reading can ask for; index kNone until Place.
  Entry& StoreApart(uint32_t shard, std::string_view name);
  // Room for `size` indices; the new ones must each be Placed before any use. `mapRoom` as
  // GrowTo's.
  void GrowIndex(size_t size, const MapRoom& mapRoom = nullptr) { GrowTo(_entries, size, mapRoom); }
  // MakeRoom for `size` indices, before GrowIndex(size).
  void MakeIndexRoom(size_t size, size_t expected, const MapRoom& mapRoom,
                     std::vector<Room>& rooms) {
    MakeRoom(_entries, size, expected, mapRoom, rooms);
  }
  // Gives `entry` the index `index`, which must be below the size of GrowIndex.
  void Place(uint32_t index, Entry& entry) {
    entry.index = index;
    _entries[index] = &entry;
  }

 private:
  // A slot names its entry by where it is in the arena: the number of its block among all the
  // shards' blocks and the offset in 4-byte units, plus one (0: free). Beside it, the hash's
  // low 32 bits, from which the slot's place is taken, so that growing reads no entry, and
  // which tell most other names apart without reading theirs. Eight slots share a cache line.
  struct Slot {
    uint32_t tag;
    uint32_t ref;
  };
  // Slots in a cache line: the slots start on a page, so a line's first slot is a multiple.
  static constexpr unsigned kLineSlots = 8;
  static constexpr unsigned kOffsetBits = 20;  // a block holds at most 4 MiB: 2^20 units
  // Blocks of all shards, some 16 GiB of names in all.
  static constexpr uint32_t kMostBlocks = (uint32_t{1} << (32 - kOffsetBits)) - 1;
  struct HashKey {
    uint64_t k[4];
  };
  // One part of the lookup and of the arena; aligned so that threads on two shards share no
  // cache line.
  struct alignas(64) Shard {
    PageMemory slotMemory;
    ReservedSpace slotSpace;  // where the slots are when it is not empty
    Slot* pSlots = nullptr;   // null once the lookup is released
    uint64_t mask = 0;
    size_t count = 0;  // names in the slots
    std::vector<PageMemory> blocks;
    std::vector<uint32_t> blockNumbers;  // per block: its number among every shard's
    char* pFree = nullptr;
    size_t freeBytes = 0;
    size_t nextBlockBytes = 0;
  };
  static const HashKey& ProcessKey();

  Entry* EntryAt(uint32_t ref) const {
    return reinterpret_cast<Entry*>(_pBlockBases[(ref - 1) >> kOffsetBits] +
                                    size_t{((ref - 1) & ((uint32_t{1} << kOffsetBits) - 1))} * 4);
  }
  bool Matches(const Slot& slot, uint64_t hash, std::string_view name) const;
  // Stores `name` in the shard's arena; `ref` is where, as a slot names it.
  Entry* Store(Shard& shard, std::string_view name, uint32_t index, uint32_t& ref);
  // Gives the shard a new block of the arena with room for `bytes` at least.
  void NewBlock(Shard& shard, size_t bytes);
  // Where `pEntry` is, as a slot names it; for rebuilding the lookup only.
  uint32_t RefOf(const Entry* pEntry) const;
  // Whether `count` names leave a table of `slotCount` slots roomy enough: at most three
  // quarters full, so that probes stay short.
  static bool Roomy(size_t count, size_t slotCount) { return count * 4 <= slotCount * 3; }
  static void Rehash(Shard& shard, size_t slotCount);
  // Rehash within the shard's reserved space; false, with nothing changed, when it cannot.
  static bool GrowInPlace(Shard& shard, size_t slotCount);
  static void ReleaseSlots(Shard& shard);
  static void InitSlots(Shard& shard, size_t slotCount);
  Entry& InternIn(Shard& shard, std::string_view name, uint64_t hash, bool& added, uint32_t index);
  void RestoreLookup() const;

  HashKey _key;                  // a copy of ProcessKey(), kept beside the slots
  std::vector<Entry*> _entries;  // per index
  // Where each block of every shard starts, by its number; numbers are handed out to shards
  // as they fill, from several threads at once.
  std::unique_ptr<char*[]> _pBlockBases;
  std::atomic<uint32_t> _blockCount{0};
  // Mutable for Find, which may have to build the lookup again after ReleaseLookup.
  mutable std::vector<Shard> _shards;
  unsigned _shardShift = 64;  // hash >> _shardShift is the shard; 64: one shard
  mutable bool _released = false;
  // Once packed: the names end to end; where each group of kPackedGroup names starts, and each
  // name's length in a byte, kLongName for a name that long or longer, whose length is kept in
  // _packedLongLengths (by index, sorted). A name's start is its group's start plus the
  // lengths of the names before it in the group: 1.25 bytes a name where an end each took 4.
  // For Find, slots of index + 1 (0: free), built when first asked.
  static constexpr uint32_t kPackedGroup = 16;
  static constexpr uint8_t kLongName = 255;
  struct LongLength {
    uint32_t index;
    uint32_t length;
  };
  uint32_t PackedLength(uint32_t index) const {
    const uint8_t length = _packedLengths[index];
    return length != kLongName ? length : LongLengthOf(index);
  }
  uint32_t PackedStart(uint32_t index) const {
    const uint32_t inGroup = index % kPackedGroup;
    const uint32_t start = _packedGroupStarts[index / kPackedGroup];
    if (!_packedLongLengths.empty()) return start + PackedStartWithLong(index);
    // The lengths before it in the group, summed eight bytes at a time: the lengths are
    // padded to whole groups.
    static_assert(kPackedGroup == 16, "a group's lengths are two words");
    uint64_t low, high;
    std::memcpy(&low, &_packedLengths[index - inGroup], 8);
    std::memcpy(&high, &_packedLengths[index - inGroup + 8], 8);
    const auto before = [](unsigned bytes) {
      return bytes >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * bytes)) - 1;
    };
    low &= before(inGroup);
    high &= inGroup > 8 ? before(inGroup - 8) : 0;
    constexpr uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;
    const uint64_t pairs = (low & kEvenBytes) + (low >> 8 & kEvenBytes) + (high & kEvenBytes) +
                           (high >> 8 & kEvenBytes);
    return start + static_cast<uint32_t>(pairs * 0x0001000100010001ull >> 48);
  }
  // The lengths before `index` in its group, where some name is a long one.
  uint32_t PackedStartWithLong(uint32_t index) const {
    uint32_t sum = 0;
    for (uint32_t i = index - index % kPackedGroup; i < index; ++i) sum += PackedLength(i);
    return sum;
  }
  uint32_t LongLengthOf(uint32_t index) const;
  std::unique_ptr<char[]> _pPacked;
  uint32_t _packedCount = 0;
  std::vector<uint32_t> _packedGroupStarts;
  std::vector<uint8_t> _packedLengths;  // padded with zeros to whole groups
  std::vector<LongLength> _packedLongLengths;
  mutable std::vector<uint32_t> _packedSlots;
  uint32_t FindPacked(std::string_view name) const;
};

}  // namespace plmorder
