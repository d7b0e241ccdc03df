// Helpers shared by the graph, insertion and computation suites: the trace lines they expect
// (mortest::line, from MORExpectedTraceLines.h), the physical identifier text of an
// identifier, node lists read back as plain vectors, and the repository audit of type-object
// references.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "MORExpectedTraceLines.h"
#include "MORIdentification.h"
#include "MORListPtrMORPLMREStructureRelationShip.h"
#include "MORPLMREStructureRelationShip.h"
#include "MORRepository.h"

namespace mortest {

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
