// The index groups of the platform stand-in's map: one cache line holds the control bytes and
// entry positions of twelve slots, and one comparison finds every slot whose tag matches. Not
// installed; the map's source and the platform's own tests include it.
#pragma once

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

}  // namespace morplatform
