// String library of the platform stand-in.
#include "MORStrings.h"

#include <cstring>
#include <new>
#include <utility>

MORUnicodeString::MORUnicodeString() : _pText(_inline), _length(0), _capacity(kInlineCapacity - 1) {
  _inline[0] = '\0';
}

MORUnicodeString::MORUnicodeString(const char* const text) : MORUnicodeString() {
  if (text != nullptr) Append(text, std::strlen(text));
}

MORUnicodeString::MORUnicodeString(const MORUnicodeString& other) : MORUnicodeString() {
  Append(other._pText, other._length);
}

MORUnicodeString::MORUnicodeString(MORUnicodeString&& other) noexcept : MORUnicodeString() {
  *this = std::move(other);
}

MORUnicodeString& MORUnicodeString::operator=(const MORUnicodeString& other) {
  if (this != &other) {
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
    other._pText = other._inline;
    other._capacity = kInlineCapacity - 1;
  }
  other._length = 0;
  other._pText[0] = '\0';
  return *this;
}

MORUnicodeString::~MORUnicodeString() { Release(); }

void MORUnicodeString::Release() noexcept {
  if (_pText != _inline) delete[] _pText;
  _pText = _inline;
  _capacity = kInlineCapacity - 1;
}

void MORUnicodeString::Reserve(size_t capacity) {
  if (capacity <= _capacity) return;
  size_t grown = static_cast<size_t>(_capacity) * 2;
  if (grown < capacity) grown = capacity;
  char* pText = new char[grown + 1];
  std::memcpy(pText, _pText, _length + 1);
  if (_pText != _inline) delete[] _pText;
  _pText = pText;
  _capacity = static_cast<unsigned int>(grown);
}

MORUnicodeString& MORUnicodeString::Append(const MORUnicodeString& other) {
  return Append(other._pText, other._length);
}

MORUnicodeString& MORUnicodeString::Append(const char* text, size_t length) {
  if (length == 0) return *this;
  if (_length + length > _capacity) {
    if (text >= _pText && text <= _pText + _length) {
      // Appending part of ourselves: copy before the buffer moves.
      MORUnicodeString copy(*this);
      return Append(copy._pText + (text - _pText), length);
    }
    Reserve(_length + length);
  }
  std::memmove(_pText + _length, text, length);
  _length += static_cast<unsigned int>(length);
  _pText[_length] = '\0';
  return *this;
}

MORString::MORString() : _pText(_inline), _length(0), _capacity(kInlineCapacity - 1) {
  _inline[0] = '\0';
}

MORString::~MORString() {
  if (_pText != _inline) delete[] _pText;
}

MORString::MORString(const MORString& other) : MORString() { Assign(other._pText, other._length); }

MORString& MORString::operator=(const MORString& other) {
  if (this != &other) Assign(other._pText, other._length);
  return *this;
}

void MORString::Assign(const char* text, size_t length) {
  if (length > _capacity) {
    char* pText = new char[length + 1];
    if (_pText != _inline) delete[] _pText;
    _pText = pText;
    _capacity = static_cast<unsigned int>(length);
  }
  if (length > 0) std::memmove(_pText, text, length);
  _length = static_cast<unsigned int>(length);
  _pText[_length] = '\0';
}
