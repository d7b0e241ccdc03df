// The messages of a run besides its errors.

#include "cli/Messages.h"

#include "report/Explanation.h"
#include "util/Text.h"
#include "util/Writer.h"

namespace plmorder {

namespace {

// Builds the one-line texts of a run and writes some of them to a given stream. The two functions
// that write lists of lines use a Writer of their own, while the summaries and the kept-cycle
// message are returned as strings for the caller to print. Relation lines are handled as indexes
// into the structure, and FileLineOf turns an index into the line number shown to the user. IDs
// and entity names from the input pass through Printable or ShortPrintable before they enter a
// text. Nothing is remembered between calls.
std::string Hex(int result) {
  char text[16];
  // The cast prints the bits of a negative code: -1 becomes 0xFFFFFFFF. Prefix, eight digits and
  // terminator take 11 of the 16 characters.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
  return text;
}

// " (result 0x...)" for a message, or nothing for a pair list, whose user thinks in pairs, not
// in the library's result codes.
std::string ResultText(int result, bool pairs) {
  return pairs ? std::string() : " (result " + Hex(result) + ")";
}

}  // namespace

// Zero takes the plural: 0 gives "0 entities", 1 gives "1 entity".
std::string Plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Lets a run go on after an error and still tell each one. With A and then B failing, A is printed
// when B arrives and B stays in `kept`, so the caller has to report `kept` at the end. A `next`
// that did not fail leaves `kept` untouched.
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
    const size_t first = FirstLineOf(structure, i);
    const RelationLine& firstLine = structure.relations[first];
    // The line's own ID and ends in full; the first line's ends, which every repeating line
    // would repeat, shortened.
    warnings.Put(WarningLine(
        displayName, FileLineOf(structure, i),
        "relation \"" + Printable(structure.names.Name(RelationOfLine(structure, i))) +
            "\" repeats line " + std::to_string(FileLineOf(structure, first)) +
            " with other ends (" + Printable(structure.names.Name(line.aggregating)) + " -> " +
            Printable(structure.names.Name(line.aggregated)) + " here, " +
            ShortPrintable(structure.names.Name(firstLine.aggregating)) + " -> " +
            ShortPrintable(structure.names.Name(firstLine.aggregated)) +
            " there); the default run uses the first line's ends, --migration each line's"));
  }
}

void WriteSetAside(std::FILE* err, const Structure& structure, const BrokenCycles& broken,
                   bool pairs) {
  Writer notes(err);
  for (const SetAsideRelation& r : broken.setAside) {
    notes.Put(pairs ? "plm-order: set aside the pair on line " : "plm-order: set aside relation ");
    if (!pairs) {
      notes.Put(Printable(structure.names.Name(RelationOfLine(structure, r.line))));
      notes.Put(" on line ");
    }
    notes.Put(std::to_string(FileLineOf(structure, r.line)) + ": ");
    notes.Put(Printable(structure.names.Name(r.aggregating)));
    notes.Put(pairs ? " before " : " aggregates ");
    notes.Put(Printable(structure.names.Name(r.aggregated)));
    notes.Put(" (group " + std::to_string(r.group + 1) + ")\n");
  }
}

std::string Summary(const OrderAnalysis& a, int result, bool failed, const SummaryHints& hints) {
  std::string text = failed ? "ordering failed" : "the library reported success";
  text += ResultText(result, hints.pairs) + ": " + std::to_string(a.placed) + " of " +
          Plural(a.listed, "entity", "entities") + " to order placed";
  if (!a.unlisted.empty())
    text += "; the order also holds " +
            Plural(a.unlisted.size(), "entity that is", "entities that are") +
            " not in the list to order";
  if (!a.repeated.empty())
    text +=
        "; " + Plural(a.repeated.size(), "entity is", "entities are") + " listed more than once";
  // A failed run points to both ways on: --explain for why, --break-cycles (unless it ran) for
  // an order past the cycles. Without an analysis (its states empty) the groups are not known.
  const bool why =
      !hints.explain && (a.placed < a.listed || !a.unlisted.empty() || !a.repeated.empty());
  // Once an analysis exists and found no groups, cycles are not what blocks the order, so
  // --break-cycles is not offered.
  const bool breaking =
      failed && !hints.breakCycles && a.placed < a.listed && (a.state.empty() || !a.groups.empty());
  const char* const breakHint =
      "--break-cycles orders past cycles, naming the relations it sets aside";
  if (why && breaking) {
    text += std::string(" (--explain tells why; ") + breakHint + ")";
  } else if (why) {
    text += " (--explain tells why)";
  } else if (breaking) {
    text += std::string(" (") + breakHint + ")";
  }
  return text;
}

// Tells of two runs of the library: `firstResult` belongs to the one that failed, `result` and the
// counts in `a` to the one after the cut. The number of cycle groups comes from the analysis
// before the cut, so `broken.pBefore` must be set.
std::string BrokenSummary(const OrderAnalysis& a, int firstResult, int result,
                          const BrokenCycles& broken, const SummaryHints& hints) {
  std::string text = "ordering failed" + ResultText(firstResult, hints.pairs) + "; with " +
                     (hints.pairs ? Plural(broken.setAside.size(), "pair", "pairs")
                                  : Plural(broken.setAside.size(), "relation", "relations")) +
                     " set aside to break " +
                     Plural(broken.pBefore->groups.size(), "cycle group", "cycle groups") +
                     ", ordered again" + ResultText(result, hints.pairs) + ": " +
                     std::to_string(a.placed) + " of " + Plural(a.listed, "entity", "entities") +
                     " to order placed";
  // Only --explain is left to point to, since --break-cycles has already run.
  if (!hints.explain && a.placed < a.listed) text += " (--explain tells why)";
  return text;
}

// Joins the names of `kept.cycle` just as they are stored and adds no closing name, then lists the
// relations with their lines so that the user can find which to release.
std::string KeptCycleMessage(const Structure& structure, const KeptCycle& kept) {
  std::string text = "cannot break cycles: the relations to keep close a cycle, ";
  for (size_t k = 0; k < kept.cycle.size(); ++k) {
    if (k > 0) text += " -> ";
    text += Printable(structure.names.Name(kept.cycle[k]));
  }
  text += " (";
  for (size_t k = 0; k < kept.lines.size(); ++k) {
    if (k > 0) text += ", ";
    text += Printable(structure.names.Name(RelationOfLine(structure, kept.lines[k]))) +
            " on line " + std::to_string(FileLineOf(structure, kept.lines[k]));
  }
  return text + "); keep fewer of them";
}

}  // namespace plmorder
