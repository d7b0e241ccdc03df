// Identification library of the platform stand-in: identifiers and their element manager.
// Type handles are resolved by the repository (MORRepository.cpp).
#include "MORIdentification.h"

#include <cstring>

namespace {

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
  void Destroy(void*) const override {}
};

}  // namespace

template <>
MOROmxCollecManager& MOROmxDefaultCollecManager<MORPLMID>::manager() {
  static PLMIDManager manager;
  return manager;
}

const MORPLMRepositoryName MORPLMRepositoryName_Null;

MORPLMID MORPLMID::FromBytes(const unsigned char bytes[16]) {
  unsigned long long high = 0;
  unsigned long long low = 0;
  for (int i = 0; i < 8; ++i) high = (high << 8) | bytes[i];
  for (int i = 8; i < 16; ++i) low = (low << 8) | bytes[i];
  return MORPLMID(high, low);
}

void MORPLMID::GetBytes(unsigned char bytes[16]) const {
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(_high >> (56 - 8 * i));
  for (int i = 0; i < 8; ++i) bytes[8 + i] = static_cast<unsigned char>(_low >> (56 - 8 * i));
}
