// Helpers shared by the graph, insertion and computation suites: the trace lines they expect,
// the physical identifier text of an identifier, node lists read back as plain vectors, and the
// repository audit of type-object references.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "MORIdentification.h"
#include "MORListPtrMORPLMREStructureRelationShip.h"
#include "MORPLMREStructureRelationShip.h"
#include "MORRepository.h"

namespace mortest {

namespace line {
constexpr const char* kComputeIn = "MORPLMREOrdering::ComputeOrdering:In";
constexpr const char* kComputeOut = "MORPLMREOrdering::ComputeOrdering:Out";
constexpr const char* kInsert = "MORPLMREOrdering::InsertInOrderedList:In";
constexpr const char* kCoreq = "MORPLMREOrdering::InsertCoreqsInOrderedList:In";
constexpr const char* kNoComposition =
    "There is no composition relations, so NO ordering is required!";
constexpr const char* kAggregation = " This is a relation type defined as Aggregation ";
constexpr const char* kAggregating = " This relation has the Aggregating entity : ";
constexpr const char* kAggregated = " This relation has the Aggregated entity : ";
constexpr const char* kPhysicalId = " its physicalID = ";
constexpr const char* kInsertFailed = "ERROR: InsertInOrderedList failed";
constexpr const char* kFirstCallFailed = "ERROR: First call to InsertInOrderedList failed";
constexpr const char* kPostReqsFailed = "ERROR: InsertInOrderedList failed for PostReqs";
constexpr const char* kSize =
    "ERROR: size of _listOfOrderedPLMIds is not equal to size of inputPlmidslist";
constexpr const char* kNotEveryInput =
    "ERROR: not every identifier of inputPlmids is in _listOfOrderedPLMIds";
constexpr const char* kCoreqFailed = "ERROR: InsertCoreqsInOrderedList failed";
constexpr const char* kRecursiveFailed =
    "ERROR: Recursive call to InsertCoreqsInOrderedList failed";
constexpr const char* kGroupCycle = "ERROR: cycle among the prerequisites of a co-requisite group";

inline std::string Processing(int position) {
  return " Processing the relation #" + std::to_string(position);
}
}  // namespace line

// The 16 bytes of `id` as 32 upper-case hexadecimal digits, most significant byte first.
inline std::string Hex(const MORPLMID& id) {
  static const char kDigits[] = "0123456789ABCDEF";
  unsigned char bytes[16];
  id.GetBytes(bytes);
  std::string text;
  for (unsigned char b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

typedef MORPLMREStructureRelationShip Node;
typedef std::vector<Node*> Nodes;

inline Nodes Entries(const MORListPtrMORPLMREStructureRelationShip& list) {
  Nodes nodes;
  for (int i = 1; i <= list.Size(); ++i) nodes.push_back(list[i]);
  return nodes;
}

inline MORListPtrMORPLMREStructureRelationShip NodeList(std::initializer_list<Node*> nodes) {
  MORListPtrMORPLMREStructureRelationShip list(0);
  for (Node* pNode : nodes) list.Append(pNode);
  return list;
}

// The node lists as a host reads them, through the copying getters.
inline Nodes PreRequisitesOf(Node& node) {
  MORListPtrMORPLMREStructureRelationShip list(0);
  node.GetPreRequisites(list);
  return Entries(list);
}
inline Nodes PostRequisitesOf(Node& node) {
  MORListPtrMORPLMREStructureRelationShip list(0);
  node.GetPostRequisites(list);
  return Entries(list);
}
inline Nodes PreReqsAmongCorequisitesOf(Node& node) {
  MORListPtrMORPLMREStructureRelationShip list(0);
  node.GetPreReqsAmongCorequisites(list);
  return Entries(list);
}
inline MORPLMID InputPLMIDOf(Node& node) {
  MORPLMID id;
  node.GetInputPLMID(id);
  return id;
}

// Every type-object reference handed out has been given back exactly once.
inline ::testing::AssertionResult TypeReferencesBalanced() {
  const MORRepository::Audit audit = MORRepository::GetAudit();
  if (audit.liveTypeReferences == 0 && audit.typeReferenceOverReleases == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << audit.liveTypeReferences << " references not released, "
                                       << audit.typeReferenceOverReleases << " over-releases";
}

}  // namespace mortest
