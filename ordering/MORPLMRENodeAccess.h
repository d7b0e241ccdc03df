// The engine's access to a node's members and to its own bookkeeping in the node, so that hot
// paths read node lists in place instead of through the copying getters. Internal to the
// library; not installed.
//
// Bookkeeping fields of MORPLMREStructureRelationShip, invisible to hosts. They sit between
// _alreadyAdded and _inputPLMID, in what would otherwise be padding, so the node keeps the size
// it has without them:
//   _engineFlags  the bits below;
//   _readyScan    for a counted node (kCounted), how many entries of _preRequisites are nodes
//                 not yet added; for any other node, where the last readiness test over
//                 _preRequisites stopped (see ArePreRequisitesReady).
//
// Built with MORPLMRE_READY_COUNTS=OFF, no node is ever counted: every readiness test scans.
#pragma once

#ifndef MORPLMRE_READY_COUNTS
#define MORPLMRE_READY_COUNTS 1
#endif

#include "MORListPtrMORPLMREStructureRelationShip.h"
#include "MORPLMREPrefetch.h"
#include "MORPLMREStructureRelationShip.h"

struct MORPLMRENodeAccess {
  typedef MORPLMREStructureRelationShip Node;
  typedef MORListPtrMORPLMREStructureRelationShip List;

  static List& PreRequisites(Node& node) { return node._preRequisites; }
  static const List& PreRequisites(const Node& node) { return node._preRequisites; }
  static List& PostRequisites(Node& node) { return node._postRequisites; }
  static const List& PostRequisites(const Node& node) { return node._postRequisites; }
  static List& CoRequisites(Node& node) { return node._coRequisites; }
  static List& PreReqsAmongCorequisites(Node& node) { return node._preReqsAmongCorequisites; }
  static const MORPLMID& InputPLMID(const Node& node) { return node._inputPLMID; }
  static bool IsAdded(const Node& node) { return node._alreadyAdded != 0; }

  // Starts loading what the passes read of a node: from its flags to its post-requisite list,
  // which span at most two cache lines. Nothing is read through `pNode`, which may be null.
  static void Prefetch(const Node* pNode) {
    if (pNode == nullptr) return;
    MORPLMREPrefetchRead(&pNode->_coreqSplitDone);
    MORPLMREPrefetchRead(reinterpret_cast<const char*>(&pNode->_postRequisites + 1) - 1);
  }

  // Appends `pNode` to `list`, without the node list's exported forwarding call.
  static void Append(List& list, Node* pNode) { static_cast<MORRawCollPV&>(list).Append(pNode); }

  // The entry at 1-based `position`, without the node list's exported conversion call.
  static Node* At(const List& list, int position) {
    return static_cast<Node*>(static_cast<const MORRawCollPV&>(list)[position]);
  }

  // Bits of _engineFlags.
  enum : unsigned char {
    // Set by the node procedure, cleared by SetInputPLMID: the map holds this node under a key
    // equal to its identifier, so a lookup of its identifier would find the node itself.
    kIdentifierIsKey = 1,
    // Set by the placed list only: an identifier equal to this node's map key stands in the
    // component's ordered list.
    kKeyPlaced = 2,
    // Kept by SetCoRequisites: the co-requisite list is not empty.
    kHasCoRequisites = 4,
    // Set while the node's insertion inside its co-requisite group is in progress.
    kVisiting = 8,
    // Set by the placed list only: the current passes wait for this node's key to be placed.
    kExpected = 16,
    // Set by the constructor, cleared for good by StopCounting: _readyScan counts the entries
    // of _preRequisites that are nodes not yet added. It holds while every prerequisite entry
    // came from Link, and for every node Q not yet added, the post-requisite list of Q names
    // this node exactly as often as this node's prerequisite list names Q: Link keeps both
    // sides, SetAlreadyAdded counts Q's post-requisites down, and the setters that would break
    // either side stop counting the nodes they concern.
    kCounted = 32
  };
  // The bits and the readiness state of a node just constructed.
  static constexpr unsigned char kFreshFlags = MORPLMRE_READY_COUNTS ? kCounted : 0;
  static constexpr int kFreshReadyState = MORPLMRE_READY_COUNTS ? 0 : 2;
  static bool Has(const Node& node, unsigned char bit) { return (node._engineFlags & bit) != 0; }
  static void Set(Node& node, unsigned char bit, bool on) {
    if (on) {
      node._engineFlags |= bit;
    } else {
      node._engineFlags &= static_cast<unsigned char>(~bit);
    }
  }

