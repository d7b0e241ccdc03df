// The cycles: CycleFinder on its own, over components found by boost::strong_components, and
// the cycles a whole analysis shows. The cycle through an entity, the cycle of each group and
// the cycle behind a waiting entity are closed walks over real arcs inside one group, simple
// where shown in full; a root's cycle is a shortest one through it; the chain of an entity
// behind a cycle runs back over real arcs to the nearest entity on a cycle.
#include "analysis/Cycles.h"

#include <algorithm>
#include <map>

#include "AnalysisCases.h"

namespace analysistest {
namespace {

constexpr uint32_t kElided = plmorder::kElided;

bool HasArc(const Model& m, uint32_t from, uint32_t to) {
  return std::find(m.post[from].begin(), m.post[from].end(), to) != m.post[from].end();
}

// `walk` (name indices, kElided where shortened) is a closed walk from `start` through the
// group of `start` over arcs of the model; simple when nothing is elided.
::testing::AssertionResult IsClosedWalk(const std::vector<uint32_t>& walk, uint32_t start,
                                        const Analysed& a, const Model& m, const Groups& groups,
                                        bool mayElide) {
  auto fail = [&]() {
    auto failure = ::testing::AssertionFailure() << "walk";
    for (uint32_t x : walk)
      failure << ' ' << (x == kElided ? std::string("...") : "e" + std::to_string(a.entityOf[x]));
    return failure << ": ";
  };
  if (walk.size() < 2) return fail() << "fewer than two entries";
  if (walk.front() == kElided || walk.front() != walk.back() || a.entityOf[walk.front()] != start)
    return fail() << "does not start and end at e" << start;
  const uint32_t group = groups.groupOf[start];
  if (group == kNone) return fail() << "e" << start << " is in no group";
  size_t elided = 0;
  for (size_t k = 0; k < walk.size(); ++k) {
    if (walk[k] == kElided) {
      ++elided;
      continue;
    }
    const uint32_t v = a.entityOf[walk[k]];
    if (v == kNone || groups.groupOf[v] != group) return fail() << "leaves the group";
    if (k > 0 && walk[k - 1] != kElided && !HasArc(m, a.entityOf[walk[k - 1]], v))
      return fail() << "no arc e" << a.entityOf[walk[k - 1]] << " -> e" << v;
  }
  if (elided > (mayElide ? 1 : 0)) return fail() << elided << " elisions";
  if (elided == 0) {
    std::vector<uint32_t> inside(walk.begin(), walk.end() - 1);
    std::sort(inside.begin(), inside.end());
    if (std::adjacent_find(inside.begin(), inside.end()) != inside.end())
      return fail() << "not a simple cycle";
  }
  return ::testing::AssertionSuccess();
}

// Length of a shortest cycle through `root` of at least two entities, inside its group.
uint32_t ShortestCycleThrough(uint32_t root, const Model& m, const Groups& groups) {
  std::vector<uint32_t> distance(m.n, kNone);
  std::vector<uint32_t> queue{root};
  distance[root] = 0;
  uint32_t shortest = kNone;
  for (size_t head = 0; head < queue.size(); ++head) {
    const uint32_t u = queue[head];
    for (uint32_t w : m.post[u]) {
      if (groups.groupOf[w] != groups.groupOf[root]) continue;
      if (w == root && u != root) shortest = std::min(shortest, distance[u] + 1);
      if (distance[w] != kNone) continue;
      distance[w] = distance[u] + 1;
      queue.push_back(w);
    }
  }
  return shortest;
}

// CycleFinder over the components of `members` (per entity number) after
// boost::strong_components, each with a root drawn at random.
void ExpectCycleFinder(const Case& c, const std::vector<uint8_t>& members, std::mt19937& rng) {
  SCOPED_TRACE(c.name);
  Analysed a;
  ASSERT_TRUE(Analyse(c, a, false));
  Model m = MakeModel(c);
  SetMembers(m, a, members);
  const Groups groups = ModelGroups(m);
  const std::vector<uint32_t> component = BoostComponents(m);
  const uint32_t names = a.structure->names.Size();
  std::map<uint32_t, uint32_t> number;
  std::vector<std::vector<uint32_t>> membersOf;
  std::vector<uint32_t> sccOf(names, kNone);
  for (uint32_t v = 0; v < m.n; ++v) {
    if (component[v] == kNone) continue;
    const auto added = number.emplace(component[v], static_cast<uint32_t>(membersOf.size()));
    if (added.second) membersOf.emplace_back();
    sccOf[a.nameOf[v]] = added.first->second;
    membersOf[added.first->second].push_back(a.nameOf[v]);
  }
  std::vector<uint32_t> roots, sizes;
  for (const std::vector<uint32_t>& inside : membersOf) {
    roots.push_back(inside[rng() % inside.size()]);
    sizes.push_back(static_cast<uint32_t>(inside.size()));
  }
  std::vector<uint8_t> loops = m.selfLoop;
  for (uint32_t v = 0; v < m.n; ++v) loops[v] = loops[v] && m.unplaced[v];
  const std::vector<uint8_t> selfLoop = PerName(a, loops);
  plmorder::CycleFinder finder(*a.graph, sccOf, roots, selfLoop);
  finder.BuildTrees(sizes);

  for (uint32_t k = 0; k < roots.size(); ++k) {
    if (sizes[k] < 2) continue;
    const uint32_t root = a.entityOf[roots[k]];
    const std::vector<uint32_t> cycle = finder.RootCycle(k);
    EXPECT_TRUE(IsClosedWalk(cycle, root, a, m, groups, false)) << a.text;
    EXPECT_EQ(cycle.size() - 1, ShortestCycleThrough(root, m, groups)) << "root e" << root << "\n"
                                                                       << a.text;
  }
  for (uint32_t v = 0; v < m.n; ++v) {
    if (groups.groupOf[v] == kNone) continue;
    const std::vector<uint32_t> walk = finder.Through(a.nameOf[v]);
    EXPECT_TRUE(IsClosedWalk(walk, v, a, m, groups, true)) << "e" << v << "\n" << a.text;
  }
}

void ExpectCycles(const Case& c) {
  SCOPED_TRACE(c.name);
  Analysed a;
  ASSERT_TRUE(Analyse(c, a));
  const Model m = MakeModel(c);
  const Groups groups = ModelGroups(m);
  const plmorder::OrderAnalysis& r = a.analysis;

  for (size_t g = 0; g < r.groups.size(); ++g) {
    const std::vector<uint32_t>& cycle = r.groups[g].cycle;
    ASSERT_FALSE(cycle.empty()) << "group " << g;
    EXPECT_TRUE(IsClosedWalk(cycle, a.entityOf[cycle.front()], a, m, groups, false))
        << "group " << g << "\n"
        << a.text;
  }

  // Distance from the nearest entity on a cycle, over arcs between unplaced entities.
  std::vector<uint32_t> distance(m.n, kNone);
  std::vector<uint32_t> queue;
  for (uint32_t v = 0; v < m.n; ++v) {
    if (groups.groupOf[v] == kNone) continue;
    distance[v] = 0;
    queue.push_back(v);
  }
  for (size_t head = 0; head < queue.size(); ++head) {
    for (uint32_t w : m.post[queue[head]]) {
      if (!m.unplaced[w] || distance[w] != kNone) continue;
      distance[w] = distance[queue[head]] + 1;
      queue.push_back(w);
    }
  }
  // Whom each unplaced entity waits for directly, from the entries and the waiting list.
  std::map<uint32_t, uint32_t> waitsFor;
  for (const plmorder::Unplaced& entry : r.unplaced) waitsFor[entry.entity] = entry.waitsFor;
  for (const plmorder::Waiting& waiting : r.waiting) waitsFor[waiting.entity] = waiting.waitsFor;

  for (const plmorder::Unplaced& entry : r.unplaced) {
    const uint32_t v = a.entityOf[entry.entity];
    if (!m.unplaced[v]) continue;
    if (groups.groupOf[v] != kNone) {
      EXPECT_EQ(entry.state, plmorder::State::kOnCycle) << "e" << v;
      const std::vector<uint32_t> cycle(entry.cycle.begin(), entry.cycle.end());
      EXPECT_TRUE(IsClosedWalk(cycle, v, a, m, groups, true)) << "e" << v << "\n" << a.text;
      continue;
    }
    if (distance[v] == kNone) {
      EXPECT_NE(entry.state, plmorder::State::kBehindCycle) << "e" << v;
      continue;
    }
    EXPECT_EQ(entry.state, plmorder::State::kBehindCycle) << "e" << v;
    ASSERT_FALSE(entry.chain.empty()) << "e" << v;
    EXPECT_EQ(entry.chain.front(), entry.entity);
    for (size_t k = 1; k < entry.chain.size(); ++k) {
      if (entry.chain[k] == kElided || entry.chain[k - 1] == kElided) continue;
      EXPECT_TRUE(HasArc(m, a.entityOf[entry.chain[k]], a.entityOf[entry.chain[k - 1]]))
          << "e" << v << ": chain entry " << k;
    }
    const uint32_t cause = a.entityOf[entry.chain.back()];
    ASSERT_NE(cause, kNone);
    EXPECT_EQ(entry.cause, entry.chain.back());
    ASSERT_NE(groups.groupOf[cause], kNone) << "e" << v << " waits for e" << cause;
    EXPECT_EQ(entry.nearestGroup, r.groupOf[entry.chain.back()]);
    // Behind a cycle the entry holds none: its text names the cause's group instead.
    EXPECT_TRUE(entry.cycle.empty()) << "e" << v;
    // The whole chain, step by step: each one an arc, as many as the shortest way back.
    uint32_t steps = 0;
    for (uint32_t x = entry.entity; waitsFor.count(x) != 0 && waitsFor[x] != kNone;
         x = waitsFor[x]) {
      ASSERT_TRUE(HasArc(m, a.entityOf[waitsFor[x]], a.entityOf[x]))
          << "e" << v << " waits for e" << a.entityOf[waitsFor[x]] << " through e" << a.entityOf[x];
      ASSERT_LE(++steps, m.n) << "e" << v << ": the chain loops";
      if (waitsFor[x] == entry.cause) break;
    }
    EXPECT_EQ(steps, distance[v]) << "e" << v << "\n" << a.text;
  }
}

TEST(CycleFinder, EveryArcSetOverFourEntities) {
  std::mt19937 rng(4);
  for (const Case& c : ExhaustiveCases(4, false)) {
    if (!c.order.empty()) continue;
    ExpectCycleFinder(c, std::vector<uint8_t>(c.entities, 1), rng);
    if (HasFailure()) return;
  }
}

TEST(CycleFinder, SeededRandomGraphsAndMembers) {
  for (int seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    const Case c = RandomCase(rng, seed);
    ExpectCycleFinder(c, RandomMembers(c.entities, rng), rng);
    ExpectCycleFinder(c, std::vector<uint8_t>(c.entities, 1), rng);
    if (HasFailure()) return;
  }
}

// Rings of up to 60 with chords: walks long enough to be shortened, roots anywhere on them.
TEST(CycleFinder, LongRingsWithChords) {
  for (int seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    Case c;
    c.name = "ring seed " + std::to_string(seed);
    c.entities = 2 + static_cast<uint32_t>(rng() % 60);
    uint32_t id = 0;
    for (uint32_t v = 0; v < c.entities; ++v)
      c.lines.push_back(Line{id++, v, (v + 1) % c.entities});
    for (uint32_t k = rng() % 8; k > 0; --k)
      c.lines.push_back(Line{id++, static_cast<uint32_t>(rng() % c.entities),
                             static_cast<uint32_t>(rng() % c.entities)});
    ExpectCycleFinder(c, std::vector<uint8_t>(c.entities, 1), rng);
    if (HasFailure()) return;
  }
}

class HandDrawnCycles : public ::testing::TestWithParam<HandDrawn> {};

TEST_P(HandDrawnCycles, AreClosedWalksOverRealArcs) { ExpectCycles(GetParam().c); }

INSTANTIATE_TEST_SUITE_P(Cases, HandDrawnCycles, ::testing::ValuesIn(HandDrawnCases()),
                         HandDrawnName);

TEST(Cycles, EveryArcSetOverThreeEntitiesWithSelfLoops) {
  for (const Case& c : ExhaustiveCases(3, true)) {
    ExpectCycles(c);
    if (HasFailure()) return;
  }
}

TEST(Cycles, EveryArcSetOverFourEntities) {
  for (const Case& c : ExhaustiveCases(4, false)) {
    ExpectCycles(c);
    if (HasFailure()) return;
  }
}

TEST(Cycles, SeededRandomStructures) {
  for (int seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    ExpectCycles(RandomCase(rng, seed));
    if (HasFailure()) return;
  }
}

TEST(Cycles, ManyGroupsInARandomDag) {
  for (int seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    ExpectCycles(ManyGroupsCase(rng, seed));
    if (HasFailure()) return;
  }
}

// Long rings with chords, so that the cycle through most entities is shortened and the walk
// from an entity back to the group's root and on to it again is checked at both ends.
TEST(Cycles, LongRingsWithChords) {
  for (int seed = 1; seed <= 100; ++seed) {
    std::mt19937 rng(seed);
    Case c;
    c.name = "ring seed " + std::to_string(seed);
    c.entities = 8 + static_cast<uint32_t>(rng() % 40);
    uint32_t id = 0;
    for (uint32_t v = 0; v < c.entities; ++v)
      c.lines.push_back(Line{id++, v, (v + 1) % c.entities});
    for (uint32_t k = rng() % 6; k > 0; --k)
      c.lines.push_back(Line{id++, static_cast<uint32_t>(rng() % c.entities),
                             static_cast<uint32_t>(rng() % c.entities)});
    for (uint32_t v = 0; v < c.entities; ++v) c.listed.push_back(v);
    std::shuffle(c.listed.begin(), c.listed.end(), rng);
    ExpectCycles(c);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace analysistest
