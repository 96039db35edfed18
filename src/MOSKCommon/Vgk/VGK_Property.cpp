/*
 * Reads, writes, copies and resets the typed values of the project text, each written as a name
 * with its value in parentheses and a closing semicolon. CQ_Property::Extract moves one token
 * position through prefix, value and suffix; the value classes replace the middle step, while
 * WriteHeader and WriteFooter frame what WriteProperties puts out. The value readers clear their
 * value before they look at a token, so a failed read leaves the default or the parts read so far.
 * CQ_ModStampedObject picks one of three member properties by keyword and passes the tokens on to
 * it. GetClassToken has to run before CQ_bool knows its words or CQ_ModStampedObject its members,
 * because the static tokens start at 0.
 */
#include "MOSKCommon/Vgk/VGK_Property.h"

#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_TextUtil.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"
#include "platform/System.h"
#include "platform/Time.h"
#include "system/Log.h"

#include <cstdio>
#include <sstream>

namespace VGK {

// Each token is shared by all objects of its class, and 0 stands for "not registered yet". TypeAt
// also answers 0 at the end of a range, so code that compares a token type with one of the keyword
// tokens below first checks that the keyword token is not 0.
std::uint16_t CQ_Property::ClassToken = 0;
std::uint16_t CQ_UID::ClassToken = 0;
std::uint16_t CQ_Identifier::ClassToken = 0;
std::uint16_t CQ_float::ClassToken = 0;
std::uint16_t CQ_bool::ClassToken = 0;
std::uint16_t CQ_bool::TrueToken = 0;
std::uint16_t CQ_bool::FalseToken = 0;
std::uint16_t CQ_Int::ClassToken = 0;
std::uint16_t CQ_String::ClassToken = 0;
std::uint16_t CQ_Vector::ClassToken = 0;
std::uint16_t CQ_Variant::ClassToken = 0;
std::uint16_t CQ_List::ClassToken = 0;
std::uint16_t CQ_Flags::ClassToken = 0;
std::uint16_t CQ_ModStamp::ClassToken = 0;
std::uint16_t CQ_ModStampedObject::ClassToken = 0;
std::uint16_t CQ_ModStampedObject::CreatedToken = 0;
std::uint16_t CQ_ModStampedObject::ModifiedToken = 0;
std::uint16_t CQ_ModStampedObject::ConditionsToken = 0;

// One flag for the whole process. While it is nonzero, CQ_ModStampedObject::WriteProperties
// returns before it writes anything, so the conditions are left out along with the two stamps.
std::uint8_t StampWritingSuppressed = 0;
void SuppressStampWriting() { StampWritingSuppressed = 1; }

namespace {

// The type of the token at p, 0 at the end of the range.
std::uint16_t TypeAt(TokenPos p, TokenPos end) { return p < end ? GetTokenType(*p) : std::uint16_t{0}; }

// An optional "+" or "-" token before a number.
int ReadSign(TokenPos& p, TokenPos end) {
  // At most one sign is taken. For "- - 5" the second minus stays at p, and the caller then finds
  // no number there. Without a sign p does not move and the factor is 1.
  std::uint16_t t = TypeAt(p, end);
  if (t == kTokPlus) {
    ++p;
    return 1;
  }
  if (t == kTokMinus) {
    ++p;
    return -1;
  }
  return 1;
}

// Negates in unsigned arithmetic, where wrapping is defined. 5 becomes 0xFFFFFFFB, which is -5 as
// an int; the smallest int maps to itself, where a plain minus would overflow.
int SignedInt(int factor, CToken t) {
  int v = GetTokenInt(t);
  return factor < 0 ? static_cast<int>(0u - static_cast<unsigned>(v)) : v;
}

// Fills the class's static token on the first call and does nothing later, so any number of
// objects may call it. The cache must be the static of the object's own class, or two classes
// would share one token.
template <typename T>
void RegisterOwnClass(T& object, std::uint16_t& cache) {
  if (cache == 0) cache = ComputeClassToken(object);
}

void WriteNameSet(std::ostream& os, const std::set<std::string>& names) {
  bool first = true;
  for (const auto& n : names) {
    if (!first) os << ", ";
    os << n;
    first = false;
  }
}

// Names of a list go into its set in batches. The token table is sorted
// by text, so identifiers sorted by table index come in the set's own order
// and each lands at the end with one compare; the set checks every hint, so
// the order only decides the speed, never the contents.
class NameBatch {
 public:
  // Keeps a reference to the set, which must outlive the batch. Names still waiting reach the set
  // only through Flush, as there is no flush on destruction; whoever adds names has to call it on
  // every way out.
  explicit NameBatch(std::set<std::string>& names) : Names(names) {}
  NameBatch(const NameBatch&) = delete;
  NameBatch& operator=(const NameBatch&) = delete;

