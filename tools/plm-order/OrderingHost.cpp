// Filling the repository and calling the component. Entities are objects of a type of the
// host's own whose name holds a line break, so that no type of a structure file can be it.

#include "OrderingHost.h"

#include <climits>

#include "MORIdentification.h"
#include "MORPLMREOrdering.h"
#include "MORRepository.h"

namespace plmorder {

namespace {

constexpr const char* kEntityTypeName = "plm-order\nentity";

// From an identifier back to the name index of the entity it was created for.
class IdentifierIndex {
 public:
  IdentifierIndex(const std::vector<MORPLMID>& ids, const Structure& structure) {
    size_t slotCount = 16;
    while (slotCount < static_cast<size_t>(structure.entityCount) * 2) slotCount *= 2;
    _slots.assign(slotCount, Slot{MORPLMID(), NameTable::kNone});
    _mask = slotCount - 1;
    for (uint32_t name = 0; name < ids.size(); ++name) {
      if (structure.kinds[name] != NameKind::kEntity) continue;
      size_t slot = ids[name].Hash() & _mask;
      while (_slots[slot].name != NameTable::kNone) slot = (slot + 1) & _mask;
      _slots[slot] = Slot{ids[name], name};
    }
  }

  uint32_t Find(const MORPLMID& id) const {
    for (size_t slot = id.Hash() & _mask;; slot = (slot + 1) & _mask) {
      if (_slots[slot].name == NameTable::kNone || _slots[slot].id == id) return _slots[slot].name;
    }
  }
  void Prefetch(const MORPLMID& id) const { __builtin_prefetch(&_slots[id.Hash() & _mask]); }

 private:
  struct Slot {
    MORPLMID id;
    uint32_t name;  // kNone: free
  };
  std::vector<Slot> _slots;
  size_t _mask;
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

}  // namespace

bool RunOrdering(const Structure& structure, bool migration, OrderingOutcome& outcome,
                 std::string& error, const std::vector<uint8_t>* pLeftOut) {
  if (structure.relations.size() > INT_MAX || structure.inputs.size() > INT_MAX) {
    error = "plm-order: too many relations or entities for one computation";
    return false;
  }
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
  // A relation's query answer is the pair of ends of its first line.
  for (uint32_t name = 0; name < nameCount; ++name) {
    if (structure.kinds[name] != NameKind::kRelation) continue;
    const uint32_t first = structure.firstRelationLine[name];
    const RelationLine& line = structure.relations[first];
    ids[name] = MORRepository::CreateRelation(typeIndex[structure.relationType[first]],
                                              ids[line.aggregating], ids[line.aggregated]);
  }

  MORListValMORPLMID relations;
  MORListValMORPLMID inputs;
  MORListValMORPLMID aggregating;
  MORListValMORPLMID aggregated;
  relations.Reserve(static_cast<int>(structure.relations.size()));
  inputs.Reserve(static_cast<int>(structure.inputs.size()));
  auto kept = [&](size_t i) { return pLeftOut == nullptr || !(*pLeftOut)[i]; };
  for (size_t i = 0; i < structure.relations.size(); ++i)
    if (kept(i)) relations.Append(ids[structure.relations[i].relation]);
  for (uint32_t entity : structure.inputs) inputs.Append(ids[entity]);
  if (migration) {
    aggregating.Reserve(static_cast<int>(structure.relations.size()));
    aggregated.Reserve(static_cast<int>(structure.relations.size()));
    for (size_t i = 0; i < structure.relations.size(); ++i) {
      if (!kept(i)) continue;
      aggregating.Append(ids[structure.relations[i].aggregating]);
      aggregated.Append(ids[structure.relations[i].aggregated]);
    }
  }

  MORListValMORPLMID ordered;
  {
    ComponentGuard component;
    outcome.result = migration ? component.Get()->ComputeMigrationOrdering(relations, inputs,
                                                                           aggregating, aggregated)
                               : component.Get()->ComputeOrdering(relations, inputs);
    component.Get()->GetOrderedList(ordered);
  }

  const IdentifierIndex index(ids, structure);
  outcome.order.clear();
  outcome.order.reserve(static_cast<size_t>(ordered.Size()));
  constexpr int kAhead = 16;
  for (int k = 1; k <= ordered.Size(); ++k) {
    if (k + kAhead <= ordered.Size()) index.Prefetch(ordered[k + kAhead]);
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
