// Seeded, deterministic generators of the structures the benchmarks order, and the repository
// fixture built from them. Shapes are described by entity indices only; the fixture turns them
// into repository objects, relations and the identifier lists a host passes to the component.
// The random numbers come from our own generator so that a seed gives the same structure with
// every compiler and standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "MORIdentification.h"

namespace MORPLMREBench {

// splitmix64: small, fast and fully specified.
class Random {
 public:
  explicit Random(uint64_t seed) : _state(seed) {}
  uint64_t Next() {
    uint64_t z = (_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, bound). REQUIRES: bound > 0.
  uint32_t Below(uint32_t bound) {
    return static_cast<uint32_t>((static_cast<unsigned __int128>(Next()) * bound) >> 64);
  }

 private:
  uint64_t _state;
};

// Fisher-Yates with our own generator.
template <class T>
void Shuffle(std::vector<T>& values, Random& random) {
  for (size_t i = values.size(); i > 1; --i) {
    const uint32_t j = random.Below(static_cast<uint32_t>(i));
    std::swap(values[i - 1], values[j]);
  }
}

// A 64-bit mix of both halves of an identifier, for std::unordered_map keys: what a host
// would write for a 16-byte key.
struct IdHash {
  size_t operator()(const MORPLMID& id) const {
    uint64_t h = id.High() ^ (id.Low() * 0x9E3779B97F4A7C15ULL);
    h = (h ^ (h >> 32)) * 0xD6E8FEB86659FD93ULL;
    return static_cast<size_t>(h ^ (h >> 32));
  }
};

// A structure as relations between entity indices 0 .. entities-1: relation i makes
// aggregating[i] aggregate aggregated[i]. In the shapes of MakeShape every entity is an end of
// at least one relation, and `names` and `listed` are empty; the file shapes of
// BenchStructureFile.h may name their entities and say what is listed to order.
struct Shape {
  uint32_t entities = 0;
  std::vector<uint32_t> aggregating;
  std::vector<uint32_t> aggregated;
  std::vector<std::string> names;  // per entity; empty: e<index>
  std::vector<uint32_t> listed;    // the list to order as written; empty: every entity, shuffled
  size_t Relations() const { return aggregating.size(); }
  // Appends the relation of `aggregatingEntity` aggregating `aggregatedEntity`.
  void Add(uint32_t aggregatingEntity, uint32_t aggregatedEntity) {
    aggregating.push_back(aggregatingEntity);
    aggregated.push_back(aggregatedEntity);
  }
  // Puts the relations in random order, keeping each relation's two ends together.
  void ShuffleRelations(Random& random);
};

// The shapes of the suite and the sizes each runs at, as bench/shapes.txt lists them (compiled
// in from the header CMake generates from that file).
enum class ShapeFamily {
  kGraph,  // the component and its peers on the repository filled by MakeShape
  kFile,   // plm-order as a whole process on a structure file written from MakeFileShape
};
struct SuiteShape {
  ShapeFamily family;
  std::string name;
  bool mustOrder;             // kFile: plm-order must exit 0, else 0 or 1 (cycles)
  std::vector<size_t> sizes;  // ascending
};
const std::vector<SuiteShape>& SuiteShapes();
// The shape of `family` named `name`, or nullptr.
const SuiteShape* FindSuiteShape(ShapeFamily family, const std::string& name);

// The names of the graph shapes, in the order of bench/shapes.txt. What MakeShape builds:
//   chain   e0 aggregates e1 aggregates e2 ...           N relations, N+1 entities
//   wide    one root aggregating N children               N relations, N+1 entities
//   shared  N parents aggregating one part                N relations, N+1 entities
//   random  a random DAG, two relations per entity,       N relations, N/2 entities
//           its topological order unrelated to the order in which identifiers were created,
//           relations in random order
//   tree8   a complete tree of fan-out 8, breadth first   N relations, N+1 entities
const std::vector<std::string>& ShapeNames();

// The shape `name` with `relations` relations; false for an unknown name.
// REQUIRES: relations >= 1.
bool MakeShape(const std::string& name, size_t relations, uint64_t seed, Shape& out);

// The default seed of every generator; the suite and the tools accept --seed=N.
constexpr uint64_t kDefaultSeed = 20240611;

// Reads --seed=N out of argv (removing it); returns the seed, kDefaultSeed when absent.
uint64_t TakeSeedArgument(int& argc, char** argv);

// What a host holds after filling the repository with a shape: the identifiers of the
// relations in relation order, of their two ends at the same positions, and of every entity in
// a shuffled order (the input to order).
struct Fixture {
  std::string shapeName;
  size_t relationCount = 0;
  uint32_t entityCount = 0;
  std::vector<MORPLMID> entityIds;  // by entity index
  MORListValMORPLMID relations;
  MORListValMORPLMID aggregating;
  MORListValMORPLMID aggregated;
  MORListValMORPLMID inputPlmids;
};

// Resets the repository and fills it with `shape`: one object per entity, one relation per
// relation (cycling over the three aggregation types), Reserve()d beforehand.
void FillRepository(const std::string& shapeName, const Shape& shape, uint64_t seed, Fixture& out);

// Empty when `order` places every entity of `fixture` exactly once, each after every entity
// that aggregates it; otherwise what is wrong.
std::string CheckOrder(const Fixture& fixture, const MORListValMORPLMID& order);

}  // namespace MORPLMREBench
