// The line numbers of error reports inside a read, where each report counts
// on from the one before: every answer must be the one a count from the
// first token gives, whatever order the reports come in and whichever
// vectors they name.
#include "VgkTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace VGK;
using vgktest::LogCapture;
using vgktest::Tokenize;

namespace {

// Comments over several lines, "\r\n", an empty line and a line comment;
// the marker words "L<n>" stand on line n.
const char* const kText =
    "L1 a /* eins\nzwei */ L2 b\n"
    "L3 // Kommentar\n"
    "L4 /*\n\n*/ L6 ;\r\n"
    "\n"
    "L8 c d\n"
    "L9";

TokenPos Marker(const TokenVector& t, int n) {
  const std::string want = "L" + std::to_string(n);
  for (const CToken& c : t) {
    if (want == GetTokenText(c)) return &c;
  }
  ADD_FAILURE() << want << " not in the text";
  return t.data();
}

// Where a step asks: a marker, or the end of the vector (-1), which reads as
// its last token.
TokenPos At(const TokenVector& t, int step) { return step < 0 ? t.data() + t.size() : Marker(t, step); }

struct OrderCase {
  const char* Name;
  std::vector<int> Steps;  // marker numbers; -1 the end
};

class ReportLineOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ReportLineOrder, InsideAReadEqualsTheCountFromTheStart) {
  const TokenVector t = Tokenize(kText);
  // Outside any read: the plain count, and the full report texts.
  std::map<int, int> plain;
  std::map<int, std::string> report;
  for (int step : GetParam().Steps) {
    plain[step] = ScriptLineNumber(t, At(t, step));
    report[step] = BuildErrorReport("Obj", "x", t, At(t, step), "Ctx");
  }
  ScriptLineScope read(t);
  for (int step : GetParam().Steps) {
    const int expected = step < 0 ? 9 : step;
    EXPECT_EQ(plain[step], expected) << "L" << step;
    EXPECT_EQ(ScriptLineNumber(t, At(t, step)), expected) << "L" << step;
    EXPECT_EQ(BuildErrorReport("Obj", "x", t, At(t, step), "Ctx"), report[step]) << "L" << step;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, ReportLineOrder,
    ::testing::Values(OrderCase{"Increasing", {1, 2, 3, 4, 6, 8, 9}},
                      OrderCase{"Decreasing", {9, 8, 6, 4, 3, 2, 1}},
                      OrderCase{"Repeated", {4, 4, 6, 6, 6, 2, 2}},
                      OrderCase{"BackAndForth", {6, 1, 9, 2, 8, 3, 4, 1}},
                      OrderCase{"EndThenStart", {-1, 1, -1, 6, -1}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.Name); });

TEST(ReportLines, TwoVectorsReadAlternately) {
  const TokenVector a = Tokenize(kText);
  // The same table: b is a's text from line 3 on, so its markers stand two
  // lines higher up.
  const TokenVector b(Marker(a, 3) - a.data() + a.begin(), a.end());
  const std::pair<bool, int> steps[] = {{true, 8}, {false, 9}, {true, 2},  {false, 4}, {true, 9},
                                        {false, 3}, {true, 6}, {false, 8}, {true, 1}, {false, 6}};
  ScriptLineScope readA(a);
  ScriptLineScope readB(b);
  for (auto [inA, n] : steps) {
    const TokenVector& t = inA ? a : b;
    EXPECT_EQ(ScriptLineNumber(t, Marker(t, n)), inA ? n : n - 2) << (inA ? "a L" : "b L") << n;
  }
}

// (offending word, reported line) of every report in a log.
std::vector<std::pair<std::string, int>> ReportedLines(const std::string& log) {
  std::vector<std::pair<std::string, int>> out;
  const std::string lineKey = "in Scriptzeile ";
  const std::string wordKey = "anstelle von '";
  for (auto p = log.find(lineKey); p != std::string::npos; p = log.find(lineKey, p + 1)) {
    const int line = std::atoi(log.c_str() + p + lineKey.size());
    const auto w = log.find(wordKey, p) + wordKey.size();
    out.emplace_back(log.substr(w, log.find('\'', w) - w), line);
  }
  return out;
}

TEST(ReportLines, ReadsOfTextsRetokenizedIntoTheSameVector) {
  // The same words in the same number of tokens, so the same table and the
  // same vector address and size, on other lines: a line remembered from
  // the read before would be wrong in the next one.
  const std::pair<const char*, std::vector<std::pair<std::string, int>>> reads[] = {
      {"a /*\n*/ b c\nd\n", {{"a", 1}, {"b", 2}, {"c", 2}, {"d", 3}}},
      {"a\n\nd /*\n*/ b c", {{"a", 1}, {"d", 3}, {"b", 4}, {"c", 4}}},
      {"c\nd b /*\n*/\na", {{"c", 1}, {"d", 2}, {"b", 2}, {"a", 4}}},
  };
  TokenVector t;
  t.reserve(64);
  const CToken* data = t.data();
  std::size_t size = 0;
  std::size_t tableSize = 0;
  for (const auto& [text, expected] : reads) {
    CQ_Tokenizer::ResetOnceForTests();
    CQ_Tokenizer tokenizer(1);
    t.clear();
    tokenizer.Tokenize(text, t);
    ASSERT_EQ(t.data(), data);
    if (size == 0) {
      size = t.size();
      tableSize = CompressedTokenTable.size();
    }
    ASSERT_EQ(t.size(), size) << text;
    ASSERT_EQ(CompressedTokenTable.size(), tableSize) << text;

    CQ_Folder folder;
    folder.SetName("F");
    LogCapture log;
    ExtractUntilEnd(folder, t, t.data(), t.data() + t.size(), nullptr);
    EXPECT_EQ(ReportedLines(log.Text), expected) << text;
    // The same as the count from the first token, asked outside any read.
    for (const auto& [word, line] : expected) {
      TokenPos p = t.data();
      while (word != GetTokenText(*p)) ++p;
      EXPECT_EQ(ScriptLineNumber(t, p), line) << text << ": " << word;
    }
  }
}

}  // namespace

