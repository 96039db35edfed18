/*
 * Shows a video through a pair of textures that trade places with each new frame. Open prepares
 * the stream and the textures but does not start the clock; Restart does, and from then on each
 * GetFrame call moves the stream on and returns the front texture. The flags Running and Paused
 * decide whether GetFrame touches the stream at all. Textures can be released and created again
 * while the stream stays open, because their sizes are kept apart from them.
 */
#include "graphics/video/VideoTexture.h"

#include "graphics/GraphicsDevice.h"
#include "platform/Time.h"
#include "sound/SoundSys.h"
#include "system/Log.h"

#include <cstring>

VideoTexture::VideoTexture() = default;

VideoTexture::~VideoTexture() { Close(); }

bool VideoTexture::Open(const char* fileName) {
  if (Opened) Close();
  // Set to failure up front, so that the early returns below already have a result to report.
  LastResult_ = E_FAIL;
  if (!fileName || !*fileName) return false;
  // The name and its terminator must fit into 260 bytes, which leaves 259 characters for the
  // strcpy below.
  if (std::strlen(fileName) >= sizeof FileName) {
    DebugWrite(kStyleGeneral, "VideoTexture: file name too long\n");
    return false;
  }
  if (!GraphicsDevice.Device) return false;
  std::strcpy(FileName, fileName);
  if (!Stream.Open(FileName, SoundSys.directSound)) {
    DebugWrite(kStyleGeneral, "VideoTexture: cannot play ", FileName, ": ", Stream.Error().c_str(), "\n");
    FileName[0] = 0;
    return false;
  }
  VideoWidth_ = Stream.Width();
  VideoHeight_ = Stream.Height();
  FrameRect = RECT{0, 0, VideoWidth_, VideoHeight_};
  // Has to be set before CreateTextures, which does nothing for a video that is not open.
  Opened = 1;
  Pending = 0;
  FirstFrame = 1;
  FrontFrame_ = -1;
  const bool anySize = (GraphicsDevice.Caps.TextureCaps & video::kTextureCapsNonPow2Conditional) != 0;
  TextureWidth_ = video::TextureSide(VideoWidth_, anySize);
  TextureHeight_ = video::TextureSide(VideoHeight_, anySize);
  CreateTextures();
  if (!FrontTexture || !BackTexture) {
    Close();
    LastResult_ = E_OUTOFMEMORY;
    return false;
  }
  LastResult_ = S_OK;
  return true;
}

// The pointers are nulled, so a second call is harmless and GetFrame can tell that there is
// nothing to draw into.
void VideoTexture::ReleaseTextures() {
  if (BackTexture) BackTexture->Release();
  if (FrontTexture) FrontTexture->Release();
  BackTexture = FrontTexture = nullptr;
}

void VideoTexture::CreateTextures() {
  ReleaseTextures();
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev || !Opened || TextureWidth_ == 0 || TextureHeight_ == 0) return;
  // Dynamic textures live in the default pool and must go before a device
  // reset; managed ones survive it.
  Dynamic_ = (GraphicsDevice.Caps.Caps2 & video::kCaps2DynamicTextures) != 0;
  IDirect3DTexture9* textures[2] = {};
  for (IDirect3DTexture9*& t : textures) {
    // Usage and pool are chosen together, as Direct3D does not accept a dynamic texture in the
    // managed pool.
    HRESULT hr = dev->CreateTexture(TextureWidth_, TextureHeight_, 1, Dynamic_ ? D3DUSAGE_DYNAMIC : 0,
                                    D3DFMT_A8R8G8B8, Dynamic_ ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &t, nullptr);
    if (FAILED(hr) || !t) {
      LastResult_ = FAILED(hr) ? hr : E_FAIL;
      t = nullptr;
      // The other texture is still attempted; Open treats a missing one of either kind as failure.
      continue;
    }
    D3DLOCKED_RECT locked{};
    // Blanks the video's area, so that the texture shows no leftover memory before the first
    // frame.
    if (SUCCEEDED(t->LockRect(0, &locked, &FrameRect, 0))) {
      for (int y = 0; y < VideoHeight_ && locked.pBits; ++y)
        std::memset(static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y) * locked.Pitch, 0,
                    static_cast<std::size_t>(VideoWidth_) * 4);
      t->UnlockRect(0);
    }
  }
  FrontTexture = textures[0];
  BackTexture = textures[1];
}

// When stopped or paused, the last front texture is returned and the clock is left alone. A stream
// that ends without Loop keeps its last picture on show, while a failed one gives null.
IDirect3DTexture9* VideoTexture::GetFrame() {
  if (!Running || Paused) return FrontTexture;
  const DWORD now = timeGetTime();
  video::PacedVideo::Step step = Stream.Advance(now);
  if (step == video::PacedVideo::Step::Ended) {
    if (!Loop) {
      Stream.Stop(now);
      Running = 0;
      Pending = 0;
      return FrontTexture;
    }
    // Straight back to the first frame so that the box never shows a gap.
    step = Stream.Restart(now) ? Stream.Advance(now) : video::PacedVideo::Step::Failed;
  }
  switch (step) {
    case video::PacedVideo::Step::Waiting:
      Pending = 1;
      return FrontTexture;
    case video::PacedVideo::Step::NewFrame:
      break;
    default:
      LastResult_ = E_FAIL;
      Stream.Stop(now);
      Running = 0;
      Pending = 0;
      return nullptr;
  }
  FirstFrame = 0;
  Pending = 0;
  if (!BackTexture || !FrontTexture) return FrontTexture;
  // The new frame is written into the texture that was not handed out last, so the one drawn
  // before is left untouched.
  std::swap(FrontTexture, BackTexture);
  if (!Stream.CopyFrameToTexture(FrontTexture, Dynamic_)) {
    LastResult_ = E_FAIL;
    return nullptr;
  }
  FrontFrame_ = Stream.FrameIndex();
  return FrontTexture;
}

// The stream's clock stops with the pause, so playback resumes at the same frame instead of
// jumping ahead.
bool VideoTexture::TogglePause() {
  if (!Running) return false;
  const DWORD now = timeGetTime();
  if (Paused)
    Stream.Run(now);
  else
    Stream.Stop(now);
  Paused = Paused ? 0 : 1;
  return Paused != 0;
}

void VideoTexture::Close() {
  ReleaseTextures();
  Stream.Close();
  Opened = 0;
  Running = 0;
  Pending = 0;
  Paused = 0;
}

void VideoTexture::Restart() {
  if (!Opened) return;
  const DWORD now = timeGetTime();
  if (!Stream.Restart(now)) {
    LastResult_ = E_FAIL;
    return;
  }
  // The stream's own Restart only keeps a running clock running; this call starts one that was
  // stopped and does nothing otherwise.
  Stream.Run(now);
  Running = 1;
  Paused = 0;
  Pending = 0;
}

void VideoTexture::Stop() {
  if (Running) Stream.Stop(timeGetTime());
  Running = 0;
  Close();
}

bool VideoTexture::OpenAndStart(const char* fileName) {
  if (!Open(fileName)) return false;
  Restart();
  return Running != 0;
}
