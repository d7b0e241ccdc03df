// The sets of cycle groups behind which each unplaced entity waits, and how many entities to
// order wait behind each group: ComputeGroupSets on its own, and the sets and counts a whole
// analysis reports (how many wait behind a group, how many breaking it alone would place, the
// order in which the groups are numbered and listed), against brute-force reachability over
// the arcs between unplaced entities.
#include <algorithm>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/topological_sort.hpp>
#include <iterator>
#include <map>
#include <set>

#include "AnalysisCases.h"
#include "analysis/GroupSets.h"

namespace analysistest {
namespace {

// A description of sets of groups: set k holds own[k] (a group, or kNone) and the groups of
// the sets with[withStart[k] .. withStart[k + 1]).
struct SetDescription {
  const std::vector<uint32_t>& own;
  const std::vector<uint32_t>& withStart;
  const std::vector<uint32_t>& with;
};

void CollectSet(const SetDescription& d, uint32_t set, std::set<uint32_t>& groups,
                std::vector<uint8_t>& visited) {
  ASSERT_LT(set, d.own.size());
  ASSERT_EQ(d.withStart.size(), d.own.size() + 1);
  if (visited[set]) return;
  visited[set] = 1;
  if (d.own[set] != kNone) groups.insert(d.own[set]);
  for (uint32_t i = d.withStart[set]; i < d.withStart[set + 1]; ++i) {
    ASSERT_LT(i, d.with.size());
    // The sets taken in come before it, so the description has no loop.
    EXPECT_LT(d.with[i], set);
    CollectSet(d, d.with[i], groups, visited);
  }
}

// The groups of set `set`, none for kNone.
std::set<uint32_t> GroupsOf(const SetDescription& d, uint32_t set) {
  std::set<uint32_t> groups;
  if (set == kNone) return groups;
  std::vector<uint8_t> visited(d.own.size(), 0);
  CollectSet(d, set, groups, visited);
  return groups;
}

// ComputeGroupSets over the components of `members` (per entity number) after
// boost::strong_components, numbered sinks first after boost::topological_sort of the graph
// of components, the groups numbered in a random order.
void ExpectComputedGroupSets(const Case& c, const std::vector<uint8_t>& members,
                             std::mt19937& rng) {
  SCOPED_TRACE(c.name);
  Analysed a;
  ASSERT_TRUE(Analyse(c, a, false));
  Model m = MakeModel(c);
  SetMembers(m, a, members);
  const std::vector<uint32_t> component = BoostComponents(m);
  std::map<uint32_t, uint32_t> dense;
  std::vector<uint32_t> denseOf(m.n, kNone), sizeOf;
  for (uint32_t v = 0; v < m.n; ++v) {
    if (component[v] == kNone) continue;
    const auto added = dense.emplace(component[v], static_cast<uint32_t>(sizeOf.size()));
    if (added.second) sizeOf.push_back(0);
    denseOf[v] = added.first->second;
    ++sizeOf[denseOf[v]];
  }
  const uint32_t components = static_cast<uint32_t>(sizeOf.size());
  using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS>;
  Graph condensed(components);
  for (uint32_t v = 0; v < m.n; ++v)
    for (uint32_t w : m.post[v])
      if (m.unplaced[v] && m.unplaced[w] && denseOf[v] != denseOf[w])
        boost::add_edge(denseOf[v], denseOf[w], condensed);
  std::vector<Graph::vertex_descriptor> sinksFirst;
  boost::topological_sort(condensed, std::back_inserter(sinksFirst));
  std::vector<uint32_t> numberOf(components);
  for (uint32_t k = 0; k < components; ++k) numberOf[sinksFirst[k]] = k;

  std::vector<uint32_t> groupIds;
  std::vector<uint32_t> groupOfComponent(components, kNone);
  for (uint32_t v = 0; v < m.n; ++v) {
    if (denseOf[v] == kNone || (sizeOf[denseOf[v]] < 2 && !m.selfLoop[v])) continue;
    uint32_t& group = groupOfComponent[numberOf[denseOf[v]]];
    if (group != kNone) continue;
    group = static_cast<uint32_t>(groupIds.size());
    groupIds.push_back(group);
  }
  const uint32_t groupCount = static_cast<uint32_t>(groupIds.size());
  if (groupCount == 0) return;
  std::vector<uint32_t> shuffled(groupCount);
  for (uint32_t g = 0; g < groupCount; ++g) shuffled[g] = g;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  for (uint32_t& group : groupOfComponent)
    if (group != kNone) group = shuffled[group];

  const uint32_t names = a.structure->names.Size();
  std::vector<uint32_t> componentOf(names, kNone);
  for (uint32_t v = 0; v < m.n; ++v)
    if (denseOf[v] != kNone) componentOf[a.nameOf[v]] = numberOf[denseOf[v]];
  const plmorder::GroupSets sets =
      plmorder::ComputeGroupSets(*a.graph, PerName(a, m.unplaced), componentOf, groupOfComponent,
                                 groupCount, PerName(a, m.listed));

  const std::vector<std::vector<uint8_t>> reach = Reachability(m);
  std::vector<uint32_t> blocked(groupCount, 0);
  const SetDescription description{sets.own, sets.withStart, sets.with};
  for (uint32_t v = 0; v < m.n; ++v) {
    if (!m.unplaced[v]) continue;
    std::set<uint32_t> behind;
    for (uint32_t u = 0; u < m.n; ++u) {
      if (!reach[u][v] || denseOf[u] == kNone) continue;
      const uint32_t group = groupOfComponent[numberOf[denseOf[u]]];
      if (group != kNone) behind.insert(group);
    }
    for (uint32_t group : behind) blocked[group] += m.listed[v];
    const uint32_t set = sets.SetOf(componentOf[a.nameOf[v]]);
    const std::set<uint32_t> got = GroupsOf(description, set);
    EXPECT_EQ(got, behind) << "e" << v << "\n" << a.text;
    if (set != kNone) {
      ASSERT_LT(set, sets.size.size());
      EXPECT_EQ(sets.size[set], got.size()) << "e" << v;
    }
  }
  EXPECT_EQ(sets.blocked, blocked) << a.text;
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

  // Held back by something else than a cycle: reached from an unplaced entity whose
  // prerequisites are all placed.
  std::vector<uint8_t> otherCause(m.n, 0);
  for (uint32_t f = 0; f < m.n; ++f) {
    if (!m.unplaced[f]) continue;
    bool frontier = true;
    for (uint32_t p : m.pre[f]) frontier = frontier && m.placed[p];
    if (!frontier) continue;
    for (uint32_t v = 0; v < m.n; ++v) otherCause[v] = otherCause[v] || reach[f][v];
  }
  ASSERT_TRUE(r.groups.empty() || r.groupSetsCounted);
  std::vector<uint32_t> blocked(r.groups.size(), 0);
  for (size_t g = 0; g < r.groups.size(); ++g) {
    uint32_t wouldPlace = 0, listedMembers = 0;
    for (uint32_t v = 0; v < m.n; ++v) {
      if (!m.listed[v]) continue;
      const bool member = groups.groupOf[v] != kNone && indexOf[groups.groupOf[v]] == g;
      listedMembers += member;
      if (behind[v].count(static_cast<uint32_t>(g)) == 0) continue;
      blocked[g] += !member;
      wouldPlace += behind[v].size() == 1 && !otherCause[v];
    }
    EXPECT_EQ(r.groups[g].blocked, blocked[g]) << "group " << g << "\n" << a.text;
    EXPECT_EQ(r.groups[g].wouldPlace, wouldPlace) << "group " << g << "\n" << a.text;
    EXPECT_EQ(r.groups[g].listedMembers, listedMembers) << "group " << g;
  }

  // Numbered the largest first, then by the lowest member; listed the most blocking first,
  // then the largest, then by number.
  const auto size = [&](uint32_t g) { return r.groups[g].members.size(); };
  for (uint32_t g = 1; g < r.groups.size(); ++g) {
    EXPECT_TRUE(size(g - 1) > size(g) ||
                (size(g - 1) == size(g) && r.groups[g - 1].members[0] < r.groups[g].members[0]))
        << "groups " << g - 1 << " and " << g << "\n"
        << a.text;
  }
  std::vector<uint32_t> ranked(r.groups.size());
  for (uint32_t g = 0; g < ranked.size(); ++g) ranked[g] = g;
  std::sort(ranked.begin(), ranked.end(), [&](uint32_t x, uint32_t y) {
    if (blocked[x] != blocked[y]) return blocked[x] > blocked[y];
    if (size(x) != size(y)) return size(x) > size(y);
    return x < y;
  });
  EXPECT_EQ(r.ranked, ranked) << a.text;
  ASSERT_EQ(r.rankOf.size(), ranked.size());
  for (uint32_t k = 0; k < ranked.size(); ++k) EXPECT_EQ(r.rankOf[ranked[k]], k);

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
    const std::set<uint32_t> set =
        GroupsOf(SetDescription{r.setGroup, r.setWithStart, r.setWith}, entry.behindSet);
    EXPECT_EQ(set, behind[v]) << "e" << v << "\n" << a.text;
    EXPECT_EQ(entry.behindCount, behind[v].size() - (own != kNone ? 1 : 0)) << "e" << v;
  }
  EXPECT_EQ(entries, expectedEntries);
}

TEST(ComputeGroupSets, EveryArcSetOverFourEntities) {
  std::mt19937 rng(4);
  for (const Case& c : ExhaustiveCases(4, false)) {
    if (!c.order.empty()) continue;
    ExpectComputedGroupSets(c, std::vector<uint8_t>(c.entities, 1), rng);
    if (HasFailure()) return;
  }
}

TEST(ComputeGroupSets, SeededRandomGraphsAndMembers) {
  for (int seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    const Case c = RandomCase(rng, seed);
    ExpectComputedGroupSets(c, RandomMembers(c.entities, rng), rng);
    ExpectComputedGroupSets(c, std::vector<uint8_t>(c.entities, 1), rng);
    if (HasFailure()) return;
  }
}

// More than 64 groups whose sets merge, numbered at random: the sets are filled one machine
// word of groups at a time.
TEST(ComputeGroupSets, ManyGroupsInARandomDag) {
  for (int seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    const Case c = ManyGroupsCase(rng, seed);
    ExpectComputedGroupSets(c, RandomMembers(c.entities, rng), rng);
    ExpectComputedGroupSets(c, std::vector<uint8_t>(c.entities, 1), rng);
    if (HasFailure()) return;
  }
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

// Groups only in chains and fans, where no set takes in two others: a two-cycle and an entity
// behind it per group, each group after the first hanging from the entity behind an earlier one.
Case ForestCase(std::mt19937& rng, int seed) {
  Case c;
  c.name = "forest seed " + std::to_string(seed);
  const uint32_t groups = 1 + static_cast<uint32_t>(rng() % 12);
  uint32_t id = 0;
  for (uint32_t g = 0; g < groups; ++g) {
    const uint32_t first = c.entities;
    c.entities += 3;
    c.lines.push_back(Line{id++, first, first + 1});
    c.lines.push_back(Line{id++, first + 1, first});
    c.lines.push_back(Line{id++, first + 1, first + 2});
    if (g > 0) c.lines.push_back(Line{id++, 3 * static_cast<uint32_t>(rng() % g) + 2, first});
  }
  for (uint32_t v = 0; v < c.entities; ++v)
    if (rng() % 3 != 0) c.listed.push_back(v);
  return c;
}

TEST(GroupSets, GroupsInAForest) {
  for (int seed = 1; seed <= 100; ++seed) {
    std::mt19937 rng(seed);
    ExpectGroupSets(ForestCase(rng, seed));
    if (HasFailure()) return;
  }
}

TEST(ComputeGroupSets, GroupsInAForest) {
  for (int seed = 1; seed <= 100; ++seed) {
    std::mt19937 rng(seed);
    const Case c = ForestCase(rng, seed);
    ExpectComputedGroupSets(c, std::vector<uint8_t>(c.entities, 1), rng);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace analysistest
