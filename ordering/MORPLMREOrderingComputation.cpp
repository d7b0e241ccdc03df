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
  StartComputation();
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
  StartComputation();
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
  for (int j = 1; j <= n; ++j) {
    if (result < 0) {
      MORPLMRETraceLine("ERROR: InsertInOrderedList failed");
      break;
    }
    result = InsertInputInOrderedList(inputPlmids[j]);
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
  if (result >= 0 && !EveryInputIsOrdered(inputPlmids)) {
    MORPLMRETraceLine("ERROR: not every identifier of inputPlmids is in _listOfOrderedPLMIds");
    result = MORPLMRE_E_FAIL;
  }
  return result;
}

bool MORPLMREOrdering::EveryInputIsOrdered(MORListValMORPLMID& inputPlmids) const {
  if (!_coreqAppendsSeen) {
    // Only the plain path appended: an identifier is in the list exactly when the node it is
    // the key of is added. The first pass offered every input (it did not fail), so every
    // input's node was counted.
    return _inputNodesAdded == _inputNodes;
  }
  // The co-requisite path appends a member's own identifier, which need not be its key.
  std::unordered_set<MORPLMID, IdentifierHash> ordered;
  ordered.reserve(static_cast<size_t>(_listOfOrderedPLMIds.Size()));
  for (int k = 1; k <= _listOfOrderedPLMIds.Size(); ++k) ordered.insert(_listOfOrderedPLMIds[k]);
  for (int j = 1; j <= inputPlmids.Size(); ++j)
    if (ordered.count(inputPlmids[j]) == 0) return false;
  return true;
}
