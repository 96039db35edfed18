/*
 * Encodes a sine tone, a test pattern or caller-supplied pictures into a media file through the
 * FFmpeg libraries, and reads the frame number back out of a decoded test picture. The public
 * writers check their ranges, then hand WriteFile two Encoder records and a callback that sets up
 * the streams they want. WriteFile opens the output, runs the callback, writes the header, steps
 * the stream that is behind until both are flushed, then writes the trailer and closes. Streams
 * have to exist before the header is written, and a failure after the output is open deletes the
 * file. Drawing and reading the number share the cell constants and BandHeight, so a change to the
 * layout affects both.
 */
#include "platform/media/MediaWriter.h"

#include "platform/Path.h"
#include "platform/media/MediaLocal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace plat::media {

namespace {

// The frame number band: a white and a black marker cell, then the number in
// binary, most significant bit first, white for 1.
constexpr int kCells = 16;
// Fourteen bits hold 0 to 16383; a higher frame number shows only its low bits, so frame 16384
// reads back as 0.
constexpr int kNumberBits = kCells - 2;

// A sixth of the height but at least 2 rows. Being proportional, it is found again after scaling:
// 240 rows give a band of 40, 480 rows one of 80.
int BandHeight(int height) { return height / 6 > 2 ? height / 6 : 2; }

// State of one output stream. The codec context, frame and scaler are owned here and freed by the
// destructor, which also covers a set-up that stopped halfway; the stream belongs to the format
// context and must not be freed or used once the output is closed.
struct Encoder {
  AVCodecContext* ctx = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  std::int64_t next = 0;   // pts of the next frame, in ctx->time_base
  std::int64_t total = 0;  // frames (video) or samples (audio) to write
  std::int64_t jumpFrame = -1;  // video: from this frame on the time stamps run late
  std::int64_t jumpBy = 0;      // by so many frame periods
  // Set as the last step of a successful set-up; an encoder that stays inactive is skipped by the
  // loop in WriteFile.
  bool active = false;
  // Set when the flush has been sent, not when the last frame has.
  bool done = false;
  double frequency = 0.0;
  const VideoFrameSource* source = nullptr;  // video: the pictures; the test pattern without one
  SwsContext* sws = nullptr;
  // Scratch picture in B, G, R, A bytes with no padding between rows, converted by sws into the
  // encoder's format.
  std::vector<std::uint8_t> picture;

  ~Encoder() {
    avcodec_free_context(&ctx);
    av_frame_free(&frame);
    sws_freeContext(sws);
  }
};

// Encoders of outside libraries are left out (they differ between builds,
// and the MP3 one starts with a negative time stamp that shifts the pictures
// of an AVI by a frame), except Vorbis, whose own encoder is experimental.
bool Usable(const AVCodec* codec, const AVOutputFormat* ofmt, AVCodecID id) {
  if (!codec || (codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL)) return false;
  if (codec->wrapper_name && id != AV_CODEC_ID_VORBIS) return false;
  // The query gives 1 for a codec the container can store, 0 for one it cannot and a negative code
  // when the container has no information. In that last case only the container's own default
  // codecs are accepted.
  int q = avformat_query_codec(ofmt, id, FF_COMPLIANCE_NORMAL);
  return q == 1 || (q < 0 && (id == ofmt->audio_codec || id == ofmt->video_codec));
}

// The container's own choice first (so that ".wmv" gets Windows Media codecs
// and ".ogg" Vorbis), then a list of encoders that every build has.
const AVCodec* PickEncoder(const AVOutputFormat* ofmt, AVCodecID preferred, std::initializer_list<AVCodecID> fallbacks) {
  if (preferred != AV_CODEC_ID_NONE) {
    const AVCodec* c = avcodec_find_encoder(preferred);
    if (Usable(c, ofmt, preferred)) return c;
  }
  // Order matters here: the first usable entry wins, even if a later one would also fit.
  for (AVCodecID id : fallbacks) {
    const AVCodec* c = avcodec_find_encoder(id);
    if (Usable(c, ofmt, id)) return c;
  }
  return nullptr;
}

// The result is false in every case, so a caller can report and return in one statement; without
// an error string the text is dropped.
bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// Chooses by our order, not the codec's: one that lists FLTP before S16 still gets S16. The
// candidates are the formats StoreSample can write, so a new entry needs a case there too. A codec
// without a list gets S16, and one with only other formats gives NONE, which OpenAudio reports as
// an error.
AVSampleFormat PickSampleFormat(const AVCodec* codec) {
  static const AVSampleFormat kOrder[] = {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_FLTP,
                                          AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S32,  AV_SAMPLE_FMT_S32P,
                                          AV_SAMPLE_FMT_DBL, AV_SAMPLE_FMT_DBLP};
  if (!codec->sample_fmts) return AV_SAMPLE_FMT_S16;
  for (AVSampleFormat want : kOrder)
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == want) return want;
  return AV_SAMPLE_FMT_NONE;
}

