// Trace channels of the platform stand-in and their control: which channels are on (the
// environment variable MOR_TRACE or the host), where lines go (the channel's output, or a sink
// the host installed), and the record of every channel constructed and destroyed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MORRepository.h"
#include "MORSystem.h"

// Keeps one process-wide record of trace channels and decides for each whether its lines are
// written and where. A channel enters the registry in its constructor and leaves it in its
// destructor, and both steps append an event. The switches come from MOR_TRACE on first use and
// later from the host. They are copied into the _active flag of each live channel, so a change to
// them takes effect only after Refresh. A line that passes that flag goes to the installed sink
// or, without one, to a standard stream.
struct MORTraceRegistry {
  // Not owned; an entry is valid only because the channel's destructor removes it.
  std::vector<MORTrace*> live;
  std::vector<std::string> enabled;   // channel names switched on
  std::vector<std::string> disabled;  // channel names switched off while "all" is on
  bool all = false;
  MORTraceControl::Sink sink = nullptr;
  void* sinkContext = nullptr;
  std::vector<MORTraceControl::ChannelEvent> events;

  // Never destroyed: channels with static lifetime in other libraries may be destroyed after
  // this library's own static objects.
  static MORTraceRegistry& Get() {
    static MORTraceRegistry* pRegistry = [] {
      MORTraceRegistry* p = new MORTraceRegistry;
      p->ReadEnvironment();
      return p;
    }();
    return *pRegistry;
  }

  void ReadEnvironment() {
    enabled.clear();
    disabled.clear();
    all = false;
    const char* value = std::getenv("MOR_TRACE");
    if (value == nullptr) return;
    std::string names(value);
    size_t start = 0;
    // An end equal to the size still gets one pass, and empty pieces are skipped: "a,,b" gives "a"
    // and "b", then start becomes 5, past the size of 4. Blanks are not trimmed.
    while (start <= names.size()) {
      size_t end = names.find(',', start);
      if (end == std::string::npos) end = names.size();
      std::string name = names.substr(start, end - start);
      if (name == "all" || name == "*") {
        all = true;
      } else if (!name.empty()) {
        enabled.push_back(name);
      }
      start = end + 1;
    }
  }

  static bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  bool IsOn(const std::string& name) const {
    // While all is set the enabled list is not consulted; only a name in disabled is off.
    return all ? !Contains(disabled, name) : Contains(enabled, name);
  }
  void Refresh() {
    for (MORTrace* pTrace : live) pTrace->_active = IsOn(pTrace->_name) ? 1 : 0;
  }
};

MORTrace::MORTrace(const char* const name, const char* const description, MORTraMode mode,
                   const char* const output, int size)
    : _active(0),
      _mode(mode),
      _size(size),
      _name(name != nullptr ? name : ""),
      _description(description != nullptr ? description : ""),
      _output(output != nullptr ? output : "") {
  MORTraceRegistry& registry = MORTraceRegistry::Get();
  MORTraceControl::ChannelEvent event;
  event.constructed = true;
  event.name = _name;
  event.description = _description;
  event.mode = static_cast<int>(mode);
  event.output = _output;
  event.size = size;
  registry.events.push_back(event);
  registry.live.push_back(this);
  // Switches are kept by name, so one set before the channel existed applies here.
  _active = registry.IsOn(_name) ? 1 : 0;
}

MORTrace::~MORTrace() {
  MORTraceRegistry& registry = MORTraceRegistry::Get();
  registry.live.erase(std::remove(registry.live.begin(), registry.live.end(), this),
                      registry.live.end());
  MORTraceControl::ChannelEvent event;
  event.constructed = false;
  event.name = _name;
  event.description = _description;
  event.mode = static_cast<int>(_mode);
  event.output = _output;
  event.size = _size;
  try {
    registry.events.push_back(event);
  } catch (...) {
    // A destructor must not throw; losing one audit record under memory exhaustion is harmless.
  }
}

const char* MORTrace::GetName() const { return _name.c_str(); }

int MORTrace::TraPutXLN(const char* text, int number) {
  if (!_active) return 0;
  return Write(text, &number);
}

// Does not test _active; TraPutXLN does that. With a number, "rows " and 12 become "rows 12"; a
// null pNumber leaves the text alone.
int MORTrace::Write(const char* text, const int* pNumber) {
  MORTraceRegistry& registry = MORTraceRegistry::Get();
  std::string line(text != nullptr ? text : "");
  if (pNumber != nullptr) line += std::to_string(*pNumber);
  if (registry.sink != nullptr) {
    // The sink gets the line without a newline, and the pointer is good only during the call
    // because line is local.
    registry.sink(_name.c_str(), line.c_str(), registry.sinkContext);
    return 1;
  }
  // Only the exact output name "STDOUT" selects stdout; any other, the empty one included, goes to
  // stderr.
  std::FILE* pOut = _output == "STDOUT" ? stdout : stderr;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), pOut);
  return 1;
}

namespace MORTraceControl {

void Enable(const char* channel, bool on) {
  MORTraceRegistry& registry = MORTraceRegistry::Get();
  const std::string name(channel != nullptr ? channel : "");
  if (name == "all" || name == "*") {
    registry.all = on;
    // Both lists are emptied, so switching "all" off also silences channels enabled by name.
    registry.enabled.clear();
    registry.disabled.clear();
  } else if (on) {
    registry.disabled.erase(std::remove(registry.disabled.begin(), registry.disabled.end(), name),
                            registry.disabled.end());
    if (!MORTraceRegistry::Contains(registry.enabled, name)) registry.enabled.push_back(name);
  } else {
    registry.enabled.erase(std::remove(registry.enabled.begin(), registry.enabled.end(), name),
                           registry.enabled.end());
    // An exception is needed only while all is on; otherwise absence from enabled already means
    // off.
    if (registry.all && !MORTraceRegistry::Contains(registry.disabled, name))
      registry.disabled.push_back(name);
  }
  registry.Refresh();
}

// Discards the host's switches and reads MOR_TRACE again; the sink and the recorded events stay.
void ResetToEnvironment() {
  MORTraceRegistry& registry = MORTraceRegistry::Get();
  registry.ReadEnvironment();
  registry.Refresh();
}

void SetSink(Sink sink, void* context) {
  MORTraceRegistry& registry = MORTraceRegistry::Get();
  // A null sink sends lines back to the channels' own outputs.
  registry.sink = sink;
  registry.sinkContext = context;
}

// Returns a copy, which later channel events do not change.
std::vector<ChannelEvent> ChannelEvents() { return MORTraceRegistry::Get().events; }

}  // namespace MORTraceControl
