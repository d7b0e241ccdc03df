// The in-memory repository behind the platform stand-in, and its audit. Hosts and tests fill
// it (types, objects, relation ends, query answers, injected failures) before they call the
// ordering component, and read the audit afterwards. MORTraceControl switches trace channels
// on and captures their lines.
#pragma once

#if defined(MORPLATFORM_CONTRACT_ONLY)
#error \
    "MORRepository.h is this stand-in's own API for hosts and tests, not part of the platform contract"
#endif

#include <string>
#include <vector>

#include "MORIdentification.h"
#include "MORPlatformExport.h"

namespace MORRepository {

// Forgets every type, object, answer, injected failure and audit count. The dictionary then
// knows the three aggregation types "Proposed Activities", "Realized Activities" and
// "ParameterAggregation", relation types of nature 4. Identifiers handed out before a reset
// name nothing afterwards.
MORPLATFORM_API void Reset();

// Declares a type, or redefines the type of that name; returns its type index.
MORPLATFORM_API int DeclareType(const char* name, bool isRelationType, int nature);
// The index of the type of that name, or -1.
MORPLATFORM_API int FindType(const char* name);

// A new object of type `typeIndex` (-1: an object of no known type). Each object gets an
// identifier of its own.
MORPLATFORM_API MORPLMID CreateObject(int typeIndex);
// A new relation of type `typeIndex` whose query answer is its two ends.
MORPLATFORM_API MORPLMID CreateRelation(int typeIndex, const MORPLMID& aggregating,
                                        const MORPLMID& aggregated);
// Room for `objects` objects and `relations` relations, to avoid regrowth while filling.
MORPLATFORM_API void Reserve(size_t objects, size_t relations);
// Number of objects created since the last reset.
MORPLATFORM_API size_t ObjectCount();
// The dictionary's type objects in memory: one per type declared since the last reset, plus
// those of earlier generations that are still referenced (a reset frees the others).
MORPLATFORM_API size_t TypeObjectCount();
// 1 when `id` names an object created since the last reset.
MORPLATFORM_API int IsKnown(const MORPLMID& id);
// The creation number of the object `id` names: 0 for the first object created since the last
// reset, relation or not, 1 for the next and so on; -1 when `id` names none. Lets a host keep
// what it knows of each object in a plain array.
MORPLATFORM_API long ObjectIndex(const MORPLMID& id);
// Starts loading what ObjectIndex, IsKnown and CreateRelation read of the object `id` names,
// so that a host going through identifiers in no order of memory can ask a few ahead.
// Changes nothing; does nothing for an identifier that names no object.
MORPLATFORM_API void PrefetchObject(const MORPLMID& id);

// Readable names, for diagnostics and command-line output.
MORPLATFORM_API void SetName(const MORPLMID& id, const std::string& name);
// The name given to `id`, or its 32 hexadecimal digits when it has none.
MORPLATFORM_API std::string GetName(const MORPLMID& id);

// Replaces what the query service answers for `relation`: the result code and, when it is not
// negative, the aggregating and aggregated ends it appends.
MORPLATFORM_API void SetQueryAnswer(const MORPLMID& relation, long result,
                                    const MORListValMORPLMID& aggregating,
                                    const MORListValMORPLMID& aggregated);

// Injected failures of the dictionary, per type.
// GetPLMType on a handle of that type returns `result`, and hands over a type object (with
// its reference) only when `handOverObject` is set.
MORPLATFORM_API void SetGetPLMTypeAnswer(int typeIndex, long result, bool handOverObject);
// GetRelationNature on that type returns `result`; the nature is written only when it is 0.
MORPLATFORM_API void SetRelationNatureAnswer(int typeIndex, long result);
// Back to the regular answers of that type.
MORPLATFORM_API void ClearInjectedFailures(int typeIndex);

struct Audit {
  long liveTypeReferences = 0;      // references handed out and not given back
  long typeReferencesObtained = 0;  // every reference handed out
  long typeReferenceOverReleases = 0;
  long isRelationTypeCalls = 0;
  long getPLMTypeCalls = 0;
  long getRelationNatureCalls = 0;
  long queryCalls = 0;
  long marshallCalls = 0;
};
MORPLATFORM_API Audit GetAudit();
// Zeroes the call counts; the reference counts are kept.
MORPLATFORM_API void ResetCallCounts();

// When on, every construction and destruction of a type handle built from a name is logged as
// "build NAME" or "destroy NAME".
MORPLATFORM_API void RecordNamedHandles(bool on);
MORPLATFORM_API std::vector<std::string> NamedHandleEvents();

}  // namespace MORRepository

namespace MORTraceControl {

// Switches the channels of that name ("all": every channel, present and future) on or off.
MORPLATFORM_API void Enable(const char* channel, bool on);
// Back to the state the environment variable MOR_TRACE gives.
MORPLATFORM_API void ResetToEnvironment();

// Receives every line of an active channel instead of the channel's output.
typedef void (*Sink)(const char* channel, const char* line, void* context);
MORPLATFORM_API void SetSink(Sink sink, void* context);

struct ChannelEvent {
  bool constructed = false;  // false: destroyed
  std::string name;
  std::string description;
  int mode = 0;
  std::string output;
  int size = 0;
};
// Every construction and destruction of a channel since the process started.
MORPLATFORM_API std::vector<ChannelEvent> ChannelEvents();

}  // namespace MORTraceControl
