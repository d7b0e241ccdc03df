// Open-addressing table with linear probing. A slot keeps the low half of the hash and where the
// name's arena entry is, in 8 bytes, so that finding a known name touches one slot and one
// entry, and the slots of a large file take little memory to map and to clear.
//
// The hash folds the name 16 bytes at a time: each step multiplies two 64-bit words, each
// combined with part of a secret key, into a 128-bit product and folds its halves together.
// Every output bit depends on every input bit, and without the key a file cannot choose names
// whose hashes share their low bits, which is what the table's slot is taken from.

#include "input/NameTable.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <random>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/random.h>
#endif

namespace plmorder {

// The few steps that run for every use of a name are inlined into their callers where the
// compiler can be told so.
#if defined(__GNUC__) || defined(__clang__)
#define PLM_ORDER_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define PLM_ORDER_ALWAYS_INLINE inline
#endif

namespace {

constexpr size_t kBlockBytes = size_t{4} << 20;
constexpr size_t kFirstBlockBytes = size_t{64} << 10;

uint64_t Fold(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

uint64_t Load64(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

uint64_t Load32(const char* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// Whether the `n` bytes at `a` and at `b` are the same; a name of up to 16 bytes in two
// words that may overlap, without a call.
bool SameBytes(const char* a, const char* b, size_t n) {
  if (n >= 8 && n <= 16)
    return ((Load64(a) ^ Load64(b)) | (Load64(a + n - 8) ^ Load64(b + n - 8))) == 0;
  if (n >= 4 && n < 8)
    return ((Load32(a) ^ Load32(b)) | (Load32(a + n - 4) ^ Load32(b + n - 4))) == 0;
  return std::memcmp(a, b, n) == 0;
}

}  // namespace

#if defined(__linux__)
ReservedSpace::ReservedSpace(size_t bytes) {
  // Neither readable nor counted as committed until Commit.
  void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return;
  // The slots are probed at random: in huge pages a probe seldom misses the address
  // translation cache. Advice only.
  madvise(p, bytes, MADV_HUGEPAGE);
  _pData = static_cast<char*>(p);
  _bytes = bytes;
}
ReservedSpace::~ReservedSpace() {
  if (_pData != nullptr) munmap(_pData, _bytes);
}
void ReservedSpace::Commit(size_t bytes) {
  if (bytes <= _committed) return;
  if (bytes > _bytes || mprotect(_pData + _committed, bytes - _committed, PROT_READ | PROT_WRITE))
    throw std::bad_alloc();
#if defined(MADV_POPULATE_WRITE)
  madvise(_pData + _committed, bytes - _committed, MADV_POPULATE_WRITE);  // best effort
#endif
  _committed = bytes;
}
#else
ReservedSpace::ReservedSpace(size_t) {}
ReservedSpace::~ReservedSpace() {}
void ReservedSpace::Commit(size_t bytes) {
  if (bytes > 0) throw std::bad_alloc();
}
#endif

ReservedSpace::ReservedSpace(ReservedSpace&& other) noexcept
    : _pData(other._pData), _bytes(other._bytes), _committed(other._committed) {
  other._pData = nullptr;
  other._bytes = 0;
  other._committed = 0;
}

ReservedSpace& ReservedSpace::operator=(ReservedSpace&& other) noexcept {
  if (this != &other) {
    ReservedSpace old(std::move(*this));
    _pData = other._pData;
    _bytes = other._bytes;
    _committed = other._committed;
    other._pData = nullptr;
    other._bytes = 0;
    other._committed = 0;
  }
  return *this;
}

NameTable::NameTable() : _key(ProcessKey()), _pBlockBases(new char*[kMostBlocks]), _shards(1) {
  InitSlots(_shards[0], 1024);
}

const NameTable::HashKey& NameTable::ProcessKey() {
  static const HashKey key = [] {
    HashKey k{};
    bool drawn = false;
#if defined(__linux__)
    drawn = getrandom(k.k, sizeof k.k, 0) == static_cast<ssize_t>(sizeof k.k);
#endif
    if (!drawn) {
      std::random_device device;
      for (uint64_t& word : k.k) word = (uint64_t{device()} << 32) ^ device();
    }
    // Odd multipliers, so that no key word can make a product vanish for every input.
    for (uint64_t& word : k.k) word |= 1;
    return k;
  }();
  return key;
}

uint64_t NameTable::Hash(std::string_view name) const {
  const char* p = name.data();
  size_t n = name.size();
  uint64_t h = _key.k[0] ^ Fold(n ^ _key.k[1], _key.k[2]);
  while (n > 16) {
    h = Fold(Load64(p) ^ _key.k[1], Load64(p + 8) ^ h);
    p += 16;
    n -= 16;
  }
  // The last 1 to 16 bytes, read as two words that may overlap.
  uint64_t a = 0;
  uint64_t b = 0;
  if (n > 8) {
    a = Load64(p);
    b = Load64(p + n - 8);
  } else if (n >= 4) {
    a = Load32(p);
    b = Load32(p + n - 4);
  } else if (n > 0) {
    a = (uint64_t{static_cast<unsigned char>(p[0])} << 16) |
        (uint64_t{static_cast<unsigned char>(p[n >> 1])} << 8) |
        static_cast<unsigned char>(p[n - 1]);
  }
  h = Fold(a ^ _key.k[1], b ^ h);
  return Fold(h ^ _key.k[3], _key.k[2] ^ name.size());
}

bool NameTable::Matches(const Slot& slot, uint64_t hash, std::string_view name) const {
  if (slot.tag != static_cast<uint32_t>(hash)) return false;
  const char* pLength = reinterpret_cast<const char*>(EntryAt(slot.ref) + 1);
  if (name.size() < Entry::kLongLength) {
    return static_cast<uint8_t>(*pLength) == name.size() &&
           SameBytes(pLength + 1, name.data(), name.size());
  }
  uint32_t length = 0;
  std::memcpy(&length, pLength + 1, sizeof length);
  return static_cast<uint8_t>(*pLength) == Entry::kLongLength && length == name.size() &&
         SameBytes(pLength + 1 + sizeof length, name.data(), name.size());
}

void NameTable::NewBlock(Shard& shard, size_t bytes) {
  // Blocks grow from 64 KiB to 4 MiB, so that a small file with many shards maps little.
  const size_t blockBytes = std::max(bytes, std::max(shard.nextBlockBytes, kFirstBlockBytes));
  shard.blocks.reserve(shard.blocks.size() + 1);
  shard.blockNumbers.reserve(shard.blocks.size() + 1);
  PageMemory memory(blockBytes);
  // What a slot can name: kMostBlocks blocks in all. A number taken by a shard that then
  // fails is lost, which only brings that limit nearer.
  const uint32_t number = _blockCount.fetch_add(1, std::memory_order_relaxed);
  if (number >= kMostBlocks) throw std::bad_alloc();
  _pBlockBases[number] = memory.Data();
  shard.blocks.push_back(std::move(memory));
  shard.blockNumbers.push_back(number);
  shard.pFree = shard.blocks.back().Data();
  shard.freeBytes = blockBytes;
  shard.nextBlockBytes = std::min(2 * blockBytes, kBlockBytes);
}

// Inlined into its callers: it runs once for every new name, and a new block is rare.
PLM_ORDER_ALWAYS_INLINE NameTable::Entry* NameTable::Store(Shard& shard, std::string_view name,
                                                           uint32_t index, uint32_t& ref) {
  static_assert(alignof(Entry) == 4, "a slot counts the arena in 4-byte units");
  static_assert(kBlockBytes == (size_t{4} << kOffsetBits), "an offset in a block fits its bits");
  static_assert(kMaxNameBytes + sizeof(Entry) + Entry::LengthBytes(kMaxNameBytes) <= kBlockBytes,
                "the longest name fits a block");
  // Entries stay aligned for their header.
  const size_t lengthBytes = Entry::LengthBytes(name.size());
  const size_t bytes = (sizeof(Entry) + lengthBytes + name.size() + alignof(Entry) - 1) /
                       alignof(Entry) * alignof(Entry);
  if (bytes > shard.freeBytes) NewBlock(shard, bytes);
  const size_t offset = static_cast<size_t>(shard.pFree - shard.blocks.back().Data()) / 4;
  ref = static_cast<uint32_t>((size_t{shard.blockNumbers.back()} << kOffsetBits) + offset + 1);
  Entry* pEntry = new (shard.pFree) Entry{index, 0};
  char* pLength = reinterpret_cast<char*>(pEntry + 1);
  if (lengthBytes == 1) {
    *pLength = static_cast<char>(name.size());
  } else {
    *pLength = static_cast<char>(Entry::kLongLength);
    const uint32_t length = static_cast<uint32_t>(name.size());
    std::memcpy(pLength + 1, &length, sizeof length);
  }
  if (!name.empty()) std::memcpy(pLength + lengthBytes, name.data(), name.size());
  shard.pFree += bytes;
  shard.freeBytes -= bytes;
  return pEntry;
}

void NameTable::InitSlots(Shard& shard, size_t slotCount) {
  shard.slotMemory = PageMemory(slotCount * sizeof(Slot), true);
  shard.pSlots = reinterpret_cast<Slot*>(shard.slotMemory.Data());
  shard.mask = slotCount - 1;
  shard.count = 0;
}

void NameTable::SetShardBits(unsigned bits) {
  std::vector<Shard> shards(size_t{1} << bits);
  for (Shard& shard : shards) InitSlots(shard, 1024);
  _shards = std::move(shards);
  _shardShift = bits == 0 ? 64 : 64 - bits;
}

void NameTable::Reserve(size_t count) {
  if (_released) RestoreLookup();
  const size_t perShard = count / _shards.size() + 1;
  for (Shard& shard : _shards) {
    size_t slotCount = shard.mask + 1;
    while (!Roomy(perShard, slotCount)) slotCount *= 2;
    if (slotCount > shard.mask + 1) Rehash(shard, slotCount);
  }
  _entries.reserve(count);
}

void NameTable::ReserveSpace(uint64_t mostNames) {
  const uint64_t perShard = std::min(mostNames, 2 * (mostNames / _shards.size()) + 4096);
  // The tag places a name among at most 2^32 slots.
  uint64_t slotCount = 1024;
  while (!Roomy(perShard, slotCount) && slotCount < (uint64_t{1} << 32)) slotCount *= 2;
  // Under an address-space limit, space reserved for every shard could leave too little for
  // the names themselves: the slots then grow by copying instead.
  if (!MayReserveAhead(_shards.size() * slotCount * sizeof(Slot))) return;
  for (Shard& shard : _shards) {
    if (slotCount <= shard.mask + 1 || shard.count > 0) continue;
    ReservedSpace space(slotCount * sizeof(Slot));
    if (space.Data() == nullptr) return;
    space.Commit((shard.mask + 1) * sizeof(Slot));
    shard.slotSpace = std::move(space);
    shard.slotMemory = PageMemory();
    shard.pSlots = reinterpret_cast<Slot*>(shard.slotSpace.Data());
  }
}

// Linear probing doubled where the slots are: every name is taken out of its slot and put
// back from its place in the larger table, in the order of the slots, starting after the
// first free one. A name then lands at its place or on a slot whose name was already put
// back or taken out, never beyond the slot it left, so every probe run stays whole. The names
// before the first free slot, which may continue a run from the end, are set aside and put
// back last.
bool NameTable::GrowInPlace(Shard& shard, size_t slotCount) {
  constexpr size_t kAside = 256;
  if (shard.slotSpace.Reserved() < slotCount * sizeof(Slot)) return false;
  Slot* pSlots = shard.pSlots;
  const size_t old = shard.mask + 1;
  size_t firstFree = 0;
  while (pSlots[firstFree].ref != 0) {
    if (++firstFree == kAside) return false;
  }
  shard.slotSpace.Commit(slotCount * sizeof(Slot));
  Slot aside[kAside];
  for (size_t s = 0; s < firstFree; ++s) {
    aside[s] = pSlots[s];
    pSlots[s] = Slot{0, 0};
  }
  const uint64_t mask = slotCount - 1;
  const auto put = [&](const Slot& slot) {
    uint64_t at = slot.tag & mask;
    while (pSlots[at].ref != 0) at = (at + 1) & mask;
    pSlots[at] = slot;
  };
  for (size_t s = firstFree; s < old; ++s) {
    if (pSlots[s].ref == 0) continue;
    const Slot slot = pSlots[s];
    pSlots[s] = Slot{0, 0};
    put(slot);
  }
  for (size_t s = 0; s < firstFree; ++s) put(aside[s]);
  shard.mask = mask;
  return true;
}

void NameTable::ReleaseSlots(Shard& shard) {
  shard.slotMemory = PageMemory();
  shard.slotSpace = ReservedSpace();
  shard.pSlots = nullptr;
  shard.mask = 0;
  shard.count = 0;
}

void NameTable::Rehash(Shard& shard, size_t slotCount) {
  if (GrowInPlace(shard, slotCount)) return;
  PageMemory memory(slotCount * sizeof(Slot), true);
  Slot* pSlots = reinterpret_cast<Slot*>(memory.Data());
  const uint64_t mask = slotCount - 1;
  for (size_t s = 0; s <= shard.mask; ++s) {
    if (shard.pSlots[s].ref == 0) continue;
    uint64_t slot = shard.pSlots[s].tag & mask;
    while (pSlots[slot].ref != 0) slot = (slot + 1) & mask;
    pSlots[slot] = shard.pSlots[s];
  }
  shard.slotMemory = std::move(memory);
  shard.slotSpace = ReservedSpace();
  shard.pSlots = pSlots;
  shard.mask = mask;
}

void NameTable::ReleaseLookup() {
  for (Shard& shard : _shards) ReleaseSlots(shard);
  _released = true;
}

void NameTable::RestoreLookup() const {
  const size_t perShard = _entries.size() / _shards.size() + 1;
  size_t slotCount = 1024;
  while (!Roomy(perShard, slotCount)) slotCount *= 2;
  std::vector<PageMemory> memory;
  memory.reserve(_shards.size());
  for (size_t s = 0; s < _shards.size(); ++s) memory.emplace_back(slotCount * sizeof(Slot), true);
  for (size_t s = 0; s < _shards.size(); ++s) {
    Shard& shard = _shards[s];
    shard.slotMemory = std::move(memory[s]);
    shard.pSlots = reinterpret_cast<Slot*>(shard.slotMemory.Data());
    shard.mask = slotCount - 1;
    shard.count = 0;
  }
  for (Entry* pEntry : _entries) {
    const uint64_t hash = Hash(pEntry->Name());
    Shard& shard = _shards[ShardOf(hash)];
    uint64_t slot = hash & shard.mask;
    while (shard.pSlots[slot].ref != 0) slot = (slot + 1) & shard.mask;
    // A shard that gets more than its share grows as it would while reading.
    if (!Roomy(shard.count + 1, shard.mask + 1)) {
      Rehash(shard, (shard.mask + 1) * 2);
      for (slot = hash & shard.mask; shard.pSlots[slot].ref != 0;) slot = (slot + 1) & shard.mask;
    }
    shard.pSlots[slot] = Slot{static_cast<uint32_t>(hash), RefOf(pEntry)};
    ++shard.count;
  }
  // Only a whole lookup counts: after a failed allocation the next call starts again.
  _released = false;
}

uint32_t NameTable::RefOf(const Entry* pEntry) const {
  const char* p = reinterpret_cast<const char*>(pEntry);
  for (const Shard& shard : _shards) {
    for (size_t b = 0; b < shard.blocks.size(); ++b) {
      const char* pBase = shard.blocks[b].Data();
      if (p >= pBase && p < pBase + shard.blocks[b].Size())
        return static_cast<uint32_t>((size_t{shard.blockNumbers[b]} << kOffsetBits) +
                                     static_cast<size_t>(p - pBase) / 4 + 1);
    }
  }
  return 0;  // never: every entry is in a block
}

uint32_t NameTable::FindPacked(std::string_view name) const {
  if (_packedSlots.empty()) {
    size_t slotCount = 1024;
    while (size_t{_packedCount} * 8 > slotCount * 5) slotCount *= 2;
    std::vector<uint32_t> slots(slotCount, 0);
    for (uint32_t i = 0; i < _packedCount; ++i) {
      uint64_t slot = Hash(Name(i)) & (slotCount - 1);
      while (slots[slot] != 0) slot = (slot + 1) & (slotCount - 1);
      slots[slot] = i + 1;
    }
    _packedSlots = std::move(slots);
  }
  const uint64_t mask = _packedSlots.size() - 1;
  for (uint64_t slot = Hash(name) & mask;; slot = (slot + 1) & mask) {
    const uint32_t entry = _packedSlots[slot];
    if (entry == 0) return kNone;
    if (Name(entry - 1) == name) return entry - 1;
  }
}

uint32_t NameTable::Find(std::string_view name) const {
  if (_pPacked) return FindPacked(name);
  if (_released) RestoreLookup();
  const uint64_t hash = Hash(name);
  const Shard& shard = _shards[ShardOf(hash)];
  for (uint64_t slot = hash & shard.mask;; slot = (slot + 1) & shard.mask) {
    if (shard.pSlots[slot].ref == 0) return kNone;
    if (Matches(shard.pSlots[slot], hash, name)) return EntryAt(shard.pSlots[slot].ref)->index;
  }
}

// Inlined into both of its callers, which run once for every use of a name.
PLM_ORDER_ALWAYS_INLINE
NameTable::Entry& NameTable::InternIn(Shard& shard, std::string_view name, uint64_t hash,
                                      bool& added, uint32_t index) {
  uint64_t slot = hash & shard.mask;
  for (; shard.pSlots[slot].ref != 0; slot = (slot + 1) & shard.mask) {
    if (Matches(shard.pSlots[slot], hash, name)) {
      added = false;
      return *EntryAt(shard.pSlots[slot].ref);
    }
  }
  // The table grows before the name is stored, so that an allocation that fails leaves it as
  // it was.
  if (!Roomy(shard.count + 1, shard.mask + 1)) {
    Rehash(shard, (shard.mask + 1) * 2);
    for (slot = hash & shard.mask; shard.pSlots[slot].ref != 0;) slot = (slot + 1) & shard.mask;
  }
  uint32_t ref = 0;
  Entry* pEntry = Store(shard, name, index, ref);
  shard.pSlots[slot] = Slot{static_cast<uint32_t>(hash), ref};
  ++shard.count;
  added = true;
  return *pEntry;
}

NameTable::Entry& NameTable::Intern(std::string_view name, uint64_t hash, bool& added) {
  if (_released) RestoreLookup();
  // Room for the index first, so that a failed allocation leaves no entry without one.
  if (_entries.size() == _entries.capacity())
    _entries.reserve(std::max<size_t>(64, 2 * _entries.capacity()));
  Entry& entry =
      InternIn(_shards[ShardOf(hash)], name, hash, added, static_cast<uint32_t>(_entries.size()));
  if (added) _entries.push_back(&entry);
  return entry;
}

NameTable::Entry& NameTable::InternInShard(std::string_view name, uint64_t hash, bool& added) {
  return InternIn(_shards[ShardOf(hash)], name, hash, added, kNone);
}

NameTable::Entry& NameTable::StoreApart(uint32_t shard, std::string_view name) {
  uint32_t ref = 0;
  return *Store(_shards[shard], name, kNone, ref);
}

uint32_t NameTable::LongLengthOf(uint32_t index) const {
  const auto found = std::lower_bound(
      _packedLongLengths.begin(), _packedLongLengths.end(), index,
      [](const LongLength& entry, uint32_t wanted) { return entry.index < wanted; });
  return found->length;
}

void NameTable::Pack() {
  if (_pPacked) return;
  uint64_t total = 0;
  size_t longNames = 0;
  for (const Entry* pEntry : _entries) {
    const size_t length = pEntry->Name().size();
    total += length;
    longNames += length >= kLongName ? 1 : 0;
  }
  if (total > UINT32_MAX) return;
  std::vector<uint32_t> groupStarts((_entries.size() + kPackedGroup - 1) / kPackedGroup);
  std::vector<uint8_t> lengths(groupStarts.size() * kPackedGroup, 0);
  std::vector<LongLength> longLengths;
  longLengths.reserve(longNames);
  // At least one byte, so that a table of empty names is packed too.
  std::unique_ptr<char[]> pPacked(new char[total + 1]);
  uint32_t end = 0;
  for (size_t i = 0; i < _entries.size(); ++i) {
    const std::string_view name = _entries[i]->Name();
    const uint32_t length = static_cast<uint32_t>(name.size());
    if (i % kPackedGroup == 0) groupStarts[i / kPackedGroup] = end;
    if (length > 0) std::memcpy(pPacked.get() + end, name.data(), length);
    end += length;
    lengths[i] = static_cast<uint8_t>(std::min<uint32_t>(length, kLongName));
    if (length >= kLongName) longLengths.push_back(LongLength{static_cast<uint32_t>(i), length});
  }
  _pPacked = std::move(pPacked);
  _packedCount = static_cast<uint32_t>(_entries.size());
  _packedGroupStarts = std::move(groupStarts);
  _packedLengths = std::move(lengths);
  _packedLongLengths = std::move(longLengths);
  std::vector<Entry*>().swap(_entries);
  for (Shard& shard : _shards) {
    ReleaseSlots(shard);
    std::vector<PageMemory>().swap(shard.blocks);
    std::vector<uint32_t>().swap(shard.blockNumbers);
    shard.pFree = nullptr;
    shard.freeBytes = 0;
  }
  _blockCount.store(0);
  _released = true;
}

}  // namespace plmorder
