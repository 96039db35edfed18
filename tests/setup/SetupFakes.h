// Fakes for the setup tool's rules: an adapter behind the Direct3D object, a
// dialog's controls and the windowing shell.
#pragma once
#include "setup/SetupDialogs.h"
#include "setup/SetupSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace setuptest {

// The adapter the next Direct3D object reports.
struct FakeAdapter {
  DWORD vendor = 0x10DE, device = 0x0421;
  std::string description = "Test Adapter";
  UINT desktopWidth = 1600, desktopHeight = 1200;
  std::vector<D3DDISPLAYMODE> modes;
  // Each flag makes one step fail: creating the object, or the query for identifier, caps or
  // desktop mode.
  bool noObject = false, failIdentifier = false, failCaps = false, failDesktop = false;
};

// One instance serves the whole program. FakeDirect3D reads it on every call and keeps nothing
// itself, so a change takes effect even for an object that already exists.
inline FakeAdapter& Adapter() {
  static FakeAdapter a;
  return a;
}

inline D3DDISPLAYMODE Mode(UINT w, UINT h, UINT refresh = 60) { return D3DDISPLAYMODE{w, h, refresh, D3DFMT_X8R8G8B8}; }

class FakeDirect3D final : public IDirect3D9 {
 public:
  // There is no reference count: the first Release destroys the object, which must not be used
  // after it.
  unsigned long Release() override {
    delete this;
    return 0;
  }
  UINT GetAdapterCount() override { return 1; }
  HRESULT GetAdapterIdentifier(UINT, DWORD, D3DADAPTER_IDENTIFIER9* id) override {
    if (Adapter().failIdentifier) return D3DERR_INVALIDCALL;
    std::memset(id, 0, sizeof *id);
    std::snprintf(id->Description, sizeof id->Description, "%s", Adapter().description.c_str());
    id->VendorId = Adapter().vendor;
    id->DeviceId = Adapter().device;
    return D3D_OK;
  }
  HRESULT GetAdapterDisplayMode(UINT, D3DDISPLAYMODE* m) override {
    if (Adapter().failDesktop) return D3DERR_INVALIDCALL;
    *m = Mode(Adapter().desktopWidth, Adapter().desktopHeight);
    return D3D_OK;
  }
  // The format is ignored, so the same modes come back for each format asked about.
  UINT GetAdapterModeCount(UINT, D3DFORMAT) override { return static_cast<UINT>(Adapter().modes.size()); }
  HRESULT EnumAdapterModes(UINT, D3DFORMAT, UINT i, D3DDISPLAYMODE* m) override {
    if (i >= Adapter().modes.size()) return D3DERR_INVALIDCALL;
    *m = Adapter().modes[i];
    return D3D_OK;
  }
  HRESULT CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE, D3DFORMAT) override { return D3D_OK; }
  HRESULT CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override { return D3D_OK; }
  HRESULT GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9* caps) override {
    if (Adapter().failCaps) return D3DERR_INVALIDCALL;
    // The query succeeds but reports every capability as zero.
    std::memset(caps, 0, sizeof *caps);
    return D3D_OK;
  }
  HRESULT CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*, IDirect3DDevice9**) override {
    return D3DERR_NOTAVAILABLE;
  }
};

// The object is on the heap and belongs to the caller, who frees it through Release.
inline IDirect3D9* CreateFake(UINT) { return Adapter().noObject ? nullptr : new FakeDirect3D; }

// Puts a fresh fake adapter (1024 x 768 and 800 x 600 by default) in place and fresh settings.
inline void ResetAdapter(std::vector<D3DDISPLAYMODE> modes = {Mode(1024, 768), Mode(800, 600)}) {
  // The reset comes before the modes are stored, as it would wipe them. Flags a test has set, such
  // as failCaps, are cleared here too.
  Adapter() = FakeAdapter{};
  Adapter().modes = std::move(modes);
  SetDirect3DCreator(CreateFake);
  SetupSettings = SetupSettingsRecord{};
  SetupSettings.KeyEnabled = false;
  AdapterInfo = AdapterInfoRecord{};
  DisplayModeList = DisplayModeListRecord{};
}

