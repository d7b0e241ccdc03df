// Internal state of the platform stand-in's repository: the type dictionary, the objects and
// their relation ends, injected failures and the audit. Not installed; only the platform's own
// sources include it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "MORDictionaryServices.h"
#include "MORIdentification.h"
#include "MORRepository.h"

namespace morplatform {

class TypeObject;

struct TypeRecord {
  std::string name;
  bool isRelation = false;
  int nature = 0;
  long plmTypeResult = 0;
  bool handOverObject = true;
  long natureResult = 0;
  TypeObject* pObject = nullptr;  // owned by State::typeObjects
};

// The dictionary's object for one type. Handed out with one reference per GetPLMType.
class TypeObject final : public MORPLMType {
 public:
  TypeObject(int typeIndex, unsigned int generation)
      : _typeIndex(typeIndex), _generation(generation) {}
  const char* GetTypeName() const override;
  unsigned long AddReference() override;
  unsigned long ReleaseReference() override;
  long GetRelationNature(PLMDictionaryDefinitions::PLMRelationshipTypeNature& nature) override;

 private:
  int _typeIndex;
  unsigned int _generation;
  unsigned long _references = 0;
};

struct ObjectRecord {
  int32_t type;      // type index, -1: no known type
  int32_t relation;  // index into State::ends; -1: not a relation; -2: its answer is in answers
};

struct Ends {
  uint32_t aggregating;  // object indices
  uint32_t aggregated;
};

struct Answer {
  long result = 0;
  std::vector<MORPLMID> aggregating;
  std::vector<MORPLMID> aggregated;
};

struct State {
  unsigned int generation = 0;
  uint64_t salt = 0;
  std::vector<TypeRecord> types;
  std::map<std::string, int, std::less<>> typeByName;
  std::vector<ObjectRecord> objects;
  std::vector<Ends> ends;
  std::unordered_map<uint32_t, std::string> names;
  std::unordered_map<uint32_t, Answer> answers;
  std::vector<std::unique_ptr<TypeObject>> typeObjects;  // every one ever made: never freed
  MORRepository::Audit audit;
  bool recordHandles = false;
  std::vector<std::string> handleEvents;

  // The last type names looked up, by the address of the caller's text: type handles are
  // built from the same few literals again and again. An entry counts only while its text is
  // still the same; declaring a type or resetting empties the cache.
  struct NameCacheEntry {
    const char* pText = nullptr;
    std::string text;
    int index = -1;
  };
  NameCacheEntry nameCache[4];
  unsigned int nameCacheNext = 0;
  int FindTypeIndex(const char* name);
  void ClearNameCache();

  static State& Get();
  void Reset();
  int Declare(const char* name, bool isRelation, int nature);
  MORPLMID IdentifierOf(uint32_t index) const;
  // The object index of `id`, or -1 when it names no object of this repository.
  long IndexOf(const MORPLMID& id) const;
};

}  // namespace morplatform
