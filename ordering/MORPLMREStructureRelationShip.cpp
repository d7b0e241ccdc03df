// Relationship node: identifier, the five node lists, the added flag and the co-requisite split.
#include "MORPLMREStructureRelationShip.h"

#include <unordered_set>
#include <vector>

#include "MORPLMRENodeAccess.h"
#include "MORPLMREPlatformArguments.h"

typedef MORListPtrMORPLMREStructureRelationShip List;
typedef MORPLMREStructureRelationShip Node;

Node::MORPLMREStructureRelationShip()
    : _coreqSplitDone(0),
      _alreadyAdded(0),
      _engineFlags(MORPLMRENodeAccess::kFreshFlags),
      _readyScan(MORPLMRENodeAccess::kFreshReadyState),
      _inputPLMID(),
      _preRequisites(0),
      _postRequisites(0),
      _coRequisites(0),
      _preReqsAmongCorequisites(0),
      _preReqsOtherThanCorequisites(0) {}

Node::~MORPLMREStructureRelationShip() {
  _preRequisites.RemoveAll(MORPLMREReleaseMemory);
  _postRequisites.RemoveAll(MORPLMREReleaseMemory);
  _coRequisites.RemoveAll(MORPLMREReleaseMemory);
  _preReqsAmongCorequisites.RemoveAll(MORPLMREReleaseMemory);
  _preReqsOtherThanCorequisites.RemoveAll(MORPLMREReleaseMemory);
}

int Node::GetInputPLMID(MORPLMID& out) {
  out = _inputPLMID;
  return 0;
}

int Node::SetInputPLMID(MORPLMID& in) {
  _inputPLMID = in;
  MORPLMRENodeAccess::Set(*this, MORPLMRENodeAccess::kIdentifierIsKey, false);
  return 0;
}

int Node::GetPreRequisites(List& out) {
  out = _preRequisites;
  return 0;
}

int Node::SetPreRequisites(List& in) {
  if (&in != &_preRequisites) {
    _preRequisites = in;
    // The list was replaced: the readiness test scans it, from its first entry.
    MORPLMRENodeAccess::StopCounting(*this);
  }
  return 0;
}

int Node::GetPostRequisites(List& out) {
  out = _postRequisites;
  return 0;
}

int Node::SetPostRequisites(List& in) {
  if (&in == &_postRequisites) return 0;
  // While this node is not added, its post-requisites are the nodes whose count it is in: the
  // nodes named before and after no longer count on it and scan instead.
  if (_alreadyAdded == 0) {
    MORPLMRENodeAccess::StopCountingEach(_postRequisites);
    MORPLMRENodeAccess::StopCountingEach(in);
  }
  _postRequisites = in;
  return 0;
}

int Node::GetCoRequisites(List& out) {
  out = _coRequisites;
  return 0;
}

int Node::SetCoRequisites(List& in) {
  _coRequisites = in;
  MORPLMRENodeAccess::Set(*this, MORPLMRENodeAccess::kHasCoRequisites, _coRequisites._size != 0);
  return 0;
}

int Node::GetPreReqsAmongCorequisites(List& out) {
  out = _preReqsAmongCorequisites;
  return 0;
}

int Node::SetPreReqsAmongCorequisites(List& in) {
  _preReqsAmongCorequisites = in;
  return 0;
}

int Node::SetPreReqsOtherThanCorequisites(List& in) {
  _preReqsOtherThanCorequisites = in;
  return 0;
}

int Node::GetPreReqsOtherThanCorequisites(List& out) {
  if (_coreqSplitDone) {
    out = _preReqsOtherThanCorequisites;
    return 0;
  }
  const List& group = _coRequisites;
  const int size = group.Size();
  // Membership in the group decides where a prerequisite goes. Large groups are looked up in a
  // set of their entries (null included, as a list search would find a null entry) rather
  // than searched once per prerequisite.
  const bool useSet = size > 16;
  std::unordered_set<const void*> members;
  if (useSet) {
    members.reserve(static_cast<size_t>(size));
    for (int i = 1; i <= size; ++i) members.insert(group[i]);
  }

  // Every list the split stores is built first: the part inside the group for each position of
  // the group, and the outside part after what `out` already holds. A failed allocation here
  // changes nothing.
  std::vector<List> among(static_cast<size_t>(size));
  List outside(out);
  for (int i = 1; i <= size; ++i) {
    const Node* pMember = group[i];
    if (pMember == nullptr) continue;
    const List& prerequisites = pMember->_preRequisites;
    List& inside = among[static_cast<size_t>(i - 1)];
    for (int j = 1; j <= prerequisites.Size(); ++j) {
      Node* pPrerequisite = prerequisites[j];
      const bool inGroup =
          useSet ? members.count(pPrerequisite) != 0 : group.Locate(pPrerequisite, 1) != 0;
      if (inGroup) {
        MORPLMRENodeAccess::Append(inside, pPrerequisite);
      } else {
        MORPLMRENodeAccess::Append(outside, pPrerequisite);
      }
    }
  }

  // Then they are copied into the members, and the members are marked as divided last, by a
  // step that cannot fail. A copy can fail to allocate (the platform promises no copy that
  // cannot); the members copied into before it then hold the lists the next division writes
  // again, and no member is marked, so that no call takes an outside part as stored before
  // every member holds it.
  for (int i = 1; i <= size; ++i) {
    Node* pMember = group[i];
    if (pMember != nullptr) pMember->_preReqsAmongCorequisites = among[static_cast<size_t>(i - 1)];
  }
  if (outside.Size() >= 1 && size >= 1) {
    for (int i = 1; i <= size; ++i) {
      Node* pMember = group[i];
      if (pMember != nullptr) pMember->_preReqsOtherThanCorequisites = outside;
    }
  }
  out = outside;
  for (int i = 1; i <= size; ++i) {
    Node* pMember = group[i];
    if (pMember != nullptr) pMember->_coreqSplitDone = 1;
  }
  return 0;
}

unsigned char Node::IsAlreadyAdded() const { return _alreadyAdded; }

int Node::SetAlreadyAdded() {
  if (_alreadyAdded == 0) {
    _alreadyAdded = 1;
    MORPLMRENodeAccess::CountAdded(*this);
  }
  return 0;
}
