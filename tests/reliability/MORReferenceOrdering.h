// A plain reference of the ordering rules, written apart from the library and sharing no code
// with it, so that tests and fuzz targets can compare the component with it. Entities are small
// integers; a node is an entity met as an end of an aggregation relation, or one a test made.
// The model keeps the same state as one component (nodes, links, added flags, co-requisite
// lists and their split, the ordered list) across several computations, and writes the lines
// the component writes for classification, ends, insertion calls, the co-requisite path and
// every outcome of the passes. The insertion inside a co-requisite group is the plain
// recursion of the rules; a member met again while its own insertion is under way closes a
// cycle, which fails that insertion.
//
//   mortest::ReferenceOrdering model;
//   int result = model.ComputeOrdering(relations, input);
//   model.Ordered();  // the order the component must hand out
#pragma once

#include <string>
#include <vector>

#include "MORExpectedTraceLines.h"

namespace mortest {

// The trace lines the reference writes, by code. A line that carries a relation number is
// coded as its code plus kLineCount times the number. The texts are the tests' expected ones
// (MORExpectedTraceLines.h); kLineOtherError has only a placeholder for reports.
enum Line : int {
  kLineAggregation,
  kLineOtherNature,
  kLineNoEnds,
  kLineAggregatingEnd,
  kLineAggregatedEnd,
  kLineInsert,
  kLineNoComposition,
  kLineInsertFailed,
  kLineFirstCallFailed,
  kLinePostReqsFailed,
  kLineSize,
  kLineMembership,
  kLineCoreqInsert,
  kLineCoreqFailed,
  kLineRecursiveFailed,
  kLineGroupCycle,
  kLineComputeRefused,  // a ComputeOrdering call from a trace sink; the reference never makes one
  kLineOtherError,      // an error line of none of the texts above; the reference never writes it
  kLineCount
};

inline const char* LineText(int code) {
  static const char* const kTexts[kLineCount] = {
      line::kAggregation,      // kLineAggregation
      line::kNotAggregation,   // kLineOtherNature
      line::kNoEnds,           // kLineNoEnds
      line::kAggregating,      // kLineAggregatingEnd
      line::kAggregated,       // kLineAggregatedEnd
      line::kInsert,           // kLineInsert
      line::kNoComposition,    // kLineNoComposition
      line::kInsertFailed,     // kLineInsertFailed
      line::kFirstCallFailed,  // kLineFirstCallFailed
      line::kPostReqsFailed,   // kLinePostReqsFailed
      line::kSize,             // kLineSize
      line::kNotEveryInput,    // kLineMembership
      line::kCoreq,            // kLineCoreqInsert
      line::kCoreqFailed,      // kLineCoreqFailed
      line::kRecursiveFailed,  // kLineRecursiveFailed
      line::kGroupCycle,       // kLineGroupCycle
      line::kComputeRefused,   // kLineComputeRefused
      "(another error line)",  // kLineOtherError
  };
  return kTexts[code % kLineCount];
}

inline int NumberedLine(Line line, int number) { return line + kLineCount * number; }

// What the classification of a relation answers, as the component can observe it.
enum class RelationKind {
  kAggregation,  // passes the classification
  kOtherNature,  // the nature was read and is not 4
  kSilentNo,     // set aside before the nature test, or a nature-4 type of another name
};

// A relation as ComputeOrdering sees it: its classification and what the query answers.
struct ReferenceRelation {
  RelationKind kind = RelationKind::kAggregation;
  bool queryFails = false;  // negative query result
  std::vector<int> aggregatingEnds;
  std::vector<int> aggregatedEnds;
};

class ReferenceOrdering {
 public:
  static constexpr int kFail = static_cast<int>(0x80004005u);
  static constexpr int kNull = -1;  // a null entry of a node list

  int ComputeOrdering(const std::vector<ReferenceRelation>& relations,
                      const std::vector<int>& input) {
    bool found = false;
    for (const ReferenceRelation& relation : relations) {
      if (relation.kind != RelationKind::kAggregation) continue;
      found = true;
      _lines.push_back(kLineAggregation);
      if (relation.queryFails) continue;
      if (relation.aggregatingEnds.size() != 1 || relation.aggregatedEnds.size() != 1) continue;
      LinkWithLines(relation.aggregatingEnds[0], relation.aggregatedEnds[0]);
    }
    return Passes(found, input);
  }

