// Graph building: walks the relations once, classifies each through the type dictionary, and
// for every aggregation relation links the node of its aggregating end as a prerequisite of the
// node of its aggregated end. The ends come from the query service, or from the caller's lists
// in a migration.
#include "MORDictionaryServices.h"
#include "MORPLMRENodeAccess.h"
#include "MORPLMREOrdering.h"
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
  MORUnicodeString text;

  void ComputeText(const MORPLMID& id) {
    MORPLMREMarshallingServices::MarshallPLMID(id, physical, logical, format, repository, modeler,
                                               version);
    // The text only ever goes to the trace channel.
    if (MORPLMREOrderingTrace().IsActive()) text = physical.GetHexaValue();
  }
};

// Decides whether the relation whose type handle is `type` is an aggregation relation. A type
// object obtained on the way is left in `pType` for the caller to release.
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
  const MORPLMTypeH proposed("Proposed Activities", MORPLMRepositoryName_Null);
  if (type == proposed) return Classification::kAggregation;
  {
    const MORPLMTypeH realized("Realized Activities", MORPLMRepositoryName_Null);
    if (type == realized) return Classification::kAggregation;
    {
      const MORPLMTypeH parameter("ParameterAggregation", MORPLMRepositoryName_Null);
      if (type == parameter) return Classification::kAggregation;
    }
  }
  return Classification::kNotAggregation;
}

// Records that `pAggregating` must be ordered before `pAggregated`, appending in place.
void Link(Node* pAggregating, Node* pAggregated) {
  MORPLMRENodeAccess::PreRequisites(*pAggregated).Append(pAggregating);
  MORPLMRENodeAccess::PostRequisites(*pAggregating).Append(pAggregated);
}

}  // namespace

unsigned char MORPLMREOrdering::BuildGraph(MORListValMORPLMID& relations,
                                           MORListValMORPLMID* pAggregating,
                                           MORListValMORPLMID* pAggregated, bool& endsMissing) {
  const bool migration = pAggregating != nullptr;
  unsigned char aggregationFound = 0;
  // Room for one new entity per two relations, the density of a real product structure, so
  // that the map does not regrow all the way up from empty. It still grows past that as needed.
  _relationShipsByPLMID.Reserve(static_cast<size_t>(_relationShipsByPLMID.Count()) +
                                static_cast<size_t>(relations.Size()) / 2);
  for (int i = 1; i <= relations.Size(); ++i) {
    const MORPLMID relation = relations[i];
    MarshallingOutputs outputs;
    outputs.ComputeText(relation);
    MORPLMRETraceNumber(" Processing the relation #", i);
    MORPLMRETraceLine(" its physicalID = ");
    MORPLMRETraceText(outputs.text);

    const MORPLMTypeH type(relation);
    TypeReference typeReference;
    const Classification classification = Classify(type, typeReference.Slot());
    if (classification == Classification::kOtherNature && migration)
      MORPLMRETraceLine("\nError: This is a relation type not defined as Aggregation ");
    if (classification != Classification::kAggregation) continue;

    aggregationFound = 1;
    MORPLMRETraceLine(" This is a relation type defined as Aggregation ");

    MORPLMID aggregating;
    MORPLMID aggregated;
    if (!migration) {
      MORListValMORPLMID query;
      query.Append(relation);
      MORListValMORPLMID aggregatingEnds;
      MORListValMORPLMID aggregatedEnds;
      if (MORPLMREQueryServices::GetAssociatedObjectsOnRelation(query, aggregatingEnds,
                                                                aggregatedEnds) < 0)
        continue;
      if (aggregatingEnds.Size() != 1 || aggregatedEnds.Size() != 1) continue;
      aggregating = aggregatingEnds[1];
      aggregated = aggregatedEnds[1];
    } else {
      // A caller's lists that end before this relation's position hold no ends for it: the
      // relation is set aside and the computation will report the failure.
      if (i > pAggregating->Size() || i > pAggregated->Size()) {
        MORPLMRETraceNumber(" ERROR: no aggregating or aggregated entity for the relation #", i);
        endsMissing = true;
        continue;
      }
      aggregating = (*pAggregating)[i];
      aggregated = (*pAggregated)[i];
    }

    // Both ends' places in the map start loading now, while their texts are made.
    Prefetch(aggregating, false);
    Prefetch(aggregated, false);

    outputs.ComputeText(aggregating);
    MORPLMRETraceLine(" This relation has the Aggregating entity : ");
    MORPLMRETraceText(outputs.text);
    outputs.ComputeText(aggregated);
    MORPLMRETraceLine(" This relation has the Aggregated entity : ");
    MORPLMRETraceText(outputs.text);

    // The node procedure for both ends. A node that is found only gets its identifier set
    // once both lookups are done, so that the two nodes load from memory side by side.
    bool aggregatingCreated = false;
    bool aggregatedCreated = false;
    Node* pAggregatingNode = LocateOrCreateNode(aggregating, aggregatingCreated);
    __builtin_prefetch(pAggregatingNode);
    Node* pAggregatedNode = LocateOrCreateNode(aggregated, aggregatedCreated);
    __builtin_prefetch(pAggregatedNode);
    if (!aggregatingCreated) AdoptIdentifier(pAggregatingNode, aggregating);
    if (!aggregatedCreated) AdoptIdentifier(pAggregatedNode, aggregated);
    Link(pAggregatingNode, pAggregatedNode);
  }
  return aggregationFound;
}
