/*
 * Keeps the contents of a front end project: objects owned by name, two trees of names that give
 * their order and nesting, the settings and the list of open dialogs. A read turns text into
 * tokens, then Extract takes one statement after another and fills the object map, the trees or a
 * setting; WriteProperties puts the same parts out again as text. Objects and trees are joined by
 * name only, so rename and delete have to change both. The project's own name is the root key of
 * both trees and must be set before they are read. GetClassToken has to run before a read, because
 * reading compares token types that it registers.
 */
#include "MOSKCommon/Vgk/VGK_Project.h"

#include "MOSKCommon/Vgk/VGK_ElementIO.h"
#include "MOSKCommon/Vgk/VGK_Folder.h"
#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_Property.h"
#include "MOSKCommon/Vgk/VGK_Ressource.h"
#include "MOSKCommon/Vgk/VGK_TextUtil.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"
#include "system/Log.h"

#include <algorithm>

namespace VGK {

std::uint16_t CQ_Project::ClassToken = 0;
// Token types of the project's keywords, in the order of the enum below. Extract uses the index of
// a match as the enum value.
std::uint16_t CQ_Project::Words[21] = {};

using namespace elementio;

namespace {

// Indices into ProjectKeywordSpecs().
enum {
  // The order must match ProjectKeywordSpecs(), since a position found in Words is used directly
  // as one of these values. Another keyword also needs a larger Words array and a larger loop
  // bound in Extract.
  kRessourcenPfad, kRessourceHierarchie, kStartDialog, kAufloesung, kDatensetPfad, kMausObjekt, kStdTable,
  kHierarchie, kFullscreen, kEnableLogging, kEnableDebugKeys, kEnableMouse, kMapEvent, kResolution,
  kPCResolution, kMultiDisplayFlag, kWideScreenFlag, kDisplaySize4x3, kDisplayOffset4x3, kDisplaySize16x9,
  kDisplayOffset16x9
};

// A list that lives as long as the program, so that GetHierarchyChildren can return a reference
// for a name without a node.
const std::vector<std::string>& NoNames() {
  static const std::vector<std::string> empty;
  return empty;
}

// Looks a node up without creating one; map[name] would enter an empty node for an unknown name.
const HierarchyNode* FindNode(const HierarchyMap& map, const std::string& name) {
  auto it = map.find(name);
  return it == map.end() ? nullptr : &it->second;
}

// The path holds only the ancestors of the place a walk has reached, so this detects cycles. A
// name met again on another branch does not count.
bool OnPath(const std::vector<std::string>& path, const std::string& name) {
  return std::find(path.begin(), path.end(), name) != path.end();
}

// Gives the three numbers without parentheses, which the caller adds: category 3, code 7, state 1
// becomes "3,7,1".
std::string CodeText(const EventCode& c) {
  return FormatInt(c.Category) + "," + FormatInt(c.Code) + "," + FormatInt(c.State);
}

// A hierarchy read from a file may hold cycles ("A" then ":A"); walks that
// follow parents stop after this many steps.
constexpr int kWalkLimit = 100000;

}  // namespace

// ------------------------------------------------------------ construction

CQ_Project::CQ_Project() {
  // The name is also the root key under which the hierarchies are entered and looked up.
  SetName("Projekt");
  DataSet.SetParent(this);
}

// The base and the data set are copied first, then the plain settings, then the objects as clones.
// CopyObjectsFrom comes last and sets the parents to this project.
CQ_Project::CQ_Project(const CQ_Project& other) : CQ_ScriptOwner(other), DataSet(other.DataSet) {
  CopyParts(other);
  CopyObjectsFrom(other);
}

CQ_Project& CQ_Project::operator=(const CQ_Project& other) {
  // Needed before Reset: on self-assignment it would delete the very objects that are to be
  // copied.
  if (this == &other) return *this;
  Reset();
  CQ_ScriptOwner::operator=(other);
  DataSet = other.DataSet;
  CopyParts(other);
  CopyObjectsFrom(other);
  return *this;
}

// The objects (cloned and owned by this project), the hierarchies and the ids.
void CQ_Project::CopyObjectsFrom(const CQ_Project& other) {
  for (const auto& [name, object] : other.Objects) {
    // Empty entries and failed clones are left out, while the hierarchies are copied whole. A name
    // can therefore stand in a tree without an object; WriteObjectsBelow and
    // CollectHierarchyDescendants pass over such names.
    if (!object) continue;
    CQ_NamedObject* clone = object->Clone();
    if (!clone) continue;
    clone->SetParent(this);
    Objects[name] = clone;
  }
  Hierarchie = other.Hierarchie;
  RessourceHierarchie = other.RessourceHierarchie;
  UsedIDs = other.UsedIDs;
  // The data set came from another project, so its parent is set again to the project that now
  // holds it.
  DataSet.SetParent(this);
}

CQ_Project::~CQ_Project() { DeleteObjects(); }

// The plain values shared by the copy constructor and the assignment operator. Assign carries the
// same set and Reset gives each its default, so a new setting belongs in all three.
void CQ_Project::CopyParts(const CQ_Project& other) {
  Display = other.Display;
  MapEvent = other.MapEvent;
  OpenDialogs = other.OpenDialogs;
  StartDialog = other.StartDialog;
  RessourcenPfad = other.RessourcenPfad;
  DatensetPfad = other.DatensetPfad;
  MausObjekt = other.MausObjekt;
  stdTable = other.stdTable;
  Fullscreen = other.Fullscreen;
  EnableLogging = other.EnableLogging;
  EnableDebugKeys = other.EnableDebugKeys;
  EnableMouse = other.EnableMouse;
  ProjectFilePath = other.ProjectFilePath;
  CurrentDialog = other.CurrentDialog;
}

// Deletes the owned objects and leaves the hierarchies alone; a caller that lives on has to clear
// those itself, as Reset does.
void CQ_Project::DeleteObjects() {
  for (auto& [name, object] : Objects) delete object;
  Objects.clear();
}

// Returns to an empty project. As ReadFromText starts here, these values are also what a project
// gets when its text leaves a keyword out: logging and debug keys on, fullscreen and mouse off.
void CQ_Project::Reset() {
  DeleteObjects();
  Hierarchie.clear();
  RessourceHierarchie.clear();
  StartDialog.clear();
  CurrentDialog.clear();
  OpenDialogs.clear();
  RessourcenPfad.clear();
  ProjectFilePath.clear();
  DatensetPfad.clear();
  DataSet.Reset();
  DataSet.SetParent(this);
  MausObjekt.clear();
  stdTable = CellAddress{};
  UsedIDs.clear();
  Fullscreen = 0;
  EnableLogging = 1;
  EnableDebugKeys = 1;
  EnableMouse = 0;
  MapEvent.clear();
  Display = DisplaySettings{};
  CQ_ScriptOwner::Reset();
}

// Fills ClassToken and Words. While ClassToken is 0, ReadFromTokens refuses to read.
void CQ_Project::GetClassToken() { RegisterClassKeywords(*this, ClassToken, ProjectKeywordSpecs(), Words); }

// Takes over the settings only; objects, hierarchies, used ids and the data set stay as they are.
// A source of another class, a null one or the project itself changes nothing.
CQ_NamedObject* CQ_Project::Assign(const CQ_NamedObject* source) {
  auto* s = dynamic_cast<const CQ_Project*>(source);
  if (!s || s == this) return this;
  StartDialog = s->StartDialog;
  CurrentDialog = s->CurrentDialog;
  OpenDialogs = s->OpenDialogs;
  RessourcenPfad = s->RessourcenPfad;
  ProjectFilePath = s->ProjectFilePath;
  DatensetPfad = s->DatensetPfad;
  MausObjekt = s->MausObjekt;
  stdTable = s->stdTable;
  MapEvent = s->MapEvent;
  Fullscreen = s->Fullscreen;
  EnableLogging = s->EnableLogging;
  EnableDebugKeys = s->EnableDebugKeys;
  EnableMouse = s->EnableMouse;
  Display = s->Display;
  return this;
}

// ----------------------------------------------------------------- writing

void CQ_Project::WriteObjectsBelow(std::ostream& os, int level, const HierarchyMap& map, const std::string& name,
                                   bool markDialogs, std::vector<std::string>& path) const {
  // Writes the objects below a name depth first, each followed by its own descendants, all at the
  // same indentation. The nesting is not visible here; it is carried by the hierarchy blocks
  // written later.
  const HierarchyNode* node = FindNode(map, name);
  if (!node) return;
  path.push_back(name);
  for (const std::string& child : node->Children) {
    auto it = Objects.find(child);
    // A child without an object or node is skipped together with what lies below it. The path test
    // ends the recursion when a child is its own ancestor.
    if (it == Objects.end() || !it->second || !FindNode(map, child) || OnPath(path, child)) continue;
    if (markDialogs && dynamic_cast<const CQ_Dialog*>(it->second)) {
      WriteIndent(os, level);
      os << "// ------------------------------\n";
    }
    WriteObjectText(*it->second, os, level);
    WriteObjectsBelow(os, level, map, child, markDialogs, path);
  }
  // Taking the name off again keeps the path to ancestors only, so siblings are not mistaken for a
  // cycle.
  path.pop_back();
}

void CQ_Project::WriteHierarchyLines(std::ostream& os, int level, const HierarchyMap& map, const std::string& name,
                                     int depth, std::vector<std::string>& path) const {
  const HierarchyNode* node = FindNode(map, name);
  if (!node) return;
  path.push_back(name);
  for (const std::string& child : node->Children) {
    if (!FindNode(map, child) || OnPath(path, child)) continue;
    WriteIndent(os, level + 1);
    // The number of colons is the depth below the root's children. With A below the root, B below
    // A and C below B, the lines are "A", ":B" and "::C", which is the form ExtractHierarchy reads
    // back.
    os << std::string(static_cast<std::size_t>(depth), ':') << child << "\n";
    WriteHierarchyLines(os, level, map, child, depth + 1, path);
  }
  path.pop_back();
}

void CQ_Project::WriteProperties(std::ostream& os, int depth) const {
  ScopedTimer timer("CQ_Project::WriteProperties (gesamt)");
  CQ_ScriptOwner::WriteProperties(os, depth);
  // A missing root node writes as an empty one.
  const int L = depth + 1;
  std::vector<std::string> path;

  WriteIndent(os, L);
  os << "// ------------------------------------------\n";
  WriteIndent(os, L);
  os << "// Dialoge/Elemente\n";
  WriteIndent(os, L);
  os << "// ------------------------------------------\n";
  // The objects have to come before the hierarchy blocks in the text, because ExtractHierarchy
  // accepts only names that are already in Objects.
  WriteObjectsBelow(os, L, Hierarchie, NameRef(), true, path);

  WriteIndent(os, L);
  os << "// -----------------------------------------\n";
  WriteIndent(os, L);
  os << "// Ressourcen\n";
  WriteIndent(os, L);
  os << "// -----------------------------------------\n";
  WriteObjectsBelow(os, L, RessourceHierarchie, NameRef(), false, path);

  WriteIndent(os, L);
  os << "// Die Dialog/Element-Hierarchie\n";
  WriteIndent(os, L);
  os << "Hierarchie" << "\n";
  WriteIndent(os, L);
  os << "{\n";
  WriteHierarchyLines(os, L, Hierarchie, NameRef(), 0, path);
  WriteIndent(os, L);
  os << "}\n\n";

  WriteIndent(os, L);
  os << "// Die Ressourcen-Hierarchie\n";
  WriteIndent(os, L);
  os << "RessourceHierarchie" << "\n";
  WriteIndent(os, L);
  os << "{\n";
  WriteHierarchyLines(os, L, RessourceHierarchie, NameRef(), 0, path);
  WriteIndent(os, L);
  os << "}\n\n";

  // Empty values of these three are left out; a later read then keeps the empty string that Reset
  // has set. The table address and the mouse object are written in either case.
  if (!StartDialog.empty()) WriteObjectText(CQ_Identifier("StartDialog", StartDialog), os, L);
  if (!RessourcenPfad.empty()) WriteObjectText(CQ_String("RessourcenPfad", RessourcenPfad), os, L);
  if (!DatensetPfad.empty()) WriteObjectText(CQ_String("DatensetPfad", DatensetPfad), os, L);
  WriteObjectText(CQ_UID("stdTable", stdTable), os, L);
  WriteObjectText(CQ_Identifier("MausObjekt", MausObjekt), os, L);
  WriteBool(os, depth, "Fullscreen", Fullscreen != 0);
  WriteBool(os, depth, "EnableLogging", EnableLogging != 0);
  WriteBool(os, depth, "EnableDebugKeys", EnableDebugKeys != 0);
  WriteBool(os, depth, "EnableMouse", EnableMouse != 0);
  WriteVector(os, depth, "Resolution", Display.Resolution);
  WriteVector(os, depth, "PCResolution", Display.PCResolution);
  WriteBool(os, depth, "MultiDisplayFlag", Display.MultiDisplayFlag != 0);
  WriteBool(os, depth, "WideScreenFlag", Display.WideScreenFlag != 0);
  WriteVector(os, depth, "DisplaySize4x3", Display.DisplaySize4x3);
  WriteVector(os, depth, "DisplayOffset4x3", Display.DisplayOffset4x3);
  WriteVector(os, depth, "DisplaySize16x9", Display.DisplaySize16x9);
  WriteVector(os, depth, "DisplayOffset16x9", Display.DisplayOffset16x9);

  // One line for each mapping, for example "MapEvent((3,7,1),(0,2,0));", the form that
  // ExtractMapEvent takes apart.
  for (const auto& [key, value] : MapEvent) {
    WriteIndent(os, L);
    os << "MapEvent" << "((" << CodeText(key) << "),(" << CodeText(value) << "));\n";
  }
}

bool CQ_Project::WriteToStream(std::ostream& os) const {
  WriteHeader(os, 0);
  WriteProperties(os, 0);
  WriteFooter(os, 0);
  return true;
}

// ----------------------------------------------------------------- reading

bool CQ_Project::ReadFromText(const std::string& text) {
  // A text replaces the whole project. ReadFromTokens does not reset by itself, so a direct call
  // adds to what is already there.
  Reset();
  CQ_Tokenizer tokenizer(1);
  TokenVector tokens;
  tokenizer.Tokenize(text, tokens);
  return ReadFromTokens(tokens);
}

bool CQ_Project::ReadFromTokens(const TokenVector& tokens) {
  // Without a registered class word the project cannot be found in the tokens. The ids are rebuilt
  // on the failing paths too, so that UsedIDs matches whatever the project holds.
  if (tokens.empty() || ClassToken == 0) {
    RebuildUsedIDs();
    return false;
  }
  TokenPos p = tokens.data();
  TokenPos end = tokens.data() + tokens.size();
  p = FindTokenOfType(p, end, ClassToken);
  if (p >= end) {
    RebuildUsedIDs();
    return false;
  }
  ++p;
  std::string name;
  if (p < end && GetTokenType(*p) == kTokIdentifier) {
    name = GetTokenText(*p);
    ++p;
  } else {
    const char* t = p < end ? GetTokenText(*p) : "";
    int type = p < end ? GetTokenType(*p) : 0;
    // A missing name is logged but does not stop the read; the project goes on with an empty name.
    LogObjects(std::string("class VGK::CQ_") + GetClassName() + ": identifier expected instead of '" + t + "', type " +
               FormatInt(type) + "\n");
  }
  // Must happen before the block is read: ExtractHierarchy uses the current name as the root of
  // both trees, and a later change would leave them under the old key.
  SetName(name);
  auto [inner, closer] = FindMatchingBraces(p, end);
  if (inner < closer) ExtractUntilEnd(*this, tokens, inner, closer, nullptr);
  // Only now are all names known. AllocateID relies on this set to hand out numbers that are not
  // in use.
  RebuildUsedIDs();
  return true;
}

// Lists the same twelve classes for which Extract creates an object, so the two have to be kept in
// step. The token types are assigned at run time, which rules out a switch.
bool CQ_Project::IsObjectClassWord(std::uint16_t t) {
  for (std::uint16_t word : {CQ_Dialog::ClassToken, CQ_Box::ClassToken, CQ_Line::ClassToken, CQ_Image::ClassToken,
                             CQ_Text::ClassToken, CQ_Slider::ClassToken, CQ_VideoBox::ClassToken,
                             CQ_Folder::ClassToken, CQ_Bitmap::ClassToken, CQ_Font::ClassToken,
                             CQ_Sound::ClassToken, CQ_Video::ClassToken}) {
    if (Is(t, word)) return true;
  }
  return false;
}

// Reads one statement at current and returns the position behind it. Project keywords are tried
// first, then the class words of objects, and what is left goes to the base class.
TokenPos CQ_Project::Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) {
  if (current >= end) return end;
  const std::uint16_t t = GetTokenType(*current);

  // Token types are known only at run time, so the keyword is searched for and its index drives
  // the switch. -1 means that the token is no project keyword.
  int word = -1;
  for (int i = 0; i < 21; ++i) {
    if (Is(t, Words[i])) {
      word = i;
      break;
    }
  }
  // The cases below only choose the destination; the reading itself is done once behind the
  // switch.
  ElementTriple* vector = nullptr;
  std::uint8_t* flag = nullptr;
  switch (word) {
    case kStartDialog: return ReadIdentifier(tokens, current, end, context, StartDialog);
    case kMausObjekt: return ReadIdentifier(tokens, current, end, context, MausObjekt);
    case kRessourcenPfad: return ReadString(tokens, current, end, context, RessourcenPfad);
    case kDatensetPfad: return ReadString(tokens, current, end, context, DatensetPfad);
    case kStdTable: return ReadUID(tokens, current, end, context, stdTable);
    // Two keywords fill the same setting. When a text has both, the later one wins, and writing
    // uses "Resolution" only.
    case kAufloesung:
    case kResolution: vector = &Display.Resolution; break;
    case kPCResolution: vector = &Display.PCResolution; break;
    case kDisplaySize4x3: vector = &Display.DisplaySize4x3; break;
    case kDisplayOffset4x3: vector = &Display.DisplayOffset4x3; break;
    case kDisplaySize16x9: vector = &Display.DisplaySize16x9; break;
    case kDisplayOffset16x9: vector = &Display.DisplayOffset16x9; break;
    case kMultiDisplayFlag: flag = &Display.MultiDisplayFlag; break;
    case kWideScreenFlag: flag = &Display.WideScreenFlag; break;
    case kFullscreen: flag = &Fullscreen; break;
    case kEnableLogging: flag = &EnableLogging; break;
    case kEnableDebugKeys: flag = &EnableDebugKeys; break;
    case kEnableMouse: flag = &EnableMouse; break;
    case kHierarchie: return ExtractHierarchy(Hierarchie, tokens, current, end);
    case kRessourceHierarchie: return ExtractHierarchy(RessourceHierarchie, tokens, current, end);
    case kMapEvent: return ExtractMapEvent(tokens, current, end);
    default: break;
  }
  if (vector) return ReadVector(tokens, current, end, context, *vector);
  if (flag) return ReadByte(tokens, current, end, context, *flag);

  CQ_NamedObject* object = nullptr;
  // Separates a failed creation from a token that is no class word, as object is null in both
  // cases.
  bool classWord = true;
  const char* what = GetTokenText(*current);
  if (Is(t, CQ_Dialog::ClassToken)) object = NewObject<CQ_Dialog>(what);
  else if (Is(t, CQ_Box::ClassToken)) object = NewObject<CQ_Box>(what);
  else if (Is(t, CQ_Line::ClassToken)) object = NewObject<CQ_Line>(what);
  else if (Is(t, CQ_Image::ClassToken)) object = NewObject<CQ_Image>(what);
  else if (Is(t, CQ_Text::ClassToken)) object = NewObject<CQ_Text>(what);
  else if (Is(t, CQ_Slider::ClassToken)) object = NewObject<CQ_Slider>(what);
  else if (Is(t, CQ_VideoBox::ClassToken)) object = NewObject<CQ_VideoBox>(what);
  else if (Is(t, CQ_Folder::ClassToken)) object = NewObject<CQ_Folder>(what);
  else if (Is(t, CQ_Bitmap::ClassToken)) object = NewObject<CQ_Bitmap>(what);
  else if (Is(t, CQ_Font::ClassToken)) object = NewObject<CQ_Font>(what);
  else if (Is(t, CQ_Sound::ClassToken)) object = NewObject<CQ_Sound>(what);
  else if (Is(t, CQ_Video::ClassToken)) object = NewObject<CQ_Video>(what);
  else classWord = false;

  if (classWord) {
    if (!object) {
      LogObjects(Describe() + ": fataler Tokenfehler! '" + what + "', type " + FormatInt(t) + "\n");
      // Skipping the block keeps the read going instead of stalling on the
      // class word while memory stays exhausted.
      auto [inner, closer] = FindMatchingBraces(current + 1, end);
      (void)inner;
      // Continues behind the closing brace, or gives up at the end when the block is not closed.
      return closer < end ? closer + 1 : end;
    }
    return ExtractObjectBlock(object, tokens, current, end, context);
  }
  return CQ_ScriptOwner::Extract(tokens, current, end, context);
}

