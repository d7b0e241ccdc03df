// Allocation failure as an ordinary input. This binary replaces the global allocation
// functions with counting ones that can be told to fail the N-th allocation, or every
// allocation from the N-th on. For a structure with every kind of relation and each
// computation, N goes 1, 2, 3, ... until the computation completes without a failure. After
// each failed run the allocation exception has reached the caller; a host that goes on with
// the same component gets a result of 0 only with a valid order; removing the component gives
// back every allocation, every type-object reference is released exactly once, and a fresh
// component orders the same structure correctly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "MORFailingAllocator.h"
#include "MORPLMRENodeAccess.h"
#include "MORPLMREOrderingTestAccess.h"
#include "MORRepository.h"
#include "MORTestSupport.h"

namespace {

using morfailing::g_allocator;

using mortest::Structure;
typedef MORPLMREOrderingTestAccess Access;
constexpr int kFail = static_cast<int>(0x80004005u);

enum class Work {
  kComputeOrdering,
  kComputeMigrationOrdering,
  kCoRequisiteGroups,
  kGroupsAwaitingOutsidePrerequisites
};

// What one run of the work gave; filled without allocating. `inputs[r]` is the input list of
// the computation that gave `results[r]`, null for a result of another operation.
struct Outcome {
  int results[3] = {-1, -1, -1};
  const MORListValMORPLMID* inputs[3] = {nullptr, nullptr, nullptr};
  bool orderAsExpected = false;
};

// A structure with every kind of relation. For both computations the first pass places only
// "a", the sweep the rest:
//   a -> b, b -> c, a -> d, c -> e (listed twice), g -> g, in the three aggregation types;
//   a relation of another nature, one of nature 4 with another name, one of a type that is no
//   relation type, one whose GetPLMType fails with a type object, one whose GetPLMType fails
//   without one, one whose GetRelationNature answers 1, an identifier of no object; two
//   aggregation relations whose query fails or answers two aggregating ends. The migration
//   takes the ends of the last two from its lists: d -> f and b -> e.
// The co-requisite work builds a chain m1 -> ... -> m18 (with g0 -> m1), orders g0, sets the
// group m18, ..., m1 on each of its members and inserts it through m1 (depth first, m1 first);
// then inserts the group q, p, whose members are each other's prerequisite, which fails.
// The work on groups awaiting their outside prerequisites builds the graph of two groups, the
// small k1, k2, k3 (k1 -> k2 -> k3, with o1 -> k1 and o2 -> k2) and the chain c1 -> ... -> c18
// (with o3 and o4 prerequisites of every member, so that the group's outside list outgrows the
// platform's pooled list storage), with an empty input, sets the groups, and orders again with
// every member before o1 ... o4 in the input: the first pass divides each group while its
// outside prerequisites are not placed, and the sweep places the groups after them.
class Fixture {
 public:
  Fixture() {
    s.Type("Reference Link", true, 2);
    s.Type("Other Aggregation", true, 4);
    s.Type("Document", false, 4);
    const int failsWithObject = s.Type("Failing With Object", true, 2);
    const int failsWithoutObject = s.Type("Failing Without Object", true, 2);
    const int naturePositive = s.Type("Nature Positive", true, 2);
    MORRepository::SetGetPLMTypeAnswer(failsWithObject, kFail, true);
    MORRepository::SetGetPLMTypeAnswer(failsWithoutObject, kFail, false);
    MORRepository::SetRelationNatureAnswer(naturePositive, 1);

    const MORPLMID ce = s.Relation("c-e", "c", "e", "Proposed Activities");
    const MORPLMID queryFails = s.Relation("q1", "d", "f", "Realized Activities");
    const MORPLMID twoEnds = s.Relation("q2", "b", "e", "ParameterAggregation");
    MORRepository::SetQueryAnswer(queryFails, kFail, MORListValMORPLMID(), MORListValMORPLMID());
    MORRepository::SetQueryAnswer(twoEnds, 0, s.Entities({"b", "x"}), s.Entities({"e"}));
    const MORPLMID relations[] = {
        s.Relation("a-b", "a", "b", "Proposed Activities"),
        s.Relation("b-c", "b", "c", "Realized Activities"),
        s.Relation("a-d", "a", "d", "ParameterAggregation"),
        ce,
        s.Relation("other nature", "d", "f", "Reference Link"),
        s.Relation("other name", "d", "f", "Other Aggregation"),
        s.Relation("no relation type", "d", "f", "Document"),
        s.Relation("fails with object", "d", "f", "Failing With Object"),
        s.Relation("fails without object", "d", "f", "Failing Without Object"),
        s.Relation("nature positive", "d", "f", "Nature Positive"),
        MORPLMID(0x0BADBADBADBADBADULL, 7),
        s.Relation("g-g", "g", "g", "Proposed Activities"),
        queryFails,
        twoEnds,
        ce,
    };
    const char* const aggregating[] = {"a", "b", "a", "c", "x", "x", "x", "x",
                                       "x", "x", "x", "g", "d", "b", "c"};
    const char* const aggregated[] = {"b", "c", "d", "e", "x", "x", "x", "x",
                                      "x", "x", "x", "g", "f", "e", "e"};
    for (size_t i = 0; i < sizeof relations / sizeof relations[0]; ++i) {
      _relations.Append(relations[i]);
      _aggregating.Append(s.Entity(aggregating[i]));
      _aggregated.Append(s.Entity(aggregated[i]));
    }
    _input = s.Entities({"e", "c", "b", "d", "a"});
    _migrationInput = s.Entities({"f", "e", "c", "b", "d", "a"});
    _orderOfComputeOrdering = s.Entities({"a", "b", "d", "c", "e"});
    _orderOfMigration = s.Entities({"a", "b", "d", "c", "e", "f"});

    _chainRelations.Append(s.Relation("g0-m1", "g0", "m1"));
    _orderOfGroups.Append(s.Entity("g0"));
    for (int i = 1; i <= kChain; ++i) {
      const std::string m = "m" + std::to_string(i);
      _orderOfGroups.Append(s.Entity(m));
      if (i < kChain)
        _chainRelations.Append(s.Relation(m + "-next", m, "m" + std::to_string(i + 1)));
    }
    for (int i = kChain; i >= 1; --i) _chainGroup.Append(_orderOfGroups[i + 1]);
    _chainRelations.Append(s.Relation("p-q", "p", "q"));
    _chainRelations.Append(s.Relation("q-p", "q", "p"));
    _cycleGroup = s.Entities({"q", "p"});
    _groupInput = s.Entities({"g0"});

    std::vector<std::pair<std::string, std::string>> awaitingPairs = {
        {"o1", "k1"}, {"k1", "k2"}, {"o2", "k2"}, {"k2", "k3"}};
    for (int i = 1; i <= kChain; ++i) {
      const std::string c = "c" + std::to_string(i);
      if (i < kChain) awaitingPairs.emplace_back(c, "c" + std::to_string(i + 1));
      awaitingPairs.emplace_back("o3", c);
      awaitingPairs.emplace_back("o4", c);
    }
    for (const auto& pair : awaitingPairs)
      _awaitingRelations.Append(
          s.Relation(pair.first + "-" + pair.second, pair.first, pair.second));
    _smallGroup = s.Entities({"k1", "k2", "k3"});
    for (int i = kChain; i >= 1; --i) _largeGroup.Append(s.Entity("c" + std::to_string(i)));
    _awaitingInput = s.Entities({"k3", "k2", "k1"});
    for (int i = 1; i <= kChain; ++i) _awaitingInput.Append(_largeGroup[i]);
    for (const char* o : {"o1", "o2", "o3", "o4"}) _awaitingInput.Append(s.Entity(o));
    _orderOfAwaiting = s.Entities({"o1", "o2", "o3", "o4", "k1", "k2", "k3"});
    for (int i = kChain; i >= 1; --i) _orderOfAwaiting.Append(_largeGroup[i]);

    // What each work links: an aggregating end must come before the aggregated one.
    const char* const linked[][2] = {{"a", "b"}, {"b", "c"}, {"a", "d"}, {"c", "e"}, {"g", "g"}};
    for (const auto& pair : linked) Link(Work::kComputeOrdering, pair[0], pair[1]);
    for (const auto& pair : linked) Link(Work::kComputeMigrationOrdering, pair[0], pair[1]);
    Link(Work::kComputeMigrationOrdering, "d", "f");
    Link(Work::kComputeMigrationOrdering, "b", "e");
    Link(Work::kCoRequisiteGroups, "g0", "m1");
    for (int i = 1; i < kChain; ++i)
      Link(Work::kCoRequisiteGroups, "m" + std::to_string(i), "m" + std::to_string(i + 1));
    Link(Work::kCoRequisiteGroups, "p", "q");
    Link(Work::kCoRequisiteGroups, "q", "p");
    for (const auto& pair : awaitingPairs)
      Link(Work::kGroupsAwaitingOutsidePrerequisites, pair.first, pair.second);
  }

