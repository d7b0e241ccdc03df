// The in-memory repository of the platform stand-in, with the dictionary and replication
// services and the type handles it backs.
//
// An object's identifier encodes its index: the low half is the index mixed with the
// repository's salt, the high half a hash of both, so finding an object takes one array access
// and a comparison, and identifiers of an earlier generation (before a reset) name nothing.
#include "MORRepository.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "MORDictionaryServices.h"
#include "MORPlatformState.h"
#include "MORReplicationServices.h"

namespace morplatform {

constexpr long kFail = static_cast<long>(static_cast<int>(0x80004005u));

namespace {

uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  x ^= x >> 31;
  return x;
}

const char* const kAggregationTypes[] = {"Proposed Activities", "Realized Activities",
                                         "ParameterAggregation"};

}  // namespace

State& State::Get() {
  static State* pState = [] {
    State* p = new State;
    p->Reset();
    return p;
  }();
  return *pState;
}

void State::Reset() {
  ++generation;
  salt = Mix(0x5EEDBA5E00000000ULL + generation);
  types.clear();
  typeByName.clear();
  ClearNameCache();
  objects.clear();
  objects.shrink_to_fit();
  ends.clear();
  ends.shrink_to_fit();
  names.clear();
  answers.clear();
  audit = MORRepository::Audit();
  recordHandles = false;
  handleEvents.clear();
  for (const char* name : kAggregationTypes) Declare(name, true, 4);
}

void State::ClearNameCache() {
  for (NameCacheEntry& entry : nameCache) entry.pText = nullptr;
}

int State::FindTypeIndex(const char* name) {
  for (const NameCacheEntry& entry : nameCache)
    if (entry.pText == name && std::strcmp(entry.text.c_str(), name) == 0) return entry.index;
  auto it = typeByName.find(name);
  const int index = it != typeByName.end() ? it->second : -1;
  NameCacheEntry& entry = nameCache[nameCacheNext++ % 4];
  entry.text = name;
  entry.pText = name;
  entry.index = index;
  return index;
}

int State::Declare(const char* name, bool isRelation, int nature) {
  ClearNameCache();
  const std::string typeName(name != nullptr ? name : "");
  auto it = typeByName.find(typeName);
  int index;
  if (it != typeByName.end()) {
    index = it->second;
  } else {
    index = static_cast<int>(types.size());
    typeObjects.push_back(std::make_unique<TypeObject>(index, generation));
    types.emplace_back();
    types.back().name = typeName;
    types.back().pObject = typeObjects.back().get();
    typeByName.emplace(typeName, index);
  }
  TypeRecord& type = types[index];
  type.isRelation = isRelation;
  type.nature = nature;
  return index;
}

MORPLMID State::IdentifierOf(uint32_t index) const {
  const uint64_t low = (static_cast<uint64_t>(index) + 1) ^ salt;
  return MORPLMID(Mix(low ^ (salt << 17 | salt >> 47)) | 1, low);
}

long State::IndexOf(const MORPLMID& id) const {
  const uint64_t index = (id.Low() ^ salt) - 1;
  if (index >= objects.size()) return -1;
  if (id.High() != (Mix(id.Low() ^ (salt << 17 | salt >> 47)) | 1)) return -1;
  return static_cast<long>(index);
}

const char* TypeObject::GetTypeName() const {
  const State& state = State::Get();
  if (_generation != state.generation || _typeIndex >= static_cast<int>(state.types.size()))
    return "";
  return state.types[_typeIndex].name.c_str();
}

unsigned long TypeObject::AddReference() {
  State& state = State::Get();
  ++_references;
  if (_generation == state.generation) {
    ++state.audit.liveTypeReferences;
    ++state.audit.typeReferencesObtained;
  }
  return _references;
}

unsigned long TypeObject::ReleaseReference() {
  State& state = State::Get();
  if (_references == 0) {
    ++state.audit.typeReferenceOverReleases;
    return 0;
  }
  --_references;
  if (_generation == state.generation) --state.audit.liveTypeReferences;
  return _references;
}

long TypeObject::GetRelationNature(PLMDictionaryDefinitions::PLMRelationshipTypeNature& nature) {
  State& state = State::Get();
  ++state.audit.getRelationNatureCalls;
  if (_generation != state.generation || _typeIndex >= static_cast<int>(state.types.size()))
    return kFail;
  const TypeRecord& type = state.types[_typeIndex];
  if (type.natureResult != 0) return type.natureResult;
  nature = static_cast<PLMDictionaryDefinitions::PLMRelationshipTypeNature>(type.nature);
  return 0;
}

}  // namespace morplatform

using morplatform::State;

