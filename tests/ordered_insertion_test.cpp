// Ordered insertion: InsertInOrderedList on the plain and the co-requisite path, and
// InsertCoreqsInOrderedList inside a group: what each appends, marks, returns and writes, the
// readiness test over prerequisites as they become added or are replaced, cycles inside a
// group, and a group as deep as a million members on a small thread stack.
#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "MOROrderingTestHelpers.h"
#include "MORPLMREOrderingTestAccess.h"
#include "MORTestSupport.h"

namespace {

namespace line = mortest::line;
using mortest::Node;
using mortest::Nodes;
typedef MORPLMREOrderingTestAccess Access;
typedef std::vector<std::string> Lines;

// Nodes made directly in the component's map, linked by hand.
class Insertion : public ::testing::Test {
 public:
  Node* N(const std::string& name) { return Access::FindOrCreateNode(*component, s.Entity(name)); }
  void SetPre(Node* pNode, std::initializer_list<Node*> nodes) {
    MORListPtrMORPLMREStructureRelationShip list = mortest::NodeList(nodes);
    pNode->SetPreRequisites(list);
  }
  void SetCo(Node* pNode, std::initializer_list<Node*> nodes) {
    MORListPtrMORPLMREStructureRelationShip list = mortest::NodeList(nodes);
    pNode->SetCoRequisites(list);
  }
  void SetAmong(Node* pNode, std::initializer_list<Node*> nodes) {
    MORListPtrMORPLMREStructureRelationShip list = mortest::NodeList(nodes);
    pNode->SetPreReqsAmongCorequisites(list);
  }
  // The same co-requisite list for every node it names.
  void Group(std::initializer_list<Node*> nodes) {
    for (Node* pNode : nodes)
      if (pNode != nullptr) SetCo(pNode, nodes);
  }
  int Insert(const std::string& name) {
    MORPLMID id = s.Entity(name);
    return Access::InsertInOrderedList(*component, id);
  }
  int InsertCoreqs(Node* pNode) { return Access::InsertCoreqsInOrderedList(*component, pNode); }
  std::vector<std::string> Ordered() { return mortest::Names(Access::OrderedList(*component)); }

  mortest::Structure s;
  mortest::Component component;
  mortest::TraceCapture trace;
};

// One call of InsertInOrderedList for "x" (or `subject`) on a small structure.
struct InsertCase {
  const char* label;
  void (*build)(Insertion&);
  int result;
  Lines lines;
  std::vector<std::string> ordered;
  bool subjectAdded;
  const char* subject = "x";
};
void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.label; }

