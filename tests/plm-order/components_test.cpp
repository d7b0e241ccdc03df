// The strongly connected components: StronglyConnected on its own over any set of entities,
// and those of the unplaced entities with the cycle groups made of them in a whole analysis,
// against boost::strong_components over the same arcs.
#include "analysis/Components.h"

#include <algorithm>

#include "AnalysisCases.h"

namespace analysistest {
namespace {

// Per entity number: the smallest entity of its component, kNone when it is not unplaced.
// Two labellings of the same partition give the same vector.
std::vector<uint32_t> Canonical(const std::vector<uint32_t>& component, uint32_t n) {
  std::vector<uint32_t> smallest(n, kNone), label(n, kNone);
  std::vector<uint32_t> seen;
  for (uint32_t v = 0; v < n; ++v) {
    if (component[v] == kNone) continue;
    auto it = std::find(seen.begin(), seen.end(), component[v]);
    if (it == seen.end()) {
      seen.push_back(component[v]);
      smallest[seen.size() - 1] = v;
      it = seen.end() - 1;
    }
    label[v] = smallest[it - seen.begin()];
  }
  return label;
}

void ExpectComponentsAndGroups(const Case& c) {
  SCOPED_TRACE(c.name);
  Analysed a;
  ASSERT_TRUE(Analyse(c, a));
  const Model m = MakeModel(c);
  const plmorder::OrderAnalysis& r = a.analysis;
  const uint32_t names = a.structure->names.Size();
  ASSERT_EQ(r.component.size(), names);
  ASSERT_EQ(r.groupOf.size(), names);
  ASSERT_EQ(r.state.size(), names);

  // Relations and entities without a node or already placed belong to no component.
  std::vector<uint32_t> got(m.n, kNone);
  for (uint32_t x = 0; x < names; ++x) {
    const uint32_t v = a.entityOf[x];
    if (v == kNone || !m.unplaced[v]) {
      EXPECT_EQ(r.component[x], kNone) << "name " << x;
    } else {
      got[v] = r.component[x];
      EXPECT_NE(got[v], kNone) << "unplaced entity e" << v;
    }
  }
  EXPECT_EQ(Canonical(got, m.n), Canonical(BoostComponents(m), m.n)) << a.text;

  // The groups: the components of more than one entity or with a self-loop.
  const Groups expected = ModelGroups(m);
  std::vector<std::vector<uint32_t>> groups;
  for (size_t g = 0; g < r.groups.size(); ++g) {
    const std::vector<uint32_t>& members = r.groups[g].members;
    EXPECT_TRUE(std::is_sorted(members.begin(), members.end())) << "group " << g;
    std::vector<uint32_t> entities;
    for (uint32_t x : members) {
      entities.push_back(a.entityOf[x]);
      EXPECT_EQ(r.groupOf[x], g);
    }
    std::sort(entities.begin(), entities.end());
    groups.push_back(entities);
  }
  std::sort(groups.begin(), groups.end());
  std::vector<std::vector<uint32_t>> expectedGroups = expected.members;
  std::sort(expectedGroups.begin(), expectedGroups.end());
  EXPECT_EQ(groups, expectedGroups) << a.text;
  for (uint32_t x = 0; x < names; ++x) {
    const uint32_t v = a.entityOf[x];
    const bool inGroup = v != kNone && expected.groupOf[v] != kNone;
    EXPECT_EQ(r.OnCycle(x), inGroup) << "name " << x;
    if (!inGroup) {
      EXPECT_EQ(r.groupOf[x], kNone) << "name " << x;
    }
  }

  // Without the group sets, the same components and groups.
  const plmorder::OrderAnalysis skipped =
      plmorder::AnalyzeOrder(*a.structure, *a.graph, a.order, plmorder::GroupSetCount::kSkip);
  EXPECT_EQ(skipped.component, r.component);
  EXPECT_EQ(skipped.groupOf, r.groupOf);
  ASSERT_EQ(skipped.groups.size(), r.groups.size());
  for (size_t g = 0; g < r.groups.size(); ++g)
    EXPECT_EQ(skipped.groups[g].members, r.groups[g].members) << "group " << g;
}

// StronglyConnected over `members` (per entity number) of the case's graph.
void ExpectStronglyConnected(const Case& c, const std::vector<uint8_t>& members) {
  SCOPED_TRACE(c.name);
  Analysed a;
  ASSERT_TRUE(Analyse(c, a, false));
  Model m = MakeModel(c);
  SetMembers(m, a, members);
  const std::vector<uint8_t> member = PerName(a, members);
  std::vector<uint32_t> sccOf, roots, sizes;
  const uint32_t count = plmorder::StronglyConnected(*a.graph, member, sccOf, roots, sizes);
  const uint32_t names = a.structure->names.Size();
  ASSERT_EQ(sccOf.size(), names);
  ASSERT_EQ(roots.size(), count);
  ASSERT_EQ(sizes.size(), count);

  std::vector<uint32_t> got(m.n, kNone);
  std::vector<uint32_t> counted(count, 0);
  for (uint32_t x = 0; x < names; ++x) {
    if (!member[x]) {
      EXPECT_EQ(sccOf[x], kNone) << "name " << x;
      continue;
    }
    ASSERT_LT(sccOf[x], count) << "name " << x;
    got[a.entityOf[x]] = sccOf[x];
    ++counted[sccOf[x]];
  }
  const std::vector<uint32_t> expected = Canonical(BoostComponents(m), m.n);
  EXPECT_EQ(Canonical(got, m.n), expected) << a.text;
  EXPECT_EQ(counted, sizes);
  for (uint32_t k = 0; k < count; ++k) EXPECT_EQ(sccOf[roots[k]], k) << "root of " << k;
  // Components come sinks first: an arc between two of them runs to the lower number, which
  // is what the group sets rely on to visit them in topological order.
  for (uint32_t x = 0; x < names; ++x) {
    if (!member[x]) continue;
    for (uint32_t y : a.graph->Post(x))
      if (member[y] && sccOf[y] != sccOf[x]) {
        EXPECT_LT(sccOf[y], sccOf[x]) << a.text;
      }
  }
}

TEST(StronglyConnected, EveryArcSetOverThreeEntitiesAndEverySetOfMembers) {
  for (const Case& c : ExhaustiveCases(3, true)) {
    if (!c.order.empty()) continue;
    for (uint32_t mask = 0; mask < 8; ++mask) {
      std::vector<uint8_t> members(3);
      for (uint32_t v = 0; v < 3; ++v) members[v] = (mask >> v) & 1;
      ExpectStronglyConnected(c, members);
    }
    if (HasFailure()) return;
  }
}

TEST(StronglyConnected, SeededRandomGraphsAndMembers) {
  for (int seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    const Case c = RandomCase(rng, seed);
    ExpectStronglyConnected(c, RandomMembers(c.entities, rng));
    ExpectStronglyConnected(c, std::vector<uint8_t>(c.entities, 1));
    if (HasFailure()) return;
  }
}

TEST(StronglyConnected, ManyComponentsInARandomDag) {
  for (int seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    const Case c = ManyGroupsCase(rng, seed);
    ExpectStronglyConnected(c, RandomMembers(c.entities, rng));
    if (HasFailure()) return;
  }
}

class HandDrawnComponents : public ::testing::TestWithParam<HandDrawn> {};

TEST_P(HandDrawnComponents, EqualBoostStrongComponents) {
  ExpectComponentsAndGroups(GetParam().c);
  Analysed a;
  ASSERT_TRUE(Analyse(GetParam().c, a));
  EXPECT_EQ(a.analysis.groups.size(), GetParam().groups);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandDrawnComponents, ::testing::ValuesIn(HandDrawnCases()),
                         HandDrawnName);

TEST(Components, EveryArcSetOverThreeEntitiesWithSelfLoops) {
  for (const Case& c : ExhaustiveCases(3, true)) {
    ExpectComponentsAndGroups(c);
    if (HasFailure()) return;
  }
}

TEST(Components, EveryArcSetOverFourEntities) {
  for (const Case& c : ExhaustiveCases(4, false)) {
    ExpectComponentsAndGroups(c);
    if (HasFailure()) return;
  }
}

TEST(Components, SeededRandomStructures) {
  for (int seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    ExpectComponentsAndGroups(RandomCase(rng, seed));
    if (HasFailure()) return;
  }
}

TEST(Components, ManyGroupsInARandomDag) {
  for (int seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    ExpectComponentsAndGroups(ManyGroupsCase(rng, seed));
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace analysistest
