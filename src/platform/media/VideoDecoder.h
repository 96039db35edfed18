// Decoding of a video file frame by frame, in display order, into 32-bit
// B, G, R, A pixels (the memory order of A8R8G8B8 and X8R8G8B8 surfaces and
// textures), with the time of each frame so that the caller paces playback.
// The sound track, when there is one, is decoded by its own AudioDecoder so
// that the caller feeds it to the sound output at its own pace.
//
// A pull interface for the thread that draws: nothing here runs in the
// background, and nothing needs a window or a graphics device.
#pragma once
#include "platform/media/AudioDecoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace plat::media {

class VideoDecoder {
 public:
  VideoDecoder();
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  // Opens the best video stream of the file and decodes its first frame, so
  // that a file that cannot be shown fails here. With `audio` given, the sound
  // track is opened too in that output format (a video without one, or with
  // one that cannot be decoded, still opens; HasAudio then says false).
  bool Open(std::string_view gamePath, const PcmFormat* audio = nullptr);
  void Close();
  bool IsOpen() const;

  int Width() const;
  int Height() const;
  // Frames per second as the file states or implies it; 0 when unknown.
  double FrameRate() const;
  // Length in seconds; negative when unknown.
  double DurationSeconds() const;

  // Advances to the next frame. False at the end of the stream or after a
  // decoding failure (Failed tells which). The first call after Open or
  // SeekToStart gives the first frame.
  bool ReadFrame();
  bool HasFrame() const;
  // Display time of the current frame in seconds from the start of the video
  // stream (the first frame's time is usually 0).
  double FrameTime() const;
  // Where the video stream starts on the file's clock, in seconds (0 when the
  // file does not say): the sound track's first sample plays at
  // Audio().StartSeconds() - StartSeconds() on the FrameTime scale.
  double StartSeconds() const;
  // 0 for the first frame after Open or SeekToStart.
  std::int64_t FrameIndex() const;
  bool AtEnd() const;
  bool Failed() const;

  // Converts the current frame into `width` x `height` pixels at `dst`, rows
  // `pitch` bytes apart, scaled when the size differs from the video's. The
  // alpha byte is always 0xFF. False without a frame or when the destination
  // does not fit in `bufferBytes`.
  bool CopyFrame(std::uint8_t* dst, int pitch, int width, int height, std::size_t bufferBytes);

  // Back to the first frame (and the sound track to its first sample).
  bool SeekToStart();

  bool HasAudio() const;
  AudioDecoder& Audio();

  const std::string& Error() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat::media