const InsertCase kInsertCases[] = {
    {"NoNode", [](Insertion& t) { t.s.Entity("x"); }, MORPLMRE_E_FAIL, {line::kInsert}, {}, false},
    {"NoRequisites", [](Insertion& t) { t.N("x"); }, 0, {line::kInsert}, {"x"}, true},
    {"AlreadyAdded",
     [](Insertion& t) { t.N("x")->SetAlreadyAdded(); },
     0,
     {line::kInsert},
     {},
     true},
    {"PrerequisiteNotAdded",
     [](Insertion& t) { t.SetPre(t.N("x"), {t.N("p")}); },
     0,
     {line::kInsert},
     {},
     false},
    {"PrerequisiteAdded",
     [](Insertion& t) {
       t.SetPre(t.N("x"), {t.N("p")});
       t.N("p")->SetAlreadyAdded();
     },
     0,
     {line::kInsert},
     {"x"},
     true},
    {"NullThenAdded",
     [](Insertion& t) {
       t.SetPre(t.N("x"), {nullptr, t.N("p")});
       t.N("p")->SetAlreadyAdded();
     },
     0,
     {line::kInsert},
     {"x"},
     true},
    {"AddedThenNull",
     [](Insertion& t) {
       t.SetPre(t.N("x"), {t.N("p"), nullptr});
       t.N("p")->SetAlreadyAdded();
     },
     0,
     {line::kInsert},
     {"x"},
     true},
    {"OnlyNulls",
     [](Insertion& t) {
       t.SetPre(t.N("x"), {nullptr, nullptr});
     },
     0,
     {line::kInsert},
     {},
     false},
    {"AddedThenNotAdded",
     [](Insertion& t) {
       t.SetPre(t.N("x"), {t.N("p"), t.N("q")});
       t.N("p")->SetAlreadyAdded();
     },
     0,
     {line::kInsert},
     {},
     false},
    {"NotAddedThenAdded",
     [](Insertion& t) {
       t.SetPre(t.N("x"), {t.N("q"), t.N("p")});
       t.N("p")->SetAlreadyAdded();
     },
     0,
     {line::kInsert},
     {},
     false},
    {"GroupBeginningWithNull",
     [](Insertion& t) {
       t.SetCo(t.N("x"), {nullptr, t.N("x")});
     },
     0,
     {line::kInsert},
     {},
     false},
    {"GroupOutsidePrerequisiteNotAdded",
     [](Insertion& t) {
       t.SetCo(t.N("x"), {t.N("x")});
       t.SetPre(t.N("x"), {t.N("p")});
     },
     0,
     {line::kInsert},
     {},
     false},
    {"GroupOutsidePrerequisiteAdded",
     [](Insertion& t) {
       t.SetCo(t.N("x"), {t.N("x")});
       t.SetPre(t.N("x"), {t.N("p")});
       t.N("p")->SetAlreadyAdded();
     },
     0,
     {line::kInsert, line::kCoreq},
     {"x"},
     true},
    {"GroupWithNullMember",
     [](Insertion& t) {
       t.SetCo(t.N("x"), {t.N("x"), nullptr});
     },
     MORPLMRE_E_FAIL,
     {line::kInsert, line::kCoreq, line::kCoreq, line::kCoreqFailed},
     {"x"},
     true},
    {"GroupMemberPrerequisiteCalledForX",
     [](Insertion& t) {
       t.Group({t.N("x"), t.N("y")});
       t.SetPre(t.N("x"), {t.N("y")});
     },
     0,
     {line::kInsert, line::kCoreq, line::kCoreq, line::kCoreq},
     {"y", "x"},
     true},
    {"GroupMemberPrerequisiteCalledForY",
     [](Insertion& t) {
       t.Group({t.N("x"), t.N("y")});
       t.SetPre(t.N("x"), {t.N("y")});
     },
     0,
     {line::kInsert, line::kCoreq, line::kCoreq, line::kCoreq},
     {"y", "x"},
     true,
     "y"},
    {"GroupOfAnotherNode",
     [](Insertion& t) {
       t.SetCo(t.N("x"), {t.N("y")});
       t.SetCo(t.N("y"), {t.N("y")});
     },
     0,
     {line::kInsert, line::kCoreq},
     {"y"},
     false},
    // a after c after d, b after d: depth first, then the order of the group; one entry line
    // for every call, the recursive ones included.
    {"GroupDepthFirst",
     [](Insertion& t) {
       t.Group({t.N("a"), t.N("b"), t.N("c"), t.N("d")});
       t.SetPre(t.N("a"), {t.N("c")});
       t.SetPre(t.N("c"), {t.N("d")});
       t.SetPre(t.N("b"), {t.N("d")});
     },
     0,
     {line::kInsert, line::kCoreq, line::kCoreq, line::kCoreq, line::kCoreq, line::kCoreq,
      line::kCoreq},
     {"d", "c", "a", "b"},
     true,
     "a"},
    {"GroupPrerequisiteCycle",
     [](Insertion& t) {
       t.Group({t.N("x"), t.N("y")});
       t.SetPre(t.N("x"), {t.N("y")});
       t.SetPre(t.N("y"), {t.N("x")});
     },
     MORPLMRE_E_FAIL,
     {line::kInsert, line::kCoreq, line::kCoreq, line::kCoreq, line::kGroupCycle,
      line::kRecursiveFailed, line::kRecursiveFailed, line::kCoreqFailed},
     {},
     false},
    {"GroupPrerequisiteCycleAfterAnIndependentMember",
     [](Insertion& t) {
       t.Group({t.N("w"), t.N("x"), t.N("y")});
       t.SetPre(t.N("x"), {t.N("y")});
       t.SetPre(t.N("y"), {t.N("x")});
     },
     MORPLMRE_E_FAIL,
     {line::kInsert, line::kCoreq, line::kCoreq, line::kCoreq, line::kCoreq, line::kGroupCycle,
      line::kRecursiveFailed, line::kRecursiveFailed, line::kCoreqFailed},
     {"w"},
     false},
    {"GroupMemberItsOwnPrerequisite",
     [](Insertion& t) {
       t.SetCo(t.N("x"), {t.N("x")});
       t.SetPre(t.N("x"), {t.N("x")});
     },
     MORPLMRE_E_FAIL,
     {line::kInsert, line::kCoreq, line::kCoreq, line::kGroupCycle, line::kRecursiveFailed,
      line::kCoreqFailed},
     {},
     false},
};

