// Fuzz target: the input bytes choose a whole structure (entities, relation types with failing
// dictionary answers, relations with odd query answers, duplicate and self relations) and up
// to three computations of either kind on one component, with node lists replaced between
// them (nulls and co-requisite lists included). Every run is checked against the reference of
// the ordering rules while no co-requisite list is in play, and against the invariants always;
// a difference aborts with the structure described.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "MORScenario.h"
#include "MORScenarioGenerator.h"

namespace {

// Answers choices from the input bytes; 0 once they are used up.
class ByteChoices {
 public:
  ByteChoices(const uint8_t* pData, size_t size) : _pData(pData), _size(size) {}
  unsigned operator()(unsigned n) {
    if (n <= 1 || _position >= _size) return 0;
    return _pData[_position++] % n;
  }

 private:
  const uint8_t* _pData;
  size_t _size;
  size_t _position = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size) {
  ByteChoices choose(pData, size);
  mortest::GeneratorLimits limits;
  limits.maxEntities = 8;
  limits.maxForeignEntities = 2;
  limits.maxRelations = 14;
  limits.maxComputations = 3;
  limits.nodeEdits = true;
  limits.coRequisites = true;
  const mortest::Scenario scenario = mortest::GenerateScenario(choose, limits);
  mortest::ScenarioRunner runner(scenario.platform);
  const std::string problem = runner.Run(scenario.computations);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n%s\n", problem.c_str(),
                 mortest::Describe(scenario.platform, scenario.computations).c_str());
    std::abort();
  }
  return 0;
}
