// Structures for the unit tests of plm-order's analysis, and the plain model their oracles
// work on. A Case names entities by number and rel lines by their ends; Analyse writes it as a
// structure text, reads it the way plm-order reads a file and runs the analysis on it. Model
// derives the arcs a computation links from the Case alone, never from the code under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/OrderAnalysis.h"
#include "input/StructureReader.h"

namespace analysistest {

constexpr uint32_t kNone = plmorder::NameTable::kNone;

// One rel line: relation "r<id>" (a number used twice repeats the ID), aggregating entity
// `from`, aggregated entity `to`.
struct Line {
  uint32_t id;
  uint32_t from;
  uint32_t to;
  bool aggregation = true;  // false: of a relation type that is no aggregation type
};

struct Case {
  std::string name;  // shown when a check fails
  uint32_t entities = 0;
  std::vector<Line> lines;
  std::vector<uint32_t> listed;  // the `order` line, entity numbers, repeats allowed
  std::vector<uint32_t> order;   // what the library is taken to have placed, in order
  bool migration = false;
};

// The arcs a computation links, per entity number: the default run links, for every line of a
// relation ID, the ends of its first line; the migration run each line's own ends.
struct Model {
  uint32_t n = 0;
  std::vector<std::vector<uint32_t>> post;  // one entry per aggregation line
  std::vector<std::vector<uint32_t>> pre;
  std::vector<uint32_t> lineFrom;  // per rel line: the linked ends, kNone for no aggregation
  std::vector<uint32_t> lineTo;
  std::vector<uint8_t> hasNode;  // an end of a linked arc
  std::vector<uint8_t> placed;   // in the order
  std::vector<uint8_t> listed;   // in the list to order
  // Has a node and is not placed; a test of one algorithm on its own may make it any set.
  std::vector<uint8_t> unplaced;
  std::vector<uint8_t> selfLoop;
};

Model MakeModel(const Case& c);

// What plm-order derives from the case. Entities are name indices here; `nameOf` and
// `entityOf` translate.
struct Analysed {
  std::unique_ptr<plmorder::Structure> structure;
  std::unique_ptr<plmorder::AggregationGraph> graph;
  plmorder::OrderAnalysis analysis;
  std::vector<uint32_t> order;     // the case's order as name indices
  std::vector<uint32_t> nameOf;    // per entity number; kNone when the text never names it
  std::vector<uint32_t> entityOf;  // per name index; kNone for a relation
  std::string text;                // the structure text read
};

// Reads the case's structure text and builds the graph; with `analyse`, runs AnalyzeOrder.
::testing::AssertionResult Analyse(const Case& c, Analysed& out, bool analyse = true);

// A per-entity vector as a per-name one (0 for relations and names the text lacks).
std::vector<uint8_t> PerName(const Analysed& a, const std::vector<uint8_t>& perEntity);

// Makes m.unplaced the entities of `members` that the structure text names.
void SetMembers(Model& m, const Analysed& a, const std::vector<uint8_t>& members);

// Each entity in the set with probability 3/4, whether it has a node or not.
std::vector<uint8_t> RandomMembers(uint32_t entities, std::mt19937& rng);

// The strongly connected components among the unplaced entities after
// boost::strong_components, per entity number; kNone for an entity that is not unplaced.
std::vector<uint32_t> BoostComponents(const Model& m);

// The cycle groups after the model: the components above of more than one entity or with a
// self-loop, each in entity order; `groupOf` per entity number, kNone outside them.
struct Groups {
  std::vector<std::vector<uint32_t>> members;
  std::vector<uint32_t> groupOf;
};
Groups ModelGroups(const Model& m);

// reach[u][v]: a walk over arcs between unplaced entities leads from u to v (u reaches u).
std::vector<std::vector<uint8_t>> Reachability(const Model& m);

// The hand-drawn cases, each with the number of cycle groups worked out by hand.
struct HandDrawn {
  Case c;
  size_t groups;
};
std::vector<HandDrawn> HandDrawnCases();
// The case's name as a test name, and as gtest prints the parameter.
std::string HandDrawnName(const ::testing::TestParamInfo<HandDrawn>& info);
void PrintTo(const HandDrawn& hand, std::ostream* os);

// Every set of arcs over `entities` entities (self-loops with `selfLoops`), one per bitmask,
// all listed; each once with nothing placed and once with the order a library would give.
std::vector<Case> ExhaustiveCases(uint32_t entities, bool selfLoops);

// Seeded random structures: sparse graphs with self-loops, parallel arcs, repeated IDs and
// lines of no aggregation type; and many small cycle groups tied into a random DAG, so that
// sets of groups merge and there are more than 64 groups.
Case RandomCase(std::mt19937& rng, int seed);
Case ManyGroupsCase(std::mt19937& rng, int seed);

// A realistic order: entities with a node are placed once all their prerequisites are, in a
// random order, until `budget` are placed or none is left that can be.
std::vector<uint32_t> PlaceableOrder(const Case& c, std::mt19937& rng, size_t budget);

}  // namespace analysistest
