/*
 * Generates aggregation structures as pairs of entity indices, loads them into the repository and
 * checks computed orders against them. MakeShape fills a Shape, FillRepository turns it into a
 * Fixture of identifiers, and CheckOrder compares an order with that Fixture's relation ends. Each
 * random step draws from a seeded generator in a fixed sequence, so adding or moving a draw
 * changes the structure that a given seed produces.
 */
#include "BenchShapes.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "MORRepository.h"

namespace MORPLMREBench {

namespace {

void MakeRandom(size_t relations, uint64_t seed, Shape& out) {
  // At least two entities, so that Below(entities - 1) has a positive bound. Ten relations give
  // five entities: four tree relations, then six random pairs, which may repeat earlier ones.
  const uint32_t entities = static_cast<uint32_t>(relations / 2 < 2 ? 2 : relations / 2);
  Random random(seed);
  // rank -> entity: the hidden topological order, unrelated to the entity indices.
  std::vector<uint32_t> byRank(entities);
  for (uint32_t i = 0; i < entities; ++i) byRank[i] = i;
  Shuffle(byRank, random);

  out.entities = entities;
  out.aggregating.reserve(relations);
  out.aggregated.reserve(relations);
  // A random recursive tree first, so that every entity is an end of some relation ...
  for (uint32_t rank = 1; rank < entities && out.Relations() < relations; ++rank) {
    out.Add(byRank[random.Below(rank)], byRank[rank]);
  }
  // ... then uniformly random pairs, always from the lower rank to the higher one.
  while (out.Relations() < relations) {
    uint32_t a = random.Below(entities);
    uint32_t b = random.Below(entities - 1);
    // Drawing b from one value fewer and stepping over a gives two distinct ranks without a retry.
    // With five entities and a = 2, a drawn 2 becomes 3, while a drawn 1 stays and is swapped with
    // a.
    if (b >= a) ++b;
    if (a > b) std::swap(a, b);
    out.Add(byRank[a], byRank[b]);
  }
  // Without this the tree relations would come first, sorted by the rank of their aggregated
  // entity, and give the hidden order away.
  out.ShuffleRelations(random);
}

}  // namespace

const std::vector<SuiteShape>& SuiteShapes() {
  // Built once, on the first call, and never changed, so the pointers that FindSuiteShape returns
  // stay valid.
  static const std::vector<SuiteShape> shapes = {
#include "BenchShapeList.inc"
  };
  return shapes;
}

const SuiteShape* FindSuiteShape(ShapeFamily family, const std::string& name) {
  for (const SuiteShape& shape : SuiteShapes()) {
    if (shape.family == family && shape.name == name) return &shape;
  }
  return nullptr;
}

const std::vector<std::string>& ShapeNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> graphNames;
    for (const SuiteShape& shape : SuiteShapes()) {
      if (shape.family == ShapeFamily::kGraph) graphNames.push_back(shape.name);
    }
    return graphNames;
  }();
  return names;
}

bool MakeShape(const std::string& name, size_t relations, uint64_t seed, Shape& out) {
  // Cleared before the name is checked: an unknown name leaves an empty shape, not the previous
  // one.
  out = Shape();
  if (name == "random") {
    // The factor is odd, so different relation counts give different generator seeds under one
    // user seed.
    MakeRandom(relations, seed ^ (relations * 0x9E3779B97F4A7C15ULL), out);
    return true;
  }
  if (name != "chain" && name != "wide" && name != "shared" && name != "tree8") return false;
  const uint32_t n = static_cast<uint32_t>(relations);
  out.entities = n + 1;
  out.aggregating.reserve(n);
  out.aggregated.reserve(n);
  for (uint32_t i = 1; i <= n; ++i) {
    if (name == "chain") {
      out.Add(i - 1, i);
    } else if (name == "wide") {
      out.Add(0, i);
    } else if (name == "shared") {
      out.Add(i, 0);
    } else {
      // Entities 1 to 8 go under 0, 9 to 16 under 1, and 17 starts the children of 2.
      out.Add((i - 1) / 8, i);
    }
  }
  return true;
}

