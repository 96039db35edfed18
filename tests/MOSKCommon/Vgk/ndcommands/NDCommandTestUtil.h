// Helpers of the data-set command tests: a small data set, and a runner that
// tokenizes one command ("Gleich( 5:2:3, 7 );") and hands it to the data set
// as the script interpreter does, with the statement's end behind its ';'.
#pragma once

#include "../VgkTestUtil.h"
#include "MOSKCommon/Vgk/VGK_NDCommands.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace ndtest {

inline VGK::CQ_NDTabelle& MakeTable(VGK::CQ_NDDataSet& ds, int id, const char* name = "") {
  VGK::CQ_NDTabelle& t = VGK::TableMapAt(ds, id);
  t.TableId = id;
  t.SetName(name);
  t.SetParent(&ds);
  return t;
}

inline VGK::CNDColumn& IntColumn(VGK::CQ_NDTabelle& table, int id, std::initializer_list<int> values,
                                 const char* label = "") {
  VGK::CNDColumn& c = VGK::ColumnMapAt(table, id);
  c.Id = id;
  c.Label = label;
  c.Cells.clear();
  for (int v : values) {
    VGK::CNDVariant cell;
    VGK::SetVariantInt(cell, v);
    c.Cells.push_back(cell);
  }
  return c;
}

inline VGK::CNDColumn& FloatColumn(VGK::CQ_NDTabelle& table, int id, std::initializer_list<float> values,
                                   const char* label = "") {
  VGK::CNDColumn& c = VGK::ColumnMapAt(table, id);
  c.Id = id;
  c.Label = label;
  c.Cells.clear();
  for (float v : values) {
    VGK::CNDVariant cell;
    VGK::SetVariantFloat(cell, v);
    c.Cells.push_back(cell);
  }
  return c;
}

inline VGK::CNDColumn& TextColumn(VGK::CQ_NDTabelle& table, int id, std::initializer_list<const char*> values,
                                  const char* label = "") {
  VGK::CNDColumn& c = VGK::ColumnMapAt(table, id);
  c.Id = id;
  c.Label = label;
  c.Cells.clear();
  for (const char* v : values) {
    VGK::CNDVariant cell;
    VGK::SetVariantString(cell, v);
    c.Cells.push_back(cell);
  }
  return c;
}

inline std::vector<std::string> ColumnTexts(VGK::CQ_NDDataSet& ds, int table, int column) {
  std::vector<std::string> out;
  for (const VGK::CNDVariant& c : VGK::FindColumn(VGK::FindTable(ds, table), column).Cells) {
    const char* t = VGK::VariantToText(c);
    out.push_back(t ? t : "");
  }
  return out;
}

inline std::string Text(VGK::CQ_NDDataSet& ds, int table, int row, int column) {
  return VGK::GetCellText(ds, table, row, column);
}

// The outcome of one command: its status, what it logged and how many
// tokens it read (the position it left, counted from the command word).
struct Outcome {
  std::uint32_t Status = 0;
  std::string Log;
  long Read = 0;
  long Total = 0;  // tokens up to and with the first ';'
  bool Ok() const { return Status == VGK::kNDStatusOk; }
  bool Failed() const { return Status == VGK::kNDStatusFailed; }
  bool Logged(const std::string& s) const { return Log.find(s) != std::string::npos; }
};

inline void RegisterWords() {
  vgktest::RegisterCoreClasses();
  VGK::CQ_NDDataSet().GetClassToken();
}

inline Outcome RunCommand(VGK::CQ_NDDataSet& ds, const std::string& command) {
  RegisterWords();
  const VGK::TokenVector tokens = vgktest::Tokenize(command);
  Outcome out;
  VGK::TokenPos first = tokens.data();
  VGK::TokenPos last = first + tokens.size();
  VGK::TokenPos end = VGK::FindTokenOfType(first, last, VGK::kTokSemicolon);
  if (end < last) ++end;
  out.Total = end - first;
  VGK::TokenPos pos = first;
  vgktest::LogCapture capture;
  out.Status = ds.Process(nullptr, nullptr, tokens, pos, end, nullptr);
  out.Log = capture.Text;
  out.Read = pos - first;
  return out;
}

}  // namespace ndtest
