// Explanations in English; long chains and cycles are shown by their ends only.

#include "report/Explanation.h"

#include <algorithm>
#include <charconv>

#include "util/Error.h"
#include "util/Text.h"

namespace plmorder {

namespace {

// Turns the results of an analysis into English sentences. WriteExplanation drives the whole:
// lines for entities placed first, the summary with its groups, a line for each unplaced entry up
// to a cap for its cause, the counts of what the cap left out, then unlisted and repeated
// entities. The explaining functions return text without the subject's name, and the writer puts
// that name in front in full. Names inside a sentence are shortened, and groups are numbered from
// 0 in the data but from 1 in the text.
constexpr uint32_t kNone = NameTable::kNone;

// Names that are not a line's own subject are shortened: a line then stays within a bounded
// length whatever the names around its subject, and the explanation within a constant times
// the size of the file.
constexpr size_t kShortName = 48;  // bytes of a name kept in full
// Less than the full limit, so that a name just over 48 bytes loses a visible part rather than
// swapping a byte or two for the mark.
constexpr size_t kShortHead = 40;  // bytes kept of a longer one, before the mark

void AppendShort(std::string& text, std::string_view name) {
  if (name.size() <= kShortName) {
    AppendPrintable(text, name);
    return;
  }
  // The head grows by what Utf8Run returns, not byte by byte, so it may end a little past 40. The
  // name is longer than 48 bytes here.
  size_t head = 0;
  while (head < kShortHead) head += Utf8Run(name, head);
  AppendPrintable(text, name.substr(0, head));
  text += "\u2026";
}

// `entities`: a vector or an entry's ShownWalk.
template <typename Entities>
void AppendNames(std::string& text, const Entities& entities, const char* separator,
                 const Structure& structure) {
  for (size_t i = 0; i < entities.size(); ++i) {
    if (i > 0) text += separator;
    // kElided is a marker and no entity number, so it must be caught before the name lookup.
    if (entities[i] == kElided) {
      text += "...";
    } else {
      AppendShort(text, structure.names.Name(entities[i]));
    }
  }
}

template <typename Entities>
std::string Names(const Entities& entities, const char* separator, const Structure& structure) {
  std::string text;
  AppendNames(text, entities, separator, structure);
  return text;
}

void AppendNumber(std::string& text, uint32_t value) {
  // The largest value, 4294967295, has ten digits, so the conversion cannot run out of room.
  // to_chars writes no terminating zero, which is why the text is appended up to the end pointer.
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, end);
}

std::string Name(uint32_t entity, const Structure& structure) {
  std::string text;
  AppendShort(text, structure.names.Name(entity));
  return text;
}

}  // namespace

namespace {

// On a cycle or behind one, appended to `text`. These are most entries of a structure with
// cycles, so their text is built in one string, which a caller may use again for the next.
void AppendCycleExplanation(std::string& text, const Unplaced& e, const Structure& structure) {
  // Only appends, so the caller must empty the string first. An entity on a cycle gets its own
  // group and cycle, and the groups it also waits behind only as a count and the nearest number.
  if (e.state == State::kOnCycle) {
    text += "it lies on a cycle: ";
    AppendNames(text, e.cycle, " -> ", structure);
    text += " (group ";
    AppendNumber(text, e.group + 1);
    text += ')';
    // For an entity on a cycle this counts other groups than its own. With two of them, the
    // nearest at index 4, the text ends "; it also waits behind 2 other cycle groups, the nearest
    // group 5".
    if (e.behindCount > 0) {
      text += "; it also waits behind ";
      AppendNumber(text, e.behindCount);
      text += e.behindCount == 1 ? " other cycle group" : " other cycle groups";
      text += ", the nearest group ";
      AppendNumber(text, e.nearestGroup + 1);
    }
    return;
  }
  // The cycle is the group's, written once in its line: the group is named by number.
  if (e.behindCount > 1) {
    text += "it waits behind ";
    AppendNumber(text, e.behindCount);
    text += " cycle groups, the nearest group ";
  } else {
    text += "it waits behind cycle group ";
  }
  // Completes either opening: index 2 reads "it waits behind cycle group 3: ", followed by the
  // chain.
  AppendNumber(text, e.nearestGroup + 1);
  text += ": ";
  AppendNames(text, e.chain, " <- ", structure);
}

// In no aggregation relation, perhaps because its line repeats an ID, perhaps the stop.
std::string ExplainNoRelation(const Unplaced& e, const OrderAnalysis& a, const Structure& structure,
                              const char* noRelation) {
  std::string text = std::string("it is ") + noRelation;
  if (e.repeatLine != kNone) {
    // Both lines are indices within the structure. FileLineOf turns them into the numbers a user
    // sees in the file, and is applied to each just before printing.
    const size_t first = FirstLineOf(structure, e.repeatLine);
    // Replaces the opening instead of adding to it: the entity does occur in the file, so the
    // plain sentence would mislead.
    text = "it is in no aggregation relation of the default run: line " +
           std::to_string(FileLineOf(structure, e.repeatLine)) +
           " names it, but repeats the relation ID \"" +
           Name(RelationOfLine(structure, e.repeatLine), structure) + "\" of line " +
           std::to_string(FileLineOf(structure, first)) +
           " with other ends; the default run uses the first line's ends, --migration each "
           "line's";
  }
  // Only the entity that ended the first pass goes on to tell what that cost the later ones.
  if (e.entity != a.stoppedAt) return text;
  text += ", so the first pass stopped at it";
  const size_t count = a.notOffered.size();
  if (count == 0) return text;
  constexpr size_t kShown = 8;
  // Copies at most eight entities, so a long tail costs no more than a short one. With 11 not
  // offered, eight are named and "and 3 more" follows.
  std::vector<uint32_t> shown(a.notOffered.begin(), a.notOffered.begin() + std::min(count, kShown));
  text += count == 1 ? " and the later entity "
                     : " and the " + std::to_string(count) + " later entities ";
  text += Names(shown, ", ", structure);
  if (count > kShown) text += " and " + std::to_string(count - kShown) + " more";
  text += count == 1 ? " was not offered" : " were not offered";
  return text;
}

}  // namespace