// Takes ownership of the new object: gives it its name and this project as parent, lets it read
// its own block and enters it in Objects. Returns the position behind the closing brace, or end
// when there is none.
TokenPos CQ_Project::ExtractObjectBlock(CQ_NamedObject* object, const TokenVector& tokens, TokenPos current,
                                        TokenPos end, IContext* context) {
  TokenPos p = current + 1;
  std::string name;
  if (p < end && GetTokenType(*p) == kTokIdentifier) {
    name = GetTokenText(*p);
    ++p;
  } else {
    const char* text = p < end ? GetTokenText(*p) : "";
    int type = p < end ? GetTokenType(*p) : 0;
    // The object is kept without a name and goes into the map under the empty string.
    LogObjects(Describe() + ": idT expected instead of '" + text + "', type " + FormatInt(type) + "\n");
  }
  object->SetName(name);
  object->SetParent(this);
  auto [inner, closer] = FindMatchingBraces(p, end);
  if (inner < closer) ExtractUntilEnd(*object, tokens, inner, closer, context);
  auto it = Objects.find(name);
  // For a name that occurs twice the later block wins. The earlier object is deleted here because
  // the map was its only owner.
  if (it != Objects.end()) {
    delete it->second;
    it->second = object;
  } else {
    Objects.emplace(name, object);
  }
  return closer < end ? closer + 1 : end;
}

