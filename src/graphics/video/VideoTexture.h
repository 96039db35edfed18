// A video decoded frame by frame into one of two textures of the graphics
// device, for the front end's video boxes: the box opens its file, starts it
// with Restart, draws GetFrame's texture each frame and can pause it. Frames
// follow the millisecond clock; the sound track plays through the sound
// system's output while the stream runs. Main thread only.
#pragma once
#include "graphics/video/VideoStream.h"
#include "platform/D3D9.h"

#include <cstdint>

class VideoTexture {
 public:
  VideoTexture();
  ~VideoTexture();
  VideoTexture(const VideoTexture&) = delete;
  VideoTexture& operator=(const VideoTexture&) = delete;

  // True when the stream and both textures exist; an open stream is closed first.
  bool Open(const char* fileName);
  // The texture holding the newest frame; null when the stream failed.
  IDirect3DTexture9* GetFrame();
  // The new paused flag (false when not running).
  bool TogglePause();
  void Close();
  // (Re-)creates both textures; called again after a device reset.
  void CreateTextures();
  // Releases only the textures (before a device reset).
  void ReleaseTextures();

  // When opened: back to the first frame and running.
  void Restart();
  // Stops the stream and closes it.
  void Stop();
  bool OpenAndStart(const char* fileName);
  bool IsOpened() const { return Opened != 0; }
  bool IsRunning() const { return Running != 0; }
  bool IsPaused() const { return Paused != 0; }
  std::uint32_t LoopWord() const { return Loop; }
  void SetLoop(bool loop) { Loop = loop ? 1 : 0; }

  int VideoWidth() const { return VideoWidth_; }
  int VideoHeight() const { return VideoHeight_; }
  UINT TextureWidth() const { return TextureWidth_; }
  UINT TextureHeight() const { return TextureHeight_; }
  // 0 after success, else why the last operation failed.
  HRESULT LastResult() const { return LastResult_; }
  // Index of the frame in the front texture (-1 before the first).
  std::int64_t FrontFrameIndex() const { return FrontFrame_; }

 private:
  std::uint8_t Opened = 0;
  std::uint8_t Running = 0;
  std::uint8_t Paused = 0;
  std::uint8_t Loop = 1;
  std::uint8_t Pending = 0;
  std::uint8_t FirstFrame = 0;
  char FileName[260] = {};
  video::PacedVideo Stream;
  IDirect3DTexture9* FrontTexture = nullptr;
  IDirect3DTexture9* BackTexture = nullptr;
  bool Dynamic_ = false;
  RECT FrameRect{0, 0, 0, 0};
  HRESULT LastResult_ = 0;
  int VideoWidth_ = 0, VideoHeight_ = 0;
  UINT TextureWidth_ = 0, TextureHeight_ = 0;
  std::int64_t FrontFrame_ = -1;
};
