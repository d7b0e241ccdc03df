// MORPLMREOrdering: the ordering component, a process-wide single object through which a host
// orders PLM entities so that every aggregating entity comes before the entities it aggregates.
//
//   MORPLMREOrdering* p = nullptr;
//   MORPLMREOrdering::CreateOrGetOrderingComponent(p);
//   p->ComputeOrdering(relations, entities);  // 0: every entity ordered
//   p->GetOrderedList(order);
//   p->RemoveOrderingComponent();
//
// Not thread-safe: the library must not be entered from two threads at once. Allocation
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

  using MOROmxBaseMap::Count;
  using MOROmxBaseMap::Insert;
  using MOROmxBaseMap::Locate;
  using MOROmxBaseMap::Prefetch;
  using MOROmxBaseMap::RemoveAll;
  using MOROmxBaseMap::Reserve;
  MOROmxBaseMapLetter* GetLetter() const { return _pLetter; }
};

// The class itself is visible so that hosts built with run-time type checks find its type
// information; its internal operations stay hidden.
class MORPLMRE_ORDERING_API MORPLMREOrdering {
 public:
  // Hands out the single component: result 0 when it was created, 1 when it existed.
  static int CreateOrGetOrderingComponent(MORPLMREOrdering*& out);
  // Deletes the single component with all its nodes, if there is one. Always 0.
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
  friend class MORPLMREOrderingTestAccess;

  MORPLMRE_ORDERING_LOCAL MORPLMREOrdering();
  MORPLMRE_ORDERING_LOCAL virtual ~MORPLMREOrdering();
  MORPLMREOrdering(const MORPLMREOrdering&) = delete;
  MORPLMREOrdering& operator=(const MORPLMREOrdering&) = delete;

  MORPLMRE_ORDERING_LOCAL int InsertInOrderedList(MORPLMID& id);
  MORPLMRE_ORDERING_LOCAL int InsertCoreqsInOrderedList(MORPLMREStructureRelationShip*& node);

  // Graph building over `relations`; the ends come from the query service when
  // `pAggregating` is null, else from position i of both lists. Returns the
  // aggregation-found flag; sets `endsMissing` when an aggregation relation had no ends.
  MORPLMRE_ORDERING_LOCAL unsigned char BuildGraph(MORListValMORPLMID& relations,
                                                   MORListValMORPLMID* pAggregating,
                                                   MORListValMORPLMID* pAggregated,
                                                   bool& endsMissing);
  // The insertion passes: first pass, post-requisite sweep, size and membership checks.
  MORPLMRE_ORDERING_LOCAL int RunInsertionPasses(unsigned char aggregationFound,
                                                 MORListValMORPLMID& inputPlmids);
  MORPLMRE_ORDERING_LOCAL MORPLMREStructureRelationShip* FindNode(const MORPLMID& id) const;
  // Starts loading what a lookup of `id` reads; with `nodeToo` the lookup is done and the
  // node found starts loading as well. Changes nothing.
  MORPLMRE_ORDERING_LOCAL void Prefetch(const MORPLMID& id, bool nodeToo) const;
  // Starts loading the first prerequisite nodes of the node of `id`, found in cache by now.
  MORPLMRE_ORDERING_LOCAL void PrefetchPreRequisites(const MORPLMID& id) const;
  // The node procedure: the node of `id`, created when there is none, with `id` set as its
  // identifier.
  MORPLMRE_ORDERING_LOCAL MORPLMREStructureRelationShip* FindOrCreateNode(MORPLMID& id);
  // Its two halves: the lookup or creation (a created node gets its identifier at once; a
  // found one only from AdoptIdentifier), and the setting of the identifier.
  MORPLMRE_ORDERING_LOCAL MORPLMREStructureRelationShip* LocateOrCreateNode(MORPLMID& id,
                                                                            bool& created);
  MORPLMRE_ORDERING_LOCAL void AdoptIdentifier(MORPLMREStructureRelationShip* pNode, MORPLMID& id);
  // InsertInOrderedList, with `pNode` receiving the node found for `id` (null when none).
  MORPLMRE_ORDERING_LOCAL int InsertInputInOrderedList(MORPLMID& id,
                                                       MORPLMREStructureRelationShip*& pNode);
  MORPLMRE_ORDERING_LOCAL int InsertNodeInOrderedList(const MORPLMID& id,
                                                      MORPLMREStructureRelationShip* pNode);
  // Appends `id` to the ordered list; `pKeyNode` is the node whose map key `id` is, or null.
  MORPLMRE_ORDERING_LOCAL void AppendOrdered(const MORPLMID& id,
                                             MORPLMREStructureRelationShip* pKeyNode);
  // Whether every identifier of `inputPlmids` is in the ordered list. `pending` holds the nodes
  // of the inputs whose key was not yet appended when the first pass offered them.
  MORPLMRE_ORDERING_LOCAL bool EveryInputIsOrdered(
      MORListValMORPLMID& inputPlmids,
      const MORListPtrMORPLMREStructureRelationShip& pending) const;
  MORPLMRE_ORDERING_LOCAL void PrefetchSweep(int k) const;

  MORListValMORPLMID _listOfOrderedPLMIds;
  MORPLMREMapOfStructureRelationShips _relationShipsByPLMID;
  // Bookkeeping that spares map lookups without changing what is looked up. Entry k is the
  // node whose map key is entry k of _listOfOrderedPLMIds, or null when that is not known.
  MORListPtrMORPLMREStructureRelationShip _orderedNodes;
  // Set once the co-requisite path appended an identifier: from then on an identifier's node
  // being added no longer proves that the identifier itself is in the ordered list.
  unsigned char _coreqAppendsSeen;
};

// Marker export of the library; returns 1.
extern "C" MORPLMRE_ORDERING_API int HALVARD_TULMA_INTERNAL_MORPLMREOrdering();
