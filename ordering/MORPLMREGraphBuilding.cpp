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
// created once per relation and reused for its ends.
struct MarshallingOutputs {
  MORDbBinary physical{0};
  MORDbBinary logical{0};
  MORDbBinary format{0};
  MORString repository;
  MORString modeler;
  MORString version;
  MORUnicodeString text{""};

  // The physical identifier text of `id`. The text only ever goes to the trace channel, so it
  // is made only when the channel may write it.
  const MORUnicodeString& PhysicalIdText(const MORPLMID& id) {
    MORPLMREMarshallingServices::MarshallPLMID(id, physical, logical, format, repository, modeler,
                                               version);
    if (MORPLMRETraceOn()) text = physical.GetHexaValue();
    return text;
  }
};

// The three lines that open a relation's iteration: its position, then its physical identifier.
void TraceRelation(int position, MarshallingOutputs& outputs, const MORPLMID& relation) {
  const MORUnicodeString& text = outputs.PhysicalIdText(relation);
  MORPLMRETraceNumber(MORPLMRETexts::kProcessingRelation, position);
  MORPLMRETraceLine(MORPLMRETexts::kPhysicalId);
  MORPLMRETraceText(text);
}

// The line that names an end, then the end's physical identifier text.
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

// The linking: `aggregating` becomes a prerequisite of `aggregated`, and `aggregated` a
// post-requisite of `aggregating`. The lists are appended in place rather than copied out and
// back; the result is the same, also when both are the same node.
void Link(Node& aggregating, Node& aggregated) {
  MORPLMRENodeAccess::Append(MORPLMRENodeAccess::PreRequisites(aggregated), &aggregating);
  MORPLMRENodeAccess::Append(MORPLMRENodeAccess::PostRequisites(aggregating), &aggregated);
}

// A relation whose ends were obtained: the lines of both ends, the node procedure for
// each end, then the link. With `loadAhead`, both ends' places in the map start loading before
// their texts are made, and both nodes before either is touched.
void LinkEnds(MORPLMRENodeMap& nodes, bool loadAhead, MarshallingOutputs& outputs,
              MORPLMID& aggregating, MORPLMID& aggregated) {
  if (loadAhead) {
    nodes.PrefetchFind(aggregating);
    nodes.PrefetchFind(aggregated);
  }
  TraceEnd(MORPLMRETexts::kAggregatingEntity, outputs, aggregating);
  TraceEnd(MORPLMRETexts::kAggregatedEntity, outputs, aggregated);

  // The node procedure for both ends. A node that is found gets its identifier only once both
  // lookups are done, so that the two nodes load from memory side by side.
  bool aggregatingCreated = false;
  bool aggregatedCreated = false;
  Node* pAggregating = nodes.FindOrInsert(aggregating, aggregatingCreated);
  if (loadAhead) MORPLMREPrefetchRead(pAggregating);
  Node* pAggregated = nodes.FindOrInsert(aggregated, aggregatedCreated);
  if (loadAhead) MORPLMREPrefetchRead(pAggregated);
  if (!aggregatingCreated) MORPLMRENodeMap::SetIdentifier(*pAggregating, aggregating);
  if (!aggregatedCreated) MORPLMRENodeMap::SetIdentifier(*pAggregated, aggregated);
  Link(*pAggregating, *pAggregated);
}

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
  // Room for one new entity per two relations, the density of a real product structure, so
  // that the map does not regrow all the way up from empty. It still grows past that as needed.
  _nodes.Reserve(relations.Size() / 2);
  // Each relation's ends are looked up once, so loading them ahead pays only once the map and
  // its nodes outgrow the processor's nearer caches, later than for the passes.
  constexpr int kLookAheadFrom = 32768;
  const bool loadAhead = MORPLMRELookAheadPays(relations.Size(), kLookAheadFrom);
  for (int i = 1; i <= relations.Size(); ++i) {
    const MORPLMID relation = relations[i];
    MarshallingOutputs outputs;
    TraceRelation(i, outputs, relation);

    const MORPLMTypeH type(relation);
    TypeReference typeReference;
    const Classification classification = Classify(type, typeReference.Slot());
    if (classification == Classification::kOtherNature && ends.TracesOtherNature())
      MORPLMRETraceLine(MORPLMRETexts::kOtherNature);
    if (classification != Classification::kAggregation) continue;

    graph.aggregationFound = 1;
    MORPLMRETraceLine(MORPLMRETexts::kAggregation);
    MORPLMID aggregating;
    MORPLMID aggregated;
    const MORPLMREEndsSource::Outcome outcome = ends.Get(relation, i, aggregating, aggregated);
    if (outcome == MORPLMREEndsSource::kSetAside) continue;
    if (outcome == MORPLMREEndsSource::kBeyondLists) {
      // The caller's lists hold no ends for this relation: it is set aside, and the
      // computation reports the failure once its passes are done.
      MORPLMRETraceNumber(MORPLMRETexts::kNoEnds, i);
      graph.endsMissing = true;
      continue;
    }
    LinkEnds(_nodes, loadAhead, outputs, aggregating, aggregated);
  }
  return graph;
}
