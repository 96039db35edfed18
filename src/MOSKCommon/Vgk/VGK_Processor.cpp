/*
 * Turns queued input into script processes and steps them frame by frame. ProcessMessageQueue
 * tracks the mouse, moves the focus and matches messages with events; a match goes through
 * FireEvent and StartProcess to the installed starter, and Update steps the resulting processes
 * from the next frame on. ObjectIndex maps names to raw pointers into the project and has to be
 * rebuilt when objects come or go, while HitList is rebuilt when a dialog opens or closes.
 * EmptyMessages relies on the PassEnd that ProcessMessageQueue leaves behind, so it belongs after
 * that call.
 */
#include "MOSKCommon/Vgk/VGK_Processor.h"

#include "MOSKCommon/Vgk/VGK_Folder.h"
#include "MOSKCommon/Vgk/VGK_Log.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_NDTabelle.h"
#include "MOSKCommon/Vgk/VGK_Process.h"
#include "MOSKCommon/Vgk/VGK_Project.h"
#include "MOSKCommon/Vgk/VGK_Property.h"
#include "MOSKCommon/Vgk/VGK_Ressource.h"
#include "MOSKCommon/Vgk/VGK_Script.h"
#include "MOSKCommon/Vgk/VGK_ScriptOwner.h"
#include "MOSKCommon/Vgk/VGK_TextUtil.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"
#include "graphics/GlowFilter.h"
#include "input/Controllers.h"
#include "input/MenuInput.h"
#include "system/Log.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace VGK {

std::uint16_t CQ_Processor::ClassToken = 0;
// Shared by all processors. It is 1 from a left press that hit an element until the left button is
// released, and a slider drag lives only that long.
std::uint8_t LeftButtonHeld = 0;

namespace {

// Runs nothing and ends in its first step: events find their scripts and
// processes are counted, but no statement executes until the interpreter
// installs its own starter.
class StandInProcess : public IScriptProcess {
 public:
  bool Update(int) override {
    Ended = true;
    return true;
  }
  bool IsEnded() const override { return Ended; }
  IScriptProcess* Clone() const override { return new (std::nothrow) StandInProcess(*this); }

 private:
  bool Ended = false;
};

IScriptProcess* StartStandIn(CQ_Processor&, const std::string&, const std::string&, CQ_Project&) {
  return new (std::nothrow) StandInProcess();
}

ProcessStarter gStarter = &StartStandIn;

constexpr EventCode kGetFocus{kEventLogic, kEventGetFocus, kEventStateNone};
constexpr EventCode kLostFocus{kEventLogic, kEventLostFocus, kEventStateNone};

// All three fields zero stands for "no code": the queue then works with the secondary code, and
// FindEventCode skips it.
bool IsZero(const EventCode& c) { return c.Category == 0 && c.Code == 0 && c.State == 0; }

bool Differs(const ElementTriple& a, const ElementTriple& b) { return a.X != b.X || a.Y != b.Y || a.Z != b.Z; }

// A message's port outside 0..4 has no port state: such a message is passed over.
bool ValidPort(int port) { return port >= 0 && port < CQ_Processor::kPortCount; }

// These are the messages that EmptyMessages carries over when a pass stopped before reaching them.
bool IsGameLogicMessage(const FrontEndMessage& m) {
  return m.idPrim.Category == kEventLogic &&
         (m.idPrim.Code == kEventEngineMuckt || m.idPrim.Code == kEventFrontendMuckt);
}

}  // namespace

void SetProcessStarter(ProcessStarter starter) { gStarter = starter ? starter : &StartStandIn; }

std::string EventCodeText(const EventCode& c) {
  return "(" + FormatInt(c.Category) + "," + FormatInt(c.Code) + "," + FormatInt(c.State) + ")";
}

void RegisterFrontEndClasses() {
  // Each temporary lives only for its GetClassToken call, which stores the token in a static
  // member. Processor and process keep a token they already have, so calling this twice does not
  // renumber them.
  CQ_ParsableObject().GetClassToken();
  CQ_NamedObject().GetClassToken();
  CQ_Ressource().GetClassToken();
  CQ_Bitmap().GetClassToken();
  CQ_Font().GetClassToken();
  CQ_Playable().GetClassToken();
  CQ_Video().GetClassToken();
  CQ_Sound().GetClassToken();
  CQ_Folder().GetClassToken();
  CQ_ScriptOwner().GetClassToken();
  CQ_Script().GetClassToken();
  CQ_Event().GetClassToken();
  CQ_Project().GetClassToken();
  CQ_Element().GetClassToken();
  CQ_Line().GetClassToken();
  CQ_AbstractRectangular().GetClassToken();
  CQ_Box().GetClassToken();
  CQ_Dialog().GetClassToken();
  CQ_AbstractBitmapped().GetClassToken();
  CQ_Image().GetClassToken();
  CQ_VideoBox().GetClassToken();
  CQ_Text().GetClassToken();
  CQ_Slider().GetClassToken();
  CQ_Property().GetClassToken();
  CQ_String().GetClassToken();
  CQ_Vector().GetClassToken();
  CQ_Int().GetClassToken();
  CQ_Identifier().GetClassToken();
  CQ_bool().GetClassToken();
  CQ_float().GetClassToken();
  CQ_UID().GetClassToken();
  CQ_Processor().GetClassToken();
  CQ_Process().GetClassToken();
  CQ_NDDataSet().GetClassToken();
  CQ_NDTabelle().GetClassToken();
  CQ_Variant().GetClassToken();
  CQ_List().GetClassToken();
}

// ------------------------------------------------------------ construction

namespace {
std::vector<CQ_Processor*>& LiveList() {
  // A local static exists from the first call on, so a processor can enter itself however early it
  // is constructed.
  static std::vector<CQ_Processor*> list;
  return list;
}
}  // namespace

const std::vector<CQ_Processor*>& CQ_Processor::LiveProcessors() { return LiveList(); }

