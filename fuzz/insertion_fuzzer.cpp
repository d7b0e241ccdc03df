// Fuzz target: the input bytes build nodes by hand in the component's map, with any
// prerequisite, post-requisite and co-requisite lists (nulls, self entries, cycles, groups
// whose members list other groups), then drive the ordered insertion: insertions of
// identifiers (an unknown one included), insertions of single group members (null included),
// computations whose passes walk the hand-built nodes, and list replacements in between.
// After every step the component agrees with the reference of the ordering rules (result,
// ordered list, trace lines) and keeps the invariants: no identifier twice in the ordered
// list; on the plain path an identifier appended after all its non-null prerequisites; inside
// a group a member appended after the non-null members it depends on there; a computation's
// result of 0 only with every input identifier placed; every type-object reference released.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MORPLMREOrdering.h"
#include "MORPLMREOrderingTestAccess.h"
#include "MORReferenceOrdering.h"
#include "MORRepository.h"
#include "MORScenario.h"

namespace {

typedef MORPLMREStructureRelationShip Node;
typedef MORListPtrMORPLMREStructureRelationShip NodeList;
typedef MORPLMREOrderingTestAccess Access;
using mortest::ReferenceOrdering;
constexpr int kNull = ReferenceOrdering::kNull;
constexpr int kMaxNodes = 10;
constexpr int kMaxSteps = 32;

class ByteChoices {
 public:
  ByteChoices(const uint8_t* pData, size_t size) : _pData(pData), _size(size) {}
  unsigned operator()(unsigned n) {
    if (n <= 1 || _position >= _size) return 0;
    return _pData[_position++] % n;
  }
  bool Done() const { return _position >= _size; }

 private:
  const uint8_t* _pData;
  size_t _size;
  size_t _position = 0;
};

// Entities 0..n-1 are the hand-built nodes, n and n+1 the two ends of the one aggregation
// relation of the repository, n+2 an identifier that never has a node.
class Driver {
 public:
  explicit Driver(ByteChoices& choose) : _choose(choose) {
    MORRepository::Reset();
    const int part = MORRepository::DeclareType("Part", false, 0);
    _count = 1 + static_cast<int>(_choose(kMaxNodes));
    for (int i = 0; i < _count; ++i)
      _ids.push_back(MORPLMID(0xF00DF00DF00DF00DULL, static_cast<unsigned long long>(i)));
    _ids.push_back(MORRepository::CreateObject(part));
    _ids.push_back(MORRepository::CreateObject(part));
    _ids.push_back(MORPLMID(1, 1));
    _relations.Append(MORRepository::CreateRelation(MORRepository::FindType("Proposed Activities"),
                                                    _ids[_count], _ids[_count + 1]));
    _relation.aggregatingEnds = {_count};
    _relation.aggregatedEnds = {_count + 1};
    for (int i = 0; i < static_cast<int>(_ids.size()); ++i) _entityOf[_ids[i]] = i;

    if (MORPLMREOrdering::_pOrderingComponent != nullptr)
      MORPLMREOrdering::_pOrderingComponent->RemoveOrderingComponent();
    MORPLMREOrdering::CreateOrGetOrderingComponent(_pComponent);
    for (int i = 0; i < _count; ++i) {
      _nodes.push_back(Access::FindOrCreateNode(*_pComponent, _ids[i]));
      _model.CreateNode(i);
    }
    for (int i = 0; i < _count; ++i) {
      Replace(i, mortest::NodeList::kPre, 4);
      Replace(i, mortest::NodeList::kPost, 4);
      if (_choose(2) != 0) Replace(i, mortest::NodeList::kCo, 6);
    }
  }

  ~Driver() {
    if (MORPLMREOrdering::_pOrderingComponent != nullptr)
      MORPLMREOrdering::_pOrderingComponent->RemoveOrderingComponent();
    const MORRepository::Audit audit = MORRepository::GetAudit();
    if (audit.liveTypeReferences != 0 || audit.typeReferenceOverReleases != 0)
      Fail("type references unbalanced after removal");
  }

