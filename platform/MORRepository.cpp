// The in-memory repository of the platform stand-in, with the dictionary and replication
// services and the type handles it backs.
//
// An object's identifier encodes its index and the repository generation, and a relation's
// identifier also its two ends (see State::Encode), so finding an object takes one array access
// and its type and ends, no more; identifiers of an earlier generation (before a reset) name
// nothing.
#include "MORRepository.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "MORDictionaryServices.h"
#include "MORPlatformState.h"
#include "MORReplicationServices.h"

namespace morplatform {

// The cast to int makes the value negative before it is widened, so it stays negative where long
// has 64 bits: -2147467259 rather than 2147500037. Failures are told from other results by their
// sign.
constexpr long kFail = static_cast<long>(static_cast<int>(0x80004005u));

namespace {

// Reset declares these in this order right after emptying the types, so they hold the indexes 0, 1
// and 2 in every generation. Reordering them changes those indexes.
const char* const kAggregationTypes[] = {"Proposed Activities", "Realized Activities",
                                         "ParameterAggregation"};

}  // namespace

State* State::pInstance = nullptr;

namespace {

// The records behind the types view (MORIdentification.h), one per type.
std::vector<MORPLMTypesView::Type> g_typeRecords;
MORPLMTypesView g_typesView;

// The types view after any change of the types or of their injected answers. The view holds no
// type while its records change, so that a failed allocation leaves every call to the general
// case.
void SyncTypesView(State& state) {
  g_typesView.count = 0;
  g_typeRecords.resize(state.types.size());
  for (size_t i = 0; i < state.types.size(); ++i) {
    TypeRecord& type = state.types[i];
    // A type with an injected result or a withheld object gets a null pObject in its record. Its
    // isRelation stays valid, so the inline relation test still answers from the record.
    const bool regular = type.handOverObject && type.plmTypeResult == 0;
    g_typeRecords[i] = MORPLMTypesView::Type{regular ? type.pObject : nullptr,
                                             type.pObject->ReferenceCount(), type.isRelation};
  }
  // The resize may have moved the records, so the pointer is taken again before the count makes
  // them reachable.
  g_typesView.types = g_typeRecords.data();
  g_typesView.count = static_cast<int>(g_typeRecords.size());
}

}  // namespace

// Hands the inline services the addresses of counters inside the new state, so inline and general
// calls add to the same audit. Reset therefore has to assign the audit in place; replacing the
// state object would leave those pointers behind.
State* State::Create() {
  State* p = new State;
  // Runs before pInstance is set, so Reset and what it calls have to work on `this` or a passed
  // state rather than look the instance up.
  p->Reset();
  pInstance = p;
  MORPLMREMarshallingServices::pCalls = &p->audit.marshallCalls;
  MORPLMTypeH::pNameCache = &p->nameCache;
  MORPLMObjectsView::pCurrent = &p->objects.View();
  MORPLMREQueryServices::pCalls = &p->audit.queryCalls;
  g_typesView.pIsRelationTypeCalls = &p->audit.isRelationTypeCalls;
  g_typesView.pGetPLMTypeCalls = &p->audit.getPLMTypeCalls;
  g_typesView.pLiveTypeReferences = &p->audit.liveTypeReferences;
  g_typesView.pTypeReferencesObtained = &p->audit.typeReferencesObtained;
  // Set last, once the view's counter pointers are filled: the inline relation test checks only
  // pCurrent and the record before it increments through pIsRelationTypeCalls.
  MORPLMTypesView::pCurrent = &g_typesView;
  return p;
}

// Starts a new generation in the same State object. The new number is set first because the types
// declared at the end take it into their type objects; type objects that survive from before keep
// the old number and are recognised by it.
void State::Reset() {
  ++generation;
  objects.SetGeneration(generation);
  types.clear();
  typeCount = 0;
  // The types are gone by now, so this empties the view as well. Both held plain pointers to type
  // objects, which the next step may free.
  SyncTypesView(*this);
  FreeUnreferencedTypeObjects();
  typeByName.clear();
  ClearNameCache();
  objects.Clear();
  names.clear();
  answers.clear();
  audit = MORRepository::Audit();
  RecordHandles(false);
  handleEvents.clear();
  for (const char* name : kAggregationTypes) Declare(name, true, 4);
}

// Frees the type objects nobody holds a reference to; the others stay, since a caller may still
// release them. It must run only when no type record points at these objects any more, as in Reset
// after types.clear().
void State::FreeUnreferencedTypeObjects() {
  typeObjects.erase(std::remove_if(typeObjects.begin(), typeObjects.end(),
                                   [](const std::unique_ptr<TypeObject>& pObject) {
                                     return pObject->References() == 0;
                                   }),
                    typeObjects.end());
}

// Needed whenever a name's answer may change. Misses are cached too, so a name looked up before
// its declaration would otherwise keep answering -1 afterwards.
void State::ClearNameCache() {
  for (const char*& pText : nameCache.texts) pText = nullptr;
}

// Looks the name up by its text and caches the answer under the address of the caller's string,
// with a copy of the text because the same address may later hold another name. An unknown name is
// cached with index -1.
int State::FindTypeIndexAndCache(const char* name) {
  auto it = typeByName.find(name);
  const int index = it != typeByName.end() ? it->second : -1;
  const size_t size = std::strlen(name) + 1;
  // The size counts the terminating null. A name too long for an entry is still answered, just not
  // cached.
  if (size > sizeof MORPLMTypeNameCache::Entry::text) return index;
  for (const char*& pText : nameCache.texts)
    if (pText == name) pText = nullptr;  // its text changed
  // Entries are reused in turn: the running number modulo kSize picks the one written longest ago.
  const unsigned int entry = nameCache.next++ % MORPLMTypeNameCache::kSize;
  std::memcpy(nameCache.entries[entry].text, name, size);
  nameCache.entries[entry].size = static_cast<unsigned int>(size);
  nameCache.entries[entry].index = index;
  nameCache.texts[entry] = name;
  return index;
}

// Declaring a known name again changes its record in place and keeps its index, so existing
// handles and objects still denote it. A null name is taken as the empty name.
int State::Declare(const char* name, bool isRelation, int nature) {
  ClearNameCache();
  const std::string typeName(name != nullptr ? name : "");
  auto it = typeByName.find(typeName);
  int index;
  if (it != typeByName.end()) {
    index = it->second;
  } else {
    // Objects store their type as index + 1, with 0 for no type. The limit keeps that number below
    // kTypeMask.
    if (types.size() >= ObjectRecord::kTypeMask - 1) throw std::bad_alloc();
    index = static_cast<int>(types.size());
    typeObjects.push_back(std::make_unique<TypeObject>(index, generation));
    types.emplace_back();
    typeCount = static_cast<int>(types.size());
    // typeObjects owns the object; the record only points at it. The pointer holds when
    // typeObjects grows, because each object has its own allocation.
    types.back().pObject = typeObjects.back().get();
    types.back().name = typeName;
    typeByName.emplace(typeName, index);
  }
  TypeRecord& type = types[index];
  type.isRelation = isRelation;
  type.nature = nature;
  SyncTypesView(*this);
  return index;
}

// The text belongs to the type's record, so the pointer must not be kept across a Reset. A type
// object of an earlier generation answers with the empty string, since its index may now belong to
// another type.
const char* TypeObject::GetTypeName() const {
  const State& state = State::Get();
  if (_generation != state.generation || _typeIndex >= static_cast<int>(state.types.size()))
    return "";
  return state.types[_typeIndex].name.c_str();
}

// A type object exists only once the state does: its operations take the state as made.

unsigned long TypeObject::AddReference() {
  State& state = State::Made();
  ++_references;
  // Reset zeroes the audit, so only objects of the current generation count. Take one reference,
  // reset, then release it: without the same test in ReleaseReference the live count would go from
  // 0 to -1.
  if (_generation == state.generation) {
    ++state.audit.liveTypeReferences;
    ++state.audit.typeReferencesObtained;
  }
  return _references;
}

// Dropping the last reference does not delete the object, because its type record still points at
// it. It is freed by a later Reset at the earliest.
unsigned long TypeObject::ReleaseReference() {
  State& state = State::Made();
  // A release too many is counted in the audit and leaves the count at 0; decrementing the
  // unsigned count would wrap it to a huge number.
  if (_references == 0) {
    ++state.audit.typeReferenceOverReleases;
    return 0;
  }
  --_references;
  if (_generation == state.generation) --state.audit.liveTypeReferences;
  return _references;
}

// Writes `nature` only when it returns 0. Any injected nonzero result, positive ones included, is
// returned with `nature` left as it was, and the call is counted even when it fails.
long TypeObject::GetRelationNature(PLMDictionaryDefinitions::PLMRelationshipTypeNature& nature) {
  State& state = State::Made();
  ++state.audit.getRelationNatureCalls;
  if (_generation != state.generation || _typeIndex >= state.typeCount) return kFail;
  const TypeRecord& type = state.types[_typeIndex];
  if (type.natureResult != 0) return type.natureResult;
  nature = static_cast<PLMDictionaryDefinitions::PLMRelationshipTypeNature>(type.nature);
  return 0;
}

namespace {

// Runs `service` once the state is made. A service's first call may come before anything made
// the state; kept out of line and called last, so that the services' own paths call nothing.
template <class Service>
[[gnu::noinline]] auto WithNewState(Service service) -> decltype(service()) {
  State::Get();
  return service();
}

}  // namespace

}  // namespace morplatform

