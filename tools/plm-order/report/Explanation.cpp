// Explanations in English; long chains and cycles are shown by their ends only.

#include "report/Explanation.h"

#include <algorithm>
#include <charconv>

#include "util/Text.h"

namespace plmorder {

namespace {

constexpr uint32_t kNone = NameTable::kNone;

std::string Names(const std::vector<uint32_t>& entities, const char* separator,
                  const Structure& structure) {
  std::string text;
  for (size_t i = 0; i < entities.size(); ++i) {
    if (i > 0) text += separator;
    if (entities[i] == kElided) {
      text += "...";
    } else {
      text += Printable(structure.names.Name(entities[i]));
    }
  }
  return text;
}

void AppendNames(std::string& text, const std::vector<uint32_t>& entities, const char* separator,
                 const Structure& structure) {
  for (size_t i = 0; i < entities.size(); ++i) {
    if (i > 0) text += separator;
    if (entities[i] == kElided) {
      text += "...";
    } else {
      AppendPrintable(text, structure.names.Name(entities[i]));
    }
  }
}

void AppendNumber(std::string& text, uint32_t value) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, end);
}

std::string Name(uint32_t entity, const Structure& structure) {
  return Printable(structure.names.Name(entity));
}

}  // namespace

std::string ExplainUnplaced(const Unplaced& e, const OrderAnalysis& a, const Structure& structure) {
  // The reasons of cycles come first: most entries of a structure with cycles have them, so
  // their text is built in one string.
  if (e.state == State::kOnCycle || e.state == State::kBehindCycle) {
    std::string text;
    text.reserve(256);
    if (e.state == State::kOnCycle) {
      text += "it lies on a cycle: ";
      AppendNames(text, e.cycle, " -> ", structure);
      text += " (group ";
      AppendNumber(text, e.group + 1);
      text += ')';
      if (e.behindCount > 0) {
        text += "; it also waits behind ";
        AppendNumber(text, e.behindCount);
        text += e.behindCount == 1 ? " other cycle group" : " other cycle groups";
        text += ", the nearest group ";
        AppendNumber(text, e.nearestGroup + 1);
      }
      return text;
    }
    if (e.behindCount > 1) {
      text += "it waits behind ";
      AppendNumber(text, e.behindCount);
      text += " cycle groups, the nearest: ";
    } else {
      text += "it waits behind a cycle: ";
    }
    AppendNames(text, e.chain, " <- ", structure);
    text += ", and ";
    AppendPrintable(text, structure.names.Name(e.chain.back()));
    text += " lies on the cycle ";
    AppendNames(text, e.cycle, " -> ", structure);
    text += " (group ";
    AppendNumber(text, e.nearestGroup + 1);
    text += ')';
    return text;
  }
  const std::string chain = Names(e.chain, " <- ", structure);
  const std::string cause = e.chain.empty() ? std::string() : Name(e.chain.back(), structure);
  const std::string stop = a.stoppedAt == kNone ? std::string() : Name(a.stoppedAt, structure);
  const std::string prerequisite =
      e.prerequisite == kNone ? std::string() : Name(e.prerequisite, structure);
  switch (e.state) {
    case State::kNoAggregationRelation: {
      std::string text = "it is in no aggregation relation";
      if (e.repeatLine != kNone) {
        const RelationLine& line = structure.relations[e.repeatLine];
        const uint32_t first = structure.firstRelationLine[line.relation];
        text = "it is in no aggregation relation of the default run: line " +
               std::to_string(structure.relationFileLine[e.repeatLine]) +
               " names it, but repeats the relation ID \"" + Name(line.relation, structure) +
               "\" of line " + std::to_string(structure.relationFileLine[first]) +
               " with other ends; the default run uses the first line's ends, --migration each "
               "line's";
      }
      if (e.entity != a.stoppedAt) return text;
      text += ", so the first pass stopped at it";
      const size_t count = a.notOffered.size();
      if (count == 0) return text;
      constexpr size_t kShown = 8;
      std::vector<uint32_t> shown(a.notOffered.begin(),
                                  a.notOffered.begin() + std::min(count, kShown));
      text += count == 1 ? " and the later entity "
                         : " and the " + std::to_string(count) + " later entities ";
      text += Names(shown, ", ", structure);
      if (count > kShown) text += " and " + std::to_string(count - kShown) + " more";
      text += count == 1 ? " was not offered" : " were not offered";
      return text;
    }
    case State::kNotOffered:
      return "it was not offered: the first pass stopped at " + stop +
             ", which is in no aggregation relation";
    case State::kOfferedTooEarly:
      return "the first pass offered it before its prerequisite " + prerequisite +
             " was placed, then stopped at " + stop + ", so nothing offered it again";
    case State::kOnCycle:
    case State::kBehindCycle:
      break;  // above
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
    case State::kUnexplained:
    case State::kPlaced:
      break;
  }
  if (e.chain.size() > 1)
    return "it waits for " + cause +
           ", which is not placed although all its prerequisites are: " + chain;
  return "it is not placed although all its prerequisites are";
}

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
  if (cycle.size() <= kShownMembers + 1) {
    text += Names(cycle, " -> ", structure);
  } else {
    // The first entities and the way back to the start.
    std::vector<uint32_t> shown(cycle.begin(), cycle.begin() + kShownMembers - 4);
    shown.push_back(kElided);
    shown.insert(shown.end(), cycle.end() - 3, cycle.end());
    text +=
        Names(shown, " -> ", structure) + " (" + std::to_string(cycle.size() - 1) + " entities)";
  }
  text += "; " + std::to_string(group.blocked) +
          (group.blocked == 1 ? " entity waits behind it" : " entities wait behind it");
  return text;
}

std::string ExplainUnlisted(size_t k, const OrderAnalysis& a, const Structure& structure) {
  std::string text = "placed although it is not in the list to order";
  if (a.unlistedBy[k] != kNone)
    text += ": the sweep offered it once " + Name(a.unlistedBy[k], structure) +
            ", which aggregates it, was placed";
  return text;
}

void WriteExplanation(Writer& out, const OrderAnalysis& a, const OrderAnalysis& withGroups,
                      const Structure& structure) {
  if (!withGroups.groups.empty()) {
    out.Put("cycle groups: " + std::to_string(withGroups.groups.size()) + ", the largest first\n");
    for (uint32_t g = 0; g < withGroups.groups.size(); ++g) {
      out.Put(DescribeGroup(g, withGroups, structure));
      out.Put('\n');
    }
  }
  for (const Unplaced& entry : a.unplaced) {
    out.Put(Printable(structure.names.Name(entry.entity)));
    out.Put(": not placed: ");
    out.Put(ExplainUnplaced(entry, a, structure));
    out.Put('\n');
  }
  for (size_t k = 0; k < a.unlisted.size(); ++k) {
    out.Put(Printable(structure.names.Name(a.unlisted[k])));
    out.Put(": ");
    out.Put(ExplainUnlisted(k, a, structure));
    out.Put('\n');
  }
  for (uint32_t entity : a.repeated) {
    out.Put(Printable(structure.names.Name(entity)));
    out.Put(": listed " + std::to_string(a.timesListed[entity]) +
            " times to order; it is placed at most once\n");
  }
}

}  // namespace plmorder
