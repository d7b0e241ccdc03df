// The ordering library's trace channel and the helpers that write its lines. Every line is an
// empty MORUnicodeString with the literal appended, written through its narrow form; when the
// channel is off nothing is built at all.
#pragma once

#include "MORPLMREOrderingExport.h"
#include "MORStrings.h"
#include "MORSystem.h"

MORPLMRE_ORDERING_LOCAL MORTrace& MORPLMREOrderingTrace();

inline void MORPLMRETraceLine(const char* literal) {
  MORTrace& channel = MORPLMREOrderingTrace();
  if (!channel.IsActive()) return;
  MORUnicodeString line("");
  line.Append(MORUnicodeString(literal));
  channel.TraPutLN(line);
}

inline void MORPLMRETraceText(const MORUnicodeString& text) {
  MORTrace& channel = MORPLMREOrderingTrace();
  if (!channel.IsActive()) return;
  channel.TraPutLN(text);
}

inline void MORPLMRETraceNumber(const char* literal, int number) {
  MORTrace& channel = MORPLMREOrderingTrace();
  if (!channel.IsActive()) return;
  MORUnicodeString line("");
  line.Append(MORUnicodeString(literal));
  channel.TraPutXLN(line, number);
}