  void Add(CToken token) {
    // Makes room before storing: with a capacity of 32, the 33rd name first sends the 32 waiting
    // ones to the set, so the index below stays inside the array.
    if (Count == kCapacity) Flush();
    Indices[Count++] = token.Index;
  }
  void Flush() {
    // Insertion sort: lists are short.
    for (std::size_t i = 1; i < Count; ++i) {
      const std::uint16_t v = Indices[i];
      std::size_t j = i;
      for (; j > 0 && Indices[j - 1] > v; --j) Indices[j] = Indices[j - 1];
      Indices[j] = v;
    }
    for (std::size_t i = 0; i < Count; ++i) {
      // After sorting, equal indices are neighbours, so one look back finds a repeat: 7, 3, 7
      // becomes 3, 7, 7 and gives two insertions. A repeat that falls into a later batch is
      // dropped by the set itself.
      if (i > 0 && Indices[i] == Indices[i - 1]) continue;  // the same entry, the same text
      Names.emplace_hint(Names.end(), GetTokenText(CToken{Indices[i]}));
    }
    // Without this the next Add would append behind names already stored, and they would be sorted
    // and inserted again.
    Count = 0;
  }

 private:
  static constexpr std::size_t kCapacity = 32;
  std::set<std::string>& Names;
  std::uint16_t Indices[kCapacity];
  std::size_t Count = 0;
};

TokenPos ExtractNameSet(CQ_Property& self, std::set<std::string>& names, const TokenVector& tokens, TokenPos& current,
                        TokenPos end, const char* context) {
  // Reads identifiers separated by commas and needs at least one: an empty pair of parentheses is
  // reported, because the closing one is no identifier. Names read before an error are kept, since
  // the batch is flushed on that way out too.
  NameBatch batch(names);
  for (;;) {
    if (TypeAt(current, end) != kTokIdentifier) {
      batch.Flush();
      self.ReportError("idT", tokens, current, end, context);
      return current;
    }
    batch.Add(*current);
    ++current;
    if (current >= end || GetTokenType(*current) != kTokComma) break;
    ++current;
    // A comma as the last token of the range ends the list without a report. A comma followed by
    // some other token goes round again, and that token must be an identifier.
    if (current >= end) break;
  }
  batch.Flush();
  return current;
}

}  // namespace

// Moves to the next token and returns true only if there is one to read. From the last token,
// current becomes end and the result is false with a report, so after true the caller may
// dereference current without a further check.
bool StepToken(TokenPos& current, TokenPos end, CQ_ParsableObject& object) {
  if (current < end) {
    ++current;
    if (current < end) return true;
  }
  object.ReportUnexpectedEnd(end);
  return false;
}

// -------------------------------------------------------------- CQ_Property

void CQ_Property::GetClassToken() { RegisterOwnClass(*this, ClassToken); }

void CQ_Property::WriteHeader(std::ostream& os, int depth) const {
  WriteIndent(os, depth);
  os << NameRef() << "( ";
}

void CQ_Property::WriteFooter(std::ostream& os, int) const { os << " );" << "\n"; }

// Works on a copy of the position and stores it in current at the end, so current and the result
// agree. An error in the value does not stop the read: the suffix is still tried where the value
// left off. If the range runs out after the prefix or the value, the remaining steps are skipped
// without a report of their own.
TokenPos CQ_Property::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  if (current >= end) return end;
  TokenPos p = current;
  ExtractPrefix(tokens, p, end);
  if (p < end) ExtractValue(tokens, p, end, context);
  if (p < end) ExtractSuffix(tokens, p, end);
  current = p;
  return p;
}

