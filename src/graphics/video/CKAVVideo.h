// Full-window video in the game window. PlayFile plays the whole file before
// it returns: each frame is drawn over the window's client area through the
// graphics device, the sound track plays through the sound system's output,
// and the window messages are handled in between (with the front-end player
// kept out of them). Enter or Space, the window going away, a quit request or
// Stop end it early. Main thread only.
//
// PlayFullScreenVideo is the engine's blocking video between race screens:
// the same drawing, ended by the release of any key or a lost device.
#pragma once
#include "platform/Win32Types.h"

#include <cstdint>
#include <string>

class CKAVVideo {
 public:
  CKAVVideo() = default;
  virtual ~CKAVVideo() = default;
  CKAVVideo(const CKAVVideo&) = delete;
  CKAVVideo& operator=(const CKAVVideo&) = delete;

  // Stores the window; 1.
  virtual std::int32_t SetWindow(HWND window);
  // 1 when the video was played (to its end or until it was ended early);
  // 0 when a video is already playing, without a live window or a name, when
  // the file does not exist or cannot be decoded, or without a device. A
  // refused call changes nothing.
  virtual std::int32_t PlayFile(const char* fileName);
  // Ends the playing video at the next pass of its loop; nothing when idle.
  void Stop();

  std::int32_t Playing = 0;
  std::uint8_t Skipped = 0;  // the last video was ended by Enter or Space
  HWND Window = nullptr;
  std::string FileName;
  // Frames drawn by the last PlayFile.
  std::int32_t FramesShown = 0;
};

// The one player of full-window videos; the front end gives it the game window.
extern CKAVVideo theVideoPlayer;

// True when the video ended by itself, could not decode a further frame, or
// the program was asked to quit; false when PlayVideos is off, the set-up
// failed, a key was released or the device was lost. The name's extension is
// replaced by "WMV". crop: on a 16:9 display, cut the picture to the width
// instead of showing it narrower.
bool PlayFullScreenVideo(const char* fileName, bool crop);