std::string ExplainUnplaced(const Unplaced& e, const OrderAnalysis& a, const Structure& structure,
                            bool pairs) {
  // A name of a pair list is in no relation only when it is paired with nothing but itself.
  const char* const noRelation =
      pairs ? "in no pair with another name" : "in no aggregation relation";
  // Cycle entries leave before the strings below are built, as they need none of them.
  if (e.state == State::kOnCycle || e.state == State::kBehindCycle) {
    std::string text;
    text.reserve(256);
    AppendCycleExplanation(text, e, structure);
    return text;
  }
  if (e.state == State::kNoAggregationRelation)
    return ExplainNoRelation(e, a, structure, noRelation);
  const std::string chain = Names(e.chain, " <- ", structure);
  // The last entity of the chain is the one the sentence blames. The chain can be empty, and
  // back() must not be called on it then; the entity numbers below are guarded in the same way
  // against kNone.
  const std::string cause = e.chain.empty() ? std::string() : Name(e.chain.back(), structure);
  const std::string stop = a.stoppedAt == kNone ? std::string() : Name(a.stoppedAt, structure);
  const std::string prerequisite =
      e.prerequisite == kNone ? std::string() : Name(e.prerequisite, structure);
  switch (e.state) {
    case State::kNotOffered:
      return "it was not offered: the first pass stopped at " + stop + ", which is " + noRelation;
    case State::kOfferedTooEarly:
      return "the first pass offered it before its prerequisite " + prerequisite +
             " was placed, then stopped at " + stop + ", so nothing offered it again";
    case State::kWaitsForUnlisted:
      return "it waits for " + cause +
             ", which nothing offered because it is not in the list to order: " + chain;
    case State::kWaitsForNotOffered:
      return "it waits for " + cause +
             ", which was not offered because the first pass stopped at " + stop + ": " + chain;
    case State::kWaitsForOfferedTooEarly:
      return "it waits for " + cause + ", which the first pass offered before its prerequisite " +
             prerequisite + " was placed, then stopped at " + stop + ": " + chain;
    case State::kWaitsForSkippedSweep:
      return "it waits for " + cause +
             ", which only the sweep would have offered, and the sweep did not run because the "
             "first pass stopped at " +
             stop + ": " + chain;
    // States without a sentence of their own leave the switch and get one of the two general
    // sentences below.
    default:
      break;
  }
  // Only a chain of at least two entities has someone else to blame at its end; a shorter one gets
  // the last sentence, which is about the entity itself.
  if (e.chain.size() > 1)
    return "it waits for " + cause +
           ", which is not placed although all its prerequisites are: " + chain;
  return "it is not placed although all its prerequisites are";
}

