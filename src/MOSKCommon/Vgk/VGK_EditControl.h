// The text-entry control: the player types a value into the data-set cell
// that a text element shows. While it edits, the cell holds the edit text
// with a cursor character in it, so the element shows the typing.
#pragma once

#include "MOSKCommon/Vgk/VGK_Variant.h"

#include <cstdint>
#include <string>

namespace VGK {

class CQ_NamedObject;
class CQ_NDDataSet;
class CQ_Text;

class CEditControl {
 public:
  static constexpr char kCursor = '|';

  // Refused while editing, for anything but a CQ_Text, or when its cell is absent.
  bool Init(CQ_NamedObject* element, int maxLength, const std::string& filter);
  bool Okay();
  bool Cancel();
  bool Insert(const std::string& text);
  bool Clear();
  bool Backspace();
  bool DeleteChar();
  bool CursorRight();
  bool CursorLeft();
  bool CursorHome();
  bool CursorEnd();

  // Editing a cell that is not the empty value.
  bool IsActive() const;
  // The cell being edited (the empty value when idle).
  CNDVariant& GetTarget() const;
  bool TargetIs(const CNDVariant& cell) const { return IsActive() && &GetTarget() == &cell; }
  const std::string& GetText() const { return Text; }
  CQ_Text* GetElement() const { return Element; }

 private:
  void WriteBack();
  void Stop();

  // The cell is found again at each use: a reference kept across frames
  // would dangle once a script changes the table's shape.
  CQ_NDDataSet* DataSet = nullptr;
  CellAddress Target;
  CQ_Text* Element = nullptr;
  bool Editing = false;
  std::uint8_t ValueType = 0;
  CNDVariant Saved;
  int MaxLength = 16;
  std::string Text;
  std::size_t Cursor = 0;
  std::string Filter;
};

}  // namespace VGK
