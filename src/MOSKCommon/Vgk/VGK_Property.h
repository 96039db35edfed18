// Properties: small named objects that hold one typed value and read and
// write it as one statement of the project text, name( value );. Owners do
// not parse their values themselves; they let a property of the matching
// class read the tokens after the keyword and take the value out of it.
#pragma once

#include "MOSKCommon/Vgk/VGK_Object.h"
#include "MOSKCommon/Vgk/VGK_Variant.h"

#include <map>
#include <set>
#include <string>

namespace VGK {

// Base of the typed properties below. A subclass adds its own value member and overrides Reset,
// WriteProperties and ExtractValue to clear, write and read it, while the statement syntax around
// the value stays in Extract and its prefix and suffix hooks, which none of the subclasses here
// overrides.
class CQ_Property : public CQ_NamedObject {
 public:
  CQ_Property() = default;
  explicit CQ_Property(const std::string& name) { SetName(name); }

  // Clone hands NewObject both the name and *this, Create the name alone, so only Clone passes the
  // current value on. The covariant return type spares callers that hold the concrete class a
  // cast.
  CQ_Property* Clone() const override { return NewObject<CQ_Property>(NameRef(), *this); }
  CQ_Property* Create() const override { return NewObject<CQ_Property>(NameRef()); }
  const char* GetClassName() const override { return "Property"; }
  void GetClassToken() override;
  void WriteHeader(std::ostream& os, int depth) const override;
  void WriteFooter(std::ostream& os, int depth) const override;
  // "(" value ")" ";" from the token after the keyword; the result is the
  // position after the ";" (the end of the range after an error).
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;

  // The prefix and suffix hooks get no context, unlike ExtractValue. All three take current by
  // reference, so each can move the shared position forward for the step after it.
  virtual TokenPos ExtractPrefix(const TokenVector& tokens, TokenPos& current, TokenPos end);
  virtual TokenPos ExtractSuffix(const TokenVector& tokens, TokenPos& current, TokenPos end);
  virtual TokenPos ExtractValue(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context);
  // The kinds in use here are 0 for this base, CQ_List and CQ_Flags, 2 for CQ_bool, and 1 for the
  // other value classes. A new subclass that doesn't override this reports 0.
  virtual int GetValueKind() const { return 0; }

  // Shared by all objects of the class. VGK_PROPERTY_CLASS declares another static of the same
  // name in each subclass, which hides this one; code in CQ_Property that names ClassToken
  // therefore means this member even when the object is a CQ_Int.
  static std::uint16_t ClassToken;
};

// Clone, Create, class name and class token of one property class.
#define VGK_PROPERTY_CLASS(Class, Keyword)                                                  \
 public:                                                                                    \
  Class* Clone() const override { return NewObject<Class>(NameRef(), *this); }              \
  Class* Create() const override { return NewObject<Class>(NameRef()); }                    \
  const char* GetClassName() const override { return Keyword; }                             \
  void GetClassToken() override;                                                            \
  static std::uint16_t ClassToken

class CQ_UID : public CQ_Property {
  // The macro's last declaration has no semicolon, so the one here completes it. A subclass that
  // leaves the macro out would inherit Clone and Create from its base, and a clone would then be a
  // base object without the subclass's value.
  VGK_PROPERTY_CLASS(CQ_UID, "UID");

 public:
  CQ_UID() = default;
  CQ_UID(const std::string& name, const CellAddress& address) : CQ_Property(name), Address(address) {}
  void Reset() override;
  // Takes the source as a CQ_NamedObject pointer, not as a CQ_UID, so it can be called through the
  // base class; the static type says nothing about whether the source really holds an address.
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos ExtractValue(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  int GetValueKind() const override { return 1; }

  CellAddress Address;
};

// Stores a std::string just as CQ_String does, but has its own class name, token and read and
// write methods, so the two are separate types and can't stand in for each other.
class CQ_Identifier : public CQ_Property {
  VGK_PROPERTY_CLASS(CQ_Identifier, "Identifier");

