// The keyword map: class names, property names and command words get their
// 16-bit token numbers here, before the project text is tokenized, so that
// the tokenizer recognises them and readers compare numbers, not texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace VGK {

// The three float attributes every registration carries (kept as a running
// mean per text; nothing reads them back).
struct KeywordAttributes {
  float A = 0, B = 0, C = 0;
};
inline constexpr KeywordAttributes kAttrOperator{0, 0, 0};
inline constexpr KeywordAttributes kAttrClassName{0, 128, 128};
inline constexpr KeywordAttributes kAttrProperty{0, 0, 255};
inline constexpr KeywordAttributes kAttrCommand{255, 0, 0};

struct TokenDef {
  TokenDef() = default;
  explicit TokenDef(std::string text) : Text(std::move(text)) {}
  TokenDef(std::string text, std::uint16_t type) : Text(std::move(text)), Type(type) {}
  TokenDef(std::string text, std::uint16_t type, KeywordAttributes attr)
      : Text(std::move(text)), Type(type), Attr(attr) {}
  TokenDef(std::string text, KeywordAttributes attr) : Text(std::move(text)), Attr(attr) {}

  std::string Text;
  std::uint16_t Type = 0;
  KeywordAttributes Attr;
  int Count = 0;
};

struct KeywordEntry {
  std::uint16_t Number = 0;
  KeywordAttributes Attr;
  int Count = 0;
};

// Exact, case-sensitive byte comparison; transparent so that the tokenizer
// looks identifiers up without building a string.
using KeywordMapType = std::map<std::string, KeywordEntry, std::less<>>;
using KeywordMapItem = KeywordMapType::value_type;

extern KeywordMapType KeywordMap;
extern std::uint16_t NextTokenNumber;

// Character prefix tree over all registered texts; the tokenizer walks it
// for operators and other texts that do not start like an identifier.
struct TokenTrieNode {
  KeywordMapItem* Entry = nullptr;
  std::map<unsigned char, std::unique_ptr<TokenTrieNode>> Children;
};
extern TokenTrieNode TokenTrie;

void TokenTrieInsert(std::string_view text, KeywordMapItem* entry);
// Walks from `first` as far as the characters match; returns the position
// reached and the entry of the node reached (null when no text ends there).
std::pair<const char*, const KeywordMapItem*> TokenTrieMatch(const char* first, const char* last);

// ---------------------------------------------------------------------------
// The keyword groups, each in the order in which its words are constructed.

extern const char* const ElementKeywords[68];
extern const char* const DataSetCommandKeywords[76];  // [0] is the empty text, no keyword
extern const char* const ScriptCommandKeywords[57];   // [56] is the marker, never registered
extern const char* const ProjectSettingKeywords[22];
extern const char* const SliderKeywords[11];

// One word a class registers, with its attribute triple.
struct KeywordSpec {
  const char* Text;
  KeywordAttributes Attr;
};

// The words each class registers after its class name, in registration
// order. A class's GetClassToken registers exactly these (see
// RegisterClassKeywords); the caches are indexed like the spans.
std::span<const KeywordSpec> DialogKeywordSpecs();
std::span<const KeywordSpec> ElementKeywordSpecs();
std::span<const KeywordSpec> LineKeywordSpecs();
std::span<const KeywordSpec> AbstractRectangularKeywordSpecs();
std::span<const KeywordSpec> BoxKeywordSpecs();
std::span<const KeywordSpec> ImageKeywordSpecs();
std::span<const KeywordSpec> TextKeywordSpecs();
std::span<const KeywordSpec> VideoBoxKeywordSpecs();
std::span<const KeywordSpec> EventKeywordSpecs();
std::span<const KeywordSpec> ProjectKeywordSpecs();
std::span<const KeywordSpec> SliderKeywordSpecs();
std::span<const KeywordSpec> ProcessKeywordSpecs();
std::span<const KeywordSpec> DataSetKeywordSpecs();

// The 37 classes whose GetClassToken the player calls, in that order, before
// the project text is tokenized.
extern const char* const RegisteredClassOrder[37];

}  // namespace VGK
