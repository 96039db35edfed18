// The pieces every way of playing a video shares: the decoder paced by the
// millisecond clock, its sound streamed into a looping buffer of the sound
// system's output, the texture size rule and the copy of a frame into a
// texture. Only for the files of this folder.
#pragma once
#include "platform/D3D9.h"
#include "platform/audio/DirectSound.h"
#include "platform/media/VideoDecoder.h"

#include <cstdint>
#include <string>

namespace video {

// Device capabilities the video textures ask for (values of the Direct3D 9 headers).
constexpr DWORD kTextureCapsNonPow2Conditional = D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
constexpr DWORD kCaps2DynamicTextures = D3DCAPS2_DYNAMICTEXTURES;

// Texture size for a video side: the side itself when the device takes
// textures of any size, else the next power of two (at least 2).
UINT TextureSide(int videoSide, bool anySize);

// Where a video frame goes on the screen and which part of its texture it
// shows (pre-transformed pixels and texture coordinates).
struct VideoQuad {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};
// The picture over the screen of screenW x screenH. On a 16:9 display the
// 4:3 picture is either cropped to the width (v from 1/8 to 7/8 of its range)
// or shown between 1/8 and 7/8 of the width.
VideoQuad FullScreenVideoQuad(int videoWidth, int videoHeight, UINT textureWidth, UINT textureHeight, float screenW,
                              float screenH, bool wide, bool crop);
// The main camera's viewport size, or the back buffer's when it has none.
void VideoScreenSize(float* width, float* height);
// One frame of the device: cleared to black, the quad textured with the
// frame, presented. Sets every state the draw relies on and leaves sampler 0
// wrapping and texture 0 unbound.
void PresentVideoFrame(IDirect3DTexture9* texture, const VideoQuad& quad);

// A looping buffer on the sound output into which the video's sound track is
// written just ahead of the play cursor. Without an output, or for a video
// without sound, every operation does nothing.
class VideoSound {
 public:
  VideoSound() = default;
  ~VideoSound() { Close(); }
  VideoSound(const VideoSound&) = delete;
  VideoSound& operator=(const VideoSound&) = delete;

  // The format the decoder is asked for.
  static plat::media::PcmFormat Format();
  bool Open(plat::media::AudioDecoder* audio, IDirectSound8* output);
  void Close();
  bool Active() const { return buffer_ != nullptr; }
  // Fills the buffer from the start of the track's current position and plays.
  void Start();
  void Pause();
  void Resume();
  // Writes what the device has played since the last call; silence after the
  // track's end so that the loop does not repeat old sound.
  void Feed();
  // Frames of the track written so far.
  std::int64_t FramesWritten() const { return framesWritten_; }

 private:
  void Write(DWORD offset, DWORD bytes);

  plat::media::AudioDecoder* audio_ = nullptr;
  IDirectSoundBuffer8* buffer_ = nullptr;
  DWORD bufferBytes_ = 0;
  DWORD writePos_ = 0;
  std::int64_t framesWritten_ = 0;
};

// A video file decoded in step with the millisecond clock. The decoder holds
// the next frame to show; Advance makes it current once its time has come.
class PacedVideo {
 public:
  enum class Step { Waiting, NewFrame, Ended, Failed };

  // Opens the file (game path) and, when output is given and the file has a
  // sound track, the sound. False when the file cannot be decoded.
  bool Open(const std::string& path, IDirectSound8* output);
  void Close();
  bool IsOpen() const { return decoder_.IsOpen(); }

  int Width() const { return decoder_.Width(); }
  int Height() const { return decoder_.Height(); }
  double FrameTime() const { return decoder_.FrameTime(); }
  std::int64_t FrameIndex() const { return decoder_.FrameIndex(); }
  const std::string& Error() const { return decoder_.Error(); }

  // The clock starts (or starts again after a pause) at now.
  void Run(DWORD now);
  void Stop(DWORD now);
  bool Running() const { return running_; }
  // Back to the first frame with the clock starting at now.
  bool Restart(DWORD now);
  // NewFrame when a frame became due since the last call (frames already
  // overtaken by the next one are skipped), Waiting when the next frame's
  // time has not come, Ended or Failed when the stream has no further frame.
  Step Advance(DWORD now);
  // The current frame into rows of B, G, R, A; alpha set to 0xFF.
  bool CopyFrame(std::uint8_t* dst, int pitch, int width, int height, std::size_t bytes);
  // Copies the current frame into level 0 of the texture over (0, 0, Width, Height).
  bool CopyFrameToTexture(IDirect3DTexture9* texture, bool discard);
  VideoSound& Sound() { return sound_; }

 private:
  plat::media::VideoDecoder decoder_;
  VideoSound sound_;
  bool running_ = false;
  bool soundStarted_ = false;
  bool shown_ = true;  // the decoder's frame was handed out already
  DWORD startMs_ = 0;  // the clock's zero while running
  DWORD stoppedMs_ = 0;
  double lastShownMs_ = 0.0;  // time of the last frame handed out
  double offsetMs_ = 0.0;     // taken off the frame times after a jump
};

}  // namespace video
