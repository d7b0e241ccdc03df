// Splitting the list to order into the entities the library sees (ends of linked arcs, each
// once), the unrelated ones and the repeats, against a plain reading of the case: an entity is
// related when a line that is not left out links it, whatever the code keeps per name.
#include <algorithm>

#include "AnalysisCases.h"
#include "cli/Prepare.h"

namespace analysistest {
namespace {

struct Split {
  std::vector<uint32_t> related, unrelated, repeated;
};

// The split after the model: each listed entity at its first listing, related or not; its
// second listing, if any, as a repeat. `leftOut` per rel line, empty for none.
Split ModelSplit(const Case& c, const Model& m, const Analysed& a,
                 const std::vector<uint8_t>& leftOut) {
  std::vector<uint8_t> related(m.n, 0);
  for (size_t i = 0; i < c.lines.size(); ++i) {
    if (m.lineFrom[i] == kNone || (!leftOut.empty() && leftOut[i])) continue;
    related[m.lineFrom[i]] = related[m.lineTo[i]] = 1;
  }
  Split split;
  std::vector<int> times(m.n, 0);
  for (uint32_t e : c.listed) {
    const int seen = times[e]++;
    if (seen == 0) (related[e] ? split.related : split.unrelated).push_back(a.nameOf[e]);
    if (seen == 1) split.repeated.push_back(a.nameOf[e]);
  }
  return split;
}

TEST(SplitList, MatchesTheModelOnRandomStructures) {
  std::mt19937 rng(23);
  for (int seed = 0; seed < 300; ++seed) {
    const Case c = RandomCase(rng, seed);
    SCOPED_TRACE(c.name);
    Analysed a;
    ASSERT_TRUE(Analyse(c, a, false));
    const Model m = MakeModel(c);
    // Every third case with some lines left out, as after cycles were broken.
    std::vector<uint8_t> leftOut;
    if (seed % 3 == 2) {
      for (size_t i = 0; i < c.lines.size(); ++i) leftOut.push_back(rng() % 3 == 0);
    }
    const plmorder::ListSplit got = plmorder::SplitList(
        *a.structure, a.structure->inputs, c.migration, leftOut.empty() ? nullptr : &leftOut);
    const Split expected = ModelSplit(c, m, a, leftOut);
    EXPECT_EQ(got.related, expected.related) << a.text;
    EXPECT_EQ(got.unrelated, expected.unrelated) << a.text;
    EXPECT_EQ(got.repeated, expected.repeated) << a.text;
  }
}

// The list listing one entity many times: it is split once and repeated once, and the others
// keep their places around it.
TEST(SplitList, AnEntityListedManyTimesRepeatsOnce) {
  Case c;
  c.name = "listed many times";
  c.entities = 4;
  c.lines = {{0, 0, 1}, {1, 1, 2}};
  c.listed = {1, 3, 1, 0, 1, 3, 1, 2, 1};
  Analysed a;
  ASSERT_TRUE(Analyse(c, a, false));
  const plmorder::ListSplit got =
      plmorder::SplitList(*a.structure, a.structure->inputs, false, nullptr);
  const std::vector<uint32_t> related{a.nameOf[1], a.nameOf[0], a.nameOf[2]};
  const std::vector<uint32_t> unrelated{a.nameOf[3]}, repeated{a.nameOf[1], a.nameOf[3]};
  EXPECT_EQ(got.related, related);
  EXPECT_EQ(got.unrelated, unrelated);
  EXPECT_EQ(got.repeated, repeated);
}

}  // namespace
}  // namespace analysistest
