// Identification library of the platform: the identifier MORPLMID, its value list
// MORListValMORPLMID, repository names and the type handle MORPLMTypeH.
#pragma once

#include <cstring>

#if !defined(MORPLATFORM_CONTRACT_ONLY) && \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#include <emmintrin.h>
#define MORPLATFORM_NAME_SSE2 1
#else
#define MORPLATFORM_NAME_SSE2 0
#endif

#include "MORCollections.h"
#include "MORPlatformExport.h"

class MORPLMType;

// Names one PLM object, entity or relation: a 16-byte physical identifier with value
// semantics. A default-constructed identifier is empty (all zero bytes).
class MORPLATFORM_API MORPLMID {
 public:
  MORPLMID() : _high(0), _low(0) {}
#if !defined(MORPLATFORM_CONTRACT_ONLY)
  MORPLMID(unsigned long long high, unsigned long long low) : _high(high), _low(low) {}

  // Big-endian: byte 0 is the most significant byte of the high half.
  static MORPLMID FromBytes(const unsigned char bytes[16]);
  void GetBytes(unsigned char bytes[16]) const;
  int IsNull() const { return _high == 0 && _low == 0; }
  unsigned long long High() const { return _high; }
  unsigned long long Low() const { return _low; }
  unsigned long long Hash() const {
    unsigned long long h = (_high ^ (_low * 0x9E3779B97F4A7C15ULL)) * 0xD6E8FEB86659FD93ULL;
    return h ^ (h >> 32);
  }

  friend bool operator==(const MORPLMID& a, const MORPLMID& b) {
    return a._high == b._high && a._low == b._low;
  }
  friend bool operator!=(const MORPLMID& a, const MORPLMID& b) { return !(a == b); }
  friend bool operator<(const MORPLMID& a, const MORPLMID& b) {
    return a._high != b._high ? a._high < b._high : a._low < b._low;
  }
#endif

 private:
  friend struct MORPlatformHintsAccess;
  unsigned long long _high;
  unsigned long long _low;
};

template <>
MORPLATFORM_API MOROmxCollecManager& MOROmxDefaultCollecManager<MORPLMID>::manager();

// 1-based list of identifiers in insertion order.
class MORPLATFORM_API MORListValMORPLMID : public MOROmxBaseArray {
 public:
  MORListValMORPLMID() : MOROmxBaseArray(sizeof(MORPLMID)) {}
#if !defined(MORPLATFORM_CONTRACT_ONLY)
  MORListValMORPLMID(const MORListValMORPLMID& other) = default;
#endif
  MORListValMORPLMID& operator=(const MORListValMORPLMID& other) = default;
  ~MORListValMORPLMID() = default;

  void Append(const MORPLMID& id) {
    const MORPLMID copy = id;  // `id` may live in this list's own storage
    std::memcpy(AppendSlot<MORPLMID>(), &copy, sizeof copy);
  }
  MORPLMID& operator[](int position) { return *Slot<MORPLMID>(position); }
  void RemoveAll(MORCollec::MemoryHandling handling) { Clear(handling); }
#if !defined(MORPLATFORM_CONTRACT_ONLY)
  const MORPLMID& operator[](int position) const { return *Slot<const MORPLMID>(position); }
  void Reserve(int capacity) { MOROmxBaseArray::Reserve(capacity); }
  // Append, REQUIRES: HasRoom().
  void AppendWithinCapacity(const MORPLMID& id) {
    std::memcpy(AppendSlotWithinCapacity<MORPLMID>(), &id, sizeof id);
  }
#endif
};

class MORPLATFORM_API MORPLMRepositoryName {
#if !defined(MORPLATFORM_CONTRACT_ONLY)
 public:
  constexpr explicit MORPLMRepositoryName(const char* name = nullptr) : _pName(name) {}
  const char* GetName() const { return _pName; }
#endif

 private:
  const char* _pName;
};

extern MORPLATFORM_API const MORPLMRepositoryName MORPLMRepositoryName_Null;

#ifndef MORPLATFORM_HINTS
#define MORPLATFORM_HINTS 1
#endif

namespace morplatform {
struct State;
}

