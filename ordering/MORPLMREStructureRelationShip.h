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
  // return the stored outside part.
  int GetPreReqsOtherThanCorequisites(MORListPtrMORPLMREStructureRelationShip& out);

  unsigned char IsAlreadyAdded() const;
  int SetAlreadyAdded();

 private:
  friend struct MORPLMRENodeAccess;

  unsigned char _coreqSplitDone;
  unsigned char _alreadyAdded;
  MORPLMID _inputPLMID;
  MORListPtrMORPLMREStructureRelationShip _preRequisites;
  MORListPtrMORPLMREStructureRelationShip _postRequisites;
  MORListPtrMORPLMREStructureRelationShip _coRequisites;
  MORListPtrMORPLMREStructureRelationShip _preReqsAmongCorequisites;
  MORListPtrMORPLMREStructureRelationShip _preReqsOtherThanCorequisites;

  // Bookkeeping of the ordering component, invisible to hosts. The readiness test resumes at
  // _readyScanPosition: the entries of _preRequisites before it are null or already added, and
  // _readySeenAdded tells whether one of them was added. Flags only go from 0 to 1 and the
  // component only appends to the list, so that knowledge stays true until a setter replaces
  // the list. _coreqVisiting marks a member whose insertion inside its group is in progress.
  // _keyMatchesId is set while the node is in the component's map under a key equal to its
  // _inputPLMID (SetInputPLMID clears it), so the node can stand for a lookup of that key.
  // _inputEpoch is the last computation that listed the node's identifier as an input.
  int _readyScanPosition;
  unsigned char _readySeenAdded;
  unsigned char _coreqVisiting;
  unsigned char _keyMatchesId;
  unsigned int _inputEpoch;
};