void ExplainUnplacedInto(std::string& text, const Unplaced& e, const OrderAnalysis& a,
                         const Structure& structure, bool pairs) {
  // The cycle text is appended, so the old content has to go first; clearing lets the string's
  // room serve again. The other states assign a whole new string.
  text.clear();
  if (e.state == State::kOnCycle || e.state == State::kBehindCycle)
    AppendCycleExplanation(text, e, structure);
  else
    text = ExplainUnplaced(e, a, structure, pairs);
}

// The index g must be valid in the same analysis that is passed, since it picks the group and,
// plus one, becomes its printed number.
std::string DescribeGroup(uint32_t g, const OrderAnalysis& a, const Structure& structure) {
  constexpr size_t kShownMembers = 20;
  const CycleGroup& group = a.groups[g];
  const size_t size = group.members.size();
  std::string text = "group " + std::to_string(g + 1) + ": " + std::to_string(size) +
                     (size == 1 ? " entity: " : " entities: ");
  if (size <= kShownMembers) {
    text += Names(group.members, ", ", structure);
  } else {
    std::vector<uint32_t> shown(group.members.begin(), group.members.begin() + kShownMembers);
    text +=
        Names(shown, ", ", structure) + " and " + std::to_string(size - kShownMembers) + " more";
  }
  text += "; cycle: ";
  const std::vector<uint32_t>& cycle = group.cycle;
  // The cycle repeats its first entity at the end, so 21 entries stand for 20 entities; hence the
  // one more here and the one less in the count below.
  if (cycle.size() <= kShownMembers + 1) {
    text += Names(cycle, " -> ", structure);
  } else {
    // The first entities and the way back to the start.
    std::vector<uint32_t> shown(cycle.begin(), cycle.begin() + kShownMembers - 4);
    // Makes 20 entries in all: 16 from the start, the mark, and the last 3. A cycle of 30 entities
    // has 31 entries and is shown as 16 names, "...", 3 names and "(30 entities)", the last name
    // being the first again.
    shown.push_back(kElided);
    shown.insert(shown.end(), cycle.end() - 3, cycle.end());
    text +=
        Names(shown, " -> ", structure) + " (" + std::to_string(cycle.size() - 1) + " entities)";
  }
  text += "; " + std::to_string(group.blocked) +
          (group.blocked == 1 ? " entity waits behind it" : " entities wait behind it");
  text += "; breaking it alone would place " + std::to_string(group.wouldPlace);
  return text;
}

std::string ExplainUnlisted(size_t k, const OrderAnalysis& a, const Structure& structure,
                            bool pairs) {
  std::string text = "placed although it is not in the list to order";
  // unlistedBy runs parallel to unlisted, so k fits both. With kNone there, the sentence stops
  // after its first part.
  if (a.unlistedBy[k] != kNone)
    text += ": the sweep offered it once " + Name(a.unlistedBy[k], structure) +
            (pairs ? ", which comes before it, was placed" : ", which aggregates it, was placed");
  return text;
}

