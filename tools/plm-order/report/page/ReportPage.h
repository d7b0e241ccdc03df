// The report page of plm-order (--report): one self-contained HTML file that holds the run's
// JSON once and a small script of our own that draws it (summary, ranked cycle groups, search,
// set-aside relations). The pipeline's emit stage calls WriteReportPage; the JSON writer writes
// into the stream it hands out, so the page is written as the JSON is, never held whole in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "analysis/CycleBreaking.h"
#include "analysis/OrderAnalysis.h"
#include "input/Structure.h"
#include "report/Json.h"

namespace plmorder {

// What the page says about the run beside its JSON.
struct ReportRun {
  std::string file;                    // the structure file as messages name it
  std::vector<std::string> arguments;  // the command line after the program name
  int exitStatus = 0;
  std::string version;
};

// Writes the page to `out`: the head, the style, `run`, then the JSON that `writeJson` writes
// into the stream it is given (every '<', '>', '&', U+2028 and U+2029 escaped on the way, so
// that no text of the JSON can end the script element or be read as markup), then the script.
// `writeJson` returns false when its writing failed. False when some write failed; `error` is
// then the errno of the first failure.
bool WriteReportPage(std::FILE* out, const ReportRun& run,
                     const std::function<bool(std::FILE*)>& writeJson, int& error);

// Groups of at most this many members get their arcs in the page's JSON, to be drawn.
constexpr uint32_t kDrawnGroupMembers = 48;

// What the page draws of each cycle group of `groups` (the analysis whose groups the JSON
// lists), by group index: the arcs among the members of the groups small enough to draw, and
// the relations of `setAside` (what --break-cycles sets aside) that break it. Linear in the
// number of rel lines.
std::vector<GroupDrawing> DrawGroups(const Structure& structure, const OrderAnalysis& groups,
                                     const std::vector<SetAsideRelation>& setAside, bool migration);

}  // namespace plmorder
