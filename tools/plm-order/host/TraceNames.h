// The trace of --trace with names: a sink for the platform's trace lines that writes each line
// as the library wrote it, with the name of the entity or relation in parentheses after every
// identifier the line holds, escaped as the messages escape names, so that a name's control
// bytes reach neither a terminal nor a log file raw. TraceSwitch installs it while a computation
// runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "MORIdentification.h"
#include "input/Structure.h"

namespace plmorder {

class TraceNames {
 public:
  // Lines go to `out`; a failed write is remembered.
  TraceNames(const Structure& structure, std::FILE* out) : _structure(structure), _out(out) {}
  TraceNames(const TraceNames&) = delete;
  TraceNames& operator=(const TraceNames&) = delete;

  // Learns the identifier of every name: ids[name] is the identifier the host gave it.
  void SetIdentifiers(const std::vector<MORPLMID>& ids);
  // Writes one trace line, names inserted, and a line break.
  void Write(const char* line);
  // The sink the platform calls, `context` being a TraceNames.
  static void Sink(const char* channel, const char* line, void* context);
  bool Failed() const { return _failed; }
  // The errno of the first failed write.
  int Error() const { return _error; }

 private:
  struct IdHash {
    size_t operator()(const MORPLMID& id) const { return static_cast<size_t>(id.Hash()); }
  };
  // The name of `id`, or NameTable::kNone.
  uint32_t Find(const MORPLMID& id) const;

  const Structure& _structure;
  std::FILE* _out;
  std::unordered_map<MORPLMID, uint32_t, IdHash> _names;  // identifier -> name index
  std::string _line;
  bool _failed = false;
  int _error = 0;
};

// Switches the library's trace on for one computation, its lines going through `pNames`, and
// leaves the process-wide trace state as it found it. Nothing is switched with a null pNames.
class TraceSwitch {
 public:
  explicit TraceSwitch(TraceNames* pNames);
  ~TraceSwitch();
  TraceSwitch(const TraceSwitch&) = delete;
  TraceSwitch& operator=(const TraceSwitch&) = delete;
  // Once the identifiers are known, just before the computation.
  void Start(const std::vector<MORPLMID>& ids);

 private:
  TraceNames* _pNames;
};

}  // namespace plmorder
