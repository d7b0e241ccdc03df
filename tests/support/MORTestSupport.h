// Small helpers shared by the test suites: a structure built in the platform's repository in a
// few readable lines, trace capture, and a component that is removed when the test ends.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "MORIdentification.h"
#include "MORPLMREOrdering.h"
#include "MORRepository.h"

namespace mortest {

constexpr const char* kChannel = "MORPLMREOrderingTrace";

// Captures every line of the ordering library's trace channel while it lives.
class TraceCapture {
 public:
  TraceCapture() {
    MORTraceControl::SetSink(&TraceCapture::Collect, this);
    MORTraceControl::Enable(kChannel, true);
  }
  ~TraceCapture() {
    MORTraceControl::Enable(kChannel, false);
    MORTraceControl::SetSink(nullptr, nullptr);
  }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  const std::vector<std::string>& Lines() const { return _lines; }
  void Clear() { _lines.clear(); }
  // How many lines equal `line`.
  int Count(const std::string& line) const {
    int n = 0;
    for (const std::string& l : _lines) n += (l == line);
    return n;
  }

 private:
  static void Collect(const char* channel, const char* line, void* context) {
    if (std::string(channel) == kChannel)
      static_cast<TraceCapture*>(context)->_lines.push_back(line);
  }
  std::vector<std::string> _lines;
};

// A structure in a freshly reset repository. Entities and relations get readable names.
class Structure {
 public:
  Structure() {
    MORRepository::Reset();
    _entityType = MORRepository::DeclareType("Part", false, 0);
  }

  int Type(const char* name, bool isRelation, int nature) {
    return MORRepository::DeclareType(name, isRelation, nature);
  }
  // The entity of that name, created on first use.
  MORPLMID Entity(const std::string& name) {
    auto it = _entities.find(name);
    if (it != _entities.end()) return it->second;
    MORPLMID id = MORRepository::CreateObject(_entityType);
    MORRepository::SetName(id, name);
    _entities.emplace(name, id);
    return id;
  }
  // A relation `name` of type `typeName` from `aggregating` to `aggregated`.
  MORPLMID Relation(const std::string& name, const std::string& aggregating,
                    const std::string& aggregated, const char* typeName = "Proposed Activities") {
    MORPLMID id = MORRepository::CreateRelation(MORRepository::FindType(typeName),
                                                Entity(aggregating), Entity(aggregated));
    MORRepository::SetName(id, name);
    return id;
  }
  MORListValMORPLMID Entities(std::initializer_list<std::string> names) {
    MORListValMORPLMID list;
    for (const std::string& n : names) list.Append(Entity(n));
    return list;
  }

 private:
  int _entityType;
  std::map<std::string, MORPLMID> _entities;
};

inline MORListValMORPLMID List(std::initializer_list<MORPLMID> ids) {
  MORListValMORPLMID list;
  for (const MORPLMID& id : ids) list.Append(id);
  return list;
}

inline std::vector<std::string> Names(const MORListValMORPLMID& list) {
  std::vector<std::string> names;
  for (int i = 1; i <= list.Size(); ++i) names.push_back(MORRepository::GetName(list[i]));
  return names;
}

// The ordering component, removed when the test ends.
class Component {
 public:
  Component() {
    if (MORPLMREOrdering::_pOrderingComponent != nullptr)
      MORPLMREOrdering::_pOrderingComponent->RemoveOrderingComponent();
    MORPLMREOrdering::CreateOrGetOrderingComponent(_p);
  }
  ~Component() {
    if (MORPLMREOrdering::_pOrderingComponent != nullptr)
      MORPLMREOrdering::_pOrderingComponent->RemoveOrderingComponent();
  }
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  MORPLMREOrdering* operator->() const { return _p; }
  MORPLMREOrdering& operator*() const { return *_p; }
  std::vector<std::string> Order() const {
    MORListValMORPLMID out;
    _p->GetOrderedList(out);
    return Names(out);
  }

 private:
  MORPLMREOrdering* _p = nullptr;
};

}  // namespace mortest
