// MORPLMREOrdering: the ordering component, a process-wide single object through which a host
// orders PLM entities so that every aggregating entity comes before the entities it aggregates.
//
//   MORPLMREOrdering* p = nullptr;
//   MORPLMREOrdering::CreateOrGetOrderingComponent(p);
//   p->ComputeOrdering(relations, entities);  // 0: every entity ordered
//   p->GetOrderedList(order);
//   p->RemoveOrderingComponent();
//
// Not thread-safe: the library must not be entered from two threads at once. Nor may host code
// that runs inside an operation (a trace sink) call the library: a call that would change or
// remove the component while one of its operations runs is refused with 0x80004005. Allocation
// failure reaches the caller as std::bad_alloc; the component stays removable.
#pragma once

#include "MORCollections.h"
#include "MORIdentification.h"
#include "MORListPtrMORPLMREStructureRelationShip.h"
#include "MORPLMREOrderingExport.h"
#include "MORPLMREStructureRelationShip.h"

// Result codes: success, success with nothing done, general failure. Negative is failure.
constexpr int MORPLMRE_S_OK = 0;
constexpr int MORPLMRE_S_FALSE = 1;
constexpr int MORPLMRE_E_FAIL = static_cast<int>(0x80004005u);

template <>
MORPLMRE_ORDERING_API MOROmxCollecManager&
MOROmxDefaultCollecManager<MORPLMREStructureRelationShip*>::manager();

// The component's map from entity identifier to node; it owns the nodes.
class MORPLMREMapOfStructureRelationShips : public MOROmxBaseMap {
 public:
  MORPLMREMapOfStructureRelationShips()
      : MOROmxBaseMap(&MOROmxDefaultCollecManager<MORPLMID>::manager,
                      &MOROmxDefaultCollecManager<MORPLMREStructureRelationShip*>::manager, 8, 8) {}
  ~MORPLMREMapOfStructureRelationShips() = default;

  using MOROmxBaseMap::Insert;
  using MOROmxBaseMap::Locate;
  using MOROmxBaseMap::RemoveAll;
  // The map's storage object, which iteration contexts are made from.
  MOROmxBaseMapLetter* GetStorage() const { return _pLetter; }
};

class MORPLMREOrderingEngine;

// The class itself is visible so that hosts built with run-time type checks find its type
// information; its internal operations stay hidden.
class MORPLMRE_ORDERING_API MORPLMREOrdering {
 public:
  // Hands out the single component: result 0 when it was created, 1 when it existed.
  static int CreateOrGetOrderingComponent(MORPLMREOrdering*& out);
  // Deletes the single component with all its nodes, if there is one: 0. Refused (0x80004005)
  // while an operation of the component runs.
  int RemoveOrderingComponent();
  // Replaces the contents of `out` with the ordered identifiers.
  int GetOrderedList(MORListValMORPLMID& out);
  // Orders `inputPlmids` along the aggregation relations of `relations`, whose ends come from
  // the query service. 0: all placed; 1: no aggregation relation; negative: failure.
  int ComputeOrdering(MORListValMORPLMID& relations, MORListValMORPLMID& inputPlmids);
  // The same, with the ends of relation i at position i of the last two lists.
  int ComputeMigrationOrdering(MORListValMORPLMID& relations, MORListValMORPLMID& inputPlmids,
                               MORListValMORPLMID& aggregatingPlmids,
                               MORListValMORPLMID& aggregatedPlmids);

  static MORPLMREOrdering* _pOrderingComponent;

 private:
  friend class MORPLMREOrderingEngine;
  friend class MORPLMREOrderingTestAccess;

  MORPLMRE_ORDERING_LOCAL MORPLMREOrdering();
  MORPLMRE_ORDERING_LOCAL virtual ~MORPLMREOrdering();
  MORPLMREOrdering(const MORPLMREOrdering&) = delete;
  MORPLMREOrdering& operator=(const MORPLMREOrdering&) = delete;

  // Appends `id` once every prerequisite of its node is placed; for a node of a co-requisite
  // group, inserts the whole group. 0 also when `id` is left out for a later attempt.
  MORPLMRE_ORDERING_LOCAL int InsertInOrderedList(MORPLMID& id);
  // Appends a member of a co-requisite group after the members it depends on in the group.
  MORPLMRE_ORDERING_LOCAL int InsertCoreqsInOrderedList(MORPLMREStructureRelationShip*& node);

  MORListValMORPLMID _listOfOrderedPLMIds;
  MORPLMREMapOfStructureRelationShips _relationShipsByPLMID;
  // The engine's own state and machinery (MORPLMREOrderingEngine.h, not installed).
  MORPLMREOrderingEngine* _pEngine;
};

// Marker export of the library; returns 1.
extern "C" MORPLMRE_ORDERING_API int HALVARD_TULMA_INTERNAL_MORPLMREOrdering();
