// The ordering component side by side with what a host would otherwise write, on the same
// identifiers: every shape at each of its sizes, then plm-order as a whole process.
//
//   BM_ComputeOrdering/<shape>/<N>           the exported interface, ends from the query service
//   BM_ComputeMigrationOrdering/<shape>/<N>  the same, ends passed as lists 3 and 4
//   BM_BoostTopologicalSort/<shape>/<N>      identifier map + adjacency_list + topological_sort
//   BM_KahnCSR/<shape>/<N>                   identifier map + Kahn over a compressed array
//   BM_PlmOrderFile/<shape>/<N>              plm-order on a generated structure file of one of
//                                            the file shapes of BenchStructureFile.h
//
// The shapes and the sizes each runs at are those of bench/shapes.txt (SuiteShapes()): every
// graph shape at 10^3..10^6, some also at 3x10^3 and 3x10^4, so that the per-relation cost
// between decades shows where it bends. The repository is filled once per
// shape and size, outside the timed region; benchmarks of one shape and size are registered
// next to each other so that a filtered run keeps that property. Every family checks its last
// order once per shape and size. Trace channels are off.
// The table of bench/compare reads the real time of each run.
// Besides Google Benchmark's flags: --seed=N.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BenchPeers.h"
#include "BenchShapes.h"
#include "BenchStructureFile.h"
#include "MORPLMREOrdering.h"
#include "MORRepository.h"

extern char** environ;

namespace MORPLMREBench {
namespace {

uint64_t g_seed = kDefaultSeed;

// The shape and size the repository currently holds.
std::unique_ptr<Fixture> g_pFixture;
std::set<std::string> g_checked;

Fixture& UseFixture(const std::string& shapeName, size_t relations) {
  if (!g_pFixture || g_pFixture->shapeName != shapeName || g_pFixture->relationCount != relations) {
    g_pFixture.reset();
    Shape shape;
    MakeShape(shapeName, relations, g_seed, shape);
    auto pFixture = std::make_unique<Fixture>();
    FillRepository(shapeName, shape, g_seed, *pFixture);
    g_pFixture = std::move(pFixture);
  }
  return *g_pFixture;
}

void DropFixture() {
  g_pFixture.reset();
  MORRepository::Reset();
}

// Checks the order once per family, shape and size; reports a wrong one as the benchmark's
// error.
void CheckOnce(benchmark::State& state, const char* family, const Fixture& fixture,
               const MORListValMORPLMID& order) {
  const std::string key =
      std::string(family) + "/" + fixture.shapeName + "/" + std::to_string(fixture.relationCount);
  if (!g_checked.insert(key).second) return;
  const std::string problem = CheckOrder(fixture, order);
  if (!problem.empty()) state.SkipWithError(problem.c_str());
}

void SetCounters(benchmark::State& state, const Fixture& fixture) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fixture.relationCount));
  state.counters["relations"] = static_cast<double>(fixture.relationCount);
  state.counters["entities"] = static_cast<double>(fixture.entityCount);
}

void RunComponent(benchmark::State& state, const std::string& shapeName, size_t relations,
                  bool migration) {
  Fixture& fixture = UseFixture(shapeName, relations);
  MORListValMORPLMID order;
  int result = MORPLMRE_S_OK;
  for (auto _ : state) {
    MORPLMREOrdering* pComponent = nullptr;
    MORPLMREOrdering::CreateOrGetOrderingComponent(pComponent);
    result = migration
                 ? pComponent->ComputeMigrationOrdering(fixture.relations, fixture.inputPlmids,
                                                        fixture.aggregating, fixture.aggregated)
                 : pComponent->ComputeOrdering(fixture.relations, fixture.inputPlmids);
    pComponent->GetOrderedList(order);
    pComponent->RemoveOrderingComponent();
    benchmark::DoNotOptimize(order.Size());
  }
  if (result != MORPLMRE_S_OK) {
    state.SkipWithError(("result " + std::to_string(result)).c_str());
    return;
  }
  CheckOnce(state, migration ? "migration" : "ordering", fixture, order);
  SetCounters(state, fixture);
}

typedef void (*PeerFunction)(const MORListValMORPLMID&, const MORListValMORPLMID&,
                             const MORListValMORPLMID&, MORListValMORPLMID&);

void RunPeer(benchmark::State& state, const std::string& shapeName, size_t relations,
             const char* family, PeerFunction peer) {
  Fixture& fixture = UseFixture(shapeName, relations);
  MORListValMORPLMID order;
  for (auto _ : state) {
    peer(fixture.aggregating, fixture.aggregated, fixture.inputPlmids, order);
    benchmark::DoNotOptimize(order.Size());
  }
  CheckOnce(state, family, fixture, order);
  SetCounters(state, fixture);
}