  void Step(int step) {
    _step = step;
    const int before = Ordered().Size();
    mortest::CodedTraceCapture capture;
    _model.ClearLines();
    int result = 0;
    int expected = 0;
    switch (_choose(5)) {
      case 0: {  // InsertInOrderedList, on the plain or the co-requisite path
        const int k = static_cast<int>(_choose(static_cast<unsigned>(_count) + 3));
        Node* pNode = Access::FindNode(*_pComponent, _ids[k]);
        NodeList group(0);
        if (pNode != nullptr) pNode->GetCoRequisites(group);
        Describe("InsertInOrderedList(" + std::to_string(k) + ")");
        result = Access::InsertInOrderedList(*_pComponent, _ids[k]);
        expected = _model.InsertInOrderedList(k);
        CheckUnique();
        if (pNode != nullptr && group.Size() == 0) {
          if (Ordered().Size() > before + 1) Fail("the plain path appended more than one");
          CheckPlainOrder(before, true);
        } else {
          CheckGroupOrder(before);
        }
        break;
      }
      case 1: {  // InsertCoreqsInOrderedList on a node or on null
        const int k = static_cast<int>(_choose(static_cast<unsigned>(_count) + 1));
        Node* pNode = k < _count ? _nodes[k] : nullptr;
        Describe("InsertCoreqsInOrderedList(" + std::to_string(k < _count ? k : kNull) + ")");
        result = Access::InsertCoreqsInOrderedList(*_pComponent, pNode);
        expected = _model.InsertCoreqsInOrderedList(k < _count ? k : kNull);
        CheckUnique();
        CheckGroupOrder(before);
        break;
      }
      case 2: {  // a computation whose passes walk the hand-built nodes
        std::vector<int> input;
        MORListValMORPLMID inputIds;
        const int length = static_cast<int>(_choose(7));
        for (int i = 0; i < length; ++i) {
          input.push_back(static_cast<int>(_choose(static_cast<unsigned>(_count) + 3)));
          inputIds.Append(_ids[input.back()]);
        }
        Describe("ComputeOrdering(" + Text(input) + ")");
        result = _pComponent->ComputeOrdering(_relations, inputIds);
        expected = _model.ComputeOrdering({_relation}, input);
        CheckUnique();
        if (result == 0) {
          const std::map<MORPLMID, int> positions = Positions();
          for (int e : input)
            if (positions.count(_ids[e]) == 0) Fail("result 0 with an input entity not placed");
        }
        CheckPlainOrder(before, false);
        break;
      }
      case 3:  // a node's prerequisites or post-requisites replaced
        Replace(static_cast<int>(_choose(static_cast<unsigned>(_count))),
                _choose(2) != 0 ? mortest::NodeList::kPre : mortest::NodeList::kPost, 5);
        break;
      default:  // a node's co-requisite list replaced
        Replace(static_cast<int>(_choose(static_cast<unsigned>(_count))), mortest::NodeList::kCo,
                6);
        break;
    }
    if (result != expected)
      Fail("result " + mortest::ResultText(result) + ", the reference gives " +
           mortest::ResultText(expected));
    if (OrderedEntities() != _model.Ordered())
      Fail("order " + Text(OrderedEntities()) + ", the reference gives " + Text(_model.Ordered()));
    if (capture.lines != _model.Lines())
      Fail("lines differ from the reference's; component:" + mortest::LinesText(capture.lines) +
           "\n  reference:" + mortest::LinesText(_model.Lines()));
    const MORRepository::Audit audit = MORRepository::GetAudit();
    if (audit.liveTypeReferences != 0 || audit.typeReferenceOverReleases != 0)
      Fail("type references unbalanced");
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    std::fprintf(stderr, "step %d: %s\n%s\n", _step, what.c_str(), _history.c_str());
    std::abort();
  }

  void Describe(const std::string& step) { _history += step + "\n"; }

  static std::string Text(const std::vector<int>& v) {
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i) s += (i ? " " : "") + std::to_string(v[i]);
    return s + "]";
  }

  const MORListValMORPLMID& Ordered() const { return Access::OrderedList(*_pComponent); }

  std::vector<int> OrderedEntities() const {
    std::vector<int> entities;
    for (int k = 1; k <= Ordered().Size(); ++k) {
      auto it = _entityOf.find(Ordered()[k]);
      entities.push_back(it == _entityOf.end() ? -100 : it->second);
    }
    return entities;
  }

  std::map<MORPLMID, int> Positions() const {
    std::map<MORPLMID, int> positions;
    for (int k = 1; k <= Ordered().Size(); ++k) positions[Ordered()[k]] = k;
    return positions;
  }