// Rebuilds a tree from names and leading colons. stack[d] holds the last name seen at depth d, so
// the parent of a name at depth d is stack[d - 1]. For "A :B ::C :D" the depths are 1, 2, 3 and 2:
// B goes below A, C below B, and D below A again. Line breaks play no part, as each name ends its
// own entry.
TokenPos CQ_Project::ExtractHierarchy(HierarchyMap& map, const TokenVector& tokens, TokenPos current, TokenPos end) {
  (void)tokens;
  auto [inner, closer] = FindMatchingBraces(current + 1, end);
  if (inner >= end) return end;
  // Created even for an empty block, so that MoveObject finds the root as a parent.
  map[NameRef()];  // the root node
  std::string stack[kHierarchyStackSize];
  stack[0] = NameRef();
  int d = 1;
  TokenPos p = inner;
  for (; p < closer; ++p) {
    const std::uint16_t type = GetTokenType(*p);
    if (type == kTokColon) {
      // Colons add up until the next name uses the depth; that name sets it back to 1.
      ++d;
      continue;
    }
    if (type != kTokIdentifier) continue;
    std::string name = GetTokenText(*p);
    // Objects must have been read before the hierarchy. A name without one ends the loop, and the
    // entries made so far remain.
    if (!Objects.count(name)) break;
    if (d >= kHierarchyStackSize) {
      // Deeper than the name stack reaches: the line and the rest of the
      // block are not part of the hierarchy.
      LogObjects(Describe() + ": Hierarchie zu tief bei '" + name + "' (" + FormatInt(d) + " Ebenen)\n");
      break;
    }
    stack[d] = name;
    // Both directions are recorded and must agree: walks downwards use Children, walks upwards use
    // Parent. The order of the names in the text becomes the order of the siblings.
    map[stack[d - 1]].Children.push_back(name);
    map[name].Parent = stack[d - 1];
    d = 1;
  }
  return p < end ? p + 1 : end;
}

