// Filling the repository and calling the component. Entities are objects of a type of the
// host's own whose name holds a line break, so that no type of a structure file can be it.

#include "host/OrderingHost.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "MORIdentification.h"
#include "MORPLMREOrdering.h"
#include "MORRepository.h"
#include "util/Memory.h"
#include "util/Prefetch.h"

namespace plmorder {

namespace {

constexpr const char* kEntityTypeName = "plm-order\nentity";

// From an identifier back to the name of the entity it was created for. The repository numbers
// its objects in creation order, and the entities are made first, one after another in the
// order of their names: so the k-th entity object is the k-th entity name, and the table from
// one to the other is built only once the computation is over and its memory is back.
class EntityIndex {
 public:
  // Where the entity objects start: `first` names the first entity made, if any.
  void SetFirst(const MORPLMID& first) { _firstObject = MORRepository::ObjectIndex(first); }
  // The table, from the names' kinds.
  void Build(const Structure& structure) {
    _names.clear();
    _names.reserve(structure.entityCount);
    const uint32_t nameCount = structure.names.Size();
    for (uint32_t name = 0; name < nameCount; ++name)
      if (structure.kinds[name] == NameKind::kEntity) _names.push_back(name);
  }

  // The name of entity number `entity` (from EntityOf), or NameTable::kNone.
  uint32_t NameOf(size_t entity) const {
    return entity < _names.size() ? _names[entity] : NameTable::kNone;
  }
  // Hints that NameOf(entity) is coming.
  void Prefetch(size_t entity) const {
    if (entity < _names.size()) PrefetchRead(&_names[entity]);
  }
  // The entity number of `id`; beyond every entity when it names none.
  size_t EntityOf(const MORPLMID& id) const {
    const long object = MORRepository::ObjectIndex(id);
    return object >= _firstObject && _firstObject >= 0 ? static_cast<size_t>(object - _firstObject)
                                                       : SIZE_MAX;
  }

 private:
  long _firstObject = -1;
  std::vector<uint32_t> _names;  // per entity object
};

// Removes the component however the run ends, so that the next run starts afresh.
class ComponentGuard {
 public:
  ComponentGuard() { MORPLMREOrdering::CreateOrGetOrderingComponent(_pComponent); }
  ~ComponentGuard() {
    if (_pComponent != nullptr) _pComponent->RemoveOrderingComponent();
  }
  ComponentGuard(const ComponentGuard&) = delete;
  ComponentGuard& operator=(const ComponentGuard&) = delete;
  MORPLMREOrdering* Get() const { return _pComponent; }

