// The insertion passes of both computations: a first pass that offers every input in input
// order, a sweep along the growing ordered list that offers the post-requisites of every placed
// entity, and the checks of the result. Also the placed list, which records every append.
#include "MORPLMRENodeAccess.h"
#include "MORPLMREOrderingEngine.h"
#include "MORPLMREPrefetch.h"
#include "MORPLMRETexts.h"
#include "MORPLMRETrace.h"
#include "MORPlatformHints.h"

typedef MORPLMREStructureRelationShip Node;
typedef MORListPtrMORPLMREStructureRelationShip List;
typedef MORPLMRENodeAccess Access;

namespace {

// Starts loading the first prerequisite nodes of `node`, whose flags the readiness test reads.
// REQUIRES: the storage of the node's prerequisite list was asked for a while ago.
void PrefetchFirstPrerequisites(const Node& node) {
  const List& prerequisites = Access::PreRequisites(node);
  const int count = prerequisites._size < 2 ? prerequisites._size : 2;
  for (int i = 1; i <= count; ++i) MORPLMREPrefetchRead(Access::At(prerequisites, i));
}

// What an offer of `node` will read besides the node itself. A counted node that is ready now
// stays ready, and is added when it is offered, if it is not already: the adding counts its
// post-requisites down. Any other node is tested: a counted one reads its count only, a node
// that scans reads its prerequisites.
enum class OfferReads { kNothing, kPostRequisites, kPrerequisites };
OfferReads ReadsOfOffer(const Node& node) {
  if (!Access::Has(node, Access::kCounted)) return OfferReads::kPrerequisites;
  const bool ready = Access::PreRequisites(node)._size == 0 || Access::PendingCount(node) == 0;
  return ready && !Access::IsAdded(node) && !Access::Has(node, Access::kHasCoRequisites)
             ? OfferReads::kPostRequisites
             : OfferReads::kNothing;
}

// The first step of loading what an offer of `node` reads: the storage of the list it walks.
// REQUIRES: the node itself was asked for a while ago.
void PrefetchOfferLists(const Node& node) {
  switch (ReadsOfOffer(node)) {
    case OfferReads::kPostRequisites:
      MORPlatformHints::PrefetchElements(Access::PostRequisites(node));
      break;
    case OfferReads::kPrerequisites:
      MORPlatformHints::PrefetchElements(Access::PreRequisites(node));
      break;
    case OfferReads::kNothing:
      break;
  }
}

// The second step: the first nodes of that list. REQUIRES: the first step was a while ago.
void PrefetchOfferNodes(const Node& node) {
  switch (ReadsOfOffer(node)) {
    case OfferReads::kPostRequisites: {
      const List& posts = Access::PostRequisites(node);
      const int count = posts._size < 4 ? posts._size : 4;
      for (int i = 1; i <= count; ++i) MORPLMREPrefetchRead(Access::At(posts, i));
      break;
    }
    case OfferReads::kPrerequisites:
      PrefetchFirstPrerequisites(node);
      break;
    case OfferReads::kNothing:
      break;
  }
}

// The first pass looks ahead along the input. Input j + find is looked up: its node starts
// loading, and the node found is kept for its own turn, since the lookup is the one that turn
// needs. The map place of input j + place starts loading before that lookup, and the first
// nodes of the list an offer of input j + prerequisites walks (PrefetchOfferNodes) after it,
// once its node is in. From kFarFrom inputs on, where nearly every read of a node or a list
// misses every cache, the distances are longer and the storage of that list of input j + list
// starts loading in between, so that the step to the nodes does not wait for it. (Below
// that size, loading the list's storage on its own cost more than it saved in the benchmarks.)
class InputLookAhead {
 public:
  struct Distances {
    int place;
    int find;
    int list;  // 0: the list's storage is not loaded on its own
    int prerequisites;
  };
  static constexpr Distances kNear = {16, 8, 0, 4};
  static constexpr Distances kFar = {24, 12, 8, 4};
  static constexpr int kFarFrom = 1 << 21;

  InputLookAhead(const MORPLMRENodeMap& nodes, MORListValMORPLMID& input, int n)
      : _nodes(nodes),
        _input(input),
        _n(n),
        _loadAhead(MORPLMRELookAheadPays(n)),
        _distances(n >= kFarFrom ? kFar : kNear) {
    const int find = _distances.find;
    const int first = _loadAhead ? (n < find ? n : find) : 0;
    for (int j = 1; j <= first; ++j) Find(j);
  }

