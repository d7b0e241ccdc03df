// The generation of each placed entity: the length of the longest chain of prerequisites that
// leads to it, computed here by a plain dynamic programme over boost::topological_sort.
#include "analysis/Levels.h"

#include <algorithm>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/topological_sort.hpp>
#include <iterator>

#include "AnalysisCases.h"

namespace analysistest {
namespace {

// Longest-path depth per entity number over the model's arcs. REQUIRES: they form a DAG.
std::vector<uint32_t> LongestPathDepth(const Model& m) {
  using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS>;
  Graph g(m.n);
  for (uint32_t v = 0; v < m.n; ++v)
    for (uint32_t w : m.post[v]) boost::add_edge(v, w, g);
  std::vector<Graph::vertex_descriptor> reversed;
  boost::topological_sort(g, std::back_inserter(reversed));
  std::vector<uint32_t> depth(m.n, 0);
  for (auto it = reversed.rbegin(); it != reversed.rend(); ++it)
    for (uint32_t w : m.post[*it]) depth[w] = std::max(depth[w], depth[*it] + 1);
  return depth;
}

struct Levels {
  bool ok = false;
  std::vector<uint32_t> levels;
  std::string error;
  plmorder::ErrorKind kind = plmorder::ErrorKind::kNone;
};

Levels ComputeLevels(const Case& c, Analysed& a) {
  Levels result;
  EXPECT_TRUE(Analyse(c, a, false));
  const plmorder::OrderAnalysis counts = plmorder::CountOrder(*a.structure, a.order);
  const plmorder::Error error =
      plmorder::ComputeLevels(*a.graph, counts, *a.structure, a.order, result.levels);
  result.ok = !error.Failed();
  result.error = error.Message();
  result.kind = error.Kind();
  return result;
}

void ExpectLongestPathDepth(const Case& c) {
  SCOPED_TRACE(c.name);
  Analysed a;
  const Levels got = ComputeLevels(c, a);
  ASSERT_TRUE(got.ok) << got.error << "\n" << a.text;
  const std::vector<uint32_t> depth = LongestPathDepth(MakeModel(c));
  std::vector<uint32_t> expected;
  for (uint32_t v : c.order) expected.push_back(depth[v]);
  EXPECT_EQ(got.levels, expected) << a.text;
}

// A random order of all entities in which each comes after its prerequisites.
std::vector<uint32_t> RandomTopologicalOrder(const Case& c, std::mt19937& rng) {
  return PlaceableOrder(c, rng, c.entities);
}

struct LevelCase {
  Case c;
  std::vector<uint32_t> levels;  // worked out by hand, per entry of c.order
};

void PrintTo(const LevelCase& level, std::ostream* os) { *os << level.c.name; }

std::string LevelCaseName(const ::testing::TestParamInfo<LevelCase>& info) {
  return HandDrawnName(::testing::TestParamInfo<HandDrawn>(HandDrawn{info.param.c, 0}, info.index));
}

class HandDrawnLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(HandDrawnLevels, EqualLongestPathDepth) {
  ExpectLongestPathDepth(GetParam().c);
  Analysed a;
  EXPECT_EQ(ComputeLevels(GetParam().c, a).levels, GetParam().levels);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandDrawnLevels,
    ::testing::Values(
        // The long way round counts, not the shortcut.
        LevelCase{{"shortcut",
                   4,
                   {Line{0, 0, 1}, Line{1, 1, 2}, Line{2, 2, 3}, Line{3, 0, 3}},
                   {0, 1, 2, 3},
                   {0, 1, 2, 3}},
                  {0, 1, 2, 3}},
        // The highest prerequisite decides, though the lower one is linked last.
        LevelCase{{"diamond with a tail",
                   5,
                   {Line{0, 0, 1}, Line{1, 1, 2}, Line{2, 2, 4}, Line{3, 0, 3}, Line{4, 3, 4}},
                   {0, 1, 2, 3, 4},
                   {0, 3, 1, 2, 4}},
                  {0, 1, 1, 2, 3}},
        LevelCase{{"parallel arcs", 2, {Line{0, 0, 1}, Line{1, 0, 1}}, {0, 1}, {0, 1}}, {0, 1}},
        // The default run links the first line's ends for the repeated ID: e2 has no node.
        LevelCase{{"repeated ID", 3, {Line{0, 0, 1}, Line{0, 1, 2}}, {0, 1, 2}, {2, 0, 1}},
                  {0, 0, 1}},
        LevelCase{{"repeated ID, migration",
                   3,
                   {Line{0, 0, 1}, Line{0, 1, 2}},
                   {0, 1, 2},
                   {0, 1, 2},
                   true},
                  {0, 1, 2}}),
    LevelCaseName);

TEST(Levels, SeededRandomDags) {
  for (int seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    Case c;
    c.name = "dag seed " + std::to_string(seed);
    c.entities = 1 + static_cast<uint32_t>(rng() % 60);
    c.migration = rng() % 2 == 0;
    // Arcs forward along a random sequence, some lines repeating an earlier ID (whose first
    // line runs forward too, so the default run's arcs stay acyclic).
    std::vector<uint32_t> sequence(c.entities);
    for (uint32_t v = 0; v < c.entities; ++v) sequence[v] = v;
    std::shuffle(sequence.begin(), sequence.end(), rng);
    const uint32_t lines = static_cast<uint32_t>(rng() % (3 * c.entities + 1));
    for (uint32_t i = 0; i < lines; ++i) {
      uint32_t x = static_cast<uint32_t>(rng() % c.entities);
      uint32_t y = static_cast<uint32_t>(rng() % c.entities);
      if (x == y) continue;
      if (x > y) std::swap(x, y);
      const uint32_t id = i > 0 && rng() % 8 == 0 ? static_cast<uint32_t>(rng() % i) : i;
      c.lines.push_back(Line{id, sequence[x], sequence[y]});
    }
    for (uint32_t v = 0; v < c.entities; ++v) c.listed.push_back(v);
    c.order = RandomTopologicalOrder(c, rng);
    ExpectLongestPathDepth(c);
    if (HasFailure()) return;
  }
}

// An order that places an entity before one of its prerequisites has no levels.
TEST(Levels, OrderAgainstAnArcIsRefused) {
  const Case cases[] = {
      {"swapped", 2, {Line{0, 0, 1}}, {0, 1}, {1, 0}},
      {"prerequisite missing", 3, {Line{0, 0, 1}, Line{1, 1, 2}}, {0, 1, 2}, {0, 2}},
      {"self-loop", 1, {Line{0, 0, 0}}, {0}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Analysed a;
    const Levels got = ComputeLevels(c, a);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.kind, plmorder::ErrorKind::kOrdering);
    EXPECT_NE(got.error.find("before its prerequisite"), std::string::npos) << got.error;
  }
}

}  // namespace
}  // namespace analysistest
