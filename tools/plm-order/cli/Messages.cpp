// The messages of a run besides its errors.

#include "cli/Messages.h"

#include "report/Explanation.h"
#include "util/Text.h"
#include "util/Writer.h"

namespace plmorder {

namespace {

std::string Hex(int result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
  return text;
}

}  // namespace

std::string Plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

void Keep(Error& kept, Error next, std::FILE* err) {
  if (!next.Failed()) return;
  if (kept.Failed()) PutError(err, kept);
  kept = std::move(next);
}

void WriteRepeatedIdWarnings(std::FILE* err, const Structure& structure,
                             const std::string& displayName) {
  Writer warnings(err);
  for (size_t i = 0; i < structure.relations.size(); ++i) {
    if (!RepeatsWithOtherEnds(structure, i)) continue;
    const RelationLine& line = structure.relations[i];
    const uint32_t first = structure.firstRelationLine[line.relation];
    const RelationLine& firstLine = structure.relations[first];
    warnings.Put(WarningLine(
        displayName, structure.relationFileLine[i],
        "relation \"" + Printable(structure.names.Name(line.relation)) + "\" repeats line " +
            std::to_string(structure.relationFileLine[first]) + " with other ends (" +
            Printable(structure.names.Name(line.aggregating)) + " -> " +
            Printable(structure.names.Name(line.aggregated)) + " here, " +
            Printable(structure.names.Name(firstLine.aggregating)) + " -> " +
            Printable(structure.names.Name(firstLine.aggregated)) +
            " there); the default run uses the first line's ends, --migration each line's"));
  }
}

void WriteSetAside(std::FILE* err, const Structure& structure, const BrokenCycles& broken) {
  Writer notes(err);
  for (const SetAsideRelation& r : broken.setAside) {
    notes.Put("plm-order: set aside relation ");
    notes.Put(Printable(structure.names.Name(structure.relations[r.line].relation)));
    notes.Put(" on line " + std::to_string(structure.relationFileLine[r.line]) + ": ");
    notes.Put(Printable(structure.names.Name(r.aggregating)));
    notes.Put(" aggregates ");
    notes.Put(Printable(structure.names.Name(r.aggregated)));
    notes.Put(" (group " + std::to_string(r.group + 1) + ")\n");
  }
}

void WriteExplanation(std::FILE* err, const Structure& structure, const AggregationGraph& graph,
                      const OrderAnalysis& analysis, const OrderAnalysis& withGroups) {
  // A failed write to stderr is found by the check at the end of the run.
  Writer explanation(err);
  if (!withGroups.groups.empty()) {
    explanation.Put("cycle groups: " + std::to_string(withGroups.groups.size()) +
                    ", the largest first\n");
    for (uint32_t g = 0; g < withGroups.groups.size(); ++g) {
      explanation.Put(DescribeGroup(g, withGroups, structure));
      explanation.Put('\n');
    }
  }
  for (const Unplaced& entry : analysis.unplaced) {
    explanation.Put(Printable(structure.names.Name(entry.entity)));
    explanation.Put(": not placed: ");
    explanation.Put(ExplainUnplaced(entry, analysis, structure));
    explanation.Put('\n');
  }
  for (uint32_t entity : analysis.unlisted) {
    explanation.Put(Printable(structure.names.Name(entity)));
    explanation.Put(": ");
    explanation.Put(ExplainUnlisted(entity, analysis, graph, structure));
    explanation.Put('\n');
  }
  for (uint32_t entity : analysis.repeated) {
    explanation.Put(Printable(structure.names.Name(entity)));
    explanation.Put(": listed " + std::to_string(analysis.timesListed[entity]) +
                    " times to order; it is placed at most once");
    explanation.Put('\n');
  }
}

std::string Summary(const OrderAnalysis& a, int result, bool failed, bool explain) {
  std::string text = failed ? "ordering failed" : "the library reported success";
  text += " (result " + Hex(result) + "): " + std::to_string(a.placed) + " of " +
          Plural(a.listed, "entity", "entities") + " to order placed";
  if (!a.unlisted.empty())
    text += "; the order also holds " +
            Plural(a.unlisted.size(), "entity that is", "entities that are") +
            " not in the list to order";
  if (!a.repeated.empty())
    text +=
        "; " + Plural(a.repeated.size(), "entity is", "entities are") + " listed more than once";
  if (!explain && (a.placed < a.listed || !a.unlisted.empty() || !a.repeated.empty()))
    text += " (--explain tells why)";
  return text;
}

std::string BrokenSummary(const OrderAnalysis& a, int firstResult, int result,
                          const BrokenCycles& broken, bool explain) {
  std::string text = "ordering failed (result " + Hex(firstResult) + "); with " +
                     Plural(broken.setAside.size(), "relation", "relations") +
                     " set aside to break " +
                     Plural(broken.pBefore->groups.size(), "cycle group", "cycle groups") +
                     ", ordered again (result " + Hex(result) + "): " + std::to_string(a.placed) +
                     " of " + Plural(a.listed, "entity", "entities") + " to order placed";
  if (!explain && a.placed < a.listed) text += " (--explain tells why)";
  return text;
}

}  // namespace plmorder