// Steps past one token whether or not it is the parenthesis, so a wrong token is reported once and
// the value read starts behind it.
TokenPos CQ_Property::ExtractPrefix(const TokenVector& tokens, TokenPos& current, TokenPos end) {
  if (TypeAt(current, end) != kTokLParen) ReportError("(", tokens, current, end, "CQ_Property::ExtractPrefix");
  if (current < end) ++current;
  return current;
}

// Checks and passes two tokens in turn. For "( 5 );" the value read stops at the closing
// parenthesis, and this takes it and the semicolon, leaving current at whatever follows the
// property. At the end of the range both are reported and current stays put.
TokenPos CQ_Property::ExtractSuffix(const TokenVector& tokens, TokenPos& current, TokenPos end) {
  static const char* kContext = "CQ_Property::ExtractSuffix";
  if (TypeAt(current, end) != kTokRParen) ReportError(")", tokens, current, end, kContext);
  if (current < end) ++current;
  if (TypeAt(current, end) != kTokSemicolon) ReportError(";", tokens, current, end, kContext);
  if (current < end) ++current;
  return current;
}

TokenPos CQ_Property::ExtractValue(const TokenVector&, TokenPos& current, TokenPos, IContext*) { return current; }

// ------------------------------------------------------------------- CQ_UID

void CQ_UID::GetClassToken() { RegisterOwnClass(*this, ClassToken); }

void CQ_UID::Reset() {
  CQ_NamedObject::Reset();
  Address = CellAddress{};
}

// Takes over the value only if the source is of this class. For a null pointer, another class or
// the object itself nothing changes and the object is still returned, so the caller cannot tell
// from the result whether a copy took place. The other value classes here follow the same pattern.
CQ_NamedObject* CQ_UID::Assign(const CQ_NamedObject* source) {
  auto* s = dynamic_cast<const CQ_UID*>(source);
  if (s && s != this) Address = s->Address;
  return this;
}

void CQ_UID::WriteProperties(std::ostream& os, int) const { os << CellAddressToText(Address); }

TokenPos CQ_UID::ExtractValue(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext*) {
  static const char* kContext = "CQ_UID::ExtractValue";
  Address = CellAddress{};
  if (current >= end) return current;
  // The text order is table, column, row: "3:1:12" sets Table 3, Column 1 and Row 12. Each part
  // may carry its own sign. When a later part fails, the earlier ones keep what was read and the
  // rest stay as the cleared address has them.
  std::int32_t* parts[3] = {&Address.Table, &Address.Column, &Address.Row};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (TypeAt(current, end) != kTokColon) return ReportError(":", tokens, current, end, kContext);
      ++current;
    }
    int factor = ReadSign(current, end);
    if (TypeAt(current, end) != kTokInteger) return ReportError("NUMBER", tokens, current, end, kContext);
    *parts[i] = SignedInt(factor, *current);
    ++current;
  }
  return current;
}

// ------------------------------------------------------------ CQ_Identifier

void CQ_Identifier::GetClassToken() { RegisterOwnClass(*this, ClassToken); }

void CQ_Identifier::Reset() {
  CQ_NamedObject::Reset();
  Value.clear();
}

CQ_NamedObject* CQ_Identifier::Assign(const CQ_NamedObject* source) {
  auto* s = dynamic_cast<const CQ_Identifier*>(source);
  if (s && s != this) Value = s->Value;
  return this;
}

void CQ_Identifier::WriteProperties(std::ostream& os, int) const { os << Value; }

TokenPos CQ_Identifier::ExtractValue(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext*) {
  Value.clear();
  if (current >= end) return current;
  std::uint16_t t = GetTokenType(*current);
  // The parenthesis is left in place because ExtractSuffix expects to find it. Value stays empty
  // and no error is reported.
  if (t == kTokRParen) return current;  // the empty identifier
  if (t != kTokIdentifier) return ReportError("IDENTIFIER", tokens, current, end, "CQ_Identifier::ExtractValue");
  Value = GetTokenText(*current);
  return ++current;
}

// ----------------------------------------------------------------- CQ_float

void CQ_float::GetClassToken() { RegisterOwnClass(*this, ClassToken); }

void CQ_float::Reset() {
  CQ_NamedObject::Reset();
  Value = 0.0f;
}

