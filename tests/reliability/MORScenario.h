// Structures described by small integers, built in the platform's repository and run through
// the ordering component, then checked against the reference model (MORReferenceOrdering.h):
// result, ordered list, trace lines, node count; and against the invariants every run must
// keep (no identifier twice, the plain path's order, a result of 0 only when every input
// entity is placed, every type-object reference given back). The reliability tests and the
// fuzz targets share it.
//
//   mortest::PlatformPlan platform;  // entities, relation types and answers, relations
//   mortest::ScenarioRunner runner(platform);
//   std::string problem = runner.Run({computation1, computation2});  // "" when all holds
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "MORIdentification.h"
#include "MORPLMREOrdering.h"
#include "MORPLMREOrderingTestAccess.h"
#include "MORReferenceOrdering.h"
#include "MORRepository.h"

namespace mortest {

// Answers injected into the dictionary for one of the three aggregation types.
enum class TypeAnswer : unsigned char {
  kRegular,
  kPLMTypePositive,  // GetPLMType succeeds with a positive result
  kPLMTypeFailsWithObject,
  kPLMTypeFailsWithoutObject,
  kPLMTypeWithoutObject,  // GetPLMType succeeds but hands over no type object
  kNaturePositive,        // GetRelationNature answers 1
  kNatureNegative,
  kCount
};

// The type a relation object is made of, and so how its classification goes.
enum class RelationProfile : unsigned char {
  kProposed,
  kRealized,
  kParameter,
  kOtherNature,       // a relation type of nature 2
  kNature4OtherName,  // nature 4, but none of the aggregation names
  kNotRelationType,
  kPLMTypeFailsWithObject,  // the next five: relation types of nature 2 with a failing answer
  kPLMTypeFailsWithoutObject,
  kPLMTypeWithoutObject,
  kNaturePositive,
  kNatureNegative,
  kUnknownObject,  // an identifier that names no object of the repository
  kCount
};

// What the query service answers for a relation (ComputeOrdering only).
enum class QueryAnswer : unsigned char {
  kEnds,
  kFails,
  kNoAggregating,
  kNoAggregated,
  kTwoAggregating,
  kTwoAggregated,
  kPositiveResult,  // result 1 with one end on each side: the ends are used
  kCount
};

struct RelationPlan {
  RelationProfile profile = RelationProfile::kProposed;
  QueryAnswer query = QueryAnswer::kEnds;
  int aggregating = 0;  // entity indices
  int aggregated = 0;
};

// The repository: entities 0..entities-1 are objects; entities..entities+foreignEntities-1 are
// identifiers that name no object (they may still be ends, inputs or list entries).
struct PlatformPlan {
  int entities = 0;
  int foreignEntities = 0;
  TypeAnswer aggregationTypeAnswers[3] = {TypeAnswer::kRegular, TypeAnswer::kRegular,
                                          TypeAnswer::kRegular};
  std::vector<RelationPlan> relations;
};

// kMark stands for no list: the edit marks the node as added instead.
enum class NodeList : unsigned char { kPre, kPost, kCo, kMark };

// Replaces one list of an entity's node, or with kMark marks the node as added, its entries
// unused (skipped when the entity has no node). Entries are entity indices or
// ReferenceOrdering::kNull; an entity without a node stands as a null entry.
struct NodeEdit {
  int entity = 0;
  NodeList list = NodeList::kPre;
  std::vector<int> entries;
};

struct ComputationPlan {
  bool migration = false;
  std::vector<int> relations;  // positions in PlatformPlan::relations; repeats allowed
  std::vector<int> input;      // entity indices
  std::vector<int> aggregating;
  std::vector<int> aggregated;
  std::vector<NodeEdit> editsBefore;
};

inline RelationKind KindOf(const PlatformPlan& platform, RelationProfile profile) {
  switch (profile) {
    case RelationProfile::kProposed:
    case RelationProfile::kRealized:
    case RelationProfile::kParameter: {
      const TypeAnswer answer = platform.aggregationTypeAnswers[static_cast<int>(profile)];
      return answer == TypeAnswer::kRegular || answer == TypeAnswer::kPLMTypePositive
                 ? RelationKind::kAggregation
                 : RelationKind::kSilentNo;
    }
    case RelationProfile::kOtherNature:
      return RelationKind::kOtherNature;
    default:
      return RelationKind::kSilentNo;
  }
}

inline std::string Describe(const PlatformPlan& platform,
                            const std::vector<ComputationPlan>& computations) {
  std::ostringstream out;
  auto list = [&out](const std::vector<int>& v) {
    out << "[";
    for (size_t i = 0; i < v.size(); ++i) out << (i ? " " : "") << v[i];
    out << "]";
  };
  out << "entities " << platform.entities << " foreign " << platform.foreignEntities
      << " type answers";
  for (TypeAnswer a : platform.aggregationTypeAnswers) out << " " << static_cast<int>(a);
  out << "\nrelations (profile query aggregating aggregated):";
  for (const RelationPlan& r : platform.relations)
    out << " (" << static_cast<int>(r.profile) << " " << static_cast<int>(r.query) << " "
        << r.aggregating << " " << r.aggregated << ")";
  for (const ComputationPlan& c : computations) {
    for (const NodeEdit& e : c.editsBefore) {
      out << "\nedit node " << e.entity << " list " << static_cast<int>(e.list) << " := ";
      list(e.entries);
    }
    out << "\n" << (c.migration ? "ComputeMigrationOrdering" : "ComputeOrdering") << " relations ";
    list(c.relations);
    out << " input ";
    list(c.input);
    if (c.migration) {
      out << " aggregating ";
      list(c.aggregating);
      out << " aggregated ";
      list(c.aggregated);
    }
  }
  return out.str();
}

// Captures the ordering library's trace lines as the reference model's line codes, while it
// lives; lines the model does not write (progress lines, identifier texts) are dropped, and an
// error line of no known text is kept as kLineOtherError. Told to call back, it answers every
// line with a ComputeOrdering call into the component, which must be refused with its one
// line (not kept) and change nothing.
class CodedTraceCapture {
 public:
  explicit CodedTraceCapture(bool on = true) : _on(on) {
    if (!_on) return;
    MORTraceControl::SetSink(&CodedTraceCapture::Collect, this);
    MORTraceControl::Enable("MORPLMREOrderingTrace", true);
  }
  ~CodedTraceCapture() {
    if (!_on) return;
    MORTraceControl::Enable("MORPLMREOrderingTrace", false);
    MORTraceControl::SetSink(nullptr, nullptr);
  }
  CodedTraceCapture(const CodedTraceCapture&) = delete;
  CodedTraceCapture& operator=(const CodedTraceCapture&) = delete;
  std::vector<int> lines;

