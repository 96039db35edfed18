// Virtual pads, synthetic keys and a fake clock for the controller tests.
#pragma once
#include "input/Controllers.h"
#include "input/FrontEndMessages.h"
#include "support/TempDir.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace inputtest {

// How many times the controllers asked for the window messages to be handled.
extern int PumpCalls;
// The faked millisecond clock.
extern DWORD FakeNow;

// A virtual SDL joystick and a handle to set its inputs.
class VirtualPad {
 public:
  VirtualPad(SDL_JoystickType type, int axes, int buttons, int hats);
  ~VirtualPad();
  void Plug();
  void Unplug();
  // value in SDL's range -32768..32767
  void Axis(int axis, Sint16 value);
  void Button(int button, bool down);
  void Hat(Uint8 value);
  bool Plugged() const { return joystick_ != nullptr; }

 private:
  SDL_JoystickType type_;
  int axes_, buttons_, hats_;
  SDL_Joystick* joystick_ = nullptr;
};

void Key(SDL_Scancode scancode, bool down);

// Each test runs in a fresh folder (for CtrlMappings.ini) with a fake clock;
// pads are made with AddPad before StartControllers.
class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  VirtualPad& AddPad(SDL_JoystickType type, int axes, int buttons, int hats);
  void StartControllers();
  // One front-end frame's input: the poll and the menu input.
  void Frame(DWORD advanceMs = 16);
  std::vector<FrontEndMessage> TakeMessages();
  // A synthetic key event; keys left held are let go at the end of the test.
  void HoldKey(SDL_Scancode scancode, bool down);
  int PortOfPad(int padIndex) const;  // the port the n-th pad landed on

  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::ScopedCwd> cwd_;
  std::vector<std::unique_ptr<VirtualPad>> pads_;
  std::vector<SDL_Scancode> keysDown_;
};

}  // namespace inputtest
