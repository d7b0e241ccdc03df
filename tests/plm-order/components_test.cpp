// The strongly connected components of the unplaced entities and the cycle groups made of
// them, against boost::strong_components over the same arcs.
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