using morplatform::State;
using morplatform::WithNewState;

namespace {

void SetTypeOfObject(int& typeIndex, const MORPLMID& object) {
  const State* pState = State::Existing();
  // The lambda calls this function again once the state exists, so the second pass goes straight
  // to TypeOf.
  if (pState == nullptr)
    return WithNewState([&typeIndex, &object] { SetTypeOfObject(typeIndex, object); });
  typeIndex = pState->TypeOf(object);
}

}  // namespace

// Null until State::Create sets them; until then the inline relation test and query go to their
// general cases, which can make the state.
const MORPLMObjectsView* MORPLMObjectsView::pCurrent = nullptr;
const MORPLMTypesView* MORPLMTypesView::pCurrent = nullptr;

void MORPLMTypeH::SetTypeOf(const MORPLMID& object) { SetTypeOfObject(_typeIndex, object); }

namespace {

// A handle's construction from a name in general: the lookup of a name not cached, and the
// record of the construction while handles are audited.
[[gnu::noinline]] void BuildNamedHandle(const char* typeName, int& typeIndex, int& buildEvent) {
  State& state = State::Get();
  typeIndex = state.FindTypeIndex(typeName);
  if (state.recordHandles) {
    state.handleEvents.push_back(std::string("build ") + typeName);
    // The position of the event just added. RecordDestruction uses it to find the name again.
    buildEvent = static_cast<int>(state.handleEvents.size()) - 1;
  }
}

}  // namespace

