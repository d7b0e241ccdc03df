// Replication services library of the platform: the relation test, the query for the ends of
// relations and the marshalling of identifiers. Backed by the in-memory repository.
#pragma once

#include "MORIdentification.h"
#include "MORPlatformExport.h"
#include "MORStrings.h"
#include "MORSystem.h"

class MORPLATFORM_API MORPLMRECommonServices {
 public:
  // 0 when the handle's type is no relation type.
  static unsigned char IsRelationType(const MORPLMTypeH& type);
};

class MORPLATFORM_API MORPLMREQueryServices {
 public:
  // Appends the aggregating ends of the listed relations to `aggregating` and their
  // aggregated ends to `aggregated`. Negative on failure.
  static long GetAssociatedObjectsOnRelation(MORListValMORPLMID& relations,
                                             MORListValMORPLMID& aggregating,
                                             MORListValMORPLMID& aggregated);
};

class MORPLATFORM_API MORPLMREMarshallingServices {
 public:
  // Replaces the outputs with the marshalled form of `id`: `physical` holds its 16 bytes;
  // the other outputs hold the marshalling format and the repository's name.
  static long MarshallPLMID(const MORPLMID& id, MORDbBinary& physical, MORDbBinary& logical,
                            MORDbBinary& format, MORString& repository, MORString& modeler,
                            MORString& version);
};
