// The ordering component: the single instance, the read-out of the order and the destructor
// that deletes every node; and the node map through which the engine uses the component's map.
#include "MORPLMREOrdering.h"

#include <memory>

#include "MORPLMRENodeAccess.h"
#include "MORPLMREOrderingEngine.h"
#include "MORPLMREPlatformArguments.h"
#include "MORPLMREPrefetch.h"
#include "MORPLMRETexts.h"
#include "MORPLMRETrace.h"
#include "MORPlatformHints.h"

typedef MORPLMREStructureRelationShip Node;

template <>
MOROmxCollecManager& MOROmxDefaultCollecManager<MORPLMREStructureRelationShip*>::manager() {
  return naive_manager();
}

MORPLMREOrdering* MORPLMREOrdering::_pOrderingComponent = nullptr;

namespace {

// Every map operation goes through a context built from the same two managers and size.
MOROmxMapContext MapContext(const void* pKey, const void* pValue) {
  return MOROmxMapContext(&MOROmxDefaultCollecManager<MORPLMID>::manager,
                          &MOROmxDefaultCollecManager<MORPLMREStructureRelationShip*>::manager,
                          MORPLMREMapElementSize, pKey, pValue);
}

// The teardown deletes each node a few entries after meeting it, so that by then the node has
// been loaded. (Loading the storage of its lists on top of that did not pay in the benchmarks.)
class TeardownLookAhead {
 public:
  static constexpr unsigned int kDeleteDistance = 16;  // entries between meeting and deleting

  TeardownLookAhead(MORPLMRENodeArena& arena, bool loadAhead)
      : _arena(arena), _loadAhead(loadAhead) {}
  TeardownLookAhead(const TeardownLookAhead&) = delete;
  TeardownLookAhead& operator=(const TeardownLookAhead&) = delete;
  ~TeardownLookAhead() { DeleteRest(); }

  // Takes `pNode` in and deletes the node met kDeleteDistance entries before it.
  void Meet(Node* pNode) {
    if (!_loadAhead) {
      _arena.Delete(pNode);
      return;
    }
    MORPLMRENodeAccess::Prefetch(pNode);
    Node*& slot = _pending[_met % kDeleteDistance];
    if (slot != nullptr) _arena.Delete(slot);
    slot = pNode;
    ++_met;
  }
  void DeleteRest() {
    for (Node*& pNode : _pending) {
      if (pNode != nullptr) _arena.Delete(pNode);
      pNode = nullptr;
    }
  }

