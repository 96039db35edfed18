/*
 * Paces a decoded video against a millisecond clock, streams its sound into a looping DirectSound
 * buffer and draws frames as a screen quad. PacedVideo owns the decoder and the sound; its Advance
 * tops up the sound first and then decides whether the decoder's frame is due, still early or
 * already overtaken. The copy functions hand out whatever frame the decoder holds at that moment,
 * so they belong right after a NewFrame result. Callers pass the time in, and Run, Stop, Restart
 * and Advance must all be given the same clock.
 */
#include "graphics/video/VideoStream.h"

#include "graphics/GraphicsDevice.h"
#include "system/Camera.h"
#include "system/Log.h"
#include "system/Utilities.h"

#include <algorithm>
#include <cstring>

namespace video {

namespace {

// About 0.74 s at 44100 Hz: long enough to ride out a slow frame, short
// enough that the sound ends soon after the pictures when playback is cut.
constexpr DWORD kSoundBufferFrames = 32768;
// Longest pause between two frames that is taken as meant.
constexpr double kMaxFrameGapMs = 5000.0;

}  // namespace

// A side below 1 is raised to 1, so the caller gets a usable size even for a video without
// dimensions.
UINT TextureSide(int videoSide, bool anySize) {
  if (videoSide < 1) videoSide = 1;
  if (anySize) return static_cast<UINT>(videoSide);
  return NextPowerOfTwo(static_cast<std::uint32_t>(videoSide));
}

VideoQuad FullScreenVideoQuad(int videoWidth, int videoHeight, UINT textureWidth, UINT textureHeight, float screenW,
                              float screenH, bool wide, bool crop) {
  VideoQuad q;
  q.x1 = screenW;
  q.y1 = screenH;
  // The video fills only the top left part of a larger texture: 640 pixels in a 1024 texel texture
  // end at u = 0.625. A texture size of 0 falls back to the full range.
  q.u1 = textureWidth ? static_cast<float>(videoWidth) / static_cast<float>(textureWidth) : 1.0f;
  q.v1 = textureHeight ? static_cast<float>(videoHeight) / static_cast<float>(textureHeight) : 1.0f;
  if (wide) {
    if (crop) {
      // The full range is kept before v1 is overwritten. For 480 lines in a 512 texture it is
      // 0.9375, and the crop runs from about 0.117 to 0.820.
      const float range = q.v1;
      q.v0 = 0.125f * range;
      q.v1 = 0.875f * range;
    } else {
      // On a screen 1280 wide the picture runs from 160 to 1120, leaving black bars of 160 pixels
      // from the clear.
      q.x0 = 0.125f * screenW;
      q.x1 = 0.875f * screenW;
    }
  }
  return q;
}

void VideoScreenSize(float* width, float* height) {
  *width = static_cast<float>(MainCamera.Viewport.Width);
  *height = static_cast<float>(MainCamera.Viewport.Height);
  // Either side being empty replaces both, so that width and height come from the same source.
  if (*width <= 0.0f || *height <= 0.0f) {
    *width = static_cast<float>(GraphicsDevice.PresentParams.BackBufferWidth);
    *height = static_cast<float>(GraphicsDevice.PresentParams.BackBufferHeight);
  }
}

void PresentVideoFrame(IDirect3DTexture9* texture, const VideoQuad& q) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev) return;
  BeginFrame();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  if (texture) {
    struct Vertex {  // the 32-byte pre-transformed vertex
      float x, y, z, rhw;
      D3DCOLOR diffuse, specular;
      float u, v;
    };
    // The corners go round the rectangle in order, as a fan of two triangles needs. The positions
    // are already screen pixels, so no transform applies.
    const Vertex fan[4] = {{q.x0, q.y0, 0, 1, 0xFFFFFFFFu, 0, q.u0, q.v0},
                           {q.x1, q.y0, 0, 1, 0xFFFFFFFFu, 0, q.u1, q.v0},
                           {q.x1, q.y1, 0, 1, 0xFFFFFFFFu, 0, q.u1, q.v1},
                           {q.x0, q.y1, 0, 1, 0xFFFFFFFFu, 0, q.u0, q.v1}};
    dev->SetStreamSource(0, nullptr, 0, 0);
    // Without shaders the fixed pipeline draws the quad, and the texture stage states below take
    // effect.
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    dev->SetFVF(kQuadVertexFVF);
    dev->SetTexture(0, texture);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // Clamping keeps linear filtering at the picture's edge from mixing in texels of the opposite
    // side.
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    dev->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fan, sizeof(Vertex));
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
    dev->SetTexture(0, nullptr);
  }
  EndFrame();
}

