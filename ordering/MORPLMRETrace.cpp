// The trace channel: constructed when the library is loaded, destroyed when it is unloaded.
#include "MORPLMRETrace.h"

MORTrace MORPLMREOrderingTraceChannel("MORPLMREOrderingTrace",
                                      "Traces for module ZORIverizedEdudor",
                                      static_cast<MORTraMode>(0), "STDERR", 1024);