 private:
  MORPLMREOrdering* _pComponent = nullptr;
};

// The lists the computation is called with.
struct ComputationInput {
  MORListValMORPLMID relations;
  MORListValMORPLMID inputs;
  MORListValMORPLMID aggregating;
  MORListValMORPLMID aggregated;
};

// The repository's index of each type of the structure.
std::vector<int> DeclareTypes(const Structure& structure) {
  std::vector<int> typeIndex(structure.types.size());
  for (size_t t = 0; t < structure.types.size(); ++t) {
    const TypeInfo& type = structure.types[t];
    typeIndex[t] = type.aggregation ? MORRepository::FindType(type.name.c_str())
                                    : MORRepository::DeclareType(type.name.c_str(), type.isRelation,
                                                                 type.nature);
  }
  return typeIndex;
}

// One object per entity, made before any other, in the order of the names, with room for the
// relations to come; ids[name] is its identifier, and `index` learns where they start.
void CreateEntities(const Structure& structure, std::vector<MORPLMID>& ids, EntityIndex& index) {
  const int entityType = MORRepository::DeclareType(kEntityTypeName, false, 0);
  const uint32_t nameCount = structure.names.Size();
  MORRepository::Reserve(static_cast<size_t>(nameCount), structure.relationCount);
  bool first = true;
  for (uint32_t name = 0; name < nameCount; ++name) {
    if (structure.kinds[name] != NameKind::kEntity) continue;
    ids[name] = MORRepository::CreateObject(entityType);
    if (first) index.SetFirst(ids[name]);
    first = false;
  }
}

// The identifiers of the lines' ends are taken at random: they are fetched kAhead lines ahead,
// and the repository's records of the objects they name kObjectsAhead lines ahead, once the
// identifiers are in.
constexpr size_t kAhead = 16;
constexpr size_t kObjectsAhead = 8;

// One relation object per relation name, in the order of the names' first lines, which is the
// order of the names themselves; a relation's query answer is the pair of ends of its first
// line. A line that repeats an ID passes the identifier of that first line.
void CreateRelations(const Structure& structure, const std::vector<int>& typeIndex,
                     std::vector<MORPLMID>& ids, ComputationInput& input,
                     const std::vector<uint8_t>* pLeftOut) {
  const size_t lineCount = structure.relations.size();
  input.relations.Reserve(static_cast<int>(lineCount));
  LineRelations relations(structure);
  for (size_t i = 0; i < lineCount; ++i) {
    if (kPrefetch && i + kAhead < lineCount) {
      const RelationLine& ahead = structure.relations[i + kAhead];
      PrefetchRead(&ids[ahead.aggregating]);
      PrefetchRead(&ids[ahead.aggregated]);
    }
    if (kPrefetch && i + kObjectsAhead < lineCount) {
      const RelationLine& ahead = structure.relations[i + kObjectsAhead];
      MORRepository::PrefetchObject(ids[ahead.aggregating]);
      MORRepository::PrefetchObject(ids[ahead.aggregated]);
    }
    const RelationLine& line = structure.relations[i];
    const uint32_t relation = relations.Next(i);
    if (FirstLineOf(structure, i) == i) {
      ids[relation] = MORRepository::CreateRelation(typeIndex[TypeOfLine(structure, i)],
                                                    ids[line.aggregating], ids[line.aggregated]);
    }
    if (pLeftOut == nullptr || !(*pLeftOut)[i]) input.relations.Append(ids[relation]);
  }
}

// The list to order and, for the migration, each kept line's own ends.
void ListInputs(const Structure& structure, bool migration, const std::vector<MORPLMID>& ids,
                ComputationInput& input, const std::vector<uint8_t>* pLeftOut) {
  input.inputs.Reserve(static_cast<int>(structure.inputs.size()));
  const size_t inputCount = structure.inputs.size();
  for (size_t i = 0; i < inputCount; ++i) {
    if (kPrefetch && i + kAhead < inputCount) PrefetchRead(&ids[structure.inputs[i + kAhead]]);
    input.inputs.Append(ids[structure.inputs[i]]);
  }
  if (!migration) return;
  const size_t lineCount = structure.relations.size();
  input.aggregating.Reserve(static_cast<int>(lineCount));
  input.aggregated.Reserve(static_cast<int>(lineCount));
  for (size_t i = 0; i < lineCount; ++i) {
    if (pLeftOut != nullptr && (*pLeftOut)[i]) continue;
    input.aggregating.Append(ids[structure.relations[i].aggregating]);
    input.aggregated.Append(ids[structure.relations[i].aggregated]);
  }
}

// Fills the repository with the structure and `input` with the lists of the computation. The
// identifiers of every name are needed only here: they are gone before the computation starts.
void FillRepository(const Structure& structure, bool migration, ComputationInput& input,
                    EntityIndex& index, const BeforeComputation& beforeComputation,
                    const std::vector<uint8_t>* pLeftOut) {
  MORRepository::Reset();
  const std::vector<int> typeIndex = DeclareTypes(structure);
  const uint32_t nameCount = structure.names.Size();
  std::vector<MORPLMID> ids;
  ids.reserve(nameCount);
  // The identifiers of the names are read at random: over hundreds of megabytes, small pages
  // cost an address translation miss on nearly every read. Off with the other speed tricks.
  if (kPrefetch) AdviseHugePages(ids.data(), nameCount * sizeof(MORPLMID));
  ids.resize(nameCount);
  CreateEntities(structure, ids, index);
  CreateRelations(structure, typeIndex, ids, input, pLeftOut);
  ListInputs(structure, migration, ids, input, pLeftOut);
  if (beforeComputation) beforeComputation(ids);
}

// The names of the identifiers of `ordered`, in its order; false at the first that names no
// entity, whose position is then `bad`. The identifiers come in the computation's order: the
// repository's records of the objects they name are loaded kRecordsAhead entries ahead; each
// entity number is found once, kEntitiesAhead entries ahead, its table entry loaded then, and kept
// until its entry comes.
bool NamesInOrder(const MORListValMORPLMID& ordered, const EntityIndex& index,
                  std::vector<uint32_t>& order, int& bad) {
  constexpr int kRecordsAhead = 32;
  constexpr int kEntitiesAhead = 16;
  const int size = ordered.Size();
  size_t ahead[kEntitiesAhead];
  for (int k = 1; kPrefetch && k <= kEntitiesAhead && k <= size; ++k) {
    ahead[k % kEntitiesAhead] = index.EntityOf(ordered[k]);
    index.Prefetch(ahead[k % kEntitiesAhead]);
  }
  for (int k = 1; k <= size; ++k) {
    if (kPrefetch && k + kRecordsAhead <= size)
      MORRepository::PrefetchObject(ordered[k + kRecordsAhead]);
    const size_t entity = kPrefetch ? ahead[k % kEntitiesAhead] : index.EntityOf(ordered[k]);
    if (kPrefetch && k + kEntitiesAhead <= size) {
      ahead[k % kEntitiesAhead] = index.EntityOf(ordered[k + kEntitiesAhead]);
      index.Prefetch(ahead[k % kEntitiesAhead]);
    }
    const uint32_t name = index.NameOf(entity);
    if (name == NameTable::kNone) {
      bad = k;
      return false;
    }
    order.push_back(name);
  }
  return true;
}

}  // namespace

Error RunOrdering(const Structure& structure, bool migration, OrderingOutcome& outcome,
                  const BeforeComputation& beforeComputation,
                  const std::vector<uint8_t>* pLeftOut) {
  if (structure.relations.size() > INT_MAX || structure.inputs.size() > INT_MAX)
    return Error(ErrorKind::kOrdering, "too many relations or entities for one computation");
  EntityIndex index;
  MORListValMORPLMID ordered;
  {
    ComponentGuard component;
    {
      // The lists the computation reads are gone before its order is copied out.
      ComputationInput input;
      FillRepository(structure, migration, input, index, beforeComputation, pLeftOut);
      outcome.result = migration
                           ? component.Get()->ComputeMigrationOrdering(
                                 input.relations, input.inputs, input.aggregating, input.aggregated)
                           : component.Get()->ComputeOrdering(input.relations, input.inputs);
    }
    component.Get()->GetOrderedList(ordered);
  }

  index.Build(structure);
  outcome.order.clear();
  outcome.order.reserve(static_cast<size_t>(ordered.Size()));
  int bad = 0;
  if (!NamesInOrder(ordered, index, outcome.order, bad))
    return Error(ErrorKind::kOrdering, "the library returned the identifier " +
                                           MORRepository::GetName(ordered[bad]) +
                                           ", which names no entity of the file");
  return Error();
}

}  // namespace plmorder