const MORPLMTypeNameCache* MORPLMTypeH::pNameCache = nullptr;

void MORPLMTypeH::BuildFromName(const char* typeName) {
  if (typeName == nullptr) return;
  const State* pState = State::Existing();
  // A cache hit returns without recording anything, so the cache is passed over while handles are
  // audited. Otherwise the log would miss constructions of cached names.
  if (pState != nullptr && !pState->recordHandles && pState->nameCache.Find(typeName, _typeIndex))
    return;
  BuildNamedHandle(typeName, _typeIndex, _buildEvent);
}

void MORPLMTypeH::RecordDestruction() const {
  State& state = State::Get();
  // The log may have been cleared since this handle was built, which can leave its event number
  // past the end; then nothing is recorded.
  if (!state.recordHandles || _buildEvent >= static_cast<int>(state.handleEvents.size())) return;
  try {
    // Skips the six characters of "build ": "build ParameterAggregation" becomes "destroy
    // ParameterAggregation".
    state.handleEvents.push_back("destroy " + state.handleEvents[_buildEvent].substr(6));
  } catch (...) {
    // A destructor must not throw; the audit log is only for tests.
  }
}

namespace {

// A service called with a handle that denotes no type: counted, and a failure.
[[gnu::noinline]] long GetPLMTypeOfNoType() {
  // Uses Get rather than Made, because a handle without a type can exist before the state does.
  ++State::Get().audit.getPLMTypeCalls;
  return morplatform::kFail;
}
[[gnu::noinline]] unsigned char IsRelationTypeOfNoType() {
  ++State::Get().audit.isRelationTypeCalls;
  return 0;
}

}  // namespace

// A handle denotes a type only once the state is made: the services take it as made then.

long MORPLMTypeH::GetPLMTypeInGeneral(MORPLMType*& pType) const {
  if (_typeIndex < 0) return GetPLMTypeOfNoType();
  State& state = State::Made();
  ++state.audit.getPLMTypeCalls;
  if (_typeIndex >= state.typeCount) return morplatform::kFail;
  morplatform::TypeRecord& type = state.types[_typeIndex];
  // Handing over the object and the result are independent: an injected failure can still come
  // with an object. Whenever pType is set, a reference was added that the caller has to release;
  // when the object is withheld, pType is left unchanged.
  if (type.handOverObject) {
    type.pObject->AddReference();
    pType = type.pObject;
  }
  return type.plmTypeResult;
}

unsigned char MORPLMRECommonServices::IsRelationTypeInGeneral(const MORPLMTypeH& type) {
  const int index = type.GetTypeIndex();
  if (index < 0) return IsRelationTypeOfNoType();
  State& state = State::Made();
  ++state.audit.isRelationTypeCalls;
  if (index >= state.typeCount) return 0;
  return state.types[index].isRelation ? 1 : 0;
}