  // Null: no calls back.
  void CallBackInto(MORPLMREOrdering* pComponent) { _pCallBack = pComponent; }
  // What went wrong with a call back first, "" when nothing did.
  std::string callBackProblem;

 private:
  static int Code(const char* line) {
    for (int code = 0; code < kLineOtherError; ++code) {
      const char* text = LineText(code);
      if (code == kLineNoEnds) {
        const size_t length = std::strlen(text);
        if (std::strncmp(line, text, length) == 0)
          return NumberedLine(kLineNoEnds, std::atoi(line + length));
      } else if (std::strcmp(line, text) == 0) {
        return code;
      }
    }
    if (std::strncmp(line, "ERROR", 5) == 0 || std::strncmp(line, " ERROR", 6) == 0 ||
        std::strncmp(line, "\nError", 6) == 0)
      return kLineOtherError;
    return -1;
  }
  static void Collect(const char*, const char* line, void* context) {
    CodedTraceCapture& capture = *static_cast<CodedTraceCapture*>(context);
    const int code = Code(line);
    if (capture._callingBack && code == kLineComputeRefused) {
      ++capture._refusals;
      return;
    }
    if (code >= 0) capture.lines.push_back(code);
    if (capture._pCallBack == nullptr || capture._callingBack) return;
    capture._callingBack = true;
    const int refusalsBefore = capture._refusals;
    MORListValMORPLMID relations;
    MORListValMORPLMID input;
    const int result = capture._pCallBack->ComputeOrdering(relations, input);
    capture._callingBack = false;
    if ((result != ReferenceOrdering::kFail || capture._refusals != refusalsBefore + 1) &&
        capture.callBackProblem.empty())
      capture.callBackProblem = "a ComputeOrdering call from the sink gave " +
                                std::to_string(result) + " and " +
                                std::to_string(capture._refusals - refusalsBefore) +
                                " refusal lines, at the line |" + line + "|";
  }
  bool _on;
  MORPLMREOrdering* _pCallBack = nullptr;
  bool _callingBack = false;
  int _refusals = 0;
};

// A result code for a report: 0x80004005 in hexadecimal, the others in decimal.
inline std::string ResultText(int result) {
  if (result >= 0) return std::to_string(result);
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
  return text;
}

// Renders coded lines for a report.
inline std::string LinesText(const std::vector<int>& lines) {
  std::string s;
  for (int l : lines) {
    s += "\n    |";
    s += LineText(l);
    if (l >= kLineCount) s += std::to_string(l / kLineCount);
    s += "|";
  }
  return s;
}

class ScenarioRunner {
 public:
  typedef MORPLMREStructureRelationShip Node;
  typedef MORListPtrMORPLMREStructureRelationShip NodeListPtr;
  typedef MORPLMREOrderingTestAccess Access;

