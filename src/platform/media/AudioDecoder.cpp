/*
 * Turns decoded frames into interleaved 16-bit samples at the caller's rate and hands them out in
 * pieces of whatever size is asked for. Open opens the input, then the stream decoder, then has
 * Fill produce the first slice. Read copies out of `pending` and calls Fill when that runs dry;
 * Fill converts the loaded frame slice by slice, fetches the next one, and drains the resampler at
 * the end. Errors share one string that outlives Release, so a failed Open can still be explained.
 */
#include "platform/media/AudioDecoder.h"

#include "platform/media/MediaLocal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace plat::media {

namespace {

// Output frames converted per step: one decoded frame of a low-rate source
// may expand a lot when resampled, so it is converted in slices.
constexpr int kSliceFrames = 8192;

// Given to NextFrame as its filter, so the conversion code can rely on these ranges: the channel
// limit bounds the plane array in ConvertSlice, and the format range makes the cast to
// AVSampleFormat valid.
bool FrameUsable(const AVFrame& frame) {
  return frame.nb_samples > 0 && frame.sample_rate > 0 && frame.sample_rate <= detail::kMaxSampleRate &&
         frame.ch_layout.nb_channels > 0 && frame.ch_layout.nb_channels <= detail::kMaxChannels &&
         frame.format >= 0 && frame.format < AV_SAMPLE_FMT_NB;
}

}  // namespace

struct AudioDecoder::Impl {
  detail::InputFile input;
  std::string path;
  PcmFormat out;
  AVChannelLayout outLayout{};
  detail::StreamDecoder dec;

  // The swr fields record the input format the resampler was built for, so SetUpResampler can tell
  // when a frame differs. `swr` is null before the first frame, after the final drain and after a
  // seek.
  SwrContext* swr = nullptr;
  int swrRate = 0;
  int swrFormat = -1;
  AVChannelLayout swrLayout{};

  // While set, dec.frame holds samples still to be converted; frameOffset counts those already
  // consumed, per channel.
  bool frameLoaded = false;
  int frameOffset = 0;
  std::vector<int16_t> pending;  // converted samples, interleaved
  // Counts single int16 values, not frames or bytes; everything in `pending` from here on is still
  // unread.
  std::size_t pendingPos = 0;

  // Set both at a normal end and by Fail; `failed` tells the two apart.
  bool ended = false;
  bool failed = false;
  std::int64_t framesRead = 0;
  std::string error;

  ~Impl() { Release(); }

  // The decoder goes before the input, because it only borrows the input's format context. Each
  // step accepts an already released state, so this may run repeatedly.
  void Release() {
    dec.Close();
    if (swr) swr_free(&swr);
    av_channel_layout_uninit(&swrLayout);
    av_channel_layout_uninit(&outLayout);
    input.Close();
    ResetState();
  }

  // Clears positions and end flags but leaves the error text, the output format and the resampler
  // alone. The reset of `dec` matters after a seek: with its end flag still set, NextFrame would
  // report the end at once.
  void ResetState() {
    frameLoaded = false;
    frameOffset = 0;
    pending.clear();
    pendingPos = 0;
    dec.ResetState();
    ended = failed = false;
    framesRead = 0;
  }

  // Returns false so that callers can return its result directly. Setting `ended` keeps Fill's
  // loop from running again.
  bool Fail(std::string text) {
    error = std::move(text);
    failed = true;
    ended = true;
    return false;
  }

  bool OpenStream() {
    AVFormatContext* fmt = input.Format();
    const AVCodec* codec = nullptr;
    int idx = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (idx < 0 || !codec) {
      error = detail::ErrorText("no playable audio stream in " + path, idx < 0 ? idx : 0);
      return false;
    }
    AVCodecParameters* par = fmt->streams[idx]->codecpar;
    // Zero passes here, since a header may leave the rate or channel count open until a frame is
    // decoded; FrameUsable then insists on positive values.
    if (par->ch_layout.nb_channels < 0 || par->ch_layout.nb_channels > detail::kMaxChannels ||
        par->sample_rate < 0 || par->sample_rate > detail::kMaxSampleRate) {
      error = "unsupported audio format in " + path;
      return false;
    }
    return dec.Open(fmt, idx, codec, false, "audio", path, error);
  }

