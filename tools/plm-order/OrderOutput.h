// The outputs of plm-order: a buffered writer, the order as lines (with generations for
// --levels), the JSON object of --json and the DOT graph of --dot.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrderAnalysis.h"
#include "StructureFile.h"

namespace plmorder {

// Collects output in a large buffer and writes it with fwrite; remembers a failed write.
class Writer {
 public:
  explicit Writer(std::FILE* file) : _file(file), _exceptions(std::uncaught_exceptions()) {
    _buffer.reserve(kCapacity);
  }
  // Flushes, unless the run is being unwound (memory ran out): half a line is then left out
  // rather than written before the message that tells what happened.
  ~Writer() {
    if (std::uncaught_exceptions() == _exceptions) Flush();
  }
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
  // The errno of the first failed write, or 0.
  int Error() const { return _error; }

 private:
  static constexpr size_t kCapacity = size_t{1} << 16;
  void Failed();
  std::FILE* _file;
  std::string _buffer;
  int _exceptions;  // in flight when the writer was made
  bool _failed = false;
  int _error = 0;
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

// For the report page, per cycle group: the arcs among its members, as indices into its
// members (none for a group too large to draw), and the rel lines --break-cycles sets aside in it.
struct GroupDrawing {
  std::vector<std::pair<uint32_t, uint32_t>> arcs;
  std::vector<SetAsideRelation> setAside;
};

// What --json prints. `pAnalysis` is null when the library found no aggregation relation;
// `pUnrelated`, when set, holds the listed entities in no aggregation relation, placed first;
// `pBroken` is given when --break-cycles ordered again without some relations; `pDrawings`,
// one per cycle group listed, adds them as "group_drawings".
void WriteJson(Writer& out, const Structure& structure, int result,
               const std::vector<uint32_t>& order, const std::vector<uint32_t>* pLevels,
               const OrderAnalysis* pAnalysis, const std::vector<uint32_t>* pUnrelated = nullptr,
               const BrokenCycles* pBroken = nullptr,
               const std::vector<GroupDrawing>* pDrawings = nullptr);

// The aggregation graph with the order: an arrow from aggregating to aggregated, every node
// labelled with its name and place; unplaced entities on a cycle, behind one, or unplaced for
// another cause each drawn their own way, the arrows of cycles red, and a legend.
void WriteDot(Writer& out, const Structure& structure, const AggregationGraph& graph,
              const OrderAnalysis& analysis, bool markUnplaced);

// What --dot-problems writes, a picture of what blocks the order that stays small on a large
// structure: each cycle group with its members and arrows, each other cause (an entity not in
// the list, one the first pass did not offer, the entity it stopped at), and for each cause up
// to ten of the entities waiting directly behind it and one node counting the others.
void WriteProblemsDot(Writer& out, const Structure& structure, const AggregationGraph& graph,
                      const OrderAnalysis& analysis);

// The status word of a result code in --json: "ok", "nothing-to-order" or "failed".
const char* StatusOf(int result);

}  // namespace plmorder