  // Resets the repository and fills it with the platform's types, answers and objects.
  explicit ScenarioRunner(const PlatformPlan& platform) : _platform(platform) {
    MORRepository::Reset();
    const int entityType = MORRepository::DeclareType("Part", false, 0);
    const char* const aggregationNames[3] = {"Proposed Activities", "Realized Activities",
                                             "ParameterAggregation"};
    for (int t = 0; t < 3; ++t)
      Inject(MORRepository::FindType(aggregationNames[t]), platform.aggregationTypeAnswers[t]);
    int types[static_cast<int>(RelationProfile::kCount)];
    for (int t = 0; t < 3; ++t) types[t] = MORRepository::FindType(aggregationNames[t]);
    types[static_cast<int>(RelationProfile::kOtherNature)] =
        MORRepository::DeclareType("Reference Link", true, 2);
    types[static_cast<int>(RelationProfile::kNature4OtherName)] =
        MORRepository::DeclareType("Other Aggregation", true, 4);
    types[static_cast<int>(RelationProfile::kNotRelationType)] =
        MORRepository::DeclareType("Document", false, 4);
    const struct {
      RelationProfile profile;
      const char* name;
      TypeAnswer answer;
    } failing[] = {
        {RelationProfile::kPLMTypeFailsWithObject, "Failing With Object",
         TypeAnswer::kPLMTypeFailsWithObject},
        {RelationProfile::kPLMTypeFailsWithoutObject, "Failing Without Object",
         TypeAnswer::kPLMTypeFailsWithoutObject},
        {RelationProfile::kPLMTypeWithoutObject, "Without Object",
         TypeAnswer::kPLMTypeWithoutObject},
        {RelationProfile::kNaturePositive, "Nature Positive", TypeAnswer::kNaturePositive},
        {RelationProfile::kNatureNegative, "Nature Negative", TypeAnswer::kNatureNegative},
    };
    for (const auto& f : failing) {
      const int type = MORRepository::DeclareType(f.name, true, 2);
      Inject(type, f.answer);
      types[static_cast<int>(f.profile)] = type;
    }

    const int allEntities = platform.entities + platform.foreignEntities;
    for (int e = 0; e < allEntities; ++e) {
      const MORPLMID id = e < platform.entities
                              ? MORRepository::CreateObject(entityType)
                              : MORPLMID(0xF0F0F0F0F0F0F0F1ULL, 1000u + static_cast<unsigned>(e));
      _entityIds.push_back(id);
      _entityOf[id] = e;
    }
    for (size_t r = 0; r < platform.relations.size(); ++r) {
      const RelationPlan& plan = platform.relations[r];
      if (plan.profile == RelationProfile::kUnknownObject) {
        _relationIds.push_back(MORPLMID(0x0BADBADBADBADBADULL, 5000u + r));
        continue;
      }
      const MORPLMID a = EntityId(plan.aggregating);
      const MORPLMID b = EntityId(plan.aggregated);
      const MORPLMID relation =
          MORRepository::CreateRelation(types[static_cast<int>(plan.profile)], a, b);
      MORListValMORPLMID aggregating;
      MORListValMORPLMID aggregated;
      long result = 0;
      switch (plan.query) {
        case QueryAnswer::kEnds:
          break;
        case QueryAnswer::kFails:
          result = ReferenceOrdering::kFail;
          break;
        case QueryAnswer::kNoAggregating:
          aggregated.Append(b);
          break;
        case QueryAnswer::kNoAggregated:
          aggregating.Append(a);
          break;
        case QueryAnswer::kTwoAggregating:
          aggregating.Append(a);
          aggregating.Append(b);
          aggregated.Append(b);
          break;
        case QueryAnswer::kTwoAggregated:
          aggregating.Append(a);
          aggregated.Append(b);
          aggregated.Append(a);
          break;
        case QueryAnswer::kPositiveResult:
          result = 1;
          aggregating.Append(a);
          aggregated.Append(b);
          break;
        default:
          break;
      }
      if (plan.query != QueryAnswer::kEnds)
        MORRepository::SetQueryAnswer(relation, result, aggregating, aggregated);
      _relationIds.push_back(relation);
    }
  }

