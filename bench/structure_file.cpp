// Writes a generated shape as a plm-order structure file and, optionally, as a tsort pair
// file, so that bench/compare can time both tools on the same relations.
//
//   morplmre-bench-structure [--seed=N] SHAPE RELATIONS STRUCTURE_FILE [PAIR_FILE]
//
// SHAPE is one of the component's shapes (chain, wide, shared, random, tree8) or a file shape
// (hubcycles, hub, fan, early, flood); see BenchShapes.h and BenchStructureFile.h.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchShapes.h"
#include "BenchStructureFile.h"

int main(int argc, char** argv) {
  using namespace MORPLMREBench;
  const uint64_t seed = TakeSeedArgument(argc, argv);
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s [--seed=N] SHAPE RELATIONS STRUCTURE_FILE [PAIR_FILE]\n",
                 argv[0]);
    return 2;
  }
  const long long relations = std::atoll(argv[2]);
  Shape shape;
  if (relations < 1 || !MakeFileShape(argv[1], static_cast<size_t>(relations), seed, shape)) {
    std::fprintf(stderr, "%s: unknown shape or bad relation count\n", argv[0]);
    return 2;
  }
  if (!WriteStructureFile(shape, seed, argv[3])) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
    return 1;
  }
  if (argc == 5 && !WritePairFile(shape, argv[4])) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[4]);
    return 1;
  }
  std::printf("relations %zu entities %u\n", shape.Relations(), shape.entities);
  return 0;
}
