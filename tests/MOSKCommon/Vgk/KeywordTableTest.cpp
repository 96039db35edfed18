/*
 * Checks which words the tokenizer takes for keywords after classes have registered them, and
 * which numbers those words receive. Registrant hands a class name and a word list to
 * RegisterClassKeywords, which leaves the token numbers in the namespace-level variables; the
 * tests compare these with KeywordMap and with the token types of a tokenized text. KeywordMap and
 * NextTokenNumber are process-wide, so words registered by one test stay known in the next.
 * Expectations that need a word to be new are therefore guarded by a condition, and tests that
 * look words up register them first.
 */
#include "VgkTestUtil.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace VGK;
using vgktest::Tokenize;
using vgktest::Types;

namespace {

// Stand-ins for classes of other areas: each registers its class name and
// its words through RegisterClassKeywords, as the real classes do.
template <std::size_t N>
class Registrant : public CQ_NamedObject {
 public:
  // The words are viewed and the token and caches are held by reference, so all of them must
  // outlive the object. RegisterClassKeywords gets only a pointer to the caches, so N has to cover
  // the whole word list; the compiler doesn't compare the two sizes.
  Registrant(const char* name, std::span<const KeywordSpec> words, std::uint16_t& classToken,
             std::array<std::uint16_t, N>& caches)
      : Name(name), Words(words), ClassTok(classToken), Caches(caches) {}
  const char* GetClassName() const override { return Name; }
  void GetClassToken() override { RegisterClassKeywords(*this, ClassTok, Words, Caches.data()); }

