// A game-like window with a device on it, a sample video and a fake clock for
// the video tests.
#pragma once
#include "graphics/GraphicsDevice.h"
#include "platform/D3D9.h"
#include "platform/Window.h"
#include "support/TempDir.h"
#include "system/Config.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

class GfxTestWindow;

namespace videotest {

// The fake millisecond clock: every reading advances it by Step (so that
// loops waiting for the next frame make progress); OnTick runs on each reading.
extern DWORD Now;
extern DWORD Step;
extern std::function<void(DWORD)> OnTick;

// Messages the test window's procedure saw.
extern int KeyDowns;
extern int KeyUps;
extern int Destroys;
extern int Timers;
// The test window's procedure.
LRESULT TestWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

class VideoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;
  VideoTest();
  ~VideoTest() override;
  // The device draws into `window` itself (so that a picture shown over the
  // window appears at its presents) instead of a window of its own.
  bool deviceOnWindow = false;

  // The sample video: 1 s, 64 x 48, 25 frames per second, with a tone.
  static std::string SamplePath();
  static std::string Folder();
  // The back buffer's pixel at (x, y) as 0xAARRGGBB.
  std::uint32_t Pixel(int x, int y);

  // The window whose messages the video handles; the device draws into a
  // window of its own so that a test may destroy this one mid-video.
  HWND window = nullptr;
  std::unique_ptr<GfxTestWindow> screen;
  IDirect3D9* d3d = nullptr;
  ConfigSettingsRecord savedSettings;
};

}  // namespace videotest