// Nearest rate in the codec's zero-terminated list, the earlier entry winning a tie. With 48000,
// 44100 and 32000 on offer, 40000 becomes 44100, which is 4100 away against 8000 for the others.
// Without a list the wanted rate stands.
int PickSampleRate(const AVCodec* codec, int wanted) {
  if (!codec->supported_samplerates) return wanted;
  int best = 0;
  for (const int* r = codec->supported_samplerates; *r; ++r)
    if (best == 0 || std::abs(*r - wanted) < std::abs(best - wanted)) best = *r;
  return best ? best : wanted;
}

bool OpenAudio(detail::OutputFile& out, Encoder& e, int sampleRate, double seconds, double frequency, std::string* error) {
  const AVOutputFormat* ofmt = out.Format()->oformat;
  const AVCodec* codec = PickEncoder(ofmt, ofmt->audio_codec,
                                     {AV_CODEC_ID_MP2, AV_CODEC_ID_FLAC, AV_CODEC_ID_VORBIS, AV_CODEC_ID_PCM_S16LE});
  if (!codec) return Fail(error, "no audio encoder for the container " + std::string(ofmt->name));
  AVSampleFormat sampleFormat = PickSampleFormat(codec);
  if (sampleFormat == AV_SAMPLE_FMT_NONE) return Fail(error, "no usable sample format for " + std::string(codec->name));
  e.ctx = avcodec_alloc_context3(codec);
  e.frame = av_frame_alloc();
  if (!e.ctx || !e.frame) return Fail(error, "out of memory");
  AVCodecContext* c = e.ctx;
  c->sample_fmt = sampleFormat;
  c->sample_rate = PickSampleRate(codec, sampleRate);
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  const AVChannelLayout* layout = &stereo;
  // Stereo is taken when the codec lists it, otherwise its first layout; StoreSample copes with
  // whatever channel count results.
  if (codec->ch_layouts) {
    layout = &codec->ch_layouts[0];
    for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l)
      if (av_channel_layout_compare(l, &stereo) == 0) layout = l;
  }
  if (av_channel_layout_copy(&c->ch_layout, layout) < 0) return Fail(error, "out of memory");
  c->bit_rate = 160000;
  // One tick is one sample, so time stamps are plain sample counts.
  c->time_base = AVRational{1, c->sample_rate};
  // Such containers keep the codec's set-up data in their header instead of in the packets. The
  // flag has to be set before the encoder is opened, as that is when the data is produced.
  if (ofmt->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  c->flags |= AV_CODEC_FLAG_BITEXACT;
  int r = avcodec_open2(c, codec, nullptr);
  if (r < 0) return Fail(error, detail::ErrorText("cannot open the audio encoder " + std::string(codec->name), r));
  e.stream = avformat_new_stream(out.Format(), nullptr);
  if (!e.stream) return Fail(error, "out of memory");
  // Copied only after the encoder is open, because opening fills in the extra data that the header
  // needs.
  r = avcodec_parameters_from_context(e.stream->codecpar, c);
  if (r < 0) return Fail(error, detail::ErrorText("audio stream set-up failed", r));
  // Only a wish: writing the header may replace it, which is why Drain rescales each packet.
  e.stream->time_base = c->time_base;

  // An encoder with a fixed frame size must be given exactly that many samples; the others accept
  // any count, and 1024 is our choice for them.
  bool variable = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || c->frame_size <= 0;
  e.frame->nb_samples = variable ? 1024 : c->frame_size;
  e.frame->format = c->sample_fmt;
  e.frame->sample_rate = c->sample_rate;
  if (av_channel_layout_copy(&e.frame->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer(e.frame, 0) < 0)
    return Fail(error, "out of memory");
  // Counted at the rate the codec got, not the one asked for, so the length in seconds holds: 2
  // seconds at 48000 are 96000 samples.
  e.total = static_cast<std::int64_t>(std::llround(seconds * c->sample_rate));
  e.frequency = frequency;
  e.active = true;
  return true;
}

// Writes one value, expected within -1 to 1, to every channel of sample `index`. Planar formats
// have one plane per channel indexed by the sample alone; packed ones interleave in plane 0, so
// sample 10 of the second stereo channel is slot 21.
void StoreSample(AVFrame* f, int index, double v) {
  int channels = f->ch_layout.nb_channels;
  auto fmt = static_cast<AVSampleFormat>(f->format);
  bool planar = av_sample_fmt_is_planar(fmt);
  for (int ch = 0; ch < channels; ++ch) {
    std::size_t slot = planar ? static_cast<std::size_t>(index) : static_cast<std::size_t>(index) * channels + ch;
    uint8_t* base = f->extended_data[planar ? ch : 0];
    switch (av_get_packed_sample_fmt(fmt)) {
      case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(base)[slot] = static_cast<int16_t>(std::lrint(v * 32767.0)); break;
      case AV_SAMPLE_FMT_S32: reinterpret_cast<int32_t*>(base)[slot] = static_cast<int32_t>(std::lrint(v * 2147483647.0)); break;
      case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(base)[slot] = static_cast<float>(v); break;
      case AV_SAMPLE_FMT_DBL: reinterpret_cast<double*>(base)[slot] = v; break;
      default: break;
    }
  }
}

// Fills the next audio frame with the tone; a short fade at both ends keeps
// the song free of clicks.
bool NextAudioFrame(Encoder& e) {
  // The encoder may still hold a reference to the buffer of the previous frame; writing into it
  // without this would alter samples not yet encoded.
  if (av_frame_make_writable(e.frame) < 0) return false;
  AVCodecContext* c = e.ctx;
  int capacity = e.frame->nb_samples;
  // These encoders accept a short last frame. For the others the frame keeps its full size and the
  // loop below fills the rest with silence. With 2500 samples and a capacity of 1024, the third
  // frame carries 452 samples of tone, followed by 572 of silence if the size is fixed.
  bool variable = (c->codec->capabilities & (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME)) ||
                  c->frame_size <= 0;
  std::int64_t left = e.total - e.next;
  int count = left < capacity ? static_cast<int>(left) : capacity;
  if (variable) e.frame->nb_samples = count;
  const double rate = c->sample_rate;
  // Five milliseconds in samples, 220.5 at 44100 Hz; the gain climbs from 0 over that span and
  // falls over the same span before the end.
  const double fade = 0.005 * rate;
  for (int i = 0; i < e.frame->nb_samples; ++i) {
    double v = 0.0;
    if (i < count) {
      // The phase comes from the position in the whole song, not in the frame, so the sine runs on
      // unbroken across frame borders.
      std::int64_t n = e.next + i;
      double env = 1.0;
      if (n < fade) env = n / fade;
      if (e.total - n < fade) env = (e.total - n) / fade;
      v = 0.5 * env * std::sin(2.0 * std::numbers::pi * e.frequency * static_cast<double>(n) / rate);
    }
    StoreSample(e.frame, i, v);
  }
  e.frame->pts = e.next;
  // Padding is not counted, so the position lands exactly on the total and the next Step flushes.
  e.next += count;
  return true;
}

bool OpenVideo(detail::OutputFile& out, Encoder& e, int width, int height, int fps, std::int64_t frames, int quantiser,
               std::string* error) {
  const AVOutputFormat* ofmt = out.Format()->oformat;
  const AVCodec* codec =
      PickEncoder(ofmt, ofmt->video_codec, {AV_CODEC_ID_MPEG4, AV_CODEC_ID_MJPEG, AV_CODEC_ID_MPEG1VIDEO});
  if (!codec) return Fail(error, "no video encoder for the container " + std::string(ofmt->name));
  // Used when the codec lists no formats. Otherwise the first 4:2:0 format in its list is taken,
  // and failing that its first entry, since sws can be asked to convert to any of them.
  AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P;
  if (codec->pix_fmts) {
    pixelFormat = codec->pix_fmts[0];
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
      if (*p == AV_PIX_FMT_YUV420P || *p == AV_PIX_FMT_YUVJ420P) {
        pixelFormat = *p;
        break;
      }
  }
  e.ctx = avcodec_alloc_context3(codec);
  e.frame = av_frame_alloc();
  if (!e.ctx || !e.frame) return Fail(error, "out of memory");
  AVCodecContext* c = e.ctx;
  c->width = width;
  c->height = height;
  c->pix_fmt = pixelFormat;
  // The J variant means full-range values, and the context has to say the same.
  if (pixelFormat == AV_PIX_FMT_YUVJ420P) c->color_range = AVCOL_RANGE_JPEG;
  // One tick is one frame, so the time stamp of a frame is its number.
  c->time_base = AVRational{1, fps};
  c->framerate = AVRational{fps, 1};
  c->gop_size = 12;
  // Without B-frames packets leave the encoder in display order.
  c->max_b_frames = 0;
  c->bit_rate = 4000000;
  // A fixed quantiser: the size and look of the file follow from the
  // pictures alone, not from a rate control's history.
  c->flags |= AV_CODEC_FLAG_QSCALE;
  // The library expects the quantiser in lambda units: 3 becomes 3 x 118 = 354.
  c->global_quality = FF_QP2LAMBDA * quantiser;
  if (ofmt->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  c->flags |= AV_CODEC_FLAG_BITEXACT;
  // One thread: slice threads would cut the pictures by the machine's core count.
  c->thread_count = 1;
  int r = avcodec_open2(c, codec, nullptr);
  if (r < 0) return Fail(error, detail::ErrorText("cannot open the video encoder " + std::string(codec->name), r));
  e.stream = avformat_new_stream(out.Format(), nullptr);
  if (!e.stream) return Fail(error, "out of memory");
  r = avcodec_parameters_from_context(e.stream->codecpar, c);
  if (r < 0) return Fail(error, detail::ErrorText("video stream set-up failed", r));
  e.stream->time_base = c->time_base;
  e.stream->avg_frame_rate = c->framerate;

  e.frame->format = c->pix_fmt;
  e.frame->width = width;
  e.frame->height = height;
  if (av_frame_get_buffer(e.frame, 0) < 0) return Fail(error, "out of memory");
  // Source and target have the same size, so this converts only the pixel format.
  e.sws = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, c->pix_fmt, SWS_BILINEAR, nullptr, nullptr,
                         nullptr);
  if (!e.sws) return Fail(error, "no conversion into the encoder's pixel format");
  e.picture.assign(static_cast<std::size_t>(width) * height * 4, 0);
  e.total = frames;
  e.active = true;
  return true;
}

bool NextVideoFrame(Encoder& e) {
  if (av_frame_make_writable(e.frame) < 0) return false;
  int w = e.ctx->width, h = e.ctx->height;
  if (e.source) {
    // Giving up here ends the whole write; WriteFile then removes the file.
    if (!(*e.source)(static_cast<int>(e.next), e.picture.data(), w * 4)) return false;
  } else {
    DrawTestVideoFrame(e.picture.data(), w * 4, w, h, static_cast<int>(e.next));
  }
  const uint8_t* src[1] = {e.picture.data()};
  int srcStride[1] = {w * 4};
  if (sws_scale(e.sws, src, srcStride, 0, h, e.frame->data, e.frame->linesize) != h) return false;
  // The shift applies to the stamp alone, not to the frame count. At 25 frames per second with a
  // jump of 2 seconds at frame 30, frame 29 is stamped 29 and frame 30 is stamped 80.
  e.frame->pts = e.next + (e.jumpFrame >= 0 && e.next >= e.jumpFrame ? e.jumpBy : 0);
  // With the fixed quantiser the encoder takes the quality from each frame, so it is set anew
  // every time.
  e.frame->quality = e.ctx->global_quality;
  e.next += 1;
  return true;
}

bool Drain(AVFormatContext* oc, Encoder& e, AVPacket* packet, std::string* error) {
  for (;;) {
    int r = avcodec_receive_packet(e.ctx, packet);
    // Neither code is an error: the first asks for another frame, the second says that a flushed
    // encoder is empty.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return Fail(error, detail::ErrorText("encoding failed", r));
    // From frames or samples to the units the container settled on. Where it counts milliseconds,
    // frame 30 at 25 frames per second becomes 1200.
    av_packet_rescale_ts(packet, e.ctx->time_base, e.stream->time_base);
    packet->stream_index = e.stream->index;
    // This call takes over the packet's data and leaves the packet blank, also on failure, so it
    // can be reused without an unref.
    r = av_interleaved_write_frame(oc, packet);
    if (r < 0) return Fail(error, detail::ErrorText("writing failed", r));
  }
}

// One step of the encoder: the next frame, or the flush after the last.
bool Step(AVFormatContext* oc, Encoder& e, bool video, AVPacket* packet, std::string* error) {
  int r;
  if (e.next >= e.total) {
    // A null frame starts the flush; the Drain below then collects the packets still held back. It
    // may be sent only once, which `done` ensures.
    r = avcodec_send_frame(e.ctx, nullptr);
    e.done = true;
  } else {
    if (!(video ? NextVideoFrame(e) : NextAudioFrame(e))) return Fail(error, "frame generation failed");
    r = avcodec_send_frame(e.ctx, e.frame);
  }
  if (r < 0) return Fail(error, detail::ErrorText("encoding failed", r));
  return Drain(oc, e, packet, error);
}

using SetUp = std::function<bool(detail::OutputFile&, Encoder& video, Encoder& audio, std::string* error)>;

// The encoders belong to the caller and outlive `out`. The callback must have stored its own error
// text when it returns false, as nothing is added here.
bool WriteFile(std::string_view gamePath, Encoder& video, Encoder& audio, const SetUp& setUp, std::string* error) {
  detail::OutputFile out;
  std::string text;
  if (!out.Open(gamePath, text)) return Fail(error, text);
  // Closing comes before deleting, since an open file cannot be removed on every platform. The
  // error text is left as it is, so it has to be set beforehand.
  auto abandon = [&] {
    out.Close();
    plat::DeletePath(out.NativePath());
    return false;
  };
  if (!setUp(out, video, audio, error)) return abandon();
  AVFormatContext* oc = out.Format();
  // The same input writes the same bytes: no random Ogg stream serial, no
  // library version or creation time in the headers (the sample content is
  // compared between runs).
  oc->flags |= AVFMT_FLAG_BITEXACT;
  int r = avformat_write_header(oc, nullptr);
  if (r < 0) {
    Fail(error, detail::ErrorText("cannot write the header", r));
    return abandon();
  }
  AVPacket* packet = av_packet_alloc();
  if (!packet) {
    Fail(error, "out of memory");
    return abandon();
  }
  bool ok = true;
  while (ok && ((video.active && !video.done) || (audio.active && !audio.done))) {
    // The stream whose next frame is due earlier goes first, video on a tie, which keeps the two
    // interleaved. Video at frame 25 of 25 per second stands at 1 second; audio at sample 43008 of
    // 44100 per second stands at about 0.975, so audio is stepped.
    bool useVideo;
    if (!(video.active && !video.done))
      useVideo = false;
    else if (!(audio.active && !audio.done))
      useVideo = true;
    else
      useVideo = av_compare_ts(video.next, video.ctx->time_base, audio.next, audio.ctx->time_base) <= 0;
    ok = Step(oc, useVideo ? video : audio, useVideo, packet, error);
  }
  av_packet_free(&packet);
  if (!ok) return abandon();
  // Also writes out the packets the muxer still holds for interleaving, so both encoders must be
  // flushed by now.
  r = av_write_trailer(oc);
  if (r < 0) {
    Fail(error, detail::ErrorText("cannot finish the file", r));
    return abandon();
  }
  // Buffered data may reach the disk only now, so a full disk can first show here and the result
  // has to be checked.
  if (!out.Close()) {
    Fail(error, "write error on " + out.NativePath());
    plat::DeletePath(out.NativePath());
    return false;
  }
  return true;
}

}  // namespace

