// The two computations: graph building, then the insertion passes (a first pass over the input
// in input order, a sweep over the growing ordered list that offers the post-requisites of
// every placed entity, and the checks of the result).
#include <unordered_set>

#include "MORPLMRENodeAccess.h"
#include "MORPLMREOrdering.h"
#include "MORPLMRETrace.h"

typedef MORPLMREStructureRelationShip Node;
typedef MORListPtrMORPLMREStructureRelationShip List;
typedef MORPLMRENodeAccess Access;

namespace {
struct IdentifierHash {
  size_t operator()(const MORPLMID& id) const { return static_cast<size_t>(id.Hash()); }
};
}  // namespace

int MORPLMREOrdering::ComputeOrdering(MORListValMORPLMID& relations,
                                      MORListValMORPLMID& inputPlmids) {
  MORPLMRETraceLine("MORPLMREOrdering::ComputeOrdering:In");
  bool endsMissing = false;
  const unsigned char aggregationFound = BuildGraph(relations, nullptr, nullptr, endsMissing);
  const int result = RunInsertionPasses(aggregationFound, inputPlmids);
  MORPLMRETraceLine("MORPLMREOrdering::ComputeOrdering:Out");
  return result;
}

int MORPLMREOrdering::ComputeMigrationOrdering(MORListValMORPLMID& relations,
                                               MORListValMORPLMID& inputPlmids,
                                               MORListValMORPLMID& aggregatingPlmids,
                                               MORListValMORPLMID& aggregatedPlmids) {
  MORPLMRETraceLine("MORPLMREOrdering::ComputeMigrationOrdering:In");
  bool endsMissing = false;
  const unsigned char aggregationFound =
      BuildGraph(relations, &aggregatingPlmids, &aggregatedPlmids, endsMissing);
  int result = RunInsertionPasses(aggregationFound, inputPlmids);
  MORPLMRETraceLine("MORPLMREOrdering::ComputeMigrationOrdering:Out");
  // A relation set aside for want of ends may hold entities the host needed ordered.
  if (endsMissing) result = MORPLMRE_E_FAIL;
  return result;
}

int MORPLMREOrdering::RunInsertionPasses(unsigned char aggregationFound,
                                         MORListValMORPLMID& inputPlmids) {
  if (!aggregationFound) {
    MORPLMRETraceLine("There is no composition relations, so NO ordering is required!");
    return MORPLMRE_S_FALSE;
  }
  int result = MORPLMRE_S_OK;
  const int n = inputPlmids.Size();

  // First pass, in input order. A failure is acted on at the head of the next iteration.
  // The lookups of the inputs a little further on are started early, so that their memory
  // arrives while the current ones are handled.
  constexpr int kTableAhead = 16;
  constexpr int kNodeAhead = 8;
  constexpr int kPreRequisitesAhead = 4;
  List pending(0);
  for (int j = 1; j <= n; ++j) {
    if (result < 0) {
      MORPLMRETraceLine("ERROR: InsertInOrderedList failed");
      break;
    }
    if (j + kTableAhead <= n) Prefetch(inputPlmids[j + kTableAhead], false);
    if (j + kNodeAhead <= n) Prefetch(inputPlmids[j + kNodeAhead], true);
    if (j + kPreRequisitesAhead <= n) PrefetchPreRequisites(inputPlmids[j + kPreRequisitesAhead]);
    Node* pInput = nullptr;
    result = InsertInputInOrderedList(inputPlmids[j], pInput);
    if (pInput != nullptr && !Access::AppendedUnderKey(*pInput)) pending.Append(pInput);
  }

  if (result < 0) {
    MORPLMRETraceLine("ERROR: First call to InsertInOrderedList failed");
  } else if (_listOfOrderedPLMIds.Size() < n) {
    // Post-requisite sweep over the growing list; its size is read before every iteration.
    for (int k = 1; k <= _listOfOrderedPLMIds.Size(); ++k) {
      if (result < 0) {
        MORPLMRETraceLine("ERROR: InsertInOrderedList failed for PostReqs");
        break;
      }
      PrefetchSweep(k);
      // The node recorded with the entry is the one a lookup of the entry would find.
      Node* pNode = Access::At(_orderedNodes, k);
      if (pNode == nullptr) pNode = FindNode(_listOfOrderedPLMIds[k]);
      if (pNode == nullptr) continue;
      // Read in place: an insertion never changes a node's post-requisites.
      const List& postRequisites = Access::PostRequisites(*pNode);
      for (int m = 1; m <= postRequisites.Size(); ++m) {
        Node* pPostRequisite = Access::At(postRequisites, m);
        if (pPostRequisite == nullptr) continue;
        MORPLMID postRequisiteId;
        pPostRequisite->GetInputPLMID(postRequisiteId);
        int inserted;
        if (Access::KeyMatchesId(*pPostRequisite)) {
          // The map holds this very node under its identifier: no need to look it up.
          MORPLMRETraceLine("MORPLMREOrdering::InsertInOrderedList:In");
          inserted = InsertNodeInOrderedList(postRequisiteId, pPostRequisite);
        } else {
          inserted = InsertInOrderedList(postRequisiteId);
        }
        if (inserted < 0) {
          result = MORPLMRE_E_FAIL;
          break;
        }
      }
    }
  }

  if (_listOfOrderedPLMIds.Size() != n) {
    MORPLMRETraceLine(
        "ERROR: size of _listOfOrderedPLMIds is not equal to size of inputPlmidslist");
    result = MORPLMRE_E_FAIL;
  }
  // Equal counts do not prove that every input entity was placed: post-requisites outside the
  // input may stand in for input entities that never got in.
  if (result >= 0 && !EveryInputIsOrdered(inputPlmids, pending)) {
    MORPLMRETraceLine("ERROR: not every identifier of inputPlmids is in _listOfOrderedPLMIds");
    result = MORPLMRE_E_FAIL;
  }
  return result;
}