class InsertInOrderedListCases : public Insertion,
                                 public ::testing::WithParamInterface<InsertCase> {};

TEST_P(InsertInOrderedListCases, ResultLinesOrderAndFlag) {
  const InsertCase& c = GetParam();
  c.build(*this);
  trace.Clear();
  EXPECT_EQ(Insert(c.subject), c.result);
  EXPECT_EQ(trace.Lines(), c.lines);
  EXPECT_EQ(Ordered(), c.ordered);
  Node* pSubject = Access::FindNode(*component, s.Entity(c.subject));
  if (pSubject != nullptr) {
    EXPECT_EQ(pSubject->IsAlreadyAdded() != 0, c.subjectAdded);
  }

  // A second attempt repeats what a left-out or failed first attempt did, and appends nothing
  // after a successful one.
  const std::vector<std::string> orderedBefore = Ordered();
  trace.Clear();
  const int again = Insert(c.subject);
  if (c.subjectAdded) {
    EXPECT_EQ(again, 0);
    EXPECT_EQ(trace.Lines(), Lines{line::kInsert});
    EXPECT_EQ(Ordered(), orderedBefore);
  } else {
    EXPECT_EQ(again, c.result);
    EXPECT_EQ(Ordered(), orderedBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, InsertInOrderedListCases, ::testing::ValuesIn(kInsertCases),
                         [](const ::testing::TestParamInfo<InsertCase>& info) {
                           return std::string(info.param.label);
                         });

// One direct call of InsertCoreqsInOrderedList, on the node that `build` returns.
struct CoreqCase {
  const char* label;
  Node* (*build)(Insertion&);
  int result;
  Lines lines;
  std::vector<std::string> ordered;
};
void PrintTo(const CoreqCase& c, std::ostream* os) { *os << c.label; }

const CoreqCase kCoreqCases[] = {
    {"NullNode", [](Insertion&) -> Node* { return nullptr; }, MORPLMRE_E_FAIL, {line::kCoreq}, {}},
    {"AlreadyAdded",
     [](Insertion& t) {
       t.N("x")->SetAlreadyAdded();
       return t.N("x");
     },
     0,
     {line::kCoreq},
     {}},
    {"NoPrerequisitesInsideTheGroup",
     [](Insertion& t) { return t.N("x"); },
     0,
     {line::kCoreq},
     {"x"}},
    // Null and added entries are skipped without a call; q is inserted first.
    {"AfterItsPrerequisitesInsideTheGroup",
     [](Insertion& t) {
       t.N("p")->SetAlreadyAdded();
       t.SetAmong(t.N("x"), {nullptr, t.N("p"), t.N("q")});
       return t.N("x");
     },
     0,
     {line::kCoreq, line::kCoreq},
     {"q", "x"}},
    {"DepthFirst",
     [](Insertion& t) {
       t.SetAmong(t.N("x"), {t.N("y"), t.N("z")});
       t.SetAmong(t.N("y"), {t.N("w")});
       t.SetAmong(t.N("z"), {t.N("w")});
       return t.N("x");
     },
     0,
     {line::kCoreq, line::kCoreq, line::kCoreq, line::kCoreq},
     {"w", "y", "z", "x"}},
    {"Cycle",
     [](Insertion& t) {
       t.SetAmong(t.N("x"), {t.N("y")});
       t.SetAmong(t.N("y"), {t.N("x")});
       return t.N("x");
     },
     MORPLMRE_E_FAIL,
     {line::kCoreq, line::kCoreq, line::kCoreq, line::kGroupCycle, line::kRecursiveFailed,
      line::kRecursiveFailed},
     {}},
    {"CycleAfterAnIndependentPrerequisite",
     [](Insertion& t) {
       t.SetAmong(t.N("x"), {t.N("w"), t.N("y")});
       t.SetAmong(t.N("y"), {t.N("z")});
       t.SetAmong(t.N("z"), {t.N("x")});
       return t.N("x");
     },
     MORPLMRE_E_FAIL,
     {line::kCoreq, line::kCoreq, line::kCoreq, line::kCoreq, line::kCoreq, line::kGroupCycle,
      line::kRecursiveFailed, line::kRecursiveFailed, line::kRecursiveFailed},
     {"w"}},
};

class InsertCoreqsInOrderedListCases : public Insertion,
                                       public ::testing::WithParamInterface<CoreqCase> {};

TEST_P(InsertCoreqsInOrderedListCases, ResultLinesAndOrder) {
  const CoreqCase& c = GetParam();
  Node* pNode = c.build(*this);
  trace.Clear();
  EXPECT_EQ(InsertCoreqs(pNode), c.result);
  EXPECT_EQ(trace.Lines(), c.lines);
  EXPECT_EQ(Ordered(), c.ordered);
  for (const std::string& name : c.ordered) EXPECT_TRUE(N(name)->IsAlreadyAdded()) << name;
  if (c.result < 0 && pNode != nullptr) {
    EXPECT_FALSE(pNode->IsAlreadyAdded());
    // A failed call leaves no mark that changes the next attempt: it fails the same way, on
    // the same cycle, and appends nothing more.
    trace.Clear();
    EXPECT_EQ(InsertCoreqs(pNode), c.result);
    EXPECT_EQ(trace.Count(line::kGroupCycle), 1);
    EXPECT_EQ(Ordered(), c.ordered);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, InsertCoreqsInOrderedListCases,
                         ::testing::ValuesIn(kCoreqCases),
                         [](const ::testing::TestParamInfo<CoreqCase>& info) {
                           return std::string(info.param.label);
                         });

TEST_F(Insertion, InsertCoreqsAppendsTheNodesOwnIdentifier) {
  // A node of the host's, not in the component's map, standing for "e".
  auto pNode = std::make_unique<MORPLMREStructureRelationShip>();
  MORPLMID e = s.Entity("e");
  pNode->SetInputPLMID(e);
  EXPECT_EQ(InsertCoreqs(pNode.get()), 0);
  EXPECT_EQ(Ordered(), std::vector<std::string>{"e"});
  EXPECT_TRUE(pNode->IsAlreadyAdded());
}

TEST_F(Insertion, NodeIsAppendedOnceItsPrerequisiteIsInserted) {
  SetPre(N("x"), {N("p")});
  EXPECT_EQ(Insert("x"), 0);
  EXPECT_EQ(Ordered(), std::vector<std::string>{});
  EXPECT_EQ(Insert("p"), 0);
  EXPECT_EQ(Insert("x"), 0);
  EXPECT_EQ(Ordered(), (std::vector<std::string>{"p", "x"}));
  EXPECT_EQ(trace.Lines(), (Lines{line::kInsert, line::kInsert, line::kInsert}));
}

// The readiness test resumes where it stopped; offered again and again while prerequisites
// become added one by one, it answers ready exactly when the last one is.
TEST_F(Insertion, ReadinessFollowsPrerequisitesAddedOneByOne) {
  SetPre(N("x"), {N("p1"), nullptr, N("p2"), N("p3"), nullptr});
  const char* const order[] = {"p2", "p1", "p3"};
  for (const char* prerequisite : order) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(Insert("x"), 0);
      EXPECT_FALSE(N("x")->IsAlreadyAdded()) << "before " << prerequisite;
    }
    EXPECT_EQ(Insert(prerequisite), 0);
  }
  EXPECT_EQ(Insert("x"), 0);
  EXPECT_EQ(Ordered(), (std::vector<std::string>{"p2", "p1", "p3", "x"}));
}

// A host that replaces a list through SetPreRequisites gets the new list tested from its start.
TEST_F(Insertion, ReplacedPrerequisiteListIsTestedAfresh) {
  // x stops at r after p and q; its new list holds only t, not added.
  SetPre(N("x"), {N("p"), N("q"), N("r")});
  // y stops at s after p; its new list holds only nulls.
  SetPre(N("y"), {N("p"), N("s")});
  ASSERT_EQ(Insert("p"), 0);
  ASSERT_EQ(Insert("q"), 0);
  ASSERT_EQ(Insert("x"), 0);
  ASSERT_EQ(Insert("x"), 0);
  ASSERT_EQ(Insert("y"), 0);
  ASSERT_EQ(Ordered(), (std::vector<std::string>{"p", "q"}));

  SetPre(N("x"), {N("t")});
  SetPre(N("y"), {nullptr, nullptr});
  EXPECT_EQ(Insert("x"), 0);
  EXPECT_EQ(Insert("y"), 0);
  EXPECT_EQ(Ordered(), (std::vector<std::string>{"p", "q"}));

  EXPECT_EQ(Insert("t"), 0);
  EXPECT_EQ(Insert("x"), 0);
  EXPECT_EQ(Insert("y"), 0);
  EXPECT_EQ(Ordered(), (std::vector<std::string>{"p", "q", "t", "x"}));
}

TEST_F(Insertion, NodesThatAreEachOthersPrerequisiteAreNeverAppended) {
  SetPre(N("x"), {N("y")});
  SetPre(N("y"), {N("x")});
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_EQ(Insert("x"), 0);
    EXPECT_EQ(Insert("y"), 0);
  }
  EXPECT_EQ(Ordered(), std::vector<std::string>{});
  EXPECT_FALSE(N("x")->IsAlreadyAdded());
  EXPECT_FALSE(N("y")->IsAlreadyAdded());
}

