// Where the component's nodes live: in chunks of a few hundred, taken from the standard
// allocator as needed and given back together when the component goes. Nodes made one after
// another sit side by side, and making one costs no allocation of its own. Each node is still
// destroyed through its virtual destructor. Internal; not installed.
//
// Built with MORPLMRE_NODE_ARENA=OFF, every node is allocated and deleted on its own instead.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "MORPLMREStructureRelationShip.h"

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
    if (_usedInLast == kNodesPerChunk) AddChunk();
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
      const size_t used = c + 1 == _chunks.size() ? _usedInLast : kNodesPerChunk;
      unsigned char* const pChunk = _chunks[c].get();
      // Every node here is exactly a Node: its destructor is called without the virtual call.
      for (size_t k = 0; k < used; ++k)
        reinterpret_cast<Node*>(pChunk + k * sizeof(Node))->Node::~Node();
    }
    _live = 0;
    _usedInLast = _chunks.empty() ? kNodesPerChunk : 0;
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
  struct Release {
    void operator()(unsigned char* p) const { ::operator delete(p); }
  };
  typedef std::unique_ptr<unsigned char[], Release> Chunk;

  // 512 nodes make a chunk of about 76 KiB: small enough to come from the heap, large enough
  // that chunks cost nothing per node.
  static constexpr size_t kNodesPerChunk = 512;

  void AddChunk() {
    if (_chunks.size() == _chunks.capacity()) _chunks.reserve(2 * _chunks.size() + 8);
    _chunks.emplace_back(
        static_cast<unsigned char*>(::operator new(kNodesPerChunk * sizeof(Node))));
    _usedInLast = 0;
  }

  std::vector<Chunk> _chunks;
  size_t _usedInLast = kNodesPerChunk;
  size_t _live = 0;
};