  ~ScenarioRunner() { RemoveComponent(); }
  ScenarioRunner(const ScenarioRunner&) = delete;
  ScenarioRunner& operator=(const ScenarioRunner&) = delete;

  // Runs the computations in turn on one fresh component. Returns "" when every check held,
  // else what went wrong first.
  std::string Run(const std::vector<ComputationPlan>& computations) {
    RemoveComponent();
    MORPLMREOrdering::CreateOrGetOrderingComponent(_pComponent);
    ReferenceOrdering model;
    _coreqTouched.clear();
    CodedTraceCapture capture(compareLines || callBackFromSink);
    if (callBackFromSink) capture.CallBackInto(_pComponent);
    for (size_t c = 0; c < computations.size(); ++c) {
      std::string problem = RunOne(computations[c], model, capture);
      if (!problem.empty()) {
        RemoveComponent();
        return "computation " + std::to_string(c + 1) + ": " + problem;
      }
    }
    RemoveComponent();
    const MORRepository::Audit audit = MORRepository::GetAudit();
    if (audit.liveTypeReferences != 0 || audit.typeReferenceOverReleases != 0)
      return "type references unbalanced after removal";
    return std::string();
  }

  // Whether the trace lines are compared with the model's too (the channel is off otherwise).
  bool compareLines = true;
  // Whether the trace sink answers every line with a call into the component, which must be
  // refused and change nothing that the comparisons see.
  bool callBackFromSink = false;