namespace {

constexpr size_t kSummaryGroups = 10;  // groups in the summary
constexpr size_t kSummaryCuts = 5;     // relations named for each of them
constexpr size_t kLinesPerCause = 20;  // entity lines for each cause, unless every one is asked

// The opening lines: how many were placed, the groups that block the most, each with the
// relations whose setting aside breaks it.
void WriteSummary(Writer& out, const Structure& structure, const Explained& what) {
  // Counts come from one analysis and groups from the other, which may be a different run. A group
  // number is valid only with the analysis it came from.
  const OrderAnalysis& a = what.analysis;
  const OrderAnalysis& g = what.groups;
  std::string text = "summary: " + std::to_string(a.placed) + " of " + std::to_string(a.listed) +
                     (a.listed == 1 ? " entity" : " entities") + " to order placed";
  if (!a.unplaced.empty()) {
    size_t cycles = 0;
    // Adds one for each entry on a cycle or behind one; an entry that is both still counts once.
    for (const Unplaced& e : a.unplaced) cycles += e.group != kNone || e.nearestGroup != kNone;
    text += "; " + std::to_string(a.unplaced.size()) + " not placed, " + std::to_string(cycles) +
            " of them on or behind a cycle";
  }
  out.Put(text);
  out.Put('\n');
  // Without groups the first line is the whole summary.
  if (g.groups.empty()) return;
  out.Put("cycle groups: " + std::to_string(g.groups.size()) +
          ", those that block the most first\n");
  const size_t shown = what.all ? g.ranked.size() : std::min(g.ranked.size(), kSummaryGroups);
  for (size_t r = 0; r < shown; ++r) {
    const uint32_t group = g.ranked[r];
    out.Put(DescribeGroup(group, g, structure));
    out.Put('\n');
    size_t cuts = 0;
    for (const SetAsideRelation& cut : what.cuts) {
      // The whole list of cuts is read again for each group shown, so it need not be sorted by
      // group.
      if (cut.group != group) continue;
      // Counting goes on after the fifth cut, so this must not leave the loop: with 8 cuts, five
      // are written and the line below says "and 3 more".
      if (cuts++ >= kSummaryCuts) continue;
      std::string line = "  set aside to break it: line ";
      AppendNumber(line, FileLineOf(structure, cut.line));
      line += ": ";
      // In a pair list the line tells only the two names; otherwise the relation's own name comes
      // before them.
      if (!what.pairs) {
        AppendShort(line, structure.names.Name(RelationOfLine(structure, cut.line)));
        line += ": ";
      }
      AppendShort(line, structure.names.Name(cut.aggregating));
      line += what.pairs ? " before " : " aggregates ";
      AppendShort(line, structure.names.Name(cut.aggregated));
      out.Put(line);
      out.Put('\n');
    }
    if (cuts > kSummaryCuts)
      out.Put("  and " + std::to_string(cuts - kSummaryCuts) +
              " more relations (--break-cycles names them)\n");
  }
  if (shown < g.ranked.size()) {
    // The ranking puts the groups that block the most first, so the first group left out bounds
    // all that follow it.
    const CycleGroup& next = g.groups[g.ranked[shown]];
    out.Put(std::to_string(g.ranked.size() - shown) + " more groups, each blocking at most " +
            std::to_string(next.blocked) + " entities to order (--explain=all lists them)\n");
  }
}

// What an entry waits for, to cap the lines per cause: a group, a cause entity, the stop.
struct CauseCounts {
  std::vector<size_t> group, cause;
  size_t stop = 0;
  // Returns a pointer into the vectors, which must therefore be sized before the first call and
  // not resized while it is in use. The order of the tests matters: an entry on a cycle counts for
  // its own group even if it also waits behind others. Null means the entry has no counter and its
  // line is not capped.
  size_t* Of(const Unplaced& e) {
    if (e.group != kNone) return &group[e.group];
    if (e.state == State::kBehindCycle) return &group[e.nearestGroup];
    if (e.causeIndex != kNone) return &cause[e.causeIndex];
    if (e.state == State::kNotOffered || e.state == State::kOfferedTooEarly) return &stop;
    return nullptr;
  }
};

void WriteMoreLine(Writer& out, const std::string& cause, size_t count, const char* what) {
  // The count includes the lines already written, so 27 entries give "7 more" and 20 give no line.
  if (count <= kLinesPerCause) return;
  out.Put(cause + ": " + std::to_string(count - kLinesPerCause) + " more entities to order " +
          what + " (--explain=all lists every one)\n");
}

}  // namespace

namespace {

// The types that order, as the end of a sentence.
std::string OnlyAggregationTypes() {
  // Reads exactly the first three names, and the sentence has no place for another.
  std::string text = "only \"";
  text += kAggregationTypeNames[0];
  text += "\", \"";
  text += kAggregationTypeNames[1];
  text += "\" and \"";
  text += kAggregationTypeNames[2];
  text += "\" do";
  return text;
}

// Why an entity of a relation of an unordered type is in no aggregation relation.
std::string UnorderedTypeText(const Structure& structure, uint32_t type) {
  // Begins in lower case because it follows a colon or a semicolon in both callers.
  std::string text = "its relations are of type \"";
  AppendShort(text, structure.types[type].name);
  return text + "\", which orders nothing: " + OnlyAggregationTypes();
}

}  // namespace

void WriteUnorderedTypeWarnings(Writer& out, const Structure& structure,
                                const UnorderedTypes& unordered, const std::string& displayName) {
  // types and uses run parallel: uses[k] is the number of relations of types[k], which itself is
  // an index into the structure's types.
  for (size_t k = 0; k < unordered.types.size(); ++k) {
    const TypeInfo& type = structure.types[unordered.types[k]];
    std::string message = "relation type \"";
    AppendShort(message, type.name);
    message += "\" has nature 4, that of aggregation, but its " +
               std::to_string(unordered.uses[k]) +
               (unordered.uses[k] == 1 ? " relation orders" : " relations order") +
               " nothing: " + OnlyAggregationTypes();
    out.Put(WarningLine(displayName, type.line, message));
  }
}

