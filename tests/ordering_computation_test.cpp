// ComputeOrdering end to end: the lines, the ordered list and the result of every outcome of
// the insertion passes, the loops acting on a failure one iteration later, state left by an
// earlier computation on the same component, the check that every input was placed, and five
// large shapes whose order must respect every relation.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "MOROrderingTestHelpers.h"
#include "MORPLMREOrderingTestAccess.h"
#include "MORTestSupport.h"

namespace {

namespace line = mortest::line;
using mortest::Hex;
using mortest::Node;
typedef MORPLMREOrderingTestAccess Access;
typedef std::vector<std::string> Lines;
typedef std::vector<std::string> Names;

constexpr const char* kReference = "Reference";  // a relation type of nature 2

// A relation from `from` to `to`; of an aggregation type unless `type` says otherwise.
struct Edge {
  const char* from;
  const char* to;
  const char* type = "Proposed Activities";
};

class Computation : public ::testing::Test {
 public:
  Computation() { s.Type(kReference, true, 2); }
  void TearDown() override { EXPECT_TRUE(mortest::TypeReferencesBalanced()); }

  // The relation of that edge, created on first use so that a later computation can list the
  // very same relation again.
  MORPLMID Relation(const Edge& e) {
    const std::string key = std::string(e.from) + ">" + e.to + ":" + e.type;
    auto it = _relations.find(key);
    if (it != _relations.end()) return it->second;
    const MORPLMID id = s.Relation(key, e.from, e.to, e.type);
    _relations.emplace(key, id);
    return id;
  }
  MORListValMORPLMID Relations(const std::vector<Edge>& edges) {
    MORListValMORPLMID list;
    for (const Edge& e : edges) list.Append(Relation(e));
    return list;
  }
  MORListValMORPLMID Inputs(const Names& names) {
    MORListValMORPLMID list;
    for (const std::string& n : names) list.Append(s.Entity(n));
    return list;
  }
  int Compute(const std::vector<Edge>& edges, const Names& inputs) {
    MORListValMORPLMID relations = Relations(edges);
    MORListValMORPLMID in = Inputs(inputs);
    return component->ComputeOrdering(relations, in);
  }
  // What graph building writes for these relations.
  Lines GraphLines(const std::vector<Edge>& edges) {
    Lines lines;
    int position = 0;
    for (const Edge& e : edges) {
      const MORPLMID r = Relation(e);
      lines.insert(lines.end(), {line::Processing(++position), line::kPhysicalId, Hex(r)});
      if (std::string(e.type) == kReference) continue;
      lines.insert(lines.end(), {line::kAggregation, line::kAggregating, Hex(s.Entity(e.from)),
                                 line::kAggregated, Hex(s.Entity(e.to))});
    }
    return lines;
  }
  Node* N(const std::string& name) { return Access::FindOrCreateNode(*component, s.Entity(name)); }
  // The co-requisite list of `name`'s node; an empty name stands for a null entry.
  void SetCo(const std::string& name, const Names& members) {
    MORListPtrMORPLMREStructureRelationShip list(0);
    for (const std::string& m : members) list.Append(m.empty() ? nullptr : N(m));
    N(name)->SetCoRequisites(list);
  }
  void SetPost(const std::string& name, const Names& nodes) {
    MORListPtrMORPLMREStructureRelationShip list(0);
    for (const std::string& m : nodes) list.Append(m.empty() ? nullptr : N(m));
    N(name)->SetPostRequisites(list);
  }
  Names Ordered() { return mortest::Names(Access::OrderedList(*component)); }

  mortest::Structure s;
  mortest::Component component;
  mortest::TraceCapture trace;