  // (Re)configures the resampler for the format of the decoded frame; a stream may change
  // its format in the middle (chained Ogg, a damaged header).
  bool SetUpResampler() {
    // A missing or invalid layout is replaced by the default for its channel count, for example
    // two channels without an order become stereo.
    AVChannelLayout inLayout{};
    if (dec.frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&dec.frame->ch_layout) == 0)
      av_channel_layout_default(&inLayout, dec.frame->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&inLayout, &dec.frame->ch_layout) < 0)
      return Fail("out of memory");
    // An unchanged format keeps the resampler, and with it the delayed samples that join one frame
    // smoothly to the next.
    if (swr && swrRate == dec.frame->sample_rate && swrFormat == dec.frame->format &&
        av_channel_layout_compare(&swrLayout, &inLayout) == 0) {
      av_channel_layout_uninit(&inLayout);
      return true;
    }
    swr_free(&swr);
    int r = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, out.sampleRate, &inLayout,
                                static_cast<AVSampleFormat>(dec.frame->format), dec.frame->sample_rate, 0, nullptr);
    if (r >= 0) r = swr_init(swr);
    if (r < 0) {
      av_channel_layout_uninit(&inLayout);
      swr_free(&swr);
      return Fail(detail::ErrorText("cannot convert the audio of " + path, r));
    }
    // The old layout is freed before the plain struct copy overwrites it; inLayout must not be
    // freed afterwards, since both would share any allocated channel map.
    av_channel_layout_uninit(&swrLayout);
    swrLayout = inLayout;  // takes ownership
    swrRate = dec.frame->sample_rate;
    swrFormat = dec.frame->format;
    return true;
  }

  // Converts the next slice of the loaded frame into `pending`.
  bool ConvertSlice() {
    int remaining = dec.frame->nb_samples - frameOffset;
    // Limits the input so that the output stays near kSliceFrames: from 8000 Hz to 48000 Hz, 8192
    // * 8000 / 48000 gives 1365 samples in and about 8190 out. The product is 64-bit because rates
    // of 262144 and above would overflow an int. The lower bound of 1 guarantees progress, and
    // Fill calls only with at least one sample remaining.
    std::int64_t maxIn = static_cast<std::int64_t>(kSliceFrames) * dec.frame->sample_rate / out.sampleRate;
    int count = static_cast<int>(std::clamp<std::int64_t>(maxIn, 1, remaining));
    // An upper bound that includes samples the resampler still holds; `pending` is cut to the real
    // count after the conversion.
    int outCap = swr_get_out_samples(swr, count);
    if (outCap < 0) return Fail(detail::ErrorText("audio conversion failed in " + path, outCap));
    pending.resize(static_cast<std::size_t>(outCap) * out.channels);
    pendingPos = 0;

    auto fmt = static_cast<AVSampleFormat>(dec.frame->format);
    int bps = av_get_bytes_per_sample(fmt);
    int channels = dec.frame->ch_layout.nb_channels;
    const uint8_t* in[detail::kMaxChannels];
    // Planar audio has one pointer per channel, packed audio a single one. At offset 100 in 16-bit
    // stereo, each plane advances 200 bytes, while the packed buffer advances 400.
    if (av_sample_fmt_is_planar(fmt)) {
      for (int c = 0; c < channels; ++c) in[c] = dec.frame->extended_data[c] + static_cast<std::size_t>(frameOffset) * bps;
    } else {
      in[0] = dec.frame->extended_data[0] + static_cast<std::size_t>(frameOffset) * bps * channels;
    }
    uint8_t* outPtr = reinterpret_cast<uint8_t*>(pending.data());
    int got = swr_convert(swr, &outPtr, outCap, in, count);
    if (got < 0) return Fail(detail::ErrorText("audio conversion failed in " + path, got));
    pending.resize(static_cast<std::size_t>(got) * out.channels);
    frameOffset += count;
    return true;
  }

  // Decodes until `pending` holds data; false at the end or on failure.
  bool Fill() {
    // Discards what is in `pending`, so it may only be called once all of that has been read or
    // reset. On true, `pending` holds at least one frame.
    pending.clear();
    pendingPos = 0;
    while (!ended) {
      if (frameLoaded && frameOffset < dec.frame->nb_samples) {
        if (!ConvertSlice()) return false;
        // The resampler may swallow a short slice without giving output; the loop then goes on
        // with the next slice or frame.
        if (!pending.empty()) return true;
        continue;
      }
      if (frameLoaded) {
        av_frame_unref(dec.frame);
        frameLoaded = false;
      }
      if (dec.decoderEnded) {
        // The resampler keeps a few samples of delay; they belong to the song.
        if (swr) {
          int outCap = swr_get_out_samples(swr, 0);
          if (outCap > 0) {
            pending.resize(static_cast<std::size_t>(outCap) * out.channels);
            uint8_t* outPtr = reinterpret_cast<uint8_t*>(pending.data());
            int got = swr_convert(swr, &outPtr, outCap, nullptr, 0);
            pending.resize(got > 0 ? static_cast<std::size_t>(got) * out.channels : 0);
          }
          // Freeing it makes the drain happen once: this call returns the last samples, and the
          // next one finds no resampler and sets `ended`.
          swr_free(&swr);
          if (!pending.empty()) return true;
        }
        ended = true;
        return false;
      }
      std::string why;
      detail::StreamDecoder::Step step = dec.NextFrame(FrameUsable, why);
      if (step == detail::StreamDecoder::Step::Failed) return Fail(std::move(why));
      if (step == detail::StreamDecoder::Step::Ended) continue;  // the resampler is drained above
      if (!SetUpResampler()) return false;
      frameLoaded = true;
      frameOffset = 0;
    }
    return false;
  }

  // The decoder seeks first, so a refusal leaves the state here untouched. Dropping the resampler
  // discards delayed samples of the old position, which would otherwise sound before the first new
  // one.
  bool Seek() {
    if (!dec.SeekToStart()) return false;
    if (frameLoaded) av_frame_unref(dec.frame);
    swr_free(&swr);
    ResetState();
    return true;
  }
};

