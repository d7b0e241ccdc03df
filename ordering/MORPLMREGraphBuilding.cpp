// Graph building: walks the relations once, classifies each through the type dictionary, and
// for every aggregation relation links the node of its aggregating end as a prerequisite of the
// node of its aggregated end. The ends come from the query service, or from the caller's lists
// in a migration.
#include "MORDictionaryServices.h"
#include "MORPLMRENodeAccess.h"
#include "MORPLMREOrderingEngine.h"
#include "MORPLMREPrefetch.h"
#include "MORPLMRETexts.h"
#include "MORPLMRETrace.h"
#include "MORPlatformHints.h"
#include "MORReplicationServices.h"

typedef MORPLMREStructureRelationShip Node;

namespace {

enum class Classification { kAggregation, kOtherNature, kNotAggregation };

// Gives back the type object reference that the classification obtained, once, when the
// relation's iteration ends on any path.
class TypeReference {
 public:
  TypeReference() = default;
  ~TypeReference() {
    if (_pType != nullptr) _pType->ReleaseReference();
  }
  TypeReference(const TypeReference&) = delete;
  TypeReference& operator=(const TypeReference&) = delete;
  MORPLMType*& Slot() { return _pType; }

 private:
  MORPLMType* _pType = nullptr;
};

// The six outputs of the marshalling service and the current physical identifier text,
// created once per relation and reused for its ends; and whether the trace channel could write
// when the relation's iteration began. Host code runs inside an iteration only through a line
// that reaches a sink, so a channel that could not write then cannot until the next one: its
// lines are not even asked for. A channel that could is asked before every line, since a sink
// may switch it off.
struct MarshallingOutputs {
  MORDbBinary physical{0};
  MORDbBinary logical{0};
  MORDbBinary format{0};
  MORString repository;
  MORString modeler;
  MORString version;
  MORUnicodeString text{""};
  const bool traceOn = MORPLMRETraceOn();

  void Marshall(const MORPLMID& id) {
    MORPLMREMarshallingServices::MarshallPLMID(id, physical, logical, format, repository, modeler,
                                               version);
  }
  // The physical identifier text of `id`. The text only ever goes to the trace channel, so it
  // is made only when the channel may write it.
  const MORUnicodeString& PhysicalIdText(const MORPLMID& id) {
    Marshall(id);
    if (MORPLMRETraceOn()) text = physical.GetHexaValue();
    return text;
  }
};

// The three lines that open a relation's iteration: its position, then its physical identifier.
// With the channel on.
void TraceRelation(int position, MarshallingOutputs& outputs, const MORPLMID& relation) {
  const MORUnicodeString& text = outputs.PhysicalIdText(relation);
  MORPLMRETraceNumber(MORPLMRETexts::kProcessingRelation, position);
  MORPLMRETraceLine(MORPLMRETexts::kPhysicalId);
  MORPLMRETraceText(text);
}

// The line that names an end, then the end's physical identifier text. With the channel on.
void TraceEnd(const char* label, MarshallingOutputs& outputs, const MORPLMID& end) {
  const MORUnicodeString& text = outputs.PhysicalIdText(end);
  MORPLMRETraceLine(label);
  MORPLMRETraceText(text);
}

// The classification: whether the relation whose type handle is `type` is an aggregation
// relation. A type object obtained on the way is left in `pType` for the caller to release.
Classification Classify(const MORPLMTypeH& type, MORPLMType*& pType) {
  if (MORPLMRECommonServices::IsRelationType(type) == 0) return Classification::kNotAggregation;
  pType = nullptr;
  if (type.GetPLMType(pType) < 0 || pType == nullptr) return Classification::kNotAggregation;
  PLMDictionaryDefinitions::PLMRelationshipTypeNature nature =
      static_cast<PLMDictionaryDefinitions::PLMRelationshipTypeNature>(0);
  if (pType->GetRelationNature(nature) != 0) return Classification::kNotAggregation;
  if (nature != 4) return Classification::kOtherNature;
  // Each name's handle is built only when the comparisons before it failed; leaving the
  // nested scopes destroys them last-built first.
  const MORPLMTypeH proposed(MORPLMRETexts::kProposedActivities, MORPLMRepositoryName_Null);
  if (type == proposed) return Classification::kAggregation;
  {
    const MORPLMTypeH realized(MORPLMRETexts::kRealizedActivities, MORPLMRepositoryName_Null);
    if (type == realized) return Classification::kAggregation;
    {
      const MORPLMTypeH parameter(MORPLMRETexts::kParameterAggregation, MORPLMRepositoryName_Null);
      if (type == parameter) return Classification::kAggregation;
    }
  }
  return Classification::kNotAggregation;
}

// The node procedure for both ends of a relation, then the link. A node that is found gets its
// identifier only once both lookups are done, so that the two nodes load from memory side by
// side.
void NodesAndLink(MORPLMRENodeMap& nodes, bool loadAhead, MORPLMID& aggregating,
                  MORPLMID& aggregated) {
  bool aggregatingCreated = false;
  bool aggregatedCreated = false;
  Node* pAggregating = nodes.FindOrInsert(aggregating, aggregatingCreated);
  if (loadAhead) MORPLMREPrefetchRead(pAggregating);
  Node* pAggregated = nodes.FindOrInsert(aggregated, aggregatedCreated);
  if (loadAhead) MORPLMREPrefetchRead(pAggregated);
  if (!aggregatingCreated) MORPLMRENodeMap::SetIdentifier(*pAggregating, aggregating);
  if (!aggregatedCreated) MORPLMRENodeMap::SetIdentifier(*pAggregated, aggregated);
  MORPLMRENodeAccess::Link(*pAggregating, *pAggregated);
}

// Graph building looks ahead along the relations. A relation's node procedure and link read
// its ends' map places, then their entries, then their nodes, then the storage of the nodes'
// lists, each known only once the one before is loaded. So, once the map outgrows the nearer
// caches, each relation goes through three steps, a few relations apart, while the platform
// calls of the relations in between give the loads time: when its ends are known, their map
// places start loading; kFindDistance relations later the node procedure runs for both ends (a
// node that is not there is made and inserted), and the nodes start loading; kListDistance
// relations after that the storage of the two lists that the link appends to starts loading;
// kLinkDistance relations after that the found nodes get their identifier and the link is
// made. The node procedures run in relation order, and so do the links: the nodes, their
// identifiers and their lists end exactly as without looking ahead; only the map's operations
// move after the platform calls of a few later relations. With the trace channel on, nothing is
// deferred, so that even a computation that an allocation failure ends has written exactly the
// lines it would have.
class EndsLookAhead {
 public:
  static constexpr unsigned int kFindDistance = 4;
  static constexpr unsigned int kListDistance = 4;
  static constexpr unsigned int kLinkDistance = 4;
  // The fewest relations for which graph building looks ahead: below it the map and the nodes
  // of about one entity per two relations still fit the nearer caches, and loading ahead costs
  // graph building more than it saves.
  static constexpr int kFrom = 2 * MORPLMRE_LOOK_AHEAD_FROM;

