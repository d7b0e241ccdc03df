// MORListPtrMORPLMREStructureRelationShip: the 1-based list of relationship node pointers that
// nodes use to name their prerequisites, post-requisites and co-requisites. It holds plain,
// non-owning pointers (null entries included) and adds no data to MORRawCollPV.
#pragma once

#include "MORPLMREOrderingExport.h"
#include "MORSystem.h"

class MORPLMREStructureRelationShip;

class MORPLMRE_ORDERING_API MORListPtrMORPLMREStructureRelationShip : public MORRawCollPV {
 public:
  MORListPtrMORPLMREStructureRelationShip(int initialSize = 0);  // NOLINT
  MORListPtrMORPLMREStructureRelationShip(const MORListPtrMORPLMREStructureRelationShip& other);
  virtual ~MORListPtrMORPLMREStructureRelationShip();

  MORListPtrMORPLMREStructureRelationShip& operator=(
      const MORListPtrMORPLMREStructureRelationShip& other);
  // 1 when both hold the same pointers in the same order, else 0.
  int operator==(const MORListPtrMORPLMREStructureRelationShip& other) const;
  int operator!=(const MORListPtrMORPLMREStructureRelationShip& other) const;

  MORPLMREStructureRelationShip*& operator[](int position);
  MORPLMREStructureRelationShip* operator[](int position) const;

  int Append(MORPLMREStructureRelationShip* pNode);
  // 1-based position of the first entry equal to `pNode` at or after `from`, 0 when absent.
  int Locate(MORPLMREStructureRelationShip* pNode, int from) const;
  void RemoveAll(MORCollec::MemoryHandling handling);
  int RemovePosition(int position, unsigned int count);
  void RemovePosition(int position);
  int RemoveValue(MORPLMREStructureRelationShip* pNode);
  int Size() const;
};
