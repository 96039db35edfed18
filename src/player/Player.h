// The front-end player: the one object through which the game runs its
// menus. It owns the project (dialogs, elements, resources, scripts and the
// data set), the processor that runs the project's events and scripts, and
// its own viewer, which draws the open dialogs on the game's device and runs
// the race frame inside every front-end frame. It turns the game window's
// keyboard and mouse messages into front-end messages, steps the processor
// once a frame, draws the frame, takes screenshots and offers debug keys.
// Main thread only.
#pragma once
#include "MOSKCommon/Vgk/VGK_3DViewer.h"
#include "MOSKCommon/Vgk/VGK_Processor.h"
#include "MOSKCommon/Vgk/VGK_Project.h"
#include "platform/Win32Types.h"

#include <cstdint>
#include <string>

namespace MOSK {

// The player's viewer: maps the project's front-end units onto the back
// buffer, picks the project's display mode and draws one front-end frame.
class CQR_3DViewer : public VGK::CQ_3DProjectViewer {
 public:
  CQR_3DViewer();

  HRESULT RestoreDeviceObjects() override;
  void PickDefaultMode(VGK::D3DDeviceInfo& device) override;
  bool Render() override;

  // The scale and offset of the project's units on the back buffer, and the
  // projection over them; nothing without a device.
  void SetupDisplayArea();

  // What SetupDisplayArea chose (for the element drawing).
  float ScaleX = 1.0f, ScaleY = 1.0f;
  float OffsetX = 0.0f, OffsetY = 0.0f;

 private:
  bool LoggedVideoPlaying = false;  // the last render saw a full-window video play
};

class CMOSKPlayerimpl : public VGK::CQ_NamedObject {
 public:
  CMOSKPlayerimpl();
  ~CMOSKPlayerimpl() override;
  CMOSKPlayerimpl(const CMOSKPlayerimpl&) = delete;
  CMOSKPlayerimpl& operator=(const CMOSKPlayerimpl&) = delete;

  bool Start(const std::string& projectPath, HINSTANCE instance, HWND window);
  bool LoadProject(const std::string& projectPath);
  bool BindToWindow(HINSTANCE instance, HWND window);
  void Shutdown();
  // The game window's current client size; false while it has none (minimised).
  virtual bool QueryClientSize(int& width, int& height) const;

  VGK::CQ_Project project;
  VGK::CQ_Processor processor;
  CQR_3DViewer viewer;
  // The last mouse position in client pixels (z always 0).
  float mouse[3] = {0.0f, 0.0f, 0.0f};
  // The last mouse position in project units (what the processor was given).
  VGK::ElementTriple mappedMouse;
  HWND window = nullptr;

 private:
  bool started_ = false;
};

class CMOSKPlayer {
 public:
  CMOSKPlayer();
  virtual ~CMOSKPlayer();
  CMOSKPlayer(const CMOSKPlayer&) = delete;
  CMOSKPlayer& operator=(const CMOSKPlayer&) = delete;

  // Starts the player on "FrontEnd\runtime.mnu".
  bool Start(HINSTANCE instance, HWND window);
  // The edit control's key handling, commit, cancel and is-active test.
  virtual bool EditKey(int key);
  virtual bool EditCommit();
  virtual bool EditCancel();
  virtual bool EditActive();

  CMOSKPlayerimpl* Impl = nullptr;
};

}  // namespace MOSK

using MOSK::CMOSKPlayer;
using MOSK::CMOSKPlayerimpl;

// The one player, built by static initialisation before WinMain.
extern CMOSKPlayer FrontEndPlayer;
// A copy of the project's EnableLogging, made at start (the element drawing reads it).
extern std::uint8_t FrontEndLogging;

constexpr const char* kDefaultProjectPath = "FrontEnd\\runtime.mnu";

// One front-end step: debug lines, the mouse in project units, the mouse
// object, the message queue, the processor. False ends the front end.
bool UpdatePlayerFrame(CMOSKPlayerimpl* player, int elapsedMs);
// Every window message of the game window; always 0.
LRESULT PlayerKeyHandler(UINT msg, WPARAM wParam, LPARAM lParam, CMOSKPlayerimpl* player);
// Shows or hides the project's mouse object from the flag.
void SetMouseObjectVisible(CMOSKPlayer* player, const std::uint8_t* visible);
// The next free "shotNNNN" name and a screenshot request for it; true.
bool NextScreenshotName(CMOSKPlayerimpl* player);
// The name NextScreenshotName starts from again (tests).
void ResetScreenshotNameForTest();
// The text with its trailing number raised by one, at least 4 digits wide.
std::string IncrementNumberSuffix(const std::string& text);
bool PlayFullWindowVideo(CMOSKPlayer* player, const char* fileName);
bool StopFullWindowVideo();
// The front-end key code of a virtual key (0 when the key table has none).
std::uint8_t FrontEndKeyCode(WPARAM virtualKey);
