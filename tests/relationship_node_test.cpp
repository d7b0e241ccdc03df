// Relationship nodes and node lists: the copying getters and setters, the list operations a
// host and the component rely on (1-based, null entries, first match of a pointer held twice),
// the co-requisite split of GetPreReqsOtherThanCorequisites, and a node's destructor, which
// leaves the nodes it points to alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MORListPtrMORPLMREStructureRelationShip.h"
#include "MOROrderingTestHelpers.h"
#include "MORPLMRENodeAccess.h"
#include "MORPLMREStructureRelationShip.h"

namespace {

typedef MORPLMREStructureRelationShip Node;
typedef MORListPtrMORPLMREStructureRelationShip List;
typedef mortest::Nodes Nodes;
using mortest::Entries;
using mortest::NodeList;

// Nodes owned by the test, reachable by name; null is the name "-".
class NodePool {
 public:
  // Looking a name up creates the node when the name is new, so a test can ask for a node that is
  // in no list simply by using a fresh name. The pointer stays valid for the life of the pool,
  // since each node lives in its own heap allocation.
  Node* operator()(const std::string& name) {
    if (name == "-") return nullptr;
    std::unique_ptr<Node>& slot = _nodes[name];
    if (!slot) {
      slot.reset(new Node());
      // The slot was already inserted by the lookup above, so the size counts the new node: the
      // first node gets (0, 1), the second (0, 2), and no two nodes of one pool share an id.
      MORPLMID id(0, _nodes.size());
      slot->SetInputPLMID(id);
    }
    return slot.get();
  }
  Nodes Of(const std::vector<std::string>& names) {
    Nodes nodes;
    for (const std::string& name : names) nodes.push_back((*this)(name));
    return nodes;
  }
  // The list holds bare pointers into the pool, so the pool has to outlive any use of the nodes
  // through it. A repeated name gives the same pointer twice, and "-" gives a null entry.
  List ListOf(const std::vector<std::string>& names) {
    List list(0);
    for (const std::string& name : names) list.Append((*this)(name));
    return list;
  }

