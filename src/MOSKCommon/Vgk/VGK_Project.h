// The project: the root of the front end's object world. It owns every
// dialog, element, resource and folder by name, the two hierarchies that
// arrange them, the event translation table, the display and behaviour
// settings, the open dialogs and the front end's data set, and reads and
// writes itself as the project text ("FrontEnd\runtime.mnu").
#pragma once

#include "MOSKCommon/Vgk/VGK_Element.h"
#include "MOSKCommon/Vgk/VGK_Event.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_ScriptOwner.h"

#include <cstdint>
#include <list>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace VGK {

struct DisplaySettings {
  ElementTriple Resolution{848, 480, 0};
  ElementTriple PCResolution{640, 480, 0};
  std::uint8_t MultiDisplayFlag = 1;
  std::uint8_t WideScreenFlag = 0;
  ElementTriple DisplaySize4x3{640, 480, 0};
  ElementTriple DisplayOffset4x3{104, 0, 0};
  ElementTriple DisplaySize16x9{848, 480, 0};
  ElementTriple DisplayOffset16x9{0, 0, 0};
};

// Byte by byte.
struct EventCodeLess {
  bool operator()(const EventCode& a, const EventCode& b) const {
    if (a.Category != b.Category) return a.Category < b.Category;
    if (a.Code != b.Code) return a.Code < b.Code;
    return a.State < b.State;
  }
};

struct HierarchyNode {
  std::string Parent;                 // empty for a root
  std::vector<std::string> Children;  // in the order they were added
};
using HierarchyMap = std::map<std::string, HierarchyNode>;

class CQ_Project : public CQ_ScriptOwner {
 public:
  CQ_Project();
  CQ_Project(const CQ_Project& other);
  CQ_Project& operator=(const CQ_Project& other);
  ~CQ_Project() override;

  CQ_Project* Clone() const override { return NewObject<CQ_Project>(NameRef(), *this); }
  CQ_Project* Create() const override { return NewObject<CQ_Project>(NameRef()); }
  void Reset() override;
  const char* GetClassName() const override { return "Project"; }
  void GetClassToken() override;
  void WriteProperties(std::ostream& os, int depth) const override;
  TokenPos Extract(const TokenVector& tokens, TokenPos& current, TokenPos end, IContext* context) override;
  bool IsProject() const override { return true; }
  bool ReplaceRef(const std::string& oldName, const std::string& newName) override;
  bool ContainsName(const std::string& name) const override;
  bool ContainsID(int id) const override;
  void CollectIDs(std::set<int>& ids) const override;
  CQ_NamedObject* GetProject() override { return this; }
  CQ_NamedObject* Assign(const CQ_NamedObject* source) override;

  virtual bool RenameObject(CQ_NamedObject* object, const std::string& newName);
  virtual void RebuildUsedIDs();
  virtual std::string GetParentName(const std::string& name) const;
  virtual int AllocateID();
  virtual std::string MakeUniqueName(const std::string& name);
  // Stores a clone under the object's name; null for an empty or used name.
  virtual CQ_NamedObject* AddObject(CQ_NamedObject* object);
  virtual void DeleteObject(const std::string& name);
  // Resets, then reads the first "Project" block of the text through the
  // run's one tokenizing pass. False when the text holds no project.
  virtual bool ReadFromText(const std::string& text);
  // True for the class words whose blocks define an object the project owns
  // by name ("Dialog", "Box", "Folder", "Bitmap", ...).
  static bool IsObjectClassWord(std::uint16_t tokenType);
  // Reads the project from tokens already made (the player's loader).
  bool ReadFromTokens(const TokenVector& tokens);
  virtual bool WriteToStream(std::ostream& os) const;
  virtual bool OpenDialog(const std::string& name, const std::uint8_t& modal);
  virtual bool CloseDialog(const std::string& name);

