#include "graphics/video/CKAVVideo.h"

#include "graphics/GraphicsDevice.h"
#include "graphics/video/VideoStream.h"
#include "input/Controllers.h"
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
  bool Create(int videoWidth, int videoHeight, bool two) {
    IDirect3DDevice9* dev = GraphicsDevice.Device;
    if (!dev) return false;
    const bool anySize = (GraphicsDevice.Caps.TextureCaps & video::kTextureCapsNonPow2Conditional) != 0;
    Width = video::TextureSide(videoWidth, anySize);
    Height = video::TextureSide(videoHeight, anySize);
    if (FAILED(dev->CreateTexture(Width, Height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &Front, nullptr)) || !Front) {
      Front = nullptr;
      return false;
    }
    if (!two) return true;
    if (FAILED(dev->CreateTexture(Width, Height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &Back, nullptr)) || !Back) {
      Back = nullptr;
      return false;
    }
    return true;
  }
};

bool IsReturnOrSpace(const MSG& m) {
  return m.message == WM_KEYDOWN && (m.wParam == static_cast<WPARAM>(VK_RETURN) ||
                                     m.wParam == static_cast<WPARAM>(VK_SPACE));
}

}  // namespace

std::int32_t CKAVVideo::SetWindow(HWND window) {
  Window = window;
  return 1;
}

void CKAVVideo::Stop() { Playing = 0; }

std::int32_t CKAVVideo::PlayFile(const char* fileName) {
  // A refused call leaves everything as it was: nothing is hooked into the
  // window before the video is known to play.
  if (Playing || !Window || !fileName || !*fileName) return 0;
  if (!plat::GetSDLWindow(Window)) return 0;
  if (!FilePath(fileName).FileExists()) return 0;
  if (!GraphicsDevice.Device) return 0;
  video::PacedVideo stream;
  if (!stream.Open(fileName, SoundSys.directSound)) {
    DebugWrite(kStyleGeneral, "CKAVVideo: cannot play ", fileName, ": ", stream.Error().c_str(), "\n");
    return 0;
  }
  FrameTextures textures;
  if (!textures.Create(stream.Width(), stream.Height(), false)) return 0;

  FileName = fileName;
  Playing = 1;
  Skipped = 0;
  FramesShown = 0;
  const std::uint8_t inputOffBefore = WindowInput.FrontEndInputOff;
  WindowInput.FrontEndInputOff = 1;
  stream.Run(timeGetTime());
  while (Playing) {
    // Enter and Space end the video and still reach the window procedure.
    MSG next;
    while (Playing && PeekMessageA(&next, nullptr, 0, 0, PM_NOREMOVE)) {
      const bool skip = IsReturnOrSpace(next);
      if (!PumpMessages()) break;
      WindowInput.FrontEndInputOff = 1;
      if (skip) {
        Skipped = 1;
        Stop();
      }
    }
    if (!Playing) break;
    if (!plat::GetSDLWindow(Window) || WindowInput.QuitRequested) break;
    const video::PacedVideo::Step step = stream.Advance(timeGetTime());
    if (step == video::PacedVideo::Step::Ended || step == video::PacedVideo::Step::Failed) break;
    if (step == video::PacedVideo::Step::Waiting) {
      Sleep(1);
      continue;
    }
    if (!stream.CopyFrameToTexture(textures.Front, false)) break;
    ++FramesShown;
    if (!HandleDeviceLost()) continue;
    float w = 0, h = 0;
    video::VideoScreenSize(&w, &h);
    video::PresentVideoFrame(textures.Front, video::FullScreenVideoQuad(stream.Width(), stream.Height(),
                                                                        textures.Width, textures.Height, w, h,
                                                                        false, false));
  }
  stream.Close();
  Playing = 0;
  WindowInput.FrontEndInputOff = inputOffBefore;
  return 1;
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
  if (!textures.Create(stream.Width(), stream.Height(), true)) return false;

  const std::uint8_t inputOffBefore = WindowInput.FrontEndInputOff;
  stream.Run(timeGetTime());
  bool aborted = false;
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
    // A released key ends the video after this frame.
    if (WindowInput.KeyUpSeen) aborted = true;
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
