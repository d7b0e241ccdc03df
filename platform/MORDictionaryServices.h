// Dictionary services library of the platform: relation natures and the reference-counted
// type object MORPLMType that MORPLMTypeH::GetPLMType hands out.
#pragma once

#include "MORPlatformExport.h"

namespace PLMDictionaryDefinitions {
enum PLMRelationshipTypeNature : int {
#if !defined(MORPLATFORM_CONTRACT_ONLY)
  NatureUndefined = 0,
  NatureReference = 1,
  NatureInstance = 2,
  NatureConnection = 3,
  NatureAggregation = 4
#endif
};
}  // namespace PLMDictionaryDefinitions

// A dictionary type. Every reference obtained from GetPLMType is given back exactly once with
// ReleaseReference, the object's third virtual operation.
class MORPLATFORM_API MORPLMType {
 public:
#if !defined(MORPLATFORM_CONTRACT_ONLY)
  virtual const char* GetTypeName() const = 0;
  virtual unsigned long AddReference() = 0;
#endif
  virtual unsigned long ReleaseReference() = 0;
  // 0 on success, with the nature written; any other result is a failure.
  virtual long GetRelationNature(PLMDictionaryDefinitions::PLMRelationshipTypeNature& nature) = 0;

 protected:
  ~MORPLMType() = default;
};