uint64_t TakeSeedArgument(int& argc, char** argv) {
  uint64_t seed = kDefaultSeed;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--seed=", 7) == 0) {
      // Base 0 accepts decimal, 0x hexadecimal and 0-prefixed octal. When the option is repeated,
      // the last one wins.
      seed = std::strtoull(argv[i] + 7, nullptr, 0);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return seed;
}

void FillRepository(const std::string& shapeName, const Shape& shape, uint64_t seed, Fixture& out) {
  MORRepository::Reset();
  MORRepository::Reserve(shape.entities + shape.Relations(), shape.Relations());
  const int partType = MORRepository::DeclareType("Part", false, 0);
  const int relationTypes[3] = {MORRepository::FindType("Proposed Activities"),
                                MORRepository::FindType("Realized Activities"),
                                MORRepository::FindType("ParameterAggregation")};

  out.shapeName = shapeName;
  out.relationCount = shape.Relations();
  out.entityCount = shape.entities;
  out.entityIds.assign(shape.entities, MORPLMID());
  for (uint32_t i = 0; i < shape.entities; ++i) {
    out.entityIds[i] = MORRepository::CreateObject(partType);
  }

  const int n = static_cast<int>(shape.Relations());
  out.relations = MORListValMORPLMID();
  out.aggregating = MORListValMORPLMID();
  out.aggregated = MORListValMORPLMID();
  out.relations.Reserve(n);
  out.aggregating.Reserve(n);
  out.aggregated.Reserve(n);
  for (int i = 0; i < n; ++i) {
    const MORPLMID& a = out.entityIds[shape.aggregating[i]];
    const MORPLMID& b = out.entityIds[shape.aggregated[i]];
    // The three lists grow together, so position i + 1 in each belongs to relation i of the shape.
    out.relations.Append(MORRepository::CreateRelation(relationTypes[i % 3], a, b));
    out.aggregating.Append(a);
    out.aggregated.Append(b);
  }

  std::vector<uint32_t> input(shape.entities);
  for (uint32_t i = 0; i < shape.entities; ++i) input[i] = i;
  // A generator of its own keeps the input order independent of how many draws the shape took.
  // WriteStructureFile uses the same formula, so for one seed and a shape with empty `listed` both
  // list the entities in the same order; change them together.
  Random random(seed * 31 + shape.Relations());
  Shuffle(input, random);
  out.inputPlmids = MORListValMORPLMID();
  out.inputPlmids.Reserve(static_cast<int>(shape.entities));
  for (uint32_t index : input) out.inputPlmids.Append(out.entityIds[index]);
}

std::string CheckOrder(const Fixture& fixture, const MORListValMORPLMID& order) {
  if (order.Size() != static_cast<int>(fixture.entityCount)) {
    return "ordered " + std::to_string(order.Size()) + " of " +
           std::to_string(fixture.entityCount) + " entities";
  }
  std::unordered_map<MORPLMID, int, IdHash> position;
  position.reserve(fixture.entityCount);
  for (int k = 1; k <= order.Size(); ++k) {
    if (!position.emplace(order[k], k).second) return "an entity is ordered twice";
  }
  for (int i = 1; i <= fixture.aggregating.Size(); ++i) {
    const auto a = position.find(fixture.aggregating[i]);
    const auto b = position.find(fixture.aggregated[i]);
    // In MakeShape's shapes every entity is an end of a relation, so finding all ends, with the
    // size and uniqueness checks above, proves that the order holds exactly the fixture's
    // entities.
    if (a == position.end() || b == position.end()) return "an entity is not ordered";
    // Equality means that both ends are the same entity, which no order can satisfy.
    if (a->second >= b->second) {
      return "relation " + std::to_string(i) + ": the aggregated entity comes first";
    }
  }
  return std::string();
}

void Shape::ShuffleRelations(Random& random) {
  // One permutation is drawn and applied to both lists; shuffling each list separately would pair
  // the wrong ends. With {2, 0, 1}, old relation 2 comes first, with both its ends.
  std::vector<uint32_t> order(Relations());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  Shuffle(order, random);
  std::vector<uint32_t> shuffledAggregating(order.size()), shuffledAggregated(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    shuffledAggregating[i] = aggregating[order[i]];
    shuffledAggregated[i] = aggregated[order[i]];
  }
  aggregating.swap(shuffledAggregating);
  aggregated.swap(shuffledAggregated);
}

}  // namespace MORPLMREBench
