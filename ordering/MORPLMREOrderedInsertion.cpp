// Ordered insertion: appends an identifier to the ordered list once every prerequisite of its
// node is there, or, for a node of a co-requisite group, inserts the whole group, each member
// after the members it depends on.
#include <vector>

#include "MORPLMRENodeAccess.h"
#include "MORPLMREOrdering.h"
#include "MORPLMRETrace.h"

typedef MORPLMREStructureRelationShip Node;
typedef MORListPtrMORPLMREStructureRelationShip List;
typedef MORPLMRENodeAccess Access;

namespace {

// The readiness test over a non-empty list: ready when no entry is a node not yet added and at
// least one entry is an added node.
bool IsReady(const List& list) {
  bool seenAdded = false;
  for (int i = 1; i <= list.Size(); ++i) {
    const Node* pEntry = Access::At(list, i);
    if (pEntry == nullptr) continue;
    if (!Access::IsAdded(*pEntry)) return false;
    seenAdded = true;
  }
  return seenAdded;
}

// One level of the depth-first insertion inside a co-requisite group.
struct GroupFrame {
  Node* pNode;
  int next;    // position of the next entry of the node's prerequisites inside the group
  int result;  // what the level returns once its node is appended
};

// Clears the in-progress marks of the levels still on the stack, whichever way the insertion
// ends, so that a later attempt sees no stale mark.
class GroupStack {
 public:
  GroupStack() = default;
  ~GroupStack() {
    for (const GroupFrame& frame : _frames) Access::SetVisiting(*frame.pNode, false);
  }
  GroupStack(const GroupStack&) = delete;
  GroupStack& operator=(const GroupStack&) = delete;

  void Push(Node* pNode) {
    _frames.push_back(GroupFrame{pNode, 1, MORPLMRE_S_OK});
    Access::SetVisiting(*pNode, true);
  }
  void Pop() {
    Access::SetVisiting(*_frames.back().pNode, false);
    _frames.pop_back();
  }
  GroupFrame& Top() { return _frames.back(); }
  bool Empty() const { return _frames.empty(); }
  size_t Depth() const { return _frames.size(); }

 private:
  std::vector<GroupFrame> _frames;
};

}  // namespace

int MORPLMREOrdering::InsertInOrderedList(MORPLMID& id) {
  Node* pNode = nullptr;
  return InsertInputInOrderedList(id, pNode);
}

int MORPLMREOrdering::InsertInputInOrderedList(MORPLMID& id, Node*& pNode) {
  MORPLMRETraceLine("MORPLMREOrdering::InsertInOrderedList:In");
  pNode = FindNode(id);
  if (pNode == nullptr) return MORPLMRE_E_FAIL;
  return InsertNodeInOrderedList(id, pNode);
}

namespace {
// Takes back the last entry of the node list unless the identifier append it goes with
// succeeded, so that both lists keep the same length.
class OrderedNodeEntry {
 public:
  explicit OrderedNodeEntry(List& nodes) : _nodes(nodes) {}
  ~OrderedNodeEntry() {
    if (_armed) _nodes.RemovePosition(_nodes.Size());
  }
  OrderedNodeEntry(const OrderedNodeEntry&) = delete;
  OrderedNodeEntry& operator=(const OrderedNodeEntry&) = delete;
  void Keep() { _armed = false; }

 private:
  List& _nodes;
  bool _armed = true;
};
}  // namespace

void MORPLMREOrdering::AppendOrdered(const MORPLMID& id, Node* pKeyNode) {
  _orderedNodes.Append(pKeyNode);
  OrderedNodeEntry entry(_orderedNodes);
  _listOfOrderedPLMIds.Append(id);
  entry.Keep();
  if (pKeyNode != nullptr) Access::SetAppendedUnderKey(*pKeyNode);
}

