// Filling the repository and calling the component. Entities are objects of a type of the
// host's own whose name holds a line break, so that no type of a structure file can be it.

#include "OrderingHost.h"

#include <algorithm>
#include <climits>

#include "MORIdentification.h"
#include "MORPLMREOrdering.h"
#include "MORRepository.h"

namespace plmorder {

namespace {

constexpr const char* kEntityTypeName = "plm-order\nentity";

// From an identifier back to the name of the entity it was created for. Each entity's
// identifier and name are kept once, in creation order, and the slots of the table hold
// positions in that array, four bytes each: some 36 bytes an entity in all, little enough to
// be built before the computation and kept through it in place of the identifiers of every
// name.
class EntityIndex {
 public:
  explicit EntityIndex(size_t entityCount) {
    size_t slotCount = 16;
    while (slotCount < entityCount * 2) slotCount *= 2;
    _slots.assign(slotCount, kFree);
    _mask = slotCount - 1;
    _entities.reserve(entityCount);
  }

  // REQUIRES: `id` is not in the index yet, and fewer entities than the count given are.
  void Add(const MORPLMID& id, uint32_t name) {
    size_t slot = id.Hash() & _mask;
    while (_slots[slot] != kFree) slot = (slot + 1) & _mask;
    _slots[slot] = static_cast<uint32_t>(_entities.size());
    _entities.push_back(Entity{id, name});
  }

  // The name of the entity of `id`, or NameTable::kNone.
  uint32_t Find(const MORPLMID& id) const {
    for (size_t slot = id.Hash() & _mask;; slot = (slot + 1) & _mask) {
      const uint32_t position = _slots[slot];
      if (position == kFree) return NameTable::kNone;
      if (_entities[position].id == id) return _entities[position].name;
    }
  }
  // Hints that Find(id) is coming: the first fetches the slot, the second, once the slot is at
  // hand, the entity it names.
  void PrefetchSlot(const MORPLMID& id) const { __builtin_prefetch(&_slots[id.Hash() & _mask]); }
  void PrefetchEntity(const MORPLMID& id) const {
    const uint32_t position = _slots[id.Hash() & _mask];
    if (position != kFree) __builtin_prefetch(&_entities[position]);
  }

