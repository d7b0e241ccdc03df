// The ordering component: the single instance, its map of nodes, the read-out of the order and
// the destructor that deletes every node.
#include "MORPLMREOrdering.h"

#include <memory>

#include "MORPLMRENodeAccess.h"
#include "MORPLMRETrace.h"

typedef MORPLMREStructureRelationShip Node;

template <>
MOROmxCollecManager& MOROmxDefaultCollecManager<MORPLMREStructureRelationShip*>::manager() {
  return naive_manager();
}

MORPLMREOrdering* MORPLMREOrdering::_pOrderingComponent = nullptr;

namespace {

// Exposes the current entry's value, which the base iterator keeps protected.
class NodeMapIterator : public MOROmxBaseMapIter {
 public:
  NodeMapIterator(MOROmxMapIterContext* pContext, unsigned char ownsContext)
      : MOROmxBaseMapIter(pContext, ownsContext) {}
  void* Value() const { return _Value(); }
};

MOROmxMapContext MapContext(const void* pKey, const void* pValue) {
  return MOROmxMapContext(&MOROmxDefaultCollecManager<MORPLMID>::manager,
                          &MOROmxDefaultCollecManager<MORPLMREStructureRelationShip*>::manager, 8,
                          pKey, pValue);
}

}  // namespace

MORPLMREOrdering::MORPLMREOrdering()
    : _listOfOrderedPLMIds(), _relationShipsByPLMID(), _orderedNodes(0), _coreqAppendsSeen(0) {}

MORPLMREOrdering::~MORPLMREOrdering() {
  _listOfOrderedPLMIds.RemoveAll(MORCollec::ReleaseMemory);
  MOROmxMapContext context = MapContext(nullptr, nullptr);
  NodeMapIterator iterator(context.new_iterator(_relationShipsByPLMID.GetLetter()), 1);
  // Every node is deleted once, in the map's order. A node is deleted a few entries after it
  // was met, so that it and its list storage are loaded by then.
  constexpr unsigned int kDelay = 16;
  Node* pending[kDelay] = {};
  unsigned int met = 0;
  while (iterator.Next()) {
    Node** ppNode = static_cast<Node**>(iterator.Value());
    if (ppNode == nullptr || *ppNode == nullptr) continue;
    Node* pNode = *ppNode;
    __builtin_prefetch(pNode);
    __builtin_prefetch(reinterpret_cast<const char*>(pNode) + 64);
    __builtin_prefetch(reinterpret_cast<const char*>(pNode) + 128);
    Node*& slot = pending[met % kDelay];
    delete slot;
    slot = pNode;
    const Node* pHalfway = pending[(met + kDelay / 2) % kDelay];
    if (pHalfway != nullptr) MORPLMRENodeAccess::PrefetchListStorage(*pHalfway);
    ++met;
  }
  for (Node*& pNode : pending) {
    delete pNode;
    pNode = nullptr;
  }
  _relationShipsByPLMID.RemoveAll(context);
}

int MORPLMREOrdering::CreateOrGetOrderingComponent(MORPLMREOrdering*& out) {
  if (_pOrderingComponent != nullptr) {
    out = _pOrderingComponent;
    return MORPLMRE_S_FALSE;
  }
  _pOrderingComponent = new MORPLMREOrdering();
  out = _pOrderingComponent;
  if (out == nullptr) return MORPLMRE_E_FAIL;
  return MORPLMRE_S_OK;
}

int MORPLMREOrdering::RemoveOrderingComponent() {
  if (_pOrderingComponent != nullptr) {
    delete _pOrderingComponent;
    _pOrderingComponent = nullptr;
  }
  return MORPLMRE_S_OK;
}

int MORPLMREOrdering::GetOrderedList(MORListValMORPLMID& out) {
  MORPLMRETraceLine("MORPLMREOrdering::GetOrderedList:In");
  out = _listOfOrderedPLMIds;
  return MORPLMRE_S_OK;
}

Node* MORPLMREOrdering::FindNode(const MORPLMID& id) const {
  MOROmxMapContext context = MapContext(&id, nullptr);
  void* pValue = _relationShipsByPLMID.Locate(context, MOROmx::LocateExisting);
  return pValue != nullptr ? *static_cast<Node**>(pValue) : nullptr;
}

void MORPLMREOrdering::Prefetch(const MORPLMID& id, bool nodeToo) const {
  MOROmxMapContext context = MapContext(&id, nullptr);
  if (!nodeToo) {
    _relationShipsByPLMID.Prefetch(context);
    return;
  }
  const char* pNode = reinterpret_cast<const char*>(FindNode(id));
  if (pNode == nullptr) return;
  __builtin_prefetch(pNode);
  __builtin_prefetch(pNode + 64);
}

void MORPLMREOrdering::PrefetchPreRequisites(const MORPLMID& id) const {
  const Node* pNode = FindNode(id);
  if (pNode != nullptr) MORPLMRENodeAccess::PrefetchPreRequisites(*pNode);
}

Node* MORPLMREOrdering::FindOrCreateNode(MORPLMID& id) {
  bool created = false;
  Node* pNode = LocateOrCreateNode(id, created);
  if (!created) AdoptIdentifier(pNode, id);
  return pNode;
}

Node* MORPLMREOrdering::LocateOrCreateNode(MORPLMID& id, bool& created) {
  Node* pNode = FindNode(id);
  created = pNode == nullptr;
  if (created) {
    std::unique_ptr<Node> pNew(new Node());
    Node* pValue = pNew.get();
    MOROmxMapContext context = MapContext(&id, &pValue);
    _relationShipsByPLMID.Insert(context);
    pNode = pNew.release();
    AdoptIdentifier(pNode, id);
  }
  return pNode;
}

void MORPLMREOrdering::AdoptIdentifier(Node* pNode, MORPLMID& id) {
  pNode->SetInputPLMID(id);
  MORPLMRENodeAccess::SetKeyMatchesId(*pNode);
}
