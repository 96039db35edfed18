// The tokenizer of the project text and its scripts. The whole project is
// tokenized in one pass per run; the pass fills the one compressed-token
// table that every token sequence of the run indexes.
#pragma once

#include "MOSKCommon/Vgk/VGK_KeywordMap.h"
#include "MOSKCommon/Vgk/VGK_Token.h"

#include <cstdint>
#include <span>
#include <string>

namespace VGK {

class CQ_ParsableObject;

class CQ_Tokenizer {
 public:
  explicit CQ_Tokenizer(std::uint8_t flag);
  CQ_Tokenizer(const CQ_Tokenizer& other);
  CQ_Tokenizer& operator=(const CQ_Tokenizer& other) = default;
  virtual ~CQ_Tokenizer() = default;

  virtual std::uint16_t RegisterToken(const TokenDef& def);
  // Appends the tokens of `text` to `out`. Works once per run; later calls
  // are refused with a log line and append nothing.
  virtual void Tokenize(const std::string& text, TokenVector& out);
  virtual TokenVector TokenizeText(const std::string& text);
  virtual void RemoveNewlines(TokenVector& tokens);
  virtual void RemoveComments(TokenVector& tokens);
  virtual std::uint16_t RegisterTokenWithId(int& id, const TokenDef& def);
  virtual void RegisterOperators();

  std::uint8_t GetFlag() const { return Flag; }
  void SetFlag(std::uint8_t flag) { Flag = flag; }
  static KeywordMapType& GetKeywordMap() { return KeywordMap; }

  // Tests only: allows one more tokenizing pass. The program never calls it.
  static void ResetOnceForTests();

 private:
  std::uint8_t Flag = 0;  // set: merge "12::Name" into one identifier
};

bool IsIdentifierChar(unsigned char c);

// Joins INTEGER ":" ":" IDENTIFIER into one identifier (the project's unique
// object names, "3::Name").
void MergeQualifiedNames(std::vector<uncompressedCToken>& tokens);

bool IsSingleTokenOfType(CQ_Tokenizer& tokenizer, const std::string& text, std::uint16_t type);
bool ReplaceTokenInRange(CToken* first, CToken* last, CToken from, CToken to);
std::string TrimLeadingBlanks(const std::string& text);
std::string TrimTrailingBlanks(const std::string& text);

// Registration through the function-static tokenizers.
std::uint16_t GetKeywordToken(const TokenDef& def);
std::uint16_t ComputeClassToken(const CQ_ParsableObject& object);
void RegisterKeywordWithAttributes(KeywordAttributes attr, std::uint16_t& number, const char* text);

// The body of a class's GetClassToken: once per run (while `classToken` is
// 0) registers the class name, then each word of `words` in order, storing
// the numbers in caches[0..words.size()). Classes of every area plug in here,
// for example a dialog class:
//
//   std::uint16_t CQ_Dialog::ClassToken = 0;
//   std::uint16_t CQ_Dialog::Words[5] = {};   // indexed like DialogKeywordSpecs()
//   void CQ_Dialog::GetClassToken() {
//     RegisterClassKeywords(*this, ClassToken, DialogKeywordSpecs(), Words);
//   }
//
// with GetClassName() returning "Dialog". The player calls GetClassToken on
// one object of each class, in RegisteredClassOrder, before it tokenizes.
void RegisterClassKeywords(const CQ_ParsableObject& object, std::uint16_t& classToken,
                           std::span<const KeywordSpec> words, std::uint16_t* caches);

}  // namespace VGK
