// Decoding of a sound file (music, or the sound track of a video) into
// interleaved signed 16-bit PCM of one fixed rate and channel count, pulled in
// pieces by the caller. Any container and codec the FFmpeg libraries read is
// accepted; the output format is what the caller's sound buffer holds, so the
// source is resampled and its channels remixed as needed.
//
// Not thread-safe per object; separate objects may be used on separate threads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace plat::media {

struct PcmFormat {
  int sampleRate = 44100;
  int channels = 2;  // 1 or 2
  int BlockAlign() const { return channels * 2; }
};

class AudioDecoder {
 public:
  AudioDecoder();
  ~AudioDecoder();
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  // Opens the best audio stream of the file (path in game form, resolved
  // through plat::ResolvePath) and decodes its first piece, so that a file that
  // cannot be played fails here. A file already open is closed first.
  bool Open(std::string_view gamePath, PcmFormat output = {});
  void Close();
  bool IsOpen() const;

  PcmFormat OutputFormat() const;
  // The stream as stored in the file (0 when closed).
  int SourceSampleRate() const;
  int SourceChannels() const;
  std::string CodecName() const;
  // Length as the file states it, in seconds; negative when unknown.
  double DurationSeconds() const;
  // The same length in output frames (0 when unknown).
  std::int64_t DurationFrames() const;
  // Time of the first sample on the file's clock, in seconds (0 when the file
  // does not say); with VideoDecoder::StartSeconds it tells how the sound
  // track lines up with the pictures.
  double StartSeconds() const;

  // Fills up to `bytes` bytes (rounded down to whole output frames) and
  // returns the number of bytes produced. Fewer than asked only at the end of
  // the stream or after a decoding failure; 0 once nothing is left.
  std::size_t Read(void* buffer, std::size_t bytes);
  // True once every decoded byte has been returned by Read.
  bool AtEnd() const;
  // True when the stream ended because of an error rather than its end.
  bool Failed() const;
  // Output frames returned by Read since the open or the last seek.
  std::int64_t FramesRead() const;

  // Back to the first sample; the decoded data repeats from the start.
  bool SeekToStart();

  // Reason of the last failure (empty when none).
  const std::string& Error() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat::media
