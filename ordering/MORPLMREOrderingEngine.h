// The ordering engine behind MORPLMREOrdering: the node map, the record of what is placed,
// graph building and the insertion passes. The component owns one engine and forwards its
// computations and its two insertion operations to it. Internal to the library; not installed.
//
// Each class below has one concern:
//   MORPLMRENodeMap      the component's map as the engine uses it: lookup, the node procedure,
//                        the deletion of every node (the nodes live in its arena);
//   MORPLMREPlacedList   every append to the ordered list, with the node it was placed for, and
//                        the one answer to "is every input placed";
//   MORPLMREEndsSource   where graph building takes the two ends of a relation from;
//   MORPLMREOrderingEngine  graph building, the insertion passes and the two insertion
//                        operations, each step a function of its own;
//   MORPLMREOperation    one operation of the component from start to end, and the refusal of
//                        a call into the component while one runs.
#pragma once

#include <vector>

#include "MORIdentification.h"
#include "MORListPtrMORPLMREStructureRelationShip.h"
#include "MORPLMRENodeAccess.h"
#include "MORPLMRENodeArena.h"
#include "MORPLMREOrdering.h"
#include "MORPLMREStructureRelationShip.h"
#include "MORPlatformHints.h"

// A map iterator that exposes the current entry's value, which the base keeps protected.
class MORPLMRENodeMapIterator : public MOROmxBaseMapIter {
 public:
  MORPLMRENodeMapIterator(MOROmxMapIterContext* pContext, unsigned char ownsContext)
      : MOROmxBaseMapIter(pContext, ownsContext) {}
  void* Value() const { return _Value(); }
};

class MORPLMRENodeMap {
 public:
  typedef MORPLMREStructureRelationShip Node;

  // Also makes the iterator of the teardown, so that removing the component, which runs in a
  // destructor, allocates nothing and cannot fail.
  explicit MORPLMRENodeMap(MORPLMREMapOfStructureRelationShips& map);

  // The node the map holds under a key equal to `id`, or null.
  Node* Find(const MORPLMID& id) const;
  // The first half of the node procedure: the node under `id`, created and inserted when there
  // is none. A node created here already has `id` as its identifier; `created` tells which.
  Node* FindOrInsert(MORPLMID& id, bool& created) {
    Node* pNode = Find(id);
    created = pNode == nullptr;
    return pNode != nullptr ? pNode : Insert(id);
  }
  // The second half: `id`, the key the node was found under, becomes its identifier.
  static void SetIdentifier(Node& node, MORPLMID& id);
  // The whole node procedure.
  Node* FindOrCreate(MORPLMID& id);

  // Starts loading what a lookup of `id` will read. Changes nothing.
  void PrefetchFind(const MORPLMID& id) const;
  // Makes room for `entries` more nodes. Changes nothing a host can see.
  void Reserve(int entries);
  // Deletes every node through its virtual destructor, then empties the map. Once only.
  void DeleteNodes();
  // Calls `visit(node)` for every node of the map.
  void ForEachNode(void (*visit)(Node& node)) const;

 private:
  // A new node under `id`, which the map holds no node under.
  Node* Insert(MORPLMID& id);

  MORPLMREMapOfStructureRelationShips& _map;
  const MORPlatformMapView* _pView;  // the platform's inline lookup of _map, or null
  MORPLMRENodeArena _arena;
  // Not placed on an entry before DeleteNodes asks for the first one.
  MORPLMRENodeMapIterator _teardown;
};

class MORPLMREPlacedList {
 public:
  typedef MORPLMREStructureRelationShip Node;

  MORPLMREPlacedList(MORListValMORPLMID& ids, const MORPLMRENodeMap& nodes)
      : _ids(ids), _nodes(nodes) {}

  int Size() const { return _ids.Size(); }
  // The node the map holds under the identifier at 1-based `position`, null when it holds
  // none: kept for the entries appended since BeginPasses, looked up for earlier ones.
  Node* KeyNodeAt(int position) const {
    return position >= _firstKept ? _keyNodes[static_cast<size_t>(position - _firstKept)]
                                  : _nodes.Find(_ids[position]);
  }
  // The same where it is kept, else null; it costs no lookup.
  Node* KeptKeyNodeAt(int position) const {
    return position >= _firstKept ? _keyNodes[static_cast<size_t>(position - _firstKept)] : nullptr;
  }

