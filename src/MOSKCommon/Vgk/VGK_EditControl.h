// The text-entry control: the player types a value into the data-set cell
// that a text element shows. While it edits, the cell holds the typed text
// (as text) and the element shows it with a cursor character at the cursor
// index; Commit converts the text back to the cell's type, Cancel restores
// the value.
#pragma once

#include "MOSKCommon/Vgk/VGK_Variant.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace VGK {

class CQ_NamedObject;
class CQ_Project;
class CQ_Text;

// What the text drawing reads for the blinking cursor: the element being
// edited (null when idle) and the cursor's index in the edit text (the
// element shows the cell's text with the cursor character put in there).
CQ_Text* EditedTextElement();
std::size_t EditCursorIndex();

class CEditControl {
 public:
  static constexpr char kCursor = '|';

  CEditControl() = default;
  CEditControl(const CEditControl&) = delete;
  CEditControl& operator=(const CEditControl&) = delete;
  virtual ~CEditControl();

  // Refused while editing, for anything but a CQ_Text, or when its cell is absent.
  virtual bool Init(CQ_NamedObject* element, int maxLength, const std::string& filter);
  virtual bool Commit();
  virtual bool Cancel();
  virtual bool IsEditing() const { return IsActive(); }
  // Editing a cell that exists.
  virtual bool IsActive() const;
  // A key of the player's keyboard: the virtual key and its character.
  virtual bool HandleKey(int virtualKey, int character);
  virtual bool Backspace();
  virtual bool DeleteChar();
  virtual bool CursorRight();
  virtual bool CursorLeft();
  virtual bool CursorHome();
  virtual bool Clear();
  virtual bool InsertText(const std::string& text);
  virtual bool CursorEnd();

  // The cell being edited (the empty value when idle).
  CNDVariant& GetTarget() const;
  bool TargetIs(const CNDVariant& cell) const { return IsActive() && &GetTarget() == &cell; }
  // The edit text with the cursor character in it (the cell holds it without).
  const std::string& GetText() const { return Text; }
  std::size_t GetCursor() const { return Cursor; }
  CQ_Text* GetElement() const { return Element; }
  int GetMaxLength() const { return MaxLength; }

 private:
  void WriteBack();
  void Stop();
  void InsertAtCursor(const std::string& kept);

  CQ_Text* Element = nullptr;
  bool Active = false;
  int MaxLength = 8;
  // The cell is found again at each use: a reference kept across frames
  // would dangle once a script changes the table's shape.
  CellAddress Target;
  CNDVariant Saved;
  std::string Text;
  std::size_t Cursor = 0;
  std::uint8_t ValueType = 0;
  CQ_Project* Project = nullptr;
  std::string Filter;
};

}  // namespace VGK
