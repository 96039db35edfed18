#include "MOSKCommon/Vgk/VGK_EditControl.h"

#include "MOSKCommon/Vgk/VGK_Element.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_Project.h"
#include "MOSKCommon/Vgk/VGK_TextUtil.h"

namespace VGK {

namespace {

std::string Trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return std::string();
  std::size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

void StoreTyped(CNDVariant& cell, std::uint8_t type, const std::string& text) {
  if (type == kVariantInt) {
    SetVariantInt(cell, TextToInt(text.c_str()));
  } else if (type == kVariantFloat) {
    SetVariantFloat(cell, static_cast<float>(TextToDouble(text.c_str())));
  } else if (IsTextType(type)) {
    SetVariantString(cell, text.c_str());
  }
}

}  // namespace

CNDVariant& CEditControl::GetTarget() const {
  if (!Editing || !DataSet) return EmptyVariant();
  return GetCell(*DataSet, Target.Table, Target.Row, Target.Column);
}

bool CEditControl::IsActive() const { return Editing && !IsEmptyVariant(&GetTarget()); }

bool CEditControl::Init(CQ_NamedObject* element, int maxLength, const std::string& filter) {
  if (Editing || !element) return false;
  auto* text = dynamic_cast<CQ_Text*>(element);
  if (!text) return false;
  auto* project = dynamic_cast<CQ_Project*>(text->GetProject());
  if (!project) return false;
  const CellAddress& a = text->GetCellAddress();
  CNDVariant& cell = GetCell(project->GetDataSet(), a.Table, a.Row, a.Column);
  if (IsEmptyVariant(&cell)) return false;
  Filter = filter;
  DataSet = &project->GetDataSet();
  Target = a;
  ValueType = cell.Type;
  MaxLength = maxLength >= 1 ? maxLength : 16;
  Element = text;
  Saved = cell;
  const char* t = VariantToText(cell);
  Text = t ? t : "";
  if (Text.size() > static_cast<std::size_t>(MaxLength)) Text.resize(static_cast<std::size_t>(MaxLength));
  Cursor = Text.size();
  Text += kCursor;
  Editing = true;
  WriteBack();
  return true;
}

void CEditControl::WriteBack() { SetVariantString(GetTarget(), Text.c_str()); }

void CEditControl::Stop() {
  Editing = false;
  Element = nullptr;
  DataSet = nullptr;
  Target = CellAddress{};
  Text.clear();
  Cursor = 0;
}

bool CEditControl::Okay() {
  if (!Editing) return false;
  std::string t = Text;
  if (Cursor < t.size()) t.erase(Cursor, 1);
  StoreTyped(GetTarget(), ValueType, Trim(t));
  Stop();
  return true;
}

bool CEditControl::Cancel() {
  if (!IsActive()) return false;
  const char* saved = VariantToText(Saved);
  StoreTyped(GetTarget(), ValueType, saved ? saved : "");
  Stop();
  return true;
}

bool CEditControl::Insert(const std::string& text) {
  if (!Editing || text.empty()) return false;
  if (Text.size() + text.size() > static_cast<std::size_t>(MaxLength)) return true;
  std::string kept;
  for (char c : text) {
    if (Filter.empty() || Filter.find(c) != std::string::npos) kept += c;
  }
  Text.insert(Cursor, kept);
  Cursor += kept.size();
  WriteBack();
  return true;
}

bool CEditControl::Clear() {
  if (!Editing) return false;
  Text.assign(1, kCursor);
  Cursor = 0;
  WriteBack();
  return true;
}

bool CEditControl::Backspace() {
  if (!Editing) return false;
  if (Cursor > 0) {
    Text.erase(Cursor - 1, 1);
    --Cursor;
  }
  WriteBack();
  return true;
}

bool CEditControl::DeleteChar() {
  if (!Editing) return false;
  if (Cursor + 1 < Text.size()) Text.erase(Cursor + 1, 1);
  WriteBack();
  return true;
}

bool CEditControl::CursorRight() {
  if (!Editing) return false;
  if (Cursor + 1 < Text.size()) {
    std::swap(Text[Cursor], Text[Cursor + 1]);
    ++Cursor;
  }
  WriteBack();
  return true;
}

bool CEditControl::CursorLeft() {
  if (!Editing) return false;
  if (Cursor > 0) {
    std::swap(Text[Cursor], Text[Cursor - 1]);
    --Cursor;
  }
  WriteBack();
  return true;
}

bool CEditControl::CursorHome() {
  if (!Editing) return false;
  Text.erase(Cursor, 1);
  Text.insert(Text.begin(), kCursor);
  Cursor = 0;
  WriteBack();
  return true;
}

bool CEditControl::CursorEnd() {
  if (!Editing) return false;
  Text.erase(Cursor, 1);
  Text += kCursor;
  Cursor = Text.size() - 1;
  WriteBack();
  return true;
}

}  // namespace VGK