// Hangs a child below another parent as its last child. The parent must already have a node, while
// the child gets one if it has none. On failure the map is unchanged.
bool CQ_Project::MoveObject(HierarchyMap& map, const std::string& child, const std::string& newParent) {
  if (newParent.empty()) {
    LogObjects("MoveObject: idParent ist nix!\n");
    return false;
  }
  if (map.find(newParent) == map.end()) {
    LogObjects("// FEHLER: GEW\xdcNSCHTES PARENT NICHT IN MAP HIERARCHIE GEFUNDEN!\n");
    return false;
  }
  // The walks over the hierarchy follow parents and children: a child moved
  // below itself would make them circle for ever.
  std::string up = newParent;
  // Climbs from the new parent to the root. With C below B below A, moving A under C visits C, B
  // and A, and is refused. The step limit ends the climb when the map already holds a cycle.
  for (std::size_t steps = 0; !up.empty() && steps <= map.size(); ++steps) {
    if (up == child) {
      LogObjects("MoveObject: '" + child + "' kann nicht unter sich selbst liegen\n");
      return false;
    }
    auto it = map.find(up);
    up = it == map.end() ? std::string() : it->second.Parent;
  }
  HierarchyNode& node = map[child];
  if (!node.Parent.empty()) {
    auto old = map.find(node.Parent);
    if (old != map.end()) {
      auto& list = old->second.Children;
      // Leaving the old parent first keeps the child in one list only. Moving it to the parent it
      // already has therefore just puts it at the end.
      list.erase(std::remove(list.begin(), list.end(), child), list.end());
    }
  }
  node.Parent = newParent;
  map[newParent].Children.push_back(child);
  return true;
}

