// Optional hints that the ordering engine gives the platform, for speed only. A hint never
// changes what a platform operation does or answers, and a platform may implement every one of
// them as doing nothing; the engine relies on nothing they do.
//
// This stand-in implements them for real. Built with MORPLMRE_PLATFORM_HINTS=OFF, it defines
// MORPLATFORM_HINTS to 0 and every hint below does nothing, as it might on another platform.
#pragma once

#include <cstddef>

#include "MORCollections.h"
#include "MORIdentification.h"
#include "MORMapIndex.h"
#include "MORPlatformExport.h"
#include "MORSystem.h"

#ifndef MORPLATFORM_HINTS
#define MORPLATFORM_HINTS 1
#endif

// Starts loading the cache line at `p`; nothing where the compiler has no way to ask for it.
#if defined(__GNUC__) || defined(__clang__)
#define MORPLATFORM_PREFETCH(p) __builtin_prefetch(p)
#else
#define MORPLATFORM_PREFETCH(p) ((void)(p))
#endif

#if MORPLATFORM_HINTS

// How the hints below reach into this stand-in's classes; nothing else may use it.
struct MORPlatformHintsAccess {
  static void PrefetchElements(const MORRawCollPV& collection) {
#if MORPLATFORM_COMPACT_LISTS
    // Only a pooled block: an element in place is already loaded, a large block is not worth
    // reading its record for.
    const unsigned int word = collection._word;
    if ((word & 3) == 0 && word != 0) MORPLATFORM_PREFETCH(MORRawCollPV::Slots(word));
#else
    if (collection._capacity >= 2) MORPLATFORM_PREFETCH(collection._storage.heap);
#endif
  }
  static void Reserve(MOROmxBaseArray& array, int capacity) { array.Reserve(capacity); }
  static int IsActive(const MORTrace& channel) { return channel._active; }
  static void* LocateInView(const morplatform::PlainMapView& view, const MORPLMID& key,
                            bool& absent) {
    return view.FindInHome(key._high, key._low, absent);
  }
};

#endif

#if MORPLATFORM_HINTS
typedef morplatform::PlainMapView MORPlatformMapView;
#else
struct MORPlatformMapView;
#endif

namespace MORPlatformHints {

#if MORPLATFORM_HINTS

// Makes room in the map whose storage object is `pStorage` for `entries` entries beyond those
// it holds, so that inserting them regrows nothing. May do nothing.
MORPLATFORM_API void ReserveMap(MOROmxBaseMapLetter* pStorage, int entries);

// Starts loading what a Locate with `context` on the map whose storage object is `pStorage`
// will read. May do nothing.
MORPLATFORM_API void PrefetchLocate(const MOROmxBaseMapLetter* pStorage,
                                    const MOROmxMapContext& context);

// A read-only view of the map whose storage object is `pStorage`, for LocateInView; null when
// the platform offers none for that map. It stays valid, and current, while the map lives.
MORPLATFORM_API const MORPlatformMapView* ViewMap(const MOROmxBaseMapLetter* pStorage);

// The address of the value stored under `key` in the map that `pView` shows, when the view finds
// it without a call; null otherwise (also for a null view), and then `absent` is set when the
// view knows that the map holds no such key, else left as it is, and only Locate tells. Answers
// as Locate with the map's own context would, changes nothing, and may always answer null
// without setting `absent`.
inline void* LocateInView(const MORPlatformMapView* pView, const MORPLMID& key, bool& absent) {
  return pView != nullptr ? MORPlatformHintsAccess::LocateInView(*pView, key, absent) : nullptr;
}

// Makes room in `list` for `count` elements beyond those it holds. May do nothing.
inline void ReserveList(MORListValMORPLMID& list, int count) {
  if (count > 0) MORPlatformHintsAccess::Reserve(list, list.Size() + count);
}

// Starts loading the first elements of `collection`, so that reading them soon after does not
// wait for memory. May do nothing.
inline void PrefetchElements(const MORRawCollPV& collection) {
  MORPlatformHintsAccess::PrefetchElements(collection);
}

// 0 when nothing written to `channel` can reach any output, so that a caller may skip building
// its lines. A platform may always answer 1.
inline int TraceMayWrite(const MORTrace& channel) {
  return MORPlatformHintsAccess::IsActive(channel);
}

// Tells the platform that the `bytes` at `p`, the caller's own memory from the standard
// allocator, will be read at random for a while, so that it may map them with larger pages.
// May do nothing.
MORPLATFORM_API void AdviseRandomReads(void* p, size_t bytes);

#else

inline void ReserveMap(MOROmxBaseMapLetter*, int) {}
inline void PrefetchLocate(const MOROmxBaseMapLetter*, const MOROmxMapContext&) {}
inline const MORPlatformMapView* ViewMap(const MOROmxBaseMapLetter*) { return nullptr; }
inline void* LocateInView(const MORPlatformMapView*, const MORPLMID&, bool&) { return nullptr; }
inline void ReserveList(MORListValMORPLMID&, int) {}
inline void PrefetchElements(const MORRawCollPV&) {}
inline int TraceMayWrite(const MORTrace&) { return 1; }
inline void AdviseRandomReads(void*, size_t) {}

#endif

}  // namespace MORPlatformHints
