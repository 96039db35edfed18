// Shared pieces of the media files; not for use outside src/platform/media.
#pragma once
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <string>
#include <string_view>

namespace plat::media::detail {

// Limits on what a file may ask for; beyond them the file is refused rather
// than trusted with memory.
constexpr int kMaxVideoSide = 4096;
constexpr int kMaxChannels = 64;
constexpr int kMaxSampleRate = 1000000;
// Damaged packets skipped in a row before the stream counts as failed.
constexpr int kMaxConsecutiveErrors = 64;

// Text of an FFmpeg error code, with the library's own last error message when
// it said something on this thread.
std::string ErrorText(std::string_view what, int err);

// Sends the libraries' log to a per-thread record instead of stderr (the
// platform layer reports errors as values, never as output of its own).
void InstallLogCapture();
void ClearLibraryMessage();

// A file opened for demuxing through our own stdio reader: no FFmpeg protocol
// is involved, and demuxers that would open further files (playlists, image
// sequences, concatenation lists) are refused.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile() { Close(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool Open(std::string_view gamePath, std::string& error);
  void Close();
  AVFormatContext* Format() const { return fmt_; }

 private:
  std::FILE* file_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVFormatContext* fmt_ = nullptr;
};

// The decoder of one stream of an InputFile, fed packet by packet from it.
// Damaged packets and frames are skipped up to kMaxConsecutiveErrors in a row;
// the end of the file or a damaged tail drains the decoder, then the stream ends.
struct StreamDecoder {
  enum class Step { Frame, Ended, Failed };
  // Tells whether a decoded frame can be used; others count as damage.
  using FrameCheck = bool (*)(const AVFrame&);

  StreamDecoder() = default;
  ~StreamDecoder() { Close(); }
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  // Sets up the decoder for stream `index` of `fmt` and has the demuxer drop
  // every other stream; `oneThread` keeps decoding on the caller's thread. `kind` ("audio", "video") and `path` name the stream
  // in error texts. On failure the caller still calls Close.
  bool Open(AVFormatContext* fmt, int index, const AVCodec* dec, bool oneThread, std::string_view kind,
            std::string_view path, std::string& error);
  void Close();
  void ResetState();

  // Decodes into `frame` until a usable frame comes, the stream ends
  // (decoderEnded is then set) or it fails (`error` then says why).
  Step NextFrame(FrameCheck usable, std::string& error);
  // Back to the first packet, with the decoder flushed; false when the
  // container cannot seek.
  bool SeekToStart();
  // Length as the file states it, in seconds; negative when unknown.
  double DurationSeconds() const;

  AVFormatContext* fmt = nullptr;
  int stream = -1;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  bool demuxEnded = false;
  bool decoderEnded = false;
  int errorsInRow = 0;

 private:
  // Sends the next packet of the stream; a negative code when decoding failed.
  int SendNextPacket();

  std::string kind_;
  std::string path_;
};

// The same in the other direction, for the writers; the file is created with
// ResolvePath's name, and the caller removes it when the write fails.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { Close(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Picks the container from the name's extension.
  bool Open(std::string_view gamePath, std::string& error);
  // Flushes and closes; false when a write failed.
  bool Close();
  AVFormatContext* Format() const { return fmt_; }
  const std::string& NativePath() const { return native_; }

 private:
  std::FILE* file_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVFormatContext* fmt_ = nullptr;
  std::string native_;
};

}  // namespace plat::media::detail
