#include "BenchStructureFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace MORPLMREBench {

namespace {

// A FILE* that is closed on every path; Close() reports whether everything reached the file.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path) : _pFile(std::fopen(path.c_str(), "w")) {
    if (_pFile != nullptr) std::setvbuf(_pFile, nullptr, _IOFBF, 1 << 20);
  }
  ~OutputFile() {
    if (_pFile != nullptr) std::fclose(_pFile);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* Get() const { return _pFile; }
  bool Close() {
    if (_pFile == nullptr) return false;
    const bool ok = std::ferror(_pFile) == 0;
    const bool closed = std::fclose(_pFile) == 0;
    _pFile = nullptr;
    return ok && closed;
  }

 private:
  std::FILE* _pFile;
};

const char* const kRelationTypes[3] = {"\"Proposed Activities\"", "\"Realized Activities\"",
                                       "ParameterAggregation"};

// Whether `name` has the form r<digits> of the relation IDs that WriteStructureFile writes: an
// entity of that name would be taken for a relation.
bool LooksLikeRelationId(const std::string& name) {
  return name.size() > 1 && name[0] == 'r' &&
         name.find_first_not_of("0123456789", 1) == std::string::npos;
}

// Distinct names of 5 to 40 characters, as package and part names look, none of the form of a
// relation ID.
std::vector<std::string> PackageNames(uint32_t count, Random& random) {
  static const char kFirst[] = "abcdefghijklmnopqrstuvwxyz";
  static const char kOther[] = "abcdefghijklmnopqrstuvwxyz0123456789-._+";
  std::unordered_set<std::string> seen;
  seen.reserve(count);
  std::vector<std::string> names;
  names.reserve(count);
  std::string name;
  while (names.size() < count) {
    const uint32_t length = 5 + random.Below(36);
    name.assign(1, kFirst[random.Below(sizeof kFirst - 1)]);
    while (name.size() < length) name += kOther[random.Below(sizeof kOther - 1)];
    if (!LooksLikeRelationId(name) && seen.insert(name).second) names.push_back(name);
  }
  return names;
}

// The entities have a hidden rank order; every relation but one per cycle group goes from a
// lower rank to a higher one. A group takes consecutive ranks and its one backward relation
// runs from its last member to its first, so any path that leaves a group can never come back
// to it: the groups are exactly the cycles' strongly connected components.
void MakeHubCycles(size_t relations, uint64_t seed, Shape& out) {
  Random random(seed);
  const uint32_t entities = static_cast<uint32_t>(std::max<size_t>(300, relations * 3 / 13));
  std::vector<uint32_t> byRank(entities);
  for (uint32_t i = 0; i < entities; ++i) byRank[i] = i;
  Shuffle(byRank, random);
  out.entities = entities;
  out.aggregating.reserve(relations);
  out.aggregated.reserve(relations);
  auto add = [&](uint32_t aggregatingRank, uint32_t aggregatedRank) {
    out.Add(byRank[aggregatingRank], byRank[aggregatedRank]);
  };
  auto group = [&](uint32_t firstRank, uint32_t size) {
    for (uint32_t k = 0; k + 1 < size; ++k) add(firstRank + k, firstRank + k + 1);
    add(firstRank + size - 1, firstRank);
  };

  // Four hubs: two among the first ranks, and two just after the first tenth, one on a group
  // of two, the other waiting behind a group of three. No cycle comes before the first tenth:
  // about that share of the entities can be placed, as in real graphs with such groups.
  constexpr uint32_t kHubs = 4;
  const uint32_t hubRank[kHubs] = {entities / 10, entities / 10 + entities / 50, entities / 50,
                                   2 * entities / 50};
  group(hubRank[0], 2);
  group(hubRank[1] - 3, 3);
  add(hubRank[1] - 1, hubRank[1]);
  const uint32_t fanOut = entities / 6;
  for (uint32_t h = 0; h < kHubs; ++h) {
    const uint32_t after = entities - hubRank[h] - 1;
    for (uint32_t rank = hubRank[h] + 1; rank < entities; ++rank)
      if (random.Below(after) < fanOut) add(hubRank[h], rank);
  }

  // The other groups, one in each of equal segments of the ranks from an eighth to nine tenths:
  // mostly two or three entities, the first of eleven.
  const uint32_t from = entities / 8;
  const uint32_t spread = entities * 9 / 10 - from;
  const uint32_t groups = std::min<uint32_t>(58, spread / 12);
  const uint32_t segment = spread / groups;
  for (uint32_t g = 0; g < groups; ++g) {
    const uint32_t draw = random.Below(100);
    uint32_t size = draw < 55   ? 2
                    : draw < 80 ? 3
                    : draw < 90 ? 4 + random.Below(2)
                                : 6 + random.Below(6);
    if (g == 0) size = 11;
    const uint32_t first = from + g * segment + random.Below(segment - size + 1);
    group(first, size);
  }

  // Every entity an end of some relation: a random recursive tree over the ranks ...
  for (uint32_t rank = 1; rank < entities; ++rank) add(random.Below(rank), rank);
  // ... then random pairs from the lower rank to the higher one.
  while (out.Relations() < relations) {
    uint32_t a = random.Below(entities);
    uint32_t b = random.Below(entities - 1);
    if (b >= a) ++b;
    if (a > b) std::swap(a, b);
    add(a, b);
  }
  out.ShuffleRelations(random);
  out.names = PackageNames(entities, random);
}

