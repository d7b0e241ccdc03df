// Identification library of the platform: the identifier MORPLMID, its value list
// MORListValMORPLMID, repository names and the type handle MORPLMTypeH.
#pragma once

#include <cstring>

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
};