 public:
  CQ_Identifier() = default;
  CQ_Identifier(const std::string& name, const std::string& value) : CQ_Property(name), Value(value) {}
  void Reset() override;
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos ExtractValue(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  int GetValueKind() const override { return 1; }

  std::string Value;
};

class CQ_float : public CQ_Property {
  VGK_PROPERTY_CLASS(CQ_float, "float");

 public:
  CQ_float() = default;
  CQ_float(const std::string& name, float value) : CQ_Property(name), Value(value) {}
  void Reset() override;
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos ExtractValue(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  int GetValueKind() const override { return 1; }

  // Single precision: decimal text such as 0.1 is held as the nearest float, and whole numbers are
  // exact only up to 16777216, so 16777217 would be stored as 16777216. Use CQ_Int where larger
  // whole numbers must stay exact.
  float Value = 0.0f;
};

class CQ_bool : public CQ_Property {
  VGK_PROPERTY_CLASS(CQ_bool, "bool");

 public:
  CQ_bool() = default;
  // Any nonzero argument is stored as 1, so 7 and 1 give equal values. The member is public, and a
  // direct assignment to Value bypasses this step.
  CQ_bool(const std::string& name, std::uint8_t value) : CQ_Property(name), Value(value ? 1 : 0) {}
  void Reset() override;
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos ExtractValue(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  int GetValueKind() const override { return 2; }

  std::uint8_t Value = 0;
  // One pair of tokens serves all CQ_bool objects, apart from the ClassToken that the macro
  // declares.
  static std::uint16_t TrueToken;
  static std::uint16_t FalseToken;
};

class CQ_Int : public CQ_Property {
  VGK_PROPERTY_CLASS(CQ_Int, "Int");

 public:
  CQ_Int() = default;
  CQ_Int(const std::string& name, int value) : CQ_Property(name), Value(value) {}
  void Reset() override;
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos ExtractValue(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  int GetValueKind() const override { return 1; }

  int Value = 0;
};

class CQ_String : public CQ_Property {
  VGK_PROPERTY_CLASS(CQ_String, "String");

 public:
  CQ_String() = default;
  CQ_String(const std::string& name, const std::string& value) : CQ_Property(name), Value(value) {}
  void Reset() override;
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos ExtractValue(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  int GetValueKind() const override { return 1; }

  std::string Value;
};

class CQ_Vector : public CQ_Property {
  VGK_PROPERTY_CLASS(CQ_Vector, "Vector");

 public:
  CQ_Vector() = default;
  // The three floats are positional and of one type, so a swapped order compiles without
  // complaint.
  CQ_Vector(const std::string& name, float x, float y, float z) : CQ_Property(name), X(x), Y(y), Z(z) {}
  void Reset() override;
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos ExtractValue(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  int GetValueKind() const override { return 1; }

  float X = 0.0f, Y = 0.0f, Z = 0.0f;

 private:
  // Handles a single component: the number goes to out, success or failure is the return value,
  // and current is a reference, so the next call can carry on where this one stopped.
  bool ExtractComponent(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context, float& out);
};

class CQ_Variant : public CQ_Property {
  VGK_PROPERTY_CLASS(CQ_Variant, "Variant");

 public:
  CQ_Variant() = default;
  // Value is copy-constructed from the argument; how deep that copy goes is decided by CNDVariant.
  CQ_Variant(const std::string& name, const CNDVariant& value) : CQ_Property(name), Value(value) {}
  void Reset() override;
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos ExtractValue(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  int GetValueKind() const override { return 1; }

  CNDVariant Value;
};

// A named group of object names: a script statement addressed to a list
// reaches every member object.
class CQ_List : public CQ_Property {
  VGK_PROPERTY_CLASS(CQ_List, "List");

