/*
 * Decodes the video stream of a file one frame at a time, gives each frame a time counted from the
 * start of the stream and converts it to BGRA on request. Open decodes the first frame ahead, so a
 * file without a usable picture fails there; the first ReadFrame then hands that frame out, and
 * later calls decode. CopyFrame works on the frame last read, and SeekToStart returns to the state
 * just after Open. Sound runs through a separate AudioDecoder that opens the same path and is read
 * by the caller on its own.
 */
#include "platform/media/VideoDecoder.h"

#include "platform/media/MediaLocal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace plat::media {

namespace {

// Passed to NextFrame, where a rejected frame counts as damage. The size is checked per frame
// because it may differ from what the file's header stated, and the format range makes the casts
// to AVPixelFormat in CopyFrame valid.
bool VideoDecoderFrameUsable(const AVFrame& frame) {
  return frame.width > 0 && frame.height > 0 && frame.width <= detail::kMaxVideoSide &&
         frame.height <= detail::kMaxVideoSide && frame.format >= 0 && frame.format < AV_PIX_FMT_NB &&
         av_image_check_size(static_cast<unsigned>(frame.width), static_cast<unsigned>(frame.height), 0, nullptr) >= 0;
}

}  // namespace

struct VideoDecoder::Impl {
  detail::InputFile input;
  std::string path;
  // Reads through the format context that `input` owns, so it has to be closed first.
  detail::StreamDecoder dec;
  bool haveFrame = false;
  bool primed = false;  // the frame decoded by Open or SeekToStart is not yet handed out
  double frameTime = 0.0;
  std::int64_t frameIndex = -1;
  // Time stamp that counts as 0 seconds, in the stream's time base; unset until a frame with a
  // stamp arrives.
  std::int64_t basePts = AV_NOPTS_VALUE;

  // Conversion into our own aligned image first: the scaler's vector code may
  // write past the last pixel of a row, which the caller's buffer need not allow.
  SwsContext* sws = nullptr;
  // One allocation, owned through the first pointer; a null there means there is no image.
  uint8_t* image[4] = {};
  int imageLinesize[4] = {};
  int imageWidth = 0;
  int imageHeight = 0;

  bool failed = false;
  std::string error;

  AudioDecoder audio;
  bool hasAudio = false;

  ~Impl() { Release(); }

  // The decoder goes before the file it reads from. The error text and the path are left standing.
  void Release() {
    dec.Close();
    sws_freeContext(sws);
    sws = nullptr;
    FreeImage();
    input.Close();
    audio.Close();
    hasAudio = false;
    ResetState();
  }

  void FreeImage() {
    if (image[0]) av_freep(&image[0]);
    imageWidth = imageHeight = 0;
  }

  // Leaves the error text alone; callers that need it empty clear it themselves.
  void ResetState() {
    haveFrame = primed = false;
    frameTime = 0.0;
    frameIndex = -1;
    basePts = AV_NOPTS_VALUE;
    dec.ResetState();
    failed = false;
  }

  bool Fail(std::string text) {
    error = std::move(text);
    failed = true;
    haveFrame = false;
    return false;
  }