bool WriteToneSong(std::string_view gamePath, double seconds, double frequency, int sampleRate, std::string* error) {
  // The comparisons are written as negated ranges so that a NaN is refused as well. The tone has
  // to stay below half the requested rate: at 22050 Hz the limit is 11025.
  if (!(seconds > 0 && seconds <= 3600) || !(frequency > 0 && frequency < sampleRate / 2.0) || sampleRate < 1000 ||
      sampleRate > 192000)
    return Fail(error, "tone parameters out of range");
  Encoder video, audio;
  return WriteFile(
      gamePath, video, audio,
      [&](detail::OutputFile& out, Encoder&, Encoder& a, std::string* err) {
        return OpenAudio(out, a, sampleRate, seconds, frequency, err);
      },
      error);
}

bool WriteTestVideo(std::string_view gamePath, double seconds, int width, int height, int fps, double toneFrequency,
                    std::string* error) {
  // Sizes must be even because 4:2:0 formats store colour at half the width and height.
  if (!(seconds > 0 && seconds <= 600) || width < 16 || height < 16 || width > 4096 || height > 4096 || (width & 1) ||
      (height & 1) || fps < 1 || fps > 120 || !(toneFrequency < 20000))
    return Fail(error, "video parameters out of range");
  Encoder video, audio;
  return WriteFile(
      gamePath, video, audio,
      [&](detail::OutputFile& out, Encoder& v, Encoder& a, std::string* err) {
        // Halves round up: 2.5 seconds at 25 frames per second are 62.5 and give 63 frames.
        if (!OpenVideo(out, v, width, height, fps, std::llround(seconds * fps), 3, err)) return false;
        // A tone of 0 or less leaves the audio encoder inactive, and the file gets no sound track.
        return toneFrequency <= 0 || OpenAudio(out, a, 44100, seconds, toneFrequency, err);
      },
      error);
}

