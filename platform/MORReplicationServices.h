// Replication services library of the platform: the relation test, the query for the ends of
// relations and the marshalling of identifiers. Backed by the in-memory repository.
#pragma once

#include "MORIdentification.h"
#include "MORPlatformExport.h"
#include "MORStrings.h"
#include "MORSystem.h"

#ifndef MORPLATFORM_HINTS
#define MORPLATFORM_HINTS 1
#endif

namespace morplatform {
struct State;
}

class MORPLATFORM_API MORPLMRECommonServices {
 public:
  // 0 when the handle's type is no relation type.
  static unsigned char IsRelationType(const MORPLMTypeH& type);

#if !defined(MORPLATFORM_CONTRACT_ONLY)
 private:
  // IsRelationType in every case, out of line; it counts the call.
  static unsigned char IsRelationTypeInGeneral(const MORPLMTypeH& type);
#endif
};

#if !defined(MORPLATFORM_CONTRACT_ONLY)
// Inline, so that a handle of a type the repository's view holds costs no call; the call is
// counted here. Built with the platform's hints off, every call goes to the general case.
inline unsigned char MORPLMRECommonServices::IsRelationType(const MORPLMTypeH& type) {
  const MORPLMTypesView* const pView = MORPLMTypesView::pCurrent;
  if (MORPLATFORM_HINTS != 0 && pView != nullptr) {
    const MORPLMTypesView::Type* pRecord = pView->Find(type.GetTypeIndex());
    if (pRecord != nullptr) {
      ++*pView->pIsRelationTypeCalls;
      return pRecord->isRelation ? 1 : 0;
    }
  }
  return IsRelationTypeInGeneral(type);
}
#endif

class MORPLATFORM_API MORPLMREQueryServices {
 public:
  // Appends the aggregating ends of the listed relations to `aggregating` and their
  // aggregated ends to `aggregated`. Negative on failure.
  static long GetAssociatedObjectsOnRelation(MORListValMORPLMID& relations,
                                             MORListValMORPLMID& aggregating,
                                             MORListValMORPLMID& aggregated);

#if !defined(MORPLATFORM_CONTRACT_ONLY)
 private:
  // The query in every case, out of line; it counts the call.
  static long AnswerInGeneral(MORListValMORPLMID& relations, MORListValMORPLMID& aggregating,
                              MORListValMORPLMID& aggregated);
  // The repository's count of queries; null until the repository exists.
  static long* pCalls;
  friend struct morplatform::State;
#endif
};

#if !defined(MORPLATFORM_CONTRACT_ONLY)
// Inline, so that a caller's query of one relation into two lists of its own with room for an
// end each (as a caller's fresh lists have) needs no call when the relation's identifier carries
// its ends and its query has no answer of its own: they are appended here. Built with the
// platform's hints off, every call goes to the general case.
inline long MORPLMREQueryServices::GetAssociatedObjectsOnRelation(MORListValMORPLMID& relations,
                                                                  MORListValMORPLMID& aggregating,
                                                                  MORListValMORPLMID& aggregated) {
  if (MORPLATFORM_HINTS != 0 && relations.Size() == 1 && aggregating.HasRoom() &&
      aggregated.HasRoom() && &aggregating != &relations && &aggregated != &relations &&
      &aggregating != &aggregated) {
    const MORPLMObjectsView* const pView = MORPLMObjectsView::pCurrent;
    long* const pCount = pCalls;
    unsigned long long ends = 0;
    if (pView != nullptr && pCount != nullptr && pView->CarriesOwnEnds(relations[1], ends)) {
      ++*pCount;
      aggregating.AppendWithinCapacity(pView->IdentifierOf(MORPLMObjectsView::AggregatingOf(ends)));
      aggregated.AppendWithinCapacity(pView->IdentifierOf(MORPLMObjectsView::AggregatedOf(ends)));
      return 0;
    }
  }
  return AnswerInGeneral(relations, aggregating, aggregated);
}
#endif

class MORPLATFORM_API MORPLMREMarshallingServices {
 public:
  // Replaces the outputs with the marshalled form of `id`: `physical` holds its 16 bytes;
  // the other outputs hold the marshalling format and the repository's name.
  static long MarshallPLMID(const MORPLMID& id, MORDbBinary& physical, MORDbBinary& logical,
                            MORDbBinary& format, MORString& repository, MORString& modeler,
                            MORString& version);

#if !defined(MORPLATFORM_CONTRACT_ONLY)
  // The marshalled form's format bytes.
  static constexpr unsigned char kFormat[2] = {0x01, 0x10};

 private:
  // MarshallPLMID in every case, out of line; it counts the call.
  static long MarshallInGeneral(const MORPLMID& id, MORDbBinary& physical, MORDbBinary& logical,
                                MORDbBinary& format, MORString& repository, MORString& modeler,
                                MORString& version);
  // The repository's count of marshalling calls; null until the repository exists.
  static long* pCalls;
  friend struct morplatform::State;
#endif
};

#if !defined(MORPLATFORM_CONTRACT_ONLY)
// Inline, so that a caller's outputs that it has just made need no call to be filled: when
// every output's storage holds what it is given and the empty outputs hold nothing (as the
// caller's fresh or reused outputs do), the outputs are written here in the order of the general
// case, which handles everything else. Built with the platform's hints off, every call goes to
// the general case.
inline long MORPLMREMarshallingServices::MarshallPLMID(const MORPLMID& id, MORDbBinary& physical,
                                                       MORDbBinary& logical, MORDbBinary& format,
                                                       MORString& repository, MORString& modeler,
                                                       MORString& version) {
  long* const pCount = pCalls;
  if (MORPLATFORM_HINTS == 0 || pCount == nullptr ||
      (logical.GetLength() | repository.Length() | modeler.Length()) != 0 ||
      physical.GetCapacity() < 16 || format.GetCapacity() < sizeof kFormat ||
      version.Capacity() < 1)
    return MarshallInGeneral(id, physical, logical, format, repository, modeler, version);
  physical.SetValue16WithinCapacity(id.High(), id.Low());
  format.SetValue2WithinCapacity(kFormat);
  version.AssignCharWithinCapacity('1');
  ++*pCount;
  return 0;
}
#endif