  // Replaces a list of node `entity` with up to `maxLength` - 1 entries, nodes or null.
  void Replace(int entity, mortest::NodeList which, unsigned maxLength) {
    NodeList entries(0);
    std::vector<int> model;
    const int length = static_cast<int>(_choose(maxLength));
    for (int i = 0; i < length; ++i) {
      const int k = static_cast<int>(_choose(static_cast<unsigned>(_count) + 1));
      entries.Append(k < _count ? _nodes[k] : nullptr);
      model.push_back(k < _count ? k : kNull);
    }
    Node* pNode = _nodes[entity];
    const char* names[] = {"pre", "post", "co"};
    Describe(std::string(names[static_cast<int>(which)]) + "(" + std::to_string(entity) +
             ") := " + Text(model));
    switch (which) {
      case mortest::NodeList::kPre:
        pNode->SetPreRequisites(entries);
        _model.SetPreRequisites(entity, model);
        break;
      case mortest::NodeList::kPost:
        pNode->SetPostRequisites(entries);
        _model.SetPostRequisites(entity, model);
        break;
      case mortest::NodeList::kCo:
        pNode->SetCoRequisites(entries);
        _model.SetCoRequisites(entity, model);
        if (entries.Size() != 0) _inGroups.insert(pNode);
        for (int i = 1; i <= entries.Size(); ++i)
          if (entries[i] != nullptr) _inGroups.insert(entries[i]);
        break;
      case mortest::NodeList::kMark:  // not drawn here
        break;
    }
  }

  void CheckUnique() const {
    std::set<MORPLMID> seen;
    for (int k = 1; k <= Ordered().Size(); ++k)
      if (!seen.insert(Ordered()[k]).second) Fail("identifier twice in the ordered list");
  }

  // Every entity appended since position `before` on the plain path comes after each of its
  // non-null prerequisites. With `all`, every appended entity took the plain path; otherwise
  // members of co-requisite lists are left out, as the group path may have placed them.
  void CheckPlainOrder(int before, bool all) const {
    const std::map<MORPLMID, int> positions = Positions();
    for (int k = before + 1; k <= Ordered().Size(); ++k) {
      Node* pNode = Access::FindNode(*_pComponent, Ordered()[k]);
      if (pNode == nullptr) Fail("appended identifier without a node");
      if (!all && _inGroups.count(pNode) != 0) continue;
      NodeList pre(0);
      pNode->GetPreRequisites(pre);
      for (int p = 1; p <= pre.Size(); ++p) {
        if (pre[p] == nullptr) continue;
        MORPLMID id;
        pre[p]->GetInputPLMID(id);
        auto it = positions.find(id);
        if (it == positions.end() || it->second >= k)
          Fail("the plain path appended an entity before one of its prerequisites");
      }
    }
  }

  // Every member appended since position `before` inside a group comes after each non-null
  // member it depends on inside the group.
  void CheckGroupOrder(int before) const {
    const std::map<MORPLMID, int> positions = Positions();
    for (int k = before + 1; k <= Ordered().Size(); ++k) {
      Node* pNode = Access::FindNode(*_pComponent, Ordered()[k]);
      if (pNode == nullptr) Fail("appended identifier without a node");
      NodeList among(0);
      pNode->GetPreReqsAmongCorequisites(among);
      for (int p = 1; p <= among.Size(); ++p) {
        if (among[p] == nullptr) continue;
        MORPLMID id;
        among[p]->GetInputPLMID(id);
        auto it = positions.find(id);
        if (it == positions.end() || it->second >= k)
          Fail("a group member was appended before a member it depends on");
      }
    }
  }

  ByteChoices& _choose;
  int _count = 0;
  int _step = -1;
  MORPLMREOrdering* _pComponent = nullptr;
  MORListValMORPLMID _relations;
  mortest::ReferenceRelation _relation;
  std::vector<MORPLMID> _ids;
  std::map<MORPLMID, int> _entityOf;
  std::vector<Node*> _nodes;
  std::set<const Node*> _inGroups;
  ReferenceOrdering _model;
  std::string _history;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size) {
  ByteChoices choose(pData, size);
  Driver driver(choose);
  for (int step = 0; step < kMaxSteps && !choose.Done(); ++step) driver.Step(step);
  return 0;
}