#ifdef MORPLMRE_BENCH_PLM_ORDER

// Generated structure files, one per shape and size, in a directory removed at exit.
class StructureFiles {
 public:
  ~StructureFiles() {
    for (const std::string& path : _paths) std::remove(path.c_str());
    if (!_directory.empty()) rmdir(_directory.c_str());
  }
  // The path of the file of `shapeName` with `relations` relations; empty when it cannot be
  // written.
  std::string Get(const std::string& shapeName, size_t relations) {
    if (_directory.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      std::string pattern =
          std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/morplmre-bench-XXXXXX";
      std::vector<char> buffer(pattern.begin(), pattern.end());
      buffer.push_back('\0');
      if (mkdtemp(buffer.data()) == nullptr) return std::string();
      _directory = buffer.data();
    }
    const std::string path =
        _directory + "/" + shapeName + "-" + std::to_string(relations) + ".plm";
    for (const std::string& known : _paths) {
      if (known == path) return path;
    }
    Shape shape;
    if (!MakeFileShape(shapeName, relations, g_seed, shape) ||
        !WriteStructureFile(shape, g_seed, path))
      return std::string();
    _paths.push_back(path);
    return path;
  }

 private:
  std::string _directory;
  std::vector<std::string> _paths;
};

StructureFiles g_structureFiles;

// Runs plm-order on `path` with its output and its messages thrown away; its exit status, or
// -1.
// The wait polls, so that this thread's CPU time follows the child's wall time: Google
// Benchmark then picks a sensible iteration count from its default CPU timer, and the names
// stay free of the suffix that UseRealTime() would add.
int RunPlmOrder(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = MORPLMRE_BENCH_PLM_ORDER;
  std::string file = path;
  char* argv[] = {program.data(), file.data(), nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  pid_t waited = 0;
  while ((waited = waitpid(child, &status, WNOHANG)) == 0) {
  }
  if (waited != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The shapes without cycles must be ordered (status 0); the others end as their structure makes
// them, ordered or failed (0 or 1), never with a bad file (2) or a crash.
bool ExpectedStatus(const std::string& shapeName, int status) {
  const SuiteShape* pShape = FindSuiteShape(ShapeFamily::kFile, shapeName);
  if (pShape != nullptr && pShape->mustOrder) return status == 0;
  return status == 0 || status == 1;
}

void RunPlmOrderFile(benchmark::State& state, const std::string& shapeName, size_t relations) {
  DropFixture();
  const std::string path = g_structureFiles.Get(shapeName, relations);
  if (path.empty()) {
    state.SkipWithError("cannot write the structure file");
    return;
  }
  int status = 0;
  for (auto _ : state) {
    status = RunPlmOrder(path);
    if (!ExpectedStatus(shapeName, status)) break;
  }
  if (!ExpectedStatus(shapeName, status)) {
    state.SkipWithError(("plm-order exit status " + std::to_string(status)).c_str());
    return;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(relations));
  state.counters["relations"] = static_cast<double>(relations);
}

#endif  // MORPLMRE_BENCH_PLM_ORDER

void RegisterAll() {
  for (const SuiteShape& suiteShape : SuiteShapes()) {
    if (suiteShape.family != ShapeFamily::kGraph) continue;
    const std::string& shape = suiteShape.name;
    for (size_t n : suiteShape.sizes) {
      const std::string suffix = "/" + shape + "/" + std::to_string(n);
      benchmark::RegisterBenchmark(("BM_ComputeOrdering" + suffix).c_str(), RunComponent, shape, n,
                                   false)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("BM_ComputeMigrationOrdering" + suffix).c_str(), RunComponent,
                                   shape, n, true)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("BM_BoostTopologicalSort" + suffix).c_str(), RunPeer, shape, n,
                                   "boost", &BoostTopologicalSort)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("BM_KahnCSR" + suffix).c_str(), RunPeer, shape, n, "kahn",
                                   &KahnCSR)
          ->Unit(benchmark::kMillisecond);
    }
  }
#ifdef MORPLMRE_BENCH_PLM_ORDER
  for (const SuiteShape& shape : SuiteShapes()) {
    if (shape.family != ShapeFamily::kFile) continue;
    for (size_t n : shape.sizes) {
      benchmark::RegisterBenchmark(
          ("BM_PlmOrderFile/" + shape.name + "/" + std::to_string(n)).c_str(), RunPlmOrderFile,
          shape.name, n)
          ->Unit(benchmark::kMillisecond);
    }
  }
#endif
}

}  // namespace
}  // namespace MORPLMREBench

int main(int argc, char** argv) {
  MORPLMREBench::g_seed = MORPLMREBench::TakeSeedArgument(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MORTraceControl::Enable("all", false);
  MORPLMREBench::RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  MORPLMREBench::DropFixture();
  return 0;
}