// ---------------------------------------------------------------------------

plat::media::PcmFormat VideoSound::Format() { return plat::media::PcmFormat{44100, 2}; }

// The decoder's audio is borrowed, not owned, and must outlive this object's use of it. On failure
// buffer_ stays null, which turns the other operations into no-ops.
bool VideoSound::Open(plat::media::AudioDecoder* audio, IDirectSound8* output) {
  Close();
  if (!audio || !output || !audio->IsOpen()) return false;
  const plat::media::PcmFormat f = audio->OutputFormat();
  WAVEFORMATEX wf{};
  wf.wFormatTag = WAVE_FORMAT_PCM;
  wf.nChannels = static_cast<WORD>(f.channels);
  wf.nSamplesPerSec = static_cast<DWORD>(f.sampleRate);
  wf.wBitsPerSample = 16;
  wf.nBlockAlign = static_cast<WORD>(f.BlockAlign());
  wf.nAvgBytesPerSec = wf.nSamplesPerSec * wf.nBlockAlign;
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
  // With 16-bit stereo, 4 bytes a frame, this comes to 131072 bytes.
  desc.dwBufferBytes = kSoundBufferFrames * wf.nBlockAlign;
  desc.lpwfxFormat = &wf;
  if (FAILED(output->CreateSoundBuffer(&desc, &buffer_, nullptr)) || !buffer_) {
    buffer_ = nullptr;
    DebugWrite(kStyleGeneral, "Video: no sound buffer\n");
    return false;
  }
  audio_ = audio;
  bufferBytes_ = desc.dwBufferBytes;
  return true;
}

void VideoSound::Close() {
  if (buffer_) {
    buffer_->Stop();
    buffer_->Release();
  }
  buffer_ = nullptr;
  audio_ = nullptr;
  bufferBytes_ = 0;
  writePos_ = 0;
  framesWritten_ = 0;
}

// Fills a range of the ring from the decoder and moves the write position behind it. If Lock fails
// the position stays put, so the next Feed covers the same range again.
void VideoSound::Write(DWORD offset, DWORD bytes) {
  if (!buffer_ || bytes == 0) return;
  void* p[2] = {};
  DWORD n[2] = {};
  if (FAILED(buffer_->Lock(offset, bytes, &p[0], &n[0], &p[1], &n[1], 0))) return;
  const int align = audio_->OutputFormat().BlockAlign();
  // A range running over the buffer's end comes back from Lock in two parts; otherwise the second
  // pointer is null.
  for (int i = 0; i < 2; ++i) {
    if (!p[i]) continue;
    std::size_t got = audio_->Read(p[i], n[i]);
    // Read counts bytes, the total counts whole frames, and the silence added below is left out of
    // it.
    framesWritten_ += static_cast<std::int64_t>(got / static_cast<std::size_t>(align));
    if (got < n[i]) std::memset(static_cast<std::uint8_t*>(p[i]) + got, 0, n[i] - got);
  }
  buffer_->Unlock(p[0], n[0], p[1], n[1]);
  writePos_ = (offset + bytes) % bufferBytes_;
}

