/*
 * Sets up what the video tests share: a window whose procedure counts messages, a 64 by 48
 * Direct3D device, a sample video and a millisecond clock that tests move by hand. The suite
 * writes the sample once into a temporary folder, while SetUp makes the window and device anew for
 * each test. SetUp resets the counters and the clock first and gives the window to theVideoPlayer
 * last, when the device is ready. TearDown takes the window back from the player before it
 * destroys anything, then restores the settings and the real clock.
 */
#include "VideoTestSupport.h"

#include "graphics/GfxTestWindow.h"
#include "graphics/video/CKAVVideo.h"
#include "platform/Time.h"
#include "platform/media/MediaWriter.h"
#include "sound/SoundSys.h"
#include "system/Camera.h"

#include <memory>

// The game's window procedure and pump live with the main program; the test
// window's procedure records what the video code relies on.
bool PumpMessages() {
  // Cleared before the queue is looked at, so an empty queue leaves both at 0 and an old key is
  // not read twice.
  WindowInput.LastKey = 0;
  WindowInput.LastChar = 0;
  MSG msg;
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  DispatchMessageA(&msg);
  return true;
}

namespace videotest {

DWORD Now = 1000;
DWORD Step = 0;
std::function<void(DWORD)> OnTick;
int KeyDowns = 0;
int KeyUps = 0;
int Destroys = 0;
int Timers = 0;

namespace {

std::unique_ptr<testsupport::TempDir> gFolder;

// Now moves before OnTick runs, and is read again afterwards, so a callback that changes Now also
// changes what the caller gets. With Step at 0 time stands still until a test writes Now.
DWORD FakeClock() {
  Now += Step;
  if (OnTick) OnTick(Now);
  return Now;
}

}  // namespace

LRESULT TestWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_KEYDOWN:
      ++KeyDowns;
      WindowInput.LastKey = static_cast<int>(wParam & 0xFF);
      WindowInput.KeyEventSeen = 1;
      // As the game's window procedure: a press, not the repeat of a held key.
      if (!(lParam & (LPARAM(1) << 30))) WindowInput.KeyPressSeen = 1;
      break;
    case WM_KEYUP:
      ++KeyUps;
      WindowInput.KeyUpSeen = 1;
      break;
    case WM_DESTROY:
      ++Destroys;
      return 0;
    case WM_CLOSE:
      // Only recorded: DefWindowProcA would answer WM_CLOSE by destroying the window.
      WindowInput.QuitRequested = 1;
      return 0;
    case WM_TIMER:
      ++Timers;
      return 0;
    default:
      break;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void VideoTest::SetUpTestSuite() {
  // Has to come before SamplePath, which reads the folder's path through this pointer.
  gFolder = std::make_unique<testsupport::TempDir>();
  std::string error;
  ASSERT_TRUE(plat::media::WriteTestVideo(SamplePath(), 1.0, 64, 48, 25, 440.0, &error)) << error;
}

void VideoTest::TearDownTestSuite() { gFolder.reset(); }

std::string VideoTest::Folder() { return gFolder->Path(); }
std::string VideoTest::SamplePath() { return gFolder->Path() + "/sample.avi"; }

VideoTest::VideoTest() = default;
VideoTest::~VideoTest() = default;

void VideoTest::SetUp() {
  savedSettings = ConfigSettings;
  ConfigSettings.PlayVideos = 1;
  ConfigSettings.Wide = 0;
  WindowInput = WindowInputRecord{};
  KeyDowns = KeyUps = Destroys = Timers = 0;
  Now = 1000;
  Step = 0;
  OnTick = nullptr;
  // Installed after Step and OnTick are reset, so no reading can run an earlier test's callback.
  plat::SetTickSourceForTest(FakeClock);

  WNDCLASSA wc{};
  wc.lpfnWndProc = TestWndProc;
  wc.lpszClassName = "VideoTestWindow";
  RegisterClassA(&wc);
  window = CreateWindowExA(0, "VideoTestWindow", "video", 0, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  screen = std::make_unique<GfxTestWindow>(64, 48);
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 64;
  pp.BackBufferHeight = 48;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.Windowed = TRUE;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  // Read here, so a fixture has to set deviceOnWindow before SetUp runs, for instance in its
  // constructor.
  pp.hDeviceWindow = deviceOnWindow ? window : nullptr;
  GraphicsDevice = GraphicsDeviceRecord{};
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                              &GraphicsDevice.Device),
            D3D_OK)
      << plat::gfx::LastError();
  GraphicsDevice.Device->GetDeviceCaps(&GraphicsDevice.Caps);
  GraphicsDevice.PresentParams = pp;
  MainCamera.Viewport = D3DVIEWPORT9{0, 0, 64, 48, 0.0f, 1.0f};
  theVideoPlayer.SetWindow(window);
}

void VideoTest::TearDown() {
  theVideoPlayer.SetWindow(nullptr);
  if (GraphicsDevice.Device) {
    // Release returns the references that remain; anything but 0 means the test still holds the
    // device somewhere.
    EXPECT_EQ(GraphicsDevice.Device->Release(), 0u);
  }
  GraphicsDevice = GraphicsDeviceRecord{};
  if (d3d) d3d->Release();
  screen.reset();
  // A test may have destroyed the window already.
  if (plat::GetSDLWindow(window)) DestroyWindow(window);
  UnregisterClassA("VideoTestWindow", nullptr);
  MSG m;
  // Messages left over are removed without being dispatched, so they neither change the counters
  // nor turn up in the next test.
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  OnTick = nullptr;
  plat::SetTickSourceForTest(nullptr);
  ConfigSettings = savedSettings;
  WindowInput = WindowInputRecord{};
}

std::uint32_t VideoTest::Pixel(int x, int y) {
  std::uint32_t p = 0;
  EXPECT_TRUE(plat::gfx::ReadRenderTarget(GraphicsDevice.Device, x, y, 1, 1, &p));
  return p;
}

}  // namespace videotest