#if !defined(MORPLATFORM_CONTRACT_ONLY)
// The repository's cache of the type names last looked up, by the address of the caller's text:
// type handles are built from the same few literals again and again. The repository fills it;
// the inline constructor of a named type handle reads it. An entry counts only while the caller's
// text is still the same, compared over the cached length and the terminating zero, which also
// tells a longer text from a shorter one. An address is in one entry at most; the addresses come
// first, so that the search reads one cache line until it finds one. Names too long for an entry
// are not cached. Declaring a type or resetting empties it.
struct MORPLMTypeNameCache {
  static constexpr unsigned int kSize = 4;
  struct Entry {
    unsigned int size = 0;  // the text's length plus its terminating zero
    int index = -1;
    char text[56];
  };
  const char* texts[kSize] = {};
  bool usable = true;  // false while the constructions of named handles are recorded
  unsigned int next = 0;
  Entry entries[kSize];

  // The cached index of the type named `name`: true with `index` set when the cache holds it.
  bool Find(const char* name, int& index) const {
    for (unsigned int i = 0; i < kSize; ++i) {
      if (texts[i] != name) continue;
      const Entry& cached = entries[i];
      if (!SameText(cached.text, cached.size, name)) return false;
      index = cached.index;
      return true;
    }
    return false;
  }
  // Whether the `count` bytes at `text` equal those at `cached`, as memcmp would but without a
  // call: compared eight at a time, the last eight overlapping the ones before; texts of 16 to 32
  // bytes, as type names mostly are, sixteen at a time where the processor has 16-byte
  // comparisons (two of them and one branch). No byte past `count` is read.
  static bool SameText(const char* cached, size_t count, const char* text) {
    if (count >= 16 && count <= 32) return SameText16To32(cached, count, text);
    if (count < 8) {
      for (size_t i = 0; i < count; ++i)
        if (cached[i] != text[i]) return false;
      return true;
    }
    size_t done = 0;
    for (; done + 8 < count; done += 8)
      if (Load8(cached + done) != Load8(text + done)) return false;
    return Load8(cached + count - 8) == Load8(text + count - 8);
  }
  static bool SameText16To32(const char* cached, size_t count, const char* text) {
    const size_t last = count - 16;
#if MORPLATFORM_NAME_SSE2
    const __m128i head = _mm_cmpeq_epi8(Load16(cached), Load16(text));
    const __m128i tail = _mm_cmpeq_epi8(Load16(cached + last), Load16(text + last));
    return _mm_movemask_epi8(_mm_and_si128(head, tail)) == 0xFFFF;
#else
    return ((Load8(cached) ^ Load8(text)) | (Load8(cached + 8) ^ Load8(text + 8)) |
            (Load8(cached + last) ^ Load8(text + last)) |
            (Load8(cached + last + 8) ^ Load8(text + last + 8))) == 0;
#endif
  }
#if MORPLATFORM_NAME_SSE2
  static __m128i Load16(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
#endif
  static unsigned long long Load8(const char* p) {
    unsigned long long value;
    std::memcpy(&value, p, sizeof value);
    return value;
  }
};
#endif

#if !defined(MORPLATFORM_CONTRACT_ONLY)
// What the platform's inline fast paths read of the repository's objects: the generation, the
// number of objects and their records, one byte or four a record. The repository keeps it
// current (MORPlatformState.h says what a record and an identifier hold).
struct MORPLATFORM_API MORPLMObjectsView {
  static constexpr unsigned long long kLowFactor = 0xD1B54A32D192ED03ULL;
  static constexpr unsigned long long kLowInverse = 0x06106CCFA448E5ABULL;
  static constexpr unsigned long long kHighFactor = 0x8CB92BA72F3D8DD7ULL;
  static constexpr unsigned long long kHighInverse = 0xC83D0A80F9B4B5E7ULL;
  static constexpr unsigned int kHasEnds = 1u << 31;    // the identifier carries the two ends
  static constexpr unsigned int kHasAnswer = 1u << 30;  // the query has an answer of its own
  static constexpr unsigned int kTypeMask = kHasAnswer - 1;

  unsigned long long count = 0;
  const unsigned char* narrow = nullptr;  // one byte a record, while records fit one
  const unsigned int* wide = nullptr;     // four bytes a record, once one did not
  unsigned int generation = 0;