CQ_NamedObject* CQ_float::Assign(const CQ_NamedObject* source) {
  auto* s = dynamic_cast<const CQ_float*>(source);
  if (s && s != this) Value = s->Value;
  return this;
}

void CQ_float::WriteProperties(std::ostream& os, int) const { os << FormatFloat(Value); }

TokenPos CQ_float::ExtractValue(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext*) {
  Value = 0.0f;
  if (current >= end) return current;
  // The sign is consumed before the number is checked, so on an error current stands behind the
  // sign. An integer is accepted as well: "-3" gives factor -1 times 3, which is -3.0. Integers
  // beyond 2^24 in size may be rounded to the nearest float.
  int factor = ReadSign(current, end);
  std::uint16_t t = TypeAt(current, end);
  if (t == kTokInteger) {
    Value = static_cast<float>(factor) * static_cast<float>(GetTokenInt(*current));
  } else if (t == kTokNumber) {
    Value = static_cast<float>(factor * GetTokenFloat(*current));
  } else {
    return ReportError("FLOAT oder INT", tokens, current, end, "CQ_float::ExtractValue");
  }
  return ++current;
}

// ------------------------------------------------------------------ CQ_bool

void CQ_bool::GetClassToken() {
  // One test covers all three tokens, as they are registered together. ExtractValue does not
  // recognise the words "true" and "false" until this has run.
  if (ClassToken != 0) return;
  ClassToken = ComputeClassToken(*this);
  RegisterKeywordWithAttributes(kAttrProperty, TrueToken, "true");
  RegisterKeywordWithAttributes(kAttrProperty, FalseToken, "false");
}

void CQ_bool::Reset() {
  CQ_NamedObject::Reset();
  Value = 0;
}

CQ_NamedObject* CQ_bool::Assign(const CQ_NamedObject* source) {
  auto* s = dynamic_cast<const CQ_bool*>(source);
  if (s && s != this) Value = s->Value;
  return this;
}

void CQ_bool::WriteProperties(std::ostream& os, int) const { os << (Value ? "true" : "false"); }

TokenPos CQ_bool::ExtractValue(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext*) {
  Value = 0;
  if (current >= end) return current;
  std::uint16_t t = GetTokenType(*current);
  if (TrueToken != 0 && t == TrueToken) {
    Value = 1;
    return ++current;
  }
  if (FalseToken != 0 && t == FalseToken) {
    Value = 0;
    return ++current;
  }
  // Numbers are accepted besides the two words, and any nonzero one counts as true: "-2" gives 1
  // and "0" gives 0. WriteProperties always puts out the word, so a value read as a number is
  // written back as "true" or "false".
  int factor = ReadSign(current, end);
  if (TypeAt(current, end) != kTokInteger) return ReportError("INTEGER", tokens, current, end, "CQ_bool::ExtractValue");
  Value = SignedInt(factor, *current) != 0 ? 1 : 0;
  return ++current;
}

// ------------------------------------------------------------------- CQ_Int

void CQ_Int::GetClassToken() { RegisterOwnClass(*this, ClassToken); }

void CQ_Int::Reset() {
  CQ_NamedObject::Reset();
  Value = 0;
}

CQ_NamedObject* CQ_Int::Assign(const CQ_NamedObject* source) {
  auto* s = dynamic_cast<const CQ_Int*>(source);
  if (s && s != this) Value = s->Value;
  return this;
}

void CQ_Int::WriteProperties(std::ostream& os, int) const { os << FormatInt(Value); }

TokenPos CQ_Int::ExtractValue(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext*) {
  Value = 0;
  if (current >= end) return current;
  // The sign is a token of its own, so "-7" arrives as a minus and the integer 7, and SignedInt
  // joins them. If no integer follows, Value remains 0.
  int factor = ReadSign(current, end);
  if (TypeAt(current, end) != kTokInteger) return ReportError("INTEGER", tokens, current, end, "CQ_Int::ExtractValue");
  Value = SignedInt(factor, *current);
  return ++current;
}

// ---------------------------------------------------------------- CQ_String

void CQ_String::GetClassToken() { RegisterOwnClass(*this, ClassToken); }

