/*
 * Connects the FFmpeg libraries to stdio files and gathers readable error texts. InputFile and
 * OutputFile each put a FILE behind an AVIOContext whose callbacks read, write and seek it.
 * StreamDecoder borrows the format context of an open input, feeds the packets of one stream to a
 * codec and returns frames one at a time, so it must be closed before that input. A log callback
 * remembers the last error line, which ErrorText appends to its message.
 */
#include "platform/media/MediaLocal.h"

#include "platform/Path.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstring>
#include <mutex>

namespace plat::media::detail {

namespace {

// One buffer per thread, so decoders used on different threads do not mix up their messages.
thread_local char tLastMessage[512];

// FFmpeg's levels grow with verbosity, so the test drops warnings and everything chattier. The
// arguments are copied because formatting consumes a va_list that belongs to the caller.
void CaptureLog(void* avcl, int level, const char* fmt, va_list args) {
  if (level > AV_LOG_ERROR) return;
  char line[512];
  int printPrefix = 1;
  va_list copy;
  va_copy(copy, args);
  av_log_format_line2(avcl, level, fmt, copy, line, sizeof line, &printPrefix);
  va_end(copy);
  // Trailing line breaks are cut because ErrorText puts the message in parentheses; a line that
  // ends up empty leaves the previous message in place.
  std::size_t n = std::strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
  if (n > 0) std::memcpy(tLastMessage, line, n + 1);
}

constexpr int kIoBufferSize = 32768;

// A short read is passed on as it is. Zero bytes must become an error code, as FFmpeg expects
// AVERROR_EOF rather than 0 at the end.
int ReadPacket(void* opaque, uint8_t* buf, int size) {
  auto* f = static_cast<std::FILE*>(opaque);
  std::size_t got = std::fread(buf, 1, static_cast<std::size_t>(size), f);
  if (got == 0) return std::ferror(f) ? AVERROR(EIO) : AVERROR_EOF;
  return static_cast<int>(got);
}

int WritePacket(void* opaque, uint8_t* buf, int size) {
  auto* f = static_cast<std::FILE*>(opaque);
  if (std::fwrite(buf, 1, static_cast<std::size_t>(size), f) != static_cast<std::size_t>(size)) return AVERROR(EIO);
  return size;
}

int64_t SeekFile(void* opaque, int64_t offset, int whence) {
  auto* f = static_cast<std::FILE*>(opaque);
  // AVSEEK_SIZE asks for the file size, not for a move, so the position is restored after
  // measuring at the end.
  if (whence & AVSEEK_SIZE) {
    off_t here = ftello(f);
    if (here < 0 || fseeko(f, 0, SEEK_END) != 0) return AVERROR(EIO);
    off_t size = ftello(f);
    if (fseeko(f, here, SEEK_SET) != 0) return AVERROR(EIO);
    return size;
  }
  // AVSEEK_FORCE is a flag bit on top of the origin and would make the comparisons below fail.
  whence &= ~AVSEEK_FORCE;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return AVERROR(EINVAL);
  if (fseeko(f, static_cast<off_t>(offset), whence) != 0) return AVERROR(EIO);
  return ftello(f);
}

// Demuxers that name further files (HLS and DASH playlists, concatenation
// lists, image sequences) would open them through this hook; a game file
// must never reach outside itself.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

// On success the buffer belongs to the context, on failure it is freed here. The FILE stays with
// the caller in both cases.
AVIOContext* MakeIo(std::FILE* f, bool write) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (!buffer) return nullptr;
  AVIOContext* io = avio_alloc_context(buffer, kIoBufferSize, write ? 1 : 0, f, write ? nullptr : ReadPacket,
                                       write ? WritePacket : nullptr, SeekFile);
  if (!io) av_free(buffer);
  return io;
}

// Frees io->buffer rather than a remembered pointer, since FFmpeg may have replaced the buffer;
// avio_context_free does not release it. The reference is nulled, so a second call does nothing.
void FreeIo(AVIOContext*& io) {
  if (!io) return;
  av_freep(&io->buffer);
  avio_context_free(&io);
}

}  // namespace

// The callback is global to the process, hence the single installation however many files are
// opened.
void InstallLogCapture() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(CaptureLog); });
}

// Called before each open, so that a message left by an earlier file is not attached to a new
// error.
void ClearLibraryMessage() { tLastMessage[0] = '\0'; }

// Builds "what: error (last message)", for example "x: End of file" when nothing was logged. An
// err of 0 means there is no FFmpeg code to describe.
std::string ErrorText(std::string_view what, int err) {
  std::string text(what);
  if (err != 0) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    text += ": ";
    text += buf;
  }
  if (tLastMessage[0]) {
    text += " (";
    text += tLastMessage;
    text += ")";
  }
  return text;
}