// Starts loading, for entries a little further on in the ordered list, their nodes, the
// nodes' post-requisite lists and the post-requisite nodes, one step each, so that the sweep
// finds them in cache. Reads nothing it could not read later anyway and changes nothing.
void MORPLMREOrdering::PrefetchSweep(int k) const {
  constexpr int kNodeAhead = 12;
  constexpr int kListAhead = 8;
  constexpr int kPostAhead = 4;
  constexpr int kPreRequisitesAhead = 2;
  const int size = _orderedNodes.Size();
  if (k + kNodeAhead <= size) {
    const char* pNode = reinterpret_cast<const char*>(Access::At(_orderedNodes, k + kNodeAhead));
    if (pNode != nullptr) {
      __builtin_prefetch(pNode);
      __builtin_prefetch(pNode + 64);
    }
  }
  if (k + kListAhead <= size) {
    Node* pNode = Access::At(_orderedNodes, k + kListAhead);
    if (pNode != nullptr) Access::PrefetchEntries(Access::PostRequisites(*pNode));
  }
  if (k + kPostAhead <= size) {
    Node* pNode = Access::At(_orderedNodes, k + kPostAhead);
    if (pNode != nullptr) {
      const List& posts = Access::PostRequisites(*pNode);
      const int count = posts.Size() < 4 ? posts.Size() : 4;
      for (int m = 1; m <= count; ++m) __builtin_prefetch(Access::At(posts, m));
    }
  }
  if (k + kPreRequisitesAhead <= size) {
    Node* pNode = Access::At(_orderedNodes, k + kPreRequisitesAhead);
    if (pNode != nullptr) {
      const List& posts = Access::PostRequisites(*pNode);
      const int count = posts.Size() < 4 ? posts.Size() : 4;
      for (int m = 1; m <= count; ++m) {
        const Node* pPost = Access::At(posts, m);
        if (pPost != nullptr) Access::PrefetchPreRequisites(*pPost);
      }
    }
  }
}

bool MORPLMREOrdering::EveryInputIsOrdered(MORListValMORPLMID& inputPlmids,
                                           const List& pending) const {
  if (!_coreqAppendsSeen) {
    // Only the plain path appended, always a node's own key: an input is in the list exactly
    // when its node's key was appended. The first pass offered every input (it did not fail);
    // those already in then are not pending.
    for (int i = 1; i <= pending.Size(); ++i) {
      if (i + 8 <= pending.Size()) __builtin_prefetch(Access::At(pending, i + 8));
      if (!Access::AppendedUnderKey(*Access::At(pending, i))) return false;
    }
    return true;
  }
  // The co-requisite path appends a member's own identifier, which need not be its key.
  std::unordered_set<MORPLMID, IdentifierHash> ordered;
  ordered.reserve(static_cast<size_t>(_listOfOrderedPLMIds.Size()));
  for (int k = 1; k <= _listOfOrderedPLMIds.Size(); ++k) ordered.insert(_listOfOrderedPLMIds[k]);
  for (int j = 1; j <= inputPlmids.Size(); ++j)
    if (ordered.count(inputPlmids[j]) == 0) return false;
  return true;
}
