// The script context handed to readers: values that refer to script
// variables or cells resolve through it. The interpreter builds one
// CScriptContext per statement with the project's data set in its set.
#pragma once

#include <set>

namespace VGK {

class CQ_NamedObject;
struct CNDVariant;

class IContext {
 public:
  virtual ~IContext() = default;
  virtual IContext* Clone() const = 0;
};

class CScriptContext : public IContext {
 public:
  IContext* Clone() const override { return new CScriptContext(*this); }

  int Value = 0;  // carried along; nothing reads it
  std::set<CQ_NamedObject*> Objects;  // not owned
};

// What a vector operand needs of a data set found in the context's object
// set: one cell by table id, row and column id, EmptyVariant when missing.
// The data set class implements it.
class ICellSource {
 public:
  virtual ~ICellSource() = default;
  virtual CNDVariant& GetCellAt(int tableId, int row, int columnId) = 0;
};

}  // namespace VGK
