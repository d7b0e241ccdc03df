// The relations that --break-cycles sets aside: once they are gone, every cycle group is
// acyclic (boost::topological_sort succeeds over the arcs left inside the groups), nothing
// outside the groups is set aside, and the greedy sequence sets aside at most half of a
// group's arcs between different members (each entity it takes has at least as many of its
// remaining arcs running forward as back).
#include <algorithm>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/topological_sort.hpp>
#include <iterator>

#include "AnalysisCases.h"
#include "analysis/CycleBreaking.h"

namespace analysistest {
namespace {

// Checks what BreakCycles sets aside for the groups of `analysis`, which are those of the model.
void ExpectBrokenCycles(const Case& c, const Analysed& a, const plmorder::OrderAnalysis& analysis) {
  const Model m = MakeModel(c);
  const Groups groups = ModelGroups(m);
  const std::vector<uint8_t> setAside =
      plmorder::BreakCycles(*a.structure, *a.graph, analysis, c.migration);
  ASSERT_EQ(setAside.size(), c.lines.size());

  const auto inOneGroup = [&](size_t i) {
    const uint32_t from = m.lineFrom[i], to = m.lineTo[i];
    return from != kNone && groups.groupOf[from] != kNone &&
           groups.groupOf[from] == groups.groupOf[to];
  };
  using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS>;
  Graph left(m.n);
  std::vector<size_t> arcs(groups.members.size(), 0), aside(groups.members.size(), 0);
  for (size_t i = 0; i < c.lines.size(); ++i) {
    if (!inOneGroup(i)) {
      EXPECT_EQ(setAside[i], 0) << "line " << i << " lies in no group\n" << a.text;
      continue;
    }
    const uint32_t g = groups.groupOf[m.lineFrom[i]];
    if (m.lineFrom[i] != m.lineTo[i]) {
      ++arcs[g];
      aside[g] += setAside[i] != 0;
    }
    if (!setAside[i]) boost::add_edge(m.lineFrom[i], m.lineTo[i], left);
  }
  std::vector<Graph::vertex_descriptor> sorted;
  bool acyclic = true;
  try {
    boost::topological_sort(left, std::back_inserter(sorted));
  } catch (const boost::not_a_dag&) {
    acyclic = false;
  }
  EXPECT_TRUE(acyclic) << "a cycle is left inside a group\n" << a.text;
  for (size_t g = 0; g < groups.members.size(); ++g)
    EXPECT_LE(2 * aside[g], arcs[g]) << "group of e" << groups.members[g][0] << "\n" << a.text;
}

// BreakCycles on its own, for the model's groups, and on the groups of a whole analysis.
void ExpectBrokenCycles(const Case& c) {
  SCOPED_TRACE(c.name);
  Analysed a;
  ASSERT_TRUE(Analyse(c, a));
  const Groups groups = ModelGroups(MakeModel(c));
  plmorder::OrderAnalysis modelGroups;
  modelGroups.groupOf.assign(a.structure->names.Size(), kNone);
  for (const std::vector<uint32_t>& members : groups.members) {
    plmorder::CycleGroup group;
    for (uint32_t v : members) {
      modelGroups.groupOf[a.nameOf[v]] = static_cast<uint32_t>(modelGroups.groups.size());
      group.members.push_back(a.nameOf[v]);
    }
    std::sort(group.members.begin(), group.members.end());
    modelGroups.groups.push_back(std::move(group));
  }
  {
    SCOPED_TRACE("the model's groups");
    ExpectBrokenCycles(c, a, modelGroups);
  }
  {
    SCOPED_TRACE("the groups of AnalyzeOrder");
    ExpectBrokenCycles(c, a, a.analysis);
  }
}

class HandDrawnBreaking : public ::testing::TestWithParam<HandDrawn> {};

TEST_P(HandDrawnBreaking, LeavesEveryGroupAcyclic) { ExpectBrokenCycles(GetParam().c); }

INSTANTIATE_TEST_SUITE_P(Cases, HandDrawnBreaking, ::testing::ValuesIn(HandDrawnCases()),
                         HandDrawnName);

TEST(CycleBreaking, EveryArcSetOverThreeEntitiesWithSelfLoops) {
  for (const Case& c : ExhaustiveCases(3, true)) {
    ExpectBrokenCycles(c);
    if (HasFailure()) return;
  }
}

TEST(CycleBreaking, EveryArcSetOverFourEntities) {
  for (const Case& c : ExhaustiveCases(4, false)) {
    ExpectBrokenCycles(c);
    if (HasFailure()) return;
  }
}

TEST(CycleBreaking, SeededRandomStructures) {
  for (int seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    ExpectBrokenCycles(RandomCase(rng, seed));
    if (HasFailure()) return;
  }
}

TEST(CycleBreaking, ManyGroupsInARandomDag) {
  for (int seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    ExpectBrokenCycles(ManyGroupsCase(rng, seed));
    if (HasFailure()) return;
  }
}

// Dense groups, where the choice of the entity with the largest out-degree minus in-degree
// decides how many relations are set aside.
TEST(CycleBreaking, DenseRandomGroups) {
  for (int seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    Case c;
    c.name = "dense seed " + std::to_string(seed);
    c.entities = 3 + static_cast<uint32_t>(rng() % 10);
    const uint32_t lines = c.entities * (2 + static_cast<uint32_t>(rng() % 4));
    for (uint32_t i = 0; i < lines; ++i)
      c.lines.push_back(Line{i, static_cast<uint32_t>(rng() % c.entities),
                             static_cast<uint32_t>(rng() % c.entities)});
    for (uint32_t v = 0; v < c.entities; ++v) c.listed.push_back(v);
    ExpectBrokenCycles(c);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace analysistest
