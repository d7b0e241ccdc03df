// The JSON writer. Bytes that are no valid UTF-8 are written as U+FFFD, so that every reader
// accepts the output.

#include "report/Json.h"

#include <cstdio>
#include <string>

#include "MORPLMREOrdering.h"
#include "report/Explanation.h"
#include "report/JsonWriter.h"
#include "util/Text.h"

namespace plmorder {

namespace {

// Writes the result as one JSON object whose keys come in a fixed order: result, status and order,
// then levels, unrelated and the analysis where the caller gave them. Helpers that write a key
// also write its complete value, so one can be left out without upsetting the nesting; Names
// writes an array alone and needs a key or an open object slot before it. Groups are numbered from
// 1 as in the messages, while causes and group sets are referred to by index from 0.
constexpr uint32_t kNone = NameTable::kNone;

// These codes are what a program reads, beside the English message for people. kUnexplained leaves
// the switch for the last return, which also serves a value outside the enum.
const char* StateCode(State state) {
  switch (state) {
    case State::kNoAggregationRelation:
      return "no-aggregation-relation";
    case State::kNotOffered:
      return "not-offered";
    case State::kOfferedTooEarly:
      return "offered-too-early";
    case State::kOnCycle:
      return "on-cycle";
    case State::kBehindCycle:
      return "behind-cycle";
    case State::kWaitsForUnlisted:
      return "waits-for-unlisted";
    case State::kWaitsForNotOffered:
      return "waits-for-not-offered";
    case State::kWaitsForOfferedTooEarly:
      return "waits-for-offered-too-early";
    case State::kWaitsForSkippedSweep:
      return "waits-for-skipped-sweep";
    case State::kPlaced:
      return "placed";
    case State::kUnexplained:
      break;
  }
  return "unexplained";
}

}  // namespace

const char* StatusOf(int result) {
  // Compares with two exact values; any other result, whatever its sign, reads as failed.
  if (result == MORPLMRE_S_OK) return "ok";
  if (result == MORPLMRE_S_FALSE) return "nothing-to-order";
  return "failed";
}

namespace {

using Layout = JsonWriter::Layout;

// Names are looked up in random order: each is fetched a little ahead, first where it lies in
// the name table, then its bytes, as the order's lines do.
constexpr size_t kIndexAhead = 16;
// Smaller than kIndexAhead, so that a name's place has been fetched before it is needed to find
// the bytes. At k = 10 the place of names[26] and the bytes of names[18] are asked for; the place
// of names[18] was asked for at k = 2.
constexpr size_t kNameAhead = 8;

void Names(JsonWriter& json, const Structure& structure, const std::vector<uint32_t>& names) {
  json.BeginArray();
  for (size_t k = 0; k < names.size(); ++k) {
    // Near the end there is nothing left to fetch ahead, and the bounds tests keep the index
    // inside the vector. Fetching changes only the speed, not the output.
    if (k + kIndexAhead < names.size()) structure.names.PrefetchIndex(names[k + kIndexAhead]);
    if (k + kNameAhead < names.size()) structure.names.PrefetchName(names[k + kNameAhead]);
    json.String(structure.names.Name(names[k]));
  }
  json.EndArray();
}

// The names an entry writes, its entity's and those of its chain or cycle, fetched ahead:
// `bytes` false for where they lie, true for the names themselves.
void PrefetchEntryNames(const Structure& structure, const Unplaced& e, bool bytes) {
  const auto fetch = [&](uint32_t v) {
    // Chains and cycles can hold the elision mark, and waitsFor can be kNone; neither is an entity
    // number.
    if (v == kElided || v == kNone) return;
    if (bytes) {
      structure.names.PrefetchName(v);
    } else {
      structure.names.PrefetchIndex(v);
    }
  };
  fetch(e.entity);
  fetch(e.waitsFor);
  for (uint32_t v : e.chain) fetch(v);
  for (uint32_t v : e.cycle) fetch(v);
}

void NameMember(JsonWriter& json, const Structure& structure, const char* key, uint32_t v) {
  json.Member(key, structure.names.Name(v));
}

void CycleGroups(JsonWriter& json, const Structure& structure, const OrderAnalysis& a) {
  json.Key("cycle_groups");
  json.BeginArray(Layout::kLines);
  for (size_t r = 0; r < a.ranked.size(); ++r) {
    // Written in ranking order but numbered by index: if group index 4 ranks first, its object has
    // group 5 and rank 1. Other parts of the output refer to the group number.
    const uint32_t g = a.ranked[r];
    const CycleGroup& group = a.groups[g];
    json.BeginObject();
    // Widened before the addition, so adding one cannot wrap round in 32 bits.
    json.Member("group", static_cast<long long>(g) + 1);
    json.Member("rank", static_cast<long long>(r + 1));
    json.Member("blocked", group.blocked);
    json.Member("would_place", group.wouldPlace);
    json.Key("members");
    Names(json, structure, group.members);
    json.Key("cycle");
    Names(json, structure, group.cycle);
    json.EndObject();
  }
  json.EndArray();
}

// In the order of cycle_groups.
void GroupDrawings(JsonWriter& json, const Structure& structure, const OrderAnalysis& a,
                   const std::vector<GroupDrawing>& drawings) {
  json.Key("group_drawings");
  json.BeginArray(Layout::kLines);
  for (uint32_t g : a.ranked) {
    // Drawings are indexed by group, not by rank, so the vector must reach as far as the highest
    // group number in the ranking.
    const GroupDrawing& drawing = drawings[g];
    json.BeginObject();
    json.Member("group", static_cast<long long>(g) + 1);
    json.Key("arcs");
    json.BeginArray();
    // Each arc becomes an array of two numbers, as in [0,3].
    for (const auto& arc : drawing.arcs) {
      json.BeginArray();
      json.Number(arc.first);
      json.Number(arc.second);
      json.EndArray();
    }
    json.EndArray();
    json.Key("would_set_aside");
    json.BeginArray();
    for (const SetAsideRelation& r : drawing.setAside) {
      json.BeginObject();
      NameMember(json, structure, "relation", RelationOfLine(structure, r.line));
      NameMember(json, structure, "aggregating", r.aggregating);
      NameMember(json, structure, "aggregated", r.aggregated);
      json.Member("line", FileLineOf(structure, r.line));
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
}

void SetAside(JsonWriter& json, const Structure& structure, const BrokenCycles& broken) {
  json.Key("set_aside");
  json.BeginArray(Layout::kLines);
  // The relations keep the order of the vector. Each names its group by number, since they are not
  // nested under the groups.
  for (const SetAsideRelation& r : broken.setAside) {
    json.BeginObject();
    NameMember(json, structure, "relation", RelationOfLine(structure, r.line));
    NameMember(json, structure, "aggregating", r.aggregating);
    NameMember(json, structure, "aggregated", r.aggregated);
    json.Member("line", FileLineOf(structure, r.line));
    json.Member("group", static_cast<long long>(r.group) + 1);
    json.EndObject();
  }
  json.EndArray();
}

void GroupSets(JsonWriter& json, const OrderAnalysis& a) {
  json.Key("group_sets");
  json.BeginArray(Layout::kLines);
  for (size_t i = 0; i < a.setGroup.size(); ++i) {
    json.BeginObject();
    json.Member("set", static_cast<long long>(i));
    json.Key("groups");
    json.BeginArray();
    // A set has at most one group of its own. Without one the array stays empty; kNone must not
    // reach the output as a number.
    if (a.setGroup[i] != kNone) json.Number(static_cast<long long>(a.setGroup[i]) + 1);
    json.EndArray();
    json.Key("with");
    json.BeginArray();
    // setWithStart holds offsets into setWith and needs one entry more than there are sets. With
    // offsets 0, 2, 3, set 0 takes setWith[0] and setWith[1], and set 1 takes setWith[2]. The
    // values go out as stored, without the one added to groups.
    for (uint32_t j = a.setWithStart[i]; j < a.setWithStart[i + 1]; ++j) json.Number(a.setWith[j]);
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
}

// `message` is the room for the entry's message, kept from one entry to the next.
void UnplacedEntry(JsonWriter& json, const Structure& structure, const OrderAnalysis& a,
                   const Unplaced& e, bool pairs, std::string& message) {
  json.BeginObject();
  NameMember(json, structure, "entity", e.entity);
  json.Member("reason", StateCode(e.state));
  // Replaces what the last entry left in the string, so entries must be written one after another
  // with it.
  ExplainUnplacedInto(message, e, a, structure, pairs);
  json.Member("message", message);
  // cause is an index into the causes array of the same object, and is written only together with
  // waits_for.
  if (e.waitsFor != kNone) {
    NameMember(json, structure, "waits_for", e.waitsFor);
    json.Member("cause", e.causeIndex);
  }
  if (e.group != kNone) json.Member("group", static_cast<long long>(e.group) + 1);
  // Refers to the set numbers of group_sets, which start at 0, so nothing is added here.
  if (e.behindSet != kNone) json.Member("group_set", e.behindSet);
  // The nearest group has a meaning only when the entry waits behind at least one.
  if (e.behindCount > 0) {
    json.Member("groups_behind", e.behindCount);
    json.Member("nearest_group", static_cast<long long>(e.nearestGroup) + 1);
  }
  // Only the entry at which the first pass stopped carries this list; repeating it for the others
  // would multiply the output.
  if (e.entity == a.stoppedAt) {
    json.Key("not_offered");
    Names(json, structure, a.notOffered);
  }
  json.EndObject();
}

void Causes(JsonWriter& json, const Structure& structure, const OrderAnalysis& a) {
  // Each entity at the end of a chain once; entries name theirs by its index.
  json.Key("causes");
  json.BeginArray(Layout::kLines);
  // The order must stay that of the vector, because entries refer to a cause by its position in
  // this array.
  for (uint32_t cause : a.causes) {
    json.BeginObject();
    NameMember(json, structure, "entity", cause);
    json.Member("reason", StateCode(a.state[cause]));
    // groupOf is indexed by entity; a cause outside the groups has no group member.
    if (a.groupOf[cause] != kNone)
      json.Member("group", static_cast<long long>(a.groupOf[cause]) + 1);
    json.EndObject();
  }
  json.EndArray();
}

// The relations to keep close this cycle: nothing was set aside.
void KeptCycle(JsonWriter& json, const Structure& structure, const BrokenCycles& broken) {
  json.Key("kept_cycle");
  json.BeginObject();
  json.Key("cycle");
  Names(json, structure, broken.kept.cycle);
  json.Key("relations");
  json.BeginArray();
  // Holds line indices of the structure; the relation's name and the line number of the file are
  // both derived from them.
  for (uint32_t line : broken.kept.lines) {
    json.BeginObject();
    NameMember(json, structure, "relation", RelationOfLine(structure, line));
    json.Member("line", FileLineOf(structure, line));
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
}

void UnplacedEntries(JsonWriter& json, const Structure& structure, const OrderAnalysis& a,
                     bool pairs) {
  json.Key("unplaced");
  json.BeginArray(Layout::kLines);
  // Lives outside the loop so that the messages can share its room.
  std::string message;
  // Entries write several names each: fetched fewer entries ahead than single names.
  constexpr size_t kEntryIndexAhead = 4;
  // Again the smaller of the two distances: an entry's names are located two rounds before their
  // bytes are fetched.
  constexpr size_t kEntryNameAhead = 2;
  const std::vector<Unplaced>& entries = a.unplaced;
  for (size_t k = 0; k < entries.size(); ++k) {
    if (k + kEntryIndexAhead < entries.size())
      PrefetchEntryNames(structure, entries[k + kEntryIndexAhead], false);
    if (k + kEntryNameAhead < entries.size())
      PrefetchEntryNames(structure, entries[k + kEntryNameAhead], true);
    UnplacedEntry(json, structure, a, entries[k], pairs, message);
  }
  json.EndArray();
}

// The entities not in the list: those that keep a listed one waiting, and the rest; then the
// listed ones given more than once.
void UnlistedAndRepeated(JsonWriter& json, const Structure& structure, const OrderAnalysis& a) {
  json.Key("unlisted_waiting");
  json.BeginArray(Layout::kLines);
  for (const Waiting& w : a.waiting) {
    json.BeginObject();
    NameMember(json, structure, "entity", w.entity);
    // The member is left out when the entity waits for no other, while the cause is written in
    // either case.
    if (w.waitsFor != kNone) NameMember(json, structure, "waits_for", w.waitsFor);
    json.Member("cause", w.causeIndex);
    json.EndObject();
  }
  json.EndArray();
  json.Key("unlisted");
  Names(json, structure, a.unlisted);
  json.Key("repeated");
  json.BeginArray();
  for (uint32_t v : a.repeated) {
    json.BeginObject();
    NameMember(json, structure, "entity", v);
    // timesListed is indexed by entity, not by the position in repeated.
    json.Member("times", a.timesListed[v]);
    json.EndObject();
  }
  json.EndArray();
}

void Analysis(JsonWriter& json, const Structure& structure, const OrderAnalysis& a,
              const BrokenCycles* pBroken, bool pairs, const std::vector<GroupDrawing>* pDrawings) {
  json.Member("listed", a.listed);
  json.Member("placed", a.placed);
  // When cycles were broken, the groups are those of the run before, if it was kept; the run after
  // may no longer have them. Counts, sets, causes and entries below still come from the analysis
  // passed in.
  const OrderAnalysis& withGroups =
      pBroken != nullptr && pBroken->pBefore != nullptr ? *pBroken->pBefore : a;
  CycleGroups(json, structure, withGroups);
  // Takes the same analysis as the groups above, so the drawings must have been made for that one,
  // or their indices would not match.
  if (pDrawings != nullptr) GroupDrawings(json, structure, withGroups, *pDrawings);
  // At most one of the two keys is written: kept_cycle if the relations to keep form a cycle,
  // otherwise set_aside, even when its array is empty. Without pBroken neither appears.
  if (pBroken != nullptr && !pBroken->kept.cycle.empty()) {
    KeptCycle(json, structure, *pBroken);
  } else if (pBroken != nullptr) {
    SetAside(json, structure, *pBroken);
  }
  GroupSets(json, a);
  Causes(json, structure, a);
  UnplacedEntries(json, structure, a, pairs);
  UnlistedAndRepeated(json, structure, a);
}

}  // namespace

void WriteJson(Writer& out, const Structure& structure, int result,
               const std::vector<uint32_t>& order, const std::vector<uint32_t>* pLevels,
               const OrderAnalysis* pAnalysis, const std::vector<uint32_t>* pUnrelated,
               const BrokenCycles* pBroken, bool pairs,
               const std::vector<GroupDrawing>* pDrawings) {
  JsonWriter json(out);
  json.BeginObject(Layout::kLines);
  // A pair list gets the result as a hexadecimal string, other input as a plain number, so a
  // reader must know which type to expect.
  if (pairs) {
    char hex[16];
    // The cast prints a negative result by its 32 bits: -1 becomes 0xFFFFFFFF. That is ten
    // characters and the closing zero, which fit the 16 bytes.
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(result));
    json.Member("result", hex);
  } else {
    json.Member("result", result);
  }
  const bool kept = pBroken != nullptr && !pBroken->kept.cycle.empty();
  // The outcome of cycle breaking comes before the result: with pBroken given, StatusOf is not
  // asked and the result can be read only from its own member.
  json.Member("status", kept                 ? "kept-cycle"
                        : pBroken != nullptr ? "cycles-broken"
                                             : StatusOf(result));
  json.Key("order");
  Names(json, structure, order);
  // A null pointer leaves the key out altogether, while an empty vector gives an empty array; the
  // same holds for unrelated.
  if (pLevels != nullptr) {
    json.Key("levels");
    json.BeginArray();
    for (uint32_t level : *pLevels) json.Number(level);
    json.EndArray();
  }
  if (pUnrelated != nullptr) {
    json.Key("unrelated");
    Names(json, structure, *pUnrelated);
  }
  if (pAnalysis != nullptr) Analysis(json, structure, *pAnalysis, pBroken, pairs, pDrawings);
  json.EndObject();
  // Comes last, after the outermost object is closed.
  json.Finish();
}

}  // namespace plmorder
