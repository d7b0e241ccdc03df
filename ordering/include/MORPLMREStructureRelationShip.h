// MORPLMREStructureRelationShip: one PLM entity during an ordering computation, with the
// entities to order before it (prerequisites), after it (post-requisites) and together with it
// (co-requisites). The ordering component creates, links and owns these nodes; a host may build
// and read nodes through the same operations. Every operation with a result code returns 0.
#pragma once

#include "MORIdentification.h"
#include "MORListPtrMORPLMREStructureRelationShip.h"
#include "MORPLMREOrderingExport.h"

class MORPLMRE_ORDERING_API MORPLMREStructureRelationShip {
 public:
  MORPLMREStructureRelationShip();
  // Empties the five lists; the nodes they point to are not touched.
  virtual ~MORPLMREStructureRelationShip();
  MORPLMREStructureRelationShip(const MORPLMREStructureRelationShip&) = delete;
  MORPLMREStructureRelationShip& operator=(const MORPLMREStructureRelationShip&) = delete;

  int GetInputPLMID(MORPLMID& out);
  int SetInputPLMID(MORPLMID& in);

  // Getters copy a whole member list into `out`; setters copy `in` into the member.
  int GetPreRequisites(MORListPtrMORPLMREStructureRelationShip& out);
  int SetPreRequisites(MORListPtrMORPLMREStructureRelationShip& in);
  int GetPostRequisites(MORListPtrMORPLMREStructureRelationShip& out);
  int SetPostRequisites(MORListPtrMORPLMREStructureRelationShip& in);
  int GetCoRequisites(MORListPtrMORPLMREStructureRelationShip& out);
  int SetCoRequisites(MORListPtrMORPLMREStructureRelationShip& in);
  int GetPreReqsAmongCorequisites(MORListPtrMORPLMREStructureRelationShip& out);
  int SetPreReqsAmongCorequisites(MORListPtrMORPLMREStructureRelationShip& in);
  int SetPreReqsOtherThanCorequisites(MORListPtrMORPLMREStructureRelationShip& in);
  // The prerequisites of this node's co-requisite group that lie outside the group, appended
  // to `out` (pass an empty list). The first call divides the prerequisites of every member of
  // the group and stores both parts in the members; later calls on a member that was divided
  // return the stored outside part. An allocation failure during the division leaves every
  // member undivided.
  int GetPreReqsOtherThanCorequisites(MORListPtrMORPLMREStructureRelationShip& out);

  unsigned char IsAlreadyAdded() const;
  int SetAlreadyAdded();

 private:
  friend struct MORPLMRENodeAccess;

  unsigned char _coreqSplitDone;
  unsigned char _alreadyAdded;
  // The ordering engine's own bookkeeping (see MORPLMRENodeAccess.h, not installed).
  unsigned char _engineFlags;
  int _readyScan;
  MORPLMID _inputPLMID;
  MORListPtrMORPLMREStructureRelationShip _preRequisites;
  MORListPtrMORPLMREStructureRelationShip _postRequisites;
  MORListPtrMORPLMREStructureRelationShip _coRequisites;
  MORListPtrMORPLMREStructureRelationShip _preReqsAmongCorequisites;
  MORListPtrMORPLMREStructureRelationShip _preReqsOtherThanCorequisites;
};