 private:
  MORPLMRENodeArena& _arena;
  const bool _loadAhead;
  Node* _pending[kDeleteDistance] = {};
  unsigned int _met = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The component

MORPLMREOrdering::MORPLMREOrdering()
    : _listOfOrderedPLMIds(),
      _relationShipsByPLMID(),
      _pEngine(new MORPLMREOrderingEngine(_listOfOrderedPLMIds, _relationShipsByPLMID)) {}

MORPLMREOrdering::~MORPLMREOrdering() {
  _listOfOrderedPLMIds.RemoveAll(MORPLMREReleaseMemory);
  _pEngine->Nodes().DeleteNodes();
  delete _pEngine;
}

int MORPLMREOrdering::CreateOrGetOrderingComponent(MORPLMREOrdering*& out) {
  if (_pOrderingComponent != nullptr) {
    out = _pOrderingComponent;
    return MORPLMRE_S_FALSE;
  }
  // A failed allocation throws; there is no null result to test.
  _pOrderingComponent = new MORPLMREOrdering();
  out = _pOrderingComponent;
  return MORPLMRE_S_OK;
}

int MORPLMREOrdering::RemoveOrderingComponent() {
  if (_pOrderingComponent != nullptr) {
    if (MORPLMREOperation::RefuseIfRunning(*_pOrderingComponent->_pEngine,
                                           MORPLMRETexts::kRemoveOrderingComponentRefused))
      return MORPLMRE_E_FAIL;
    delete _pOrderingComponent;
    _pOrderingComponent = nullptr;
  }
  return MORPLMRE_S_OK;
}

int MORPLMREOrdering::GetOrderedList(MORListValMORPLMID& out) {
  const MORPLMREOperation operation(*_pEngine);
  // Inside another operation the caller is host code that the trace channel called (a sink):
  // a line written here would reach that sink again, and a sink that reads the list on every
  // line would never end. The read itself is the same.
  if (!operation.Nested()) MORPLMRETraceLine(MORPLMRETexts::kGetOrderedListIn);
  out = _listOfOrderedPLMIds;
  return MORPLMRE_S_OK;
}

int MORPLMREOrdering::ComputeOrdering(MORListValMORPLMID& relations,
                                      MORListValMORPLMID& inputPlmids) {
  const MORPLMREOperation operation(*_pEngine, MORPLMRETexts::kComputeOrderingRefused);
  if (operation.Refused()) return MORPLMRE_E_FAIL;
  MORPLMRETraceLine(MORPLMRETexts::kComputeOrderingIn);
  const MORPLMREOrderingEngine::Graph graph =
      _pEngine->BuildGraph(relations, MORPLMREEndsSource::QueryService());
  const int result = _pEngine->RunInsertionPasses(graph.aggregationFound, inputPlmids);
  MORPLMRETraceLine(MORPLMRETexts::kComputeOrderingOut);
  return result;
}

int MORPLMREOrdering::ComputeMigrationOrdering(MORListValMORPLMID& relations,
                                               MORListValMORPLMID& inputPlmids,
                                               MORListValMORPLMID& aggregatingPlmids,
                                               MORListValMORPLMID& aggregatedPlmids) {
  const MORPLMREOperation operation(*_pEngine, MORPLMRETexts::kComputeMigrationOrderingRefused);
  if (operation.Refused()) return MORPLMRE_E_FAIL;
  MORPLMRETraceLine(MORPLMRETexts::kComputeMigrationOrderingIn);
  const MORPLMREOrderingEngine::Graph graph = _pEngine->BuildGraph(
      relations, MORPLMREEndsSource::CallerLists(aggregatingPlmids, aggregatedPlmids));
  int result = _pEngine->RunInsertionPasses(graph.aggregationFound, inputPlmids);
  MORPLMRETraceLine(MORPLMRETexts::kComputeMigrationOrderingOut);
  // A relation set aside for want of ends may hold entities the host needed ordered.
  if (graph.endsMissing) result = MORPLMRE_E_FAIL;
  return result;
}

int MORPLMREOrdering::InsertInOrderedList(MORPLMID& id) {
  const MORPLMREOperation operation(*_pEngine, MORPLMRETexts::kInsertInOrderedListRefused);
  if (operation.Refused()) return MORPLMRE_E_FAIL;
  return _pEngine->InsertInOrderedList(id);
}

int MORPLMREOrdering::InsertCoreqsInOrderedList(Node*& node) {
  const MORPLMREOperation operation(*_pEngine, MORPLMRETexts::kInsertCoreqsInOrderedListRefused);
  if (operation.Refused()) return MORPLMRE_E_FAIL;
  return _pEngine->InsertCoreqsInOrderedList(node);
}

// ---------------------------------------------------------------------------------------------
// A call while the component runs

void MORPLMREOperation::Refuse(Activity& activity, const char* refusedLine) {
  if (activity != Activity::kRunning) return;  // the line of a refused call is being written
  // Back to running however the line ends: building it may fail to allocate.
  struct BackToRunning {
    Activity& activity;
    ~BackToRunning() { activity = Activity::kRunning; }
  } backToRunning{activity};
  activity = Activity::kRefusing;
  MORPLMRETraceLine(refusedLine);
}

// ---------------------------------------------------------------------------------------------
// The node map

Node* MORPLMRENodeMap::Find(const MORPLMID& id) const {
  // The platform's view of the map answers most lookups without a call, whether it finds the
  // key or knows it absent; Locate answers the others.
  bool absent = false;
  void* pValue = MORPlatformHints::LocateInView(_pView, id, absent);
  if (pValue == nullptr && !absent) {
    MOROmxMapContext context = MapContext(&id, nullptr);
    pValue = _map.Locate(context, MORPLMRELocateExisting);
  }
  return pValue != nullptr ? *static_cast<Node**>(pValue) : nullptr;
}

Node* MORPLMRENodeMap::Insert(MORPLMID& id) {
  // A node whose insertion into the map fails (the map could not grow) is taken back.
  struct Made {
    MORPLMRENodeArena& arena;
    Node* pNode;
    ~Made() {
      if (pNode != nullptr) arena.Delete(pNode);
    }
  } made{_arena, _arena.New()};
  Node* pValue = made.pNode;
  MOROmxMapContext context = MapContext(&id, &pValue);
  _map.Insert(context);
  Node* pNode = made.pNode;
  made.pNode = nullptr;
  SetIdentifier(*pNode, id);
  return pNode;
}

void MORPLMRENodeMap::SetIdentifier(Node& node, MORPLMID& id) {
  node.SetInputPLMID(id);
  MORPLMRENodeAccess::Set(node, MORPLMRENodeAccess::kIdentifierIsKey, true);
}

Node* MORPLMRENodeMap::FindOrCreate(MORPLMID& id) {
  bool created = false;
  Node* pNode = FindOrInsert(id, created);
  if (!created) SetIdentifier(*pNode, id);
  return pNode;
}

MORPLMRENodeMap::MORPLMRENodeMap(MORPLMREMapOfStructureRelationShips& map)
    : _map(map),
      _pView(MORPlatformHints::ViewMap(map.GetStorage())),
      _teardown(MapContext(nullptr, nullptr).new_iterator(map.GetStorage()), 1) {}

void MORPLMRENodeMap::PrefetchFind(const MORPLMID& id) const {
  MOROmxMapContext context = MapContext(&id, nullptr);
  MORPlatformHints::PrefetchLocate(_map.GetStorage(), context);
}

void MORPLMRENodeMap::Reserve(int entries) {
  MORPlatformHints::ReserveMap(_map.GetStorage(), entries);
}

void MORPLMRENodeMap::ForEachNode(void (*visit)(Node& node)) const {
  MOROmxMapContext context = MapContext(nullptr, nullptr);
  MORPLMRENodeMapIterator iterator(context.new_iterator(_map.GetStorage()), 1);
  while (iterator.Next()) {
    Node** ppNode = static_cast<Node**>(iterator.Value());
    if (ppNode != nullptr && *ppNode != nullptr) visit(**ppNode);
  }
}

void MORPLMRENodeMap::DeleteNodes() {
  MOROmxMapContext context = MapContext(nullptr, nullptr);
  MORPLMRENodeMapIterator& iterator = _teardown;
  if (MORPLMRENodeArena::kReachesEveryNode) {
    // The nodes the map holds are exactly those of the arena: walking its chunks costs no
    // iterator step and reads the nodes in memory order.
    _arena.DeleteAll();
  } else {
    // Without the arena the count is unknown, and every teardown loads ahead.
    TeardownLookAhead ahead(_arena, true);
    while (iterator.Next()) {
      Node** ppNode = static_cast<Node**>(iterator.Value());
      if (ppNode != nullptr && *ppNode != nullptr) ahead.Meet(*ppNode);
    }
  }
  // Only now, with every node deleted, is the map emptied; the iterator goes with the engine.
  _map.RemoveAll(context);
}
