// The music thread's own state and steps, visible for the tests.
#pragma once
#include "platform/Thread.h"
#include "platform/audio/DirectSound.h"
#include "platform/media/AudioDecoder.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace VGK {
class CQ_NDDataSet;
}

constexpr int kMusicRate = 44100;
constexpr int kMusicBufferFrames = 131072;  // 16-bit stereo: 524288 bytes, about 3 s
constexpr int kMusicFirstWriteLead = 5120;  // frames the first write starts ahead of the play cursor
constexpr int kMusicDecodeBytes = 8192;
constexpr int kMusicPassMs = 50;
constexpr std::int32_t kMusicVolumeSentinel = 123456;

struct MusicStateRecord {
  std::atomic<std::uint8_t> run{0};
  std::atomic<std::uint8_t> alive{0};
  plat::ThreadHandle thread;  // main thread only; null while no thread exists
  std::atomic<std::uint8_t> volumeChanged{0};
  std::atomic<std::int32_t> volume{-600};
  // Owned by the thread; atomic so that others may look at it.
  std::atomic<IDirectSoundBuffer8*> buffer{nullptr};
  std::int32_t writePosition = 0;  // thread only
  bool firstWrite = true;          // thread only
  // The tables the thread plays from: made and dropped on the main thread
  // while no thread runs, only read by the thread.
  std::unique_ptr<VGK::CQ_NDDataSet> source;
  // What the thread did since its start (diagnosis and tests).
  std::atomic<std::int64_t> framesWritten{0};
  std::atomic<std::int32_t> tracksOpened{0};
  std::atomic<std::int32_t> tracksFinished{0};
  std::atomic<std::int32_t> openFailures{0};
  std::atomic<std::int64_t> firstTrackFrames{-1};  // frames of the first track played to its end
  std::atomic<std::int64_t> lastTrackFrames{-1};   // and of the last one
};
extern MusicStateRecord MusicState;

// One open track.
struct MusicDecoder {
  plat::media::AudioDecoder stream;
  plat::media::PcmFormat format;
  std::uint8_t data[kMusicDecodeBytes];
  std::int32_t pending = 0;  // decoded bytes not yet in the music buffer
  std::int64_t frames = 0;   // frames of this track written so far
  std::string path;
};

// The thread's body.
void MusicThread();
bool CreateMusicBuffer();
void ReleaseMusicBuffer();
// Copies whole frames into the music buffer behind the last write, as long as
// they fit before the play cursor; false (nothing written) when they do not.
bool WriteMusicData(std::int32_t bytes, const void* data);
// Opens the file decoding to 16-bit stereo at 44100 Hz; a file that does not
// open is logged.
bool OpenMusicDecoder(MusicDecoder& decoder, const std::string& path);
// Decodes and writes until the buffer is full (true) or the track has ended
// or failed (false).
bool StreamMusic(MusicDecoder& decoder);
void FreeMusicDecoder(MusicDecoder* decoder);
// Allocates and opens in one step; null when either fails (a file that does
// not open is logged as by OpenMusicDecoder).
MusicDecoder* NewMusicDecoder(const std::string& path);
