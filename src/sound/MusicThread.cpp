/*
 * Plays background music on a worker thread that decodes one track after another into a looping
 * DirectSound buffer. StartMusicThread copies the tables, resets the counters and launches
 * MusicThread, which creates the buffer and then, pass by pass, applies a new volume, opens a
 * track if none is open and lets StreamMusic fill the free room. The two sides share MusicState:
 * the main thread sets run and the volume, the worker clears alive when it is done. The commands
 * that change the play list or the forced track stop the thread first and start it again
 * afterwards.
 */
#include "sound/MusicThread.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "platform/Com.h"
#include "platform/Time.h"
#include "sound/MusicThreadInternal.h"
#include "sound/Playlist.h"
#include "sound/SoundSys.h"
#include "sound/SoundtrackScan.h"
#include "system/Config.h"
#include "system/Log.h"

#include <cstring>
#include <new>

MusicStateRecord MusicState;

namespace {

constexpr float kStartMusicFactor = 0.6f;
constexpr float kMusicGainScale = 0.66f;

VGK::CQ_NDDataSet* MusicDataSet = nullptr;
float DefaultMusicFactor = kStartMusicFactor;
// Points at the default or at a float owned by someone else, which has to outlive its use here.
// The value is read at each UpdateMusicVolume, so a change counts from that call.
const float* MusicFactor = &DefaultMusicFactor;

// The tables the thread needs, copied on the main thread: the thread never
// reads the front end's data set, which the scripts change at any time.
std::unique_ptr<VGK::CQ_NDDataSet> CopyMusicTables(VGK::CQ_NDDataSet* from) {
  // A null source gives an empty set rather than null, because the thread's loop does not run
  // without a source.
  auto copy = std::make_unique<VGK::CQ_NDDataSet>();
  if (!from) return copy;
  for (int id : {kSoundtrackTable, kForcedTrackTable}) {
    const VGK::CQ_NDTabelle& table = VGK::FindTable(*from, id);
    if (!VGK::IsEmptyTable(&table)) copy->Tables.emplace(id, table);
  }
  return copy;
}

void LogMusic(const std::string& text) { DebugWrite(kStyleGeneral, "MusicThread: " + text + "\n"); }

}  // namespace

// ---------------------------------------------------------------------------
// The music buffer

bool CreateMusicBuffer() {
  IDirectSound8* ds = SoundSys.directSound;
  if (!ds) return false;
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = kMusicRate;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = kMusicRate * 4;
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME;
  desc.dwBufferBytes = kMusicBufferFrames * 4;
  desc.lpwfxFormat = &format;
  IDirectSoundBuffer8* buffer = nullptr;
  if (FAILED(ds->CreateSoundBuffer(&desc, &buffer, nullptr)) || !buffer) return false;
  // The write state belongs to one buffer, so each new buffer starts with a fresh first write.
  MusicState.writePosition = 0;
  MusicState.firstWrite = true;
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  // Playback starts before a track is decoded, so the buffer has to hold silence until then.
  if (SUCCEEDED(buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER))) {
    std::memset(p1, 0, n1);
    if (p2) std::memset(p2, 0, n2);
    buffer->Unlock(p1, n1, p2, n2);
  }
  buffer->Play(0, 0, DSBPLAY_LOOPING);
  buffer->SetVolume(0);
  // Stored last, when the buffer is already playing.
  MusicState.buffer = buffer;
  return true;
}

// The pointer is taken out of MusicState before the release, so nobody can fetch it from there
// afterwards, and a second call does nothing.
void ReleaseMusicBuffer() {
  IDirectSoundBuffer8* buffer = MusicState.buffer.exchange(nullptr);
  if (!buffer) return;
  buffer->Stop();
  buffer->Release();
}