  // The record of object `index` as its flags (kHasEnds and kHasAnswer, as the top two bits of a
  // byte) and its type index plus one, REQUIRES: index < count. A narrow record is both at once.
  void Record(unsigned long long index, unsigned int& flags, unsigned int& typePlusOne) const {
    if (wide != nullptr) {
      const unsigned int word = wide[index];
      flags = word >> 24;
      typePlusOne = word & kTypeMask;
    } else {
      flags = narrow[index];
      typePlusOne = flags & 0x3Fu;
    }
  }
  static constexpr unsigned int kEndsFlag = kHasEnds >> 24;
  static constexpr unsigned int kAnswerFlag = kHasAnswer >> 24;
  static unsigned int AggregatingOf(unsigned long long ends) {
    return static_cast<unsigned int>(ends) - 1;
  }
  static unsigned int AggregatedOf(unsigned long long ends) {
    return static_cast<unsigned int>(ends >> 32) - 1;
  }
  MORPLMID IdentifierOf(unsigned int index) const {
    const unsigned long long low = ((static_cast<unsigned long long>(index) + 1) |
                                    static_cast<unsigned long long>(generation) << 32) *
                                   kLowFactor;
    return MORPLMID(low * kHighFactor, low);
  }
  // Whether `id` names a relation whose identifier carries its two ends and whose query has no
  // answer of its own; if so, `ends` receives them. An end of 0 wraps to 2^32 - 1 or more,
  // beyond any object.
  bool CarriesOwnEnds(const MORPLMID& id, unsigned long long& ends) const {
    const unsigned long long a = id.Low() * kLowInverse;
    const unsigned long long index = (a & 0xFFFFFFFFu) - 1;
    const unsigned long long word = (id.High() * kHighInverse) ^ id.Low();
    if ((a >> 32) != generation || index >= count || AggregatingOf(word) >= count ||
        AggregatedOf(word) >= count)
      return false;
    ends = word;
    unsigned int flags;
    unsigned int typePlusOne;
    Record(index, flags, typePlusOne);
    return (flags & (kEndsFlag | kAnswerFlag)) == kEndsFlag;
  }
  // The type index of the object `id` names, or -1 when it names none or its type is unknown.
  int TypeOf(const MORPLMID& id) const {
    const unsigned long long a = id.Low() * kLowInverse;
    const unsigned long long index = (a & 0xFFFFFFFFu) - 1;
    if ((a >> 32) != generation || index >= count) return -1;
    unsigned int flags;
    unsigned int typePlusOne;
    Record(index, flags, typePlusOne);
    const unsigned long long ends = (id.High() * kHighInverse) ^ id.Low();
    if (((flags >> 7) & 1u) != static_cast<unsigned int>(ends != 0)) return -1;
    if (ends != 0 && (AggregatingOf(ends) >= count || AggregatedOf(ends) >= count)) return -1;
    return static_cast<int>(typePlusOne) - 1;
  }

  // The view of the repository; null until it exists.
  static const MORPLMObjectsView* pCurrent;
};
#endif

#if !defined(MORPLATFORM_CONTRACT_ONLY)
// What the classification's inline fast paths read of the repository's types: per type index,
// whether it is a relation type and, when GetPLMType answers it the regular way (result 0, its
// object handed over with one reference), that object and its count of references; and the
// audit counts that those calls add to. The repository keeps it current; a type whose
// GetPLMType answer was changed has no regular object, and its calls go the general way.
struct MORPLATFORM_API MORPLMTypesView {
  struct Type {
    MORPLMType* pRegularObject;  // null: GetPLMType goes the general way
    unsigned long* pReferences;  // the regular object's count of references
    bool isRelation;
  };
  const Type* types = nullptr;
  int count = 0;  // 0 while the repository changes its types
  long* pIsRelationTypeCalls = nullptr;
  long* pGetPLMTypeCalls = nullptr;
  long* pLiveTypeReferences = nullptr;
  long* pTypeReferencesObtained = nullptr;

  // The record of the type of index `index`, or null when the view has none.
  const Type* Find(int index) const {
    return index >= 0 && index < count ? &types[index] : nullptr;
  }