namespace {

// The query's answer in general, once counted.
[[gnu::noinline]] long AnswerQuery(State& state, MORListValMORPLMID& relations,
                                   MORListValMORPLMID& aggregating,
                                   MORListValMORPLMID& aggregated) {
  long result = 0;
  for (int i = 1; i <= relations.Size(); ++i) {
    uint64_t ends = 0;
    const long index = state.Decode(relations[i], ends);
    if (index < 0) return morplatform::kFail;
    const uint32_t word = state.objects[static_cast<size_t>(index)].word;
    // An injected answer takes precedence over the ends in the identifier, so a relation that
    // carries its ends can still be made to answer differently.
    if ((word & morplatform::ObjectRecord::kHasAnswer) == 0) {
      if (ends == 0) return morplatform::kFail;  // no relation
      aggregating.Append(state.IdentifierOf(State::AggregatingOf(ends)));
      aggregated.Append(state.IdentifierOf(State::AggregatedOf(ends)));
      continue;
    }
    // The lookup needs no test for a missing entry, because the flag is set only once the entry
    // exists: CreateRelation and SetQueryAnswer both store the answer first.
    const morplatform::Answer& answer = state.answers.find(static_cast<uint32_t>(index))->second;
    if (answer.result < 0) return answer.result;
    for (const MORPLMID& id : answer.aggregating) aggregating.Append(id);
    for (const MORPLMID& id : answer.aggregated) aggregated.Append(id);
    if (answer.result > 0) result = answer.result;
  }
  return result;
}

}  // namespace

long MORPLMREQueryServices::AnswerInGeneral(MORListValMORPLMID& relations,
                                            MORListValMORPLMID& aggregating,
                                            MORListValMORPLMID& aggregated) {
  State& state = State::Get();
  ++state.audit.queryCalls;
  return AnswerQuery(state, relations, aggregating, aggregated);
}

long* MORPLMREQueryServices::pCalls = nullptr;

long* MORPLMREMarshallingServices::pCalls = nullptr;

long MORPLMREMarshallingServices::MarshallInGeneral(const MORPLMID& id, MORDbBinary& physical,
                                                    MORDbBinary& logical, MORDbBinary& format,
                                                    MORString& repository, MORString& modeler,
                                                    MORString& version) {
  // Get may make the state here, which also sets pCalls, so later calls can take the inline path.
  ++State::Get().audit.marshallCalls;
  physical.SetValue16(id.High(), id.Low());
  // Old contents are emptied explicitly here. The inline path writes only three outputs and
  // therefore turns to this function when one of the others is not empty.
  logical.SetValue(nullptr, 0);
  format.SetValue(kFormat, sizeof kFormat);
  repository.Assign("", 0);
  modeler.Assign("", 0);
  version.Assign("1", 1);
  return 0;
}