  // What the lookup of input j finds. Call with j = 1, 2, ... in turn.
  Node* NodeOf(int j) {
    if (!_loadAhead) return _nodes.Find(_input[j]);
    if (j + _distances.place <= _n) _nodes.PrefetchFind(_input[j + _distances.place]);
    if (j + _distances.find <= _n) Find(j + _distances.find);
    if (_distances.list != 0 && j + _distances.list <= _n) {
      const Node* pAhead = _found[(j + _distances.list) % kKept];
      if (pAhead != nullptr) PrefetchOfferLists(*pAhead);
    }
    if (j + _distances.prerequisites <= _n) {
      const Node* pAhead = _found[(j + _distances.prerequisites) % kKept];
      if (pAhead != nullptr) PrefetchOfferNodes(*pAhead);
    }
    return _found[j % kKept];
  }

 private:
  static constexpr int kKept = 32;  // nodes found and not yet used: at least twice `find`
  static_assert(2 * kNear.find <= kKept && 2 * kFar.find <= kKept, "found nodes are kept");

  void Find(int j) {
    Node* pNode = _nodes.Find(_input[j]);
    _found[j % kKept] = pNode;
    MORPLMRENodeAccess::Prefetch(pNode);
  }

  const MORPLMRENodeMap& _nodes;
  MORListValMORPLMID& _input;
  const int _n;
  const bool _loadAhead;
  const Distances _distances;
  Node* _found[kKept] = {};
};

// The sweep looks ahead along the placed list, at what each entry's turn reads: the node of
// entry k + kNodeDistance (its post-requisite list), the storage of that list at
// k + kListDistance, the post-requisite nodes at k + kPostDistance, the storage of the list an
// offer of each walks at k + kPostListDistance, and the first nodes of that list at
// k + kPrerequisitesDistance. Entries appended after their distance went by are not loaded
// ahead.
class SweepLookAhead {
 public:
  static constexpr int kNodeDistance = 12;
  static constexpr int kListDistance = 8;
  static constexpr int kPostDistance = 4;
  static constexpr int kPostListDistance = 3;
  static constexpr int kPrerequisitesDistance = 2;
  static constexpr int kPostsLoaded = 4;  // post-requisites of an entry loaded ahead

  explicit SweepLookAhead(const MORPLMREPlacedList& placed)
      : _placed(placed), _loadAhead(MORPLMRELookAheadPays(placed.Size())) {}

  void Before(int k) const {
    if (!_loadAhead) return;
    const int size = _placed.Size();
    if (k + kNodeDistance <= size)
      MORPLMRENodeAccess::Prefetch(_placed.KeptKeyNodeAt(k + kNodeDistance));
    if (k + kListDistance <= size) {
      const Node* pNode = _placed.KeptKeyNodeAt(k + kListDistance);
      if (pNode != nullptr) MORPlatformHints::PrefetchElements(Access::PostRequisites(*pNode));
    }
    ForPosts(k + kPostDistance, [](const Node& post) { MORPLMRENodeAccess::Prefetch(&post); });
    ForPosts(k + kPostListDistance, [](const Node& post) { PrefetchOfferLists(post); });
    ForPosts(k + kPrerequisitesDistance, [](const Node& post) { PrefetchOfferNodes(post); });
  }

 private:
  template <class Load>
  void ForPosts(int position, Load load) const {
    if (position > _placed.Size()) return;
    const Node* pNode = _placed.KeptKeyNodeAt(position);
    if (pNode == nullptr) return;
    const List& posts = Access::PostRequisites(*pNode);
    const int count = posts._size < kPostsLoaded ? posts._size : kPostsLoaded;
    for (int m = 1; m <= count; ++m) {
      const Node* pPost = Access::At(posts, m);
      if (pPost != nullptr) load(*pPost);
    }
  }