  // Runs the computations in turn on one fresh component, like Run, and gives back everything a
  // host can observe of them, as text: each result, the ordered list, every trace line, the
  // platform's call counts, and the state of every entity's node. Two builds of the libraries
  // must give the same text.
  std::string Observe(const std::vector<ComputationPlan>& computations) {
    RemoveComponent();
    MORPLMREOrdering::CreateOrGetOrderingComponent(_pComponent);
    ReferenceOrdering unused;
    std::vector<std::string> lines;
    MORTraceControl::SetSink(
        [](const char*, const char* line, void* context) {
          static_cast<std::vector<std::string>*>(context)->push_back(line);
        },
        &lines);
    MORTraceControl::Enable("MORPLMREOrderingTrace", true);
    std::ostringstream out;
    for (size_t c = 0; c < computations.size(); ++c) {
      const ComputationPlan& plan = computations[c];
      for (const NodeEdit& edit : plan.editsBefore) ApplyEdit(edit, unused);
      HostLists host(*this, plan);
      MORRepository::ResetCallCounts();
      lines.clear();
      const int result = host.Compute(*_pComponent);
      MORListValMORPLMID copied;
      _pComponent->GetOrderedList(copied);
      const MORRepository::Audit audit = MORRepository::GetAudit();
      out << "computation " << c + 1 << ": result " << ResultText(result) << ", ordered "
          << Text(OrderedEntities()) << ", copied out " << copied.Size() << "\n";
      out << "  calls: IsRelationType " << audit.isRelationTypeCalls << ", GetPLMType "
          << audit.getPLMTypeCalls << ", GetRelationNature " << audit.getRelationNatureCalls
          << ", query " << audit.queryCalls << ", MarshallPLMID " << audit.marshallCalls
          << "; type references live " << audit.liveTypeReferences << ", obtained "
          << audit.typeReferencesObtained << ", over-released " << audit.typeReferenceOverReleases
          << "\n";
      for (const std::string& line : lines) out << "  |" << line << "|\n";
      out << "  nodes " << Access::NodeCount(*_pComponent) << ":";
      for (int e = 0; e < static_cast<int>(_entityIds.size()); ++e) {
        Node* pNode = NodeOf(e);
        if (pNode == nullptr) continue;
        out << " " << e << (pNode->IsAlreadyAdded() ? "+" : "-") << Entities(pNode);
      }
      out << "\n";
    }
    MORTraceControl::Enable("MORPLMREOrderingTrace", false);
    MORTraceControl::SetSink(nullptr, nullptr);
    RemoveComponent();
    return out.str();
  }

 private:
  MORPLMID EntityId(int entity) const { return _entityIds.at(static_cast<size_t>(entity)); }

  static void Inject(int type, TypeAnswer answer) {
    const long fail = ReferenceOrdering::kFail;
    switch (answer) {
      case TypeAnswer::kPLMTypePositive:
        MORRepository::SetGetPLMTypeAnswer(type, 1, true);
        break;
      case TypeAnswer::kPLMTypeFailsWithObject:
        MORRepository::SetGetPLMTypeAnswer(type, fail, true);
        break;
      case TypeAnswer::kPLMTypeFailsWithoutObject:
        MORRepository::SetGetPLMTypeAnswer(type, fail, false);
        break;
      case TypeAnswer::kPLMTypeWithoutObject:
        MORRepository::SetGetPLMTypeAnswer(type, 0, false);
        break;
      case TypeAnswer::kNaturePositive:
        MORRepository::SetRelationNatureAnswer(type, 1);
        break;
      case TypeAnswer::kNatureNegative:
        MORRepository::SetRelationNatureAnswer(type, fail);
        break;
      default:
        break;
    }
  }

  void RemoveComponent() {
    if (MORPLMREOrdering::_pOrderingComponent != nullptr)
      MORPLMREOrdering::_pOrderingComponent->RemoveOrderingComponent();
    _pComponent = nullptr;
  }

  // The lists a host passes for one computation of the plan, and the computation itself.
  struct HostLists {
    HostLists(const ScenarioRunner& runner, const ComputationPlan& computation)
        : plan(computation),
          input(runner.Ids(plan.input)),
          aggregating(runner.Ids(plan.aggregating)),
          aggregated(runner.Ids(plan.aggregated)) {
      for (int r : plan.relations) relations.Append(runner._relationIds.at(static_cast<size_t>(r)));
    }
    int Compute(MORPLMREOrdering& component) {
      return plan.migration
                 ? component.ComputeMigrationOrdering(relations, input, aggregating, aggregated)
                 : component.ComputeOrdering(relations, input);
    }
    const ComputationPlan& plan;
    MORListValMORPLMID relations;
    MORListValMORPLMID input;
    MORListValMORPLMID aggregating;
    MORListValMORPLMID aggregated;
  };

  MORListValMORPLMID Ids(const std::vector<int>& entities) const {
    MORListValMORPLMID list;
    for (int e : entities) list.Append(EntityId(e));
    return list;
  }

  int EntityOf(const MORPLMID& id) const {
    auto it = _entityOf.find(id);
    return it == _entityOf.end() ? -100 : it->second;
  }

