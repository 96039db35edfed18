// The processor runs a loaded project: it turns the queued input messages
// into events fired at the right objects, moves the focus of the five ports,
// opens and closes dialogs, starts a script process for every event bound to
// a script and steps the running processes and animations once per frame.
#pragma once

#include "MOSKCommon/Vgk/VGK_Animator.h"
#include "MOSKCommon/Vgk/VGK_EditControl.h"
#include "MOSKCommon/Vgk/VGK_Element.h"
#include "MOSKCommon/Vgk/VGK_Event.h"
#include "MOSKCommon/Vgk/VGK_Object.h"
#include "MOSKCommon/Vgk/VGK_Scope.h"
#include "input/FrontEndMessages.h"

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace VGK {

class CQ_Project;
class CQ_Processor;
class CQ_ScriptOwner;

struct PortState {
  std::string Focus;
  std::string PreviousFocus;
  ElementTriple Position;
  CQ_Element* FocusElement = nullptr;  // not owned; looked up at the start of a pass
  std::string Dialog;
};

// A running script invocation as the processor sees it. The script
// interpreter's process implements it; until it is installed a stand-in
// that runs nothing and ends at once takes its place.
class IScriptProcess {
 public:
  virtual ~IScriptProcess() = default;
  // One step; false asks the front end to end.
  virtual bool Update(int milliseconds) = 0;
  virtual bool IsEnded() const = 0;
  virtual IScriptProcess* Clone() const = 0;
};

// Creates a process whose caller is `caller` and starts it on the script;
// null when it cannot start.
using ProcessStarter = IScriptProcess* (*)(CQ_Processor& processor, const std::string& caller,
                                           const std::string& scriptName, CQ_Project& project);
// Installs the interpreter's starter; null restores the stand-in.
void SetProcessStarter(ProcessStarter starter);

class CQ_Processor : public CQ_NamedObject {
 public:
  static constexpr int kPortCount = 5;

  CQ_Processor();
  CQ_Processor(const CQ_Processor& other);
  CQ_Processor& operator=(const CQ_Processor&) = delete;
  ~CQ_Processor() override;

  CQ_Processor* Clone() const override { return NewObject<CQ_Processor>(NameRef(), *this); }
  CQ_Processor* Create() const override { return NewObject<CQ_Processor>(NameRef()); }
  void Reset() override;
  const char* GetClassName() const override { return "Processor"; }
  void GetClassToken() override;
  CQ_NamedObject* Assign(const CQ_NamedObject*) override { return this; }

  virtual bool Update(int milliseconds);
  virtual void ProcessMessageQueue(const ElementTriple& mouse);
  virtual bool UpdateProcess(CQ_Project& project, IScriptProcess& process, int milliseconds);
  virtual void FireEvent(CQ_NamedObject* object, const EventCode& code);
  virtual void CollectMouseObjects();
  virtual void CollectMouseObjectsBelow(CQ_Project& project, const std::string& name, std::vector<std::string>& path);

  void InitializeIndex();
  void InitializeEvents();
  CQ_Dialog* GetParentDialog(const std::string& name);
  bool OpenDialog(const std::string& name, std::uint8_t modal);
  bool CloseDialog(const std::string& name);
  void SwitchDialog(const std::string& name);
  void SetFocus(int port, const EventCode& trigger, const std::string& name);
  std::string FindFocusTarget(const std::string& from, float angle, int port);
  bool ReleaseAllResources();
  // The script command "FilterPorts": the processor's per-port focus and the
  // menu input's per-pad ports switch together.
  void SetFilterPorts(std::uint8_t value);
  // What the player does after each pass: empties the queue, except the
  // logic messages of game code that a pass ended before (they wait for the
  // next frame; losing one would leave the menus on a stale page).
  void EmptyMessages();
  // Enters an animator under the address of the value it animates; an
  // animator already there is deleted.
  void EnterAnimator(std::uintptr_t address, IAnimator* animator);
  // Deletes every animator of the element's fields (before the element goes).
  void RemoveAnimatorsOf(const CQ_Element* element);
  // Every processor that exists, for the elements' clean-up.
  static const std::vector<CQ_Processor*>& LiveProcessors();

  CQ_Project* GetProjectOf() const;

  std::vector<PortState> Ports;
  std::uint8_t FilterPorts = 0;
  std::uint8_t Trace = 0;
  std::int32_t LastPort = 0;
  std::string MouseOverName;
  ElementTriple MousePosition;
  std::uint32_t LaunchInfo = 0;
  std::list<IScriptProcess*> StartedProcesses;  // owned
  std::list<IScriptProcess*> RunningProcesses;  // owned
  std::map<std::uintptr_t, IAnimator*> Animators;  // owned
  CEditControl EditControl;
  // The one input queue of the front end: the list that the menu input,
  // PostFrontEndEvent and the player append to.
  std::vector<FrontEndMessage>& Messages;
  std::set<std::int32_t> Signals;
  // The scripts' global variables; they outlive every process.
  CScope GlobalScope;
  // Set by the script command "Exit": the next Update answers false, also
  // when the process asked in a step whose answer nobody looked at.
  std::uint8_t ExitRequested = 0;
  std::int32_t LastError = 0;
  std::string LastErrorString;
  std::map<std::string, CQ_NamedObject*> ObjectIndex;  // not owned
  CQ_Slider* DragSlider = nullptr;                     // not owned
  std::list<CQ_Element*> HitList;                      // not owned, topmost first

  static std::uint16_t ClassToken;

 private:
  // Reset without emptying the queue.
  void ClearState();
  CQ_Element* HitTest(const ElementTriple& p) const;
  bool MouseCanReach(const CQ_NamedObject* object) const;
  bool FindEventCode(CQ_NamedObject* object, const FrontEndMessage& m, EventCode& found) const;
  // Fires the first of the message's code and mapped code that the object
  // has an event for; false when neither.
  bool FireObject(CQ_NamedObject* object, const FrontEndMessage& m);
  CQ_Script* FindScript(const std::string& name);
  std::string LaunchScriptName(const CQ_Event& event);
  void StartProcess(CQ_Project& project, const std::string& caller, const std::string& script);
  bool StartDialogEvent(CQ_Project& project, const std::string& name, std::uint8_t code);
  CQ_NamedObject* ValidObject(std::uintptr_t param) const;
  void CancelEditOn(CQ_Project& project, CQ_Slider& slider);
  void CommitEditBeforePressOn(CQ_Project& project, CQ_Element& target);
  void LogNoProject(const char* where) const;

  // Index of the first message that the last pass did not reach.
  std::size_t PassEnd = 0;
};

// The trace form of a code: "(" category "," code "," state ")".
std::string EventCodeText(const EventCode& code);

// Lets one object of every framework class register its class name and
// keywords, in the order the player uses, so that the project text can be
// tokenized. Classes that are not built yet are left out.
void RegisterFrontEndClasses();

// Module state: whether the left mouse button is held (survives passes).
extern std::uint8_t LeftButtonHeld;

// The names of the event codes that have one, for reading logs and traces:
// "Button1_Up", "InitDialog", "XBoxGamePad_ButtonA_Down", "Keyboard_F12_Up".
// Empty for a code without a name. Events are matched by number only.
std::string EventCodeName(const EventCode& code);
// "Logic", "XBoxGamePad", "Mouse" or "Keyboard"; "Fehler" for other categories.
std::string EventCategoryName(std::uint8_t category);

}  // namespace VGK