// The first attempt on a group stores its split even when it leaves the group out, and later
// attempts use the stored split.
TEST_F(Insertion, GroupLeftOutForAnOutsidePrerequisiteKeepsItsSplit) {
  Node* pX = N("x");
  Node* pY = N("y");
  Node* pP = N("p");
  Group({pX, pY});
  SetPre(pX, {pY, pP});

  EXPECT_EQ(Insert("x"), 0);
  EXPECT_EQ(Ordered(), std::vector<std::string>{});
  EXPECT_EQ(trace.Lines(), Lines{line::kInsert});
  EXPECT_EQ(mortest::PreReqsAmongCorequisitesOf(*pX), Nodes{pY});
  EXPECT_EQ(mortest::PreReqsAmongCorequisitesOf(*pY), Nodes{});
  MORListPtrMORPLMREStructureRelationShip outside(0);
  pY->GetPreReqsOtherThanCorequisites(outside);
  EXPECT_EQ(mortest::Entries(outside), Nodes{pP});

  // A prerequisite added to x afterwards is not part of the stored split.
  SetPre(pX, {pY, pP, N("q")});
  EXPECT_EQ(Insert("y"), 0);
  EXPECT_EQ(Ordered(), std::vector<std::string>{});
  EXPECT_EQ(Insert("p"), 0);
  EXPECT_EQ(Insert("y"), 0);
  EXPECT_EQ(Ordered(), (std::vector<std::string>{"p", "y", "x"}));
}