  // Appends `id`, whose node in the map is `pKeyNode` (null: the map holds no node under `id`).
  // Inline for the common case, a known node and room for it.
  void Append(const MORPLMID& id, Node* pKeyNode) {
    if (pKeyNode == nullptr || _keyNodes.size() == _keyNodes.capacity()) {
      AppendInGeneral(id, pKeyNode);
      return;
    }
    _ids.Append(id);
    _keyNodes.push_back(pKeyNode);  // within its room: cannot fail
    MarkKeyPlaced(*pKeyNode);
  }
  // Whether an identifier equal to `node`'s map key stands in the list.
  static bool IsKeyPlaced(const Node& node);

  // Starts the insertion passes of a computation: entries whose identifier had no node when
  // they were appended are looked up again (graph building may have made one since), and no
  // input is expected yet. `inputs` is the number of inputs the passes will offer.
  void BeginPasses(int inputs);
  // Ends them: the key nodes kept for their entries are let go, so that their memory is back
  // before the host copies the list out. Later passes look those entries up.
  void EndPasses();
  // The passes need `node`'s key in the list by their end.
  void Expect(Node& node);
  // Whether the key of every node expected since BeginPasses is in the list.
  bool EveryExpectedPlaced() const { return _awaited == 0; }

 private:
  void AppendInGeneral(const MORPLMID& id, Node* pKeyNode);
  void MarkKeyPlaced(Node& node) {
    MORPLMRENodeAccess::Set(node, MORPLMRENodeAccess::kKeyPlaced, true);
    if (MORPLMRENodeAccess::Has(node, MORPLMRENodeAccess::kExpected)) {
      MORPLMRENodeAccess::Set(node, MORPLMRENodeAccess::kExpected, false);
      --_awaited;
    }
  }

  MORListValMORPLMID& _ids;
  const MORPLMRENodeMap& _nodes;
  // _keyNodes[i] goes with the entry at position _firstKept + i of _ids. The map does not
  // change during the passes, so what was found when an entry was appended stays exact.
  std::vector<Node*> _keyNodes;
  int _firstKept = 1;
  std::vector<int> _unknownKeys;  // positions whose identifier had no node when appended
  // The number of nodes marked as expected whose key is not placed: a node is marked when the
  // passes expect it and unmarked when its key is placed, so this is 0 exactly when every
  // expected key is in the list. Marks left by passes that ended early are cleared when the
  // next passes begin.
  int _awaited = 0;
};

class MORPLMREEndsSource {
 public:
  // The ends come from the replication engine's query service.
  static MORPLMREEndsSource QueryService() { return MORPLMREEndsSource(nullptr, nullptr); }
  // The ends of relation i are entry i of the two lists.
  static MORPLMREEndsSource CallerLists(MORListValMORPLMID& aggregating,
                                        MORListValMORPLMID& aggregated) {
    return MORPLMREEndsSource(&aggregating, &aggregated);
  }

  enum Outcome {
    kEnds,        // both ends were obtained
    kSetAside,    // the query failed or did not give exactly one end on each side
    kBeyondLists  // the caller's lists end before this relation's position
  };
  // The ends of `relation`, at 1-based `position` in the relation list.
  Outcome Get(const MORPLMID& relation, int position, MORPLMID& aggregating,
              MORPLMID& aggregated) const;
  // Whether a relation type of another nature than aggregation gets an error line: only when
  // the caller supplies the ends, since a migration expects every relation to aggregate.
  bool TracesOtherNature() const { return _pAggregating != nullptr; }

 private:
  MORPLMREEndsSource(MORListValMORPLMID* pAggregating, MORListValMORPLMID* pAggregated)
      : _pAggregating(pAggregating), _pAggregated(pAggregated) {}
  MORListValMORPLMID* _pAggregating;
  MORListValMORPLMID* _pAggregated;
};

class MORPLMREOrderingEngine {
 public:
  typedef MORPLMREStructureRelationShip Node;
  typedef MORListPtrMORPLMREStructureRelationShip List;

  MORPLMREOrderingEngine(MORListValMORPLMID& ordered, MORPLMREMapOfStructureRelationShips& map)
      : _nodes(map), _placed(ordered, _nodes) {}
  MORPLMREOrderingEngine(const MORPLMREOrderingEngine&) = delete;
  MORPLMREOrderingEngine& operator=(const MORPLMREOrderingEngine&) = delete;

