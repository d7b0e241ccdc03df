// Open-addressing table with linear probing. A slot keeps the full hash and the address of the
// name's arena entry, so that finding a known name touches one slot and one entry.
//
// The hash folds the name 16 bytes at a time: each step multiplies two 64-bit words, each
// combined with part of a secret key, into a 128-bit product and folds its halves together.
// Every output bit depends on every input bit, and without the key a file cannot choose names
// whose hashes share their low bits, which is what the table's slot is taken from.

#include "input/NameTable.h"

#include <cstring>
#include <new>
#include <random>

#if defined(__linux__)
#include <sys/random.h>
#endif

namespace plmorder {

namespace {

constexpr size_t kBlockBytes = size_t{4} << 20;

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

}  // namespace

NameTable::NameTable()
    : _key(ProcessKey()),
      _slotMemory(1024 * sizeof(Slot)),
      _pSlots(reinterpret_cast<Slot*>(_slotMemory.Data())),
      _mask(1023),
      _pFree(nullptr),
      _freeBytes(0) {}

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

bool NameTable::Matches(const Slot& slot, uint64_t hash, std::string_view name) {
  return slot.hash == hash && slot.pEntry->length == name.size() &&
         std::memcmp(slot.pEntry + 1, name.data(), name.size()) == 0;
}

NameTable::Entry* NameTable::Store(std::string_view name, uint32_t index) {
  // Entries stay aligned for their header.
  const size_t bytes =
      (sizeof(Entry) + name.size() + alignof(Entry) - 1) / alignof(Entry) * alignof(Entry);
  if (bytes > _freeBytes) {
    _blocks.emplace_back(kBlockBytes);
    _pFree = _blocks.back().Data();
    _freeBytes = kBlockBytes;
  }
  Entry* pEntry = new (_pFree) Entry{static_cast<uint32_t>(name.size()), index, 0};
  if (!name.empty()) std::memcpy(pEntry + 1, name.data(), name.size());
  _pFree += bytes;
  _freeBytes -= bytes;
  return pEntry;
}

void NameTable::Reserve(size_t count) {
  if (_pSlots == nullptr) RestoreLookup();
  size_t slotCount = _mask + 1;
  while (count * 8 > slotCount * 5) slotCount *= 2;
  if (slotCount > _mask + 1) Rehash(slotCount);
  _entries.reserve(count);
}

void NameTable::Rehash(size_t slotCount) {
  PageMemory memory(slotCount * sizeof(Slot));
  Slot* pSlots = reinterpret_cast<Slot*>(memory.Data());
  const uint64_t mask = slotCount - 1;
  for (size_t s = 0; s <= _mask; ++s) {
    if (_pSlots[s].pEntry == nullptr) continue;
    uint64_t slot = _pSlots[s].hash & mask;
    while (pSlots[slot].pEntry != nullptr) slot = (slot + 1) & mask;
    pSlots[slot] = _pSlots[s];
  }
  _slotMemory = std::move(memory);
  _pSlots = pSlots;
  _mask = mask;
}

void NameTable::ReleaseLookup() {
  _slotMemory = PageMemory();
  _pSlots = nullptr;
  _mask = 0;
}

void NameTable::RestoreLookup() const {
  size_t slotCount = 1024;
  while (_entries.size() * 8 > slotCount * 5) slotCount *= 2;
  PageMemory memory(slotCount * sizeof(Slot));
  Slot* pSlots = reinterpret_cast<Slot*>(memory.Data());
  const uint64_t mask = slotCount - 1;
  for (Entry* pEntry : _entries) {
    const uint64_t hash = Hash(pEntry->Name());
    uint64_t slot = hash & mask;
    while (pSlots[slot].pEntry != nullptr) slot = (slot + 1) & mask;
    pSlots[slot] = Slot{hash, pEntry};
  }
  _slotMemory = std::move(memory);
  _pSlots = pSlots;
  _mask = mask;
}

uint32_t NameTable::Find(std::string_view name) const {
  if (_pSlots == nullptr) RestoreLookup();
  const uint64_t hash = Hash(name);
  for (uint64_t slot = hash & _mask;; slot = (slot + 1) & _mask) {
    if (_pSlots[slot].pEntry == nullptr) return kNone;
    if (Matches(_pSlots[slot], hash, name)) return _pSlots[slot].pEntry->index;
  }
}

NameTable::Entry& NameTable::Intern(std::string_view name, uint64_t hash, bool& added) {
  if (_pSlots == nullptr) RestoreLookup();
  uint64_t slot = hash & _mask;
  for (; _pSlots[slot].pEntry != nullptr; slot = (slot + 1) & _mask) {
    if (Matches(_pSlots[slot], hash, name)) {
      added = false;
      return *_pSlots[slot].pEntry;
    }
  }
  added = true;
  const uint32_t index = static_cast<uint32_t>(_entries.size());
  Entry* pEntry = Store(name, index);
  _entries.push_back(pEntry);
  _pSlots[slot] = Slot{hash, pEntry};
  // At most five eighths full, so that probes stay short.
  if (_entries.size() * 8 > (_mask + 1) * 5) Rehash((_mask + 1) * 2);
  return *pEntry;
}

}  // namespace plmorder