void MakeHubOrFan(size_t others, bool fan, Shape& out) {
  const uint32_t n = static_cast<uint32_t>(others);
  out.entities = n + 2;
  out.aggregating.reserve(n + 2);
  out.aggregated.reserve(n + 2);
  out.Add(0, 1);
  out.Add(1, 0);
  const uint32_t busy = fan ? 1 : 0;
  for (uint32_t i = 0; i < n; ++i) out.Add(busy, 2 + i);
  out.listed.reserve(n + 2);
  if (!fan) {
    out.listed.push_back(0);
    out.listed.push_back(1);
  }
  for (uint32_t i = 0; i < n; ++i) out.listed.push_back(2 + i);
  if (fan) {
    out.listed.push_back(0);
    out.listed.push_back(1);
  }
}

void MakeEarly(size_t relations, Shape& out) {
  const uint32_t n = static_cast<uint32_t>(relations);
  const uint32_t parents = n / 2;
  // f = 0, parents 1 .. parents, children parents+1 .. n, the entity in no relation n+1.
  out.entities = n + 2;
  out.aggregating.reserve(n);
  out.aggregated.reserve(n);
  for (uint32_t p = 1; p <= parents; ++p) out.Add(p, 0);
  for (uint32_t c = parents + 1; c <= n; ++c) out.Add(0, c);
  out.listed.reserve(n + 2);
  for (uint32_t e = 0; e <= n + 1; ++e) out.listed.push_back(e);
}

// FloodHash of a 16-byte name is Mix(Mix(Mix(H ^ w1) * C ^ w2) * C) for its two 8-byte words,
// and both steps invert: for any first word and any hash there is exactly one second word that
// gives that hash. The names are the pairs of words for which both are printable, each with
// a hash of its own whose low 32 bits are those of every other: a table that takes a slot from
// the low bits puts them all in one probe run, and tells them apart by the hash alone.
constexpr uint64_t kFloodGolden = 0x9E3779B97F4A7C15ULL;
constexpr uint64_t kFloodMixFactor = 0xD6E8FEB86659FD93ULL;
constexpr uint64_t kFloodLowBits = 0x89ABCDEFULL;

constexpr uint64_t Inverse(uint64_t x) {
  uint64_t y = x;  // right in 3 bits for an odd x; each step doubles them
  for (int i = 0; i < 5; ++i) y *= 2 - x * y;
  return y;
}

uint64_t FloodMix(uint64_t h) {
  h ^= h >> 32;
  h *= kFloodMixFactor;
  h ^= h >> 32;
  return h;
}

uint64_t FloodUnmix(uint64_t h) {
  h ^= h >> 32;
  h *= Inverse(kFloodMixFactor);
  h ^= h >> 32;
  return h;
}

bool FitsToken(uint64_t word) {
  for (int i = 0; i < 8; ++i) {
    const unsigned char c = static_cast<unsigned char>(word >> (8 * i));
    if (c < 0x21 || c > 0x7E || c == '"' || c == '#' || c == '\\') return false;
  }
  return true;
}

std::vector<std::string> FloodNames(uint32_t count) {
  static_assert(
      kFloodGolden * Inverse(kFloodGolden) == 1 && kFloodMixFactor * Inverse(kFloodMixFactor) == 1,
      "the inverses undo the factors");
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const uint64_t start = kFloodGolden ^ (16 * 0xFF51AFD7ED558CCDULL);
  std::vector<std::string> names;
  names.reserve(count);
  char bytes[16];
  bytes[0] = 'f';
  // Many hashes for one first word: a try then costs two multiplications and the check.
  constexpr uint64_t kHashesPerFirstWord = uint64_t{1} << 24;
  for (uint64_t prefix = 0; names.size() < count; ++prefix) {
    uint64_t rest = prefix;
    for (int i = 1; i < 8; ++i, rest /= 62) bytes[i] = kDigits[rest % 62];
    uint64_t first;
    std::memcpy(&first, bytes, 8);
    const uint64_t afterFirst = FloodMix(start ^ first) * kFloodGolden;
    for (uint64_t high = 0; high < kHashesPerFirstWord && names.size() < count; ++high) {
      const uint64_t hash = high << 32 | kFloodLowBits;
      const uint64_t second = afterFirst ^ FloodUnmix(FloodUnmix(hash) * Inverse(kFloodGolden));
      if (!FitsToken(second)) continue;
      std::memcpy(bytes + 8, &second, 8);
      names.emplace_back(bytes, 16);
    }
  }
  return names;
}