void CQ_String::Reset() {
  CQ_NamedObject::Reset();
  Value.clear();
}

CQ_NamedObject* CQ_String::Assign(const CQ_NamedObject* source) {
  auto* s = dynamic_cast<const CQ_String*>(source);
  if (s && s != this) Value = s->Value;
  return this;
}

// Escaping keeps quotes inside the text from ending the literal early.
void CQ_String::WriteProperties(std::ostream& os, int) const { os << "\"" << EscapeString(Value) << "\""; }

TokenPos CQ_String::ExtractValue(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext*) {
  Value.clear();
  if (current >= end) return current;
  if (GetTokenType(*current) != kTokString) return ReportError("string", tokens, current, end, "CQ_String::ExtractValue");
  Value = GetTokenText(*current);
  return ++current;
}

// ---------------------------------------------------------------- CQ_Vector

void CQ_Vector::GetClassToken() { RegisterOwnClass(*this, ClassToken); }

void CQ_Vector::Reset() {
  CQ_NamedObject::Reset();
  X = Y = Z = 0.0f;
}

CQ_NamedObject* CQ_Vector::Assign(const CQ_NamedObject* source) {
  auto* s = dynamic_cast<const CQ_Vector*>(source);
  if (s && s != this) {
    X = s->X;
    Y = s->Y;
    Z = s->Z;
  }
  return this;
}

void CQ_Vector::WriteProperties(std::ostream& os, int) const {
  os << FormatFloat(X) << ", " << FormatFloat(Y) << ", " << FormatFloat(Z);
}

bool CQ_Vector::ExtractComponent(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context,
                                 float& out) {
  // Reads one component, either a number or the address of a data cell whose content is taken
  // instead. Addresses are tried only with a context; without one the tokens must form a number.
  // The address branch does not move current itself, so it depends on ParseCellAddressTokens
  // leaving it behind the address.
  CellAddress address;
  if (context && ParseCellAddressTokens(current, end, address)) {
    auto* script = dynamic_cast<CScriptContext*>(context);
    if (!script) {
      LogStyled(kStyleGeneral, Describe() + " Habe keinen Kontext!\n");
      // True means that the tokens were used up, not that a cell was found. The component then
      // keeps the 0 set by ExtractValue, and the remaining components are still read.
      return true;
    }
    ICellSource* source = nullptr;
    // The first object in the context that offers cells is used, so the order of Objects decides
    // when there are several. Null entries are harmless to the cast, which yields null for them.
    for (CQ_NamedObject* o : script->Objects) {
      source = dynamic_cast<ICellSource*>(o);
      if (source) break;
    }
    if (!source) return true;
    // GetCellAt takes the row before the column, the reverse of the order in which CQ_UID reads an
    // address.
    CNDVariant& cell = source->GetCellAt(address.Table, address.Row, address.Column);
    if (IsEmptyVariant(&cell)) {
      std::ostringstream uid;
      // The temporary CQ_UID serves only to print the address in the log line. After logging, the
      // cell still goes through the switch below, where a type other than float, int or text gives
      // 0.
      WriteObjectText(CQ_UID("Mich_gibt_es_nicht", address), uid, 0);
      LogStyled(kStyleGeneral, Describe() + " CNDVariant& var ist nicht vorhanden (habe uid " + uid.str() + ")\n");
    }
    switch (cell.Type) {
      case kVariantFloat: out = cell.Payload.Float; break;
      case kVariantInt: out = static_cast<float>(cell.Payload.Int); break;
      case kVariantText: out = static_cast<float>(TextToDouble(cell.Payload.Text)); break;
      default: out = 0.0f; break;
    }
    return true;
  }
  int factor = ReadSign(current, end);
  std::uint16_t t = TypeAt(current, end);
  if (t == kTokInteger) {
    out = static_cast<float>(factor) * static_cast<float>(GetTokenInt(*current));
  } else if (t == kTokNumber) {
    out = static_cast<float>(factor * GetTokenFloat(*current));
  } else {
    ReportError("NUMBER", tokens, current, end, "CQ_Vector::ExtractValue/extract_component");
    return false;
  }
  ++current;
  return true;
}

