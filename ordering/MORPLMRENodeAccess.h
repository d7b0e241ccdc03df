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

  // Starts loading the nodes of the first prerequisites of `node`, when the list keeps them in
  // place or its storage is in cache; the readiness test reads their flags.
  static void PrefetchPreRequisites(const Node& node) {
    const List& list = node._preRequisites;
    if (list._capacity == 1) {
      if (list._size == 1) __builtin_prefetch(list._storage.single);
    } else if (list._size > 0) {
      const int count = list._size < 2 ? list._size : 2;
      for (int i = 0; i < count; ++i) __builtin_prefetch(list._storage.heap[i]);
    }
  }

  // Starts loading the heap storage of the node's prerequisite and post-requisite lists, with
  // the allocator's header just before it.
  static void PrefetchListStorage(const Node& node) {
    if (node._preRequisites._capacity >= 2)
      __builtin_prefetch(reinterpret_cast<const char*>(node._preRequisites._storage.heap) - 16);
    if (node._postRequisites._capacity >= 2)
      __builtin_prefetch(reinterpret_cast<const char*>(node._postRequisites._storage.heap) - 16);
  }

  // Starts loading the first entries of `list`.
  static void PrefetchEntries(const List& list) {
    if (list._capacity >= 2) __builtin_prefetch(list._storage.heap);
  }

  // Bits of a node's _engineFlags.
  enum : unsigned char {
    kVisiting = 1,          // its insertion inside its co-requisite group is in progress
    kKeyMatchesId = 2,      // it is in the component's map under a key equal to its identifier
    kAppendedUnderKey = 4,  // its map key was appended to the ordered list for it
    kHasCoRequisites = 8    // its co-requisite list is not empty
  };

  // The readiness test over the node's prerequisites, resumed where the previous test on the
  // same list stopped. REQUIRES: the list is not empty.
  static bool ArePreRequisitesReady(Node& node) {
    const List& list = node._preRequisites;
    int position = node._readyScan >> 1;
    bool seenAdded = (node._readyScan & 1) != 0;
    for (; position <= list._size; ++position) {
      const Node* pEntry = At(list, position);
      if (pEntry == nullptr) continue;
      if (pEntry->_alreadyAdded == 0) break;
      seenAdded = true;
    }
    node._readyScan = position * 2 + (seenAdded ? 1 : 0);
    return position > list._size && seenAdded;
  }

  static bool Has(const Node& node, unsigned char bit) { return (node._engineFlags & bit) != 0; }
  static void Set(Node& node, unsigned char bit, bool on) {
    if (on) {
      node._engineFlags |= bit;
    } else {
      node._engineFlags &= static_cast<unsigned char>(~bit);
    }
  }
  static bool HasCoRequisites(const Node& node) { return Has(node, kHasCoRequisites); }
  static bool KeyMatchesId(const Node& node) { return Has(node, kKeyMatchesId); }
  static void SetKeyMatchesId(Node& node) { Set(node, kKeyMatchesId, true); }
  static bool AppendedUnderKey(const Node& node) { return Has(node, kAppendedUnderKey); }
  static void SetAppendedUnderKey(Node& node) { Set(node, kAppendedUnderKey, true); }
  static bool IsVisiting(const Node& node) { return Has(node, kVisiting); }
  static void SetVisiting(Node& node, bool on) { Set(node, kVisiting, on); }
};