// Reads "MapEvent((a,b,c),(d,e,f));" into two codes. A missing parenthesis or comma makes it
// return end, and since the mapping is stored last, a half-read one leaves no entry.
TokenPos CQ_Project::ExtractMapEvent(const TokenVector& tokens, TokenPos current, TokenPos end) {
  TokenPos p = current;
  if (!StepToken(p, end, *this)) return end;
  if (!StepOverToken(kTokLParen, "(", tokens, p, end, *this)) return end;
  EventCode codes[2];
  for (int c = 0; c < 2; ++c) {
    if (c == 1) {
      if (!StepOverToken(kTokComma, ",", tokens, p, end, *this)) return end;
    }
    if (!StepOverToken(kTokLParen, "(", tokens, p, end, *this)) return end;
    std::uint8_t* bytes[3] = {&codes[c].Category, &codes[c].Code, &codes[c].State};
    for (int i = 0; i < 3; ++i) {
      // Each part is cut to one byte, so 257 becomes 1. A token that is no integer is stepped over
      // and the part keeps its initial value.
      if (p < end && GetTokenType(*p) == kTokInteger) *bytes[i] = static_cast<std::uint8_t>(GetTokenInt(*p) & 0xff);
      if (!StepToken(p, end, *this)) return end;
      if (i < 2) {
        if (!StepOverToken(kTokComma, ",", tokens, p, end, *this)) return end;
      } else {
        if (!StepOverToken(kTokRParen, ")", tokens, p, end, *this)) return end;
      }
    }
  }
  if (!StepOverToken(kTokRParen, ")", tokens, p, end, *this)) return end;
  // A missing semicolon is only reported; both codes are complete by now and the mapping is still
  // entered.
  if (p >= end || GetTokenType(*p) != kTokSemicolon) {
    TokenPos here = p;
    ReportError(";", tokens, here, p < end ? p + 1 : end, "CQ_Project::Extract/MapEvent");
  }
  if (p < end) ++p;
  // A second mapping for the same first code replaces the earlier one.
  MapEvent[codes[0]] = codes[1];
  return p;
}