// A dialog whose edit boxes notify their change, like the real ones, also when the program writes them.
class FakeDialog final : public DialogControls {
 public:
  std::function<void(int id)> onTextChanged;
  std::map<int, std::string> text;
  std::map<int, int> check;
  std::map<int, bool> enabled;
  std::map<int, std::vector<std::string>> lists;
  std::map<int, int> selection;
  std::map<int, int> setTextCount;
  int closePosted = 0;
  // Stays at -1 until EndDialog, so a test can tell a dialog that was never ended.
  int endResult = -1;
  int notifyDepth = 0;

  // Text and count are updated before the notification, so the handler already reads the new text.
  // The width edit is the only one that notifies.
  void SetText(int id, const std::string& t) override {
    text[id] = t;
    ++setTextCount[id];
    if (onTextChanged && (id == kIdWindowWidth)) {
      // A handler that rewrote its own edit for ever would recurse without end.
      if (++notifyDepth > 8) {
        ADD_FAILURE() << "edit " << id << " keeps notifying";
      } else {
        onTextChanged(id);
      }
      // Counts nesting, not the total: any number of separate writes is fine, while a ninth nested
      // one is reported and cuts the recursion off.
      --notifyDepth;
    }
  }
  // Reading an unknown id adds an empty entry to the map, which a later count() on it would see.
  std::string GetText(int id) override { return text[id]; }
  void SetCheck(int id, bool c) override { check[id] = c ? kChecked : kUnchecked; }
  int GetCheck(int id) override { return check.count(id) ? check[id] : kUnchecked; }
  void Enable(int id, bool e) override { enabled[id] = e; }
  void AddListEntry(int id, const std::string& t) override { lists[id].push_back(t); }
  // An index outside the current entries becomes -1, no selection, so a list must be filled before
  // an entry is selected. Tests that write to selection directly bypass this check.
  void SelectListEntry(int id, int index) override {
    selection[id] = index >= 0 && index < static_cast<int>(lists[id].size()) ? index : -1;
  }
  int ListSelection(int id) override { return selection.count(id) ? selection[id] : -1; }
  void PostClose() override { ++closePosted; }
  void EndDialog(int result) override { endResult = result; }
};

// Answers at once instead of showing windows, and records what the rules asked for.
class FakeShell final : public SetupShell {
 public:
  bool answer = true;
  int questions = 0;
  std::string lastQuestion, lastQuestionCaption;
  std::vector<std::string> messages;  // "caption: text"
  int advancedRuns = 0;
  // What the user does in the advanced dialog once it is open.
  std::function<void(FakeDialog&)> inAdvanced;
  FakeDialog main;
  bool created = false, looped = false, quit = false;

  bool CreateMainDialog() override {
    created = true;
    // Hooked up before InitDialog, so the width written while opening notifies too. The callback
    // holds this shell's address, so a copy of an opened shell would still drive the original;
    // assign a fresh shell and open that.
    main.onTextChanged = [this](int id) { MainDialogProc(*this, main, DialogMessage::Command, id); };
    MainDialogProc(*this, main, DialogMessage::InitDialog, 0);
    return true;
  }
  void RunMessageLoop() override { looped = true; }
  void PostQuit() override { quit = true; }
  void ShowMessage(DialogControls*, const std::string& t, const std::string& c) override {
    // The arguments arrive as text, then caption, and are stored the other way round.
    messages.push_back(c + ": " + t);
  }
  bool AskOkCancel(DialogControls&, const std::string& t, const std::string& c) override {
    ++questions;
    lastQuestion = t;
    lastQuestionCaption = c;
    return answer;
  }
  int RunAdvancedDialog(DialogControls&) override {
    ++advancedRuns;
    // Each run gets new controls, so what carries over between runs lies in the global settings.
    // Without inAdvanced nothing ends the dialog and the result is -1.
    FakeDialog d;
    AdvancedDialogProc(d, DialogMessage::InitDialog, 0);
    if (inAdvanced) inAdvanced(d);
    return d.endResult;
  }
};

}  // namespace setuptest