void MakeFlood(size_t count, Shape& out) {
  const uint32_t n = static_cast<uint32_t>(count);
  out.entities = n;
  out.aggregating.reserve(n);
  out.aggregated.reserve(n);
  for (uint32_t i = 0; i + 1 < n; ++i) out.Add(i, i + 1);
  out.names = FloodNames(n);
}

void PutEntity(std::FILE* file, const Shape& shape, uint32_t entity) {
  if (shape.names.empty()) {
    std::fprintf(file, "e%u", entity);
  } else {
    std::fputs(shape.names[entity].c_str(), file);
  }
}

}  // namespace

bool MakeFileShape(const std::string& name, size_t relations, uint64_t seed, Shape& out) {
  out = Shape();
  if (name == "hubcycles") {
    MakeHubCycles(relations, seed ^ (relations * 0x9E3779B97F4A7C15ULL), out);
  } else if (name == "hub" || name == "fan") {
    MakeHubOrFan(relations, name == "fan", out);
  } else if (name == "early") {
    MakeEarly(relations, out);
  } else if (name == "flood") {
    MakeFlood(relations, out);
    for (const std::string& entity : out.names)
      if ((FloodHash(entity) & 0xFFFFFFFFu) != kFloodLowBits) return false;
  } else {
    return MakeShape(name, relations, seed, out);
  }
  return true;
}

uint64_t FloodHash(std::string_view name) {
  const char* p = name.data();
  size_t n = name.size();
  uint64_t h = kFloodGolden ^ (n * 0xFF51AFD7ED558CCDULL);
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = FloodMix(h ^ word) * kFloodGolden;
    p += 8;
    n -= 8;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, p, n);
  return FloodMix(h ^ tail ^ (uint64_t{n} << 59));
}

bool WriteStructureFile(const Shape& shape, uint64_t seed, const std::string& path) {
  OutputFile out(path);
  if (out.Get() == nullptr) return false;
  std::fprintf(out.Get(), "# %zu relations over %u entities, seed %llu\n", shape.Relations(),
               shape.entities, static_cast<unsigned long long>(seed));
  for (size_t i = 0; i < shape.Relations(); ++i) {
    std::fprintf(out.Get(), "rel r%zu %s ", i, kRelationTypes[i % 3]);
    PutEntity(out.Get(), shape, shape.aggregating[i]);
    std::fputc(' ', out.Get());
    PutEntity(out.Get(), shape, shape.aggregated[i]);
    std::fputc('\n', out.Get());
  }
  std::vector<uint32_t> input = shape.listed;
  if (input.empty()) {
    input.resize(shape.entities);
    for (uint32_t i = 0; i < shape.entities; ++i) input[i] = i;
    Random random(seed * 31 + shape.Relations());
    Shuffle(input, random);
  }
  const size_t perLine = 32;
  for (size_t k = 0; k < input.size(); k += perLine) {
    std::fputs("order", out.Get());
    for (size_t j = k; j < k + perLine && j < input.size(); ++j) {
      std::fputc(' ', out.Get());
      PutEntity(out.Get(), shape, input[j]);
    }
    std::fputc('\n', out.Get());
  }
  return out.Close();
}

bool WritePairFile(const Shape& shape, const std::string& path) {
  OutputFile out(path);
  if (out.Get() == nullptr) return false;
  std::vector<uint8_t> related(shape.entities, 0);
  for (size_t i = 0; i < shape.Relations(); ++i) {
    PutEntity(out.Get(), shape, shape.aggregating[i]);
    std::fputc(' ', out.Get());
    PutEntity(out.Get(), shape, shape.aggregated[i]);
    std::fputc('\n', out.Get());
    related[shape.aggregating[i]] = related[shape.aggregated[i]] = 1;
  }
  for (uint32_t entity : shape.listed) {
    if (related[entity] != 0) continue;
    PutEntity(out.Get(), shape, entity);
    std::fputc(' ', out.Get());
    PutEntity(out.Get(), shape, entity);
    std::fputc('\n', out.Get());
  }
  return out.Close();
}

}  // namespace MORPLMREBench