// ------------------------------------------------------ names and queries

CQ_NamedObject* CQ_Project::FindObject(const std::string& name) const {
  // The pointer stays owned by the project and ends with DeleteObject, Reset or a later object
  // that takes over the name.
  auto it = Objects.find(name);
  return it == Objects.end() ? nullptr : it->second;
}

// Looks only in the dialog and element tree, not in the one for resources. The reference points
// into the node, so a caller that moves or deletes objects while going through the list needs a
// copy.
const std::vector<std::string>& CQ_Project::GetHierarchyChildren(const std::string& name) const {
  const HierarchyNode* node = FindNode(Hierarchie, name);
  return node ? node->Children : NoNames();
}

// Leaves mapped untouched when it returns false. The result is not looked up again, so mappings do
// not chain.
bool CQ_Project::MapEventCode(const EventCode& code, EventCode& mapped) const {
  auto it = MapEvent.find(code);
  if (it == MapEvent.end()) return false;
  mapped = it->second;
  return true;
}

// The dialog and element tree comes first; the resource tree is asked only for names that have no
// node there. An unknown name gives an empty string, as does the root.
std::string CQ_Project::GetParentName(const std::string& name) const {
  if (const HierarchyNode* n = FindNode(Hierarchie, name)) return n->Parent;
  if (const HierarchyNode* n = FindNode(RessourceHierarchie, name)) return n->Parent;
  return std::string();
}

std::string CQ_Project::GetFirstChild(const std::string& name) const {
  if (name.empty()) return std::string();
  const HierarchyNode* n = FindNode(Hierarchie, name);
  if (!n) n = FindNode(RessourceHierarchie, name);
  if (!n || n->Children.empty()) return std::string();
  return n->Children.front();
}

std::string CQ_Project::GetParent(const std::string& name) const {
  if (name.empty()) return std::string();
  return GetParentName(name);
}

std::string CQ_Project::GetNextSibling(const std::string& name) const {
  std::string parent = GetParent(name);
  if (parent.empty()) return std::string();
  // The tree is chosen by the name, not by the parent: the project's name is the root of both
  // trees, so looking for the parent alone would find the wrong list for a top-level resource.
  const HierarchyNode* p = FindNode(Hierarchie, name) ? FindNode(Hierarchie, parent)
                                                       : FindNode(RessourceHierarchie, parent);
  if (!p) return std::string();
  auto it = std::find(p->Children.begin(), p->Children.end(), name);
  // The increment steps from the name to its successor; the last child has none.
  if (it == p->Children.end() || ++it == p->Children.end()) return std::string();
  return *it;
}

std::string CQ_Project::GetAnyNext(const std::string& name) const {
  std::string n = name;
  for (int guard = 0; guard < kWalkLimit; ++guard) {
    if (n.empty()) return std::string();
    std::string child = GetFirstChild(n);
    if (!child.empty()) return child;
    std::string sibling = GetNextSibling(n);
    if (!sibling.empty()) return sibling;
    n = GetParent(n);
  }
  return std::string();
}