  // Creates the component, does the work, reads the order back; the component is left for
  // the caller to remove. Everything it allocates is released when it returns, save what the
  // component holds.
  void Run(Work work, Outcome& outcome) {
    MORPLMREOrdering* p = nullptr;
    MORPLMREOrdering::CreateOrGetOrderingComponent(p);
    const MORListValMORPLMID* pExpected = &_orderOfGroups;
    switch (work) {
      case Work::kComputeOrdering:
        outcome.inputs[0] = &_input;
        outcome.results[0] = p->ComputeOrdering(_relations, _input);
        pExpected = &_orderOfComputeOrdering;
        break;
      case Work::kComputeMigrationOrdering:
        outcome.inputs[0] = &_migrationInput;
        outcome.results[0] =
            p->ComputeMigrationOrdering(_relations, _migrationInput, _aggregating, _aggregated);
        pExpected = &_orderOfMigration;
        break;
      case Work::kCoRequisiteGroups:
        outcome.inputs[0] = &_groupInput;
        outcome.results[0] = p->ComputeOrdering(_chainRelations, _groupInput);
        SetGroup(*p, _chainGroup);
        SetGroup(*p, _cycleGroup);
        outcome.results[1] = Access::InsertInOrderedList(*p, _chainGroup[kChain]);
        outcome.results[2] = Access::InsertInOrderedList(*p, _cycleGroup[2]);
        break;
      case Work::kGroupsAwaitingOutsidePrerequisites:
        outcome.inputs[0] = &_noInput;
        outcome.results[0] = p->ComputeOrdering(_awaitingRelations, _noInput);
        SetGroup(*p, _smallGroup);
        SetGroup(*p, _largeGroup);
        outcome.inputs[1] = &_awaitingInput;
        outcome.results[1] = p->ComputeOrdering(_awaitingRelations, _awaitingInput);
        pExpected = &_orderOfAwaiting;
        break;
    }
    MORListValMORPLMID out;
    p->GetOrderedList(out);
    outcome.orderAsExpected = out.Size() == pExpected->Size();
    for (int k = 1; outcome.orderAsExpected && k <= out.Size(); ++k)
      outcome.orderAsExpected = out[k] == (*pExpected)[k];
  }