  // The view of the repository; null until it exists.
  static const MORPLMTypesView* pCurrent;
};
#endif

// A handle on a PLM type of the repository's dictionary. A handle that denotes no type
// (an unknown object or name) equals no other handle.
class MORPLATFORM_API MORPLMTypeH {
 public:
  // The type of the object `object` names.
  explicit MORPLMTypeH(const MORPLMID& object);
  // The type named `typeName`.
  MORPLMTypeH(const char* typeName, const MORPLMRepositoryName& repository);
  ~MORPLMTypeH() {
    if (_buildEvent >= 0) RecordDestruction();
  }
#if !defined(MORPLATFORM_CONTRACT_ONLY)
  MORPLMTypeH() : _typeIndex(-1), _buildEvent(-1) {}
  MORPLMTypeH(const MORPLMTypeH& other) : _typeIndex(other._typeIndex), _buildEvent(-1) {}
  MORPLMTypeH& operator=(const MORPLMTypeH& other) {
    _typeIndex = other._typeIndex;
    return *this;
  }
#endif

  int operator==(const MORPLMTypeH& other) const {
    return _typeIndex >= 0 && _typeIndex == other._typeIndex;
  }
  // Negative on failure. A non-null `pType` on return carries one reference, whatever the
  // result, which the caller gives back once with ReleaseReference.
  long GetPLMType(MORPLMType*& pType) const;
#if !defined(MORPLATFORM_CONTRACT_ONLY)
  int GetTypeIndex() const { return _typeIndex; }
#endif

 private:
  // Records the destruction of a handle that was recorded when it was built.
  void RecordDestruction() const;

  int _typeIndex;
  int _buildEvent;  // built from a name while handles were audited: that audit entry, else -1

#if !defined(MORPLATFORM_CONTRACT_ONLY)
  // The construction from an object in every case, out of line.
  void SetTypeOf(const MORPLMID& object);
  // The construction from a name in every case, out of line.
  void BuildFromName(const char* typeName);
  // GetPLMType in every case, out of line; it counts the call.
  long GetPLMTypeInGeneral(MORPLMType*& pType) const;
  // The repository's cache of type names; null until the repository exists.
  static const MORPLMTypeNameCache* pNameCache;
  friend struct morplatform::State;
#endif
};

#if !defined(MORPLATFORM_CONTRACT_ONLY)
// Inline, so that it costs no call once the repository exists. Built with the platform's hints
// off, every construction goes out of line.
inline MORPLMTypeH::MORPLMTypeH(const MORPLMID& object) : _typeIndex(-1), _buildEvent(-1) {
  const MORPLMObjectsView* const pView = MORPLMObjectsView::pCurrent;
  if (MORPLATFORM_HINTS != 0 && pView != nullptr) {
    _typeIndex = pView->TypeOf(object);
    return;
  }
  SetTypeOf(object);
}

// Inline, so that a name the cache holds costs no call. Built with the platform's hints off,
// every construction goes out of line.
inline MORPLMTypeH::MORPLMTypeH(const char* typeName, const MORPLMRepositoryName&)
    : _typeIndex(-1), _buildEvent(-1) {
  const MORPLMTypeNameCache* const pCache = pNameCache;
  if (MORPLATFORM_HINTS != 0 && typeName != nullptr && pCache != nullptr && pCache->usable &&
      pCache->Find(typeName, _typeIndex))
    return;
  BuildFromName(typeName);
}

// Inline, so that a type answered the regular way costs no call: the call is counted and the
// reference handed over here, as the general case does. Built with the platform's hints off,
// every call goes to the general case.
inline long MORPLMTypeH::GetPLMType(MORPLMType*& pType) const {
  const MORPLMTypesView* const pView = MORPLMTypesView::pCurrent;
  if (MORPLATFORM_HINTS != 0 && pView != nullptr) {
    const MORPLMTypesView::Type* pRecord = pView->Find(_typeIndex);
    if (pRecord != nullptr && pRecord->pRegularObject != nullptr) {
      ++*pView->pGetPLMTypeCalls;
      ++*pRecord->pReferences;
      ++*pView->pLiveTypeReferences;
      ++*pView->pTypeReferencesObtained;
      pType = pRecord->pRegularObject;
      return 0;
    }
  }
  return GetPLMTypeInGeneral(pType);
}
#endif