MORPLMTypeH::MORPLMTypeH(const MORPLMID& object) : _typeIndex(-1), _buildEvent(-1) {
  const State& state = State::Get();
  const long index = state.IndexOf(object);
  if (index >= 0) _typeIndex = state.objects[static_cast<size_t>(index)].type;
}

MORPLMTypeH::MORPLMTypeH(const char* typeName, const MORPLMRepositoryName&)
    : _typeIndex(-1), _buildEvent(-1) {
  State& state = State::Get();
  if (typeName == nullptr) return;
  _typeIndex = state.FindTypeIndex(typeName);
  if (state.recordHandles) {
    state.handleEvents.push_back(std::string("build ") + typeName);
    _buildEvent = static_cast<int>(state.handleEvents.size()) - 1;
  }
}

MORPLMTypeH::~MORPLMTypeH() {
  if (_buildEvent < 0) return;
  State& state = State::Get();
  if (!state.recordHandles || _buildEvent >= static_cast<int>(state.handleEvents.size())) return;
  try {
    state.handleEvents.push_back("destroy " + state.handleEvents[_buildEvent].substr(6));
  } catch (...) {
    // A destructor must not throw; the audit log is only for tests.
  }
}

long MORPLMTypeH::GetPLMType(MORPLMType*& pType) const {
  State& state = State::Get();
  ++state.audit.getPLMTypeCalls;
  if (_typeIndex < 0 || _typeIndex >= static_cast<int>(state.types.size()))
    return morplatform::kFail;
  morplatform::TypeRecord& type = state.types[_typeIndex];
  if (type.handOverObject) {
    type.pObject->AddReference();
    pType = type.pObject;
  }
  return type.plmTypeResult;
}

unsigned char MORPLMRECommonServices::IsRelationType(const MORPLMTypeH& type) {
  State& state = State::Get();
  ++state.audit.isRelationTypeCalls;
  const int index = type.GetTypeIndex();
  if (index < 0 || index >= static_cast<int>(state.types.size())) return 0;
  return state.types[index].isRelation ? 1 : 0;
}

long MORPLMREQueryServices::GetAssociatedObjectsOnRelation(MORListValMORPLMID& relations,
                                                           MORListValMORPLMID& aggregating,
                                                           MORListValMORPLMID& aggregated) {
  State& state = State::Get();
  ++state.audit.queryCalls;
  long result = 0;
  for (int i = 1; i <= relations.Size(); ++i) {
    const long index = state.IndexOf(relations[i]);
    if (index < 0) return morplatform::kFail;
    const morplatform::ObjectRecord& object = state.objects[static_cast<size_t>(index)];
    if (object.relation >= 0) {
      const morplatform::Ends& ends = state.ends[static_cast<size_t>(object.relation)];
      aggregating.Append(state.IdentifierOf(ends.aggregating));
      aggregated.Append(state.IdentifierOf(ends.aggregated));
      continue;
    }
    auto it = state.answers.find(static_cast<uint32_t>(index));
    if (it == state.answers.end()) return morplatform::kFail;  // no relation
    const morplatform::Answer& answer = it->second;
    if (answer.result < 0) return answer.result;
    for (const MORPLMID& id : answer.aggregating) aggregating.Append(id);
    for (const MORPLMID& id : answer.aggregated) aggregated.Append(id);
    if (answer.result > 0) result = answer.result;
  }
  return result;
}

long MORPLMREMarshallingServices::MarshallPLMID(const MORPLMID& id, MORDbBinary& physical,
                                                MORDbBinary& logical, MORDbBinary& format,
                                                MORString& repository, MORString& modeler,
                                                MORString& version) {
  ++State::Get().audit.marshallCalls;
  unsigned char bytes[16];
  id.GetBytes(bytes);
  physical.SetValue(bytes, sizeof bytes);
  // The other outputs do not depend on the identifier: outputs reused for several calls in a
  // row already hold them.
  if (logical.GetLength() != 0) logical.SetValue(nullptr, 0);
  static const unsigned char kFormat[2] = {0x01, 0x10};
  if (format.GetLength() != sizeof kFormat ||
      std::memcmp(format.GetData(), kFormat, sizeof kFormat) != 0)
    format.SetValue(kFormat, sizeof kFormat);
  if (repository.Length() != 0) repository.Assign("", 0);
  if (modeler.Length() != 0) modeler.Assign("", 0);
  if (version.Length() != 1 || version.Text()[0] != '1') version.Assign("1", 1);
  return 0;
}