TokenPos CQ_Vector::ExtractValue(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  static const char* kContext = "CQ_Vector::ExtractValue";
  X = Y = Z = 0.0f;
  if (current >= end) return current;
  // A vector may stop at the end of the range after one or two components, and the others stay 0.
  // If tokens remain, a comma must come next: "1, 2" followed by a closing parenthesis sets X and
  // Y and is then reported for the missing comma.
  if (!ExtractComponent(tokens, current, end, context, X) || current >= end) return current;
  if (GetTokenType(*current) != kTokComma) return ReportError(",", tokens, current, end, kContext);
  ++current;
  if (!ExtractComponent(tokens, current, end, context, Y) || current >= end) return current;
  if (GetTokenType(*current) != kTokComma) return ReportError(",", tokens, current, end, kContext);
  ++current;
  ExtractComponent(tokens, current, end, context, Z);
  return current;
}

// --------------------------------------------------------------- CQ_Variant

void CQ_Variant::GetClassToken() { RegisterOwnClass(*this, ClassToken); }

void CQ_Variant::Reset() {
  CQ_NamedObject::Reset();
  SetVariantInt(Value, 0);
}

CQ_NamedObject* CQ_Variant::Assign(const CQ_NamedObject* source) {
  auto* s = dynamic_cast<const CQ_Variant*>(source);
  // AssignVariant takes the source first and the target second; swapped, it would aim at the const
  // source.
  if (s && s != this) AssignVariant(s->Value, Value);
  return this;
}

void CQ_Variant::WriteProperties(std::ostream& os, int) const {
  // Text is always quoted so that its type survives a round trip: the text 5 is written as "5" and
  // read back as a string, while the int 5 is written bare. A null text pointer is written as an
  // empty string.
  if (Value.Type == kVariantText) {
    const char* t = Value.Payload.Text;
    os << "\"" << EscapeString(t ? t : "") << "\"";
  } else if (const char* t = VariantToText(Value)) {
    os << t;
  }
}

TokenPos CQ_Variant::ExtractValue(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext*) {
  SetVariantInt(Value, 0);
  if (current >= end) return current;
  std::uint16_t t = GetTokenType(*current);
  if (t == kTokString) {
    SetVariantString(Value, GetTokenText(*current));
    return ++current;
  }
  if (t == kTokInteger || t == kTokNumber || t == kTokPlus || t == kTokMinus) {
    int factor = 1;
    if (t == kTokPlus || t == kTokMinus) {
      // Checked before the sign is consumed, because the token behind it is dereferenced without
      // another range check.
      if (current + 1 >= end) {
        current = ReportUnexpectedEnd(end);
        return current;
      }
      factor = ReadSign(current, end);
    }
    // The kind of number token decides the variant's type: "-4" is stored as the int -4 and "-4.0"
    // as a float. This differs from CQ_float, which turns both into a float.
    std::uint16_t n = GetTokenType(*current);
    if (n == kTokInteger) {
      SetVariantInt(Value, SignedInt(factor, *current));
      return ++current;
    }
    if (n == kTokNumber) {
      SetVariantFloat(Value, static_cast<float>(factor * GetTokenFloat(*current)));
      return ++current;
    }
    return current;  // a sign before something else: int 0, no report
  }
  return ReportError("Variant (int, float oder string) ", tokens, current, end, "CQ_Variant::ExtractValue");
}

// ------------------------------------------------------------------ CQ_List

void CQ_List::GetClassToken() { RegisterOwnClass(*this, ClassToken); }

void CQ_List::Reset() {
  CQ_NamedObject::Reset();
  Names.clear();
}

// Puts the class name before the object name, where the header of CQ_Property writes the name
// alone.
void CQ_List::WriteHeader(std::ostream& os, int depth) const {
  WriteIndent(os, depth);
  os << GetClassName() << " " << NameRef() << "( ";
}

void CQ_List::WriteProperties(std::ostream& os, int) const { WriteNameSet(os, Names); }

TokenPos CQ_List::ExtractValue(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext*) {
  Names.clear();
  if (current >= end) return current;
  return ExtractNameSet(*this, Names, tokens, current, end, "CQ_List::ExtractValue");
}

