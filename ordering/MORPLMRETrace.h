// The ordering library's trace channel and the helpers that write its lines. Every line is an
// empty MORUnicodeString with the literal appended, written through its narrow form. Lines are
// built only when the platform says the channel may write them. Internal; not installed.
#pragma once

#include "MORPLMREOrderingExport.h"
#include "MORPlatformHints.h"
#include "MORStrings.h"
#include "MORSystem.h"

// The library's one trace channel, with static lifetime.
MORPLMRE_ORDERING_LOCAL extern MORTrace MORPLMREOrderingTraceChannel;

inline MORTrace& MORPLMREOrderingTrace() { return MORPLMREOrderingTraceChannel; }

// Whether lines written now can reach an output; when not, nothing needs to be built.
inline bool MORPLMRETraceOn() {
  return MORPlatformHints::TraceMayWrite(MORPLMREOrderingTrace()) != 0;
}

inline void MORPLMRETraceLine(const char* literal) {
  if (!MORPLMRETraceOn()) return;
  MORUnicodeString line("");
  line.Append(MORUnicodeString(literal));
  MORPLMREOrderingTrace().TraPutLN(line);
}

inline void MORPLMRETraceText(const MORUnicodeString& text) {
  if (!MORPLMRETraceOn()) return;
  MORPLMREOrderingTrace().TraPutLN(text);
}

inline void MORPLMRETraceNumber(const char* literal, int number) {
  if (!MORPLMRETraceOn()) return;
  MORUnicodeString line("");
  line.Append(MORUnicodeString(literal));
  MORPLMREOrderingTrace().TraPutXLN(line, number);
}
