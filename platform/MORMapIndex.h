// The index groups of the platform stand-in's map: one cache line holds the control bytes and
// entry positions of twelve slots, and one comparison finds every slot whose tag matches; and the
// read-only view of a plain map through which MORPlatformHints.h looks keys up inline. The map's
// source, the hints header and the platform's own tests include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define MORPLATFORM_INDEX_SSE2 1
#else
#define MORPLATFORM_INDEX_SSE2 0
#endif

namespace morplatform {

// A slot's control byte: kEmpty, or the 7 low bits of its key's hash (the tag). The four control
// bytes past the twelve slots hold kPast, which is neither, so that a comparison of all sixteen
// bytes at once never reports them.
struct alignas(64) IndexGroup {
  static constexpr unsigned kSlots = 12;
  static constexpr unsigned kSlotBits = (1u << kSlots) - 1;
  static constexpr uint8_t kEmpty = 0x80;
  static constexpr uint8_t kPast = 0xFE;

  uint8_t controls[16];
  uint32_t positions[kSlots];  // where a used slot's entry is among the map's entries

  void Clear() {
    std::memset(controls, kEmpty, kSlots);
    std::memset(controls + kSlots, kPast, sizeof controls - kSlots);
  }

  // Bit i set for each slot i whose control byte is `tag` (below 0x80).
  unsigned Match(uint8_t tag) const {
#if MORPLATFORM_INDEX_SSE2
    const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(controls));
    // The tag in every byte: spread over four by a multiplication, then over sixteen.
    const __m128i tags =
        _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(tag * 0x01010101u)), 0);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, tags)));
#else
    return MatchPortable(tag);
#endif
  }
  // Bit i set for each empty slot i.
  unsigned Empty() const {
#if MORPLATFORM_INDEX_SSE2
    const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(controls));
    return static_cast<unsigned>(_mm_movemask_epi8(bytes)) & kSlotBits;
#else
    return EmptyPortable();
#endif
  }

  // The same answers without vector instructions, for processors that have none; also what the
  // tests check the vector versions against.
  unsigned MatchPortable(uint8_t tag) const {
    unsigned bits = 0;
    for (unsigned i = sizeof controls; i-- > 0;) bits = bits << 1 | (controls[i] == tag ? 1u : 0u);
    return bits;
  }
  unsigned EmptyPortable() const {
    unsigned bits = 0;
    for (unsigned i = kSlots; i-- > 0;) bits = bits << 1 | (controls[i] == kEmpty ? 1u : 0u);
    return bits;
  }
};
static_assert(sizeof(IndexGroup) == 64, "a group fills one cache line");

// The position of the lowest bit set in `bits`, which is not 0.
inline unsigned LowestBit(unsigned bits) {
#if defined(__GNUC__) || defined(__clang__)
  return static_cast<unsigned>(__builtin_ctz(bits));
#else
  unsigned i = 0;
  while ((bits & 1u) == 0) {
    bits >>= 1;
    ++i;
  }
  return i;
#endif
}

// The hash of an identifier key of halves `high` and `low`. A key's first group comes from the
// high 32 bits of its hash, scaled to the group count (which therefore need not be a power of
// two); its tag from the 7 bits below them, so that the two are independent.
inline unsigned long long IdentifierKeyHash(unsigned long long high, unsigned long long low) {
  return (high ^ (low * 0x9E3779B97F4A7C15ULL)) * 0xD6E8FEB86659FD93ULL;
}
inline uint8_t KeyTag(unsigned long long hash) {
  return static_cast<uint8_t>(static_cast<uint32_t>(hash) >> 25);
}
inline size_t HomeGroup(unsigned long long hash, size_t groupCount) {
  return static_cast<size_t>(((hash >> 32) * groupCount) >> 32);
}

// What a lookup in a plain map (16-byte identifier keys, pointer values) reads of its storage:
// the index and the entries, each a key followed by its value. The map keeps it current as it
// grows and empties; an inline lookup through it reads the key's first group and the entries of
// matching tags, as the map's own lookup does.
struct PlainMapView {
  static constexpr size_t kKeyBytes = 16;
  static constexpr size_t kStride = kKeyBytes + sizeof(void*);

  const IndexGroup* groups;  // groupCount of them (one, all empty, while the map has no room)
  size_t groupCount;
  unsigned char* entries;

  // The address of the value stored under the key of halves `high` and `low` (its first
  // eight bytes `high`), when its first group holds it; null when it does not, also when the
  // key is further on. `absent` is set when the map surely holds no such key: its first group
  // has an empty slot, so a search would have ended there.
  void* FindInHome(unsigned long long high, unsigned long long low, bool& absent) const {
    const unsigned long long hash = IdentifierKeyHash(high, low);
    const IndexGroup& group = groups[HomeGroup(hash, groupCount)];
    for (unsigned match = group.Match(KeyTag(hash)); match != 0; match &= match - 1) {
      unsigned char* pEntry = entries + group.positions[LowestBit(match)] * kStride;
      unsigned long long stored[2];
      std::memcpy(stored, pEntry, sizeof stored);
      if (stored[0] == high && stored[1] == low) return pEntry + kKeyBytes;
    }
    absent = group.Empty() != 0;
    return nullptr;
  }
};

}  // namespace morplatform