  static Outcome Expected(Work work) {
    Outcome outcome;
    outcome.results[0] = 0;
    if (work == Work::kCoRequisiteGroups) {
      outcome.results[1] = 0;
      outcome.results[2] = kFail;
    }
    if (work == Work::kGroupsAwaitingOutsidePrerequisites) outcome.results[1] = 0;
    outcome.orderAsExpected = true;
    return outcome;
  }

  // What is wrong with the component's order, "" when nothing is: no identifier twice, the
  // aggregating end of every relation the work links before its aggregated end, and every
  // input of a computation that gave 0 in the order. It does not depend on how the order was
  // reached, so it judges a component that went on after a failure too.
  std::string OrderProblem(Work work, const Outcome& outcome) const {
    MORListValMORPLMID out;
    MORPLMREOrdering::_pOrderingComponent->GetOrderedList(out);
    std::vector<std::string> problems;
    std::map<MORPLMID, int> position;
    for (int k = 1; k <= out.Size(); ++k) {
      if (!position.emplace(out[k], k).second)
        problems.push_back(MORRepository::GetName(out[k]) + " twice in the order");
    }
    for (const auto& pair : _linked.at(work)) {
      const auto aggregated = position.find(pair.second);
      if (aggregated == position.end()) continue;
      const auto aggregating = position.find(pair.first);
      if (aggregating == position.end() || aggregating->second >= aggregated->second)
        problems.push_back(MORRepository::GetName(pair.second) +
                           " placed before its prerequisite " + MORRepository::GetName(pair.first));
    }
    for (int r = 0; r < 3; ++r) {
      if (outcome.results[r] != 0 || outcome.inputs[r] == nullptr) continue;
      const MORListValMORPLMID& input = *outcome.inputs[r];
      for (int j = 1; j <= input.Size(); ++j)
        if (position.count(input[j]) == 0)
          problems.push_back("result 0 without input " + MORRepository::GetName(input[j]) +
                             " in the order");
    }
    constexpr size_t kShown = 4;
    std::string text;
    for (size_t i = 0; i < problems.size() && i < kShown; ++i)
      text += (i == 0 ? "" : "; ") + problems[i];
    if (problems.size() > kShown)
      text += "; and " + std::to_string(problems.size() - kShown) + " more";
    return text;
  }