bool InputFile::Open(std::string_view gamePath, std::string& error) {
  Close();
  InstallLogCapture();
  ClearLibraryMessage();
  std::string native = plat::ResolvePath(gamePath);
  if (!plat::IsRegularFile(native)) {
    error = "no such file: " + native;
    return false;
  }
  file_ = std::fopen(native.c_str(), "rb");
  if (!file_) {
    error = "cannot open " + native;
    return false;
  }
  io_ = MakeIo(file_, false);
  fmt_ = avformat_alloc_context();
  // Both are tested together because Close releases whichever of them was created.
  if (!io_ || !fmt_) {
    error = "out of memory";
    Close();
    return false;
  }
  // Must be set before the open call: with pb present, FFmpeg reads through it and leaves closing
  // it to us.
  fmt_->pb = io_;
  fmt_->io_open = RefuseNestedOpen;
  // The name only serves the probe (by extension); the data comes from pb.
  int r = avformat_open_input(&fmt_, native.c_str(), nullptr, nullptr);
  if (r < 0) {
    fmt_ = nullptr;  // freed by the failed open
    error = ErrorText("not a media file: " + native, r);
    Close();
    return false;
  }
  // A probe that only guessed (a few bytes that happen to look like an MPEG
  // audio frame, say) is no media file.
  if (fmt_->probe_score < AVPROBE_SCORE_RETRY) {
    error = "not a media file: " + native + " (format guessed with low confidence)";
    Close();
    return false;
  }
  // Reads ahead into the file to fill in stream parameters that the header does not give.
  r = avformat_find_stream_info(fmt_, nullptr);
  if (r < 0) {
    error = ErrorText("no stream information in " + native, r);
    Close();
    return false;
  }
  return true;
}

