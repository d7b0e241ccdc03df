// Ordered insertion: appends an identifier to the ordered list once every prerequisite of its
// node is there, or, for a node of a co-requisite group, inserts the whole group, each member
// after the members it depends on inside the group.
//
// The node operations of this library never fail. Where the described behaviour writes a trace
// line for such a failure, the test of the result stays, with its line; nothing else tests them.
#include <vector>

#include "MORPLMRENodeAccess.h"
#include "MORPLMREOrderingEngine.h"
#include "MORPLMRETexts.h"
#include "MORPLMRETrace.h"

typedef MORPLMREStructureRelationShip Node;
typedef MORListPtrMORPLMREStructureRelationShip List;
typedef MORPLMRENodeAccess Access;

namespace {

// The readiness test over a non-empty list that is not kept between attempts.
bool IsReady(const List& list) {
  int position = 1;
  bool seenAdded = false;
  return Access::ScanReady(list, position, seenAdded);
}

// The depth-first walk of InsertCoreqsInOrderedList, on an explicit stack so that a group as
// deep as the data needs no deeper call stack. Each level stands for one call of the
// operation; a member on the stack is marked as visiting, so that meeting it again closes a
// cycle. Whichever way the walk ends, no mark is left behind.
class GroupWalk {
 public:
  GroupWalk() = default;
  GroupWalk(const GroupWalk&) = delete;
  GroupWalk& operator=(const GroupWalk&) = delete;
  ~GroupWalk() {
    for (const Level& level : _levels) Access::Set(*level.pMember, Access::kVisiting, false);
  }

  bool Empty() const { return _levels.empty(); }
  Node& Top() { return *_levels.back().pMember; }

  // A call for `member` begins.
  void Push(Node& member) {
    _levels.push_back(Level{&member, 1});
    Access::Set(member, Access::kVisiting, true);
  }
  // The next entry of the top member's prerequisites inside the group that is a node not yet
  // added, or null once there is none left.
  Node* Advance() {
    Level& level = _levels.back();
    const List& among = Access::PreReqsAmongCorequisites(*level.pMember);
    while (level.next <= among._size) {
      Node* pEntry = Access::At(among, level.next++);
      if (pEntry != nullptr && !Access::IsAdded(*pEntry)) return pEntry;
    }
    return nullptr;
  }
  // The top call returns.
  void Pop() {
    Access::Set(Top(), Access::kVisiting, false);
    _levels.pop_back();
  }
  // A call failed: every call still open fails in turn, each with its line.
  int Unwind() {
    while (!Empty()) {
      MORPLMRETraceLine(MORPLMRETexts::kRecursiveCoreqsFailed);
      Pop();
    }
    return MORPLMRE_E_FAIL;
  }

 private:
  struct Level {
    Node* pMember;
    int next;  // position of the next entry of the member's prerequisites inside the group
  };
  std::vector<Level> _levels;
};

}  // namespace

int MORPLMREOrderingEngine::InsertInOrderedList(const MORPLMID& id) {
  return InsertLookedUp(id, _nodes.Find(id));
}

// The entry line, then what the lookup of `id` found.
int MORPLMREOrderingEngine::InsertLookedUp(const MORPLMID& id, Node* pNode) {
  MORPLMRETraceLine(MORPLMRETexts::kInsertInOrderedListIn);
  if (pNode == nullptr) return MORPLMRE_E_FAIL;
  return InsertFound(id, *pNode);
}

// A node already added is left alone; a node with co-requisites brings its whole group.
int MORPLMREOrderingEngine::InsertFound(const MORPLMID& id, Node& node) {
  if (Access::IsAdded(node)) return MORPLMRE_S_OK;
  if (!Access::Has(node, Access::kHasCoRequisites)) return InsertPlain(id, node);
  return InsertGroup(node);
}

