// Test-only access to the ordering component's private operations and state. The component
// befriends this class; it is defined here, in the tests, and never shipped.
#pragma once

#include "MORPLMREOrdering.h"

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
    return component.FindNode(id);
  }
  // The node for `id`, created (and owned by the map) when there is none.
  static MORPLMREStructureRelationShip* FindOrCreateNode(MORPLMREOrdering& component,
                                                         const MORPLMID& id) {
    MORPLMID copy = id;
    return component.FindOrCreateNode(copy);
  }
  static int NodeCount(MORPLMREOrdering& component) {
    return component._relationShipsByPLMID.Count();
  }
  static MORListValMORPLMID& OrderedList(MORPLMREOrdering& component) {
    return component._listOfOrderedPLMIds;
  }
};