// Appends the objects below a name, parents before their children and siblings in order; the named
// object itself is not included. A name without an object is passed over together with its
// subtree.
void CQ_Project::CollectHierarchyDescendants(const std::string& name, std::vector<CQ_NamedObject*>& out) const {
  // Iterative, with the names on the current path, so that a cycle read
  // from a file cannot recurse without end.
  struct Frame {
    const HierarchyNode* Node;
    std::size_t Next;
  };
  std::vector<Frame> stack;
  std::vector<std::string> path;
  if (const HierarchyNode* n = FindNode(Hierarchie, name)) {
    stack.push_back({n, 0});
    path.push_back(name);
  }
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.Next >= f.Node->Children.size()) {
      stack.pop_back();
      path.pop_back();
      continue;
    }
    // The frame is used for the last time here, because the push below may move the stack's
    // storage. The child's name stays valid, as it lies in the hierarchy and not in the stack.
    const std::string& child = f.Node->Children[f.Next++];
    CQ_NamedObject* object = FindObject(child);
    if (!object || OnPath(path, child)) continue;
    out.push_back(object);
    if (const HierarchyNode* cn = FindNode(Hierarchie, child)) {
      stack.push_back({cn, 0});
      // Both stacks grow and shrink together, so path names exactly the nodes whose frames are
      // open.
      path.push_back(child);
    }
  }
}

// --------------------------------------------------------------------- ids

void CQ_Project::CollectIDs(std::set<int>& ids) const {
  // Gathers the numbers that lead the names, in the form MakeUniqueName gives them: the project's
  // own, those of its objects and those that the objects report from inside.
  ids.insert(LeadingNumber(NameRef()));
  for (const auto& [name, object] : Objects) ids.insert(LeadingNumber(name));
  for (const auto& [name, object] : Objects) {
    if (object) object->CollectIDs(ids);
  }
  CQ_ScriptOwner::CollectIDs(ids);
}

// Counts afresh instead of adding, so numbers that no name carries any more become free.
void CQ_Project::RebuildUsedIDs() {
  UsedIDs.clear();
  CollectIDs(UsedIDs);
}

// Gives the lowest free number from 1 upwards and reserves it at once, so that two calls in a row
// differ even before a name uses the first. With 1, 2 and 4 taken, the calls return 3 and then 5.
int CQ_Project::AllocateID() {
  int id = 1;
  while (UsedIDs.count(id)) ++id;
  UsedIDs.insert(id);
  return id;
}

// With 3 as the lowest free number, "Text" becomes "3::Text".
std::string CQ_Project::MakeUniqueName(const std::string& name) { return FormatInt(AllocateID()) + "::" + name; }

// Asks the objects as well, since names can also live inside them without being a key in Objects.
// RenameObject depends on this to refuse a name that is taken at a deeper level.
bool CQ_Project::ContainsName(const std::string& name) const {
  if (Objects.count(name)) return true;
  for (const auto& [n, object] : Objects) {
    if (object && object->ContainsName(name)) return true;
  }
  return CQ_ScriptOwner::ContainsName(name);
}

// Looks at the names themselves and not at UsedIDs, so a number that AllocateID has only reserved
// is not found through the project's objects.
bool CQ_Project::ContainsID(int id) const {
  if (LeadingNumber(NameRef()) == id) return true;
  for (const auto& [name, object] : Objects) {
    if (LeadingNumber(name) == id) return true;
    if (object && object->ContainsID(id)) return true;
  }
  return CQ_ScriptOwner::ContainsID(id);
}

// ------------------------------------------------- rename, add and delete

bool CQ_Project::ReplaceRef(const std::string& oldName, const std::string& newName) {
  // Works from the outside in: first the key in Objects, then the nodes of both trees, then the
  // references inside the objects, the settings and the base class. The result tells whether
  // anything changed.
  bool changed = false;
  if (oldName != newName) {
    auto it = Objects.find(oldName);
    if (it != Objects.end()) {
      CQ_NamedObject* object = it->second;
      Objects.erase(it);
      auto existing = Objects.find(newName);
      // An object already stored under the new name is deleted in favour of the renamed one.
      // RenameObject rules this case out beforehand with ContainsName.
      if (existing != Objects.end()) {
        delete existing->second;
        Objects.erase(existing);
      }
      if (object) object->SetName(newName);
      Objects.emplace(newName, object);
      changed = true;
    }
    for (HierarchyMap* map : {&Hierarchie, &RessourceHierarchie}) {
      auto node = map->find(oldName);
      if (node == map->end()) continue;
      // The node is copied because erasing its old key destroys it, and its links are still
      // needed.
      HierarchyNode moved = node->second;
      map->erase(node);
      for (const std::string& child : moved.Children) {
        // The children point to their parent by name, so each has to learn the new one.
        auto c = map->find(child);
        if (c != map->end()) c->second.Parent = newName;
      }
      auto parent = map->find(moved.Parent);
      if (parent != map->end()) {
        auto& kids = parent->second.Children;
        auto k = std::find(kids.begin(), kids.end(), oldName);
        // Replaced in place, so the object keeps its position among its siblings.
        if (k != kids.end()) *k = newName;
      }
      (*map)[newName] = std::move(moved);
      changed = true;
    }
  }
  for (auto& [name, object] : Objects) {
    if (object) changed |= object->ReplaceRef(oldName, newName);
  }
  if (StartDialog == oldName) {
    StartDialog = newName;
    changed = true;
  }
  if (MausObjekt == oldName) {
    MausObjekt = newName;
    changed = true;
  }
  changed |= CQ_ScriptOwner::ReplaceRef(oldName, newName);
  return changed;
}