  // The readiness test over the node's prerequisites: ready when no entry is a node not yet
  // added and at least one entry is an added node. A counted node answers from its count: its
  // entries all come from Link, so none is null and the list is not empty. Any other node
  // resumes the test where the previous test on the same list stopped: _readyScan holds twice
  // the position at which that test stopped, plus 1 when it had seen an added entry. The
  // entries before that position are null or added, and stay so: flags only go from 0 to 1, the
  // engine only appends to the list, and a setter that replaces the list starts the test again
  // (StopCounting).
  // REQUIRES: the list is not empty.
  static bool ArePreRequisitesReady(Node& node) {
    if (Has(node, kCounted)) return node._readyScan == 0;
    const List& list = node._preRequisites;
    int position = node._readyScan >> 1;
    bool seenAdded = (node._readyScan & 1) != 0;
    const bool ready = ScanReady(list, position, seenAdded);
    node._readyScan = position * 2 + (seenAdded ? 1 : 0);
    return ready;
  }
  // For a counted node, how many of its prerequisite entries are nodes not yet added.
  static int PendingCount(const Node& node) { return node._readyScan; }
  // From now on `node`'s readiness is scanned, from its first prerequisite on.
  static void StopCounting(Node& node) {
    Set(node, kCounted, false);
    node._readyScan = kFreshReadyScan;
  }
  static constexpr int kFreshReadyScan = 2;  // position 1, no added entry seen

  // Graph building's link: `aggregating` becomes a prerequisite of `aggregated`, and
  // `aggregated` a post-requisite of `aggregating`, also when both are the same node. The lists
  // are appended in place.
  static void Link(Node& aggregating, Node& aggregated) {
    Append(aggregated._preRequisites, &aggregating);
    Append(aggregating._postRequisites, &aggregated);
    if (aggregating._alreadyAdded == 0 && Has(aggregated, kCounted)) ++aggregated._readyScan;
  }
  // `node` has just been marked as added: one prerequisite fewer waits for each counted
  // post-requisite, once for each time it is named.
  static void CountAdded(const Node& node) {
    if (!MORPLMRE_READY_COUNTS) return;  // no node is counted
    const List& posts = node._postRequisites;
    for (int m = 1; m <= posts._size; ++m) {
      Node* pPost = At(posts, m);
      if (pPost != nullptr && Has(*pPost, kCounted)) --pPost->_readyScan;
    }
  }
  // Every node `list` names is scanned from now on.
  static void StopCountingEach(const List& list) {
    if (!MORPLMRE_READY_COUNTS) return;  // no node is counted
    for (int m = 1; m <= list._size; ++m) {
      Node* pEntry = At(list, m);
      if (pEntry != nullptr) StopCounting(*pEntry);
    }
  }

  // The readiness test over `list` from `position` on, with `seenAdded` telling whether an added
  // entry was met before it. Leaves `position` at the first entry that is a node not yet added
  // (or one past the end) and `seenAdded` updated.
  static bool ScanReady(const List& list, int& position, bool& seenAdded) {
    for (; position <= list._size; ++position) {
      const Node* pEntry = At(list, position);
      if (pEntry == nullptr) continue;
      if (pEntry->_alreadyAdded == 0) return false;
      seenAdded = true;
    }
    return seenAdded;
  }
};
