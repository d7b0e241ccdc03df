// The relations that --break-cycles sets aside: once they are gone, every cycle group is
// acyclic (boost::topological_sort succeeds over the arcs left inside the groups), nothing
// outside the groups is set aside, and the greedy sequence sets aside at most half of a
// group's arcs between different members (each entity it takes has at least as many of its
// remaining arcs running forward as back). Steered, no kept relation is set aside unless the
// kept ones close a cycle, which is then reported, and a relation cut first goes before others.
#include <algorithm>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/topological_sort.hpp>
#include <iterator>

#include "AnalysisCases.h"
#include "analysis/CycleBreaking.h"

namespace analysistest {
namespace {

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS>;
using plmorder::Steer;

bool IsAcyclic(const Graph& g) {
  std::vector<Graph::vertex_descriptor> sorted;
  try {
    boost::topological_sort(g, std::back_inserter(sorted));
  } catch (const boost::not_a_dag&) {
    return false;
  }
  return true;
}

// Whether rel line i links two members of one group of the model.
bool InOneGroup(const Model& m, const Groups& groups, size_t i) {
  const uint32_t from = m.lineFrom[i], to = m.lineTo[i];
  return from != kNone && groups.groupOf[from] != kNone &&
         groups.groupOf[from] == groups.groupOf[to];
}

// The model's groups as an analysis, all that BreakCycles and FindKeptCycle read.
plmorder::OrderAnalysis ModelAnalysis(const Analysed& a, const Groups& groups) {
  plmorder::OrderAnalysis analysis;
  analysis.groupOf.assign(a.structure->names.Size(), kNone);
  for (const std::vector<uint32_t>& members : groups.members) {
    plmorder::CycleGroup group;
    for (uint32_t v : members) {
      analysis.groupOf[a.nameOf[v]] = static_cast<uint32_t>(analysis.groups.size());
      group.members.push_back(a.nameOf[v]);
    }
    std::sort(group.members.begin(), group.members.end());
    analysis.groups.push_back(std::move(group));
  }
  return analysis;
}

// Checks what BreakCycles sets aside for the groups of `analysis`, which are those of the
// model, steered by `pSteer`: no kept line is set aside. Without steering, at most half of a
// group's arcs between different members are.
void ExpectBrokenCycles(const Case& c, const Analysed& a, const plmorder::OrderAnalysis& analysis,
                        const std::vector<Steer>* pSteer = nullptr) {
  const Model m = MakeModel(c);
  const Groups groups = ModelGroups(m);
  const std::vector<uint8_t> setAside =
      plmorder::BreakCycles(*a.structure, *a.graph, analysis, c.migration, pSteer);
  ASSERT_EQ(setAside.size(), c.lines.size());

  Graph left(m.n);
  std::vector<size_t> arcs(groups.members.size(), 0), aside(groups.members.size(), 0);
  for (size_t i = 0; i < c.lines.size(); ++i) {
    if (pSteer != nullptr && (*pSteer)[i] == Steer::kKeep) {
      EXPECT_EQ(setAside[i], 0) << "line " << i << " is kept\n" << a.text;
    }
    if (!InOneGroup(m, groups, i)) {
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
  EXPECT_TRUE(IsAcyclic(left)) << "a cycle is left inside a group\n" << a.text;
  if (pSteer != nullptr) return;
  for (size_t g = 0; g < groups.members.size(); ++g)
    EXPECT_LE(2 * aside[g], arcs[g]) << "group of e" << groups.members[g][0] << "\n" << a.text;
}

// BreakCycles on its own, for the model's groups, and on the groups of a whole analysis.
void ExpectBrokenCycles(const Case& c) {
  SCOPED_TRACE(c.name);
  Analysed a;
  ASSERT_TRUE(Analyse(c, a));
  {
    SCOPED_TRACE("the model's groups");
    ExpectBrokenCycles(c, a, ModelAnalysis(a, ModelGroups(MakeModel(c))));
  }
  {
    SCOPED_TRACE("the groups of AnalyzeOrder");
    ExpectBrokenCycles(c, a, a.analysis);
  }
}

// Steered breaking: FindKeptCycle finds a cycle exactly when the kept lines' arcs inside the
// groups have one (boost::topological_sort fails on them), and it is a closed walk whose every
// step a kept line links; when there is none, BreakCycles sets no kept line aside and leaves
// every group acyclic.
void ExpectSteeredBreaking(const Case& c, const std::vector<Steer>& steer) {
  SCOPED_TRACE(c.name);
  Analysed a;
  ASSERT_TRUE(Analyse(c, a));
  const Model m = MakeModel(c);
  const Groups groups = ModelGroups(m);
  Graph keptArcs(m.n);
  for (size_t i = 0; i < c.lines.size(); ++i)
    if (steer[i] == Steer::kKeep && InOneGroup(m, groups, i))
      boost::add_edge(m.lineFrom[i], m.lineTo[i], keptArcs);
  const bool keptAcyclic = IsAcyclic(keptArcs);
  const plmorder::OrderAnalysis model = ModelAnalysis(a, groups);
  const plmorder::OrderAnalysis* const analyses[] = {&model, &a.analysis};
  for (const plmorder::OrderAnalysis* pAnalysis : analyses) {
    SCOPED_TRACE(pAnalysis == &model ? "the model's groups" : "the groups of AnalyzeOrder");
    const plmorder::KeptCycle kept =
        plmorder::FindKeptCycle(*a.structure, *pAnalysis, c.migration, steer);
    EXPECT_EQ(kept.cycle.empty(), keptAcyclic) << a.text;
    if (kept.cycle.empty()) {
      ExpectBrokenCycles(c, a, *pAnalysis, &steer);
      continue;
    }
    ASSERT_GE(kept.cycle.size(), 2u);
    EXPECT_EQ(kept.cycle.front(), kept.cycle.back());
    ASSERT_EQ(kept.lines.size(), kept.cycle.size() - 1);
    for (size_t k = 0; k + 1 < kept.cycle.size(); ++k) {
      const uint32_t line = kept.lines[k];
      ASSERT_LT(line, c.lines.size()) << "step " << k;
      EXPECT_EQ(steer[line], Steer::kKeep) << "line " << line;
      EXPECT_EQ(m.lineFrom[line], a.entityOf[kept.cycle[k]]) << "line " << line;
      EXPECT_EQ(m.lineTo[line], a.entityOf[kept.cycle[k + 1]]) << "line " << line;
      EXPECT_NE(groups.groupOf[a.entityOf[kept.cycle[k]]], kNone);
    }
  }
}

// Each line kept with probability 1/`keepOneIn`, else cut first with probability 1/4.
std::vector<Steer> RandomSteer(size_t lines, std::mt19937& rng, uint32_t keepOneIn) {
  std::vector<Steer> steer(lines, Steer::kFree);
  for (Steer& s : steer) {
    if (rng() % keepOneIn == 0) {
      s = Steer::kKeep;
    } else if (rng() % 4 == 0) {
      s = Steer::kCutFirst;
    }
  }
  return steer;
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

// Up to a dozen entities with two to five relations each.
Case DenseCase(std::mt19937& rng, int seed) {
  Case c;
  c.name = "dense seed " + std::to_string(seed);
  c.entities = 3 + static_cast<uint32_t>(rng() % 10);
  const uint32_t lines = c.entities * (2 + static_cast<uint32_t>(rng() % 4));
  for (uint32_t i = 0; i < lines; ++i)
    c.lines.push_back(Line{i, static_cast<uint32_t>(rng() % c.entities),
                           static_cast<uint32_t>(rng() % c.entities)});
  for (uint32_t v = 0; v < c.entities; ++v) c.listed.push_back(v);
  return c;
}

// Dense groups, where the choice of the entity with the largest out-degree minus in-degree
// decides how many relations are set aside.
TEST(CycleBreaking, DenseRandomGroups) {
  for (int seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    ExpectBrokenCycles(DenseCase(rng, seed));
    if (HasFailure()) return;
  }
}

TEST(SteeredBreaking, SeededRandomStructures) {
  for (int seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    const Case c = RandomCase(rng, seed);
    ExpectSteeredBreaking(c, RandomSteer(c.lines.size(), rng, 6));
    if (HasFailure()) return;
  }
}

TEST(SteeredBreaking, DenseGroupsWithFewKeptLines) {
  for (int seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    const Case c = DenseCase(rng, seed);
    ExpectSteeredBreaking(c, RandomSteer(c.lines.size(), rng, 2 * c.entities));
    if (HasFailure()) return;
  }
}

TEST(SteeredBreaking, ManyGroupsInARandomDag) {
  for (int seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    const Case c = ManyGroupsCase(rng, seed);
    // Self-loops kept would close a kept cycle in nearly every case.
    std::vector<Steer> steer = RandomSteer(c.lines.size(), rng, 12);
    for (size_t i = 0; i < c.lines.size(); ++i)
      if (c.lines[i].from == c.lines[i].to && steer[i] == Steer::kKeep) steer[i] = Steer::kFree;
    ExpectSteeredBreaking(c, steer);
    if (HasFailure()) return;
  }
}

// A two-cycle broken either way: the steering decides which of its two relations goes, whatever
// the greedy order would choose by itself.
TEST(SteeredBreaking, TheSteeringDecidesATwoCycle) {
  const Case c{"two-cycle", 2, {Line{0, 0, 1}, Line{1, 1, 0}}, {0, 1}, {}};
  struct Want {
    std::vector<Steer> steer;
    std::vector<uint8_t> setAside;
  };
  const Want wants[] = {
      {{Steer::kCutFirst, Steer::kFree}, {1, 0}}, {{Steer::kFree, Steer::kCutFirst}, {0, 1}},
      {{Steer::kKeep, Steer::kFree}, {0, 1}},     {{Steer::kFree, Steer::kKeep}, {1, 0}},
      {{Steer::kKeep, Steer::kCutFirst}, {0, 1}}, {{Steer::kCutFirst, Steer::kKeep}, {1, 0}},
  };
  Analysed a;
  ASSERT_TRUE(Analyse(c, a));
  for (const Want& want : wants) {
    EXPECT_EQ(plmorder::BreakCycles(*a.structure, *a.graph, a.analysis, false, &want.steer),
              want.setAside)
        << "steer " << static_cast<int>(want.steer[0]) << ' ' << static_cast<int>(want.steer[1]);
    EXPECT_TRUE(plmorder::FindKeptCycle(*a.structure, a.analysis, false, want.steer).cycle.empty());
  }
  const std::vector<Steer> both{Steer::kKeep, Steer::kKeep};
  EXPECT_EQ(plmorder::FindKeptCycle(*a.structure, a.analysis, false, both).lines.size(), 2u);
}

}  // namespace
}  // namespace analysistest
