// Open-addressing table with linear probing. A slot keeps the full hash and the address of the
// name's arena entry, so that finding a known name touches one slot and one entry.

#include "NameTable.h"

#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace plmorder {

namespace {

constexpr size_t kBlockBytes = size_t{4} << 20;

// Folds the high half into the low half before and after multiplying, because slots are picked
// from the low bits of the hash.
uint64_t Mix(uint64_t h) {
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ULL;
  h ^= h >> 32;
  return h;
}

}  // namespace

#if defined(__linux__)
PageMemory::PageMemory(size_t bytes) : _bytes(bytes) {
  // An anonymous mapping starts zero-filled, and the table relies on that: a slot with a null
  // pEntry counts as empty.
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  madvise(p, bytes, MADV_HUGEPAGE);  // advice only: without huge pages all still works
  _pData = static_cast<char*>(p);
}
PageMemory::~PageMemory() {
  if (_pData != nullptr) munmap(_pData, _bytes);
}
#else
PageMemory::PageMemory(size_t bytes) : _bytes(bytes) {
  _pData = static_cast<char*>(::operator new(bytes));
  // Heap memory comes uncleared, so it is zeroed here to give the same empty slots as a fresh
  // mapping.
  std::memset(_pData, 0, bytes);
}
PageMemory::~PageMemory() { ::operator delete(_pData); }
#endif

PageMemory::PageMemory(PageMemory&& other) noexcept : _pData(other._pData), _bytes(other._bytes) {
  other._pData = nullptr;
  other._bytes = 0;
}

PageMemory& PageMemory::operator=(PageMemory&& other) noexcept {
  if (this != &other) {
    // Takes over the current memory and releases it at the end of this block, after the members
    // have been overwritten.
    PageMemory old(std::move(*this));
    _pData = other._pData;
    _bytes = other._bytes;
    other._pData = nullptr;
    other._bytes = 0;
  }
  return *this;
}

// The slot count stays a power of two, so that hash & _mask replaces a modulo. With no free bytes,
// the first Store call takes a block.
NameTable::NameTable()
    : _slotMemory(1024 * sizeof(Slot)),
      _pSlots(reinterpret_cast<Slot*>(_slotMemory.Data())),
      _mask(1023),
      _pFree(nullptr),
      _freeBytes(0) {}

uint64_t NameTable::Hash(std::string_view name) {
  const char* p = name.data();
  size_t n = name.size();
  uint64_t h = 0x9E3779B97F4A7C15ULL ^ (n * 0xFF51AFD7ED558CCDULL);
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = Mix(h ^ word) * 0x9E3779B97F4A7C15ULL;
    p += 8;
    n -= 8;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, p, n);
  // At most 7 bytes remain here. Their count goes into the top bits, and the zero padding of tail
  // is told apart from real zero bytes by the lengths mixed in.
  return Mix(h ^ tail ^ (uint64_t{n} << 59));
}

// Comparing hash and length first avoids reading the name's bytes, which follow the entry header
// directly, for nearly every mismatch.
bool NameTable::Matches(const Slot& slot, uint64_t hash, std::string_view name) {
  return slot.hash == hash && slot.pEntry->length == name.size() &&
         std::memcmp(slot.pEntry + 1, name.data(), name.size()) == 0;
}

NameTable::Entry* NameTable::Store(std::string_view name, uint32_t index) {
  // Entries stay aligned for their header.
  const size_t bytes =
      (sizeof(Entry) + name.size() + alignof(Entry) - 1) / alignof(Entry) * alignof(Entry);
  // The rest of the previous block stays unused. Earlier entries never move, so the addresses held
  // in slots remain valid.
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

// Doubles until count fits within five eighths: for 1000 names, 8000 exceeds 1024 * 5 = 5120 but
// not 2048 * 5 = 10240, giving 2048 slots. It never shrinks the table.
void NameTable::Reserve(size_t count) {
  size_t slotCount = _mask + 1;
  while (count * 8 > slotCount * 5) slotCount *= 2;
  if (slotCount > _mask + 1) Rehash(slotCount);
  _entries.reserve(count);
}

// Places slots by their stored hashes without reading names; no comparison is needed, since the
// entries are already distinct.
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
  // Replaced only once the new table is filled, so a failed allocation leaves the old one intact.
  // Moving keeps the address, so pSlots stays valid.
  _slotMemory = std::move(memory);
  _pSlots = pSlots;
  _mask = mask;
}

uint32_t NameTable::Find(std::string_view name) const {
  const uint64_t hash = Hash(name);
  // The probe ends because the load limit always leaves empty slots.
  for (uint64_t slot = hash & _mask;; slot = (slot + 1) & _mask) {
    if (_pSlots[slot].pEntry == nullptr) return kNone;
    if (Matches(_pSlots[slot], hash, name)) return _pSlots[slot].pEntry->index;
  }
}

// The hash must equal Hash(name), since Find recomputes it to locate the entry.
NameTable::Entry& NameTable::Intern(std::string_view name, uint64_t hash, bool& added) {
  uint64_t slot = hash & _mask;
  for (; _pSlots[slot].pEntry != nullptr; slot = (slot + 1) & _mask) {
    if (Matches(_pSlots[slot], hash, name)) {
      added = false;
      return *_pSlots[slot].pEntry;
    }
  }
  added = true;
  // Indexes count up from 0 in order of first insertion and match positions in _entries.
  const uint32_t index = static_cast<uint32_t>(_entries.size());
  Entry* pEntry = Store(name, index);
  _entries.push_back(pEntry);
  _pSlots[slot] = Slot{hash, pEntry};
  // At most five eighths full, so that probes stay short.
  if (_entries.size() * 8 > (_mask + 1) * 5) Rehash((_mask + 1) * 2);
  return *pEntry;
}

}  // namespace plmorder