// Returns whether the old name was in the list. If the new name is there already, the set merges
// them: replacing a by b in {a, b} leaves {b} and still returns true.
bool CQ_List::ReplaceRef(const std::string& oldName, const std::string& newName) {
  if (!Names.erase(oldName)) return false;
  Names.insert(newName);
  return true;
}

TokenPos CQ_List::ExtractMembers(const TokenVector& tokens, TokenPos& current, TokenPos end,
                                 const std::map<std::string, CQ_NamedObject*>& objects, IContext* context) {
  for (const auto& name : Names) {
    auto it = objects.find(name);
    if (it == objects.end() || !it->second) continue;
    // Each member starts from the same position with its own copy, so one run of tokens is applied
    // to all objects in the list. Sharing current would give the second member only what the first
    // had left over. Names without an object are passed over.
    TokenPos p = current;
    it->second->Extract(tokens, p, end, context);
  }
  // The whole range counts as used, however far the members read, and also when no name matched.
  current = end;
  return end;
}

// ----------------------------------------------------------------- CQ_Flags

void CQ_Flags::GetClassToken() { RegisterOwnClass(*this, ClassToken); }

void CQ_Flags::Reset() {
  CQ_NamedObject::Reset();
  Names.clear();
}

CQ_NamedObject* CQ_Flags::Assign(const CQ_NamedObject* source) {
  auto* s = dynamic_cast<const CQ_Flags*>(source);
  if (s && s != this) Names = s->Names;
  return this;
}

void CQ_Flags::WriteProperties(std::ostream& os, int) const { WriteNameSet(os, Names); }

TokenPos CQ_Flags::ExtractValue(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext*) {
  Names.clear();
  if (current >= end) return current;
  return ExtractNameSet(*this, Names, tokens, current, end, "CQ_Flags::ExtractValue");
}

bool CQ_Flags::ReplaceRef(const std::string& oldName, const std::string& newName) {
  if (!Names.erase(oldName)) return false;
  Names.insert(newName);
  return true;
}

// -------------------------------------------------------------- CQ_ModStamp

void CQ_ModStamp::GetClassToken() { RegisterOwnClass(*this, ClassToken); }

void CQ_ModStamp::Reset() {
  CQ_NamedObject::Reset();
  Time.clear();
  User.clear();
}

CQ_NamedObject* CQ_ModStamp::Assign(const CQ_NamedObject* source) {
  auto* s = dynamic_cast<const CQ_ModStamp*>(source);
  if (s && s != this) {
    Time = s->Time;
    User = s->User;
  }
  return this;
}

void CQ_ModStamp::WriteProperties(std::ostream& os, int) const {
  os << "\"" << EscapeString(Time) << "\", \"" << EscapeString(User) << "\"";
}

TokenPos CQ_ModStamp::ExtractValue(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext*) {
  static const char* kContext = "CQ_ModStamp::ExtractValue";
  Time.clear();
  User.clear();
  if (current >= end) return current;
  // Errors do not end this read, so one bad part does not cost the other. A token that is no
  // string is reported and skipped, and its field stays empty. A missing comma is reported without
  // a step, because the token there may already be the user string.
  if (TypeAt(current, end) == kTokString) Time = GetTokenText(*current);
  else ReportError("string", tokens, current, end, kContext);
  if (current < end) ++current;
  if (TypeAt(current, end) == kTokComma) ++current;
  else ReportError(",", tokens, current, end, kContext);
  if (TypeAt(current, end) == kTokString) User = GetTokenText(*current);
  else ReportError("string", tokens, current, end, kContext);
  if (current < end) ++current;
  return current;
}

void CQ_ModStamp::Stamp() {
  StampTime();
  StampUser();
}

void CQ_ModStamp::StampTime() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char buf[64];
  // Local time as day.month.year and the time of day. The width of 2 is a minimum: day 7 and month
  // 3 give "07.03", while a year is written with all its digits. With the day in front, comparing
  // two such texts does not compare their times.
  std::snprintf(buf, sizeof buf, "%02u.%02u.%02u %02u:%02u:%02u", static_cast<unsigned>(t.wDay),
                static_cast<unsigned>(t.wMonth), static_cast<unsigned>(t.wYear), static_cast<unsigned>(t.wHour),
                static_cast<unsigned>(t.wMinute), static_cast<unsigned>(t.wSecond));
  Time = buf;
}

