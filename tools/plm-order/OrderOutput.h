// The outputs of plm-order: a buffered writer, the order as lines (with generations for
// --levels), the JSON object of --json and the DOT graph of --dot.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "OrderAnalysis.h"
#include "StructureFile.h"

namespace plmorder {

// Collects output in a large buffer and writes it with fwrite; remembers a failed write.
class Writer {
 public:
  explicit Writer(std::FILE* file) : _file(file) { _buffer.reserve(kCapacity); }
  ~Writer() { Flush(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void Put(std::string_view text) {
    _buffer.append(text.data(), text.size());
    if (_buffer.size() >= kCapacity) Flush();
  }
  void Put(char c) {
    _buffer.push_back(c);
    if (_buffer.size() >= kCapacity) Flush();
  }
  void PutNumber(long long value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    Put(std::string_view(digits, static_cast<size_t>(end - digits)));
  }
  // False when some write failed.
  bool Flush();

 private:
  static constexpr size_t kCapacity = size_t{1} << 16;
  std::FILE* _file;
  std::string _buffer;
  bool _failed = false;
};

// One name a line; with `levels`, a tab and the generation after each name.
void WriteOrderLines(Writer& out, const Structure& structure, const std::vector<uint32_t>& order,
                     const std::vector<uint32_t>* pLevels);

// A relation line set aside by --break-cycles, with the ends the computation linked.
struct SetAsideRelation {
  uint32_t line;  // index in Structure::relations
  uint32_t aggregating;
  uint32_t aggregated;
  uint32_t group;  // index in the groups of the run that found the cycles
};

// What --break-cycles did: the analysis of the run with every relation, whose cycle groups
// were broken, and the relation lines it set aside.
struct BrokenCycles {
  const OrderAnalysis* pBefore = nullptr;
  std::vector<SetAsideRelation> setAside;
};

// What --json prints. `pAnalysis` is null when the library found no aggregation relation;
// `pBroken` is given when --break-cycles ordered again without some relations.
void WriteJson(Writer& out, const Structure& structure, int result,
               const std::vector<uint32_t>& order, const std::vector<uint32_t>* pLevels,
               const OrderAnalysis* pAnalysis, const BrokenCycles* pBroken = nullptr);

// The aggregation graph with the order: an arrow from aggregating to aggregated, every node
// labelled with its name and place, unplaced entities to order in red, cycles in red.
void WriteDot(Writer& out, const Structure& structure, const AggregationGraph& graph,
              const OrderAnalysis& analysis, bool markUnplaced);

// The status word of a result code in --json: "ok", "nothing-to-order" or "failed".
const char* StatusOf(int result);

}  // namespace plmorder