 private:
  std::map<std::string, MORPLMID> _relations;
};

// The worked example, line by line.
TEST_F(Computation, ChainInReverseInputOrderIsOrderedByTheSweep) {
  const int result = Compute({{"a", "b"}, {"b", "c"}}, {"c", "b", "a"});
  EXPECT_EQ(result, MORPLMRE_S_OK);
  const MORPLMID ab = Relation({"a", "b"});
  const MORPLMID bc = Relation({"b", "c"});
  const std::string a = Hex(s.Entity("a"));
  const std::string b = Hex(s.Entity("b"));
  const std::string c = Hex(s.Entity("c"));
  EXPECT_EQ(trace.Lines(), (Lines{
                               line::kComputeIn,
                               line::Processing(1),
                               line::kPhysicalId,
                               Hex(ab),
                               line::kAggregation,
                               line::kAggregating,
                               a,
                               line::kAggregated,
                               b,
                               line::Processing(2),
                               line::kPhysicalId,
                               Hex(bc),
                               line::kAggregation,
                               line::kAggregating,
                               b,
                               line::kAggregated,
                               c,
                               line::kInsert,
                               line::kInsert,
                               line::kInsert,
                               line::kInsert,
                               line::kInsert,
                               line::kComputeOut,
                           }));
  EXPECT_EQ(Ordered(), (Names{"a", "b", "c"}));
}

// One computation, after an optional `prepare` (host set-up or earlier computations whose
// lines are not part of the expectation).
struct ComputeCase {
  const char* label;
  void (*prepare)(Computation&);
  std::vector<Edge> relations;
  Names inputs;
  Lines passLines;  // written between graph building and the exit line
  Names ordered;
  int result;
};
void PrintTo(const ComputeCase& c, std::ostream* os) { *os << c.label; }

void EarlierChainOfA(Computation& t) { ASSERT_EQ(t.Compute({{"a", "b"}}, {"a"}), 0); }

const ComputeCase kComputeCases[] = {
    {"EmptyRelations", nullptr, {}, {"x", "y"}, {line::kNoComposition}, {}, MORPLMRE_S_FALSE},
    {"NoAggregationRelation",
     nullptr,
     {{"a", "b", kReference}, {"b", "c", kReference}},
     {"a", "b"},
     {line::kNoComposition},
     {},
     MORPLMRE_S_FALSE},
    {"NoAggregationRelationLeavesEarlierListUntouched",
     EarlierChainOfA,
     {{"c", "d", kReference}},
     {"c"},
     {line::kNoComposition},
     {"a"},
     MORPLMRE_S_FALSE},
    {"EmptyInput", nullptr, {{"a", "b"}}, {}, {}, {}, 0},
    {"ChainInInputOrder",
     nullptr,
     {{"a", "b"}, {"b", "c"}},
     {"a", "b", "c"},
     {line::kInsert, line::kInsert, line::kInsert},
     {"a", "b", "c"},
     0},
    {"ChainInReverseInputOrder",
     nullptr,
     {{"a", "b"}, {"b", "c"}},
     {"c", "b", "a"},
     {line::kInsert, line::kInsert, line::kInsert, line::kInsert, line::kInsert},
     {"a", "b", "c"},
     0},
    // b is offered by the sweep at a (appended) and again at c (already added).
    {"SharedPartAfterBothParents",
     nullptr,
     {{"a", "b"}, {"c", "b"}},
     {"b", "a", "c"},
     {line::kInsert, line::kInsert, line::kInsert, line::kInsert, line::kInsert},
     {"a", "c", "b"},
     0},
    {"InputShorterThanTheStructure", nullptr, {{"a", "b"}}, {"a"}, {line::kInsert}, {"a"}, 0},
    {"PrerequisiteNotInInput",
     nullptr,
     {{"a", "b"}},
     {"b"},
     {line::kInsert, line::kSize},
     {},
     MORPLMRE_E_FAIL},
    {"MutualAggregation",
     nullptr,
     {{"a", "b"}, {"b", "a"}},
     {"a", "b"},
     {line::kInsert, line::kInsert, line::kSize},
     {},
     MORPLMRE_E_FAIL},
    // The failure of x is acted on at the head of the next iteration: a is never offered.
    {"FirstPassFailsBeforeTheLastPosition",
     nullptr,
     {{"a", "b"}},
     {"x", "a"},
     {line::kInsert, line::kInsertFailed, line::kFirstCallFailed, line::kSize},
     {},
     MORPLMRE_E_FAIL},
    {"FirstPassFailsAtTheLastPosition",
     nullptr,
     {{"a", "b"}},
     {"a", "x"},
     {line::kInsert, line::kInsert, line::kFirstCallFailed, line::kSize},
     {"a"},
     MORPLMRE_E_FAIL},
    {"FirstPassFailsWithSizesAgreeing",
     EarlierChainOfA,
     {{"a", "b"}},
     {"x"},
     {line::kInsert, line::kFirstCallFailed},
     {"a"},
     MORPLMRE_E_FAIL},
    // b's group [b, null] fails after appending b, while c follows a in the list.
    {"SweepFailsWithEntriesLeft",
     [](Computation& t) {
       t.SetCo("b", {"b", ""});
     },
     {{"a", "c"}, {"a", "b"}},
     {"c", "a"},
     {line::kInsert, line::kInsert, line::kInsert, line::kInsert, line::kCoreq, line::kCoreq,
      line::kCoreqFailed, line::kPostReqsFailed, line::kSize},
     {"a", "c", "b"},
     MORPLMRE_E_FAIL},
    // b's group [a, null] fails without appending, while a is the last entry of the list.
    {"SweepFailsAtTheLastEntry",
     [](Computation& t) {
       t.SetCo("b", {"a", ""});
     },
     {{"a", "b"}, {"y", "z"}},
     {"a", "z"},
     {line::kInsert, line::kInsert, line::kInsert, line::kCoreq, line::kCoreq, line::kCoreqFailed,
      line::kSize},
     {"a"},
     MORPLMRE_E_FAIL},
    // A null entry among a's post-requisites is skipped; b, put there by the host, is swept in.
    {"SweepSkipsANullPostRequisite",
     [](Computation& t) {
       t.SetPost("a", {"", "b"});
     },
     {{"a", "c"}},
     {"c", "a"},
     {line::kInsert, line::kInsert, line::kInsert, line::kInsert, line::kSize},
     {"a", "b", "c"},
     MORPLMRE_E_FAIL},
    {"PostRequisitesOutsideTheInput",
     nullptr,
     {{"a", "b"}, {"a", "c"}, {"x", "y"}},
     {"a", "y"},
     {line::kInsert, line::kInsert, line::kInsert, line::kInsert, line::kSize},
     {"a", "b", "c"},
     MORPLMRE_E_FAIL},
    {"EntriesOfAnEarlierComputationCount",
     EarlierChainOfA,
     {{"c", "d"}},
     {"c", "d"},
     {line::kInsert, line::kInsert, line::kSize},
     {"a", "c", "d"},
     MORPLMRE_E_FAIL},
    // The sweep starts at position 1 and walks what the earlier computation left.
    {"SweepWalksEntriesOfAnEarlierComputation",
     [](Computation& t) {
       ASSERT_EQ(t.Compute({{"a", "b"}, {"b", "c"}}, {"a"}), 0);
     },
     {{"x", "y"}},
     {"c", "y"},
     {line::kInsert, line::kInsert, line::kInsert, line::kInsert, line::kSize},
     {"a", "b", "c"},
     MORPLMRE_E_FAIL},
    {"SecondIdenticalCall",
     [](Computation& t) {
       ASSERT_EQ(t.Compute({{"a", "b"}, {"b", "c"}}, {"c", "b", "a"}), 0);
     },
     {{"a", "b"}, {"b", "c"}},
     {"c", "b", "a"},
     {line::kInsert, line::kInsert, line::kInsert},
     {"a", "b", "c"},
     0},
    // x's prerequisite b was not added when the earlier computation tested x; this one adds b
    // and links c, which is never ordered.
    {"PrerequisiteLinkedByALaterComputation",
     [](Computation& t) {
       ASSERT_EQ(t.Compute({{"a", "x"}, {"b", "x"}}, {"a", "x"}), MORPLMRE_E_FAIL);
     },
     {{"c", "x"}},
     {"b", "x"},
     {line::kInsert, line::kInsert, line::kNotEveryInput},
     {"a", "b"},
     MORPLMRE_E_FAIL},
    // The counts agree while d was never ordered: b, outside the input, stands in for it.
    {"InputMissingWhileSizesAgree",
     nullptr,
     {{"a", "b"}, {"c", "d"}},
     {"a", "d"},
     {line::kInsert, line::kInsert, line::kInsert, line::kNotEveryInput},
     {"a", "b"},
     MORPLMRE_E_FAIL},
    {"InputMissingWhileSizesAgreeAfterAGroup",
     [](Computation& t) { t.SetCo("b", {"b"}); },
     {{"a", "b"}, {"c", "d"}},
     {"a", "d"},
     {line::kInsert, line::kInsert, line::kInsert, line::kCoreq, line::kNotEveryInput},
     {"a", "b"},
     MORPLMRE_E_FAIL},
    // The host marked c's node as added; c itself was never ordered.
    {"InputMissingWhileItsNodeIsMarked",
     [](Computation& t) { t.N("c")->SetAlreadyAdded(); },
     {{"a", "b"}, {"a", "c"}},
     {"a", "c"},
     {line::kInsert, line::kInsert, line::kInsert, line::kInsert, line::kNotEveryInput},
     {"a", "b"},
     MORPLMRE_E_FAIL},
    {"EarlierEntriesStandInForAnInput",
     EarlierChainOfA,
     {{"x", "y"}},
     {"y"},
     {line::kInsert, line::kNotEveryInput},
     {"a"},
     MORPLMRE_E_FAIL},
    // A repeated input counts twice: b, swept in, makes up for it.
    {"RepeatedInputCountedTwice",
     nullptr,
     {{"a", "b"}},
     {"a", "a"},
     {line::kInsert, line::kInsert, line::kInsert},
     {"a", "b"},
     0},
    {"RepeatedInputFailsTheSizeCheck",
     nullptr,
     {{"a", "b"}},
     {"a", "b", "b"},
     {line::kInsert, line::kInsert, line::kInsert, line::kInsert, line::kSize},
     {"a", "b"},
     MORPLMRE_E_FAIL},
};

class ComputeCases : public Computation, public ::testing::WithParamInterface<ComputeCase> {};

TEST_P(ComputeCases, LinesOrderAndResult) {
  const ComputeCase& c = GetParam();
  if (c.prepare != nullptr) c.prepare(*this);
  if (HasFatalFailure()) return;
  trace.Clear();

  const int result = Compute(c.relations, c.inputs);

  Lines expected = {line::kComputeIn};
  const Lines graph = GraphLines(c.relations);
  expected.insert(expected.end(), graph.begin(), graph.end());
  expected.insert(expected.end(), c.passLines.begin(), c.passLines.end());
  expected.push_back(line::kComputeOut);
  EXPECT_EQ(trace.Lines(), expected);
  EXPECT_EQ(Ordered(), c.ordered);
  EXPECT_EQ(result, c.result);
}

INSTANTIATE_TEST_SUITE_P(EveryOutcome, ComputeCases, ::testing::ValuesIn(kComputeCases),
                         [](const ::testing::TestParamInfo<ComputeCase>& info) {
                           return std::string(info.param.label);
                         });

// Large structures, trace off: every input placed once and every aggregating entity before
// the entities it aggregates.
constexpr int kRelations = 100000;

struct Shape {
  const char* label;
  // Fills the relations as pairs of entity indices and the input order; returns the number of
  // entities.
  int (*make)(std::vector<std::pair<int, int>>& edges, std::vector<int>& input);
};
void PrintTo(const Shape& c, std::ostream* os) { *os << c.label; }

std::vector<int> Reversed(int count) {
  std::vector<int> order(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = count - 1 - i;
  return order;
}

const Shape kShapes[] = {
    {"Chain",
     [](std::vector<std::pair<int, int>>& edges, std::vector<int>& input) {
       for (int i = 0; i < kRelations; ++i) edges.emplace_back(i, i + 1);
       input = Reversed(kRelations + 1);
       return kRelations + 1;
     }},
    {"WideRoot",
     [](std::vector<std::pair<int, int>>& edges, std::vector<int>& input) {
       for (int i = 1; i <= kRelations; ++i) edges.emplace_back(0, i);
       input = Reversed(kRelations + 1);  // the children first, the root last
       return kRelations + 1;
     }},
    {"SharedPart",
     [](std::vector<std::pair<int, int>>& edges, std::vector<int>& input) {
       for (int i = 1; i <= kRelations; ++i) edges.emplace_back(i, 0);
       for (int i = 0; i <= kRelations; ++i) input.push_back(i);  // the part first
       return kRelations + 1;
     }},
    {"RandomDag",
     [](std::vector<std::pair<int, int>>& edges, std::vector<int>& input) {
       const int kEntities = 20000;
       std::mt19937 random(20240611u);
       std::vector<int> rank(kEntities);
       for (int i = 0; i < kEntities; ++i) rank[static_cast<size_t>(i)] = i;
       std::shuffle(rank.begin(), rank.end(), random);
       std::vector<char> used(kEntities, 0);
       while (static_cast<int>(edges.size()) < kRelations) {
         const int u = static_cast<int>(random() % kEntities);
         const int v = static_cast<int>(random() % kEntities);
         if (u == v) continue;
         if (rank[static_cast<size_t>(u)] < rank[static_cast<size_t>(v)])
           edges.emplace_back(u, v);
         else
           edges.emplace_back(v, u);
         used[static_cast<size_t>(u)] = used[static_cast<size_t>(v)] = 1;
       }
       for (int i = 0; i < kEntities; ++i)
         if (used[static_cast<size_t>(i)]) input.push_back(i);
       std::shuffle(input.begin(), input.end(), random);
       return kEntities;
     }},
    {"TreeOfFanOutEight",
     [](std::vector<std::pair<int, int>>& edges, std::vector<int>& input) {
       for (int i = 1; i <= kRelations; ++i) edges.emplace_back((i - 1) / 8, i);
       input = Reversed(kRelations + 1);  // the leaves first
       return kRelations + 1;
     }},
};

struct IdHash {
  size_t operator()(const MORPLMID& id) const { return static_cast<size_t>(id.Hash()); }
};

class Shapes : public ::testing::TestWithParam<Shape> {};

TEST_P(Shapes, EveryInputPlacedOnceAfterItsAggregatingEntities) {
  MORRepository::Reset();
  MORTraceControl::Enable(mortest::kChannel, false);
  std::vector<std::pair<int, int>> edges;
  std::vector<int> input;
  const int entityCount = GetParam().make(edges, input);
  ASSERT_EQ(static_cast<int>(edges.size()), kRelations);

  MORRepository::Reserve(static_cast<size_t>(entityCount + kRelations), edges.size());
  const int part = MORRepository::DeclareType("Part", false, 0);
  const int proposed = MORRepository::FindType("Proposed Activities");
  std::vector<MORPLMID> entities;
  for (int i = 0; i < entityCount; ++i) entities.push_back(MORRepository::CreateObject(part));
  MORListValMORPLMID relations;
  relations.Reserve(kRelations);
  for (const auto& e : edges)
    relations.Append(MORRepository::CreateRelation(proposed, entities[static_cast<size_t>(e.first)],
                                                   entities[static_cast<size_t>(e.second)]));
  MORListValMORPLMID inputs;
  inputs.Reserve(static_cast<int>(input.size()));
  for (int i : input) inputs.Append(entities[static_cast<size_t>(i)]);

  mortest::Component component;
  EXPECT_EQ(component->ComputeOrdering(relations, inputs), MORPLMRE_S_OK);

  const MORListValMORPLMID& ordered = Access::OrderedList(*component);
  ASSERT_EQ(ordered.Size(), inputs.Size());
  std::unordered_map<MORPLMID, int, IdHash> position;
  position.reserve(static_cast<size_t>(ordered.Size()));
  for (int k = 1; k <= ordered.Size(); ++k)
    ASSERT_TRUE(position.emplace(ordered[k], k).second) << "placed twice at " << k;
  for (int j = 1; j <= inputs.Size(); ++j)
    ASSERT_EQ(position.count(inputs[j]), 1u) << "input " << j << " not placed";
  int violations = 0;
  for (const auto& e : edges)
    violations += position[entities[static_cast<size_t>(e.first)]] >=
                  position[entities[static_cast<size_t>(e.second)]];
  EXPECT_EQ(violations, 0);
  EXPECT_TRUE(mortest::TypeReferencesBalanced());
}

INSTANTIATE_TEST_SUITE_P(HundredThousandRelations, Shapes, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