  std::string GetMouseObject() const { return MausObjekt; }
  std::string GetStartDialog() const { return StartDialog; }
  std::string GetResourcePath() const { return RessourcenPfad; }
  std::string GetDatasetPath() const { return DatensetPfad; }
  std::string GetProjectFilePath() const { return ProjectFilePath; }
  std::string GetCurrentDialog() const { return CurrentDialog; }
  void SetMouseObject(const std::string& v) { MausObjekt = v; }
  void SetStartDialog(const std::string& v) { StartDialog = v; }
  void SetResourcePath(const std::string& v) { RessourcenPfad = v; }
  void SetDatasetPath(const std::string& v) { DatensetPfad = v; }
  void SetProjectFilePath(const std::string& v) { ProjectFilePath = v; }
  void SetCurrentDialog(const std::string& v) { CurrentDialog = v; }

  using CQ_NamedObject::GetParent;
  std::string GetFirstChild(const std::string& name) const;
  std::string GetParent(const std::string& name) const;
  std::string GetNextSibling(const std::string& name) const;
  std::string GetAnyNext(const std::string& name) const;
  void CollectHierarchyDescendants(const std::string& name, std::vector<CQ_NamedObject*>& out) const;
  // Moves the child to the end of the new parent's child list in one of the
  // two hierarchies. False, with a log line, when the parent name is empty,
  // has no node, or lies below the child (the move would close a loop).
  static bool MoveObject(HierarchyMap& map, const std::string& child, const std::string& newParent);

  // The object of a name (null when none).
  CQ_NamedObject* FindObject(const std::string& name) const;
  // The child names of a name in the element hierarchy (empty when none).
  const std::vector<std::string>& GetHierarchyChildren(const std::string& name) const;
  CQ_NDDataSet& GetDataSet() { return DataSet; }
  const CQ_NDDataSet& GetDataSet() const { return DataSet; }
  // The mapped code of a code; false when the code is no key.
  bool MapEventCode(const EventCode& code, EventCode& mapped) const;

  DisplaySettings Display;
  std::map<EventCode, EventCode, EventCodeLess> MapEvent;
  std::map<std::string, CQ_NamedObject*> Objects;  // owned
  HierarchyMap Hierarchie;
  HierarchyMap RessourceHierarchie;
  CQ_NDDataSet DataSet;
  std::list<std::string> OpenDialogs;
  std::set<int> UsedIDs;
  std::string DatensetPfad;
  std::string StartDialog;
  std::string RessourcenPfad;
  std::string MausObjekt;
  CellAddress stdTable;
  std::uint8_t Fullscreen = 0;
  std::uint8_t EnableLogging = 1;
  std::uint8_t EnableDebugKeys = 1;
  std::uint8_t EnableMouse = 0;
  std::string ProjectFilePath;
  std::string CurrentDialog;

  static std::uint16_t ClassToken;
  static std::uint16_t Words[21];  // indexed like ProjectKeywordSpecs()
  // A hierarchy line's name stack: the project and 49 levels below it.
  static constexpr int kHierarchyStackSize = 50;

 private:
  void DeleteObjects();
  void CopyParts(const CQ_Project& other);
  void CopyObjectsFrom(const CQ_Project& other);
  TokenPos ExtractObjectBlock(CQ_NamedObject* object, const TokenVector& tokens, TokenPos current, TokenPos end,
                              IContext* context);
  TokenPos ExtractHierarchy(HierarchyMap& map, const TokenVector& tokens, TokenPos current, TokenPos end);
  TokenPos ExtractMapEvent(const TokenVector& tokens, TokenPos current, TokenPos end);
  void WriteObjectsBelow(std::ostream& os, int level, const HierarchyMap& map, const std::string& name,
                         bool markDialogs, std::vector<std::string>& path) const;
  void WriteHierarchyLines(std::ostream& os, int level, const HierarchyMap& map, const std::string& name,
                           int depth, std::vector<std::string>& path) const;
  void DeleteInHierarchy(HierarchyMap& map, const std::string& name, int guard);
};

}  // namespace VGK
