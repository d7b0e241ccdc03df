// The sets of cycle groups behind which each unplaced entity waits, and how many entities to
// order wait behind each group, against brute-force reachability over the arcs between
// unplaced entities.
#include <algorithm>
#include <set>

#include "AnalysisCases.h"

namespace analysistest {
namespace {

// The groups of set `set`: its own group and, recursively, those of the sets it takes in.
void CollectSet(const plmorder::OrderAnalysis& r, uint32_t set, std::set<uint32_t>& groups,
                std::vector<uint8_t>& visited) {
  ASSERT_LT(set, r.setGroup.size());
  ASSERT_EQ(r.setWithStart.size(), r.setGroup.size() + 1);
  if (visited[set]) return;
  visited[set] = 1;
  if (r.setGroup[set] != kNone) groups.insert(r.setGroup[set]);
  for (uint32_t i = r.setWithStart[set]; i < r.setWithStart[set + 1]; ++i) {
    ASSERT_LT(i, r.setWith.size());
    // The sets taken in come before it, so the description has no loop.
    EXPECT_LT(r.setWith[i], set);
    CollectSet(r, r.setWith[i], groups, visited);
  }
}

void ExpectGroupSets(const Case& c) {
  SCOPED_TRACE(c.name);
  Analysed a;
  ASSERT_TRUE(Analyse(c, a));
  const Model m = MakeModel(c);
  const Groups groups = ModelGroups(m);
  const std::vector<std::vector<uint8_t>> reach = Reachability(m);
  const plmorder::OrderAnalysis& r = a.analysis;
  ASSERT_EQ(r.groups.size(), groups.members.size()) << a.text;

  // The analysis's group index of each model group, through its first member.
  std::vector<uint32_t> indexOf(groups.members.size(), kNone);
  for (size_t g = 0; g < r.groups.size(); ++g) {
    ASSERT_FALSE(r.groups[g].members.empty());
    const uint32_t modelGroup = groups.groupOf[a.entityOf[r.groups[g].members[0]]];
    ASSERT_NE(modelGroup, kNone);
    indexOf[modelGroup] = static_cast<uint32_t>(g);
  }
  // behind[v]: the groups (analysis indices) with a member that reaches v.
  std::vector<std::set<uint32_t>> behind(m.n);
  for (size_t g = 0; g < groups.members.size(); ++g)
    for (uint32_t u : groups.members[g])
      for (uint32_t v = 0; v < m.n; ++v)
        if (reach[u][v]) behind[v].insert(indexOf[g]);

  for (size_t g = 0; g < r.groups.size(); ++g) {
    uint32_t blocked = 0;
    for (uint32_t v = 0; v < m.n; ++v)
      if (m.listed[v] && behind[v].count(static_cast<uint32_t>(g)) != 0 &&
          (groups.groupOf[v] == kNone || indexOf[groups.groupOf[v]] != g))
        ++blocked;
    EXPECT_EQ(r.groups[g].blocked, blocked) << "group " << g << "\n" << a.text;
  }

  // One entry per entity to order that is not placed.
  std::set<uint32_t> expectedEntries, entries;
  for (uint32_t v = 0; v < m.n; ++v)
    if (m.listed[v] && !m.placed[v]) expectedEntries.insert(v);
  for (const plmorder::Unplaced& entry : r.unplaced) {
    const uint32_t v = a.entityOf[entry.entity];
    ASSERT_NE(v, kNone);
    EXPECT_TRUE(entries.insert(v).second) << "e" << v << " has two entries";
    const uint32_t own = groups.groupOf[v] == kNone ? kNone : indexOf[groups.groupOf[v]];
    EXPECT_EQ(entry.group, own) << "e" << v;
    std::set<uint32_t> set;
    if (entry.behindSet != kNone) {
      std::vector<uint8_t> visited(r.setGroup.size(), 0);
      CollectSet(r, entry.behindSet, set, visited);
    }
    EXPECT_EQ(set, behind[v]) << "e" << v << "\n" << a.text;
    EXPECT_EQ(entry.behindCount, behind[v].size() - (own != kNone ? 1 : 0)) << "e" << v;
  }
  EXPECT_EQ(entries, expectedEntries);
}

class HandDrawnGroupSets : public ::testing::TestWithParam<HandDrawn> {};

TEST_P(HandDrawnGroupSets, EqualBruteForceReachability) { ExpectGroupSets(GetParam().c); }

INSTANTIATE_TEST_SUITE_P(Cases, HandDrawnGroupSets, ::testing::ValuesIn(HandDrawnCases()),
                         HandDrawnName);

TEST(GroupSets, EveryArcSetOverThreeEntitiesWithSelfLoops) {
  for (const Case& c : ExhaustiveCases(3, true)) {
    ExpectGroupSets(c);
    if (HasFailure()) return;
  }
}

TEST(GroupSets, EveryArcSetOverFourEntities) {
  for (const Case& c : ExhaustiveCases(4, false)) {
    ExpectGroupSets(c);
    if (HasFailure()) return;
  }
}

TEST(GroupSets, SeededRandomStructures) {
  for (int seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    ExpectGroupSets(RandomCase(rng, seed));
    if (HasFailure()) return;
  }
}

// More than 64 groups whose sets merge: the sets are filled one machine word of groups at a
// time, so the groups on either side of a word's edge are checked too.
TEST(GroupSets, ManyGroupsInARandomDag) {
  for (int seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    ExpectGroupSets(ManyGroupsCase(rng, seed));
    if (HasFailure()) return;
  }
}

// Groups only in chains and fans, where no set takes in two others.
TEST(GroupSets, GroupsInAForest) {
  for (int seed = 1; seed <= 100; ++seed) {
    std::mt19937 rng(seed);
    Case c;
    c.name = "forest seed " + std::to_string(seed);
    const uint32_t groups = 1 + static_cast<uint32_t>(rng() % 12);
    uint32_t id = 0;
    for (uint32_t g = 0; g < groups; ++g) {
      const uint32_t first = c.entities;
      c.entities += 3;
      // A two-cycle and an entity behind it; each group after the first hangs from the
      // entity behind an earlier one.
      c.lines.push_back(Line{id++, first, first + 1});
      c.lines.push_back(Line{id++, first + 1, first});
      c.lines.push_back(Line{id++, first + 1, first + 2});
      if (g > 0) c.lines.push_back(Line{id++, 3 * static_cast<uint32_t>(rng() % g) + 2, first});
    }
    for (uint32_t v = 0; v < c.entities; ++v)
      if (rng() % 3 != 0) c.listed.push_back(v);
    ExpectGroupSets(c);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace analysistest