  bool OpenStream() {
    AVFormatContext* fmt = input.Format();
    // A cover picture attached to a sound file is no video.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
      if (fmt->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) fmt->streams[i]->discard = AVDISCARD_ALL;
    const AVCodec* codec = nullptr;
    int idx = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    // The stream is tested again because marking a cover as discarded need not stop the search
    // from returning it. Only a failed search passes its code on to the error text.
    if (idx < 0 || !codec || (fmt->streams[idx]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      error = detail::ErrorText("no playable video stream in " + path, idx < 0 ? idx : 0);
      return false;
    }
    AVCodecParameters* par = fmt->streams[idx]->codecpar;
    // A size of 0 passes, as a container may not know it; the decoded frames are checked on their
    // own.
    if (par->width < 0 || par->height < 0 || par->width > detail::kMaxVideoSide || par->height > detail::kMaxVideoSide) {
      error = "video size out of range in " + path;
      return false;
    }
    // Decoded on the caller's thread, one frame per call.
    return dec.Open(fmt, idx, codec, true, "video", path, error);
  }

  void StampFrame() {
    AVStream* st = input.Format()->streams[dec.stream];
    int64_t pts = dec.frame->best_effort_timestamp;
    ++frameIndex;
    if (pts != AV_NOPTS_VALUE) {
      // The start the file states is preferred to the first stamp seen. With a time base of 1/1000
      // and a start of 500, a stamp of 540 gives 0.04 seconds.
      if (basePts == AV_NOPTS_VALUE) basePts = st->start_time != AV_NOPTS_VALUE ? st->start_time : pts;
      frameTime = static_cast<double>(pts - basePts) * av_q2d(st->time_base);
    } else if (frameIndex > 0) {
      // A frame without a stamp is placed one period after the one before, at 25 frames per second
      // when the rate cannot be guessed.
      AVRational rate = av_guess_frame_rate(input.Format(), st, nullptr);
      frameTime += rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 1.0 / 25.0;
    } else {
      frameTime = 0.0;
    }
  }

  bool Decode() {
    haveFrame = false;
    // The previous picture is given up before decoding, so after the end or a failure there is
    // nothing left to copy.
    av_frame_unref(dec.frame);
    std::string why;
    switch (dec.NextFrame(VideoDecoderFrameUsable, why)) {
      case detail::StreamDecoder::Step::Frame:
        StampFrame();
        haveFrame = true;
        return true;
      case detail::StreamDecoder::Step::Failed:
        return Fail(std::move(why));
      case detail::StreamDecoder::Step::Ended:
        // A normal end sets no error text; Open puts in its own when this happens on the first
        // frame.
        break;
    }
    return false;
  }

  bool Seek() {
    if (!dec.SeekToStart()) return false;
    av_frame_unref(dec.frame);
    // Frame numbers and times start over, so the next decoded frame is number 0 again.
    ResetState();
    return true;
  }

  bool EnsureImage(int width, int height) {
    // The image is kept from call to call and replaced only when the requested size changes.
    if (image[0] && imageWidth == width && imageHeight == height) return true;
    FreeImage();
    if (av_image_alloc(image, imageLinesize, width, height, AV_PIX_FMT_BGRA, 64) < 0) return false;
    imageWidth = width;
    imageHeight = height;
    return true;
  }
};

VideoDecoder::VideoDecoder() : impl_(std::make_unique<Impl>()) {}
VideoDecoder::~VideoDecoder() = default;

bool VideoDecoder::Open(std::string_view gamePath, const PcmFormat* audio) {
  Close();
  Impl& d = *impl_;
  d.error.clear();
  d.path = std::string(gamePath);
  if (!d.input.Open(gamePath, d.error) || !d.OpenStream() || !d.Decode()) {
    std::string keep = d.error.empty() ? "no video frame could be decoded from " + d.path : d.error;
    d.Release();
    d.error = keep;
    return false;
  }
  d.primed = true;
  // Missing or unplayable sound does not fail the call; HasAudio tells the caller.
  if (audio) d.hasAudio = d.audio.Open(gamePath, *audio);
  return true;
}

void VideoDecoder::Close() { impl_->Release(); }

// An existing codec context is what the other methods also take as the sign of an open file.
bool VideoDecoder::IsOpen() const { return impl_->dec.codec != nullptr; }

int VideoDecoder::Width() const {
  const Impl& d = *impl_;
  if (!d.dec.codec) return 0;
  // The size of the current frame wins over the codec's, since it can change within a stream.
  return d.haveFrame ? d.dec.frame->width : d.dec.codec->width;
}

int VideoDecoder::Height() const {
  const Impl& d = *impl_;
  if (!d.dec.codec) return 0;
  return d.haveFrame ? d.dec.frame->height : d.dec.codec->height;
}

double VideoDecoder::FrameRate() const {
  const Impl& d = *impl_;
  if (!d.dec.codec) return 0.0;
  AVRational rate = av_guess_frame_rate(d.input.Format(), d.input.Format()->streams[d.dec.stream], nullptr);
  return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
}

double VideoDecoder::DurationSeconds() const {
  const Impl& d = *impl_;
  return d.dec.codec ? d.dec.DurationSeconds() : -1.0;
}

bool VideoDecoder::ReadFrame() {
  Impl& d = *impl_;
  if (!d.dec.codec) return false;
  // The frame decoded ahead is handed out here without decoding another.
  if (d.primed) {
    d.primed = false;
    return d.haveFrame;
  }
  return d.Decode();
}

// False right after Open although a frame is decoded; it counts only once ReadFrame has handed it
// out.
bool VideoDecoder::HasFrame() const { return impl_->haveFrame && !impl_->primed; }

double VideoDecoder::FrameTime() const { return impl_->frameTime; }

std::int64_t VideoDecoder::FrameIndex() const { return impl_->frameIndex; }

double VideoDecoder::StartSeconds() const {
  const Impl& d = *impl_;
  if (!d.dec.codec) return 0.0;
  AVStream* st = d.input.Format()->streams[d.dec.stream];
  // Same order of choice as in StampFrame, so adding this to FrameTime gives back the file's own
  // time for stamped frames.
  if (st->start_time != AV_NOPTS_VALUE) return static_cast<double>(st->start_time) * av_q2d(st->time_base);
  if (d.basePts != AV_NOPTS_VALUE) return static_cast<double>(d.basePts) * av_q2d(st->time_base);
  return 0.0;
}

bool VideoDecoder::AtEnd() const { return !impl_->dec.codec || impl_->dec.decoderEnded || impl_->failed; }

bool VideoDecoder::Failed() const { return impl_->failed; }

bool VideoDecoder::CopyFrame(std::uint8_t* dst, int pitch, int width, int height, std::size_t bufferBytes) {
  Impl& d = *impl_;
  if (!HasFrame() || !dst || width <= 0 || height <= 0 || width > detail::kMaxVideoSide ||
      height > detail::kMaxVideoSide || pitch < width * 4)
    return false;
  // The last row needs no padding: 100 x 50 pixels at a pitch of 512 take 49 x 512 + 400 = 25488
  // bytes.
  std::size_t need = static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height - 1) +
                     static_cast<std::size_t>(width) * 4;
  if (need > bufferBytes) return false;
  AVFrame* f = d.dec.frame;
  // Returns the same context while sizes and format stay as they were, and builds a new one when
  // the stream or the caller changes them.
  d.sws = sws_getCachedContext(d.sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), width, height,
                               AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!d.sws) {
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(f->format));
    // Conversion errors set the text but not `failed`, so further frames can still be read.
    d.error = "cannot convert the pixel format " + std::string(name ? name : "?");
    return false;
  }
  if (!d.EnsureImage(width, height)) {
    d.error = "out of memory";
    return false;
  }
  int rows = sws_scale(d.sws, f->data, f->linesize, 0, f->height, d.image, d.imageLinesize);
  if (rows != height) {
    d.error = "frame conversion failed";
    return false;
  }
  for (int y = 0; y < height; ++y) {
    uint8_t* row = dst + static_cast<std::size_t>(y) * pitch;
    std::memcpy(row, d.image[0] + static_cast<std::size_t>(y) * d.imageLinesize[0], static_cast<std::size_t>(width) * 4);
    // Surfaces of the game are opaque whatever the source carries.
    for (int x = 0; x < width; ++x) row[x * 4 + 3] = 0xFF;
  }
  return true;
}

bool VideoDecoder::SeekToStart() {
  Impl& d = *impl_;
  if (!d.dec.codec) return false;
  d.error.clear();
  // Sound is rewound first and its result kept: if it alone fails, the video is still at the start
  // but the call returns false.
  bool audioOk = !d.hasAudio || d.audio.SeekToStart();
  if (!d.Seek() || !d.Decode()) {
    // A container that cannot seek is simply opened again.
    std::string path = d.path;
    // The path and the sound format are copied out first, because Open begins by closing
    // everything, the audio decoder included.
    bool hadAudio = d.hasAudio;
    PcmFormat fmt = d.audio.OutputFormat();
    return Open(path, hadAudio ? &fmt : nullptr);
  }
  d.primed = true;
  return audioOk;
}

bool VideoDecoder::HasAudio() const { return impl_->hasAudio; }

// The same object for as long as this decoder's Impl lives, across Close and Open; it is of use
// only while HasAudio is true.
AudioDecoder& VideoDecoder::Audio() { return impl_->audio; }

const std::string& VideoDecoder::Error() const { return impl_->error; }

}  // namespace plat::media