  std::vector<int> OrderedEntities() const {
    std::vector<int> ordered;
    const MORListValMORPLMID& list = Access::OrderedList(*_pComponent);
    for (int k = 1; k <= list.Size(); ++k) ordered.push_back(EntityOf(list[k]));
    return ordered;
  }

  Node* NodeOf(int entity) const { return Access::FindNode(*_pComponent, EntityId(entity)); }

  void ApplyEdit(const NodeEdit& edit, ReferenceOrdering& model) {
    Node* pNode = NodeOf(edit.entity);
    if (pNode == nullptr) return;
    NodeListPtr entries(0);
    std::vector<int> resolved;
    for (int e : edit.entries) {
      Node* pEntry = e == ReferenceOrdering::kNull ? nullptr : NodeOf(e);
      entries.Append(pEntry);
      resolved.push_back(pEntry == nullptr ? ReferenceOrdering::kNull : e);
    }
    switch (edit.list) {
      case NodeList::kPre:
        pNode->SetPreRequisites(entries);
        if (model.HasNode(edit.entity)) model.SetPreRequisites(edit.entity, resolved);
        break;
      case NodeList::kPost:
        pNode->SetPostRequisites(entries);
        if (model.HasNode(edit.entity)) model.SetPostRequisites(edit.entity, resolved);
        break;
      case NodeList::kCo:
        pNode->SetCoRequisites(entries);
        if (model.HasNode(edit.entity)) model.SetCoRequisites(edit.entity, resolved);
        if (entries.Size() != 0) {
          _coreqTouched.insert(pNode);
          for (int i = 1; i <= entries.Size(); ++i)
            if (entries[i] != nullptr) _coreqTouched.insert(entries[i]);
        }
        break;
      case NodeList::kMark:
        pNode->SetAlreadyAdded();
        _markedByHost.insert(pNode);
        if (model.HasNode(edit.entity)) model.SetAlreadyAdded(edit.entity);
        break;
    }
  }

  // A node's lists as entities, as its getters hand them out: prerequisites, post-requisites,
  // co-requisites and prerequisites inside the group.
  std::string Entities(Node* pNode) const {
    NodeListPtr lists[4] = {NodeListPtr(0), NodeListPtr(0), NodeListPtr(0), NodeListPtr(0)};
    pNode->GetPreRequisites(lists[0]);
    pNode->GetPostRequisites(lists[1]);
    pNode->GetCoRequisites(lists[2]);
    pNode->GetPreReqsAmongCorequisites(lists[3]);
    std::string s;
    for (int l = 0; l < 4; ++l) {
      std::vector<int> entries;
      for (int i = 1; i <= lists[l].Size(); ++i) {
        MORPLMID id;
        if (lists[l][i] != nullptr) lists[l][i]->GetInputPLMID(id);
        entries.push_back(lists[l][i] == nullptr ? ReferenceOrdering::kNull : EntityOf(id));
      }
      s += Text(entries);
    }
    return s;
  }

  static std::string Text(const std::vector<int>& v) {
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i) s += (i ? " " : "") + std::to_string(v[i]);
    return s + "]";
  }