bool WriteTestVideoWithTimeJump(std::string_view gamePath, double seconds, int width, int height, int fps,
                                int jumpFrame, double jumpSeconds, std::string* error) {
  if (!(seconds > 0 && seconds <= 600) || width < 16 || height < 16 || width > 4096 || height > 4096 || (width & 1) ||
      (height & 1) || fps < 1 || fps > 120 || jumpFrame < 0 || !(jumpSeconds >= 0 && jumpSeconds <= 86400))
    return Fail(error, "video parameters out of range");
  Encoder video, audio;
  // Set before the set-up runs, which leaves both jump fields alone.
  video.jumpFrame = jumpFrame;
  // Rounded to whole frame periods: 2 seconds at 25 frames per second are 50, while 0.01 seconds
  // come to 0 and shift nothing.
  video.jumpBy = static_cast<std::int64_t>(std::llround(jumpSeconds * fps));
  return WriteFile(
      gamePath, video, audio,
      [&](detail::OutputFile& out, Encoder& v, Encoder&, std::string* err) {
        return OpenVideo(out, v, width, height, fps, std::llround(seconds * fps), 3, err);
      },
      error);
}

bool WriteVideo(std::string_view gamePath, int width, int height, int fps, int frameCount, int quantiser,
                const VideoFrameSource& source, std::string* error) {
  // The frame limit is ten minutes at 120 frames per second. An empty source is refused up front,
  // as calling it would throw.
  if (width < 16 || height < 16 || width > 4096 || height > 4096 || (width & 1) || (height & 1) || fps < 1 ||
      fps > 120 || frameCount < 1 || frameCount > 120 * 600 || quantiser < 1 || quantiser > 31 || !source)
    return Fail(error, "video parameters out of range");
  Encoder video, audio;
  // Only a pointer is kept; that suffices because WriteFile has finished with it before this
  // function returns.
  video.source = &source;
  return WriteFile(
      gamePath, video, audio,
      [&](detail::OutputFile& out, Encoder& v, Encoder&, std::string* err) {
        return OpenVideo(out, v, width, height, fps, frameCount, quantiser, err);
      },
      error);
}