  const MORPLMREPlacedList& _placed;
  const bool _loadAhead;
};

// Makes sure that one more element fits without regrowing, doubling the room when needed.
template <class T>
void RoomForOneMore(std::vector<T>& values) {
  if (values.size() == values.capacity()) values.reserve(values.empty() ? 16 : 2 * values.size());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The passes

int MORPLMREOrderingEngine::RunInsertionPasses(unsigned char aggregationFound,
                                               MORListValMORPLMID& input) {
  // No aggregation relation: nothing to order, and the input is not read.
  if (!aggregationFound) {
    MORPLMRETraceLine(MORPLMRETexts::kNoComposition);
    return MORPLMRE_S_FALSE;
  }
  const int n = input.Size();
  _placed.BeginPasses(n);
  int result = FirstPass(input, n);
  if (result < 0) {
    MORPLMRETraceLine(MORPLMRETexts::kFirstCallFailed);
  } else if (_placed.Size() < n) {
    result = Sweep(result);
  }
  result = CheckResult(result, n);
  _placed.EndPasses();
  return result;
}

// The first pass: every input, in input order. A failure is acted on at the head of the next
// iteration.
int MORPLMREOrderingEngine::FirstPass(MORListValMORPLMID& input, int n) {
  int result = MORPLMRE_S_OK;
  InputLookAhead ahead(_nodes, input, n);
  for (int j = 1; j <= n; ++j) {
    if (result < 0) {
      MORPLMRETraceLine(MORPLMRETexts::kInsertFailed);
      break;
    }
    Node* pNode = ahead.NodeOf(j);
    result = InsertLookedUp(input[j], pNode);
    if (pNode != nullptr) _placed.Expect(*pNode);
  }
  return result;
}

// The post-requisite sweep over the ordered list as it grows: its size is read
// again before every iteration.
int MORPLMREOrderingEngine::Sweep(int result) {
  SweepLookAhead ahead(_placed);
  for (int k = 1; k <= _placed.Size(); ++k) {
    if (result < 0) {
      MORPLMRETraceLine(MORPLMRETexts::kPostReqsFailed);
      break;
    }
    ahead.Before(k);
    Node* pNode = _placed.KeyNodeAt(k);  // what a lookup of entry k finds
    if (pNode != nullptr && OfferPostRequisites(*pNode) < 0) result = MORPLMRE_E_FAIL;
  }
  return result;
}

// Every non-null post-requisite of `node`, in order, until an insertion fails. The list is
// read in place: an insertion never changes a node's post-requisites.
int MORPLMREOrderingEngine::OfferPostRequisites(Node& node) {
  const List& posts = Access::PostRequisites(node);
  for (int m = 1; m <= posts._size; ++m) {
    Node* pPost = Access::At(posts, m);
    if (pPost == nullptr) continue;
    const MORPLMID& postId = Access::InputPLMID(*pPost);
    // A lookup of the identifier of a node that the map holds under it finds that very node.
    Node* pFound = Access::Has(*pPost, Access::kIdentifierIsKey) ? pPost : _nodes.Find(postId);
    if (InsertLookedUp(postId, pFound) < 0) return MORPLMRE_E_FAIL;
  }
  return MORPLMRE_S_OK;
}

// The size check, then the check that the sizes cannot make: equal counts do not prove that every
// input entity was placed, since post-requisites outside the input may stand in for inputs that
// never got in.
int MORPLMREOrderingEngine::CheckResult(int result, int n) {
  if (_placed.Size() != n) {
    MORPLMRETraceLine(MORPLMRETexts::kSizeDiffers);
    result = MORPLMRE_E_FAIL;
  }
  if (result >= 0 && !_placed.EveryExpectedPlaced()) {
    MORPLMRETraceLine(MORPLMRETexts::kInputMissing);
    result = MORPLMRE_E_FAIL;
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// The placed list

void MORPLMREPlacedList::AppendInGeneral(const MORPLMID& id, Node* pKeyNode) {
  // Room in the engine's own lists first, so that an allocation failure leaves all three as
  // they were.
  RoomForOneMore(_keyNodes);
  if (pKeyNode == nullptr) RoomForOneMore(_unknownKeys);
  _ids.Append(id);
  _keyNodes.push_back(pKeyNode);
  if (pKeyNode != nullptr) {
    MarkKeyPlaced(*pKeyNode);
  } else {
    _unknownKeys.push_back(_ids.Size());
  }
}

bool MORPLMREPlacedList::IsKeyPlaced(const Node& node) {
  return Access::Has(node, Access::kKeyPlaced);
}

void MORPLMREPlacedList::Expect(Node& node) {
  if (IsKeyPlaced(node) || Access::Has(node, Access::kExpected)) return;
  Access::Set(node, Access::kExpected, true);
  ++_awaited;
}

void MORPLMREPlacedList::BeginPasses(int inputs) {
  if (_awaited != 0) {
    _nodes.ForEachNode([](Node& node) { Access::Set(node, Access::kExpected, false); });
    _awaited = 0;
  }
  EndPasses();
  size_t kept = 0;
  for (int position : _unknownKeys) {
    Node* pNode = _nodes.Find(_ids[position]);
    if (pNode == nullptr) {
      _unknownKeys[kept++] = position;
    } else {
      MarkKeyPlaced(*pNode);
    }
  }
  _unknownKeys.resize(kept);
  if (inputs > 0) {
    MORPlatformHints::ReserveList(_ids, inputs);
    _keyNodes.reserve(static_cast<size_t>(inputs));
  }
}

void MORPLMREPlacedList::EndPasses() {
  std::vector<Node*>().swap(_keyNodes);
  _firstKept = _ids.Size() + 1;
}
