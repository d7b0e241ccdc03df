// The fixed values the engine passes to platform operations, as the platform contract states
// them (by value: a platform may name its enumerators differently). Internal; not installed.
#pragma once

#include "MORCollections.h"
#include "MORSystem.h"

// RemoveAll on lists and collections: the memory-handling value 1.
constexpr MORCollec::MemoryHandling MORPLMREReleaseMemory =
    static_cast<MORCollec::MemoryHandling>(1);
// Locate on the component's map: locate policy 2, find an existing entry and never add one.
constexpr MOROmx::LocatePolicy MORPLMRELocateExisting = static_cast<MOROmx::LocatePolicy>(2);
// The element size given to the component's map and to each of its contexts.
constexpr unsigned int MORPLMREMapElementSize = 8;
