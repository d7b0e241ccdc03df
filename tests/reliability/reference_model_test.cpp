// The component against a plain reference of the ordering rules: every relation set over up to
// four entities (a bitmask over the ordered pairs, self pairs included) with many input lists,
// and seeded random structures with every kind of relation, failing platform answers, node
// lists edited between computations and co-requisite groups. Both computations.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "MORScenario.h"
#include "MORScenarioGenerator.h"

namespace {

using mortest::ComputationPlan;
using mortest::PlatformPlan;
using mortest::RelationPlan;
using mortest::RelationProfile;
using mortest::ScenarioRunner;

// One relation per ordered pair (i, j) of k entities, at position i * k + j, of the three
// aggregation types in turn. Entity k takes part in no relation: an input without a node.
PlatformPlan EveryPair(int k) {
  PlatformPlan platform;
  platform.entities = k + 1;
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j < k; ++j) {
      RelationPlan relation;
      relation.profile = static_cast<RelationProfile>((i * k + j) % 3);
      relation.aggregating = i;
      relation.aggregated = j;
      platform.relations.push_back(relation);
    }
  }
  return platform;
}

// Every sequence of length 0..maxLength over the entities 0..alphabet-1.
std::vector<std::vector<int>> EverySequence(int alphabet, int maxLength) {
  std::vector<std::vector<int>> sequences{{}};
  std::vector<std::vector<int>> previous{{}};
  for (int length = 1; length <= maxLength; ++length) {
    std::vector<std::vector<int>> next;
    for (const std::vector<int>& s : previous) {
      for (int e = 0; e < alphabet; ++e) {
        next.push_back(s);
        next.back().push_back(e);
      }
    }
    sequences.insert(sequences.end(), next.begin(), next.end());
    previous = next;
  }
  return sequences;
}

ComputationPlan Computation(const PlatformPlan& platform, const std::vector<int>& relations,
                            const std::vector<int>& input, bool migration, bool shortEnds) {
  ComputationPlan computation;
  computation.migration = migration;
  computation.relations = relations;
  computation.input = input;
  if (migration) {
    for (int r : relations) {
      computation.aggregating.push_back(platform.relations[r].aggregating);
      computation.aggregated.push_back(platform.relations[r].aggregated);
    }
    if (shortEnds && !computation.aggregated.empty()) computation.aggregated.pop_back();
  }
  return computation;
}

// Runs computations, each on a fresh component, and counts them; reports the first difference.
class Comparison {
 public:
  explicit Comparison(const PlatformPlan& platform, bool compareLines = true)
      : _platform(platform), _runner(platform) {
    _runner.compareLines = compareLines;
  }

  bool One(bool migration, const std::vector<int>& relations, const std::vector<int>& input,
           bool shortEnds = false) {
    _computations[0] = Computation(_platform, relations, input, migration, shortEnds);
    const std::string problem = _runner.Run(_computations);
    ++compared;
    if (problem.empty()) return true;
    ADD_FAILURE() << problem << "\n" << mortest::Describe(_platform, _computations);
    return false;
  }
  bool Both(const std::vector<int>& relations, const std::vector<int>& input) {
    return One(false, relations, input) && One(true, relations, input);
  }

  long compared = 0;

 private:
  PlatformPlan _platform;
  ScenarioRunner _runner;
  std::vector<ComputationPlan> _computations{1};
};

struct SmallCase {
  int entities;
  unsigned part;  // of two halves of the relation sets, for three entities
};

void PrintTo(const SmallCase& c, std::ostream* out) {
  *out << c.entities << " entities, part " << c.part;
}

class EveryRelationSetOverUpToThreeEntities : public ::testing::TestWithParam<SmallCase> {};

TEST_P(EveryRelationSetOverUpToThreeEntities, AgreesWithTheReferenceOnEveryInputList) {
  const int k = GetParam().entities;
  const PlatformPlan platform = EveryPair(k);
  Comparison comparison(platform);
  // Every list of up to three entities among the k and the one without a node: every order of
  // every subset, repeats, the unknown identifier at every position.
  const std::vector<std::vector<int>> inputs = EverySequence(k + 1, 3);
  const unsigned sets = 1u << (k * k);
  const unsigned parts = k == 3 ? 2 : 1;
  for (unsigned mask = GetParam().part * sets / parts; mask < (GetParam().part + 1) * sets / parts;
       ++mask) {
    std::vector<int> relations;
    for (int p = 0; p < k * k; ++p)
      if (mask & (1u << p)) relations.push_back(p);
    for (const std::vector<int>& input : inputs)
      if (!comparison.Both(relations, input)) return;
  }
  std::printf("structures compared with the reference: %ld\n", comparison.compared);
  EXPECT_EQ(comparison.compared, 2L * inputs.size() * sets / parts);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, EveryRelationSetOverUpToThreeEntities,
    ::testing::Values(SmallCase{1, 0}, SmallCase{2, 0}, SmallCase{3, 0}, SmallCase{3, 1}),
    [](const ::testing::TestParamInfo<SmallCase>& info) {
      return std::to_string(info.param.entities) + "Entities" +
             (info.param.entities == 3 ? "Part" + std::to_string(info.param.part) : std::string());
    });