 private:
  static constexpr uint32_t kFree = UINT32_MAX;
  struct Entity {
    MORPLMID id;
    uint32_t name;
  };
  std::vector<uint32_t> _slots;  // positions in _entities
  size_t _mask;
  std::vector<Entity> _entities;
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

// Fills the repository with the structure and `input` with the lists of the computation. The
// identifiers of every name are needed only here: they are gone before the computation starts,
// and the entities' ones are kept in `index`.
void FillRepository(const Structure& structure, bool migration, ComputationInput& input,
                    EntityIndex& index, const BeforeComputation& beforeComputation,
                    const std::vector<uint8_t>* pLeftOut) {
  MORRepository::Reset();
  std::vector<int> typeIndex(structure.types.size());
  for (size_t t = 0; t < structure.types.size(); ++t) {
    const TypeInfo& type = structure.types[t];
    typeIndex[t] = type.aggregation ? MORRepository::FindType(type.name.c_str())
                                    : MORRepository::DeclareType(type.name.c_str(), type.isRelation,
                                                                 type.nature);
  }
  const int entityType = MORRepository::DeclareType(kEntityTypeName, false, 0);

  const uint32_t nameCount = structure.names.Size();
  MORRepository::Reserve(static_cast<size_t>(nameCount), structure.relationCount);
  std::vector<MORPLMID> ids(nameCount);
  for (uint32_t name = 0; name < nameCount; ++name) {
    if (structure.kinds[name] == NameKind::kEntity)
      ids[name] = MORRepository::CreateObject(entityType);
  }
  // The index's slots are taken at random: their lines are fetched a few entities ahead.
  constexpr uint32_t kAhead = 16;
  uint32_t fetched = 0;  // names below it are fetched
  for (uint32_t name = 0; name < nameCount; ++name) {
    if (structure.kinds[name] != NameKind::kEntity) continue;
    for (fetched = std::max(fetched, name + 1); fetched < nameCount && fetched <= name + kAhead;
         ++fetched)
      if (structure.kinds[fetched] == NameKind::kEntity) index.PrefetchSlot(ids[fetched]);
    index.Add(ids[name], name);
  }

  // One relation object per relation name, in the order of the names' first lines, which is
  // the order of the names themselves; a relation's query answer is the pair of ends of its
  // first line. A line that repeats an ID passes the identifier of that first line.
  const size_t lineCount = structure.relations.size();
  input.relations.Reserve(static_cast<int>(lineCount));
  auto kept = [&](size_t i) { return pLeftOut == nullptr || !(*pLeftOut)[i]; };
  for (size_t i = 0; i < lineCount; ++i) {
    if (i + kAhead < lineCount) {
      const RelationLine& ahead = structure.relations[i + kAhead];
      __builtin_prefetch(&ids[ahead.aggregating]);
      __builtin_prefetch(&ids[ahead.aggregated]);
    }
    const RelationLine& line = structure.relations[i];
    const uint32_t first = structure.firstRelationLine[line.relation];
    if (first == i) {
      ids[line.relation] = MORRepository::CreateRelation(
          typeIndex[structure.relationType[i]], ids[line.aggregating], ids[line.aggregated]);
    }
    if (kept(i)) input.relations.Append(ids[line.relation]);
  }
  input.inputs.Reserve(static_cast<int>(structure.inputs.size()));
  const size_t inputCount = structure.inputs.size();
  for (size_t i = 0; i < inputCount; ++i) {
    if (i + kAhead < inputCount) __builtin_prefetch(&ids[structure.inputs[i + kAhead]]);
    input.inputs.Append(ids[structure.inputs[i]]);
  }
  if (migration) {
    input.aggregating.Reserve(static_cast<int>(lineCount));
    input.aggregated.Reserve(static_cast<int>(lineCount));
    for (size_t i = 0; i < lineCount; ++i) {
      if (!kept(i)) continue;
      input.aggregating.Append(ids[structure.relations[i].aggregating]);
      input.aggregated.Append(ids[structure.relations[i].aggregated]);
    }
  }
  if (beforeComputation) beforeComputation(ids);
}

}  // namespace

bool RunOrdering(const Structure& structure, bool migration, OrderingOutcome& outcome,
                 std::string& error, const BeforeComputation& beforeComputation,
                 const std::vector<uint8_t>* pLeftOut) {
  if (structure.relations.size() > INT_MAX || structure.inputs.size() > INT_MAX) {
    error = "plm-order: too many relations or entities for one computation";
    return false;
  }
  EntityIndex index(structure.entityCount);
  MORListValMORPLMID ordered;
  {
    ComputationInput input;
    FillRepository(structure, migration, input, index, beforeComputation, pLeftOut);
    ComponentGuard component;
    outcome.result = migration
                         ? component.Get()->ComputeMigrationOrdering(
                               input.relations, input.inputs, input.aggregating, input.aggregated)
                         : component.Get()->ComputeOrdering(input.relations, input.inputs);
    component.Get()->GetOrderedList(ordered);
  }

  outcome.order.clear();
  outcome.order.reserve(static_cast<size_t>(ordered.Size()));
  constexpr int kSlotsAhead = 16;
  constexpr int kEntitiesAhead = 8;
  for (int k = 1; k <= ordered.Size(); ++k) {
    if (k + kSlotsAhead <= ordered.Size()) index.PrefetchSlot(ordered[k + kSlotsAhead]);
    if (k + kEntitiesAhead <= ordered.Size()) index.PrefetchEntity(ordered[k + kEntitiesAhead]);
    const uint32_t name = index.Find(ordered[k]);
    if (name == NameTable::kNone) {
      error = "plm-order: the library returned the identifier " +
              MORRepository::GetName(ordered[k]) + ", which names no entity of the file";
      return false;
    }
    outcome.order.push_back(name);
  }
  return true;
}

}  // namespace plmorder