// Begins from an empty ring: the cursor and the count go to 0, and filling the whole buffer wraps
// the write position back to 0 as well.
void VideoSound::Start() {
  if (!buffer_) return;
  buffer_->Stop();
  buffer_->SetCurrentPosition(0);
  framesWritten_ = 0;
  // A whole buffer ahead; Feed refills what the device has played since.
  Write(0, bufferBytes_);
  buffer_->Play(0, 0, DSBPLAY_LOOPING);
}

void VideoSound::Pause() {
  if (buffer_) buffer_->Stop();
}

void VideoSound::Resume() {
  if (buffer_) buffer_->Play(0, 0, DSBPLAY_LOOPING);
}

// Call this more often than the buffer lasts, since a cursor that has gone round a full lap looks
// the same as one that has not moved. With 131072 bytes, a write position of 130000 and a play
// cursor at 1000, 2072 bytes are free. Adding the buffer size keeps the unsigned difference from
// dropping below zero.
void VideoSound::Feed() {
  if (!buffer_) return;
  DWORD play = 0, write = 0;
  if (FAILED(buffer_->GetCurrentPosition(&play, &write))) return;
  const DWORD align = static_cast<DWORD>(audio_->OutputFormat().BlockAlign());
  // Rounded down to a whole sample frame, so that the channels never swap places.
  play -= play % align;
  // What lies between our last write and the play cursor has been played.
  const DWORD freeBytes = (play + bufferBytes_ - writePos_) % bufferBytes_;
  Write(writePos_, freeBytes - freeBytes % align);
}

// ---------------------------------------------------------------------------

bool PacedVideo::Open(const std::string& path, IDirectSound8* output) {
  Close();
  const plat::media::PcmFormat format = VideoSound::Format();
  if (!decoder_.Open(path, output ? &format : nullptr)) return false;
  // The result is not checked: a video whose sound buffer cannot be made still plays, silently.
  if (output && decoder_.HasAudio()) sound_.Open(&decoder_.Audio(), output);
  return true;
}

// The sound is closed first because it holds a pointer to the decoder's audio.
void PacedVideo::Close() {
  sound_.Close();
  decoder_.Close();
  running_ = false;
  soundStarted_ = false;
  // True means that no decoded frame is waiting, so the next Advance reads one.
  shown_ = true;
  lastShownMs_ = offsetMs_ = 0.0;
  startMs_ = stoppedMs_ = 0;
}

// Shifts the clock's zero by the length of the pause. Started at 1000, stopped at 1400 and run
// again at 5000, the zero becomes 4600 and playback goes on at 400 ms.
void PacedVideo::Run(DWORD now) {
  if (running_ || !decoder_.IsOpen()) return;
  // A paused clock goes on from where it stood.
  startMs_ = now - (stoppedMs_ - startMs_);
  if (soundStarted_) {
    sound_.Resume();
  } else {
    sound_.Start();
    soundStarted_ = true;
  }
  running_ = true;
}

void PacedVideo::Stop(DWORD now) {
  if (!running_) return;
  running_ = false;
  stoppedMs_ = now;
  sound_.Pause();
}

// Rewinds the picture and the clock together. Clearing soundStarted_ makes the next Run refill the
// sound buffer from the track's start instead of resuming old samples. A running video goes on
// running, a stopped one waits at time 0.
bool PacedVideo::Restart(DWORD now) {
  if (!decoder_.IsOpen()) return false;
  const bool wasRunning = running_;
  sound_.Pause();
  running_ = false;
  if (!decoder_.SeekToStart()) return false;
  shown_ = true;
  lastShownMs_ = offsetMs_ = 0.0;
  startMs_ = stoppedMs_ = now;
  soundStarted_ = false;
  if (wasRunning) Run(now);
  return true;
}