// The plain path. A counted node answers from its count. Otherwise the prerequisites are read
// in place; during a computation they only grow and their flags only go from 0 to 1, so the
// readiness test resumes where it last stopped.
int MORPLMREOrderingEngine::InsertPlain(const MORPLMID& id, Node& node) {
  if (Access::PreRequisites(node)._size != 0 && !Access::ArePreRequisitesReady(node))
    return MORPLMRE_S_OK;
  _placed.Append(id, &node);
  if (node.SetAlreadyAdded() < 0) {
    MORPLMRETraceLine(MORPLMRETexts::kSetAlreadyAddedFailed);
    return MORPLMRE_E_FAIL;
  }
  return MORPLMRE_S_OK;
}

// The co-requisite path: the whole group named by the node's co-requisite list, once the group's
// prerequisites outside it are placed.
int MORPLMREOrderingEngine::InsertGroup(Node& node) {
  List members(0);
  if (node.GetCoRequisites(members) < 0) {
    MORPLMRETraceLine(MORPLMRETexts::kGetCoRequisitesFailed);
    return MORPLMRE_E_FAIL;
  }
  Node* pFirst = members[1];
  if (pFirst == nullptr) return MORPLMRE_S_OK;
  List outside(0);
  if (pFirst->GetPreReqsOtherThanCorequisites(outside) < 0) {
    MORPLMRETraceLine(MORPLMRETexts::kGetPreReqsOtherThanCorequisitesFailed);
    return MORPLMRE_E_FAIL;
  }
  if (outside._size != 0 && !IsReady(outside)) return MORPLMRE_S_OK;
  for (int i = 1; i <= members._size; ++i) {
    if (InsertCoreqsInOrderedList(members[i]) < 0) {
      MORPLMRETraceLine(MORPLMRETexts::kCoreqsFailed);
      return MORPLMRE_E_FAIL;
    }
  }
  return MORPLMRE_S_OK;
}

// Each level of the walk writes the lines one call would: its entry line, and "Recursive call
// ... failed" when a call below it failed. A member met again while its own insertion is under
// way closes a cycle among the group's prerequisites: that call fails, and nothing of the cycle
// is appended.
int MORPLMREOrderingEngine::InsertCoreqsInOrderedList(Node* pNode) {
  MORPLMRETraceLine(MORPLMRETexts::kInsertCoreqsInOrderedListIn);
  if (pNode == nullptr) return MORPLMRE_E_FAIL;
  if (Access::IsAdded(*pNode)) return MORPLMRE_S_OK;
  if (Access::Has(*pNode, Access::kVisiting)) {
    MORPLMRETraceLine(MORPLMRETexts::kGroupCycle);
    return MORPLMRE_E_FAIL;
  }
  GroupWalk walk;
  walk.Push(*pNode);
  while (!walk.Empty()) {
    Node* pNext = walk.Advance();
    if (pNext == nullptr) {
      // Every prerequisite inside the group is in: the top call appends and marks its member.
      const int appended = AppendMember(walk.Top());
      walk.Pop();
      if (appended < 0) return walk.Unwind();
      continue;
    }
    MORPLMRETraceLine(MORPLMRETexts::kInsertCoreqsInOrderedListIn);
    if (Access::Has(*pNext, Access::kVisiting)) {
      MORPLMRETraceLine(MORPLMRETexts::kGroupCycle);
      return walk.Unwind();
    }
    walk.Push(*pNext);
  }
  return MORPLMRE_S_OK;
}

int MORPLMREOrderingEngine::AppendMember(Node& member) {
  const MORPLMID& id = Access::InputPLMID(member);
  // The member's own identifier is appended, which is its map key unless a host changed it.
  Node* pKeyNode = Access::Has(member, Access::kIdentifierIsKey) ? &member : _nodes.Find(id);
  _placed.Append(id, pKeyNode);
  if (member.SetAlreadyAdded() < 0) {
    MORPLMRETraceLine(MORPLMRETexts::kCoreqSetAlreadyAddedFailed);
    return MORPLMRE_E_FAIL;
  }
  return MORPLMRE_S_OK;
}