 public:
  CQ_List() = default;
  explicit CQ_List(const std::string& name) : CQ_Property(name) {}
  void Reset() override;
  // A list keeps the Assign of CQ_Property, which copies nothing (see the
  // report: backups of lists restore nothing).
  void WriteHeader(std::ostream& os, int depth) const override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos ExtractValue(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  // Members are known by name only, so renaming an object elsewhere leaves the list pointing at
  // the old name unless this is called with both names.
  bool ReplaceRef(const std::string& oldName, const std::string& newName) override;
  int GetValueKind() const override { return 0; }
  // Lets every member found in `objects` read the range; the result is `end`.
  virtual TokenPos ExtractMembers(const TokenVector& tokens, TokenPos& current, TokenPos end,
                                  const std::map<std::string, CQ_NamedObject*>& objects, IContext* context);

  // Holds names, not pointers: the list owns no objects, and ExtractMembers finds them through the
  // map it is given. Being a set, it drops duplicates and sorts, so inserting B, A, B leaves A, B
  // and the original order is lost.
  std::set<std::string> Names;
};

class CQ_Flags : public CQ_Property {
  VGK_PROPERTY_CLASS(CQ_Flags, "Flags");

 public:
  CQ_Flags() = default;
  explicit CQ_Flags(const std::string& name) : CQ_Property(name) {}
  void Reset() override;
  // CQ_Flags stores the same kind of set as CQ_List but does override Assign.
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos ExtractValue(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  bool ReplaceRef(const std::string& oldName, const std::string& newName) override;
  int GetValueKind() const override { return 0; }

  std::set<std::string> Names;
};

class CQ_ModStamp : public CQ_Property {
  VGK_PROPERTY_CLASS(CQ_ModStamp, "ModStamp");

 public:
  CQ_ModStamp() = default;
  // Time comes before user; both are strings, so the compiler won't catch them being exchanged.
  CQ_ModStamp(const std::string& name, const std::string& time, const std::string& user)
      : CQ_Property(name), Time(time), User(user) {}
  void Reset() override;
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos ExtractValue(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  int GetValueKind() const override { return 1; }

  virtual void Stamp();
  virtual void StampTime();
  virtual void StampUser();
  // True only if both parts are empty; a stamp with a time but no user counts as filled.
  bool IsEmpty() const { return Time.empty() && User.empty(); }
  // Compares the contents and ignores the property name, so a creation stamp and a modification
  // stamp with the same time and user are equal.
  bool operator!=(const CQ_ModStamp& other) const { return Time != other.Time || User != other.User; }
  bool operator==(const CQ_ModStamp& other) const { return !(*this != other); }

  std::string Time;
  std::string User;
};

// Suppresses the stamp lines of every CQ_ModStampedObject (nothing sets it).
extern std::uint8_t StampWritingSuppressed;
void SuppressStampWriting();

// An object with creation and modification stamps and condition names.
class CQ_ModStampedObject : public CQ_NamedObject {
 public:
  CQ_ModStampedObject();
  CQ_ModStampedObject* Clone() const override { return NewObject<CQ_ModStampedObject>(NameRef(), *this); }
  CQ_ModStampedObject* Create() const override { return NewObject<CQ_ModStampedObject>(NameRef()); }
  const char* GetClassName() const override { return "ModStampedObject"; }
  void GetClassToken() override;
  void Reset() override;
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;
  void WriteProperties(std::ostream& os, int depth) const override;
  // This class derives from CQ_NamedObject and not from CQ_Property, so it has no ExtractValue
  // hook and overrides Extract as a whole.
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  bool ReplaceRef(const std::string& oldName, const std::string& newName) override;

  virtual void StampCreatedAndModified();
  virtual void StampCreated();
  virtual void StampModified();
  // Returns a reference to the member, not a copy: it shows later stamping and is valid only as
  // long as this object exists.
  const CQ_ModStamp& GetCreated() const { return created; }
  const CQ_ModStamp& GetModified() const { return modified; }

  static std::uint16_t ClassToken;
  static std::uint16_t CreatedToken;
  static std::uint16_t ModifiedToken;
  static std::uint16_t ConditionsToken;

  // Named when written (Reset clears the members' names).
  mutable CQ_Flags conditions;
  // WriteProperties is const, yet the members get their names during writing, which is why they
  // are mutable. Writing thus changes the object, and two threads must not write the same one at
  // once without a lock.
  mutable CQ_ModStamp created;
  mutable CQ_ModStamp modified;
};

// Advances one token; false (after ReportUnexpectedEnd) when it was or
// becomes the end.
bool StepToken(TokenPos& current, TokenPos end, CQ_ParsableObject& object);

}  // namespace VGK
