#include "graphics/video/CKAVVideo.h"

#include "graphics/GraphicsDevice.h"
#include "graphics/video/VideoGraph.h"
#include "graphics/video/VideoStream.h"
#include "input/Controllers.h"
#include "platform/Com.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "sound/SoundSys.h"
#include "system/Config.h"
#include "system/FilePath.h"
#include "system/Log.h"
#include "system/Utilities.h"
#include "system/main/mainX.h"

#include <utility>

CKAVVideo theVideoPlayer;

namespace {

// The textures a player draws from, sized by the device's texture rule.
// Managed, so that a device reset during playback keeps them.
struct FrameTextures {
  IDirect3DTexture9* Front = nullptr;
  IDirect3DTexture9* Back = nullptr;
  UINT Width = 0, Height = 0;

  ~FrameTextures() {
    if (Front) Front->Release();
    if (Back) Back->Release();
  }
  bool Create(int videoWidth, int videoHeight) {
    IDirect3DDevice9* dev = GraphicsDevice.Device;
    if (!dev) return false;
    const bool anySize = (GraphicsDevice.Caps.TextureCaps & video::kTextureCapsNonPow2Conditional) != 0;
    Width = video::TextureSide(videoWidth, anySize);
    Height = video::TextureSide(videoHeight, anySize);
    if (FAILED(dev->CreateTexture(Width, Height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &Front, nullptr)) || !Front) {
      Front = nullptr;
      return false;
    }
    if (FAILED(dev->CreateTexture(Width, Height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &Back, nullptr)) || !Back) {
      Back = nullptr;
      return false;
    }
    return true;
  }
};

}  // namespace

CKAVVideo::CKAVVideo() = default;
CKAVVideo::~CKAVVideo() = default;

std::int32_t CKAVVideo::SetWindow(HWND window) {
  Window = window;
  return 1;
}

void CKAVVideo::Unhook() {
  if (hooked_) {
    KillTimer(hooked_, kEndTimerId);
    SetWindowLongPtrA(hooked_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PreviousProc));
  }
  hooked_ = nullptr;
  PreviousProc = nullptr;
}

void CKAVVideo::Stop() {
  if (!Playing) return;
  Unhook();
  if (Graph) Graph->Stop();
  Graph.reset();
  CoUninitialize();
  Playing = 0;
}

std::int32_t CKAVVideo::PlayFile(const char* fileName) {
  if (Playing || !Window || !fileName || !*fileName) return 0;
  if (!plat::GetSDLWindow(Window)) return 0;
  if (!FilePath(fileName).FileExists()) return 0;

  FileName = fileName;
  hooked_ = Window;
  PreviousProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&VideoWndProc)));
  // Every failure from here on gives the window its procedure back and leaves
  // no timer: a procedure left in place would call itself on the next video.
  if (FAILED(CoInitialize(nullptr))) {
    Unhook();
    return 0;
  }
  Graph = std::make_unique<video::VideoGraph>();
  SetTimer(Window, kEndTimerId, 1000, nullptr);

  HRESULT hr = Graph->RenderFile(fileName);
  if (SUCCEEDED(hr)) hr = Graph->SetMessageDrain(Window);
  if (SUCCEEDED(hr)) {
    Graph->SetOwner(Window);
    Graph->SetWindowStyle(static_cast<LONG>(WS_CHILD | WS_CLIPSIBLINGS));
    RECT client{0, 0, 0, 0};
    GetClientRect(Window, &client);
    Graph->SetWindowPosition(0, 0, client.right, client.bottom);
    hr = Graph->Pause();
  }
  if (SUCCEEDED(hr)) hr = Graph->Run();
  if (FAILED(hr)) {
    Unhook();
    Graph.reset();
    CoUninitialize();
    return 0;
  }
  Playing = 1;
  return 1;
}

LRESULT VideoWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  CKAVVideo& player = theVideoPlayer;
  const WNDPROC previous = player.PreviousProc;
  switch (msg) {
    case WM_DESTROY:
      player.Stop();
      return 0;
    case WM_KEYDOWN:
      if (wParam == static_cast<WPARAM>(VK_RETURN) || wParam == static_cast<WPARAM>(VK_SPACE) ||
          wParam == static_cast<WPARAM>(VK_ESCAPE)) {
        // The key that ends the video is spent on that: passed on, it would
        // also choose whatever has the focus on the menu under the video.
        // Escape is the key a player skips a film with; passed on, it would
        // move the main menu's focus onto "Beenden" unseen, and the next
        // Return would end the game.
        player.Stop();
        return 0;
      }
      break;
    case WM_TIMER:
      if (wParam == CKAVVideo::kEndTimerId) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (!player.Graph) return 0;
        const HRESULT hr = player.Graph->GetEvent(&code, &p1, &p2, 0);
        if (hr != video::E_ABORT) player.Graph->FreeEventParams(code, p1, p2);
        if (SUCCEEDED(hr) && code == video::EC_COMPLETE) player.Stop();
        return 0;
      }
      break;
    default:
      break;
  }
  return previous ? CallWindowProcA(previous, hwnd, msg, wParam, lParam) : DefWindowProcA(hwnd, msg, wParam, lParam);
}

bool PlayFullScreenVideo(const char* fileName, bool crop) {
  if (!ConfigSettings.PlayVideos) return false;
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev || !fileName) return false;
  BeginFrame();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  EndFrame();
  while (PumpMessages()) {
  }

  const std::string name = ChangeExtension("WMV", fileName);
  video::PacedVideo stream;
  if (!stream.Open(name, SoundSys.directSound)) {
    DebugWrite(kStyleGeneral, "PlayFullScreenVideo: cannot play ", name.c_str(), ": ", stream.Error().c_str(), "\n");
    return false;
  }
  FrameTextures textures;
  if (!textures.Create(stream.Width(), stream.Height())) return false;

  const std::uint8_t inputOffBefore = WindowInput.FrontEndInputOff;
  stream.Run(timeGetTime());
  bool aborted = false;
  PageEndKey endKey;
  WindowInput.FrontEndInputOff = 1;
  while (PumpMessages()) {
  }
  while (!WindowInput.QuitRequested && !aborted) {
    if (dev->TestCooperativeLevel() == D3DERR_DEVICELOST) {
      aborted = true;
      break;
    }
    PollControllers(true);
    WindowInput.FrontEndInputOff = 1;
    // A key pressed and released while the video plays ends it after this frame.
    if (endKey.Released()) aborted = true;
    // The next frame is waited for, as a synchronous stream update would.
    video::PacedVideo::Step step;
    while ((step = stream.Advance(timeGetTime())) == video::PacedVideo::Step::Waiting) Sleep(1);
    if (step != video::PacedVideo::Step::NewFrame) break;
    std::swap(textures.Front, textures.Back);
    if (!stream.CopyFrameToTexture(textures.Front, false)) break;
    float w = 0, h = 0;
    video::VideoScreenSize(&w, &h);
    video::PresentVideoFrame(textures.Front,
                             video::FullScreenVideoQuad(stream.Width(), stream.Height(), textures.Width,
                                                        textures.Height, w, h, ConfigSettings.Wide != 0, crop));
  }
  stream.Close();
  WindowInput.FrontEndInputOff = inputOffBefore;
  return !aborted;
}
