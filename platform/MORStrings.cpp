// String library of the platform stand-in.
#include "MORStrings.h"

#include <cstring>
#include <new>
#include <utility>

// Out-of-line half of the two string classes: copying, moving and growing their buffers. Text sits
// in the inline array until it outgrows it, then in a heap block the string owns. Appends go
// through AppendChars, which calls Reserve when room runs out.
void MORUnicodeString::AppendText(const char* text) { AppendChars(text, std::strlen(text)); }

MORUnicodeString::MORUnicodeString(const MORUnicodeString& other) : MORUnicodeString() {
  Append(other._pText, other._length);
}

// Delegating first gives the assignment a valid empty string, whose Release has no heap block to
// free.
MORUnicodeString::MORUnicodeString(MORUnicodeString&& other) noexcept : MORUnicodeString() {
  *this = std::move(other);
}

MORUnicodeString& MORUnicodeString::operator=(const MORUnicodeString& other) {
  if (this != &other) {
    // Emptying the text but keeping the buffer lets Append reuse it, so only a longer text
    // allocates.
    _length = 0;
    _pText[0] = '\0';
    Append(other._pText, other._length);
  }
  return *this;
}

MORUnicodeString& MORUnicodeString::operator=(MORUnicodeString&& other) noexcept {
  if (this == &other) return *this;
  if (other._pText == other._inline) {
    // Inline texts fit our own inline buffer or the heap buffer we already hold.
    if (other._length <= _capacity) {
      std::memcpy(_pText, other._pText, other._length + 1);
      _length = other._length;
      return *this;
    }
    Release();
    std::memcpy(_inline, other._inline, other._length + 1);
    _length = other._length;
  } else {
    Release();
    _pText = other._pText;
    _length = other._length;
    _capacity = other._capacity;
    // The source returns to its inline buffer, or both destructors would delete the same block.
    other._pText = other._inline;
    other._capacity = kInlineCapacity - 1;
  }
  other._length = 0;
  other._pText[0] = '\0';
  return *this;
}

// Leaves _length and the text stale; the caller must set both.
void MORUnicodeString::Release() noexcept {
  if (_pText != _inline) delete[] _pText;
  _pText = _inline;
  _capacity = kInlineCapacity - 1;
}

void MORUnicodeString::Reserve(size_t capacity) {
  if (capacity <= _capacity) return;
  // Doubling keeps repeated appends cheap: from 87, a need of 90 gives 174, but a need of 200
  // gives 200.
  size_t grown = static_cast<size_t>(_capacity) * 2;
  if (grown < capacity) grown = capacity;
  char* pText = new char[grown + 1];
  std::memcpy(pText, _pText, _length + 1);
  if (_pText != _inline) delete[] _pText;
  _pText = pText;
  _capacity = static_cast<unsigned int>(grown);
}

void MORUnicodeString::AppendChars(const char* text, size_t length) {
  if (_length + length > _capacity) {
    if (text >= _pText && text <= _pText + _length) {
      // Appending part of ourselves: copy before the buffer moves.
      MORUnicodeString copy(*this);
      // The same offset into the copy finds the same characters, and they outlive the old buffer.
      AppendChars(copy._pText + (text - _pText), length);
      return;
    }
    Reserve(_length + length);
  }
  std::memmove(_pText + _length, text, length);
  _length += static_cast<unsigned int>(length);
  _pText[_length] = '\0';
}

MORString::MORString(const MORString& other) : MORString() { Assign(other._pText, other._length); }

MORString& MORString::operator=(const MORString& other) {
  if (this != &other) Assign(other._pText, other._length);
  return *this;
}

// Allocates before deleting, so a failed allocation leaves the string intact.
void MORString::Reallocate(size_t length) {
  char* pText = new char[length + 1];
  if (_pText != _inline) delete[] _pText;
  _pText = pText;
  _capacity = static_cast<unsigned int>(length);
}