CQ_Processor::CQ_Processor() : Ports(kPortCount), Messages(FrontEndMessageQueue) { LiveList().push_back(this); }

// Running processes are cloned because each processor deletes its own. Animators, the dragged
// slider and processes still waiting in StartedProcesses are not taken over, and the index is
// built anew instead of being copied.
CQ_Processor::CQ_Processor(const CQ_Processor& other)
    : CQ_NamedObject(other),
      Ports(other.Ports),
      FilterPorts(other.FilterPorts),
      Trace(other.Trace),
      LastPort(other.LastPort),
      MouseOverName(other.MouseOverName),
      Messages(FrontEndMessageQueue),
      GlobalScope(other.GlobalScope),
      LastError(other.LastError),
      LastErrorString(other.LastErrorString),
      HitList(other.HitList) {
  LiveList().push_back(this);
  for (IScriptProcess* p : other.RunningProcesses) {
    if (!p) continue;
    // A clone that could not be made is left out, so the list never gets a null entry here.
    if (IScriptProcess* c = p->Clone()) RunningProcesses.push_back(c);
  }
  InitializeIndex();
}

CQ_Processor::~CQ_Processor() {
  // The queue is shared with the posters and outlives any one processor (a
  // temporary one registers the class words at start): it is left alone.
  ClearState();
  auto& live = LiveList();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void CQ_Processor::GetClassToken() {
  if (ClassToken == 0) ClassToken = ComputeClassToken(*this);
}

// Unlike the destructor, this also empties the message queue that is shared with the posters.
void CQ_Processor::Reset() {
  Messages.clear();
  ClearState();
}

void CQ_Processor::ClearState() {
  PassEnd = 0;
  HitList.clear();
  Ports.assign(kPortCount, PortState{});
  FilterPorts = 0;
  Trace = 0;
  LaunchInfo = 0;
  LastError = 0;
  LastErrorString.clear();
  // Each process is in exactly one of the two lists, because Update moves it from one to the other
  // by splicing. Deleting through both therefore frees nothing twice.
  for (IScriptProcess* p : RunningProcesses) delete p;
  for (IScriptProcess* p : StartedProcesses) delete p;
  RunningProcesses.clear();
  StartedProcesses.clear();
  GlobalScope.Clear();
  ExitRequested = 0;
  for (auto& [address, animator] : Animators) delete animator;
  Animators.clear();
  DragSlider = nullptr;
  CQ_NamedObject::Reset();
}

CQ_Project* CQ_Processor::GetProjectOf() const { return dynamic_cast<CQ_Project*>(GetParent()); }

void CQ_Processor::LogNoProject(const char* where) const {
  LogStyled(kStyleLogStream, Describe() + where + "\n");
}

// ------------------------------------------------------------------- index

void CQ_Processor::InitializeIndex() {
  // Names share one flat table, and a later entry replaces an earlier one of the same name. The
  // project comes first with its own scripts, events and children, then each object followed by
  // its own; if two dialogs both have a script "Init", the dialog visited last wins. Without a
  // project the index stays empty.
  ObjectIndex.clear();
  CQ_Project* project = GetProjectOf();
  if (!project) {
    LogNoProject("::InitializeIndex, Habe kein project!");
    return;
  }
  auto enterOwner = [this](CQ_ScriptOwner& owner) {
    // Scripts and events are held by value in the owner's containers, so these pointers last only
    // as long as the entries there do.
    for (auto& [name, script] : owner.GetScripts()) ObjectIndex[name] = &script;
    for (auto& [name, event] : owner.GetEvents()) ObjectIndex[name] = &event;
    for (auto& [name, child] : owner.GetChildren()) ObjectIndex[name] = child;
  };
  ObjectIndex[project->NameRef()] = project;
  enterOwner(*project);
  for (auto& [name, object] : project->Objects) {
    ObjectIndex[name] = object;
    if (auto* owner = dynamic_cast<CQ_ScriptOwner*>(object)) enterOwner(*owner);
  }
}

void CQ_Processor::InitializeEvents() {
  if (!GetProjectOf()) {
    LogNoProject("::InitializeEvents, Habe kein project!");
    return;
  }
  // An index that already has entries is kept as it is; only InitializeIndex itself refreshes it.
  if (ObjectIndex.empty()) InitializeIndex();
}

// ---------------------------------------------------------------- hit list

void CQ_Processor::CollectMouseObjects() {
  // Walks the open dialogs in order and pushes each element to the front, so what is visited last
  // is found first. A dialog D with children A and B gives the list B, A, D, and a dialog opened
  // later stands before all of these. HitTest, MouseCanReach and FindFocusTarget depend on this
  // order.
  HitList.clear();
  CQ_Project* project = GetProjectOf();
  if (!project) {
    LogNoProject(": Habe kein project!");
    return;
  }
  for (const std::string& name : project->OpenDialogs) {
    if (!project->Objects.count(name) || !project->Hierarchie.count(name)) continue;
    std::vector<std::string> path;
    CollectMouseObjectsBelow(*project, name, path);
  }
}

void CQ_Processor::CollectMouseObjectsBelow(CQ_Project& project, const std::string& name,
                                            std::vector<std::string>& path) {
  CQ_NamedObject* object = project.FindObject(name);
  if (!object) return;
  // A cycle in a hierarchy read from a file ends at the name already on the path.
  if (std::find(path.begin(), path.end(), name) != path.end()) return;
  auto* element = dynamic_cast<CQ_Element*>(object);
  // The mouse object itself is left out, or it would lie under the pointer in every hit test. Its
  // children are still visited.
  if (element && name != project.MausObjekt) HitList.push_front(element);
  path.push_back(name);
  const std::vector<std::string> children = project.GetHierarchyChildren(name);
  for (const std::string& child : children) CollectMouseObjectsBelow(project, child, path);
  // Takes the name off again so that path holds just the chain from the dialog down to here. The
  // same name in another branch is then not mistaken for a cycle.
  path.pop_back();
}

// A dialog stands behind its own children in the list, so reaching a modal dialog means that none
// of them was hit, and everything further back is blocked. Elements that are no tab stop let the
// search go on to what lies behind them.
CQ_Element* CQ_Processor::HitTest(const ElementTriple& p) const {
  for (CQ_Element* e : HitList) {
    if (!e) continue;
    if (auto* dialog = dynamic_cast<CQ_Dialog*>(e)) {
      if (dialog->IsModal()) return nullptr;
      continue;
    }
    if (!e->IsTabStop()) continue;
    if (e->ContainsPoint(p)) return e;
  }
  return nullptr;
}

// Whether the object is an element of an open dialog that no modal dialog
// covers: one the mouse could be over now (tab stop or not).
bool CQ_Processor::MouseCanReach(const CQ_NamedObject* object) const {
  for (CQ_Element* e : HitList) {
    if (!e) continue;
    // Compared before the modal test, so a modal dialog counts as reachable itself.
    if (e == object) return true;
    if (auto* dialog = dynamic_cast<CQ_Dialog*>(e)) {
      if (dialog->IsModal()) return false;
    }
  }
  return false;
}

// ------------------------------------------------------------------ events

bool CQ_Processor::FindEventCode(CQ_NamedObject* object, const FrontEndMessage& m, EventCode& found) const {
  auto* owner = dynamic_cast<CQ_ScriptOwner*>(object);
  if (!owner) return false;
  // The primary code is tried against all events before the secondary one gets a turn, so a mapped
  // code works only where the original finds nothing. On false, found keeps its old value.
  for (const EventCode* code : {&m.idPrim, &m.idSec}) {
    if (IsZero(*code)) continue;
    for (const auto& [name, event] : owner->GetEvents()) {
      if (event.Code == *code) {
        found = *code;
        return true;
      }
    }
  }
  return false;
}

// True means that an event with this code exists, not that a script was started: FireEvent may
// still find it disabled or its script missing.
bool CQ_Processor::FireObject(CQ_NamedObject* object, const FrontEndMessage& m) {
  EventCode found;
  if (!FindEventCode(object, m, found)) return false;
  FireEvent(object, found);
  return true;
}

// The index also holds events, elements and dialogs, so a name that is found need not be a script.
// The parent is checked too, because starting a script needs its owner.
CQ_Script* CQ_Processor::FindScript(const std::string& name) {
  auto it = ObjectIndex.find(name);
  if (it == ObjectIndex.end()) return nullptr;
  auto* script = dynamic_cast<CQ_Script*>(it->second);
  if (!script || !dynamic_cast<CQ_ScriptOwner*>(script->GetParent())) return nullptr;
  return script;
}

std::string CQ_Processor::LaunchScriptName(const CQ_Event& event) {
  CQ_Project* project = GetProjectOf();
  // An address that differs from the default one points to a data set cell holding the script's
  // name. If that cell is empty, the name stored in the event is used after all.
  if (project && CellAddressDiffers(event.Target, CellAddress{})) {
    CNDVariant& cell = GetCell(project->GetDataSet(), event.Target.Table, event.Target.Row, event.Target.Column);
    if (!IsEmptyVariant(&cell)) return GetResolvedCellText(event.Target, project->GetDataSet());
  }
  return event.LaunchScript;
}

void CQ_Processor::StartProcess(CQ_Project& project, const std::string& caller, const std::string& script) {
  IScriptProcess* process = gStarter(*this, caller, script, project);
  if (!process) return;
  // A process may be started while Update is walking RunningProcesses. Kept in a list of its own,
  // it is not stepped a second time in the same frame.
  StartedProcesses.push_back(process);
  // The first step runs here and now with no time passed, so the script's opening statements take
  // effect before the event call returns. A script that causes another event therefore nests on
  // the machine stack.
  UpdateProcess(project, *process, 0);
}

bool CQ_Processor::UpdateProcess(CQ_Project&, IScriptProcess& process, int milliseconds) {
  return process.Update(milliseconds);
}

void CQ_Processor::FireEvent(CQ_NamedObject* object, const EventCode& code) {
  auto* owner = dynamic_cast<CQ_ScriptOwner*>(object);
  if (!owner) return;
  const CQ_Event* event = nullptr;
  for (const auto& [name, e] : owner->GetEvents()) {
    if (e.Code == code) {
      event = &e;
      break;
    }
  }
  // The first event with the code decides. If it is disabled, no other event with the same code is
  // looked for.
  if (!event || !event->IsEnabled()) return;
  CQ_Project* project = GetProjectOf();
  if (!project) return;
  // Copied as a string before the start, since the script may change the cell it was read from.
  const std::string script = LaunchScriptName(*event);
  if (!FindScript(script)) {
    LogStyled(kStyleLogStream, "Script '" + script + "' wurde nicht gefunden!\n");
    return;
  }
  StartProcess(*project, owner->NameRef(), script);
}

// ----------------------------------------------------------------- dialogs

bool CQ_Processor::StartDialogEvent(CQ_Project& project, const std::string& name, std::uint8_t code) {
  // The result tells whether a script was handed to the starter. Missing dialog, missing or
  // disabled event and unknown script all give false.
  auto* dialog = dynamic_cast<CQ_Dialog*>(project.FindObject(name));
  if (!dialog) return false;
  if (code == kEventInitDialog) {
    // Every slider in the project is refreshed before the opening script runs, not only those in
    // this dialog.
    for (auto& [n, object] : project.Objects) {
      if (auto* slider = dynamic_cast<CQ_Slider*>(object)) slider->Refresh(true);
    }
  }
  const CQ_Event* event = nullptr;
  for (const auto& [n, e] : dialog->GetEvents()) {
    // The state is ignored here, while FireEvent compares all three fields.
    if (e.Code.Category == kEventLogic && e.Code.Code == code) {
      event = &e;
      break;
    }
  }
  if (!event || !event->IsEnabled()) return false;
  const std::string script = LaunchScriptName(*event);
  if (!FindScript(script)) {
    LogStyled(kStyleLogStream, "Script '" + script + "' wurde nicht gefunden!\n");
    return false;
  }
  StartProcess(project, dialog->NameRef(), script);
  return true;
}

bool CQ_Processor::OpenDialog(const std::string& name, std::uint8_t modal) {
  CQ_Project* project = GetProjectOf();
  if (!project) {
    LogNoProject(": Habe kein project!");
    return false;
  }
  if (!project->OpenDialog(name, modal)) return false;
  // The hit list has to be current before the opening script runs, because that script can already
  // move the focus or open another dialog.
  CollectMouseObjects();
  // False can also mean that the dialog is open but has no script to start, so the result is no
  // test for whether it opened.
  return StartDialogEvent(*project, name, kEventInitDialog);
}

bool CQ_Processor::CloseDialog(const std::string& name) {
  CQ_Project* project = GetProjectOf();
  if (!project) {
    LogNoProject(": Habe kein project!");
    return false;
  }
  if (!project->CloseDialog(name)) return false;
  CollectMouseObjects();
  // The exit script runs after the dialog has left the hit list, so its elements can no longer be
  // reached by the mouse at that point.
  return StartDialogEvent(*project, name, kEventExitDialog);
}

void CQ_Processor::SwitchDialog(const std::string& name) {
  CQ_Project* project = GetProjectOf();
  if (!project) {
    LogNoProject(": Habe kein project!");
    return;
  }
  // A copy, because closing a dialog and running its exit script may both change the project's
  // list during the loop.
  const std::list<std::string> open = project->OpenDialogs;
  for (const std::string& n : open) CloseDialog(n);
  OpenDialog(name, 0);
}

// The search begins with the name itself, so a dialog is its own parent dialog. An unknown name
// anywhere on the way up gives null.
CQ_Dialog* CQ_Processor::GetParentDialog(const std::string& name) {
  if (name.empty()) return nullptr;
  CQ_Project* project = GetProjectOf();
  if (!project) {
    LogNoProject("::GetParentDialog, Habe kein project!");
    return nullptr;
  }
  std::string n = name;
  // A cycle in the hierarchy must not hold the frame: no chain is longer
  // than the objects there are.
  for (std::size_t guard = 0; guard <= project->Objects.size() + 1; ++guard) {
    auto it = ObjectIndex.find(n);
    if (it == ObjectIndex.end() || !it->second) return nullptr;
    if (auto* dialog = dynamic_cast<CQ_Dialog*>(it->second)) return dialog;
    n = project->GetParent(n);
    if (n.empty()) return nullptr;
  }
  return nullptr;
}

// ------------------------------------------------------------------- focus

void CQ_Processor::SetFocus(int port, const EventCode& trigger, const std::string& name) {
  if (port < -kPortCount) {
    // Only -5..-1 have a meaning (they count from the end); anything lower
    // would index outside the ports.
    LogStyled(kStyleGeneral, "SetFocus: Port " + FormatInt(port) + " ung\xfcltig\n");
    return;
  }
  // Wraps around the five ports: -1 becomes (-1 + 5) % 5 = 4, -5 becomes 0, and 5 becomes 0 again.
  if (port < 0 || port >= kPortCount) port = (port + kPortCount) % kPortCount;
  CQ_Dialog* dialog = GetParentDialog(name);
  PortState& state = Ports[static_cast<std::size_t>(port)];
  // An empty name is passed over, so the focus cannot be cleared this way, and setting the same
  // focus again fires no events.
  if (name.empty() || name == state.Focus) return;
  if (!state.Focus.empty()) {
    auto it = ObjectIndex.find(state.Focus);
    if (it != ObjectIndex.end() && dynamic_cast<CQ_Element*>(it->second)) {
      LogStyled(kStyleGeneral, "LOSTFOKUS " + EventCodeText(trigger) + " direkt gefeuert f\xfcr " +
                                   it->second->NameRef() + "\n");
      // Fired before the names change, so the script that handles the loss still finds the old
      // focus in the port.
      FireEvent(it->second, kLostFocus);
    }
  }
  const std::string dialogName = dialog ? dialog->GetName() : std::string();
  // With the filter on, each port has its own focus. Otherwise all ports follow together, though
  // only the addressed port's former element was told of the loss.
  if (FilterPorts == 1) {
    state.Focus = name;
    state.Dialog = dialogName;
  } else {
    for (PortState& p : Ports) {
      p.Focus = name;
      p.Dialog = dialogName;
    }
  }
  auto it = ObjectIndex.find(name);
  if (it != ObjectIndex.end() && dynamic_cast<CQ_Element*>(it->second)) {
    if (dialog) dialog->SetFocusName(name);
    LogStyled(kStyleGeneral, "GETFOKUS " + EventCodeText(trigger) + " direkt gefeuert f\xfcr " + name + "\n");
    // Comes last, because the script runs at once and should find the ports and the dialog already
    // set to the new name.
    FireEvent(it->second, kGetFocus);
  }
}

// Looks for the nearest tab stop whose centre lies in the given direction, measured from the
// centre of the current element. An empty string means there is none, and the caller then leaves
// the focus where it is.
std::string CQ_Processor::FindFocusTarget(const std::string& from, float angle, int port) {
  CQ_Project* project = GetProjectOf();
  if (!project) return std::string();
  CQ_Dialog* fromDialog = GetParentDialog(from);
  const int fromPort = fromDialog ? fromDialog->GetPort() : 0;
  ElementTriple c;
  auto fromIt = ObjectIndex.find(from);
  if (fromIt != ObjectIndex.end()) {
    if (auto* e = dynamic_cast<CQ_Element*>(fromIt->second)) c = e->GetBoundingBox().Centre();
  }
  // Degrees to radians. With 0 the direction is (1, 0), towards larger X; with 90 it is (0, 1),
  // towards larger Y.
  const double a = static_cast<double>(angle) * 0.017453292519444445;
  const double dx = std::cos(a), dy = std::sin(a);

  ElementTriple lo, hi;
  // Candidates must have their centre in the visible area, borders included: the 4x3 part if the
  // multi-display flag is set, otherwise the full resolution.
  if (project->Display.MultiDisplayFlag == 1) {
    lo = project->Display.DisplayOffset4x3;
    hi = {lo.X + project->Display.DisplaySize4x3.X, lo.Y + project->Display.DisplaySize4x3.Y,
          lo.Z + project->Display.DisplaySize4x3.Z};
  } else {
    hi = project->Display.PCResolution;
  }

  std::string target;
  double best = -1000000000.0;
  for (CQ_Element* e : HitList) {
    if (!e) continue;
    if (auto* dialog = dynamic_cast<CQ_Dialog*>(e)) {
      // The modal dialog's own children came earlier in the list, so ending here limits the choice
      // to them and to anything opened above it.
      if (dialog->IsModal()) break;
    }
    if (!e->IsTabStop() || e->NameRef() == from) continue;
    const ElementTriple k = e->GetBoundingBox().Centre();
    if (k.X < lo.X || k.X > hi.X || k.Y < lo.Y || k.Y > hi.Y || k.Z < lo.Z || k.Z > hi.Z) continue;
    if (port != 0) {
      CQ_Dialog* d = GetParentDialog(e->NameRef());
      const int p = d ? d->GetPort() : 0;
      // Port 0 on either side means "not tied to a port" and fits everything. Only two different
      // non-zero ports exclude each other.
      if (p != 0 && fromPort != 0 && p != fromPort) continue;
    }
    // Inside the cone of 45 degrees either side of the direction, its
    // borders included (with a little room for the rounding of sin and cos).
    const double ox = static_cast<double>(k.X) - c.X, oy = static_cast<double>(k.Y) - c.Y;
    // The part along the direction and the part across it. For direction (1, 0), an offset of (30,
    // 20) gives 30 and 20 and is kept; (20, 30) gives 20 and 30 and is dropped.
    const double along = ox * dx + oy * dy;
    const double across = std::fabs(dx * oy - dy * ox);
    const double len = std::sqrt(ox * ox + oy * oy);
    if (along < across - 1e-6 * (len + 1.0)) continue;
    const double oz = static_cast<double>(k.Z) - c.Z;
    // The negated distance, so the nearest has the highest score. Z counts for the distance
    // although it played no part in the direction.
    const double score = -std::sqrt(ox * ox + oy * oy + oz * oz);
    // With equal distances the later entry of the hit list wins.
    if (score >= best) {
      best = score;
      target = e->NameRef();
    }
  }
  return target;
}

// ------------------------------------------------------------------- queue

CQ_NamedObject* CQ_Processor::ValidObject(std::uintptr_t param) const {
  if (param == 0) return nullptr;
  // The word is only trusted when it is one of the project's objects: a
  // stale or foreign value must not be dereferenced.
  for (const auto& [name, object] : ObjectIndex) {
    if (reinterpret_cast<std::uintptr_t>(object) == param) return object;
  }
  return nullptr;
}

void CQ_Processor::CancelEditOn(CQ_Project& project, CQ_Slider& slider) {
  if (!EditControl.IsActive()) return;
  const CellAddress& a = slider.GetCellAddress();
  // Only an edit of this very cell is cancelled; an edit of another cell goes on while the slider
  // moves.
  if (EditControl.TargetIs(GetCell(project.GetDataSet(), a.Table, a.Row, a.Column))) EditControl.Cancel();
}

// A mouse press on another element ends a running edit as Return does: the
// typing is over once the player clicks elsewhere, so what the click starts
// (a save under the typed name) reads the committed value, and the keys go
// back to the menu (Return on the message box the click opens). A press on a
// slider of the edited cell is the slider's, which cancels the edit itself.
void CQ_Processor::CommitEditBeforePressOn(CQ_Project& project, CQ_Element& target) {
  if (!EditControl.IsActive() || &target == EditControl.GetElement()) return;
  auto* slider = dynamic_cast<CQ_Slider*>(&target);
  // Arrows and the knob are not sliders themselves, so the hierarchy parent is asked as well.
  if (!slider) slider = dynamic_cast<CQ_Slider*>(project.FindObject(project.GetParentName(target.NameRef())));
  if (slider) {
    const CellAddress& a = slider->GetCellAddress();
    if (EditControl.TargetIs(GetCell(project.GetDataSet(), a.Table, a.Row, a.Column))) return;
  }
  EditControl.Commit();
}

void CQ_Processor::ProcessMessageQueue(const ElementTriple& mouse) {
  CQ_Project* project = GetProjectOf();
  PassEnd = 0;
  if (!project) return;
  const bool mouseOn = project->EnableMouse == 1;

  // 1. Mouse tracking.
  CQ_Element* hit = nullptr;
  // Runs only when the pointer has moved. A resting mouse thus does not pull the focus back after
  // a key or pad has moved it elsewhere.
  if (mouseOn && Differs(mouse, MousePosition)) {
    MousePosition = mouse;
    CQ_Element* old = nullptr;
    auto it = ObjectIndex.find(Ports[0].Focus);
    if (it != ObjectIndex.end()) old = dynamic_cast<CQ_Element*>(it->second);
    hit = HitTest(mouse);
    // Over empty space the focused element still counts as hovered, so leaving an element for
    // nothing sends no mouse-out message.
    CQ_Element* hovered = hit ? hit : old;
    if (hovered) {
      if (hovered != old) {
        if (old) {
          LogStyled(kStyleGeneral, "<< mouseout f\xfcr " + old->NameRef() + "\n");
          FrontEndMessage m;
          m.idPrim = {kEventMouse, kEventLostFocus, kEventStateNone};
          // ValidObject compares addresses of the CQ_NamedObject part, so the cast to that base
          // has to come before the cast to an integer.
          m.param = reinterpret_cast<std::uintptr_t>(static_cast<CQ_NamedObject*>(old));
          Messages.push_back(m);
        }
        LogStyled(kStyleGeneral, ">> mousein f\xfcr " + hovered->NameRef() + "\n");
        FrontEndMessage m;
        m.idPrim = {kEventMouse, kEventGetFocus, kEventStateNone};
        m.param = reinterpret_cast<std::uintptr_t>(static_cast<CQ_NamedObject*>(hovered));
        Messages.push_back(m);
        // Set directly, not through SetFocus: no logic focus event is fired and the other ports
        // keep their focus. The elements learn of the change from the two mouse messages just
        // queued.
        Ports[0].Focus = hovered->NameRef();
      }
      MouseOverName = hovered->NameRef();
    } else {
      MouseOverName.clear();
    }
  }

  // 2. Trace.
  if (!Messages.empty()) {
    std::string t = Describe() + "/MessageQueue:\n{\n";
    for (const FrontEndMessage& m : Messages) {
      t += "  idPrim" + EventCodeText(m.idPrim) + ", idSec" + EventCodeText(m.idSec) + ", meta  " +
           std::to_string(m.meta) + ", param " + std::to_string(m.param) + ", port " + FormatInt(m.port) + "\n";
    }
    t += "}\n";
    LogStyled(kStyleLogStream, t);
  }

  // 3. Ports.
  for (PortState& p : Ports) {
    p.PreviousFocus = p.Focus;
    p.Position = mouse;
    p.FocusElement = nullptr;
    auto it = ObjectIndex.find(p.Focus);
    // The element is looked up once per pass. If a message moves the focus, later messages of the
    // same pass still go to the element noted here, whereas a direction search starts from the
    // port's current Focus name.
    if (it != ObjectIndex.end()) p.FocusElement = dynamic_cast<CQ_Element*>(it->second);
    if (p.FocusElement) p.Position = p.FocusElement->GetBoundingBox().Centre();
  }

  // 4. Messages, those appended during the pass included.
  struct Guard {
    bool Fired = false;
    EventCode Last;
  } guards[kPortCount];
  // The element under the pass's first press: the sliders' step below acts
  // on it. The hit of the mouse tracking above exists only in a pass in which
  // the mouse moved, and a player who points first and clicks later presses
  // in a pass without a move.
  CQ_Element* pressed = nullptr;
  std::size_t i = 0;
  for (; i < Messages.size(); ++i) {
    EventCode mapped;
    // The mapping goes into the queue entry before it is copied, so that the event search below
    // sees the secondary code too. Without a mapping, the poster's own secondary code stays.
    if (project->MapEventCode(Messages[i].idPrim, mapped)) Messages[i].idSec = mapped;
    // A copy, because the scripts fired below may post messages; the vector can then move its
    // contents, and a reference would dangle. The loop counts with an index for the same reason.
    const FrontEndMessage m = Messages[i];
    const EventCode working = IsZero(m.idPrim) ? m.idSec : m.idPrim;
    if (IsZero(working)) continue;

    if (working.Code == kEventEngineMuckt || working.Code == kEventFrontendMuckt) {
      // These two codes belong to the project's own events and need neither a focus nor a valid
      // port.
      FireObject(project, m);
      continue;
    }

    if (working.Code == kEventGetFocus || working.Code == kEventLostFocus) {
      const std::string P = working.Code == kEventGetFocus ? " GET" : " LOST";
      LogStyled(kStyleLogStream, P + "focus!\n");
      CQ_NamedObject* object = ValidObject(m.param);
      if (!object) {
        LogStyled(kStyleLogStream, " fehler: Get/Lostfocus ohne param!\n");
        continue;
      }
      LogStyled(kStyleLogStream, P + "focus f\xfcr " + object->NameRef() + "\n");
      // The mouse's in and out are queued behind what was already waiting,
      // a click among it: when that click opened a modal box over the
      // element, or closed the box the element is on, the hover is over.
      // Delivered, the element's mouse script would take the focus away
      // from the box (or onto a closed one), so that the next Return runs
      // the element behind instead of the box's button.
      if (working.Category == kEventMouse && !MouseCanReach(object)) {
        LogStyled(kStyleGeneral, P + "focus f\xfcr " + object->NameRef() +
                                     " verworfen: die Maus erreicht es nicht mehr\n");
        continue;
      }
      EventCode found;
      if (!FindEventCode(object, m, found)) {
        LogStyled(kStyleGeneral, P + "focus hat kein prim\xe4res mapping gefunden!\n");
        LogStyled(kStyleGeneral, P + "focus hat auch kein sekund\xe4res mapping gefunden!\n");
        LogStyled(kStyleGeneral, P + "focus findet kein ziel!\n");
        continue;
      }
      // The match came from the secondary code, that is, through the mapping.
      if (!(found == m.idPrim)) {
        LogStyled(kStyleGeneral, P + "focus hat kein prim\xe4res mapping gefunden!\n");
        LogStyled(kStyleGeneral, P + "focus hat sekund\xe4res mapping gefunden!\n");
      }
      LogStyled(kStyleGeneral, "-------------------------------> " + P + "focus feuert! (sehr gut)\n");
      FireEvent(object, found);
      continue;
    }

    // With the mouse switched off, such messages take the way of all others and may reach the
    // port's focus element.
    if (working.Category == kEventMouse && mouseOn) {
      // The button let go ends the hold, and with it a slider's drag,
      // wherever the pointer is: a player who drags a knob off its bar and
      // lets go over nothing has let go all the same. Only what the release
      // fires needs an element under the pointer.
      if (working.Code == 1 && working.State == kEventStateUp) LeftButtonHeld = 0;
      CQ_Element* target = HitTest(mouse);
      if (!target) continue;
      // Set only when something was hit, so a press on empty space cannot begin a drag.
      if (working.Code == 1 && working.State == kEventStateDown) LeftButtonHeld = 1;
      if ((working.Code == 1 || working.Code == 2) && working.State == kEventStateDown) {
        if (!pressed) pressed = target;
        CommitEditBeforePressOn(*project, *target);
      }
      FireObject(target, m);
      continue;
    }

    if (!ValidPort(m.port)) continue;
    PortState& port = Ports[m.port];
    const bool direction = working.Code >= 9 && working.Code <= 12;
    if (working.Category == kEventLogic || working.Category == kEventGamePad || working.Category == kEventKeyboard) {
      // Remembers the last of ports 1 to 4 that sent something other than a direction.
      if (!direction && m.port >= 1 && m.port <= 4) LastPort = m.port;
      if (FilterPorts == 1 && m.port != 0) {
        CQ_Dialog* dialog = GetParentDialog(port.Focus);
        // Input from one port must not work a dialog that belongs to another; a dialog with port 0
        // takes input from everyone.
        if (dialog && dialog->GetPort() != 0 && dialog->GetPort() != m.port) continue;
      }
      if (direction && working.State == kEventStateDown) {
        // Indexed by code minus 9: code 9 searches towards smaller Y, 10 towards larger Y, 11
        // towards smaller X and 12 towards larger X.
        static const float kAngles[4] = {270.0f, 90.0f, 180.0f, 0.0f};
        std::string target = FindFocusTarget(port.Focus, kAngles[working.Code - 9], m.port);
        if (!target.empty()) SetFocus(m.port, working, target);
        // A direction press ends here even without a target, so the focus element never receives
        // it. The release does go on to the element.
        continue;
      }
    }

    // 7. The port's focus element receives everything else.
    CQ_Element* focus = port.FocusElement;
    if (!focus) continue;
    EventCode found;
    if (!FindEventCode(focus, m, found)) continue;
    // Without the filter all ports share one focus, so they also share one guard.
    Guard& g = guards[FilterPorts == 1 ? m.port : 0];
    // After one event has fired, a pass goes on only with the same code in a changed state. Down
    // followed by up of one button fires both; a second down straight after the first, or another
    // button, ends the pass. This keeps input meant for one element from running on into what its
    // script has just opened.
    if ((g.Fired && found.Code != g.Last.Code) || found.State == g.Last.State) break;
    FireEvent(focus, found);
    g.Fired = true;
    g.Last = found;
  }
  // After a break this is the index of the message that was refused; otherwise it is the queue's
  // length.
  PassEnd = i;

  // 5. Sliders.
  if (!mouseOn) return;
  if (pressed) {
    if (auto* slider = dynamic_cast<CQ_Slider*>(pressed)) {
      slider->SetFromPoint(mouse);
      CancelEditOn(*project, *slider);
    }
    // Arrows act through the slider above them in the hierarchy. The press may come from either
    // mouse button, as both set pressed.
    if (auto* parent = dynamic_cast<CQ_Slider*>(project->FindObject(project->GetParentName(pressed->NameRef())))) {
      if (pressed->NameRef() == parent->GetMinArrowID()) {
        parent->StepDown();
        CancelEditOn(*project, *parent);
      }
      if (pressed->NameRef() == parent->GetMaxArrowID()) {
        parent->StepUp();
        CancelEditOn(*project, *parent);
      }
    }
  }
  // Cleared before the drag step, so a release in this pass no longer moves the slider.
  if (LeftButtonHeld == 0) DragSlider = nullptr;
  if (DragSlider) {
    DragSlider->SetFromPoint(mouse);
    CancelEditOn(*project, *DragSlider);
  }
  // Stands after the drag step on purpose of order: a press on the knob only notes the slider, and
  // movement begins with the next pass. If the button was released again within this pass,
  // LeftButtonHeld is already 0 and no drag starts.
  if (pressed && LeftButtonHeld == 1) {
    auto* parent = dynamic_cast<CQ_Slider*>(project->FindObject(project->GetParentName(pressed->NameRef())));
    if (parent && pressed->NameRef() == parent->GetButtonID()) DragSlider = parent;
  }
}

void CQ_Processor::EmptyMessages() {
  std::vector<FrontEndMessage> kept;
  // Everything before PassEnd has been dealt with. Of the rest, only game logic messages survive:
  // with PassEnd 3 and six messages, of which number 4 is such a message, the new queue holds just
  // that one. Leftover key and mouse input is dropped.
  for (std::size_t i = PassEnd; i < Messages.size(); ++i) {
    if (IsGameLogicMessage(Messages[i])) kept.push_back(Messages[i]);
  }
  Messages.swap(kept);
  PassEnd = 0;
}

// ------------------------------------------------------------------ update

void CQ_Processor::EnterAnimator(std::uintptr_t address, IAnimator* animator) {
  auto it = Animators.find(address);
  if (it != Animators.end()) {
    delete it->second;
    Animators.erase(it);
  }
  if (animator) Animators.emplace(address, animator);
}

void CQ_Processor::RemoveAnimatorsOf(const CQ_Element* element) {
  if (!element) return;
  for (auto it = Animators.begin(); it != Animators.end();) {
    // Matched by owner, because the map is keyed by address and one element can have several
    // entries.
    if (it->second && it->second->Owner == element) {
      delete it->second;
      it = Animators.erase(it);
    } else {
      ++it;
    }
  }
}

// The order is animators, sliders, processes, then the clean-up. False comes from a missing
// project, a process that answered false, or a requested exit; in the last two cases the clean-up
// is skipped, and ClearState deletes what is left in both lists.
bool CQ_Processor::Update(int milliseconds) {
  CQ_Project* project = GetProjectOf();
  if (!project) {
    LogNoProject(": Habe kein project!");
    return false;
  }
  for (auto it = Animators.begin(); it != Animators.end();) {
    float seconds = static_cast<float>(milliseconds) * 0.001f;
    // An animator that answers false is finished and is deleted here, as is an empty entry.
    if (it->second && it->second->Update(seconds)) {
      ++it;
    } else {
      delete it->second;
      it = Animators.erase(it);
    }
  }
  if (bFrontEndInputEnable) {
    for (auto& [name, object] : project->Objects) {
      if (!object || !object->IsSlider()) continue;
      // Relies on IsSlider being true for CQ_Slider objects alone, since the cast itself checks
      // nothing.
      auto* slider = static_cast<CQ_Slider*>(object);
      const CellAddress& a = slider->GetCellAddress();
      // The slider whose cell is being edited is refreshed with false, the others with true.
      const bool editing =
          EditControl.IsActive() && EditControl.TargetIs(GetCell(project->GetDataSet(), a.Table, a.Row, a.Column));
      slider->Refresh(!editing);
    }
  }
  for (IScriptProcess* p : RunningProcesses) {
    if (p && !UpdateProcess(*project, *p, milliseconds)) return false;
  }
  if (ExitRequested) return false;
  // Moves the list nodes and leaves StartedProcesses empty. The new processes have had their
  // zero-length first step and get real time from the next frame on. Being joined before the
  // sweep, those that ended in that first step are deleted straight away.
  RunningProcesses.splice(RunningProcesses.end(), StartedProcesses);
  for (auto it = RunningProcesses.begin(); it != RunningProcesses.end();) {
    if (!*it || (*it)->IsEnded()) {
      delete *it;
      it = RunningProcesses.erase(it);
    } else {
      ++it;
    }
  }
  return true;
}

void CQ_Processor::SetFilterPorts(std::uint8_t value) {
  FilterPorts = value;
  // The menu input keeps its own copy of the setting, so a change made only to the member would
  // not reach it.
  SetMenuPortFilter(value);
}

bool CQ_Processor::ReleaseAllResources() {
  LogStyled(kStyleLogStream, Describe() + ": Freigeben aller Ressourcen\n");
  bool any = false;
  for (auto& [name, object] : ObjectIndex) {
    // The compound assignment calls Unload on every resource, even after one has answered true; a
    // short-circuit "or" would stop at the first.
    if (auto* r = dynamic_cast<CQ_Ressource*>(object)) any |= r->Unload();
  }
  EvictManagedDeviceResources();  // nothing without a device
  return any;
}

// ------------------------------------------------------- event-code names

namespace {

std::uint32_t EventKey(std::uint8_t category, std::uint8_t code, std::uint8_t state) {
  // Packs one byte per field, so different codes never share a key: category 4, code 132, state 1
  // gives 0x48401.
  return (static_cast<std::uint32_t>(category) << 16) | (static_cast<std::uint32_t>(code) << 8) | state;
}

// Indexed by category. Entry 0 is null, so EventCategoryName must check the range before reading.
const char* const kCategoryNames[5] = {nullptr, "Logic", "XBoxGamePad", "Mouse", "Keyboard"};

// Built on first use, freed at exit.
const std::map<std::uint32_t, std::string>& EventNameTable() {
  static const std::map<std::uint32_t, std::string> table = [] {
    std::map<std::uint32_t, std::string> t;
    auto withStates = [&t](std::uint8_t category, std::uint8_t code, const std::string& key) {
      // Logic names carry no prefix, the others do: "Button1_Up" next to
      // "XBoxGamePad_ButtonA_Down". State 1 is up and state 2 is down.
      const std::string prefix = category == kEventLogic ? std::string() : std::string(kCategoryNames[category]) + "_";
      t[EventKey(category, code, 1)] = prefix + key + "_Up";
      t[EventKey(category, code, 2)] = prefix + key + "_Down";
    };
    auto plain = [&t](std::uint8_t category, std::uint8_t code, const std::string& key) {
      const std::string prefix = category == kEventLogic ? std::string() : std::string(kCategoryNames[category]) + "_";
      t[EventKey(category, code, 0)] = prefix + key;
    };
    for (int i = 1; i <= 8; ++i) withStates(1, static_cast<std::uint8_t>(i), "Button" + std::to_string(i));
    plain(1, 17, "InitDialog");
    plain(1, 18, "ExitDialog");
    plain(1, 20, "GetFocus");
    plain(1, 21, "LostFocus");
    plain(1, 32, "EngineMuckt");
    plain(1, 33, "FrontendMuckt");
    const char* const pad[8] = {"ButtonA", "ButtonB", "ButtonStart", "ButtonBack",
                                "ButtonX", "ButtonY", "ButtonWhite", "ButtonBlack"};
    for (int i = 0; i < 8; ++i) withStates(2, static_cast<std::uint8_t>(i + 1), pad[i]);
    plain(2, 20, "GetFocus");
    const char* const mouse[3] = {"ButtonL", "ButtonR", "Button3"};
    for (int i = 0; i < 3; ++i) withStates(3, static_cast<std::uint8_t>(i + 1), mouse[i]);
    plain(3, 20, "MouseIn");
    plain(3, 21, "MouseOut");
    const char* const keys[7] = {"Return", "Backspace", "Tab", "Entf", "Einfg", "Pos1", "Ende"};
    for (int i = 0; i < 7; ++i) withStates(4, static_cast<std::uint8_t>(i + 1), keys[i]);
    plain(4, 20, "GetFocus");
    plain(4, 21, "LostFocus");
    withStates(4, 132, "Escape");
    for (int i = 1; i <= 12; ++i) {
      // Two digits throughout: i = 3 gives code 135 and "F03", while i = 12 gives code 144 and
      // "F1" plus "2".
      withStates(4, static_cast<std::uint8_t>(132 + i), std::string(i < 10 ? "F0" : "F1") + static_cast<char>('0' + i % 10));
    }
    return t;
  }();
  return table;
}

}  // namespace

std::string EventCodeName(const EventCode& code) {
  const auto& table = EventNameTable();
  auto it = table.find(EventKey(code.Category, code.Code, code.State));
  // A code without a name gives an empty string, which callers can tell from every entry in the
  // table.
  return it == table.end() ? std::string() : it->second;
}

std::string EventCategoryName(std::uint8_t category) {
  return category >= 1 && category <= 4 ? kCategoryNames[category] : "Fehler";
}

}  // namespace VGK
