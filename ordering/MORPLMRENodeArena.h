// Where the component's nodes live: in chunks, taken from the standard allocator as needed and
// given back together when the component goes. Nodes made one after another sit side by side,
// and making one costs no allocation of its own. Each node is still destroyed through its
// virtual destructor. Internal; not installed.
//
// The first chunks hold a few hundred nodes each. Past a few hundred thousand nodes, which no
// longer fit the processor's caches and are read at random, the chunks are of several
// megabytes, on huge page boundaries, offered to the platform to be mapped with larger pages
// (MORPlatformHints::AdviseRandomReads), so that a read does not also miss the address
// translation.
//
// Built with MORPLMRE_NODE_ARENA=OFF, every node is allocated and deleted on its own instead.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "MORPLMREStructureRelationShip.h"
#include "MORPlatformHints.h"

#ifndef MORPLMRE_NODE_ARENA
#define MORPLMRE_NODE_ARENA 1
#endif

class MORPLMRENodeArena {
 public:
  typedef MORPLMREStructureRelationShip Node;

  MORPLMRENodeArena() = default;
  MORPLMRENodeArena(const MORPLMRENodeArena&) = delete;
  MORPLMRENodeArena& operator=(const MORPLMRENodeArena&) = delete;
  // Gives the chunks back. REQUIRES: every node made here has been destroyed.
  ~MORPLMRENodeArena() = default;

  // A new node, default-constructed.
  Node* New() {
#if MORPLMRE_NODE_ARENA
    if (_usedInLast == _nodesInLast) AddChunk();
    Node* pNode = new (_chunks.back().get() + _usedInLast * sizeof(Node)) Node();
    ++_usedInLast;
    ++_live;
    return pNode;
#else
    return new Node();
#endif
  }

  // How many nodes were made here and not destroyed (without the arena: 0, unknown).
  size_t Count() const { return _live; }

  // Whether every node made here and not yet destroyed can be reached through the arena itself
  // (only a node made last is ever destroyed before the arena's teardown), so that DeleteAll
  // may take the place of a walk over wherever their pointers are kept.
  static constexpr bool kReachesEveryNode = MORPLMRE_NODE_ARENA != 0;

  // Destroys every node made here and not yet destroyed, in the order they were made: chunk by
  // chunk, in memory order. REQUIRES: kReachesEveryNode.
  void DeleteAll() {
    for (size_t c = 0; c < _chunks.size(); ++c) {
      const size_t used = c + 1 == _chunks.size() ? _usedInLast : NodesInChunk(c);
      unsigned char* const pChunk = _chunks[c].get();
      // Every node here is exactly a Node: its destructor is called without the virtual call.
      for (size_t k = 0; k < used; ++k)
        reinterpret_cast<Node*>(pChunk + k * sizeof(Node))->Node::~Node();
    }
    _live = 0;
    _usedInLast = _chunks.empty() ? _nodesInLast : 0;
  }

  // Destroys `pNode`. Its room comes back with the arena, unless it was the node made last.
  void Delete(Node* pNode) {
#if MORPLMRE_NODE_ARENA
    pNode->~Node();
    --_live;
    if (_usedInLast != 0 && reinterpret_cast<unsigned char*>(pNode) ==
                                _chunks.back().get() + (_usedInLast - 1) * sizeof(Node))
      --_usedInLast;
#else
    delete pNode;
#endif
  }

 private:
  // 512 nodes make a small chunk of about 56 KiB: small enough to come from the heap, large
  // enough that chunks cost nothing per node. After kSmallChunks of them (262144 nodes, about
  // 28 MiB, as much as the processor's last cache holds), chunks of kLargeChunkBytes on huge
  // page boundaries. (Below that size, the fresh pages of a large chunk cost more than the
  // address translations they save.)
  static constexpr size_t kNodesPerSmallChunk = 512;
  static constexpr size_t kSmallChunks = 512;
  static constexpr size_t kHugePage = 2 * 1024 * 1024;
  static constexpr size_t kLargeChunkBytes = 4 * kHugePage;
  static constexpr size_t kNodesPerLargeChunk = kLargeChunkBytes / sizeof(Node);

  struct Release {
    bool large;
    void operator()(unsigned char* p) const {
      if (large) {
        ::operator delete(p, std::align_val_t(kHugePage));
      } else {
        ::operator delete(p);
      }
    }
  };
  typedef std::unique_ptr<unsigned char[], Release> Chunk;

  static size_t NodesInChunk(size_t c) {
    return c < kSmallChunks ? kNodesPerSmallChunk : kNodesPerLargeChunk;
  }

  void AddChunk() {
    if (_chunks.size() == _chunks.capacity()) _chunks.reserve(2 * _chunks.size() + 8);
    const bool large = _chunks.size() >= kSmallChunks;
    if (large) {
      void* const p = ::operator new(kLargeChunkBytes, std::align_val_t(kHugePage));
      MORPlatformHints::AdviseRandomReads(p, kLargeChunkBytes);
      _chunks.emplace_back(static_cast<unsigned char*>(p), Release{true});
    } else {
      _chunks.emplace_back(
          static_cast<unsigned char*>(::operator new(kNodesPerSmallChunk * sizeof(Node))),
          Release{false});
    }
    _usedInLast = 0;
    _nodesInLast = NodesInChunk(_chunks.size() - 1);
  }

  std::vector<Chunk> _chunks;
  size_t _usedInLast = kNodesPerSmallChunk;
  size_t _nodesInLast = kNodesPerSmallChunk;  // the capacity of the last chunk
  size_t _live = 0;
};
