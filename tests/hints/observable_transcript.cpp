// Prints everything a host can observe of a fixed set of computations, so that two builds of
// the libraries can be compared: one whose speed tricks are on (the platform acting on the
// engine's hints, the engine loading ahead) and one whose tricks are all off. The compare
// script fails on the first line that differs.
//
//   seeded scenarios of the scenario generator (failing dictionary answers, odd query answers,
//   node lists edited and nodes marked as added between computations, co-requisite groups), in
//   full;
//   structures of 40,000 relations of five shapes, both computations, large enough for the
//   loops to look ahead: with the trace off, the order and every node's lists digested; then
//   with every trace line digested.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "MORPLMREOrdering.h"
#include "MORPLMREOrderingTestAccess.h"
#include "MORRepository.h"
#include "MORScenario.h"
#include "MORScenarioGenerator.h"

namespace {

void SeededScenarios(unsigned seed, int count, const mortest::GeneratorLimits& limits) {
  std::mt19937 engine(seed);
  auto choose = [&engine](unsigned n) { return n == 0 ? 0u : static_cast<unsigned>(engine() % n); };
  for (int i = 0; i < count; ++i) {
    const mortest::Scenario scenario = mortest::GenerateScenario(choose, limits);
    mortest::ScenarioRunner runner(scenario.platform);
    std::printf("scenario %u/%d\n%s", seed, i, runner.Observe(scenario.computations).c_str());
  }
}

// 64-bit FNV-1a over the trace lines of one computation, each followed by a line break.
struct Digest {
  uint64_t value = 1469598103934665603ULL;
  long lines = 0;
  void Add(const char* text) {
    for (const char* p = text;; ++p) {
      value = (value ^ static_cast<unsigned char>(*p != '\0' ? *p : '\n')) * 1099511628211ULL;
      if (*p == '\0') break;
    }
    ++lines;
  }
};

void Collect(const char*, const char* line, void* context) {
  static_cast<Digest*>(context)->Add(line);
}

// The nodes of the component's map, in the map's order: each node's identifier, then those of
// its prerequisites and of its post-requisites.
Digest g_nodes;

void AddNodeList(MORListPtrMORPLMREStructureRelationShip& list) {
  for (int i = 1; i <= list.Size(); ++i) {
    MORPLMID id;
    if (list[i] != nullptr) list[i]->GetInputPLMID(id);
    g_nodes.Add(list[i] != nullptr ? MORRepository::GetName(id).c_str() : "null");
  }
  g_nodes.Add("|");
}

void AddNode(MORPLMREStructureRelationShip& node) {
  MORPLMID id;
  node.GetInputPLMID(id);
  g_nodes.Add(MORRepository::GetName(id).c_str());
  MORListPtrMORPLMREStructureRelationShip list(0);
  node.GetPreRequisites(list);
  AddNodeList(list);
  list.RemoveAll(MORCollec::ReleaseMemory);
  node.GetPostRequisites(list);
  AddNodeList(list);
}

// The aggregating and aggregated entity of relation r of the n relations of `shape`.
void Ends(const std::string& shape, uint32_t r, uint32_t n, std::mt19937& engine, uint32_t& a,
          uint32_t& b) {
  if (shape == "chain") {
    a = r;
    b = r + 1;
  } else if (shape == "wide") {
    a = 0;
    b = r + 1;
  } else if (shape == "shared") {
    a = r + 1;
    b = 0;
  } else if (shape == "tree") {
    a = r / 8;
    b = r + 1;
  } else {  // random: two relations per entity, acyclic, every entity an end
    const uint32_t entities = n / 2;
    b = r + 1 < entities ? r + 1 : 1 + engine() % (entities - 1);
    a = engine() % b;
  }
}

void Shape(const std::string& shape, bool migration) {
  const uint32_t n = 40000;
  std::mt19937 engine(n);
  MORRepository::Reset();
  const int part = MORRepository::DeclareType("Part", false, 0);
  const char* const types[3] = {"Proposed Activities", "Realized Activities",
                                "ParameterAggregation"};
  std::vector<MORPLMID> entities;
  MORListValMORPLMID relations;
  MORListValMORPLMID aggregating;
  MORListValMORPLMID aggregated;
  for (uint32_t r = 0; r < n; ++r) {
    uint32_t a = 0;
    uint32_t b = 0;
    Ends(shape, r, n, engine, a, b);
    while (entities.size() <= (a > b ? a : b))
      entities.push_back(MORRepository::CreateObject(part));
    relations.Append(MORRepository::CreateRelation(MORRepository::FindType(types[r % 3]),
                                                   entities[a], entities[b]));
    aggregating.Append(entities[a]);
    aggregated.Append(entities[b]);
  }
  // Every entity, in a shuffled order.
  std::vector<MORPLMID> shuffled = entities;
  std::shuffle(shuffled.begin(), shuffled.end(), engine);
  MORListValMORPLMID input;
  for (const MORPLMID& id : shuffled) input.Append(id);

  // With the trace off first, as the engine runs fastest: the order and every node's lists.
  {
    MORRepository::ResetCallCounts();
    MORPLMREOrdering* pComponent = nullptr;
    MORPLMREOrdering::CreateOrGetOrderingComponent(pComponent);
    const int result =
        migration ? pComponent->ComputeMigrationOrdering(relations, input, aggregating, aggregated)
                  : pComponent->ComputeOrdering(relations, input);
    MORListValMORPLMID order;
    pComponent->GetOrderedList(order);
    g_nodes = Digest();
    MORPLMREOrderingTestAccess::ForEachNode(*pComponent, &AddNode);
    pComponent->RemoveOrderingComponent();
    Digest ordered;
    for (int k = 1; k <= order.Size(); ++k) ordered.Add(MORRepository::GetName(order[k]).c_str());
    const MORRepository::Audit audit = MORRepository::GetAudit();
    std::printf(
        "%s %s, trace off: result %d, %d ordered (digest %016llx), %ld node entries (digest "
        "%016llx), calls %ld %ld %ld %ld %ld, references live %ld\n",
        shape.c_str(), migration ? "migration" : "ordering", result, order.Size(),
        static_cast<unsigned long long>(ordered.value), g_nodes.lines,
        static_cast<unsigned long long>(g_nodes.value), audit.isRelationTypeCalls,
        audit.getPLMTypeCalls, audit.getRelationNatureCalls, audit.queryCalls, audit.marshallCalls,
        audit.liveTypeReferences);
  }

  MORRepository::ResetCallCounts();
  Digest digest;
  MORTraceControl::SetSink(&Collect, &digest);
  MORTraceControl::Enable("MORPLMREOrderingTrace", true);
  MORPLMREOrdering* pComponent = nullptr;
  MORPLMREOrdering::CreateOrGetOrderingComponent(pComponent);
  const int result =
      migration ? pComponent->ComputeMigrationOrdering(relations, input, aggregating, aggregated)
                : pComponent->ComputeOrdering(relations, input);
  MORListValMORPLMID order;
  pComponent->GetOrderedList(order);
  // A second computation on the same component, with a shorter input that repeats entities.
  MORListValMORPLMID again;
  for (int i = 1; i <= 100 && i <= input.Size(); ++i) again.Append(input[i]);
  again.Append(input[1]);
  const int second = pComponent->ComputeOrdering(relations, again);
  pComponent->RemoveOrderingComponent();
  MORTraceControl::Enable("MORPLMREOrderingTrace", false);
  MORTraceControl::SetSink(nullptr, nullptr);

  Digest ordered;
  for (int k = 1; k <= order.Size(); ++k) ordered.Add(MORRepository::GetName(order[k]).c_str());
  const MORRepository::Audit audit = MORRepository::GetAudit();
  std::printf(
      "%s %s: result %d then %d, %d ordered (digest %016llx), %ld lines (digest %016llx), calls "
      "%ld %ld %ld %ld %ld, references live %ld obtained %ld over-released %ld\n",
      shape.c_str(), migration ? "migration" : "ordering", result, second, order.Size(),
      static_cast<unsigned long long>(ordered.value), digest.lines,
      static_cast<unsigned long long>(digest.value), audit.isRelationTypeCalls,
      audit.getPLMTypeCalls, audit.getRelationNatureCalls, audit.queryCalls, audit.marshallCalls,
      audit.liveTypeReferences, audit.typeReferencesObtained, audit.typeReferenceOverReleases);
}

}  // namespace

int main() {
  mortest::GeneratorLimits small;
  small.maxEntities = 6;
  small.maxRelations = 10;
  SeededScenarios(11u, 400, small);
  mortest::GeneratorLimits groups = small;
  groups.maxEntities = 8;
  groups.maxRelations = 14;
  groups.coRequisites = true;
  SeededScenarios(12u, 400, groups);
  mortest::GeneratorLimits larger;
  larger.maxEntities = 40;
  larger.maxRelations = 80;
  SeededScenarios(13u, 100, larger);
  mortest::GeneratorLimits marks = groups;
  marks.marks = true;
  SeededScenarios(14u, 400, marks);
  for (const char* shape : {"chain", "wide", "shared", "random", "tree"}) {
    Shape(shape, false);
    Shape(shape, true);
  }
  return 0;
}
