// Identifiers in trace lines are runs of exactly 32 hexadecimal digits, the 16 bytes of the
// identifier most significant first. A run of another length, or one that names nothing of the
// structure, is left as it stands.

#include "host/TraceNames.h"

#include <cerrno>

#include "MORRepository.h"
#include "util/Text.h"

namespace plmorder {

namespace {

constexpr size_t kIdDigits = 32;

// Gives -1 for the terminating NUL as well, so the digit loop in Write stops at the end of the
// line without a check of its own.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void TraceNames::SetIdentifiers(const std::vector<MORPLMID>& ids) {
  _names.clear();
  _names.reserve(ids.size());
  // Null identifiers are skipped: as keys they would all be one entry, holding the last such name.
  for (uint32_t name = 0; name < ids.size(); ++name)
    if (!ids[name].IsNull()) _names[ids[name]] = name;
}

uint32_t TraceNames::Find(const MORPLMID& id) const {
  const auto found = _names.find(id);
  return found == _names.end() ? NameTable::kNone : found->second;
}

void TraceNames::Write(const char* line) {
  _line.clear();
  const char* p = line;
  while (*p != '\0') {
    if (HexValue(*p) < 0) {
      _line.push_back(*p++);
      continue;
    }
    // The whole run is measured before its length is judged, so 33 digits are not taken for an
    // identifier and one digit more.
    const char* start = p;
    while (HexValue(*p) >= 0) ++p;
    _line.append(start, p);
    if (static_cast<size_t>(p - start) != kIdDigits) continue;
    unsigned long long half[2] = {0, 0};
    // Digits 0 to 15 fill half[0] and 16 to 31 half[1], each shifting the earlier ones up four
    // bits: "1F" gives 1, then 1 << 4 | 15 = 31.
    for (size_t i = 0; i < kIdDigits; ++i)
      half[i / 16] = half[i / 16] << 4 | static_cast<unsigned>(HexValue(start[i]));
    const uint32_t name = Find(MORPLMID(half[0], half[1]));
    if (name == NameTable::kNone) continue;
    _line += " (";
    AppendPrintable(_line, _structure.names.Name(name));
    _line += ')';
  }
  _line.push_back('\n');
  // After a failure later lines are still tried, but errno is kept from the first one only.
  if (std::fwrite(_line.data(), 1, _line.size(), _out) != _line.size() && !_failed) {
    _failed = true;
    _error = errno;
  }
}

void TraceNames::Sink(const char* channel, const char* line, void* context) {
  (void)channel;
  static_cast<TraceNames*>(context)->Write(line != nullptr ? line : "");
}

namespace {

constexpr const char* kTraceChannel = "MORPLMREOrderingTrace";

}  // namespace

TraceSwitch::TraceSwitch(TraceNames* pNames) : _pNames(pNames) {
  if (_pNames != nullptr) MORTraceControl::Enable(kTraceChannel, true);
}

// The platform holds _pNames as the sink's context until here, so the TraceNames must outlive this
// object.
TraceSwitch::~TraceSwitch() {
  if (_pNames == nullptr) return;
  MORTraceControl::SetSink(nullptr, nullptr);
  MORTraceControl::Enable(kTraceChannel, false);
}

void TraceSwitch::Start(const std::vector<MORPLMID>& ids) {
  if (_pNames == nullptr) return;
  // The names come before the sink, so that the first line it receives can already be translated.
  _pNames->SetIdentifiers(ids);
  MORTraceControl::SetSink(&TraceNames::Sink, _pNames);
}

}  // namespace plmorder