void CQ_ModStamp::StampUser() {
  char buf[260] = {};
  // GetUserNameA takes the size of the buffer through this variable and writes the length back, so
  // it must be set before the call.
  DWORD size = sizeof buf;
  if (GetUserNameA(buf, &size)) {
    buf[sizeof buf - 1] = '\0';
    User = buf;
  } else {
    // An old name must not stay beside a new time, so on failure the stamp has a time and no user.
    User.clear();
  }
}

// ------------------------------------------------------ CQ_ModStampedObject

CQ_ModStampedObject::CQ_ModStampedObject() {
  // These names are the keywords of the members in the text: WriteHeader prints them, and Extract
  // knows the members by the tokens registered for the same words.
  conditions.SetName("conditions");
  created.SetName("created");
  modified.SetName("modified");
}

void CQ_ModStampedObject::GetClassToken() {
  if (ClassToken != 0) return;
  ClassToken = ComputeClassToken(*this);
  RegisterKeywordWithAttributes(kAttrProperty, CreatedToken, "created");
  RegisterKeywordWithAttributes(kAttrProperty, ModifiedToken, "modified");
  RegisterKeywordWithAttributes(kAttrProperty, ConditionsToken, "conditions");
}

void CQ_ModStampedObject::Reset() {
  created.Time.clear();
  created.User.clear();
  modified.Time.clear();
  modified.User.clear();
  conditions.Reset();
  CQ_NamedObject::Reset();
}

CQ_NamedObject* CQ_ModStampedObject::Assign(const CQ_NamedObject* source) {
  auto* s = dynamic_cast<const CQ_ModStampedObject*>(source);
  if (s && s != this) {
    created.Assign(&s->created);
    modified.Assign(&s->modified);
    conditions.Assign(&s->conditions);
  }
  return this;
}

void CQ_ModStampedObject::WriteProperties(std::ostream& os, int depth) const {
  // The names are set again just before writing, whatever has been assigned to the members since
  // construction. A member under another name would be written with a keyword that Extract does
  // not match to it.
  created.SetName("created");
  modified.SetName("modified");
  conditions.SetName("conditions");
  if (StampWritingSuppressed) return;
  if (!created.IsEmpty()) WriteObjectText(created, os, depth + 1);
  if (!modified.IsEmpty()) WriteObjectText(modified, os, depth + 1);
  // An empty name set is left out because the readers of name sets expect at least one identifier
  // and would report an empty pair of parentheses.
  if (!conditions.Names.empty()) WriteObjectText(conditions, os, depth + 1);
}

// Handles one member per call, chosen by the keyword at current; other tokens go to the base
// class. In the member case current itself is not moved, so the caller has to continue from the
// returned position.
TokenPos CQ_ModStampedObject::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  if (current >= end) return end;
  std::uint16_t t = GetTokenType(*current);
  CQ_Property* member = nullptr;
  if (CreatedToken != 0 && t == CreatedToken) member = &created;
  else if (ModifiedToken != 0 && t == ModifiedToken) member = &modified;
  else if (ConditionsToken != 0 && t == ConditionsToken) member = &conditions;
  if (!member) return CQ_NamedObject::Extract(tokens, current, end, context);
  // Skips the keyword, since the member's prefix step expects the opening parenthesis. If the
  // keyword was the last token, the member's Extract returns end at once and leaves the member
  // unchanged.
  TokenPos p = current + 1;
  return member->Extract(tokens, p, end, context);
}

// Only the conditions hold names of other objects; the stamps hold plain text and are not touched
// by a rename.
bool CQ_ModStampedObject::ReplaceRef(const std::string& oldName, const std::string& newName) {
  return conditions.ReplaceRef(oldName, newName);
}

void CQ_ModStampedObject::StampCreated() { created.Stamp(); }

void CQ_ModStampedObject::StampModified() {
  // A first stamp makes both from one reading of the clock: read twice, a
  // second could tick between them and a new object look changed after it
  // was made.
  if (created.IsEmpty()) {
    StampCreated();
    modified = created;
    return;
  }
  modified.Stamp();
}

void CQ_ModStampedObject::StampCreatedAndModified() {
  StampCreated();
  StampModified();
}

}  // namespace VGK
