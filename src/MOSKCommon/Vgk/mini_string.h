// The framework's small string: texts of up to four characters live inside
// the object, longer ones in an owned heap copy. Token texts are mostly
// operators, numbers and short words, so most of them need no heap block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mini {

class string {
 public:
  static constexpr std::size_t kInlineCapacity = 4;

  string() noexcept { Clear(); }
  explicit string(const char* text) {
    Clear();
    Assign(text);
  }
  string(const string& other) {
    Clear();
    Assign(other);
  }
  string(string&& other) noexcept;
  string& operator=(const string& other) {
    Assign(other);
    return *this;
  }
  string& operator=(string&& other) noexcept;
  ~string() { Free(); }

  const char* c_str() const { return InlineFlag ? Inline : Heap; }
  bool IsInline() const { return InlineFlag != 0; }
  std::size_t size() const;
  bool empty() const { return c_str()[0] == '\0'; }

  // Frees the heap text (when any) and leaves the empty inline string.
  void Free() noexcept;
  void Assign(const char* text);
  void AssignRange(const char* first, const char* last);
  void Assign(const string& other);

 private:
  void Clear() noexcept {
    InlineFlag = 1;
    Inline[0] = '\0';
  }

  union {
    char Inline[8];
    char* Heap;
  };
  std::uint8_t InlineFlag;
};

}  // namespace mini

// The free-function interface the framework code uses.
void MiniStringClear(mini::string& s);
void MiniStringFree(mini::string& s);
mini::string MiniStringFromText(const char* text);
void MiniStringAssignText(mini::string& s, const char* text);
void MiniStringAssignStd(mini::string& s, const std::string& text);
mini::string MiniStringFromChar(char c);
void MiniStringAssignRange(mini::string& s, const char* first, const char* last);
void MiniStringAssign(mini::string& target, const mini::string& source);
bool MiniStringDiffers(const mini::string& a, const mini::string& b);
