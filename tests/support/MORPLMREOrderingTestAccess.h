// Test-only access to the ordering component's private operations and state. The component
// befriends this class; it is defined here, in the tests, and never shipped.
#pragma once

#include "MORPLMREOrdering.h"
#include "MORPLMREOrderingEngine.h"

class MORPLMREOrderingTestAccess {
 public:
  static int InsertInOrderedList(MORPLMREOrdering& component, MORPLMID& id) {
    return component.InsertInOrderedList(id);
  }
  static int InsertCoreqsInOrderedList(MORPLMREOrdering& component,
                                       MORPLMREStructureRelationShip*& node) {
    return component.InsertCoreqsInOrderedList(node);
  }
  // The node the component's map holds for `id`, or null.
  static MORPLMREStructureRelationShip* FindNode(MORPLMREOrdering& component, const MORPLMID& id) {
    return component._pEngine->Nodes().Find(id);
  }
  // The node for `id`, created (and owned by the map) when there is none.
  static MORPLMREStructureRelationShip* FindOrCreateNode(MORPLMREOrdering& component,
                                                         const MORPLMID& id) {
    MORPLMID copy = id;
    return component._pEngine->Nodes().FindOrCreate(copy);
  }
  // The number of entries of the component's map, counted by walking it.
  static int NodeCount(MORPLMREOrdering& component) {
    MOROmxMapContext context(&MOROmxDefaultCollecManager<MORPLMID>::manager,
                             &MOROmxDefaultCollecManager<MORPLMREStructureRelationShip*>::manager,
                             8, nullptr, nullptr);
    Iterator iterator(context.new_iterator(component._relationShipsByPLMID.GetStorage()));
    int count = 0;
    while (iterator.Next()) ++count;
    return count;
  }
  // Calls `visit(node)` for every node of the component's map, in the map's order.
  static void ForEachNode(MORPLMREOrdering& component,
                          void (*visit)(MORPLMREStructureRelationShip& node)) {
    component._pEngine->Nodes().ForEachNode(visit);
  }
  static MORListValMORPLMID& OrderedList(MORPLMREOrdering& component) {
    return component._listOfOrderedPLMIds;
  }

 private:
  struct Iterator : MOROmxBaseMapIter {
    explicit Iterator(MOROmxMapIterContext* pContext) : MOROmxBaseMapIter(pContext, 1) {}
  };
};
