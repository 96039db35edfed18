/*
 * Edits the text of an on-screen element in place and stores the result in the data-set cell the
 * element is bound to. Init takes over the cell, keys and inserted text then change Text, and
 * Commit or Cancel ends the run. While it runs, Text holds the typed characters plus one kCursor
 * character, and Cursor is that character's index; the editing methods keep this true and then
 * call WriteBack. The edited element and the cursor index are published in two variables shared by
 * all controls.
 */
#include "MOSKCommon/Vgk/VGK_EditControl.h"

#include "MOSKCommon/Vgk/VGK_Element.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_Project.h"
#include "MOSKCommon/Vgk/VGK_TextUtil.h"

namespace VGK {

namespace {

CQ_Text* gEdited = nullptr;
std::size_t gCursorIndex = 0;

std::string TrimChars(const std::string& s, const char* set) {
  const std::size_t a = s.find_first_not_of(set);
  if (a == std::string::npos) return std::string();
  const std::size_t b = s.find_last_not_of(set);
  return s.substr(a, b - a + 1);
}

// Turns the typed text back into the type the cell had before editing; for any other type the cell
// is left alone.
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

CQ_Text* EditedTextElement() { return gEdited; }
std::size_t EditCursorIndex() { return gCursorIndex; }

CEditControl::~CEditControl() {
  // Withdraws the published element only when it is this control's own, so destroying an idle
  // control does not disturb another's editing.
  if (gEdited == Element && Element) {
    gEdited = nullptr;
    gCursorIndex = 0;
  }
}

// The cell is looked up by address on each call, so no reference into the data set is held between
// keys.
CNDVariant& CEditControl::GetTarget() const {
  if (!Active || !Project) return EmptyVariant();
  return GetCell(Project->GetDataSet(), Target.Table, Target.Row, Target.Column);
}

bool CEditControl::IsActive() const {
  return Project && Active && Element && !IsEmptyVariant(&GetTarget());
}

bool CEditControl::Init(CQ_NamedObject* element, int maxLength, const std::string& filter) {
  if (IsActive() || !element) return false;
  // From here on a failed start leaves no element published.
  gEdited = nullptr;
  gCursorIndex = 0;
  auto* text = dynamic_cast<CQ_Text*>(element);
  if (!text) return false;
  // The project is found at the first start and kept.
  if (!Project) Project = dynamic_cast<CQ_Project*>(text->GetProject());
  if (!Project) return false;
  Filter = filter;
  const CellAddress& a = text->GetCellAddress();
  CNDVariant& cell = GetCell(Project->GetDataSet(), a.Table, a.Row, a.Column);
  if (IsEmptyVariant(&cell)) return false;
  Target = a;
  // Type and saved value must be taken before WriteBack, which stores a string in the cell.
  ValueType = cell.Type;
  MaxLength = maxLength >= 1 ? maxLength : 16;
  Element = text;
  gEdited = text;
  Saved = cell;
  const char* t = VariantToText(cell);
  Text = t ? t : "";
  // Cut before the cursor is added, so the cursor survives: "abc" gives a Text of 4 characters
  // with Cursor 3.
  if (Text.size() > static_cast<std::size_t>(MaxLength)) Text.resize(static_cast<std::size_t>(MaxLength));
  Cursor = Text.size();
  Text += kCursor;
  // Must precede WriteBack, because GetTarget yields the empty variant while Active is false.
  Active = true;
  WriteBack();
  return true;
}

// The cell gets the typed text alone: whatever reads it while the editing
// runs (a script that saves under the name, a list, a slider) reads what the
// player typed, never the cursor. Only the drawing of the edited element
// shows the cursor, at the published index.
void CEditControl::WriteBack() {
  std::string typed = Text;
  if (Cursor < typed.size()) typed.erase(Cursor, 1);
  SetVariantString(GetTarget(), typed.c_str());
  gCursorIndex = Cursor;
}

// Does not touch the cell. Commit and Cancel must store their value first, since GetTarget needs
// Active and Target.
void CEditControl::Stop() {
  Active = false;
  Element = nullptr;
  gEdited = nullptr;
  gCursorIndex = 0;
  Target = CellAddress{};
  Text.clear();
  Cursor = 0;
}

bool CEditControl::Commit() {
  if (!IsActive()) return false;
  std::string t = Text;
  if (Cursor < t.size()) t.erase(Cursor, 1);
  StoreTyped(GetTarget(), ValueType, TrimChars(t, " \t"));
  Stop();
  return true;
}

bool CEditControl::Cancel() {
  if (!IsActive()) return false;
  // The value from before the editing, exactly (a float keeps its digits).
  AssignVariant(Saved, GetTarget());
  Stop();
  return true;
}

void CEditControl::InsertAtCursor(const std::string& kept) {
  // The text goes in before the cursor character, so the index moves on by the same length.
  Text.insert(Cursor, kept);
  Cursor += kept.size();
}

bool CEditControl::InsertText(const std::string& text) {
  if (!IsActive() || text.empty()) return false;
  // Too long a text is dropped whole, not cut, and its length is taken before filtering.
  if (Text.size() + text.size() > static_cast<std::size_t>(MaxLength)) return true;
  std::string kept;
  for (char c : text) {
    // A second cursor character would leave the cursor ambiguous.
    if (c == kCursor) continue;
    if (Filter.empty() || Filter.find(c) != std::string::npos) kept += c;
  }
  InsertAtCursor(kept);
  WriteBack();
  return true;
}

bool CEditControl::HandleKey(int virtualKey, int character) {
  if (!IsActive()) return false;
  if (virtualKey == 190) virtualKey = 46;
  if (character == '\t' || character == '[' || character == ']' || character == kCursor) return false;
  // A printable character returns before the switch, so its key code is never taken for an editing
  // command.
  if (character >= 32) {
    const unsigned char c = static_cast<unsigned char>(character);
    // Text includes the cursor: with MaxLength 16, the 16th character is accepted at size 16 and a
    // 17th is refused at size 17.
    if (Text.size() <= static_cast<std::size_t>(MaxLength)) {
      bool allowed = false;
      if (ValueType == kVariantInt) {
        allowed = c >= '0' && c <= '9';
      } else if (ValueType == kVariantFloat) {
        allowed = (c >= '0' && c <= '9') || c == '.';
      } else if (IsTextType(ValueType)) {
        allowed = true;
      }
      if (allowed) InsertAtCursor(std::string(1, static_cast<char>(c)));
    }
    WriteBack();
    return true;
  }
  switch (virtualKey) {
    case 8: return Backspace();
    case 13: return Commit();
    case 27: return Cancel();
    case 37: return CursorLeft();
    case 38: return CursorHome();
    case 39: return CursorRight();
    case 40: return CursorEnd();
    case 46: return DeleteChar();
    case -1: return false;
    default: break;
  }
  WriteBack();
  return true;
}

bool CEditControl::Clear() {
  if (!IsActive()) return false;
  // Editing goes on with only the cursor left.
  Text.assign(1, kCursor);
  Cursor = 0;
  WriteBack();
  return true;
}

bool CEditControl::Backspace() {
  if (!IsActive()) return false;
  if (Cursor > 0) {
    Text.erase(Cursor - 1, 1);
    --Cursor;
  }
  WriteBack();
  return true;
}

bool CEditControl::DeleteChar() {
  if (!IsActive()) return false;
  // The cursor character itself sits at Cursor, so the character to its right is one further on.
  if (Cursor + 1 < Text.size()) Text.erase(Cursor + 1, 1);
  WriteBack();
  return true;
}

bool CEditControl::CursorRight() {
  if (!IsActive()) return false;
  if (Cursor + 1 < Text.size()) {
    // Moving swaps the cursor with its neighbour: with | as the cursor, "a|bc" becomes "ab|c".
    std::swap(Text[Cursor], Text[Cursor + 1]);
    ++Cursor;
  }
  WriteBack();
  return true;
}

bool CEditControl::CursorLeft() {
  if (!IsActive()) return false;
  if (Cursor > 0) {
    std::swap(Text[Cursor], Text[Cursor - 1]);
    --Cursor;
  }
  WriteBack();
  return true;
}

bool CEditControl::CursorHome() {
  if (!IsActive()) return false;
  // Relies on Cursor pointing at the cursor character; with a stale index this would delete a
  // typed one.
  Text.erase(Cursor, 1);
  Text.insert(Text.begin(), kCursor);
  Cursor = 0;
  WriteBack();
  return true;
}

bool CEditControl::CursorEnd() {
  if (!IsActive()) return false;
  Text.erase(Cursor, 1);
  Text += kCursor;
  Cursor = Text.size() - 1;
  WriteBack();
  return true;
}

}  // namespace VGK
