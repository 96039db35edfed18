// The playback graph of a full-window video: one file decoded in step with
// the millisecond clock, its picture shown over the owner window's client
// area above whatever the graphics device presents there (the window
// system's child picture), its sound on the sound system's output. The graph
// has no thread of its own: it moves on whenever the device presents the
// owner window and whenever its events are asked for, so the game's main
// loop keeps it going. Shaped after the filter-graph calls the video player
// makes; results are HRESULTs. Main thread only.
#pragma once
#include "graphics/video/VideoStream.h"
#include "platform/D3D9Types.h"
#include "platform/Window.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace video {

// Event codes and results of the graph.
constexpr LONG EC_COMPLETE = 1;
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = static_cast<HRESULT>(0x8004022Fu);
constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227u);

class VideoGraph {
 public:
  VideoGraph() = default;
  ~VideoGraph();
  VideoGraph(const VideoGraph&) = delete;
  VideoGraph& operator=(const VideoGraph&) = delete;

  // Opens the file (game path) with its sound. VFW_E_UNSUPPORTED_STREAM when
  // it cannot be decoded; VFW_E_WRONG_STATE when a file was rendered already.
  HRESULT RenderFile(const char* fileName);
  // The window whose client area the picture covers.
  HRESULT SetOwner(HWND owner);
  // The picture has no window of its own: mouse and key messages already reach
  // the owner, and it always covers the owner's whole client area (the only
  // place the game puts it). So the drain, style and position change nothing.
  HRESULT SetMessageDrain(HWND) { return S_OK; }
  HRESULT SetWindowStyle(LONG) { return S_OK; }
  HRESULT SetWindowPosition(LONG, LONG, LONG, LONG) { return S_OK; }
  // Paused shows the first frame and holds the clock; Run starts the clock
  // and the sound; Stop holds both.
  HRESULT Pause();
  HRESULT Run();
  HRESULT Stop();
  // The oldest waiting event (EC_COMPLETE once no further frame can be shown:
  // the end of the stream or a frame that cannot be decoded); E_ABORT when
  // none waits. Never waits, whatever the timeout.
  HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs);
  HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2);

  // Frames decoded into the picture so far.
  std::int64_t FramesShown() const { return framesShown_; }
  HWND Owner() const { return owner_; }

 private:
  enum class State { Stopped, Paused, Running };
  // Decodes what is due by now into the picture; queues EC_COMPLETE at the end.
  void Advance();
  bool Picture(plat::ChildPicture* picture);

  PacedVideo stream_;
  State state_ = State::Stopped;
  HWND owner_ = nullptr;
  std::vector<std::uint8_t> pixels_;
  std::uint64_t serial_ = 0;
  std::int64_t framesShown_ = 0;
  bool complete_ = false;
  std::deque<LONG> events_;
};

}  // namespace video