  EndsLookAhead(MORPLMRENodeMap& nodes, bool loadAhead)
      : _nodes(nodes), _loadAhead(loadAhead), _defer(loadAhead && !MORPLMRETraceOn()) {}
  EndsLookAhead(const EndsLookAhead&) = delete;
  EndsLookAhead& operator=(const EndsLookAhead&) = delete;

  // A relation whose ends were obtained: the lines of both ends, then (now, or a few relations
  // later) the node procedure for each end and the link.
  void Take(MarshallingOutputs& outputs, MORPLMID& aggregating, MORPLMID& aggregated) {
    if (_loadAhead) {
      _nodes.PrefetchFind(aggregating);
      _nodes.PrefetchFind(aggregated);
    }
    if (outputs.traceOn) {
      TraceEnd(MORPLMRETexts::kAggregatingEntity, outputs, aggregating);
      TraceEnd(MORPLMRETexts::kAggregatedEntity, outputs, aggregated);
    } else {
      outputs.Marshall(aggregating);
      outputs.Marshall(aggregated);
    }
    if (!_defer) {
      NodesAndLink(_nodes, _loadAhead, aggregating, aggregated);
      return;
    }
    // Relation _taken is the newest; its slot is the one of the relation linked last.
    if (_taken >= kSpan) LinkStep(At(_taken - kSpan));
    Relation& relation = At(_taken);
    relation.aggregating = aggregating;
    relation.aggregated = aggregated;
    ++_taken;
    if (_taken > kFindDistance) FindStep(At(_taken - 1 - kFindDistance));
    if (_taken > kFindDistance + kListDistance)
      ListStep(At(_taken - 1 - kFindDistance - kListDistance));
  }
  // The steps still deferred, in relation order. Call once, after the last relation.
  void Finish() {
    if (!_defer) return;
    const unsigned int found = _taken > kFindDistance ? _taken - kFindDistance : 0;
    const unsigned int linked = _taken > kSpan ? _taken - kSpan : 0;
    for (unsigned int k = found; k < _taken; ++k) FindStep(At(k));
    for (unsigned int k = linked; k < _taken; ++k) LinkStep(At(k));
    _taken = 0;
  }

 private:
  static constexpr unsigned int kSpan = kFindDistance + kListDistance + kLinkDistance;

  struct Relation {
    MORPLMID aggregating;
    MORPLMID aggregated;
    Node* pAggregating;
    Node* pAggregated;
    bool aggregatingCreated;
    bool aggregatedCreated;
  };
  Relation& At(unsigned int k) { return _relations[k % kSpan]; }