// The 2^16 relation sets over four entities, in four quarters that can run side by side. The
// trace lines are left out here (they double the cost); the other suites compare them.
class EveryRelationSetOverFourEntities : public ::testing::TestWithParam<unsigned> {};

TEST_P(EveryRelationSetOverFourEntities, AgreesWithTheReference) {
  const int k = 4;
  const PlatformPlan platform = EveryPair(k);
  Comparison comparison(platform, false);
  const unsigned quarter = (1u << (k * k)) / 4;
  for (unsigned mask = GetParam() * quarter; mask < (GetParam() + 1) * quarter; ++mask) {
    std::vector<int> relations;
    for (int p = 0; p < k * k; ++p)
      if (mask & (1u << p)) relations.push_back(p);
    // Up to a renaming of the entities, the identity order stands for every order of all four.
    if (!comparison.Both(relations, {0, 1, 2, 3})) return;
    // One of four other runs, of one computation, spread over the relation sets: reversed
    // lists, a subset, repeats with the entity that has no node, the first relation listed
    // twice with lists 3 and 4 one short.
    std::vector<int> repeated = relations;
    if (!relations.empty()) repeated.push_back(relations.front());
    const std::vector<int> reversed(relations.rbegin(), relations.rend());
    const unsigned spread = mask * 2654435761u;
    const bool migration = (spread >> 29) & 1;
    bool same = true;
    switch (spread >> 30) {
      case 0:
        same = comparison.One(migration, reversed, {3, 2, 1, 0});
        break;
      case 1:
        same = comparison.One(migration, relations, {2, 0});
        break;
      case 2:
        same = comparison.One(migration, relations, {1, 3, 1, 4});
        break;
      default:
        same = comparison.One(migration, repeated, {3, 0, 2, 1}, true);
        break;
    }
    if (!same) return;
  }
  std::printf("structures compared with the reference: %ld\n", comparison.compared);
  EXPECT_EQ(comparison.compared, 3L * quarter);
}

INSTANTIATE_TEST_SUITE_P(Quarters, EveryRelationSetOverFourEntities,
                         ::testing::Values(0u, 1u, 2u, 3u));

struct RandomCase {
  const char* name;
  unsigned seed;
  int scenarios;
  mortest::GeneratorLimits limits;
  bool callBackFromSink = false;
};

void PrintTo(const RandomCase& c, std::ostream* out) { *out << c.name; }

class RandomStructures : public ::testing::TestWithParam<RandomCase> {};

// Several computations on one component, with node lists (co-requisite lists included)
// replaced and nodes marked as added between them: the reference agrees and the invariants hold
// throughout.
TEST_P(RandomStructures, AgreeWithTheReferenceAndKeepTheInvariants) {
  const RandomCase& c = GetParam();
  std::mt19937 engine(c.seed);
  auto choose = [&engine](unsigned n) { return n == 0 ? 0u : static_cast<unsigned>(engine() % n); };
  long computations = 0;
  for (int s = 0; s < c.scenarios; ++s) {
    const mortest::Scenario scenario = mortest::GenerateScenario(choose, c.limits);
    ScenarioRunner runner(scenario.platform);
    runner.callBackFromSink = c.callBackFromSink;
    const std::string problem = runner.Run(scenario.computations);
    ASSERT_EQ(problem, "") << "scenario " << s << "\n"
                           << mortest::Describe(scenario.platform, scenario.computations);
    computations += static_cast<long>(scenario.computations.size());
  }
  std::printf("%s: %d structures, %ld computations\n", c.name, c.scenarios, computations);
}

mortest::GeneratorLimits Limits(int entities, int relations, bool coRequisites) {
  mortest::GeneratorLimits limits;
  limits.maxEntities = entities;
  limits.maxRelations = relations;
  limits.coRequisites = coRequisites;
  return limits;
}

mortest::GeneratorLimits Marks(mortest::GeneratorLimits limits) {
  limits.marks = true;
  return limits;
}

INSTANTIATE_TEST_SUITE_P(
    Seeded, RandomStructures,
    ::testing::Values(RandomCase{"Small", 1u, 10000, Limits(6, 10, false)},
                      RandomCase{"Larger", 2u, 1000, Limits(40, 80, false)},
                      RandomCase{"WithCoRequisiteGroups", 3u, 6000, Limits(8, 14, true)},
                      // A trace sink that calls ComputeOrdering on every line: refused each
                      // time, and nothing compared differs.
                      RandomCase{"WithASinkThatCallsBack", 4u, 6000, Limits(8, 14, true), true},
                      // Nodes marked as added by the host between computations: every node
                      // that waited on one of them is ready as soon as its other prerequisites
                      // are in.
                      RandomCase{"WithNodesMarkedByTheHost", 5u, 6000, Marks(Limits(8, 14, true))},
                      RandomCase{"LargerWithNodesMarkedByTheHost", 6u, 1000,
                                 Marks(Limits(40, 80, false))}),
    [](const ::testing::TestParamInfo<RandomCase>& info) { return std::string(info.param.name); });

}  // namespace
