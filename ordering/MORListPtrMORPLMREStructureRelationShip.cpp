// Node pointer list: every operation forwards to MORRawCollPV with the pointer type converted.
#include "MORListPtrMORPLMREStructureRelationShip.h"

#include "MORPLMREStructureRelationShip.h"

// Gives the untyped pointer collection a typed face for node pointers, holding no logic of its own
// beyond a self-assignment guard and an equality test built from the base's inequality.
typedef MORListPtrMORPLMREStructureRelationShip List;
typedef MORPLMREStructureRelationShip Node;

List::MORListPtrMORPLMREStructureRelationShip(int initialSize) : MORRawCollPV(initialSize) {}

List::MORListPtrMORPLMREStructureRelationShip(const List& other) : MORRawCollPV(other) {}

List::~MORListPtrMORPLMREStructureRelationShip() {}

List& List::operator=(const List& other) {
  // Assigning a list to itself skips the base assignment and leaves the elements as they are.
  if (this != &other) MORRawCollPV::operator=(other);
  return *this;
}

int List::operator==(const List& other) const {
  // Turns the base's inequality result into exactly 1 or 0: a base result of 0 gives 1, and any
  // other value gives 0.
  return MORRawCollPV::operator!=(other) == 0 ? 1 : 0;
}

int List::operator!=(const List& other) const { return MORRawCollPV::operator!=(other); }

Node*& List::operator[](int position) {
  // Reinterprets the stored slot itself, not a copy, so assigning through the result replaces the
  // element; this relies on the slot's pointer having the same representation as a Node*.
  return reinterpret_cast<Node*&>(MORRawCollPV::operator[](position));
}

Node* List::operator[](int position) const {
  // Returns the pointer by value, so a const list's slot cannot be replaced through it, though the
  // node it points to stays modifiable.
  return static_cast<Node*>(MORRawCollPV::operator[](position));
}

int List::Append(Node* pNode) { return MORRawCollPV::Append(pNode); }

int List::Locate(Node* pNode, int from) const { return MORRawCollPV::Locate(pNode, from); }

void List::RemoveAll(MORCollec::MemoryHandling handling) { MORRawCollPV::RemoveAll(handling); }

int List::RemovePosition(int position, unsigned int count) {
  return MORRawCollPV::RemovePosition(position, count);
}

void List::RemovePosition(int position) { MORRawCollPV::RemovePosition(position); }

int List::RemoveValue(Node* pNode) { return MORRawCollPV::RemoveValue(pNode); }

// Reads the count directly instead of calling the base.
int List::Size() const { return _size; }