 private:
  static constexpr int kChain = 18;

  void Link(Work work, const std::string& aggregating, const std::string& aggregated) {
    _linked[work].emplace_back(s.Entity(aggregating), s.Entity(aggregated));
  }

  static void SetGroup(MORPLMREOrdering& component, const MORListValMORPLMID& group) {
    MORListPtrMORPLMREStructureRelationShip members(0);
    for (int i = 1; i <= group.Size(); ++i) members.Append(Access::FindNode(component, group[i]));
    for (int i = 1; i <= members.Size(); ++i) members[i]->SetCoRequisites(members);
  }

  Structure s;
  MORListValMORPLMID _relations, _aggregating, _aggregated, _input, _migrationInput;
  MORListValMORPLMID _orderOfComputeOrdering, _orderOfMigration;
  MORListValMORPLMID _chainRelations, _groupInput, _orderOfGroups, _chainGroup, _cycleGroup;
  MORListValMORPLMID _awaitingRelations, _noInput, _awaitingInput, _orderOfAwaiting;
  MORListValMORPLMID _smallGroup, _largeGroup;
  std::map<Work, std::vector<std::pair<MORPLMID, MORPLMID>>> _linked;
};

// Counts the trace lines of the ordering channel while it lives, without allocating.
class TraceLineCounter {
 public:
  explicit TraceLineCounter(bool on) {
    MORTraceControl::SetSink(&TraceLineCounter::Count, &lines);
    MORTraceControl::Enable(mortest::kChannel, on);
  }
  ~TraceLineCounter() {
    MORTraceControl::Enable(mortest::kChannel, false);
    MORTraceControl::SetSink(nullptr, nullptr);
  }
  TraceLineCounter(const TraceLineCounter&) = delete;
  TraceLineCounter& operator=(const TraceLineCounter&) = delete;
  long lines = 0;