namespace MORRepository {

void Reset() { State::Get().Reset(); }

int DeclareType(const char* name, bool isRelationType, int nature) {
  return State::Get().Declare(name, isRelationType, nature);
}

int FindType(const char* name) {
  State& state = State::Get();
  if (name == nullptr) return -1;
  auto it = state.typeByName.find(name);
  return it == state.typeByName.end() ? -1 : it->second;
}

namespace {
MORPLMID NewObject(int typeIndex, int32_t relation) {
  State& state = State::Get();
  if (state.objects.size() >= 0xFFFFFFF0u) throw std::bad_alloc();
  const uint32_t index = static_cast<uint32_t>(state.objects.size());
  state.objects.push_back(morplatform::ObjectRecord{
      typeIndex >= 0 && typeIndex < static_cast<int>(state.types.size()) ? typeIndex : -1,
      relation});
  return state.IdentifierOf(index);
}
}  // namespace

MORPLMID CreateObject(int typeIndex) { return NewObject(typeIndex, -1); }

MORPLMID CreateRelation(int typeIndex, const MORPLMID& aggregating, const MORPLMID& aggregated) {
  State& state = State::Get();
  const long a = state.IndexOf(aggregating);
  const long b = state.IndexOf(aggregated);
  if (a >= 0 && b >= 0) {
    state.ends.push_back(morplatform::Ends{static_cast<uint32_t>(a), static_cast<uint32_t>(b)});
    try {
      return NewObject(typeIndex, static_cast<int32_t>(state.ends.size() - 1));
    } catch (...) {
      state.ends.pop_back();
      throw;
    }
  }
  // Ends that are no objects of this repository: keep them as an explicit answer.
  MORPLMID id = NewObject(typeIndex, -2);
  morplatform::Answer& answer = state.answers[static_cast<uint32_t>(state.IndexOf(id))];
  answer.result = 0;
  answer.aggregating.assign(1, aggregating);
  answer.aggregated.assign(1, aggregated);
  return id;
}

void Reserve(size_t objects, size_t relations) {
  State& state = State::Get();
  state.objects.reserve(objects);
  state.ends.reserve(relations);
}

size_t ObjectCount() { return State::Get().objects.size(); }

int IsKnown(const MORPLMID& id) { return State::Get().IndexOf(id) >= 0 ? 1 : 0; }

void SetName(const MORPLMID& id, const std::string& name) {
  State& state = State::Get();
  const long index = state.IndexOf(id);
  if (index >= 0) state.names[static_cast<uint32_t>(index)] = name;
}

std::string GetName(const MORPLMID& id) {
  State& state = State::Get();
  const long index = state.IndexOf(id);
  if (index >= 0) {
    auto it = state.names.find(static_cast<uint32_t>(index));
    if (it != state.names.end()) return it->second;
  }
  MORDbBinary physical;
  MORDbBinary logical;
  MORDbBinary format;
  MORString repository;
  MORString modeler;
  MORString version;
  unsigned char bytes[16];
  id.GetBytes(bytes);
  physical.SetValue(bytes, sizeof bytes);
  return std::string(static_cast<const char*>(physical.GetHexaValue()));
}

void SetQueryAnswer(const MORPLMID& relation, long result, const MORListValMORPLMID& aggregating,
                    const MORListValMORPLMID& aggregated) {
  State& state = State::Get();
  const long index = state.IndexOf(relation);
  if (index < 0) return;
  morplatform::Answer answer;
  answer.result = result;
  for (int i = 1; i <= aggregating.Size(); ++i) answer.aggregating.push_back(aggregating[i]);
  for (int i = 1; i <= aggregated.Size(); ++i) answer.aggregated.push_back(aggregated[i]);
  state.answers[static_cast<uint32_t>(index)] = std::move(answer);
  state.objects[static_cast<size_t>(index)].relation = -2;
}

void SetGetPLMTypeAnswer(int typeIndex, long result, bool handOverObject) {
  State& state = State::Get();
  if (typeIndex < 0 || typeIndex >= static_cast<int>(state.types.size())) return;
  state.types[typeIndex].plmTypeResult = result;
  state.types[typeIndex].handOverObject = handOverObject;
}

void SetRelationNatureAnswer(int typeIndex, long result) {
  State& state = State::Get();
  if (typeIndex < 0 || typeIndex >= static_cast<int>(state.types.size())) return;
  state.types[typeIndex].natureResult = result;
}

void ClearInjectedFailures(int typeIndex) {
  SetGetPLMTypeAnswer(typeIndex, 0, true);
  SetRelationNatureAnswer(typeIndex, 0);
}

Audit GetAudit() { return State::Get().audit; }

void ResetCallCounts() {
  Audit& audit = State::Get().audit;
  audit.isRelationTypeCalls = 0;
  audit.getPLMTypeCalls = 0;
  audit.getRelationNatureCalls = 0;
  audit.queryCalls = 0;
  audit.marshallCalls = 0;
}

void RecordNamedHandles(bool on) {
  State& state = State::Get();
  state.recordHandles = on;
  state.handleEvents.clear();
}

std::vector<std::string> NamedHandleEvents() { return State::Get().handleEvents; }

}  // namespace MORRepository
