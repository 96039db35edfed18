// Full-window video in the game window. PlayFile starts the video and
// returns: a playback graph shows it over the window's client area while the
// game's main loop goes on (the device's presents and the message pump keep it
// moving), its sound plays through the sound system's output. While it plays
// the window's procedure is replaced by VideoWndProc, which ends the video on
// Enter or Space (the key still reaches the game), on the window's destruction
// and, checked once a second by a timer, at the end of the stream. Main thread only.
//
// PlayFullScreenVideo is the engine's blocking video between race screens:
// decoded frame by frame and drawn through the graphics device, ended by the
// release of any key or a lost device.
#pragma once
#include "platform/Win32Types.h"
#include "platform/Window.h"

#include <cstdint>
#include <memory>
#include <string>

namespace video {
class VideoGraph;
}

class CKAVVideo {
 public:
  CKAVVideo();
  virtual ~CKAVVideo();
  CKAVVideo(const CKAVVideo&) = delete;
  CKAVVideo& operator=(const CKAVVideo&) = delete;

  // Stores the window; 1.
  virtual std::int32_t SetWindow(HWND window);
  // 1 when the video started; 0 when a video is already playing (it goes on
  // untouched), without a live window or a name, when the file does not exist
  // or cannot be played. A refused or failed call leaves the window as it was.
  virtual std::int32_t PlayFile(const char* fileName);
  // Gives the window its procedure back, ends and releases the playback;
  // nothing when idle.
  void Stop();

  // The id of the timer that looks for the end of the stream.
  static constexpr UINT_PTR kEndTimerId = 0x1234;

  std::int32_t Playing = 0;
  HWND Window = nullptr;
  std::string FileName;
  // The window's own procedure while VideoWndProc stands in for it.
  WNDPROC PreviousProc = nullptr;
  // The playback (null when not playing).
  std::unique_ptr<video::VideoGraph> Graph;

 private:
  // The window the procedure was replaced in (Window may be changed meanwhile).
  HWND hooked_ = nullptr;
  void Unhook();
};

// The procedure of the window while a video plays in it.
LRESULT VideoWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The one player of full-window videos; the front end gives it the game window.
extern CKAVVideo theVideoPlayer;

// True when the video ended by itself, could not decode a further frame, or
// the program was asked to quit; false when PlayVideos is off, the set-up
// failed, a key was released or the device was lost. The name's extension is
// replaced by "WMV". crop: on a 16:9 display, cut the picture to the width
// instead of showing it narrower.
bool PlayFullScreenVideo(const char* fileName, bool crop);