namespace MORRepository {

void Reset() { State::Get().Reset(); }

int DeclareType(const char* name, bool isRelationType, int nature) {
  return State::Get().Declare(name, isRelationType, nature);
}

int FindType(const char* name) {
  State& state = State::Get();
  // Tested before the lookup, which would build a std::string from the null pointer.
  if (name == nullptr) return -1;
  auto it = state.typeByName.find(name);
  return it == state.typeByName.end() ? -1 : it->second;
}

namespace {
// A new object; `ends` as State::Encode takes it, `flags` those of ObjectRecord.
MORPLMID NewObject(int typeIndex, uint64_t ends, uint32_t flags) {
  State& state = State::Get();
  // Keeps index + 1 within 32 bits, the form in which PrefetchObject reads it back from an
  // identifier.
  if (state.objects.size() >= 0xFFFFFFF0u) throw std::bad_alloc();
  const uint32_t index = static_cast<uint32_t>(state.objects.size());
  // Type index 2 is stored as 3; -1 or an index past the last type is stored as 0, so the object
  // is made without a type instead of failing.
  const uint32_t type = typeIndex >= 0 && typeIndex < static_cast<int>(state.types.size())
                            ? static_cast<uint32_t>(typeIndex) + 1
                            : 0;
  state.objects.Append(morplatform::ObjectRecord{type | flags});
  return state.Encode(index, ends);
}
}  // namespace

MORPLMID CreateObject(int typeIndex) { return NewObject(typeIndex, 0, 0); }

MORPLMID CreateRelation(int typeIndex, const MORPLMID& aggregating, const MORPLMID& aggregated) {
  State& state = State::Get();
  const long a = state.IndexOf(aggregating);
  const long b = state.IndexOf(aggregated);
  // Both ends must be objects of the current generation for the identifier to carry them. If one
  // is not, both go into the answer.
  if (a >= 0 && b >= 0)
    return NewObject(typeIndex, State::EndsWord(static_cast<uint32_t>(a), static_cast<uint32_t>(b)),
                     morplatform::ObjectRecord::kHasEnds);
  // Ends that are no objects of this repository: keep them as an explicit answer. Everything
  // that can fail is done before the object is made.
  morplatform::Answer answer;
  answer.aggregating.assign(1, aggregating);
  answer.aggregated.assign(1, aggregated);
  // The index NewObject is about to assign, so no object may be appended between here and that
  // call.
  const uint32_t index = static_cast<uint32_t>(state.objects.size());
  state.answers.reserve(state.answers.size() + 1);
  morplatform::Answer& slot = state.answers[index];
  try {
    const MORPLMID id = NewObject(typeIndex, 0, morplatform::ObjectRecord::kHasAnswer);
    slot = std::move(answer);
    return id;
  } catch (...) {
    // Takes the prepared entry back, so that no answer remains for an object that was not made.
    state.answers.erase(index);
    throw;
  }
}

void Reserve(size_t objects, size_t relations) {
  State& state = State::Get();
  (void)relations;  // a relation needs no room beyond that of its object
  state.objects.Reserve(objects);
}

size_t ObjectCount() { return State::Get().objects.size(); }

size_t TypeObjectCount() { return State::Get().typeObjects.size(); }

int IsKnown(const MORPLMID& id) { return State::Get().IndexOf(id) >= 0 ? 1 : 0; }

long ObjectIndex(const MORPLMID& id) { return State::Get().IndexOf(id); }

void PrefetchObject(const MORPLMID& id) {
#if defined(__GNUC__) || defined(__clang__)
  const MORPLMObjectsView& view = State::Get().objects.View();
  // The product holds the generation in its upper 32 bits and index + 1 in its lower 32:
  // generation 3 and index 5 give 0x0000000300000006.
  const unsigned long long a = id.Low() * MORPLMObjectsView::kLowInverse;
  // Lower bits of 0 wrap to the largest value here, which the comparison with the count then
  // rejects.
  const unsigned long long index = (a & 0xFFFFFFFFu) - 1;
  if ((a >> 32) != view.generation || index >= view.count) return;
  // The records are in the wide array when there is one and in the narrow array otherwise, so the
  // address has to come from the one in use.
  if (view.wide != nullptr) {
    __builtin_prefetch(view.wide + index);
  } else {
    __builtin_prefetch(view.narrow + index);
  }
#else
  (void)id;
#endif
}

void SetName(const MORPLMID& id, const std::string& name) {
  State& state = State::Get();
  const long index = state.IndexOf(id);
  if (index >= 0) state.names[static_cast<uint32_t>(index)] = name;
}

// An object without a name, or an identifier that names no object, yields the hexadecimal text of
// the identifier's 16 bytes.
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

// Copies both lists and replaces any earlier answer. It works for any known object, even one
// without ends; unknown identifiers are ignored.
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
  // Set after the answer is stored, since AnswerQuery relies on the entry wherever it sees the
  // flag.
  state.objects.AddFlag(static_cast<size_t>(index), morplatform::ObjectRecord::kHasAnswer);
}

void SetGetPLMTypeAnswer(int typeIndex, long result, bool handOverObject) {
  State& state = State::Get();
  if (typeIndex < 0 || typeIndex >= static_cast<int>(state.types.size())) return;
  state.types[typeIndex].plmTypeResult = result;
  state.types[typeIndex].handOverObject = handOverObject;
  // The view holds a copy of what these two fields decide, so it has to be rebuilt.
  morplatform::SyncTypesView(state);
}

void SetRelationNatureAnswer(int typeIndex, long result) {
  State& state = State::Get();
  if (typeIndex < 0 || typeIndex >= static_cast<int>(state.types.size())) return;
  // Only the general code reads this field, so the types view needs no update.
  state.types[typeIndex].natureResult = result;
}

void ClearInjectedFailures(int typeIndex) {
  SetGetPLMTypeAnswer(typeIndex, 0, true);
  SetRelationNatureAnswer(typeIndex, 0);
}

Audit GetAudit() { return State::Get().audit; }

// Zeroes the calls only. The reference counters stay, because references still held will be
// released later and have to balance.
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
  state.RecordHandles(on);
  // Cleared when recording is switched off as well as on, so the events have to be read before
  // switching it off.
  state.handleEvents.clear();
}

std::vector<std::string> NamedHandleEvents() { return State::Get().handleEvents; }

}  // namespace MORRepository
