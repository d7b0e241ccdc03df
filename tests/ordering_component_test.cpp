// The ordering component's lifecycle: one component handed out until it is removed, removal
// that deletes every node of its map exactly once, the read-out of the ordered list, and the
// library's marker export and node-pointer value manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MORCollections.h"
#include "MOROrderingTestHelpers.h"
#include "MORPLMREOrdering.h"
#include "MORPLMREOrderingTestAccess.h"
#include "MORRepository.h"
#include "MORTestSupport.h"

namespace {

typedef MORPLMREOrderingTestAccess Access;
typedef MORPLMREStructureRelationShip Node;
typedef MORListPtrMORPLMREStructureRelationShip List;

// Every test starts and ends without a component.
class OrderingComponentTest : public ::testing::Test {
 protected:
  void SetUp() override { RemoveAny(); }
  void TearDown() override { RemoveAny(); }
  static void RemoveAny() {
    if (MORPLMREOrdering::_pOrderingComponent != nullptr)
      MORPLMREOrdering::_pOrderingComponent->RemoveOrderingComponent();
  }
};

// A host may call the removal again through the pointer it still holds: the operation acts on
// the class-wide component and never touches the object it is called on, so the object's
// dynamic type is not checked here.
__attribute__((no_sanitize("vptr"))) int RemoveThrough(MORPLMREOrdering* pComponent) {
  return pComponent->RemoveOrderingComponent();
}

TEST_F(OrderingComponentTest, CreateThenGetHandsOutTheSameComponent) {
  mortest::TraceCapture trace;
  MORPLMREOrdering* pFirst = nullptr;
  EXPECT_EQ(MORPLMREOrdering::CreateOrGetOrderingComponent(pFirst), 0);
  ASSERT_NE(pFirst, nullptr);
  EXPECT_EQ(MORPLMREOrdering::_pOrderingComponent, pFirst);

  MORPLMREOrdering* pSecond = nullptr;
  EXPECT_EQ(MORPLMREOrdering::CreateOrGetOrderingComponent(pSecond), 1);
  EXPECT_EQ(pSecond, pFirst);
  EXPECT_EQ(MORPLMREOrdering::CreateOrGetOrderingComponent(pSecond), 1);
  EXPECT_EQ(pSecond, pFirst);
  EXPECT_TRUE(trace.Lines().empty());
}

TEST_F(OrderingComponentTest, RemoveTwiceReturnsZeroBothTimes) {
  mortest::TraceCapture trace;
  MORPLMREOrdering* pComponent = nullptr;
  ASSERT_EQ(MORPLMREOrdering::CreateOrGetOrderingComponent(pComponent), 0);
  EXPECT_EQ(RemoveThrough(pComponent), 0);
  EXPECT_EQ(MORPLMREOrdering::_pOrderingComponent, nullptr);
  EXPECT_EQ(RemoveThrough(pComponent), 0);
  EXPECT_EQ(MORPLMREOrdering::_pOrderingComponent, nullptr);

  // The next request creates a fresh component.
  MORPLMREOrdering* pFresh = nullptr;
  EXPECT_EQ(MORPLMREOrdering::CreateOrGetOrderingComponent(pFresh), 0);
  ASSERT_NE(pFresh, nullptr);
  EXPECT_EQ(Access::NodeCount(*pFresh), 0);
  EXPECT_TRUE(trace.Lines().empty());
}

TEST_F(OrderingComponentTest, GetOrderedListCopiesTheOrderAndReplacesTheTarget) {
  mortest::Structure structure;
  const MORPLMID a = structure.Entity("A");
  const MORPLMID b = structure.Entity("B");
  const MORPLMID z = structure.Entity("Z");
  MORPLMREOrdering* pComponent = nullptr;
  ASSERT_EQ(MORPLMREOrdering::CreateOrGetOrderingComponent(pComponent), 0);

  const struct {
    const char* name;
    std::vector<MORPLMID> ordered;
    std::vector<MORPLMID> target;
  } kCases[] = {
      {"empty order into an empty list", {}, {}},
      {"empty order into a filled list", {}, {z, z, a}},
      {"order into a shorter list", {a, b}, {z}},
      {"order into a longer list", {b, a}, {z, z, z, z, z}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MORListValMORPLMID& ordered = Access::OrderedList(*pComponent);
    ordered.RemoveAll(MORCollec::ReleaseMemory);
    for (const MORPLMID& id : c.ordered) ordered.Append(id);
    MORListValMORPLMID target;
    for (const MORPLMID& id : c.target) target.Append(id);

    mortest::TraceCapture trace;
    EXPECT_EQ(pComponent->GetOrderedList(target), 0);
    EXPECT_EQ(trace.Lines(), std::vector<std::string>{mortest::line::kGetOrderedListIn});
    ASSERT_EQ(target.Size(), static_cast<int>(c.ordered.size()));
    for (int i = 1; i <= target.Size(); ++i) EXPECT_EQ(target[i], c.ordered[i - 1]) << i;

    // The copy is the host's own: changing it leaves the component's order alone.
    target.Append(z);
    EXPECT_EQ(Access::OrderedList(*pComponent).Size(), static_cast<int>(c.ordered.size()));
  }
}

TEST_F(OrderingComponentTest, AfterRemoveAndCreateTheOrderedListIsEmpty) {
  mortest::Structure structure;
  const MORPLMID a = structure.Entity("A");
  MORPLMREOrdering* pComponent = nullptr;
  ASSERT_EQ(MORPLMREOrdering::CreateOrGetOrderingComponent(pComponent), 0);
  Access::OrderedList(*pComponent).Append(a);
  Access::FindOrCreateNode(*pComponent, a);
  pComponent->RemoveOrderingComponent();

  ASSERT_EQ(MORPLMREOrdering::CreateOrGetOrderingComponent(pComponent), 0);
  EXPECT_EQ(Access::NodeCount(*pComponent), 0);
  EXPECT_EQ(Access::FindNode(*pComponent, a), nullptr);
  MORListValMORPLMID target = mortest::List({a, a});
  EXPECT_EQ(pComponent->GetOrderedList(target), 0);
  EXPECT_EQ(target.Size(), 0);
}

// The map creates one node per identifier and finds it again from any equal identifier.
TEST_F(OrderingComponentTest, MapHoldsOneNodePerIdentifier) {
  mortest::Structure structure;
  MORPLMREOrdering* pComponent = nullptr;
  ASSERT_EQ(MORPLMREOrdering::CreateOrGetOrderingComponent(pComponent), 0);
  const MORPLMID a = structure.Entity("A");
  const MORPLMID b = structure.Entity("B");

  EXPECT_EQ(Access::FindNode(*pComponent, a), nullptr);
  EXPECT_EQ(Access::NodeCount(*pComponent), 0);
  Node* pA = Access::FindOrCreateNode(*pComponent, a);
  ASSERT_NE(pA, nullptr);
  EXPECT_EQ(mortest::InputPLMIDOf(*pA), a);
  EXPECT_EQ(pA->IsAlreadyAdded(), 0);
  EXPECT_TRUE(mortest::PreRequisitesOf(*pA).empty());

  const MORPLMID aAgain(a.High(), a.Low());
  EXPECT_EQ(Access::FindOrCreateNode(*pComponent, aAgain), pA);
  EXPECT_EQ(Access::FindNode(*pComponent, aAgain), pA);
  EXPECT_EQ(Access::NodeCount(*pComponent), 1);

  Node* pB = Access::FindOrCreateNode(*pComponent, b);
  EXPECT_NE(pB, pA);
  EXPECT_EQ(Access::NodeCount(*pComponent), 2);
  EXPECT_EQ(Access::FindNode(*pComponent, a), pA);
  EXPECT_EQ(Access::FindNode(*pComponent, b), pB);
}

// Removal deletes every node of the map once, whatever points to it: the sanitizer build
// reports a node deleted twice, a node followed after its deletion and a node left behind.
TEST_F(OrderingComponentTest, RemoveDeletesEveryNodeOnceIncludingLinkedNodes) {
  for (int count : {1, 2, 5, 300}) {
    SCOPED_TRACE(std::to_string(count) + " nodes");
    mortest::Structure structure;
    MORPLMREOrdering* pComponent = nullptr;
    ASSERT_EQ(MORPLMREOrdering::CreateOrGetOrderingComponent(pComponent), 0);
    std::vector<Node*> nodes;
    for (int i = 0; i < count; ++i) {
      const MORPLMID id = structure.Entity("N" + std::to_string(i));
      nodes.push_back(Access::FindOrCreateNode(*pComponent, id));
      Access::OrderedList(*pComponent).Append(id);
    }
    ASSERT_EQ(Access::NodeCount(*pComponent), count);

    // Every node points to itself, to its neighbours and to the first node, in every list, with
    // null entries in between; the first node is thus pointed to by all the others.
    for (int i = 0; i < count; ++i) {
      Node* pNode = nodes[static_cast<size_t>(i)];
      List links =
          mortest::NodeList({pNode, nodes[0], nullptr, nodes[static_cast<size_t>((i + 1) % count)],
                             nodes[static_cast<size_t>((i + count - 1) % count)]});
      pNode->SetPreRequisites(links);
      pNode->SetPostRequisites(links);
      pNode->SetCoRequisites(links);
      pNode->SetPreReqsAmongCorequisites(links);
      pNode->SetPreReqsOtherThanCorequisites(links);
      if (i % 2 == 0) pNode->SetAlreadyAdded();
    }
    List out(0);
    nodes[0]->GetPreReqsOtherThanCorequisites(out);

    EXPECT_EQ(pComponent->RemoveOrderingComponent(), 0);
    EXPECT_EQ(MORPLMREOrdering::_pOrderingComponent, nullptr);
  }
}

TEST(OrderingLibraryTest, MarkerExportReturnsOne) {
  EXPECT_EQ(HALVARD_TULMA_INTERNAL_MORPLMREOrdering(), 1);
}

TEST(OrderingLibraryTest, NodePointerManagerIsTheNaiveManager) {
  EXPECT_EQ(&MOROmxDefaultCollecManager<MORPLMREStructureRelationShip*>::manager(),
            &naive_manager());
}

}  // namespace