namespace {

// A statement line is shown whole when short; a very long line is cut some
// tokens either side of the fault, with "..." where it was cut, and the mark
// still stands under the faulty token.
struct CutCase {
  const char* Name;
  int Words;      // words "w0".."w<n-1>" on one line, then ";"
  int Fault;      // index of the faulty word
  bool CutFront;  // "..." before the shown words
  bool CutBack;   // "..." after them
};

class ReportCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(ReportCut, LongLinesAreShownNearTheFault) {
  const CutCase& c = GetParam();
  std::string text = "x\n";
  for (int i = 0; i < c.Words; ++i) text += "w" + std::to_string(i) + " ";
  text += ";\n";
  const TokenVector t = Tokenize(text);
  const std::string want = "w" + std::to_string(c.Fault);
  TokenPos fault = t.data();
  while (fault < t.data() + t.size() && want != GetTokenText(*fault)) ++fault;
  ASSERT_LT(fault, t.data() + t.size());
  const std::string report = BuildErrorReport("Obj", "x", t, fault, "Ctx");

  // The last two lines of the report: the statement and its marks.
  const std::size_t marksEnd = report.size() - 1;
  const std::size_t marksStart = report.rfind('\n', marksEnd - 1) + 1;
  const std::size_t lineStart = report.rfind('\n', marksStart - 2) + 1;
  const std::string line = report.substr(lineStart, marksStart - 1 - lineStart);
  const std::string marks = report.substr(marksStart, marksEnd - marksStart);

  EXPECT_EQ(line.rfind("  ... ", 0) == 0, c.CutFront) << line;
  EXPECT_EQ(line.size() >= 3 && line.compare(line.size() - 3, 3, "...") == 0, c.CutBack) << line;
  EXPECT_LT(line.size(), 1000u);
  const std::size_t at = line.find(" " + want + " ") + 1;
  EXPECT_EQ(marks.find('^'), at) << line << "\n" << marks;
  EXPECT_EQ(marks.find_first_not_of('^', at), at + want.size());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ReportCut,
    ::testing::Values(CutCase{"Short", 10, 4, false, false}, CutCase{"LongFaultNearStart", 400, 3, false, true},
                      CutCase{"LongFaultInMiddle", 400, 200, true, true},
                      CutCase{"LongFaultNearEnd", 400, 390, true, false}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.Name); });

}  // namespace