  int ComputeMigrationOrdering(const std::vector<RelationKind>& kinds,
                               const std::vector<int>& input, const std::vector<int>& aggregating,
                               const std::vector<int>& aggregated) {
    bool found = false;
    bool endsMissing = false;
    for (size_t i = 0; i < kinds.size(); ++i) {
      if (kinds[i] == RelationKind::kOtherNature) _lines.push_back(kLineOtherNature);
      if (kinds[i] != RelationKind::kAggregation) continue;
      found = true;
      _lines.push_back(kLineAggregation);
      if (i >= aggregating.size() || i >= aggregated.size()) {
        _lines.push_back(NumberedLine(kLineNoEnds, static_cast<int>(i) + 1));
        endsMissing = true;
        continue;
      }
      LinkWithLines(aggregating[i], aggregated[i]);
    }
    const int result = Passes(found, input);
    return endsMissing ? kFail : result;
  }

  // What a host or test does to nodes: make one, replace a list wholesale, mark one as added,
  // offer an entity or a group member directly.
  bool HasNode(int entity) const { return Find(entity) != nullptr; }
  void CreateNode(int entity) { FindOrCreate(entity); }
  void SetPreRequisites(int entity, const std::vector<int>& entries) {
    Find(entity)->pre = entries;
  }
  void SetPostRequisites(int entity, const std::vector<int>& entries) {
    Find(entity)->post = entries;
  }
  void SetCoRequisites(int entity, const std::vector<int>& entries) {
    Find(entity)->coreqs = entries;
  }
  void SetAlreadyAdded(int entity) { Find(entity)->added = true; }
  int InsertInOrderedList(int entity) { return Insert(entity); }
  // `entity` may be kNull.
  int InsertCoreqsInOrderedList(int entity) { return InsertCoreq(entity); }

  const std::vector<int>& Ordered() const { return _ordered; }
  int NodeCount() const { return _nodeCount; }
  const std::vector<int>& Lines() const { return _lines; }
  void ClearLines() { _lines.clear(); }

 private:
  struct Node {
    bool exists = false;
    bool added = false;
    bool splitDone = false;
    bool visiting = false;
    std::vector<int> pre;
    std::vector<int> post;
    std::vector<int> coreqs;
    std::vector<int> among;      // prerequisites inside the group, from the split
    std::vector<int> otherThan;  // the group's prerequisites outside it, from the split
  };

  // Entities are small non-negative numbers: the nodes are kept by entity.
  Node* Find(int entity) {
    if (entity < 0 || entity >= static_cast<int>(_nodes.size()) || !_nodes[entity].exists)
      return nullptr;
    return &_nodes[entity];
  }
  const Node* Find(int entity) const { return const_cast<ReferenceOrdering*>(this)->Find(entity); }
  Node& FindOrCreate(int entity) {
    if (entity >= static_cast<int>(_nodes.size())) _nodes.resize(entity + 1);
    Node& node = _nodes[entity];
    if (!node.exists) {
      node.exists = true;
      ++_nodeCount;
    }
    return node;
  }

  void LinkWithLines(int aggregating, int aggregated) {
    _lines.push_back(kLineAggregatingEnd);
    _lines.push_back(kLineAggregatedEnd);
    FindOrCreate(aggregating);
    FindOrCreate(aggregated).pre.push_back(aggregating);
    FindOrCreate(aggregating).post.push_back(aggregated);
  }

  // Ready: no entry is a node not yet added, and at least one is an added node.
  bool Ready(const std::vector<int>& entries) const {
    bool seenAdded = false;
    for (int e : entries) {
      if (e == kNull) continue;
      if (!Find(e)->added) return false;
      seenAdded = true;
    }
    return seenAdded;
  }

  static bool Contains(const std::vector<int>& entries, int entry) {
    for (int e : entries)
      if (e == entry) return true;
    return false;
  }