  struct Graph {
    unsigned char aggregationFound = 0;
    bool endsMissing = false;  // an aggregation relation beyond the caller's lists of ends
  };
  // Graph building over `relations`, the ends taken from `ends`.
  Graph BuildGraph(MORListValMORPLMID& relations, const MORPLMREEndsSource& ends);
  // The insertion passes: the first pass, the post-requisite sweep and the checks.
  int RunInsertionPasses(unsigned char aggregationFound, MORListValMORPLMID& input);

  int InsertInOrderedList(const MORPLMID& id);
  int InsertCoreqsInOrderedList(Node* pNode);

  MORPLMRENodeMap& Nodes() { return _nodes; }

  // What the component is doing, for MORPLMREOperation only.
  enum class Activity : unsigned char {
    kIdle,
    kRunning,  // an operation of the component is running
    kRefusing  // ... and the line of a refused call is being written
  };
  Activity& CurrentActivity() { return _activity; }

 private:
  // The passes.
  int FirstPass(MORListValMORPLMID& input, int n);
  int Sweep(int result);
  int OfferPostRequisites(Node& node);
  int CheckResult(int result, int n);

  // InsertInOrderedList once `id` has been looked up; `pNode` is what the lookup found.
  int InsertLookedUp(const MORPLMID& id, Node* pNode);
  // Its steps from 3 on, for the node the map holds under `id`.
  int InsertFound(const MORPLMID& id, Node& node);
  int InsertPlain(const MORPLMID& id, Node& node);
  int InsertGroup(Node& node);
  // Appends a group member's identifier and marks the member; negative when marking failed.
  int AppendMember(Node& member);

  MORPLMRENodeMap _nodes;
  MORPLMREPlacedList _placed;
  Activity _activity = Activity::kIdle;
};

// One operation of the component, while it lives. Host code can run inside an operation only
// through the trace channel (a sink that the platform's trace control installed), and the
// engine's loops hold nodes, list positions and marks that a nested call would invalidate: so
// while an operation runs, a call that would change or remove the component is refused. It
// writes one line saying so and changes nothing else; a call made while that very line is
// written is refused without a line, so that a sink that calls back on every line still ends.
// Reading the ordered list is never refused; inside another operation it writes no line, for the
// same reason.
class MORPLMREOperation {
 public:
  typedef MORPLMREOrderingEngine::Activity Activity;

  // An operation that changes the component; when one is running, it is refused and
  // `refusedLine` is written.
  MORPLMREOperation(MORPLMREOrderingEngine& engine, const char* refusedLine)
      : _activity(engine.CurrentActivity()),
        _entered(_activity == Activity::kIdle),
        _refused(!_entered) {
    if (_entered) {
      _activity = Activity::kRunning;
    } else {
      Refuse(_activity, refusedLine);
    }
  }
  // An operation that only reads the component: never refused.
  explicit MORPLMREOperation(MORPLMREOrderingEngine& engine)
      : _activity(engine.CurrentActivity()),
        _entered(_activity == Activity::kIdle),
        _refused(false) {
    if (_entered) _activity = Activity::kRunning;
  }
  ~MORPLMREOperation() {
    if (_entered) _activity = Activity::kIdle;
  }
  MORPLMREOperation(const MORPLMREOperation&) = delete;
  MORPLMREOperation& operator=(const MORPLMREOperation&) = delete;

  // Whether the operation must return MORPLMRE_E_FAIL at once.
  bool Refused() const { return _refused; }
  // Whether another operation was running when this one began (this one is called from it).
  bool Nested() const { return !_entered; }

  // Whether `engine` runs an operation; if so, `refusedLine` is written as for a refused call.
  static bool RefuseIfRunning(MORPLMREOrderingEngine& engine, const char* refusedLine) {
    Activity& activity = engine.CurrentActivity();
    if (activity == Activity::kIdle) return false;
    Refuse(activity, refusedLine);
    return true;
  }

 private:
  static void Refuse(Activity& activity, const char* refusedLine);

  Activity& _activity;
  const bool _entered;  // this operation set the activity, and sets it back to idle
  const bool _refused;
};
