// Repeated relation IDs, told line by line.

#include "input/RepeatedIds.h"

#include "util/Error.h"
#include "util/Text.h"
#include "util/Writer.h"

namespace plmorder {

// Goes through the rel lines in file order and writes a warning for those that
// RepeatsWithOtherEnds picks: aggregation lines whose relation ID an earlier line already has with
// different ends. The comparison is with the first line of the ID, not with the line before: for
// one ID with ends a -> b, then a -> c, then a -> b again, the second line alone is told. One text
// buffer is started afresh for each warning and handed to the writer before the next line is
// looked at.
void WriteRepeatedIdWarnings(std::FILE* err, const Structure& structure,
                             const std::string& displayName) {
  Writer warnings(err);
  std::string text;
  for (size_t i = 0; i < structure.relations.size(); ++i) {
    if (!RepeatsWithOtherEnds(structure, i)) continue;
    const RelationLine& line = structure.relations[i];
    const uint32_t first = structure.firstRelationLine[line.relation];
    const RelationLine& firstLine = structure.relations[first];
    text = "relation \"";
    AppendPrintable(text, structure.names.Name(line.relation));
    text += "\" repeats line " + std::to_string(structure.relationFileLine[first]) +
            " with other ends (";
    AppendPrintable(text, structure.names.Name(line.aggregating));
    text += " -> ";
    AppendPrintable(text, structure.names.Name(line.aggregated));
    text += " here, " + ShortPrintable(structure.names.Name(firstLine.aggregating)) + " -> " +
            ShortPrintable(structure.names.Name(firstLine.aggregated)) +
            " there); the default run uses the first line's ends, --migration each line's";
    warnings.Put(WarningLine(displayName, structure.relationFileLine[i], text));
  }
}

}  // namespace plmorder
