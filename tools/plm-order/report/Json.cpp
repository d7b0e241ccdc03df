// The JSON writer. Bytes that are no valid UTF-8 are written as U+FFFD, so that every reader
// accepts the output.

#include "report/Json.h"

#include "MORPLMREOrdering.h"
#include "report/Explanation.h"
#include "util/Text.h"

namespace plmorder {

namespace {

constexpr uint32_t kNone = NameTable::kNone;

void PutJsonString(Writer& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out.Put('"');
  size_t i = 0;
  while (i < text.size()) {
    // Printable ASCII other than the quote and the backslash goes out a run at a time.
    size_t plain = i;
    while (plain < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[plain]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
      ++plain;
    }
    if (plain > i) {
      out.Put(text.substr(i, plain - i));
      i = plain;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out.Put('\\');
      out.Put(static_cast<char>(c));
      ++i;
    } else if (c < 0x20) {
      out.Put("\\u00");
      out.Put(kHex[c >> 4]);
      out.Put(kHex[c & 0xF]);
      ++i;
    } else {
      const size_t length = Utf8Length(text.substr(i));
      if (length == 0) {
        out.Put("\\ufffd");
        ++i;
      } else {
        out.Put(text.substr(i, length));
        i += length;
      }
    }
  }
  out.Put('"');
}

void PutJsonNames(Writer& out, const Structure& structure, const std::vector<uint32_t>& names) {
  out.Put('[');
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out.Put(", ");
    PutJsonString(out, structure.names.Name(names[i]));
  }
  out.Put(']');
}

const char* ReasonCode(Reason reason) {
  switch (reason) {
    case Reason::kNoAggregationRelation:
      return "no-aggregation-relation";
    case Reason::kNotOffered:
      return "not-offered";
    case Reason::kOfferedTooEarly:
      return "offered-too-early";
    case Reason::kOnCycle:
      return "on-cycle";
    case Reason::kBehindCycle:
      return "behind-cycle";
    case Reason::kWaitsForUnlisted:
      return "waits-for-unlisted";
    case Reason::kWaitsForNotOffered:
      return "waits-for-not-offered";
    case Reason::kWaitsForOfferedTooEarly:
      return "waits-for-offered-too-early";
    case Reason::kWaitsForSkippedSweep:
      return "waits-for-skipped-sweep";
    case Reason::kUnexplained:
      break;
  }
  return "unexplained";
}

}  // namespace

const char* StatusOf(int result) {
  if (result == MORPLMRE_S_OK) return "ok";
  if (result == MORPLMRE_S_FALSE) return "nothing-to-order";
  return "failed";
}

static void PutJsonCycleGroups(Writer& out, const Structure& structure, const OrderAnalysis& a) {
  out.Put(",\n  \"cycle_groups\": [");
  for (size_t g = 0; g < a.groups.size(); ++g) {
    const CycleGroup& group = a.groups[g];
    out.Put(g > 0 ? ",\n    {\"group\": " : "\n    {\"group\": ");
    out.PutNumber(static_cast<long long>(g + 1));
    out.Put(", \"blocked\": ");
    out.PutNumber(group.blocked);
    out.Put(", \"members\": ");
    PutJsonNames(out, structure, group.members);
    out.Put(", \"cycle\": ");
    PutJsonNames(out, structure, group.cycle);
    out.Put('}');
  }
  out.Put(a.groups.empty() ? "]" : "\n  ]");
}