void DrawTestVideoFrame(std::uint8_t* bgra, int pitch, int width, int height, int frame) {
  int band = BandHeight(height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = bgra + static_cast<std::size_t>(y) * pitch;
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = row + x * 4;
      if (y < band) {
        int cell = x * kCells / width;
        // Cell 0 is the white marker and cell 1 stays black. The lowest bit sits in cell 15, so
        // frame 5, binary 101, turns cells 13 and 15 white.
        bool white = cell == 0 || (cell >= 2 && ((frame >> (kNumberBits - 1 - (cell - 2))) & 1));
        p[0] = p[1] = p[2] = white ? 255 : 0;
      } else {
        // Blue rises from left to right and moves on by 4 per frame, wrapping at 256, so the
        // gradient repeats every 64 frames. The width test avoids a division by zero on a picture
        // one pixel wide.
        p[0] = static_cast<std::uint8_t>((x * 255 / (width > 1 ? width - 1 : 1) + frame * 4) & 255);
        p[1] = static_cast<std::uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
        p[2] = 128;
      }
      p[3] = 255;
    }
  }
}

int ReadTestVideoFrameNumber(const std::uint8_t* bgra, int pitch, int width, int height) {
  if (!bgra || width < kCells || height < 6 || pitch < width * 4) return -1;
  int band = BandHeight(height);
  int number = 0;
  for (int cell = 0; cell < kCells; ++cell) {
    // The middle half of the cell, away from edges that compression blurs.
    int x0 = cell * width / kCells, x1 = (cell + 1) * width / kCells;
    // At a width of 320, cell 3 covers columns 60 to 79 and is sampled from 65 to 74; a band of 40
    // rows is sampled from row 10 to 29.
    int cx0 = x0 + (x1 - x0) / 4, cx1 = x1 - (x1 - x0) / 4;
    int cy0 = band / 4, cy1 = band - band / 4;
    if (cx1 <= cx0) cx1 = cx0 + 1;
    if (cy1 <= cy0) cy1 = cy0 + 1;
    long sum = 0, count = 0;
    for (int y = cy0; y < cy1; ++y)
      for (int x = cx0; x < cx1; ++x) {
        const std::uint8_t* p = bgra + static_cast<std::size_t>(y) * pitch + x * 4;
        // Brightness from blue, green and red; the weights add up to 256, so pure white still
        // gives 255 after the shift.
        sum += (p[0] * 29 + p[1] * 150 + p[2] * 77) >> 8;
        ++count;
      }
    long level = sum / count;
    // From 160 up counts as white and up to 96 as black. Anything between is no clear cell, and
    // the picture is rejected rather than read as a wrong number.
    bool white = level >= 160;
    if (!white && level > 96) return -1;
    // The two markers rule out pictures without a band: an all-black one fails at cell 0, an
    // all-white one at cell 1.
    if (cell == 0 && !white) return -1;
    if (cell == 1 && white) return -1;
    // The highest bit comes first, so each cell doubles what was read before: 1, 0, 1 gives 1,
    // then 2, then 5.
    if (cell >= 2) number = number * 2 + (white ? 1 : 0);
  }
  return number;
}

}  // namespace plat::media