  // One offer to the ordered list: appended only once every prerequisite is in; for a node
  // with a co-requisite list, the whole group once its outside prerequisites are in.
  int Insert(int entity) {
    _lines.push_back(kLineInsert);
    Node* pNode = Find(entity);
    if (pNode == nullptr) return kFail;
    if (pNode->added) return 0;
    const std::vector<int> group = pNode->coreqs;
    if (group.empty()) {
      if (!pNode->pre.empty() && !Ready(pNode->pre)) return 0;
      _ordered.push_back(entity);
      pNode->added = true;
      return 0;
    }
    if (group[0] == kNull) return 0;
    std::vector<int> outside;
    OutsidePrerequisites(group[0], outside);
    if (!outside.empty() && !Ready(outside)) return 0;
    for (int member : group) {
      if (InsertCoreq(member) < 0) {
        _lines.push_back(kLineCoreqFailed);
        return kFail;
      }
    }
    return 0;
  }

  // The division of a group's prerequisites, asked of the group's first entry `first`: its
  // own co-requisite list decides what lies inside. Done once per node asked.
  void OutsidePrerequisites(int first, std::vector<int>& out) {
    Node& asked = *Find(first);
    if (asked.splitDone) {
      out = asked.otherThan;
      return;
    }
    const std::vector<int> group = asked.coreqs;
    for (int c : group) {
      if (c == kNull) continue;
      Node& member = *Find(c);
      std::vector<int> among;
      for (int p : member.pre) {
        if (Contains(group, p)) {
          among.push_back(p);
        } else {
          out.push_back(p);
        }
      }
      member.among = among;
      member.splitDone = true;
    }
    if (!out.empty() && !group.empty()) {
      for (int c : group)
        if (c != kNull) Find(c)->otherThan = out;
    }
  }

  // A member of a group, after the members it depends on inside the group, depth first.
  int InsertCoreq(int entity) {
    _lines.push_back(kLineCoreqInsert);
    if (entity == kNull) return kFail;
    Node& node = *Find(entity);
    if (node.added) return 0;
    if (node.visiting) {
      _lines.push_back(kLineGroupCycle);
      return kFail;
    }
    node.visiting = true;
    const std::vector<int> among = node.among;
    for (int a : among) {
      if (a == kNull || Find(a)->added) continue;
      if (InsertCoreq(a) < 0) {
        _lines.push_back(kLineRecursiveFailed);
        node.visiting = false;
        return kFail;
      }
    }
    node.visiting = false;
    _ordered.push_back(entity);
    node.added = true;
    return 0;
  }

  int Passes(bool found, const std::vector<int>& input) {
    if (!found) {
      _lines.push_back(kLineNoComposition);
      return 1;
    }
    int result = 0;
    const size_t n = input.size();
    for (size_t j = 0; j < n; ++j) {
      if (result < 0) {
        _lines.push_back(kLineInsertFailed);
        break;
      }
      result = Insert(input[j]);
    }
    if (result < 0) {
      _lines.push_back(kLineFirstCallFailed);
    } else if (_ordered.size() < n) {
      for (size_t k = 0; k < _ordered.size(); ++k) {
        if (result < 0) {
          _lines.push_back(kLinePostReqsFailed);
          break;
        }
        const Node* pNode = Find(_ordered[k]);
        if (pNode == nullptr) continue;
        const std::vector<int> post = pNode->post;
        for (int q : post) {
          if (q == kNull) continue;
          if (Insert(q) < 0) {
            result = kFail;
            break;
          }
        }
      }
    }
    if (_ordered.size() != n) {
      _lines.push_back(kLineSize);
      result = kFail;
    }
    if (result >= 0) {
      for (int e : input) {
        bool placed = false;
        for (int o : _ordered) placed = placed || o == e;
        if (!placed) {
          _lines.push_back(kLineMembership);
          result = kFail;
          break;
        }
      }
    }
    return result;
  }

  std::vector<Node> _nodes;
  int _nodeCount = 0;
  std::vector<int> _ordered;
  std::vector<int> _lines;
};

}  // namespace mortest
