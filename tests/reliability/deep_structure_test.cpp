// Structures deeper than any call stack: a chain of a million aggregation relations, and a
// co-requisite group whose members form a chain of a million, each ordered on a thread whose
// stack is 256 KiB. Neither the passes nor the insertion inside a group may recurse per level.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <vector>

#include "MORPLMREOrderingTestAccess.h"
#include "MORRepository.h"
#include "MORTestSupport.h"

namespace {

constexpr int kLength = 1000000;
constexpr size_t kStackBytes = 256 * 1024;

// Runs `work` to its end on a thread of its own with a 256 KiB stack.
void RunOnSmallStack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, kStackBytes), 0);
  pthread_t thread;
  auto body = [](void* pWork) -> void* {
    (*static_cast<const std::function<void()>*>(pWork))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work)),
            0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
}

// Entities e0, ..., e[kLength] and the relations e[i] -> e[i+1], in chain order.
struct Chain {
  Chain() {
    MORRepository::Reset();
    const int entity = MORRepository::DeclareType("Part", false, 0);
    const int aggregation = MORRepository::FindType("Proposed Activities");
    MORRepository::Reserve(2 * static_cast<size_t>(kLength) + 1, kLength);
    entities.reserve(kLength + 1);
    for (int i = 0; i <= kLength; ++i) entities.push_back(MORRepository::CreateObject(entity));
    relations.Reserve(kLength);
    for (int i = 0; i < kLength; ++i)
      relations.Append(MORRepository::CreateRelation(aggregation, entities[i], entities[i + 1]));
  }

  // How many leading entries of `order` are e0, e1, ... in turn.
  int ChainPrefix(const MORListValMORPLMID& order) const {
    int k = 0;
    while (k < order.Size() && k < static_cast<int>(entities.size()) && order[k + 1] == entities[k])
      ++k;
    return k;
  }

  std::vector<MORPLMID> entities;
  MORListValMORPLMID relations;
};

TEST(DeepStructure, ChainOfAMillionAggregationsOrdersOnASmallStack) {
  Chain chain;
  // Input last entity first: the first pass places e0 alone, the sweep all the others.
  MORListValMORPLMID input;
  input.Reserve(kLength + 1);
  for (int i = kLength; i >= 0; --i) input.Append(chain.entities[i]);
  mortest::Component component;
  int result = -1;
  MORListValMORPLMID order;
  RunOnSmallStack([&] {
    result = component->ComputeOrdering(chain.relations, input);
    component->GetOrderedList(order);
  });
  EXPECT_EQ(result, 0);
  ASSERT_EQ(order.Size(), kLength + 1);
  EXPECT_EQ(chain.ChainPrefix(order), kLength + 1);
  EXPECT_EQ(MORRepository::GetAudit().liveTypeReferences, 0);
  EXPECT_EQ(MORRepository::GetAudit().typeReferenceOverReleases, 0);
}

TEST(DeepStructure, CoRequisiteChainOfAMillionMembersOrdersOnASmallStack) {
  mortest::Component component;
  // Members m0, ..., m[kLength], each the prerequisite of the next, made as a host would link
  // nodes by hand.
  std::vector<MORPLMID> members;
  std::vector<MORPLMREStructureRelationShip*> nodes;
  for (int i = 0; i <= kLength; ++i) {
    members.push_back(MORPLMID(0x4D454D4245520000ULL, static_cast<unsigned long long>(i)));
    nodes.push_back(MORPLMREOrderingTestAccess::FindOrCreateNode(*component, members.back()));
    if (i == 0) continue;
    MORListPtrMORPLMREStructureRelationShip prerequisites(0);
    prerequisites.Append(nodes[i - 1]);
    nodes[i]->SetPreRequisites(prerequisites);
  }
  // The group lists the members last first, so that the first insertion has to go down the
  // whole chain before it can append anything. Only the looked-up node's list and that of
  // the group's first entry are read, and here they are the same node's.
  MORListPtrMORPLMREStructureRelationShip group(0);
  for (int i = kLength; i >= 0; --i) group.Append(nodes[i]);
  nodes[kLength]->SetCoRequisites(group);

  int result = -1;
  MORListValMORPLMID order;
  RunOnSmallStack([&] {
    MORPLMID last = members[kLength];
    result = MORPLMREOrderingTestAccess::InsertInOrderedList(*component, last);
    component->GetOrderedList(order);
  });
  EXPECT_EQ(result, 0);
  ASSERT_EQ(order.Size(), kLength + 1);
  int k = 0;
  while (k < order.Size() && order[k + 1] == members[k]) ++k;
  EXPECT_EQ(k, kLength + 1);
}

}  // namespace
