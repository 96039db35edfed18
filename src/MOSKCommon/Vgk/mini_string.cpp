/*
 * Keeps a text either in eight bytes inside the object or in one owned heap block, with InlineFlag
 * saying which union member is valid. Text arguments end up in AssignRange, which picks the form
 * by length, while moves hand over the heap pointer. The free functions at the end forward to
 * these methods. Lengths and comparisons go by the first zero byte, so a std::string holding one
 * reads as cut off there.
 */
#include "MOSKCommon/Vgk/mini_string.h"

#include <cstring>

namespace mini {

string::string(string&& other) noexcept {
  if (other.InlineFlag) {
    InlineFlag = 1;
    std::memcpy(Inline, other.Inline, sizeof Inline);
  } else {
    InlineFlag = 0;
    Heap = other.Heap;
    // Heap shares its bytes with Inline, so it must be read before Clear overwrites them. Clearing
    // also stops the source's destructor from freeing the block now owned here.
    other.Clear();
  }
}

string& string::operator=(string&& other) noexcept {
  if (this == &other) return *this;
  Free();
  if (other.InlineFlag) {
    std::memcpy(Inline, other.Inline, sizeof Inline);
  } else {
    InlineFlag = 0;
    Heap = other.Heap;
    other.Clear();
  }
  return *this;
}

std::size_t string::size() const { return std::strlen(c_str()); }

void string::Free() noexcept {
  if (!InlineFlag) delete[] Heap;
  Clear();
}

void string::AssignRange(const char* first, const char* last) {
  std::size_t n = (first && last > first) ? static_cast<std::size_t>(last - first) : 0;
  // Copy first: the source may be this string's own text.
  if (n <= kInlineCapacity) {
    // Zero-filling supplies the terminator: "abcd" has n = 4 and ends at tmp[4], while "abcde"
    // takes a heap block of six bytes.
    char tmp[8] = {};
    if (n) std::memcpy(tmp, first, n);
    Free();
    std::memcpy(Inline, tmp, sizeof Inline);
    return;
  }
  // Allocating before Free leaves the old text intact if new throws.
  char* copy = new char[n + 1];
  std::memcpy(copy, first, n);
  copy[n] = '\0';
  Free();
  InlineFlag = 0;
  Heap = copy;
}

void string::Assign(const char* text) {
  if (!text) {
    Free();
    return;
  }
  AssignRange(text, text + std::strlen(text));
}

void string::Assign(const string& other) {
  if (this == &other) return;
  Assign(other.c_str());
}

}  // namespace mini

// Unlike the raw-memory initialiser it stands for, this also releases a heap
// text, so clearing a live string never leaks.
void MiniStringClear(mini::string& s) { s.Free(); }
void MiniStringFree(mini::string& s) { s.Free(); }
mini::string MiniStringFromText(const char* text) { return mini::string(text); }
void MiniStringAssignText(mini::string& s, const char* text) { s.Assign(text); }
void MiniStringAssignStd(mini::string& s, const std::string& text) {
  s.AssignRange(text.data(), text.data() + text.size());
}
mini::string MiniStringFromChar(char c) {
  mini::string s;
  s.AssignRange(&c, &c + 1);
  return s;
}
void MiniStringAssignRange(mini::string& s, const char* first, const char* last) { s.AssignRange(first, last); }
void MiniStringAssign(mini::string& target, const mini::string& source) { target.Assign(source); }
bool MiniStringDiffers(const mini::string& a, const mini::string& b) {
  return std::strcmp(a.c_str(), b.c_str()) != 0;
}