void WriteJson(Writer& out, const Structure& structure, int result,
               const std::vector<uint32_t>& order, const std::vector<uint32_t>* pLevels,
               const OrderAnalysis* pAnalysis, const std::vector<uint32_t>* pUnrelated,
               const BrokenCycles* pBroken) {
  out.Put("{\n  \"result\": ");
  out.PutNumber(result);
  out.Put(",\n  \"status\": \"");
  out.Put(pBroken != nullptr ? "cycles-broken" : StatusOf(result));
  out.Put("\",\n  \"order\": ");
  PutJsonNames(out, structure, order);
  if (pLevels != nullptr) {
    out.Put(",\n  \"levels\": [");
    for (size_t k = 0; k < pLevels->size(); ++k) {
      if (k > 0) out.Put(", ");
      out.PutNumber((*pLevels)[k]);
    }
    out.Put(']');
  }
  if (pUnrelated != nullptr) {
    out.Put(",\n  \"unrelated\": ");
    PutJsonNames(out, structure, *pUnrelated);
  }
  if (pAnalysis != nullptr) {
    const OrderAnalysis& a = *pAnalysis;
    out.Put(",\n  \"listed\": ");
    out.PutNumber(a.listed);
    out.Put(",\n  \"placed\": ");
    out.PutNumber(a.placed);
    PutJsonCycleGroups(out, structure, pBroken != nullptr ? *pBroken->pBefore : a);
    if (pBroken != nullptr) {
      out.Put(",\n  \"set_aside\": [");
      for (size_t i = 0; i < pBroken->setAside.size(); ++i) {
        const SetAsideRelation& r = pBroken->setAside[i];
        out.Put(i > 0 ? ",\n    {\"relation\": " : "\n    {\"relation\": ");
        PutJsonString(out, structure.names.Name(structure.relations[r.line].relation));
        out.Put(", \"aggregating\": ");
        PutJsonString(out, structure.names.Name(r.aggregating));
        out.Put(", \"aggregated\": ");
        PutJsonString(out, structure.names.Name(r.aggregated));
        out.Put(", \"line\": ");
        out.PutNumber(structure.relationFileLine[r.line]);
        out.Put(", \"group\": ");
        out.PutNumber(static_cast<long long>(r.group) + 1);
        out.Put('}');
      }
      out.Put(pBroken->setAside.empty() ? "]" : "\n  ]");
    }
    out.Put(",\n  \"group_sets\": [");
    for (size_t i = 0; i < a.setGroup.size(); ++i) {
      out.Put(i > 0 ? ",\n    {\"set\": " : "\n    {\"set\": ");
      out.PutNumber(static_cast<long long>(i));
      out.Put(", \"groups\": [");
      if (a.setGroup[i] != kNone) out.PutNumber(static_cast<long long>(a.setGroup[i]) + 1);
      out.Put("], \"with\": [");
      for (uint32_t j = a.setWithStart[i]; j < a.setWithStart[i + 1]; ++j) {
        if (j > a.setWithStart[i]) out.Put(", ");
        out.PutNumber(a.setWith[j]);
      }
      out.Put("]}");
    }
    out.Put(a.setGroup.empty() ? "]" : "\n  ]");
    out.Put(",\n  \"unplaced\": [");
    for (size_t i = 0; i < a.unplaced.size(); ++i) {
      const Unplaced& e = a.unplaced[i];
      out.Put(i > 0 ? ",\n    {\"entity\": " : "\n    {\"entity\": ");
      PutJsonString(out, structure.names.Name(e.entity));
      out.Put(", \"reason\": \"");
      out.Put(ReasonCode(e.reason));
      out.Put("\", \"message\": ");
      PutJsonString(out, ExplainUnplaced(e, a, structure));
      if (e.waitsFor != kNone) {
        out.Put(", \"waits_for\": ");
        PutJsonString(out, structure.names.Name(e.waitsFor));
        out.Put(", \"cause\": ");
        PutJsonString(out, structure.names.Name(e.cause));
      }
      if (e.group != kNone) {
        out.Put(", \"group\": ");
        out.PutNumber(static_cast<long long>(e.group) + 1);
      }
      if (e.behindSet != kNone) {
        out.Put(", \"group_set\": ");
        out.PutNumber(e.behindSet);
      }
      if (e.behindCount > 0) {
        out.Put(", \"groups_behind\": ");
        out.PutNumber(e.behindCount);
        out.Put(", \"nearest_group\": ");
        out.PutNumber(static_cast<long long>(e.nearestGroup) + 1);
      }
      if (e.entity == a.stoppedAt) {
        out.Put(", \"not_offered\": ");
        PutJsonNames(out, structure, a.notOffered);
      }
      out.Put('}');
    }
    out.Put(a.unplaced.empty() ? "]" : "\n  ]");
    out.Put(",\n  \"unlisted_waiting\": [");
    for (size_t i = 0; i < a.waiting.size(); ++i) {
      const Waiting& w = a.waiting[i];
      out.Put(i > 0 ? ",\n    {\"entity\": " : "\n    {\"entity\": ");
      PutJsonString(out, structure.names.Name(w.entity));
      if (w.waitsFor != kNone) {
        out.Put(", \"waits_for\": ");
        PutJsonString(out, structure.names.Name(w.waitsFor));
      }
      out.Put(", \"cause\": ");
      PutJsonString(out, structure.names.Name(w.cause));
      out.Put('}');
    }
    out.Put(a.waiting.empty() ? "]" : "\n  ]");
    out.Put(",\n  \"unlisted\": ");
    PutJsonNames(out, structure, a.unlisted);
    out.Put(",\n  \"repeated\": [");
    for (size_t i = 0; i < a.repeated.size(); ++i) {
      if (i > 0) out.Put(", ");
      out.Put("{\"entity\": ");
      PutJsonString(out, structure.names.Name(a.repeated[i]));
      out.Put(", \"times\": ");
      out.PutNumber(a.timesListed[a.repeated[i]]);
      out.Put('}');
    }
    out.Put(']');
  }
  out.Put("\n}\n");
}

}  // namespace plmorder
