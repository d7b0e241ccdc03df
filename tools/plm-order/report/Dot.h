// The DOT graph of --dot: the whole aggregation graph with the order.
#pragma once

#include "analysis/AggregationGraph.h"
#include "analysis/OrderAnalysis.h"
#include "input/Structure.h"
#include "util/Writer.h"

namespace plmorder {

// The aggregation graph with the order: an arrow from aggregating to aggregated, every node
// labelled with its name and place; unplaced entities on a cycle, behind one, or unplaced for
// another cause each drawn their own way, the arrows of cycles red, and a legend.
void WriteDot(Writer& out, const Structure& structure, const AggregationGraph& graph,
              const OrderAnalysis& analysis, bool markUnplaced);

}  // namespace plmorder