bool WriteMusicData(std::int32_t bytes, const void* data) {
  IDirectSoundBuffer8* buffer = MusicState.buffer;
  if (!buffer || bytes < 4 || !data) return false;
  const std::int32_t frames = bytes / 4;
  if (frames > kMusicBufferFrames) return false;
  DWORD playBytes = 0, writeBytes = 0;
  if (FAILED(buffer->GetCurrentPosition(&playBytes, &writeBytes))) return false;
  const auto play = static_cast<std::int32_t>(playBytes / 4) % kMusicBufferFrames;
  if (MusicState.firstWrite) {
    // The lead is 5120 frames, about 116 ms, which keeps the first data out of the part the device
    // is about to play.
    MusicState.writePosition = (play + kMusicFirstWriteLead) % kMusicBufferFrames;
    MusicState.firstWrite = false;
  }
  // Frames from the write position forward to the play cursor. The remainder can be negative in
  // C++, hence the added buffer length: play 1000 and write 6120 give -5120, then 125952. Equal
  // positions give 0 and count as full, so unplayed data is not overwritten.
  const std::int32_t room =
      ((play - MusicState.writePosition) % kMusicBufferFrames + kMusicBufferFrames) % kMusicBufferFrames;
  if (room < frames) return false;
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  const auto want = static_cast<DWORD>(frames) * 4;
  if (FAILED(buffer->Lock(static_cast<DWORD>(MusicState.writePosition) * 4, want, &p1, &n1, &p2, &n2, 0)) || !p1)
    return false;
  // The two parts must add up to the request. The test of n1 comes first because want - n1 is
  // unsigned and would wrap. On a mismatch the position stays, so the same data can be tried
  // again.
  if (n1 > want || (p2 ? n2 : 0) != want - n1) {
    buffer->Unlock(p1, n1, p2, n2);
    return false;
  }
  // At position 130000 a chunk of 2048 frames wraps: 1072 frames go to the end of the buffer and
  // 976 to its start.
  std::memcpy(p1, data, n1);
  if (p2 && n2) std::memcpy(p2, static_cast<const std::uint8_t*>(data) + n1, n2);
  buffer->Unlock(p1, n1, p2, n2);
  MusicState.writePosition = (MusicState.writePosition + frames) % kMusicBufferFrames;
  MusicState.framesWritten += frames;
  return true;
}

// ---------------------------------------------------------------------------
// Decoding

bool OpenMusicDecoder(MusicDecoder& decoder, const std::string& path) {
  decoder.pending = 0;
  decoder.frames = 0;
  decoder.path = path;
  decoder.format = plat::media::PcmFormat{kMusicRate, 2};
  // The buffer holds 16-bit stereo at 44100 Hz; the decoder converts every
  // other format to that.
  if (path.empty() || !decoder.stream.Open(path, decoder.format)) {
    LogMusic("cannot play '" + path + "'" + (decoder.stream.Error().empty() ? "" : ": " + decoder.stream.Error()));
    return false;
  }
  return true;
}

// One call writes as many chunks as fit. A full chunk is 2048 frames, about 46 ms, so an empty
// buffer takes 61 of them on the first pass, nearly 3 s of music.
bool StreamMusic(MusicDecoder& decoder) {
  for (;;) {
    if (decoder.pending >= 4) {
      // The chunk stays in decoder.data with pending unchanged, so the next call offers it again
      // before reading more.
      if (!WriteMusicData(decoder.pending, decoder.data)) return true;  // no room yet: next pass
      decoder.frames += decoder.pending / 4;
    }
    decoder.pending = 0;
    const std::size_t got = decoder.stream.Read(decoder.data, sizeof decoder.data);
    if (got == 0) {
      if (decoder.stream.Failed())
        LogMusic("decoding of '" + decoder.path + "' failed: " + decoder.stream.Error());
      return false;
    }
    decoder.pending = static_cast<std::int32_t>(got);
  }
}

// Null is allowed, which lets callers pass a decoder whose allocation failed.
void FreeMusicDecoder(MusicDecoder* decoder) { delete decoder; }

MusicDecoder* NewMusicDecoder(const std::string& path) {
  auto* decoder = new (std::nothrow) MusicDecoder;
  if (decoder && OpenMusicDecoder(*decoder, path)) return decoder;
  FreeMusicDecoder(decoder);
  return nullptr;
}

// ---------------------------------------------------------------------------
// The thread

void MusicThread() {
  MusicState.alive = 1;
  // COM is set up per thread, so the worker needs its own call, paired with CoUninitialize at the
  // end.
  CoInitialize(nullptr);
  if (CreateMusicBuffer()) {
    const VGK::CQ_NDDataSet* source = MusicState.source.get();
    MusicDecoder* decoder = nullptr;
    std::int32_t failures = 0;
    while (MusicState.run && source) {
      // The flag is cleared before the volume is read. A change that arrives in between sets it
      // again and is applied on the next pass.
      if (MusicState.volumeChanged.exchange(0)) MusicState.buffer.load()->SetVolume(MusicState.volume);
      if (!decoder) {
        const std::string path = NextPlaylistTrack(*source);
        decoder = new (std::nothrow) MusicDecoder;
        if (decoder && OpenMusicDecoder(*decoder, path)) {
          ++MusicState.tracksOpened;
        } else {
          FreeMusicDecoder(decoder);
          decoder = nullptr;
          ++MusicState.openFailures;
          // Counted over the whole run of the thread: a list of files that
          // all fail ends the music instead of trying them for ever.
          if (++failures > 2 * Playlist.size) break;
        }
      }
      // False means the track is fully decoded, not fully heard. The next track is written right
      // behind it while the rest still plays.
      if (decoder && !StreamMusic(*decoder)) {
        if (!decoder->stream.Failed()) {
          // Has to be tested before tracksFinished is raised.
          if (MusicState.tracksFinished == 0) MusicState.firstTrackFrames = decoder->frames;
          MusicState.lastTrackFrames = decoder->frames;
          ++MusicState.tracksFinished;
        }
        FreeMusicDecoder(decoder);
        decoder = nullptr;
      }
      Sleep(kMusicPassMs);
    }
    FreeMusicDecoder(decoder);
    ReleaseMusicBuffer();
  }
  CoUninitialize();
  // Cleared last, after the buffer is released, because StopMusicThread takes it as the sign that
  // the sound object is no longer in use here.
  MusicState.alive = 0;
}