 private:
  std::map<std::string, std::unique_ptr<Node>> _nodes;
};

// ---------------------------------------------------------------------------------------------
// Node getters and setters

typedef int (Node::*ListAccessor)(List&);

// One list member of a node with its getter and setter. Both have the same signature, so swapping
// the two in a table row would still compile.
struct ListMember {
  const char* name;
  ListAccessor get;
  ListAccessor set;
};

// The list of outside prerequisites is left out on purpose of these shared checks: its getter
// computes the co-requisite split, and on a node without co-requisites it leaves the caller's list
// as it was instead of replacing it.
const ListMember kListMembers[] = {
    {"PreRequisites", &Node::GetPreRequisites, &Node::SetPreRequisites},
    {"PostRequisites", &Node::GetPostRequisites, &Node::SetPostRequisites},
    {"CoRequisites", &Node::GetCoRequisites, &Node::SetCoRequisites},
    {"PreReqsAmongCorequisites", &Node::GetPreReqsAmongCorequisites,
     &Node::SetPreReqsAmongCorequisites},
};

TEST(RelationshipNodeTest, NewNodeIsEmpty) {
  Node node;
  EXPECT_EQ(node.IsAlreadyAdded(), 0);
  // The id and, below, each output list start with contents, so a getter that returned 0 without
  // writing to its argument would be caught.
  MORPLMID id(7, 7);
  EXPECT_EQ(node.GetInputPLMID(id), 0);
  EXPECT_TRUE(id.IsNull());
  for (const ListMember& member : kListMembers) {
    List out = NodeList({&node});
    EXPECT_EQ((node.*member.get)(out), 0) << member.name;
    EXPECT_EQ(out.Size(), 0) << member.name;
  }
}

TEST(RelationshipNodeTest, InputPLMIDIsCopiedInAndOut) {
  Node node;
  // All sixteen bytes differ, so a swapped half or a lost byte would show in the comparison.
  MORPLMID in(0x0102030405060708ULL, 0x090A0B0C0D0E0F10ULL);
  EXPECT_EQ(node.SetInputPLMID(in), 0);
  in = MORPLMID(1, 1);
  MORPLMID out;
  EXPECT_EQ(node.GetInputPLMID(out), 0);
  EXPECT_EQ(out, MORPLMID(0x0102030405060708ULL, 0x090A0B0C0D0E0F10ULL));
  // Overwriting the caller's copy must not reach the node, which is read once more to prove it.
  out = MORPLMID(2, 2);
  EXPECT_EQ(mortest::InputPLMIDOf(node), MORPLMID(0x0102030405060708ULL, 0x090A0B0C0D0E0F10ULL));
}

// The second call must succeed as well and leave the flag at 1, not toggle or count it.
TEST(RelationshipNodeTest, AlreadyAddedGoesFromZeroToOneAndStays) {
  Node node;
  EXPECT_EQ(node.SetAlreadyAdded(), 0);
  EXPECT_EQ(node.IsAlreadyAdded(), 1);
  EXPECT_EQ(node.SetAlreadyAdded(), 0);
  EXPECT_EQ(node.IsAlreadyAdded(), 1);
}

// Each setter copies the whole list into its own member and no other; each getter replaces the
// caller's list with a copy of the member.
TEST(RelationshipNodeTest, SettersAndGettersCopyWholeLists) {
  NodePool pool;
  for (const ListMember& member : kListMembers) {
    SCOPED_TRACE(member.name);
    Node node;
    List in = pool.ListOf({"a", "-", "b", "a"});
    EXPECT_EQ((node.*member.set)(in), 0);
    // The source changes in both length and first slot after the set, so a setter that shared
    // storage instead of copying would show either change in the node.
    in.Append(pool("c"));
    in[1] = pool("d");

    // Five entries against the four stored: a getter that appended, or that overwrote slots
    // without shrinking the list, would leave extra entries behind.
    List out = pool.ListOf({"x", "y", "z", "w", "v"});
    EXPECT_EQ((node.*member.get)(out), 0);
    EXPECT_EQ(Entries(out), pool.Of({"a", "-", "b", "a"}));
    // The same check for the getter: changes to the list handed out must not appear in the second
    // read.
    out[2] = pool("e");
    out.Append(pool("f"));

    List again(0);
    (node.*member.get)(again);
    EXPECT_EQ(Entries(again), pool.Of({"a", "-", "b", "a"}));

    for (const ListMember& other : kListMembers) {
      // Both loops run over the same array by reference, so comparing addresses is enough to
      // recognise the member under test.
      if (&other == &member) continue;
      List untouched(0);
      (node.*other.get)(untouched);
      EXPECT_EQ(untouched.Size(), 0) << other.name;
    }

    // Going from four entries to one checks that both the setter and the getter replace rather
    // than append, as the list read into still holds the four from before.
    List shorter = pool.ListOf({"g"});
    (node.*member.set)(shorter);
    (node.*member.get)(again);
    EXPECT_EQ(Entries(again), pool.Of({"g"}));
  }
}

// A setter handed the member list itself keeps it as it is.
TEST(RelationshipNodeTest, SetterGivenItsOwnMemberKeepsTheList) {
  NodePool pool;
  // Returns a reference to the list inside the node, not a copy. That is what makes the setter's
  // argument and its target the same object.
  typedef List& (*MemberOf)(Node&);
  const struct {
    const char* name;
    MemberOf member;
    ListAccessor set;
    ListAccessor get;
  } kCases[] = {
      {"PreRequisites", &MORPLMRENodeAccess::PreRequisites, &Node::SetPreRequisites,
       &Node::GetPreRequisites},
      {"PostRequisites", &MORPLMRENodeAccess::PostRequisites, &Node::SetPostRequisites,
       &Node::GetPostRequisites},
      {"CoRequisites", &MORPLMRENodeAccess::CoRequisites, &Node::SetCoRequisites,
       &Node::GetCoRequisites},
      {"PreReqsAmongCorequisites", &MORPLMRENodeAccess::PreReqsAmongCorequisites,
       &Node::SetPreReqsAmongCorequisites, &Node::GetPreReqsAmongCorequisites},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Node node;
    List in = pool.ListOf({"a", "b", "-"});
    (node.*c.set)(in);
    // A setter that emptied its member before copying from the argument would lose all three
    // entries here.
    EXPECT_EQ((node.*c.set)(c.member(node)), 0);
    List out(0);
    (node.*c.get)(out);
    EXPECT_EQ(Entries(out), pool.Of({"a", "b", "-"}));
  }
}

// ---------------------------------------------------------------------------------------------
// Node list

TEST(NodeListTest, AppendKeepsOrderAndNullEntries) {
  NodePool pool;
  List list;
  EXPECT_EQ(list.Size(), 0);
  list.Append(pool("a"));
  list.Append(nullptr);
  list.Append(pool("a"));
  // With the three entries above this makes 103, so the last position is 103 and not 102,
  // positions being counted from 1.
  for (int i = 0; i < 100; ++i) list.Append(pool("b"));
  ASSERT_EQ(list.Size(), 103);
  EXPECT_EQ(list.Size(), list._size);
  EXPECT_EQ(list[1], pool("a"));
  EXPECT_EQ(list[2], nullptr);
  EXPECT_EQ(list[3], pool("a"));
  EXPECT_EQ(list[103], pool("b"));
  // Reading through a const reference checks that indexing also works on a list that may not be
  // changed.
  const List& constList = list;
  EXPECT_EQ(constList[2], nullptr);
}

TEST(NodeListTest, IndexOperatorGivesTheSlot) {
  NodePool pool;
  List list = pool.ListOf({"a", "b"});
  list[2] = pool("c");
  list[1] = nullptr;
  EXPECT_EQ(Entries(list), pool.Of({"-", "c"}));
}

// The targets are longer, shorter and finally non-empty against an empty source, so leftovers of
// the old contents would show in each direction. Changing the source after the copy shows that the
// slots are not shared.
TEST(NodeListTest, CopyAndAssignmentCopyTheWholeSequence) {
  NodePool pool;
  List source = pool.ListOf({"a", "-", "b"});
  List copy(source);
  source[1] = pool("z");
  EXPECT_EQ(Entries(copy), pool.Of({"a", "-", "b"}));

  List longer = pool.ListOf({"x", "y", "z", "w"});
  longer = copy;
  EXPECT_EQ(Entries(longer), pool.Of({"a", "-", "b"}));
  List shorter = pool.ListOf({"x"});
  shorter = copy;
  EXPECT_EQ(Entries(shorter), pool.Of({"a", "-", "b"}));
  List empty(0);
  shorter = empty;
  EXPECT_EQ(shorter.Size(), 0);

  // The alias turns the next assignment into a self-assignment, which must keep the entries and
  // still return the left-hand list.
  List& alias = copy;
  EXPECT_EQ(&(copy = alias), &copy);
  EXPECT_EQ(Entries(copy), pool.Of({"a", "-", "b"}));
}

// A null entry counts as an entry, so a list holding one null differs from an empty list. Each
// pair is compared both ways round, which catches a comparison that only walks the length of one
// side.
TEST(NodeListTest, EqualityComparesPointersInOrder) {
  NodePool pool;
  const struct {
    std::vector<std::string> left;
    std::vector<std::string> right;
    bool equal;
  } kCases[] = {
      {{}, {}, true},
      {{"a", "b"}, {"a", "b"}, true},
      {{"a", "-", "a"}, {"a", "-", "a"}, true},
      {{"a", "b"}, {"b", "a"}, false},
      {{"a"}, {"a", "b"}, false},
      {{"a", "b"}, {"a"}, false},
      {{"-"}, {}, false},
      {{"a"}, {"-"}, false},
  };
  for (const auto& c : kCases) {
    const List left = pool.ListOf(c.left);
    const List right = pool.ListOf(c.right);
    SCOPED_TRACE(::testing::PrintToString(c.left) + " vs " + ::testing::PrintToString(c.right));
    EXPECT_EQ(left == right, c.equal ? 1 : 0);
    EXPECT_EQ(right == left, c.equal ? 1 : 0);
    // Equality is held to exactly 1 or 0, while inequality only has to be zero or non-zero.
    EXPECT_EQ((left != right) != 0, !c.equal);
  }
}

// The start is inclusive and the answer is a position in the whole list, not an offset from the
// start. In a, b, a, null, c the search for a from 2 gives 3, from 3 still gives 3, and from 4
// gives 0 for not found. A start of 6, past the five entries, also gives 0.
TEST(NodeListTest, LocateGivesTheFirstMatchAtOrAfterTheStart) {
  NodePool pool;
  const List list = pool.ListOf({"a", "b", "a", "-", "c"});
  const struct {
    const char* node;
    int from;
    int position;
  } kCases[] = {
      {"a", 1, 1}, {"a", 2, 3}, {"a", 3, 3}, {"a", 4, 0}, {"b", 1, 2}, {"b", 3, 0},
      {"-", 1, 4}, {"c", 1, 5}, {"c", 5, 5}, {"c", 6, 0}, {"d", 1, 0},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(list.Locate(pool(c.node), c.from), c.position) << c.node << " from " << c.from;
  EXPECT_EQ(List(0).Locate(pool("a"), 1), 0);
}

// The return value is the position the entry had before removal, or 0 when nothing matched. Once
// the first a is gone the list is b, a, null, so removing null answers 3. Null is searched for
// like any other pointer.
TEST(NodeListTest, RemoveValueRemovesTheFirstMatch) {
  NodePool pool;
  List list = pool.ListOf({"a", "b", "a", "-"});
  EXPECT_EQ(list.RemoveValue(pool("a")), 1);
  EXPECT_EQ(Entries(list), pool.Of({"b", "a", "-"}));
  EXPECT_EQ(list.RemoveValue(nullptr), 3);
  EXPECT_EQ(Entries(list), pool.Of({"b", "a"}));
  EXPECT_EQ(list.RemoveValue(pool("c")), 0);
  EXPECT_EQ(Entries(list), pool.Of({"b", "a"}));
}

// The return value is the number of entries removed. A count reaching past the end is cut short:
// position 3 with count 10 in a list of four removes 2. Position 0, a position past the end and a
// count of 0 all remove nothing.
TEST(NodeListTest, RemovePositionRemovesUpToCountFromThePosition) {
  NodePool pool;
  const struct {
    int position;
    unsigned int count;
    int removed;
    std::vector<std::string> rest;
  } kCases[] = {
      {1, 1, 1, {"b", "c", "d"}},      {2, 2, 2, {"a", "d"}},
      {3, 10, 2, {"a", "b"}},          {4, 1, 1, {"a", "b", "c"}},
      {5, 1, 0, {"a", "b", "c", "d"}}, {0, 1, 0, {"a", "b", "c", "d"}},
      {2, 0, 0, {"a", "b", "c", "d"}},
  };
  for (const auto& c : kCases) {
    List list = pool.ListOf({"a", "b", "c", "d"});
    EXPECT_EQ(list.RemovePosition(c.position, c.count), c.removed) << c.position << ", " << c.count;
    EXPECT_EQ(Entries(list), pool.Of(c.rest)) << c.position << ", " << c.count;
  }
  List list = pool.ListOf({"a", "b", "c"});
  // Without a count, one entry is removed.
  list.RemovePosition(2);
  EXPECT_EQ(Entries(list), pool.Of({"a", "c"}));
}

// Both ways of handling memory must look the same to a caller: size 0, former entries no longer
// found, and the next append landing at position 1.
TEST(NodeListTest, RemoveAllEmptiesAndTheListStaysUsable) {
  NodePool pool;
  for (MORCollec::MemoryHandling handling : {MORCollec::KeepMemory, MORCollec::ReleaseMemory}) {
    List list = pool.ListOf({"a", "-", "b"});
    list.RemoveAll(handling);
    EXPECT_EQ(list.Size(), 0);
    EXPECT_EQ(list.Locate(pool("a"), 1), 0);
    list.Append(pool("c"));
    EXPECT_EQ(Entries(list), pool.Of({"c"}));
  }
}

// ---------------------------------------------------------------------------------------------
// Co-requisite split

// A plain model of the split, for comparison: for every non-null member of the group, its
// prerequisites found in the group (null ones included when the group holds a null) go to its
// among list, the others to `out`; the whole `out` is stored in every member when it is not
// empty.
struct ModelSplit {
  // What the model expects of one split. When othersWritten is false, the members' stored outside
  // lists must still hold what they held before the call.
  Nodes out;
  std::map<Node*, Nodes> among;
  bool othersWritten = false;
};

// The parameter out is taken by value and starts with the caller's entries, because the split
// appends to them and stores them too. A member listed twice is divided twice: with group a, a and
// prerequisites x, a the result is x, x, while the among list of a is overwritten with the same
// single a.
ModelSplit Model(const Nodes& group, const std::map<Node*, Nodes>& prerequisites, Nodes out) {
  ModelSplit split;
  for (Node* pMember : group) {
    if (pMember == nullptr) continue;
    Nodes among;
    auto it = prerequisites.find(pMember);
    if (it != prerequisites.end()) {
      for (Node* pPrerequisite : it->second) {
        bool inGroup = false;
        // The whole group is scanned, null entries included, so a null prerequisite counts as
        // inside exactly when the group holds a null. Only the outer loop skips null members.
        for (Node* pOther : group) inGroup = inGroup || pOther == pPrerequisite;
        (inGroup ? among : out).push_back(pPrerequisite);
      }
    }
    split.among[pMember] = among;
  }
  split.out = out;
  split.othersWritten = !out.empty() && !group.empty();
  return split;
}

// Builds nodes by name and keeps the model's input in step with them. Prerequisites set directly
// on a node, bypassing the helper here, would be unknown to the model, which reads the recorded
// map and not the nodes. GoogleTest makes a new fixture for each test, so nodes and records do not
// carry over between tests.
class CoRequisiteSplitTest : public ::testing::Test {
 protected:
  // Gives `node` the prerequisites named, and records them for the model.
  void PreRequisites(Node* pNode, const Nodes& prerequisites) {
    List list(0);
    for (Node* p : prerequisites) list.Append(p);
    pNode->SetPreRequisites(list);
    _prerequisites[pNode] = prerequisites;
  }
  void CoRequisites(Node* pNode, const Nodes& members) {
    List list(0);
    for (Node* p : members) list.Append(p);
    pNode->SetCoRequisites(list);
  }
  // Presets the outside list of every member, so that a member whose list the split does not
  // write still shows the sentinel.
  static void PresetOthers(const Nodes& group, Node* pSentinel) {
    for (Node* pMember : group) {
      if (pMember == nullptr) continue;
      List preset = NodeList({pSentinel});
      pMember->SetPreReqsOtherThanCorequisites(preset);
    }
  }
  // The stored outside list of a node that was split, read through the shortcut.
  static Nodes StoredOthers(Node* pNode) {
    // Valid only for nodes a split has already divided. On another node the call would run a split
    // itself, or leave this list empty when the node has no co-requisites.
    List out(0);
    pNode->GetPreReqsOtherThanCorequisites(out);
    return Entries(out);
  }

  NodePool _pool;
  std::map<Node*, Nodes> _prerequisites;
};

TEST_F(CoRequisiteSplitTest, NodeWithoutCoRequisitesLeavesOutUnchangedAndStoresNothing) {
  Node* n = _pool("n");
  PreRequisites(n, _pool.Of({"x", "y"}));
  // Starts with an entry so that leaving the list alone can be told apart from clearing it.
  List out = NodeList({_pool("z")});
  EXPECT_EQ(n->GetPreReqsOtherThanCorequisites(out), 0);
  EXPECT_EQ(Entries(out), _pool.Of({"z"}));
  EXPECT_TRUE(mortest::PreReqsAmongCorequisitesOf(*n).empty());

  // No flag was set: once n heads a group of its own, the next call divides it.
  CoRequisites(n, _pool.Of({"n"}));
  List again(0);
  n->GetPreReqsOtherThanCorequisites(again);
  EXPECT_EQ(Entries(again), _pool.Of({"x", "y"}));
}

// One row of the split table, with nodes given by name. The node called need not belong to the
// group, and the among map lists the expected inside prerequisites of each member.
struct SplitCase {
  const char* name;
  std::map<std::string, std::vector<std::string>> prerequisites;
  std::string called;
  std::vector<std::string> group;
  std::vector<std::string> initialOut;
  std::vector<std::string> out;                           // what the split must give
  std::map<std::string, std::vector<std::string>> among;  // per member
  bool othersWritten;
};

// Results follow the order of the group, then the order of each member's prerequisites. In the
// first row a needs x and b, and b needs y: x goes outside, b goes to the among list of a, y goes
// outside, giving x, y. In the last row nothing lies outside, yet the z already in the output
// makes it non-empty, so z is stored in both members.
const SplitCase kSplitCases[] = {
    {"outside and inside prerequisites",
     {{"a", {"x", "b"}}, {"b", {"y"}}},
     "a",
     {"a", "b"},
     {},
     {"x", "y"},
     {{"a", {"b"}}, {"b", {}}},
     true},
    {"all prerequisites inside the group",
     {{"a", {"b"}}, {"b", {"c"}}, {"c", {}}},
     "a",
     {"a", "b", "c"},
     {},
     {},
     {{"a", {"b"}}, {"b", {"c"}}, {"c", {}}},
     false},
    {"shared outside prerequisite once per member naming it",
     {{"a", {"x"}}, {"b", {"x", "a"}}, {"c", {"x"}}},
     "b",
     {"a", "b", "c"},
     {},
     {"x", "x", "x"},
     {{"a", {}}, {"b", {"a"}}, {"c", {}}},
     true},
    {"caller not a member of its group",
     {{"a", {"x"}}, {"b", {"a", "y"}}},
     "n",
     {"a", "b"},
     {},
     {"x", "y"},
     {{"a", {}}, {"b", {"a"}}},
     true},
    {"null member skipped, null prerequisite counted inside a group holding null",
     {{"a", {"-", "x"}}, {"b", {"a"}}},
     "a",
     {"a", "-", "b"},
     {},
     {"x"},
     {{"a", {"-"}}, {"b", {"a"}}},
     true},
    {"null prerequisite outside a group without null",
     {{"a", {"-", "b"}}, {"b", {}}},
     "a",
     {"a", "b"},
     {},
     {"-"},
     {{"a", {"b"}}, {"b", {}}},
     true},
    {"member listed twice is divided twice",
     {{"a", {"x", "a"}}},
     "a",
     {"a", "a"},
     {},
     {"x", "x"},
     {{"a", {"a"}}},
     true},
    {"out is appended to, and what it held is stored",
     {{"a", {"b"}}, {"b", {}}},
     "a",
     {"a", "b"},
     {"z"},
     {"z"},
     {{"a", {"b"}}, {"b", {}}},
     true},
};

TEST_F(CoRequisiteSplitTest, FirstCallDividesEveryMember) {
  for (const SplitCase& c : kSplitCases) {
    SCOPED_TRACE(c.name);
    // Each row needs its own nodes: the split marks the members it has divided, and a node marked
    // by an earlier row would hand back its stored list instead of being divided again.
    NodePool pool;
    Node* pCalled = pool(c.called);
    for (const auto& entry : c.prerequisites) {
      List list = pool.ListOf(entry.second);
      pool(entry.first)->SetPreRequisites(list);
    }
    List group = pool.ListOf(c.group);
    // Only the node called receives the co-requisite list; the members are divided without having
    // one of their own.
    pCalled->SetCoRequisites(group);
    Node* pSentinel = pool("sentinel");
    PresetOthers(pool.Of(c.group), pSentinel);

    List out = pool.ListOf(c.initialOut);
    EXPECT_EQ(pCalled->GetPreReqsOtherThanCorequisites(out), 0);
    EXPECT_EQ(Entries(out), pool.Of(c.out));
    for (const auto& entry : c.among) {
      Node* pMember = pool(entry.first);
      EXPECT_EQ(mortest::PreReqsAmongCorequisitesOf(*pMember), pool.Of(entry.second))
          << "among of " << entry.first;
      // With nothing to store, the sentinel must come back. This also shows that the member was
      // marked as divided, since an unmarked node without co-requisites would have left the list
      // empty.
      EXPECT_EQ(StoredOthers(pMember), c.othersWritten ? pool.Of(c.out) : Nodes{pSentinel})
          << "outside list of " << entry.first;
    }
  }
}

// The shortcut tests the flag of the node called: a member of its own group was divided by
// the first call and hands back its stored list; a node outside its group recomputes.
TEST_F(CoRequisiteSplitTest, SecondCallOnAMemberReturnsTheStoredList) {
  Node* a = _pool("a");
  Node* b = _pool("b");
  PreRequisites(a, _pool.Of({"x"}));
  PreRequisites(b, _pool.Of({"a", "y"}));
  CoRequisites(a, _pool.Of({"a", "b"}));
  List first(0);
  a->GetPreReqsOtherThanCorequisites(first);
  ASSERT_EQ(Entries(first), _pool.Of({"x", "y"}));

  // New prerequisites, a replaced stored list and a non-empty output make the shortcut visible.
  // Dividing again would give x, z, whereas the shortcut gives just s, replacing w and v and
  // leaving the among list of b from the first call.
  PreRequisites(b, _pool.Of({"z"}));
  List stored = NodeList({_pool("s")});
  a->SetPreReqsOtherThanCorequisites(stored);
  List second = NodeList({_pool("w"), _pool("v")});
  EXPECT_EQ(a->GetPreReqsOtherThanCorequisites(second), 0);
  EXPECT_EQ(Entries(second), _pool.Of({"s"}));
  EXPECT_EQ(mortest::PreReqsAmongCorequisitesOf(*b), _pool.Of({"a"}));
}

TEST_F(CoRequisiteSplitTest, SecondCallOnANonMemberRecomputes) {
  Node* n = _pool("n");
  Node* a = _pool("a");
  Node* b = _pool("b");
  PreRequisites(a, _pool.Of({"x"}));
  PreRequisites(b, _pool.Of({"a"}));
  CoRequisites(n, _pool.Of({"a", "b"}));
  List first(0);
  n->GetPreReqsOtherThanCorequisites(first);
  ASSERT_EQ(Entries(first), _pool.Of({"x"}));

  PreRequisites(a, _pool.Of({"y", "b"}));
  List stored = NodeList({_pool("s")});
  // The node called is not in its group, so the first split did not mark it and this stored list
  // must be ignored. The new answer is y, from a, and it overwrites the x that both members had
  // stored.
  n->SetPreReqsOtherThanCorequisites(stored);
  List second(0);
  EXPECT_EQ(n->GetPreReqsOtherThanCorequisites(second), 0);
  EXPECT_EQ(Entries(second), _pool.Of({"y"}));
  EXPECT_EQ(mortest::PreReqsAmongCorequisitesOf(*a), _pool.Of({"b"}));
  EXPECT_EQ(StoredOthers(a), _pool.Of({"y"}));
  EXPECT_EQ(StoredOthers(b), _pool.Of({"y"}));
}

// Groups of every size up to well past the point where membership is looked up in a set give
// the split of the model, null members, null prerequisites and repeated members included.
TEST_F(CoRequisiteSplitTest, GroupsOfAnySizeSplitAsTheModel) {
  // The seed is fixed and the draws are reduced with the remainder operator, so each run builds
  // the same groups. Adding or removing a draw changes the data of all later rounds.
  std::mt19937 generator(20240611);
  Node* pSentinel = _pool("sentinel");
  for (int size : {1, 2, 15, 16, 17, 18, 40, 257}) {
    for (bool withNull : {false, true}) {
      // The prefix gives each round nodes of its own. Reusing members would bring in marks and
      // lists left by an earlier split, while the map of recorded prerequisites can safely grow
      // because the model looks up only members of the current group.
      const std::string prefix = std::to_string(size) + (withNull ? "n" : "") + ".";
      SCOPED_TRACE("group of " + prefix);
      Nodes members;
      for (int i = 0; i < size; ++i) members.push_back(_pool(prefix + "m" + std::to_string(i)));
      Nodes outsiders;
      // Fewer outsiders than members for the larger sizes, 22 against 40 for instance, so the same
      // outside node tends to be named by several members. Even a group of one has two to draw
      // from.
      for (int i = 0; i < size / 2 + 2; ++i)
        outsiders.push_back(_pool(prefix + "o" + std::to_string(i)));

      Nodes group;
      // The size counts distinct members, not entries. Every seventh step from the fourth on adds
      // an earlier member again: step 3 repeats member 1, step 10 repeats member 5. A size of 15
      // therefore gives 17 entries, or 18 with the null placed after the middle member.
      for (int i = 0; i < size; ++i) {
        group.push_back(members[static_cast<size_t>(i)]);
        if (withNull && i == size / 2) group.push_back(nullptr);
        if (i % 7 == 3) group.push_back(members[static_cast<size_t>(i / 2)]);
      }
      for (Node* pMember : members) {
        Nodes prerequisites;
        // Between none and four prerequisites per member, drawn about four times in ten from the
        // group, five times from the outsiders and once as null. A member may name itself or the
        // same node twice.
        const int count = static_cast<int>(generator() % 5);
        for (int k = 0; k < count; ++k) {
          const unsigned pick = generator() % 10;
          if (pick < 4) {
            prerequisites.push_back(members[generator() % members.size()]);
          } else if (pick < 9) {
            prerequisites.push_back(outsiders[generator() % outsiders.size()]);
          } else {
            prerequisites.push_back(nullptr);
          }
        }
        PreRequisites(pMember, prerequisites);
      }
      // The caller stays outside the group, so it is unmarked and the call has to do the full
      // split.
      Node* pCaller = _pool(prefix + "caller");
      CoRequisites(pCaller, group);
      PresetOthers(group, pSentinel);
      const ModelSplit expected = Model(group, _prerequisites, {});

      List out(0);
      EXPECT_EQ(pCaller->GetPreReqsOtherThanCorequisites(out), 0);
      EXPECT_EQ(Entries(out), expected.out);
      for (const auto& entry : expected.among) {
        EXPECT_EQ(mortest::PreReqsAmongCorequisitesOf(*entry.first), entry.second);
        EXPECT_EQ(StoredOthers(entry.first),
                  expected.othersWritten ? expected.out : Nodes{pSentinel});
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Destruction

// Counts its own destruction; the node's destructor is virtual.
class CountedNode : public Node {
 public:
  explicit CountedNode(int& destroyed) : _destroyed(destroyed) {}
  // The override keyword makes the build fail if the base destructor stops being virtual, which
  // deleting through a base pointer below depends on.
  ~CountedNode() override { ++_destroyed; }

 private:
  int& _destroyed;
};

TEST(RelationshipNodeDestructorTest, LeavesTheNodesItPointsToIntact) {
  int destroyed = 0;
  // A raw pointer, because the test deletes this node itself through its base type; the other two
  // are owned and must survive that.
  CountedNode* pA = new CountedNode(destroyed);
  std::unique_ptr<CountedNode> pB(new CountedNode(destroyed));
  std::unique_ptr<CountedNode> pC(new CountedNode(destroyed));
  MORPLMID idB(0, 2);
  pB->SetInputPLMID(idB);
  // All five lists of A refer to B or C, with a null entry among them, and B and C point back to
  // A. A destructor that deleted what its lists hold would destroy B or C, or run in a circle.
  List toB = NodeList({pB.get(), nullptr});
  List toC = NodeList({pC.get(), pB.get()});
  List toA = NodeList({pA});
  pA->SetPreRequisites(toB);
  pA->SetPostRequisites(toC);
  pA->SetCoRequisites(toB);
  pA->SetPreReqsAmongCorequisites(toC);
  pA->SetPreReqsOtherThanCorequisites(toB);
  pB->SetPostRequisites(toA);
  pC->SetPreRequisites(toA);

  Node* pBase = pA;
  delete pBase;
  // Exactly one shows two things: the derived destructor ran through the base pointer, and neither
  // B nor C went with it.
  EXPECT_EQ(destroyed, 1);

  // B and C are whole: reading them touches only live memory, and they still hold what they
  // held (the pointer to the deleted A included, which nobody follows).
  EXPECT_EQ(mortest::InputPLMIDOf(*pB), idB);
  EXPECT_EQ(mortest::PostRequisitesOf(*pB).size(), 1u);
  EXPECT_EQ(mortest::PreRequisitesOf(*pC).size(), 1u);
  // B and C still hold the address of the deleted A, so their own destructors must not follow it
  // either. The final count of 3 means each node was destroyed once.
  pB.reset();
  pC.reset();
  EXPECT_EQ(destroyed, 3);
}

}  // namespace
