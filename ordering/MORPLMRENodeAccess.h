// Internal access of the ordering component to the nodes' members and bookkeeping, so that its
// hot paths read node lists in place instead of through copying getters. Not installed.
#pragma once

#include "MORListPtrMORPLMREStructureRelationShip.h"
#include "MORPLMREStructureRelationShip.h"

struct MORPLMRENodeAccess {
  typedef MORPLMREStructureRelationShip Node;
  typedef MORListPtrMORPLMREStructureRelationShip List;

  static List& PreRequisites(Node& node) { return node._preRequisites; }
  static List& PostRequisites(Node& node) { return node._postRequisites; }
  static List& CoRequisites(Node& node) { return node._coRequisites; }
  static List& PreReqsAmongCorequisites(Node& node) { return node._preReqsAmongCorequisites; }
  static const MORPLMID& InputPLMID(const Node& node) { return node._inputPLMID; }
  static bool IsAdded(const Node& node) { return node._alreadyAdded != 0; }

  // The entry at 1-based `position`, without the node pointer conversion call.
  static Node* At(const List& list, int position) {
    return static_cast<Node*>(static_cast<const MORRawCollPV&>(list)[position]);
  }

  // The readiness test over the node's prerequisites, resumed where the previous test on the
  // same list stopped. REQUIRES: the list is not empty.
  static bool ArePreRequisitesReady(Node& node) {
    const List& list = node._preRequisites;
    int position = node._readyScanPosition;
    bool seenAdded = node._readySeenAdded != 0;
    for (; position <= list._size; ++position) {
      const Node* pEntry = At(list, position);
      if (pEntry == nullptr) continue;
      if (pEntry->_alreadyAdded == 0) break;
      seenAdded = true;
    }
    node._readyScanPosition = position;
    node._readySeenAdded = seenAdded ? 1 : 0;
    return position > list._size && seenAdded;
  }

  static bool KeyMatchesId(const Node& node) { return node._keyMatchesId != 0; }
  static void SetKeyMatchesId(Node& node) { node._keyMatchesId = 1; }
  static unsigned int& InputEpoch(Node& node) { return node._inputEpoch; }

  static bool IsVisiting(const Node& node) { return node._coreqVisiting != 0; }
  static void SetVisiting(Node& node, bool on) { node._coreqVisiting = on ? 1 : 0; }
};