AudioDecoder::AudioDecoder() : impl_(std::make_unique<Impl>()) {}
AudioDecoder::~AudioDecoder() = default;

// Any failure releases everything again and leaves only the error text. The output layout is set
// after Close, because Release clears it.
bool AudioDecoder::Open(std::string_view gamePath, PcmFormat output) {
  Close();
  Impl& d = *impl_;
  d.error.clear();
  d.path = std::string(gamePath);
  if (output.channels < 1 || output.channels > 2 || output.sampleRate < 1000 || output.sampleRate > 384000) {
    d.error = "unsupported output format";
    return false;
  }
  d.out = output;
  av_channel_layout_default(&d.outLayout, output.channels);
  if (!d.input.Open(gamePath, d.error) || !d.OpenStream()) {
    std::string keep = d.error;
    d.Release();
    d.error = keep;
    return false;
  }
  // Decode the first piece now: a file that yields no sound fails here
  // rather than as a silent track.
  if (!d.Fill()) {
    // Fill also returns false without an error text when the stream ends cleanly before giving a
    // sample, so a message is made up here.
    std::string keep = d.error.empty() ? "no audio could be decoded from " + d.path : d.error;
    d.Release();
    d.error = keep;
    return false;
  }
  return true;
}

void AudioDecoder::Close() { impl_->Release(); }

// The codec context doubles as the open flag for the other methods too.
bool AudioDecoder::IsOpen() const { return impl_->dec.codec != nullptr; }

PcmFormat AudioDecoder::OutputFormat() const { return impl_->out; }

int AudioDecoder::SourceSampleRate() const { return impl_->dec.codec ? impl_->dec.codec->sample_rate : 0; }

int AudioDecoder::SourceChannels() const { return impl_->dec.codec ? impl_->dec.codec->ch_layout.nb_channels : 0; }

std::string AudioDecoder::CodecName() const { return impl_->dec.codec ? impl_->dec.codec->codec->name : ""; }

double AudioDecoder::DurationSeconds() const {
  const Impl& d = *impl_;
  return d.dec.codec ? d.dec.DurationSeconds() : -1.0;
}

// Rounds to the nearest frame: 2.5 s at 44100 Hz gives 110250. The -1 of an unknown length becomes
// 0.
std::int64_t AudioDecoder::DurationFrames() const {
  double s = DurationSeconds();
  return s > 0 ? static_cast<std::int64_t>(s * impl_->out.sampleRate + 0.5) : 0;
}

// Stream times count in units of time_base: a start of 1024 at 1/48000 is about 0.021 s.
double AudioDecoder::StartSeconds() const {
  const Impl& d = *impl_;
  if (!d.dec.codec) return 0.0;
  AVStream* st = d.input.Format()->streams[d.dec.stream];
  return st->start_time != AV_NOPTS_VALUE ? static_cast<double>(st->start_time) * av_q2d(st->time_base) : 0.0;
}

std::size_t AudioDecoder::Read(void* buffer, std::size_t bytes) {
  Impl& d = *impl_;
  if (!d.dec.codec || !buffer) return 0;
  const std::size_t block = static_cast<std::size_t>(d.out.BlockAlign());
  // Dividing first drops a partial frame: 10 bytes of stereo make 2 blocks of 4, so 4 samples and
  // 8 bytes.
  std::size_t samplesWanted = bytes / block * d.out.channels;
  auto* dst = static_cast<int16_t*>(buffer);
  std::size_t done = 0;
  while (done < samplesWanted) {
    // A successful Fill leaves data in `pending`, so n is at least 1 and the loop always advances.
    if (d.pendingPos >= d.pending.size() && !d.Fill()) break;
    std::size_t n = std::min(samplesWanted - done, d.pending.size() - d.pendingPos);
    std::memcpy(dst + done, d.pending.data() + d.pendingPos, n * sizeof(int16_t));
    d.pendingPos += n;
    done += n;
  }
  d.framesRead += static_cast<std::int64_t>(done / d.out.channels);
  return done * sizeof(int16_t);
}

// `ended` is set inside Fill, which Read calls only when it wants more than `pending` holds. A
// closed decoder counts as ended.
bool AudioDecoder::AtEnd() const {
  const Impl& d = *impl_;
  return !d.dec.codec || (d.ended && d.pendingPos >= d.pending.size());
}

bool AudioDecoder::Failed() const { return impl_->failed; }

std::int64_t AudioDecoder::FramesRead() const { return impl_->framesRead; }

bool AudioDecoder::SeekToStart() {
  Impl& d = *impl_;
  if (!d.dec.codec) return false;
  d.error.clear();
  if (d.Seek() && d.Fill()) return true;
  // A container that cannot seek is simply opened again.
  std::string path = d.path;
  PcmFormat out = d.out;
  return Open(path, out);
}

const std::string& AudioDecoder::Error() const { return impl_->error; }

}  // namespace plat::media