// A group whose members form a chain of a million prerequisites, inserted on a thread whose
// stack is 256 KiB.
TEST(DeepGroup, MillionMemberChainOnSmallStack) {
  MORTraceControl::Enable(mortest::kChannel, false);
  mortest::Component component;
  const int kMembers = 1000000;
  std::vector<MORPLMID> ids;
  std::vector<Node*> nodes;
  ids.reserve(kMembers);
  nodes.reserve(kMembers);
  // Only the first member, the one looked up, lives in the component's map; the others are
  // the host's own nodes.
  std::unique_ptr<Node[]> hostNodes(new Node[kMembers]);
  MORListPtrMORPLMREStructureRelationShip group(kMembers);
  for (int i = 0; i < kMembers; ++i) {
    ids.emplace_back(0x5EEDULL, static_cast<unsigned long long>(i) + 1);
    if (i == 0) {
      nodes.push_back(Access::FindOrCreateNode(*component, ids.back()));
    } else {
      nodes.push_back(&hostNodes[static_cast<size_t>(i)]);
      nodes.back()->SetInputPLMID(ids.back());
    }
    group.Append(nodes.back());
  }
  // Member i needs member i + 1 first: the last member is appended first.
  for (int i = 0; i + 1 < kMembers; ++i) {
    MORListPtrMORPLMREStructureRelationShip prerequisite = mortest::NodeList({nodes[i + 1]});
    nodes[i]->SetPreRequisites(prerequisite);
  }
  nodes[0]->SetCoRequisites(group);

  struct Job {
    MORPLMREOrdering* pComponent;
    MORPLMID id;
    int result;
  } job{&*component, ids[0], 1};
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* p) -> void* {
                  Job& j = *static_cast<Job*>(p);
                  j.result = Access::InsertInOrderedList(*j.pComponent, j.id);
                  return nullptr;
                },
                &job),
            0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);

  EXPECT_EQ(job.result, 0);
  const MORListValMORPLMID& ordered = Access::OrderedList(*component);
  ASSERT_EQ(ordered.Size(), kMembers);
  int misplaced = 0;
  for (int k = 1; k <= kMembers; ++k) misplaced += !(ordered[k] == ids[kMembers - k]);
  EXPECT_EQ(misplaced, 0);
  int unmarked = 0;
  for (Node* pNode : nodes) unmarked += !pNode->IsAlreadyAdded();
  EXPECT_EQ(unmarked, 0);
}

}  // namespace