 private:
  const char* Name;
  std::span<const KeywordSpec> Words;
  std::uint16_t& ClassTok;
  std::array<std::uint16_t, N>& Caches;
};

// Token numbers live here rather than in a Registrant, so they survive the temporary that
// registers them. Zero means the class has not been registered through this variable yet.
std::uint16_t gElementClass = 0;
std::array<std::uint16_t, 19> gElementWords{};
std::uint16_t gImageClass = 0;
std::array<std::uint16_t, 2> gImageWords{};
std::uint16_t gProcessClass = 0;
std::array<std::uint16_t, 56> gProcessWords{};
std::uint16_t gProjectClass = 0;
std::array<std::uint16_t, 21> gProjectWords{};
std::uint16_t gDataSetClass = 0;
std::array<std::uint16_t, 75> gDataSetWords{};

void RegisterElement() {
  Registrant<19>("Element", ElementKeywordSpecs(), gElementClass, gElementWords).GetClassToken();
}

TEST(KeywordTables, GroupsHoldTheirWords) {
  EXPECT_EQ(std::size(ElementKeywords), 68u);
  EXPECT_EQ(std::size(DataSetCommandKeywords), 76u);
  EXPECT_STREQ(DataSetCommandKeywords[0], "");
  EXPECT_EQ(std::size(ScriptCommandKeywords), 57u);
  EXPECT_STREQ(ScriptCommandKeywords[56], "***DEADBEEF***");
  EXPECT_EQ(std::size(ProjectSettingKeywords), 22u);
  EXPECT_EQ(std::size(SliderKeywords), 11u);
  EXPECT_EQ(ProcessKeywordSpecs().size(), 56u);
  EXPECT_EQ(DataSetKeywordSpecs().size(), 75u);
  EXPECT_STREQ(DataSetKeywordSpecs()[0].Text, "Inkrementiere");
  EXPECT_STREQ(DataSetKeywordSpecs()[74].Text, "AddStringsSpalte");
  EXPECT_EQ(ProjectKeywordSpecs().size(), 21u);
  // The hex escape ends at "s", which is no hex digit, so the literal holds the single byte 0xF6
  // there and not a two-byte UTF-8 sequence.
  EXPECT_STREQ(ProjectKeywordSpecs()[3].Text, "Aufl\xf6sung");
  EXPECT_STREQ(RegisteredClassOrder[0], "ParsableObject");
  EXPECT_STREQ(RegisteredClassOrder[36], "List");

  // Every word a class registers is one of its group's words.
  auto inGroup = [](const char* w, const char* const* group, std::size_t n) {
    // Compares the characters, since equal words in two tables may sit at different addresses.
    for (std::size_t i = 0; i < n; ++i)
      if (std::strcmp(group[i], w) == 0) return true;
    return false;
  };
  for (auto spans : {DialogKeywordSpecs(), ElementKeywordSpecs(), LineKeywordSpecs(), AbstractRectangularKeywordSpecs(),
                     BoxKeywordSpecs(), ImageKeywordSpecs(), TextKeywordSpecs(), VideoBoxKeywordSpecs(),
                     EventKeywordSpecs()})
    for (const auto& s : spans) EXPECT_TRUE(inGroup(s.Text, ElementKeywords, 68)) << s.Text;
  // The count 56 stops before the group's last entry, index 56, so a registered word equal to that
  // closing entry would fail here.
  for (const auto& s : ProcessKeywordSpecs()) EXPECT_TRUE(inGroup(s.Text, ScriptCommandKeywords, 56)) << s.Text;
  for (const auto& s : ProjectKeywordSpecs()) EXPECT_TRUE(inGroup(s.Text, ProjectSettingKeywords, 22)) << s.Text;
  for (const auto& s : SliderKeywordSpecs()) EXPECT_TRUE(inGroup(s.Text, SliderKeywords, 11)) << s.Text;
}

TEST(KeywordTables, WordsBecomeKeywordsOnlyOnceTheirClassRegistered) {
  // Once Element is registered the word stays a keyword for the rest of the process, so this half
  // is skipped when an earlier test or a repeated run got there first.
  if (gElementClass == 0) {
    EXPECT_EQ(Types(Tokenize("Position")), (std::vector<int>{kTokIdentifier}));
  }
  RegisterElement();
  ASSERT_NE(gElementWords[0], 0);
  // The match is case-sensitive: "position" stays an identifier next to the keyword "Position".
  EXPECT_EQ(Types(Tokenize("Position position")), (std::vector<int>{gElementWords[0], kTokIdentifier}));
  // The animation words carry the command attributes.
  EXPECT_FLOAT_EQ(KeywordMap.find("MoveDelta")->second.Attr.A, 255.0f);
  EXPECT_FLOAT_EQ(KeywordMap.find("Tabstop")->second.Attr.C, 255.0f);
  EXPECT_FLOAT_EQ(KeywordMap.find("Element")->second.Attr.B, 128.0f);
}

TEST(KeywordTables, NewWordsAreNumberedInRegistrationOrder) {
  // Must be taken before the registration, which moves the counter on.
  std::uint16_t first = NextTokenNumber;
  Registrant<75>("NDDataSet", DataSetKeywordSpecs(), gDataSetClass, gDataSetWords).GetClassToken();
  // Holds only if this call gave the class name a new number. The name then has first itself and
  // word i has first + 1 + i, so the last of the 75 words has first + 75.
  if (first == gDataSetClass) {
    // Its words were all new, apart from "Load" (a resource keyword
    // elsewhere) which is new here too.
    for (std::size_t i = 0; i < gDataSetWords.size(); ++i) EXPECT_EQ(gDataSetWords[i], first + 1 + i);
  }
  EXPECT_NE(gDataSetWords[10], 0);  // "Load"
}

TEST(KeywordTables, SharedWordsShareOneNumber) {
  Registrant<2>("Image", ImageKeywordSpecs(), gImageClass, gImageWords).GetClassToken();
  Registrant<56>("Process", ProcessKeywordSpecs(), gProcessClass, gProcessWords).GetClassToken();
  EXPECT_EQ(gImageWords[1], gProcessWords[29]);  // "ExecEngine"
  EXPECT_STREQ(ProcessKeywordSpecs()[29].Text, "ExecEngine");
  // "String" is CQ_String's class name and a word of CQ_Text.
  CQ_String().GetClassToken();
  std::uint16_t textWords[6] = {};
  std::uint16_t textClass = 0;
  class TextStandIn : public CQ_NamedObject {
   public:
    const char* GetClassName() const override { return "Text"; }
  } text;
  // Called directly, without a Registrant; textWords is passed as a bare pointer and needs a slot
  // for each word of the list.
  RegisterClassKeywords(text, textClass, TextKeywordSpecs(), textWords);
  // CQ_String registered the word just before, so the text class has to pick up that number
  // instead of drawing a new one.
  EXPECT_EQ(textWords[0], CQ_String::ClassToken);
}

TEST(KeywordTables, UnregisteredWordsStayIdentifiers) {
  Registrant<21>("Project", ProjectKeywordSpecs(), gProjectClass, gProjectWords).GetClassToken();
  EXPECT_EQ(KeywordMap.count("DatensetName"), 0u);
  EXPECT_EQ(KeywordMap.count("InitDialog"), 0u);
  EXPECT_EQ(KeywordMap.count("***DEADBEEF***"), 0u);
  auto t = Tokenize("DatensetName InitDialog Aufl\xf6sung");
  // Index 3 is the word with the 0xF6 byte, so the tokenizer must keep that byte inside the word
  // for the lookup to succeed.
  EXPECT_EQ(Types(t), (std::vector<int>{kTokIdentifier, kTokIdentifier, gProjectWords[3]}));
}

TEST(KeywordTables, SecondRegistrationChangesNothing) {
  RegisterElement();
  CQ_bool().GetClassToken();
  CQ_Event().GetClassToken();
  // The snapshot follows a first round of registrations, so the second round is a true repeat
  // whichever tests ran before.
  auto before = gElementWords;
  std::uint16_t next = NextTokenNumber;
  int count = KeywordMap.find("Position")->second.Count;
  RegisterElement();
  CQ_bool().GetClassToken();
  CQ_Event().GetClassToken();
  EXPECT_EQ(gElementWords, before);
  EXPECT_EQ(NextTokenNumber, next);
  EXPECT_EQ(KeywordMap.find("Position")->second.Count, count);
}

TEST(KeywordTables, CoreClassesRegisterTheirOwnWords) {
  vgktest::RegisterCoreClasses();
  EXPECT_NE(CQ_bool::TrueToken, 0);
  EXPECT_EQ(CQ_bool::FalseToken, KeywordMap.find("false")->second.Number);
  EXPECT_NE(CQ_Event::EventIDToken, 0);
  EXPECT_EQ(KeywordMap.find("Folder")->second.Number, CQ_Folder::ClassToken);
  EXPECT_EQ(KeywordMap.find("UID")->second.Number, CQ_UID::ClassToken);
  EXPECT_EQ(KeywordMap.find("conditions")->second.Number, CQ_ModStampedObject::ConditionsToken);
}

}  // namespace
