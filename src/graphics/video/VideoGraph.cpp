/*
 * Plays one video file over a window. Decoded frames go into a pixel buffer that the window system
 * fetches through a callback, and the end of playback waits in a queue until GetEvent collects it.
 * RenderFile has to come first, because Pause and Run refuse to work without an open stream. The
 * callback and GetEvent both drive decoding through Advance while the graph is running.
 */
#include "graphics/video/VideoGraph.h"

#include "platform/Time.h"
#include "sound/SoundSys.h"
#include "system/Log.h"

#include <string>

namespace video {

// The callback given out by SetOwner captures this object, so it is withdrawn before the pixels
// and the stream disappear.
VideoGraph::~VideoGraph() {
  if (owner_) plat::ClearChildPicture(owner_);
  stream_.Close();
}

HRESULT VideoGraph::RenderFile(const char* fileName) {
  if (!fileName) return E_FAIL;
  if (stream_.IsOpen()) return VFW_E_WRONG_STATE;
  if (!stream_.Open(fileName, SoundSys.directSound)) {
    DebugWrite(kStyleGeneral, "Video: cannot play ", fileName, ": ", stream_.Error().c_str(), "\n");
    return VFW_E_UNSUPPORTED_STREAM;
  }
  // Four bytes per pixel: a 640 x 480 video needs 1,228,800 bytes.
  const std::size_t bytes = static_cast<std::size_t>(stream_.Width()) * static_cast<std::size_t>(stream_.Height()) * 4;
  pixels_.assign(bytes, 0);
  return S_OK;
}

HRESULT VideoGraph::SetOwner(HWND owner) {
  if (owner_ && owner_ != owner) plat::ClearChildPicture(owner_);
  owner_ = owner;
  if (!owner) return S_OK;
  return plat::SetChildPicture(owner, [this](plat::ChildPicture* p) { return Picture(p); }) ? S_OK : E_FAIL;
}

HRESULT VideoGraph::Pause() {
  if (!stream_.IsOpen()) return VFW_E_WRONG_STATE;
  if (state_ == State::Running) stream_.Stop(timeGetTime());
  state_ = State::Paused;
  // The first frame shows at once.
  Advance();
  return S_OK;
}

HRESULT VideoGraph::Run() {
  if (!stream_.IsOpen()) return VFW_E_WRONG_STATE;
  stream_.Run(timeGetTime());
  state_ = State::Running;
  return S_OK;
}

HRESULT VideoGraph::Stop() {
  if (state_ == State::Running) stream_.Stop(timeGetTime());
  state_ = State::Stopped;
  return S_OK;
}

void VideoGraph::Advance() {
  if (state_ == State::Stopped || complete_ || !stream_.IsOpen()) return;
  switch (stream_.Advance(timeGetTime())) {
    case PacedVideo::Step::Waiting: return;
    case PacedVideo::Step::NewFrame:
      // The serial moves only after a successful copy, so an unchanged serial means unchanged
      // pixels.
      if (stream_.CopyFrame(pixels_.data(), stream_.Width() * 4, stream_.Width(), stream_.Height(), pixels_.size())) {
        ++serial_;
        ++framesShown_;
      }
      return;
    case PacedVideo::Step::Ended:
    case PacedVideo::Step::Failed:
      // The last frame stays up until the graph goes away.
      complete_ = true;
      // With complete_ set, later calls to Advance return at once, so the event is queued a single
      // time.
      events_.push_back(EC_COMPLETE);
      return;
  }
}

bool VideoGraph::Picture(plat::ChildPicture* picture) {
  if (state_ == State::Running) Advance();
  // Until the first frame has been copied there is only the zeroed buffer, which is not offered as
  // a picture.
  if (!framesShown_ || pixels_.empty()) return false;
  picture->pixels = pixels_.data();
  picture->width = stream_.Width();
  picture->height = stream_.Height();
  picture->pitch = stream_.Width() * 4;
  picture->serial = serial_;
  return true;
}

HRESULT VideoGraph::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG) {
  if (!code || !param1 || !param2) return E_FAIL;
  // The sound and the end of the stream are looked after even while nothing
  // is presented.
  if (state_ == State::Running) Advance();
  if (events_.empty()) return E_ABORT;
  *code = events_.front();
  *param1 = *param2 = 0;
  events_.pop_front();
  return S_OK;
}

HRESULT VideoGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) { return S_OK; }

}  // namespace video