  void FindStep(Relation& relation) {
    relation.pAggregating = _nodes.FindOrInsert(relation.aggregating, relation.aggregatingCreated);
    MORPLMRENodeAccess::Prefetch(relation.pAggregating);
    relation.pAggregated = _nodes.FindOrInsert(relation.aggregated, relation.aggregatedCreated);
    MORPLMRENodeAccess::Prefetch(relation.pAggregated);
  }
  static void ListStep(const Relation& relation) {
    MORPlatformHints::PrefetchElements(MORPLMRENodeAccess::PostRequisites(*relation.pAggregating));
    MORPlatformHints::PrefetchElements(MORPLMRENodeAccess::PreRequisites(*relation.pAggregated));
  }
  static void LinkStep(Relation& relation) {
    if (!relation.aggregatingCreated)
      MORPLMRENodeMap::SetIdentifier(*relation.pAggregating, relation.aggregating);
    if (!relation.aggregatedCreated)
      MORPLMRENodeMap::SetIdentifier(*relation.pAggregated, relation.aggregated);
    MORPLMRENodeAccess::Link(*relation.pAggregating, *relation.pAggregated);
  }

  MORPLMRENodeMap& _nodes;
  const bool _loadAhead;
  const bool _defer;
  Relation _relations[kSpan];
  unsigned int _taken = 0;  // relations taken while deferring
};

// The most relations for which graph building makes room in the map for one entity each: the
// map then takes about 32 bytes an entity, half a megabyte at most.
constexpr int kRoomForEveryEnd = 16384;

}  // namespace

MORPLMREEndsSource::Outcome MORPLMREEndsSource::Get(const MORPLMID& relation, int position,
                                                    MORPLMID& aggregating,
                                                    MORPLMID& aggregated) const {
  if (_pAggregating == nullptr) {
    MORListValMORPLMID query;
    query.Append(relation);
    MORListValMORPLMID aggregatingEnds;
    MORListValMORPLMID aggregatedEnds;
    if (MORPLMREQueryServices::GetAssociatedObjectsOnRelation(query, aggregatingEnds,
                                                              aggregatedEnds) < 0)
      return kSetAside;
    if (aggregatingEnds.Size() != 1 || aggregatedEnds.Size() != 1) return kSetAside;
    aggregating = aggregatingEnds[1];
    aggregated = aggregatedEnds[1];
    return kEnds;
  }
  if (position > _pAggregating->Size() || position > _pAggregated->Size()) return kBeyondLists;
  aggregating = (*_pAggregating)[position];
  aggregated = (*_pAggregated)[position];
  return kEnds;
}

MORPLMREOrderingEngine::Graph MORPLMREOrderingEngine::BuildGraph(MORListValMORPLMID& relations,
                                                                 const MORPLMREEndsSource& ends) {
  Graph graph;
  // Room for one new entity per relation (and the root of a tree) up to kRoomForEveryEnd
  // relations, so that a tree or a chain does not regrow the map; beyond, where room costs
  // memory, for one per two relations, the density of a real product structure, and one more,
  // so that a tree or a chain is held after one doubling, not two. It still grows past that as
  // needed.
  const int count = relations.Size();
  _nodes.Reserve(count <= kRoomForEveryEnd ? count + 1 : count / 2 + 1);
  // From the size on where the passes look ahead, the map and the nodes no longer stay in the
  // processor's nearer caches while graph building runs.
  const bool loadAhead = MORPLMRELookAheadPays(relations.Size(), EndsLookAhead::kFrom);
  EndsLookAhead ahead(_nodes, loadAhead);
  for (int i = 1; i <= relations.Size(); ++i) {
    const MORPLMID relation = relations[i];
    MarshallingOutputs outputs;
    if (outputs.traceOn) {
      TraceRelation(i, outputs, relation);
    } else {
      outputs.Marshall(relation);
    }

    const MORPLMTypeH type(relation);
    TypeReference typeReference;
    const Classification classification = Classify(type, typeReference.Slot());
    if (classification == Classification::kOtherNature && ends.TracesOtherNature() &&
        outputs.traceOn)
      MORPLMRETraceLine(MORPLMRETexts::kOtherNature);
    if (classification != Classification::kAggregation) continue;

    graph.aggregationFound = 1;
    if (outputs.traceOn) MORPLMRETraceLine(MORPLMRETexts::kAggregation);
    MORPLMID aggregating;
    MORPLMID aggregated;
    const MORPLMREEndsSource::Outcome outcome = ends.Get(relation, i, aggregating, aggregated);
    if (outcome == MORPLMREEndsSource::kSetAside) continue;
    if (outcome == MORPLMREEndsSource::kBeyondLists) {
      // The caller's lists hold no ends for this relation: it is set aside, and the
      // computation reports the failure once its passes are done.
      if (outputs.traceOn) MORPLMRETraceNumber(MORPLMRETexts::kNoEnds, i);
      graph.endsMissing = true;
      continue;
    }
    ahead.Take(outputs, aggregating, aggregated);
  }
  ahead.Finish();
  return graph;
}