// The steps of InsertInOrderedList after the lookup: `pNode` is the node found for `id`.
int MORPLMREOrdering::InsertNodeInOrderedList(const MORPLMID& id, Node* pNode) {
  if (Access::IsAdded(*pNode)) return MORPLMRE_S_OK;
  if (!Access::HasCoRequisites(*pNode)) {
    // Plain path. The prerequisites are read in place; during a computation they only grow
    // and their flags only go from 0 to 1, so the test resumes where it last stopped.
    if (Access::PreRequisites(*pNode).Size() != 0 && !Access::ArePreRequisitesReady(*pNode))
      return MORPLMRE_S_OK;
    AppendOrdered(id, pNode);
    if (pNode->SetAlreadyAdded() < 0) {
      MORPLMRETraceLine("ERROR: SetAlreadyAdded failed");
      return MORPLMRE_E_FAIL;
    }
    return MORPLMRE_S_OK;
  }

  // Co-requisite path: the group is the node's co-requisite list.
  List members(0);
  if (pNode->GetCoRequisites(members) < 0) {
    MORPLMRETraceLine("ERROR: GetCoRequisites failed");
    return MORPLMRE_E_FAIL;
  }
  Node* pFirst = members[1];
  if (pFirst == nullptr) return MORPLMRE_S_OK;
  List outside(0);
  if (pFirst->GetPreReqsOtherThanCorequisites(outside) < 0) {
    MORPLMRETraceLine("ERROR: GetPreReqsOtherThanCorequisites failed");
    return MORPLMRE_E_FAIL;
  }
  if (outside.Size() != 0 && !IsReady(outside)) return MORPLMRE_S_OK;
  for (int i = 1; i <= members.Size(); ++i) {
    if (InsertCoreqsInOrderedList(members[i]) < 0) {
      MORPLMRETraceLine("ERROR: InsertCoreqsInOrderedList failed");
      return MORPLMRE_E_FAIL;
    }
  }
  return MORPLMRE_S_OK;
}

// Depth first over the members' prerequisites inside the group, with an explicit stack so that
// a group as deep as the data needs no deeper call stack. Each level writes the lines that one
// recursive call would: its entry line, and "Recursive call ... failed" when a level below it
// failed. A member met again while its own insertion is in progress closes a cycle: that call
// fails and nothing of the cycle is appended.
int MORPLMREOrdering::InsertCoreqsInOrderedList(Node*& node) {
  MORPLMRETraceLine("MORPLMREOrdering::InsertCoreqsInOrderedList:In");
  if (node == nullptr) return MORPLMRE_E_FAIL;
  if (node->IsAlreadyAdded()) return MORPLMRE_S_OK;
  if (Access::IsVisiting(*node)) {
    MORPLMRETraceLine("ERROR: cycle among the prerequisites of a co-requisite group");
    return MORPLMRE_E_FAIL;
  }

  GroupStack stack;
  stack.Push(node);
  while (!stack.Empty()) {
    GroupFrame& frame = stack.Top();
    const List& among = Access::PreReqsAmongCorequisites(*frame.pNode);
    if (frame.next <= among.Size()) {
      Node* pPrerequisite = Access::At(among, frame.next++);
      if (pPrerequisite == nullptr || pPrerequisite->IsAlreadyAdded()) continue;
      MORPLMRETraceLine("MORPLMREOrdering::InsertCoreqsInOrderedList:In");
      if (!Access::IsVisiting(*pPrerequisite)) {
        stack.Push(pPrerequisite);
        continue;
      }
      MORPLMRETraceLine("ERROR: cycle among the prerequisites of a co-requisite group");
    } else {
      // Every prerequisite inside the group is in: append the member, then mark it.
      Node* pMember = frame.pNode;
      int result = frame.result;
      AppendOrdered(Access::InputPLMID(*pMember),
                    Access::KeyMatchesId(*pMember) ? pMember : nullptr);
      _coreqAppendsSeen = 1;
      if (pMember->SetAlreadyAdded() < 0) {
        MORPLMRETraceLine("ERROR: SetAlreadyAdded in InsertCoreqsInOrderedList failed");
        result = MORPLMRE_E_FAIL;
      }
      stack.Pop();
      if (stack.Empty()) return result;
      if (result >= 0) continue;
    }
    // A call below the top level failed: every level still open fails in turn.
    while (!stack.Empty()) {
      MORPLMRETraceLine("ERROR: Recursive call to InsertCoreqsInOrderedList failed");
      stack.Pop();
    }
    return MORPLMRE_E_FAIL;
  }
  return MORPLMRE_S_OK;
}