// Goes from the user to the used: the demuxer works through io_, and io_ through file_.
void InputFile::Close() {
  if (fmt_) avformat_close_input(&fmt_);
  FreeIo(io_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

// On failure the contexts already allocated stay until Close; `fmt` and `stream` are set only on
// success.
bool StreamDecoder::Open(AVFormatContext* format, int index, const AVCodec* dec, bool oneThread,
                         std::string_view kind, std::string_view path, std::string& error) {
  Close();
  kind_ = std::string(kind);
  path_ = std::string(path);
  codec = avcodec_alloc_context3(dec);
  packet = av_packet_alloc();
  frame = av_frame_alloc();
  if (!codec || !packet || !frame) {
    error = "out of memory";
    return false;
  }
  int r = avcodec_parameters_to_context(codec, format->streams[index]->codecpar);
  if (r >= 0) {
    codec->pkt_timebase = format->streams[index]->time_base;
    if (oneThread) codec->thread_count = 1;
    r = avcodec_open2(codec, dec, nullptr);
  }
  if (r < 0) {
    error = ErrorText("cannot open the " + kind_ + " decoder for " + path_, r);
    return false;
  }
  // Lets the demuxer drop packets of the other streams early. The setting lives in the shared
  // format context, so opening a second decoder on it would discard the first one's stream.
  for (unsigned i = 0; i < format->nb_streams; ++i)
    format->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  fmt = format;
  stream = index;
  return true;
}

void StreamDecoder::Close() {
  if (codec) avcodec_free_context(&codec);
  if (packet) av_packet_free(&packet);
  if (frame) av_frame_free(&frame);
  fmt = nullptr;
  stream = -1;
  ResetState();
}

// Touches only our own flags; the codec's end state is cleared by the flush in SeekToStart, so a
// restart needs both.
void StreamDecoder::ResetState() {
  demuxEnded = decoderEnded = false;
  errorsInRow = 0;
}

// Takes frames until the codec asks for input, then feeds it one packet and tries again. Bad
// frames and decode errors are skipped until more than kMaxConsecutiveErrors occur without a
// usable frame between them, so scattered damage does not stop playback. On Step::Frame the
// picture or sound is in `frame`.
StreamDecoder::Step StreamDecoder::NextFrame(FrameCheck usable, std::string& error) {
  for (;;) {
    if (decoderEnded) return Step::Ended;
    int r = avcodec_receive_frame(codec, frame);
    if (r >= 0) {
      if (!usable(*frame)) {
        av_frame_unref(frame);
        if (++errorsInRow > kMaxConsecutiveErrors) {
          error = "unusable " + kind_ + " frames in " + path_;
          return Step::Failed;
        }
        continue;
      }
      errorsInRow = 0;
      return Step::Frame;
    }
    if (r == AVERROR_EOF) {
      decoderEnded = true;
      return Step::Ended;
    }
    if (r != AVERROR(EAGAIN)) {
      // Running out of memory is not damage in the data, so it fails at once instead of being
      // counted.
      if (r == AVERROR(ENOMEM) || ++errorsInRow > kMaxConsecutiveErrors) {
        error = ErrorText(kind_ + " decoding failed in " + path_, r);
        return Step::Failed;
      }
      continue;
    }
    if (demuxEnded) {
      // The decoder asked for input after the final flush: nothing more comes.
      decoderEnded = true;
      return Step::Ended;
    }
    r = SendNextPacket();
    if (r < 0) {
      error = ErrorText(kind_ + " decoding failed in " + path_, r);
      return Step::Failed;
    }
  }
}

int StreamDecoder::SendNextPacket() {
  for (;;) {
    int r = av_read_frame(fmt, packet);
    if (r < 0) {
      // The end of the file, or a damaged tail: what is still in the decoder
      // is handed out, then the stream ends.
      demuxEnded = true;
      // A null packet switches the codec to draining: it gives out the frames it still holds, then
      // AVERROR_EOF.
      avcodec_send_packet(codec, nullptr);
      return 0;
    }
    if (packet->stream_index != stream) {
      av_packet_unref(packet);
      continue;
    }
    r = avcodec_send_packet(codec, packet);
    av_packet_unref(packet);
    // A damaged packet is counted and dropped, and the 0 below lets NextFrame go on with the
    // following one.
    if (r < 0 && r != AVERROR(EAGAIN)) {
      if (r == AVERROR(ENOMEM) || ++errorsInRow > kMaxConsecutiveErrors) return r;
    }
    return 0;
  }
}

// Tries the stream's first timestamp, then byte 0 for containers without usable timestamps. The
// flush drops frames of the old position and lets a drained codec accept packets again. The caller
// must still call ResetState.
bool StreamDecoder::SeekToStart() {
  AVStream* st = fmt->streams[stream];
  int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
  int r = av_seek_frame(fmt, stream, start, AVSEEK_FLAG_BACKWARD);
  if (r < 0) r = avformat_seek_file(fmt, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE);
  if (r < 0) return false;
  avcodec_flush_buffers(codec);
  return true;
}

double StreamDecoder::DurationSeconds() const {
  AVStream* st = fmt->streams[stream];
  // The stream's own length comes first, in units of its time_base; the container's is in
  // microseconds, so 2500000 gives 2.5 s.
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0) return static_cast<double>(st->duration) * av_q2d(st->time_base);
  if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) return static_cast<double>(fmt->duration) / AV_TIME_BASE;
  return -1.0;
}

bool OutputFile::Open(std::string_view gamePath, std::string& error) {
  Close();
  InstallLogCapture();
  ClearLibraryMessage();
  native_ = plat::ResolvePath(gamePath);
  // The container is chosen by the file name, before fopen, so an unknown extension leaves no
  // empty file behind.
  int r = avformat_alloc_output_context2(&fmt_, nullptr, nullptr, native_.c_str());
  if (r < 0 || !fmt_) {
    error = ErrorText("no container for the name " + native_, r);
    fmt_ = nullptr;
    return false;
  }
  if (fmt_->oformat->flags & AVFMT_NOFILE) {
    error = "container " + std::string(fmt_->oformat->name) + " does not write one file";
    Close();
    return false;
  }
  file_ = std::fopen(native_.c_str(), "wb");
  if (!file_) {
    error = "cannot create " + native_;
    Close();
    return false;
  }
  io_ = MakeIo(file_, true);
  if (!io_) {
    error = "out of memory";
    Close();
    // fopen has already created the file, so it is removed again.
    plat::DeletePath(native_);
    return false;
  }
  fmt_->pb = io_;
  // Marks pb as ours, so the library does not close it.
  fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
  fmt_->io_open = RefuseNestedOpen;
  return true;
}

// Returns false when data was lost. The flush pushes FFmpeg's buffer to stdio, and fclose can
// still fail while writing out stdio's own. No trailer is written here, so that has to happen
// before.
bool OutputFile::Close() {
  bool ok = true;
  if (io_) {
    avio_flush(io_);
    if (io_->error < 0) ok = false;
  }
  if (fmt_) avformat_free_context(fmt_);
  fmt_ = nullptr;
  FreeIo(io_);
  if (file_) {
    if (std::fclose(file_) != 0) ok = false;
  }
  file_ = nullptr;
  return ok;
}

}  // namespace plat::media::detail