PacedVideo::Step PacedVideo::Advance(DWORD now) {
  if (!decoder_.IsOpen()) return Step::Failed;
  // The unsigned 32-bit difference stays right when the millisecond counter wraps: from 0xFFFFFF00
  // to 0x00000100 is 512 ms.
  const double elapsedMs = static_cast<double>(static_cast<DWORD>((running_ ? now : stoppedMs_) - startMs_));
  // Runs ahead of the early returns below, so the sound is refilled even while the next frame is
  // not due.
  sound_.Feed();
  // A frame that came too early last time is still in the decoder and is tested again without
  // reading on.
  if (shown_) {
    if (!decoder_.ReadFrame()) return decoder_.Failed() ? Step::Failed : Step::Ended;
    shown_ = false;
  }
  // A damaged time stamp far ahead must not freeze the picture (and the
  // blocking players with it), nor one far back make every later frame look
  // late: the clock jumps to such a frame, which is then due at once.
  double frameMs = 0.0;
  // With 2000 ms elapsed, the last frame at 1960 and a stamp of 60000, the offset grows by 58000
  // and the frame counts as 2000. A following stamp of 60040 then becomes 2040, so normal spacing
  // returns.
  auto frameTime = [&] {
    frameMs = decoder_.FrameTime() * 1000.0 - offsetMs_;
    const bool farAhead = frameMs - lastShownMs_ > kMaxFrameGapMs && frameMs > elapsedMs + 0.5;
    const bool farBack = lastShownMs_ - frameMs > kMaxFrameGapMs;
    if (running_ && (farAhead || farBack)) {
      offsetMs_ += frameMs - elapsedMs;
      frameMs = elapsedMs;
    }
  };
  frameTime();
  // Half a millisecond of slack: frame times are rarely whole milliseconds.
  if (frameMs > elapsedMs + 0.5) return Step::Waiting;
  const double rate = decoder_.FrameRate();
  if (rate > 0.0) {
    const double periodMs = 1000.0 / rate;
    // Skips a frame when its successor is due too. At 25 frames a second with 130 ms elapsed, the
    // frames at 40 and 80 are passed over and the one at 120 is shown. Without a known rate
    // nothing is skipped.
    while (frameMs + periodMs <= elapsedMs + 0.5) {
      if (!decoder_.ReadFrame()) return decoder_.Failed() ? Step::Failed : Step::Ended;
      frameTime();
    }
  }
  shown_ = true;
  lastShownMs_ = frameMs;
  return Step::NewFrame;
}

bool PacedVideo::CopyFrame(std::uint8_t* dst, int pitch, int width, int height, std::size_t bytes) {
  return decoder_.CopyFrame(dst, pitch, width, height, bytes);
}

bool PacedVideo::CopyFrameToTexture(IDirect3DTexture9* texture, bool discard) {
  if (!texture) return false;
  const int w = Width(), h = Height();
  if (w <= 0 || h <= 0) return false;
  RECT rect{0, 0, w, h};
  D3DLOCKED_RECT locked{};
  // Discarding gives up the old contents of the whole level, so it is locked without a rectangle;
  // otherwise just the video's area is locked.
  if (FAILED(texture->LockRect(0, &locked, discard ? nullptr : &rect, discard ? D3DLOCK_DISCARD : 0))) return false;
  // The last row needs only its own pixels, not a full pitch: 640 x 480 with a pitch of 4096 gives
  // 4096 * 479 + 2560 = 1964544 bytes.
  const std::size_t bytes =
      static_cast<std::size_t>(locked.Pitch) * static_cast<std::size_t>(h - 1) + static_cast<std::size_t>(w) * 4;
  // A pitch shorter than a row would make rows overlap, so nothing is copied then. The texture is
  // unlocked either way.
  const bool ok = locked.pBits && locked.Pitch >= w * 4 &&
                  decoder_.CopyFrame(static_cast<std::uint8_t*>(locked.pBits), locked.Pitch, w, h, bytes);
  texture->UnlockRect(0);
  return ok;
}

}  // namespace video
