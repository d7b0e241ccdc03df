// Turns a stream of choices into a scenario for ScenarioRunner (MORScenario.h): entities,
// relation types with failing answers, relations with odd query answers, duplicate and self
// relations, computations of both kinds with repeats and unknown identifiers in their lists,
// lists 3 and 4 of any length, and node edits (nulls, co-requisite lists, nodes marked as
// added) between computations. Seeded tests feed it a pseudo-random engine; fuzz targets feed it
// their bytes.
#pragma once

#include <vector>

#include "MORScenario.h"

namespace mortest {

struct Scenario {
  PlatformPlan platform;
  std::vector<ComputationPlan> computations;
};

struct GeneratorLimits {
  int maxEntities = 8;
  int maxForeignEntities = 2;
  int maxRelations = 12;
  int maxComputations = 3;
  bool nodeEdits = true;      // pre- and post-requisite lists replaced, nulls included
  bool coRequisites = false;  // co-requisite lists set on nodes
  bool marks = false;         // nodes marked as added by the host
};

// `choose(n)` answers a number in 0..n-1 (n is at most 256).
template <class Choose>
Scenario GenerateScenario(Choose& choose, const GeneratorLimits& limits) {
  Scenario scenario;
  PlatformPlan& platform = scenario.platform;
  platform.entities = 1 + static_cast<int>(choose(limits.maxEntities));
  platform.foreignEntities = static_cast<int>(choose(limits.maxForeignEntities + 1));
  const int all = platform.entities + platform.foreignEntities;
  for (TypeAnswer& answer : platform.aggregationTypeAnswers)
    answer = choose(4) == 0 ? static_cast<TypeAnswer>(choose(static_cast<int>(TypeAnswer::kCount)))
                            : TypeAnswer::kRegular;
  const int relationCount = static_cast<int>(choose(limits.maxRelations + 1));
  for (int r = 0; r < relationCount; ++r) {
    RelationPlan relation;
    relation.profile =
        choose(3) != 0
            ? static_cast<RelationProfile>(choose(3))
            : static_cast<RelationProfile>(choose(static_cast<int>(RelationProfile::kCount)));
    relation.query = choose(4) != 0
                         ? QueryAnswer::kEnds
                         : static_cast<QueryAnswer>(choose(static_cast<int>(QueryAnswer::kCount)));
    relation.aggregating = static_cast<int>(choose(all));
    relation.aggregated = static_cast<int>(choose(all));
    platform.relations.push_back(relation);
  }

  const int computationCount = 1 + static_cast<int>(choose(limits.maxComputations));
  for (int c = 0; c < computationCount; ++c) {
    ComputationPlan computation;
    computation.migration = choose(2) != 0;
    if (relationCount != 0) {
      if (choose(2) != 0) {
        for (int r = 0; r < relationCount; ++r) computation.relations.push_back(r);
      } else {
        const int length = static_cast<int>(choose(relationCount + 3));
        for (int i = 0; i < length; ++i)
          computation.relations.push_back(static_cast<int>(choose(relationCount)));
      }
    }
    const int inputLength = static_cast<int>(choose(all + 3));
    for (int i = 0; i < inputLength; ++i)
      computation.input.push_back(static_cast<int>(choose(all)));
    if (computation.migration) {
      const unsigned mode = choose(4);
      if (mode < 3) {
        for (int r : computation.relations) {
          computation.aggregating.push_back(platform.relations[r].aggregating);
          computation.aggregated.push_back(platform.relations[r].aggregated);
        }
        if (mode == 2) {
          // Lists shorter (or one of them shorter) than the relation list.
          computation.aggregating.resize(choose(computation.aggregating.size() + 1));
          if (choose(2) != 0) computation.aggregated.resize(computation.aggregating.size());
        }
      } else {
        const int length = static_cast<int>(choose(computation.relations.size() + 3));
        for (int i = 0; i < length; ++i) {
          computation.aggregating.push_back(static_cast<int>(choose(all)));
          computation.aggregated.push_back(static_cast<int>(choose(all)));
        }
      }
    }
    if (c != 0 && limits.nodeEdits) {
      const int edits = static_cast<int>(choose(4));
      for (int e = 0; e < edits; ++e) {
        NodeEdit edit;
        edit.entity = static_cast<int>(choose(all));
        edit.list = static_cast<NodeList>(choose(limits.coRequisites ? 3 : 2));
        if (limits.marks && choose(3) == 0) edit.list = NodeList::kMark;
        const int length = static_cast<int>(choose(5));
        for (int i = 0; i < length; ++i) {
          const int entry = static_cast<int>(choose(all + 1));
          edit.entries.push_back(entry == all ? ReferenceOrdering::kNull : entry);
        }
        computation.editsBefore.push_back(edit);
      }
    }
    scenario.computations.push_back(computation);
  }
  return scenario;
}

}  // namespace mortest
