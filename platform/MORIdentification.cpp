// Identification library of the platform stand-in: identifiers and their element manager.
// Type handles are resolved by the repository (MORRepository.cpp).
#include "MORIdentification.h"

#include <cstring>

namespace {

// Lets a map hold identifiers as keys or values. Hash and Equal both depend on the same two
// halves, so equal identifiers hash alike, as a lookup by hash needs.
class PLMIDManager final : public MOROmxCollecManager {
 public:
  unsigned int ElementSize() const override { return sizeof(MORPLMID); }
  unsigned long long Hash(const void* element) const override {
    return static_cast<const MORPLMID*>(element)->Hash();
  }
  int Equal(const void* a, const void* b) const override {
    return *static_cast<const MORPLMID*>(a) == *static_cast<const MORPLMID*>(b);
  }
  void Copy(void* target, const void* source) const override {
    std::memcpy(target, source, sizeof(MORPLMID));
  }
  // An identifier owns nothing, so dropping its bytes is enough.
  void Destroy(void*) const override {}
};

}  // namespace

template <>
MOROmxCollecManager& MOROmxDefaultCollecManager<MORPLMID>::manager() {
  // Built on the first call, so static initialisers elsewhere can already use it.
  static PLMIDManager manager;
  return manager;
}

const MORPLMRepositoryName MORPLMRepositoryName_Null;

namespace {

// Reads eight bytes at any alignment, hence memcpy: 00 00 00 00 00 00 01 02 gives 0x102 = 258.
unsigned long long LoadBigEndian(const unsigned char* p) {
  unsigned long long value;
  std::memcpy(&value, p, sizeof value);
#if (defined(__GNUC__) || defined(__clang__)) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return __builtin_bswap64(value);
#else
  value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | p[i];
  return value;
#endif
}

}  // namespace

// With the high half first, operator< orders identifiers as memcmp orders their bytes.
MORPLMID MORPLMID::FromBytes(const unsigned char bytes[16]) {
  return MORPLMID(LoadBigEndian(bytes), LoadBigEndian(bytes + 8));
}

void MORPLMID::GetBytes(unsigned char bytes[16]) const {
  MORPlatformStoreBigEndian(bytes, _high);
  MORPlatformStoreBigEndian(bytes + 8, _low);
}