// A thread that ended by itself still leaves its handle, so this returns false until
// StopMusicThread has run.
bool StartMusicThread() {
  if (!ConfigSettings.SoundEnable || !ConfigSettings.MusicEnable || MusicState.thread) return false;
  // The sentinel makes the real volume count as changed, so volumeChanged is set and the first
  // pass applies it. Otherwise an unchanged volume would be skipped and the new buffer would stay
  // at the full level it is created with.
  MusicState.volume = kMusicVolumeSentinel;
  UpdateMusicVolume();
  MusicState.source = CopyMusicTables(MusicDataSet);
  MusicState.framesWritten = 0;
  MusicState.tracksOpened = 0;
  MusicState.tracksFinished = 0;
  MusicState.openFailures = 0;
  MusicState.firstTrackFrames = -1;
  MusicState.lastTrackFrames = -1;
  MusicState.run = 1;
  // Alive before the thread exists: a Stop right after this Start must wait
  // for the thread even when it has not run its first line yet, or it could
  // go on to release the sound object under it.
  MusicState.alive = 1;
  MusicState.thread = plat::StartThread(MusicThread, THREAD_PRIORITY_HIGHEST);
  if (!MusicState.thread) {
    // Undone so that IsMusicThreadAlive does not report a thread that was never created.
    MusicState.run = 0;
    MusicState.alive = 0;
    MusicState.source.reset();
    return false;
  }
  return true;
}

// Blocks until the worker leaves its loop, which includes the rest of its current pass and sleep.
// Without a thread it returns at once.
void StopMusicThread() {
  MusicState.run = 0;
  if (MusicState.thread) {
    while (MusicState.alive) Sleep(1);
    // The worker may still be returning after it clears alive, so the handle is waited on as well.
    // Only then may the source go, which the thread reads through a plain pointer.
    plat::WaitForThread(MusicState.thread, 0xFFFFFFFFu);
    MusicState.thread.reset();
    MusicState.source.reset();
  } else {
    MusicState.alive = 0;
  }
}

bool IsMusicThreadAlive() { return MusicState.alive != 0; }

// Only the pointer is kept, and the set is read at the next start or command, so it must still
// exist then.
void SetMusicDataSet(VGK::CQ_NDDataSet* dataSet) { MusicDataSet = dataSet; }
VGK::CQ_NDDataSet* GetMusicDataSet() { return MusicDataSet; }

void SetMusicGainSource(const float* musicFactor) { MusicFactor = musicFactor ? musicFactor : &DefaultMusicFactor; }

void UpdateMusicVolume() { HandOverMusicVolume(GainToVolumeDb(*MusicFactor * kMusicGainScale)); }

void HandOverMusicVolume(std::int32_t volume) {
  if (volume == MusicState.volume) return;
  // Stored before the flag is raised, so a worker that sees the flag reads the new value.
  MusicState.volume = volume;
  MusicState.volumeChanged = 1;
}

std::int32_t CurrentMusicVolume() { return MusicState.volume; }

// ---------------------------------------------------------------------------
// Engine commands

void StartPlayListCommand() {
  // The worker reads and reorders the play list without a lock, so it must have ended before the
  // rebuild.
  StopMusicThread();
  if (MusicDataSet) {
    BuildPlaylist(*MusicDataSet);
  } else {
    const VGK::CQ_NDDataSet none;
    BuildPlaylist(none);
  }
  StartMusicThread();
}

void StopMusicCommand() { StopMusicThread(); }

void PlayTrackCommand() {
  // Stopped first, so the old thread cannot use up the forced row. Row 0 forces nothing; after a
  // forced track the play list goes on.
  StopMusicThread();
  SetForcedTrack(MusicDataSet ? VGK::GetCellInt(*MusicDataSet, 3, 10, 1) : 0);
  StartMusicThread();
}