// Renames an object and what refers to it, after checking that the new name can be written and
// read back and is not taken. Null or an unchanged name returns false without a log entry.
bool CQ_Project::RenameObject(CQ_NamedObject* object, const std::string& newName) {
  if (!object || object->NameRef() == newName) return false;
  static const char* kWhere = "(RenameObject( const ObjectID& id, const ObjectID& newName )): ";
  CQ_Tokenizer tokenizer(1);
  TokenVector tokens;
  tokenizer.Tokenize(newName, tokens);
  // The name is run through the tokenizer that reads project texts. It must come out as a single
  // identifier; a registered keyword has a token type of its own and is refused.
  if (tokens.size() != 1 || GetTokenType(tokens[0]) != kTokIdentifier) {
    LogObjects(Describe() + kWhere + "'" + newName + "' ist kein g\xfcltiger Identifier!!\n");
    return false;
  }
  if (ContainsName(newName)) {
    LogObjects(Describe() + kWhere + "'" + newName + "' wird bereits als Element vorhanden!!\n");
    return false;
  }
  // A copy is needed, as ReplaceRef gives the object its new name while the old one is still being
  // searched for.
  const std::string oldName = object->GetName();
  bool result = ReplaceRef(oldName, newName);
  // ReplaceRef sets the name only on objects that are in Objects; this covers one that is not.
  object->SetName(newName);
  return result;
}

// Stores a clone and returns it; the object passed in stays with the caller, though its parent is
// now this project. Null, an empty name or a taken name gives null. The clone is in no hierarchy
// yet, which is the task of MoveObject.
CQ_NamedObject* CQ_Project::AddObject(CQ_NamedObject* object) {
  if (!object || object->NameRef().empty() || Objects.count(object->NameRef())) return nullptr;
  object->SetParent(this);
  CQ_NamedObject* clone = object->Clone();
  if (!clone) return nullptr;
  clone->SetParent(this);
  Objects.emplace(clone->NameRef(), clone);
  return clone;
}

// Removes a node and all that hangs below it. The children go through DeleteObject, which calls
// back here, so their objects and their nodes in both trees go as well.
void CQ_Project::DeleteInHierarchy(HierarchyMap& map, const std::string& name, int guard) {
  auto node = map.find(name);
  if (node == map.end() || guard > kHierarchyStackSize * 1000) return;
  // A copy, since the list is cleared below and the deletions change the map during the loop.
  std::vector<std::string> children = node->second.Children;
  // A cycle would bring us back here: cut this node's list first.
  node->second.Children.clear();
  for (const std::string& child : children) {
    if (child != name) DeleteObject(child);
  }
  // Looked up again because the loop may have removed this node. With A below B and B below A,
  // deleting A deletes B, which in turn deletes A; back here nothing is left to do.
  node = map.find(name);
  if (node == map.end()) return;
  auto parent = map.find(node->second.Parent);
  if (parent != map.end()) {
    auto& kids = parent->second.Children;
    auto k = std::find(kids.begin(), kids.end(), name);
    if (k != kids.end()) kids.erase(k);
  }
  map.erase(name);
}

// Deletes an object with its descendants. Both trees are cleaned first, while the children can
// still be found through them, and the object itself goes last.
void CQ_Project::DeleteObject(const std::string& name) {
  if (name.empty()) return;
  DeleteInHierarchy(Hierarchie, name, 0);
  DeleteInHierarchy(RessourceHierarchie, name, 0);
  auto it = Objects.find(name);
  if (it != Objects.end()) {
    delete it->second;
    Objects.erase(it);
    // Frees the numbers that only the deleted object carried, so AllocateID can give them out
    // again.
    RebuildUsedIDs();
  }
}

// ----------------------------------------------------------------- dialogs

bool CQ_Project::OpenDialog(const std::string& name, const std::uint8_t& modal) {
  // Succeeds only for a dialog that has a node in the dialog tree and is not open yet; otherwise
  // nothing changes.
  auto it = Objects.find(name);
  if (it == Objects.end() || !it->second || !it->second->IsDialog()) return false;
  if (!Hierarchie.count(name)) return false;
  if (std::find(OpenDialogs.begin(), OpenDialogs.end(), name) != OpenDialogs.end()) return false;
  // Set only after the checks, so a repeated call for an open dialog does not alter its modal
  // state.
  if (auto* dialog = dynamic_cast<CQ_Dialog*>(it->second)) dialog->SetModal(modal);
  // New dialogs go to the end, which keeps the list in the order of opening.
  OpenDialogs.push_back(name);
  return true;
}

bool CQ_Project::CloseDialog(const std::string& name) {
  // Only the entry in the list goes; the dialog object stays in the project and can be opened
  // again. Returns false when it was not open.
  auto it = std::find(OpenDialogs.begin(), OpenDialogs.end(), name);
  if (it == OpenDialogs.end()) return false;
  OpenDialogs.erase(it);
  return true;
}

}  // namespace VGK