void WriteUnorderedEntities(Writer& out, const Structure& structure,
                            const UnorderedTypes& unordered,
                            const std::vector<uint32_t>& unrelated) {
  // typeOf is either empty or indexed by entity, so the lookups in the loop need this test first.
  if (unordered.typeOf.empty()) return;
  for (uint32_t v : unrelated) {
    if (unordered.typeOf[v] == kNone) continue;
    out.Put(Printable(structure.names.Name(v)));
    out.Put(": placed first, in no aggregation relation: ");
    out.Put(UnorderedTypeText(structure, unordered.typeOf[v]));
    out.Put('\n');
  }
}

void WriteExplanation(Writer& out, const Structure& structure, const Explained& what) {
  const OrderAnalysis& a = what.analysis;
  // Folds two cases into one null pointer, no types given and an empty table, so that the loop
  // below has a single test before it indexes by entity.
  const std::vector<uint32_t>* pTypeOf =
      what.pUnordered != nullptr && !what.pUnordered->typeOf.empty() ? &what.pUnordered->typeOf
                                                                     : nullptr;
  if (what.pUnordered != nullptr && what.pUnrelated != nullptr)
    WriteUnorderedEntities(out, structure, *what.pUnordered, *what.pUnrelated);
  // Also written when all is placed but the other run had groups: breaking the cycles may have let
  // everything through, and the reader still wants to know which they were.
  if (!a.unplaced.empty() || !what.groups.groups.empty()) WriteSummary(out, structure, what);
  CauseCounts counts;
  // Sized by the analysis whose entries are counted, not by what.groups: the group numbers in the
  // entries belong to the former.
  counts.group.assign(a.groups.size(), 0);
  counts.cause.assign(a.causes.size(), 0);
  for (const Unplaced& entry : a.unplaced) {
    size_t* pCount = counts.Of(entry);
    // The old count is compared and the counter then raised, whether or not the line is written.
    // So the first 20 entries of a cause pass and the later ones are still counted for the closing
    // lines.
    if (pCount != nullptr && (*pCount)++ >= kLinesPerCause && !what.all) continue;
    // The subject of the line is written in full, unlike the names within the sentence, so that
    // the line can be matched to its entity.
    out.Put(Printable(structure.names.Name(entry.entity)));
    out.Put(": not placed: ");
    out.Put(ExplainUnplaced(entry, a, structure, what.pairs));
    // Only an entity without an aggregation relation gets this addition, and only where the table
    // knows a type for it.
    if (pTypeOf != nullptr && entry.state == State::kNoAggregationRelation &&
        (*pTypeOf)[entry.entity] != kNone) {
      out.Put("; ");
      out.Put(UnorderedTypeText(structure, (*pTypeOf)[entry.entity]));
    }
    out.Put('\n');
  }
  // With all set nothing was held back, though the counters ran, so the closing lines would be
  // false.
  if (!what.all) {
    for (uint32_t r = 0; r < a.ranked.size(); ++r) {
      // The lines follow the ranking, while the counters are indexed by group number; r and g must
      // not be mixed up.
      const uint32_t g = a.ranked[r];
      WriteMoreLine(out, "group " + std::to_string(g + 1), counts.group[g],
                    "not placed on or behind it");
    }
    for (size_t k = 0; k < a.causes.size(); ++k)
      WriteMoreLine(out, Name(a.causes[k], structure), counts.cause[k], "wait for it");
    // Entries not offered and those offered too early, when they have no cause of their own, share
    // this one counter.
    if (a.stoppedAt != kNone)
      WriteMoreLine(out, Name(a.stoppedAt, structure), counts.stop, "were not offered after it");
  }
  // Passed on as the index k, not as the entity, because the explanation needs the parallel
  // unlistedBy.
  for (size_t k = 0; k < a.unlisted.size(); ++k) {
    out.Put(Printable(structure.names.Name(a.unlisted[k])));
    out.Put(": ");
    out.Put(ExplainUnlisted(k, a, structure, what.pairs));
    out.Put('\n');
  }
  for (uint32_t entity : a.repeated) {
    out.Put(Printable(structure.names.Name(entity)));
    out.Put(": listed " + std::to_string(a.timesListed[entity]) +
            " times to order; it is placed at most once\n");
  }
}

}  // namespace plmorder