  std::string RunOne(const ComputationPlan& plan, ReferenceOrdering& model,
                     CodedTraceCapture& capture) {
    for (const NodeEdit& edit : plan.editsBefore) ApplyEdit(edit, model);

    HostLists host(*this, plan);
    const std::vector<int> before = OrderedEntities();

    capture.lines.clear();
    const int result = host.Compute(*_pComponent);
    const std::vector<int> ordered = OrderedEntities();
    if (!capture.callBackProblem.empty()) return capture.callBackProblem;

    if (result != 0 && result != 1 && result != ReferenceOrdering::kFail)
      return "unexpected result " + ResultText(result);
    if (result == 1 && ordered != before) return "result 1 but the ordered list changed";
    std::map<int, int> position;
    for (size_t k = 0; k < ordered.size(); ++k) {
      if (!position.emplace(ordered[k], static_cast<int>(k)).second)
        return "identifier " + std::to_string(ordered[k]) + " twice in " + Text(ordered);
    }
    if (result == 0) {
      for (int e : plan.input)
        if (position.count(e) == 0)
          return "result 0 but input entity " + std::to_string(e) + " not in " + Text(ordered);
    }
    for (size_t k = before.size(); k < ordered.size(); ++k) {
      Node* pNode = NodeOf(ordered[k]);
      if (pNode == nullptr) return "appended entity without a node";
      NodeListPtr own(0);
      pNode->GetCoRequisites(own);
      if (own.Size() != 0 || _coreqTouched.count(pNode) != 0) continue;  // co-requisite path
      NodeListPtr pre(0);
      pNode->GetPreRequisites(pre);
      for (int p = 1; p <= pre.Size(); ++p) {
        if (pre[p] == nullptr || _markedByHost.count(pre[p]) != 0) continue;
        MORPLMID preId;
        pre[p]->GetInputPLMID(preId);
        auto it = position.find(EntityOf(preId));
        if (it == position.end() || it->second >= static_cast<int>(k))
          return "entity " + std::to_string(ordered[k]) + " placed before its prerequisite " +
                 std::to_string(EntityOf(preId)) + " in " + Text(ordered);
      }
    }
    const MORRepository::Audit audit = MORRepository::GetAudit();
    if (audit.liveTypeReferences != 0 || audit.typeReferenceOverReleases != 0)
      return "type references unbalanced: live " + std::to_string(audit.liveTypeReferences) +
             ", over-released " + std::to_string(audit.typeReferenceOverReleases);

    model.ClearLines();
    int expected;
    if (plan.migration) {
      std::vector<RelationKind> kinds;
      for (int r : plan.relations)
        kinds.push_back(KindOf(_platform, _platform.relations[r].profile));
      expected =
          model.ComputeMigrationOrdering(kinds, plan.input, plan.aggregating, plan.aggregated);
    } else {
      std::vector<ReferenceRelation> references;
      for (int r : plan.relations) references.push_back(Reference(_platform.relations[r]));
      expected = model.ComputeOrdering(references, plan.input);
    }
    if (expected != result || model.Ordered() != ordered)
      return "result " + ResultText(result) + " order " + Text(ordered) +
             ", the reference gives result " + ResultText(expected) + " order " +
             Text(model.Ordered());
    if (compareLines && model.Lines() != capture.lines)
      return "lines differ from the reference's; component:" + LinesText(capture.lines) +
             "\n  reference:" + LinesText(model.Lines());
    if (model.NodeCount() != Access::NodeCount(*_pComponent))
      return "node count " + std::to_string(Access::NodeCount(*_pComponent)) +
             ", the reference has " + std::to_string(model.NodeCount());
    return std::string();
  }

  ReferenceRelation Reference(const RelationPlan& plan) const {
    ReferenceRelation reference;
    reference.kind = KindOf(_platform, plan.profile);
    const int a = plan.aggregating;
    const int b = plan.aggregated;
    switch (plan.query) {
      case QueryAnswer::kFails:
        reference.queryFails = true;
        break;
      case QueryAnswer::kNoAggregating:
        reference.aggregatedEnds = {b};
        break;
      case QueryAnswer::kNoAggregated:
        reference.aggregatingEnds = {a};
        break;
      case QueryAnswer::kTwoAggregating:
        reference.aggregatingEnds = {a, b};
        reference.aggregatedEnds = {b};
        break;
      case QueryAnswer::kTwoAggregated:
        reference.aggregatingEnds = {a};
        reference.aggregatedEnds = {b, a};
        break;
      default:
        reference.aggregatingEnds = {a};
        reference.aggregatedEnds = {b};
        break;
    }
    return reference;
  }

  PlatformPlan _platform;
  std::vector<MORPLMID> _entityIds;
  std::map<MORPLMID, int> _entityOf;
  std::vector<MORPLMID> _relationIds;
  MORPLMREOrdering* _pComponent = nullptr;
  std::set<const Node*> _coreqTouched;
  // Nodes the host marked as added: their identifiers need not stand before their dependents.
  std::set<Node*> _markedByHost;
};

}  // namespace mortest