 private:
  static void Count(const char*, const char*, void* pLines) { ++*static_cast<long*>(pLines); }
};

struct LoopCase {
  const char* name;
  Work work;
  bool failFromThereOn;
  bool trace;
};

void PrintTo(const LoopCase& c, std::ostream* out) { *out << c.name; }

// The platform keeps the storage of short lists in pools that grow by chunks and never give
// them back. Many lists of every short length, made at once and dropped, leave the pools
// enough free storage that no run below needs a new chunk, which would look like a leak.
void WarmListPools() {
  constexpr int kListsPerLength = 1000;
  std::vector<MORListPtrMORPLMREStructureRelationShip> lists;
  lists.reserve(kListsPerLength);
  for (int length = 2; length <= 32; ++length) {
    lists.clear();
    for (int l = 0; l < kListsPerLength; ++l) {
      lists.emplace_back(0);
      for (int i = 0; i < length; ++i) lists.back().Append(nullptr);
    }
  }
}

long g_pointsTried = 0;
long g_continuedWithSuccess = 0;  // failure points after which the component went on to a 0

class AllocationFailure : public ::testing::TestWithParam<LoopCase> {
 protected:
  static void TearDownTestSuite() {
    std::printf(
        "allocation failure points tried: %ld; the same component went on to a result of "
        "0 after %ld of them\n",
        g_pointsTried, g_continuedWithSuccess);
  }
};

TEST_P(AllocationFailure, ReachesTheCallerAndLeavesNothingBehind) {
  const LoopCase& c = GetParam();
  if (MORPLMREOrdering::_pOrderingComponent != nullptr)
    MORPLMREOrdering::_pOrderingComponent->RemoveOrderingComponent();
  Fixture fixture;
  TraceLineCounter trace(c.trace);
  WarmListPools();

  // A first run warms up what the platform allocates once and keeps (its repository state, the
  // trace registry, the pools of list storage) and gives the reference count of trace lines.
  // The work done twice more on the same component warms up the pools for the longer lists
  // that going on after a failure makes, since every relation is linked again.
  Outcome reference;
  fixture.Run(c.work, reference);
  const long referenceLines = trace.lines;
  for (int again = 0; again < 2; ++again) {
    Outcome ignored;
    fixture.Run(c.work, ignored);
  }
  MORPLMREOrdering::_pOrderingComponent->RemoveOrderingComponent();
  const Outcome expected = Fixture::Expected(c.work);
  for (int r = 0; r < 3; ++r) ASSERT_EQ(reference.results[r], expected.results[r]) << r;
  ASSERT_TRUE(reference.orderAsExpected);
  ASSERT_EQ(c.trace, referenceLines > 0);

  const long kGiveUp = 1000000;
  long continuedWithSuccess = 0;
  long n = 1;
  for (; n < kGiveUp; ++n) {
    const long liveBefore = g_allocator.live;
    Outcome outcome;
    bool reached = false;
    g_allocator.numbered = 0;
    g_allocator.failures = 0;
    g_allocator.failAt = n;
    g_allocator.failFromThereOn = c.failFromThereOn;
    g_allocator.armed = true;
    try {
      fixture.Run(c.work, outcome);
    } catch (const std::bad_alloc&) {
      reached = true;
    }
    g_allocator.armed = false;
    const long failures = g_allocator.failures;
    const bool completed = g_allocator.numbered < n;

    if (completed) {
      EXPECT_FALSE(reached) << "N = " << n;
    } else {
      // The library catches nothing: a failed allocation always reaches the caller.
      ASSERT_TRUE(reached) << "allocation " << n << " failed and the work went on";
      ASSERT_GT(failures, 0) << "N = " << n;
      // A host that goes on with the same component, without removing it, may get failures,
      // but a result of 0 only with a valid order.
      Outcome continued;
      fixture.Run(c.work, continued);
      bool someSuccess = false;
      for (int r = 0; r < 3; ++r) someSuccess = someSuccess || continued.results[r] == 0;
      if (someSuccess) {
        ASSERT_EQ(fixture.OrderProblem(c.work, continued), "")
            << "after allocation " << n << " failed, the same component went on; results "
            << continued.results[0] << ", " << continued.results[1] << ", " << continued.results[2];
        ++continuedWithSuccess;
      }
    }
    if (MORPLMREOrdering::_pOrderingComponent != nullptr)
      MORPLMREOrdering::_pOrderingComponent->RemoveOrderingComponent();
    ASSERT_EQ(g_allocator.live, liveBefore) << "allocations left behind after N = " << n;
    const MORRepository::Audit audit = MORRepository::GetAudit();
    ASSERT_EQ(audit.liveTypeReferences, 0) << "N = " << n;
    ASSERT_EQ(audit.typeReferenceOverReleases, 0) << "N = " << n;

    // A fresh component orders the same structure as the reference run did.
    trace.lines = 0;
    Outcome fresh;
    fixture.Run(c.work, fresh);
    MORPLMREOrdering::_pOrderingComponent->RemoveOrderingComponent();
    for (int r = 0; r < 3; ++r) ASSERT_EQ(fresh.results[r], expected.results[r]) << "N = " << n;
    ASSERT_TRUE(fresh.orderAsExpected) << "N = " << n;
    ASSERT_EQ(trace.lines, referenceLines) << "N = " << n;
    ASSERT_EQ(g_allocator.live, liveBefore) << "N = " << n;

    if (completed) {
      for (int r = 0; r < 3; ++r) EXPECT_EQ(outcome.results[r], expected.results[r]);
      EXPECT_TRUE(outcome.orderAsExpected);
      break;
    }
  }
  ASSERT_LT(n, kGiveUp);
  // The work allocates: a loop that ends at once would prove nothing.
  EXPECT_GT(n, 10);
  // Going on after a failure reaches a result of 0 (the check above is not idle), which also
  // shows that no failure leaves the component refusing calls.
  EXPECT_GT(continuedWithSuccess, 0);
  g_pointsTried += n;
  g_continuedWithSuccess += continuedWithSuccess;
  std::printf("%s: %ld failure points, %ld of them gone on to a result of 0\n", c.name, n,
              continuedWithSuccess);
}

INSTANTIATE_TEST_SUITE_P(
    EveryPoint, AllocationFailure,
    ::testing::Values(
        LoopCase{"ComputeOrderingOneFailure", Work::kComputeOrdering, false, false},
        LoopCase{"ComputeOrderingEveryFailureFromN", Work::kComputeOrdering, true, false},
        LoopCase{"ComputeOrderingTracedOneFailure", Work::kComputeOrdering, false, true},
        LoopCase{"ComputeOrderingTracedEveryFailureFromN", Work::kComputeOrdering, true, true},
        LoopCase{"MigrationOneFailure", Work::kComputeMigrationOrdering, false, false},
        LoopCase{"MigrationEveryFailureFromN", Work::kComputeMigrationOrdering, true, false},
        LoopCase{"MigrationTracedOneFailure", Work::kComputeMigrationOrdering, false, true},
        LoopCase{"MigrationTracedEveryFailureFromN", Work::kComputeMigrationOrdering, true, true},
        LoopCase{"CoRequisiteGroupsOneFailure", Work::kCoRequisiteGroups, false, false},
        LoopCase{"CoRequisiteGroupsEveryFailureFromN", Work::kCoRequisiteGroups, true, false},
        LoopCase{"CoRequisiteGroupsTracedOneFailure", Work::kCoRequisiteGroups, false, true},
        LoopCase{"CoRequisiteGroupsTracedEveryFailureFromN", Work::kCoRequisiteGroups, true, true},
        LoopCase{"AwaitingGroupsOneFailure", Work::kGroupsAwaitingOutsidePrerequisites, false,
                 false},
        LoopCase{"AwaitingGroupsEveryFailureFromN", Work::kGroupsAwaitingOutsidePrerequisites, true,
                 false},
        LoopCase{"AwaitingGroupsTracedOneFailure", Work::kGroupsAwaitingOutsidePrerequisites, false,
                 true},
        LoopCase{"AwaitingGroupsTracedEveryFailureFromN", Work::kGroupsAwaitingOutsidePrerequisites,
                 true, true}),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

// The co-requisite split on its own, for a small group (searched) and a large one (looked up
// in a set), each member with two prerequisites outside the group and 40 in all, so that the
// outside part outgrows the platform's pooled list storage. After a failed allocation at any
// point, every member still divides the group afresh: asked for the outside prerequisites,
// each gives the whole outside part, as if the failed call had never been made.
TEST(AllocationFailureInTheSplit, LeavesEveryMemberUndivided) {
  typedef MORPLMREStructureRelationShip Node;
  typedef MORListPtrMORPLMREStructureRelationShip NodeList;
  WarmListPools();
  for (const int groupSize : {3, 20}) {
    const int outsideCount = 40;
    long n = 1;
    for (; n < 100000; ++n) {
      std::vector<Node> outside(static_cast<size_t>(outsideCount));
      std::vector<Node> group(static_cast<size_t>(groupSize));
      NodeList members(0);
      for (Node& member : group) members.Append(&member);
      NodeList expected(0);
      for (int i = 0; i < groupSize; ++i) {
        NodeList pre(0);
        if (i > 0) pre.Append(&group[static_cast<size_t>(i - 1)]);
        for (int k = i; k < outsideCount; k += groupSize) {
          pre.Append(&outside[static_cast<size_t>(k)]);
          expected.Append(&outside[static_cast<size_t>(k)]);
        }
        group[static_cast<size_t>(i)].SetPreRequisites(pre);
        group[static_cast<size_t>(i)].SetCoRequisites(members);
      }
      NodeList out(0);
      bool reached = false;
      g_allocator.numbered = 0;
      g_allocator.failAt = n;
      g_allocator.failFromThereOn = false;
      g_allocator.armed = true;
      try {
        group[0].GetPreReqsOtherThanCorequisites(out);
      } catch (const std::bad_alloc&) {
        reached = true;
      }
      g_allocator.armed = false;
      if (!reached) {
        EXPECT_EQ(out == expected, 1) << groupSize << " members";
        break;
      }
      for (int i = groupSize - 1; i >= 0; --i) {
        NodeList again(0);
        group[static_cast<size_t>(i)].GetPreReqsOtherThanCorequisites(again);
        ASSERT_EQ(again == expected, 1)
            << "member " << i + 1 << " of " << groupSize << " after allocation " << n << " failed";
      }
    }
    EXPECT_GT(n, 3) << groupSize << " members";
    g_pointsTried += n;
  }
}

// The arena where the component keeps its nodes changes the size of its chunks past a few
// hundred thousand nodes. Every node made, in small chunks and in large ones, is a node of its
// own and keeps what was written to it; removing the component destroys every one, so that
// every allocation is given back: the lists of every 997th node hold more entries than a
// pooled block, on the heap, and a node left undestroyed keeps its list's block.
void MakeAndRemoveNodes() {
  typedef MORPLMREStructureRelationShip Node;
  typedef MORPLMRENodeAccess NodeAccess;
  constexpr int kNodes = 420000;  // beyond the small chunks, into a third large one
  constexpr int kWide = 40;       // entries of a list held on the heap
  mortest::Component component;
  std::vector<Node*> nodes;
  nodes.reserve(kNodes);
  for (int i = 0; i < kNodes; ++i) {
    Node* pNode = Access::FindOrCreateNode(
        *component, MORPLMID(0x5EEDULL, static_cast<unsigned long long>(i) + 1));
    const int entries = i % 997 == 0 ? kWide : 1;
    for (int e = 0; e < entries; ++e) NodeAccess::Append(NodeAccess::PostRequisites(*pNode), pNode);
    nodes.push_back(pNode);
  }
  int misplaced = 0;
  for (int i = 0; i < kNodes; ++i) {
    const Node& node = *nodes[static_cast<size_t>(i)];
    const MORListPtrMORPLMREStructureRelationShip& posts = NodeAccess::PostRequisites(node);
    const bool kept = NodeAccess::InputPLMID(node) ==
                          MORPLMID(0x5EEDULL, static_cast<unsigned long long>(i) + 1) &&
                      posts._size == (i % 997 == 0 ? kWide : 1) &&
                      NodeAccess::At(posts, posts._size) == &node;
    if (!kept) ++misplaced;
  }
  EXPECT_EQ(misplaced, 0);
  EXPECT_EQ(Access::NodeCount(*component), kNodes);
}

TEST(NodeArena, NodesInSmallAndLargeChunksAreDistinctAndAllGivenBack) {
  MORTraceControl::Enable(mortest::kChannel, false);
  MakeAndRemoveNodes();  // the pools' own tables grow once, for good
  const long liveBefore = g_allocator.live;
  MakeAndRemoveNodes();
  EXPECT_EQ(g_allocator.live, liveBefore);
}

}  // namespace
