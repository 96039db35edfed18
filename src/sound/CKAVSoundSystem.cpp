/*
 * Loads WAV files whole into DirectSound buffers and plays, stops and adjusts them by integer id.
 * Init has to come first: it takes a reference to the sound object of SoundSys, and without it the
 * loading and id calls return 0. Both load methods go through LoadFromFile, which enters an item
 * in sounds_; the map owns the items and their buffers. Setters write to the buffer and record the
 * value in the item, and the volume and frequency getters answer from that record. A buffer's
 * level is the sound's own percent scaled by the shared effectVolume_ and converted by
 * VolumeTable.
 */
#include "sound/CKAVSoundSystem.h"

#include "platform/Path.h"
#include "sound/SoundFiles.h"
#include "sound/SoundRaceLinks.h"
#include "sound/SoundSys.h"
#include "system/Log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

CKAVSoundSystem theSoundSystem;

namespace {

// Built once, on the first call. Halving the percent lowers the level by 1000, which is 10 dB: 100
// gives 0, 50 gives -1000, 25 gives -2000 and 1 gives -6644.
const std::array<std::int32_t, 101>& Table() {
  static const std::array<std::int32_t, 101> table = [] {
    std::array<std::int32_t, 101> t{};
    // The logarithm of 0 is minus infinity, so silence is set by hand and the loop starts at 1.
    t[0] = DSBVOLUME_MIN;
    for (int p = 1; p <= 100; ++p) t[static_cast<std::size_t>(p)] = static_cast<std::int32_t>(std::lround(1000.0 * std::log2(p / 100.0)));
    return t;
  }();
  return table;
}

}  // namespace

// The clamp keeps the index inside the table whatever percent a caller computes.
std::int32_t CKAVSoundSystem::VolumeTable(int percent) {
  return Table()[static_cast<std::size_t>(std::clamp(percent, 0, 100))];
}

CKAVSoundSystem::CKAVSoundSystem() = default;

CKAVSoundSystem::~CKAVSoundSystem() { Shutdown(true); }

CKAVSoundItem* CKAVSoundSystem::Find(int id) {
  auto it = sounds_.find(id);
  return it == sounds_.end() ? nullptr : it->second;
}

const CKAVSoundItem* CKAVSoundSystem::Item(int id) const {
  auto it = sounds_.find(id);
  return it == sounds_.end() ? nullptr : it->second;
}

// Only a buffer that reports exactly "playing" or exactly "looping" counts;
// a looping buffer that plays reports both and does not.
bool CKAVSoundSystem::BufferPlaying(IDirectSoundBuffer8* buffer) {
  DWORD status = 0;
  if (!buffer || FAILED(buffer->GetStatus(&status))) return false;
  return status == DSBSTATUS_PLAYING || status == DSBSTATUS_LOOPING;
}

// The play methods call this before they set a volume, so a changed cell counts from the next
// sound started; buffers already playing keep their level.
void CKAVSoundSystem::LoadEffectVolume() {
  effectVolume_ = static_cast<std::uint8_t>(SoundLinkEffectVolumeCell());
}

// The reference taken here is given back in Shutdown. A second call with the same object adds
// none, so one Release stays enough; a different object replaces the old one.
int CKAVSoundSystem::Init(HWND) {
  effectVolume_ = 100;
  if (SoundSys.directSound) {
    if (sound_ != SoundSys.directSound) {
      if (sound_) sound_->Release();
      sound_ = SoundSys.directSound;
      sound_->AddRef();
    }
    initialised_ = 1;
    return 1;
  }
  initialised_ = 0;
  return 0;
}

// Finds the lowest unused id by walking the map in key order: with 1, 2 and 4 taken, id climbs to
// 3 and the loop ends at key 4. Ids start at 1 because the loaders return 0 for failure.
int CKAVSoundSystem::GetFreeId() const {
  int id = 1;
  for (const auto& [key, item] : sounds_) {
    if (key > id) break;
    if (key == id) ++id;
  }
  return id;
}

// Returns the sound's id, or 0 on failure. A reload looks the item up by name and keeps its id, so
// ids held by callers stay valid; an unknown name fails. A new sound enters the map only once its
// buffer is filled, so a failed load leaves no entry behind.
int CKAVSoundSystem::LoadFromFile(const std::string& path, const std::string& name, bool reload, DWORD extraFlags) {
  if (!initialised_ || !sound_) return 0;
  int id = 0;
  CKAVSoundItem* item = nullptr;
  if (reload) {
    for (const auto& [key, it] : sounds_)
      if (it && it->name == name) {
        id = key;
        item = it;
        break;
      }
    if (!item) return 0;
  } else {
    id = GetFreeId();
  }
  std::vector<std::uint8_t> file;
  WaveBufferData w;
  std::string why;
  if (!ReadFrontEndSoundFile(path, file)) {
    DebugWrite(kStyleGeneral, "CKAVSoundSystem::LoadWave: cannot read ", path, "\n");
    return 0;
  }
  if (!ParseBufferWave(file.data(), file.size(), w, why)) {
    DebugWrite(kStyleGeneral, "CKAVSoundSystem::LoadWave: ", path, ": ", why, "\n");
    return 0;
  }
  CKAVSoundItem* fresh = nullptr;
  if (!item) {
    fresh = new (std::nothrow) CKAVSoundItem();
    if (!fresh) return 0;
    item = fresh;
  }
  item->baseFrequency = w.rate;
  item->frequency = w.rate;

  WAVEFORMATEX fmt{};
  fmt.wFormatTag = WAVE_FORMAT_PCM;
  fmt.nChannels = static_cast<WORD>(w.channels);
  fmt.nSamplesPerSec = static_cast<DWORD>(w.rate);
  fmt.nBlockAlign = static_cast<WORD>(w.blockAlign);
  fmt.wBitsPerSample = static_cast<WORD>(w.bits);
  // For 16-bit mono at 22050 Hz the block is 2 bytes, which gives 44100 bytes per second.
  fmt.nAvgBytesPerSec = fmt.nSamplesPerSec * fmt.nBlockAlign;
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  // SetFrequency, SetPan and SetVolume work only on a buffer created with the matching control
  // flag.
  desc.dwFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | extraFlags;
  desc.dwBufferBytes = w.dataBytes;
  desc.lpwfxFormat = &fmt;
  IDirectSoundBuffer8* buffer = nullptr;
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  if (FAILED(sound_->CreateSoundBuffer(&desc, &buffer, nullptr)) || !buffer ||
      FAILED(buffer->Lock(0, w.dataBytes, &p1, &n1, &p2, &n2, 0))) {
    DebugWrite(kStyleGeneral, "CKAVSoundSystem::LoadWave: no buffer for ", path, "\n");
    if (buffer) buffer->Release();
    // Null on a reload, where the delete does nothing and the existing item stays in the map.
    delete fresh;
    return 0;
  }
  // Lock may return the region in two parts; the second continues the data where the first
  // stopped.
  std::memcpy(p1, w.data, n1);
  if (p2) std::memcpy(p2, w.data + n1, n2);
  buffer->Unlock(p1, n1, p2, n2);
  // The old buffer goes only after the new one is filled, so a reload that fails earlier still has
  // a buffer to play.
  if (item->buffer) item->buffer->Release();
  item->buffer = buffer;
  if (fresh) {
    fresh->name = name;
    sounds_[id] = fresh;
  }
  return id;
}

int CKAVSoundSystem::LoadWave(const char* fileName, bool reload) {
  if (!fileName) return 0;
  return LoadFromFile(fileName, fileName, reload, 0);
}

// There are no resources in the program file here; a resource is a file of
// that name beside the program.
int CKAVSoundSystem::LoadWaveResource(const char* name, const char*) {
  if (!name) return 0;
  // The item is entered under the bare name, without the directory.
  return LoadFromFile(plat::ExecutableDir() + "/" + name, name, false,
                      DSBCAPS_STATIC | DSBCAPS_STICKYFOCUS | DSBCAPS_GETCURRENTPOSITION2);
}

// Plays once at the full effect volume. An id entered with a null item counts as success, while an
// unknown id or a freed buffer returns 0.
int CKAVSoundSystem::Play(int id) {
  if (!initialised_) return 0;
  auto it = sounds_.find(id);
  if (it == sounds_.end()) return 0;
  CKAVSoundItem* item = it->second;
  if (!item) return 1;
  LoadEffectVolume();
  DWORD status = 0;
  if (!item->buffer || FAILED(item->buffer->GetStatus(&status))) return 0;
  if (BufferPlaying(item->buffer)) item->buffer->Stop();
  item->volume = 100;
  item->frequency = item->baseFrequency;
  item->pan = 0;
  // SetPosition sets the flag so that this play starts at the chosen byte. The flag survives the
  // play and is cleared by Stop.
  if (!(item->flags & kKeepPosition)) item->buffer->SetCurrentPosition(0);
  item->buffer->SetVolume(VolumeTable(effectVolume_));
  item->buffer->Play(0, 0, 0);
  return 1;
}

// Rewinds even when kKeepPosition is set. The value -1 stands for full volume in volumePercent and
// for the file's own rate in frequency.
int CKAVSoundSystem::PlayEx(int id, int volumePercent, int pan, int frequency, bool loop) {
  if (!initialised_) return 0;
  CKAVSoundItem* item = Find(id);
  if (!item || !item->buffer) return 0;
  LoadEffectVolume();
  if (BufferPlaying(item->buffer)) item->buffer->Stop();
  item->buffer->SetCurrentPosition(0);
  if (volumePercent == -1) {
    item->buffer->SetVolume(VolumeTable(effectVolume_));
    item->volume = 100;
  } else {
    // A sound at 50 percent with an effect volume of 80 uses table entry 40, which is -1322.
    item->buffer->SetVolume(VolumeTable(volumePercent * effectVolume_ / 100));
    item->volume = static_cast<std::uint8_t>(volumePercent);
  }
  // The buffer's pan runs from -10000 to 10000, so the argument covers -100 (left) to 100 (right).
  item->buffer->SetPan(pan * 100);
  item->pan = pan;
  const int hz = frequency == -1 ? item->baseFrequency : frequency;
  item->buffer->SetFrequency(static_cast<DWORD>(hz));
  item->frequency = hz;
  item->buffer->Play(0, 0, loop ? DSBPLAY_LOOPING : 0);
  return 1;
}

int CKAVSoundSystem::PlayLooped(int id) {
  if (!initialised_) return 0;
  CKAVSoundItem* item = Find(id);
  if (!item || !item->buffer) return 0;
  LoadEffectVolume();
  if (BufferPlaying(item->buffer)) item->buffer->Stop();
  item->frequency = item->baseFrequency;
  item->pan = 0;
  item->volume = 100;
  item->buffer->SetCurrentPosition(0);
  item->buffer->SetVolume(VolumeTable(effectVolume_));
  item->buffer->Play(0, 0, DSBPLAY_LOOPING);
  return 1;
}

// Also drops a start position set by SetPosition, so the next Play begins at the front. Succeeds
// for an item whose buffer has been freed.
int CKAVSoundSystem::Stop(int id) {
  if (!initialised_) return 0;
  CKAVSoundItem* item = Find(id);
  if (!item) return 0;
  item->flags &= ~kKeepPosition;
  if (item->buffer) item->buffer->Stop();
  return 1;
}

int CKAVSoundSystem::StopAll() {
  if (!initialised_) return 0;
  // Stop changes the items but not the map, so the iteration stays valid.
  for (const auto& [id, item] : sounds_) Stop(id);
  return 1;
}

// The id becomes free and GetFreeId may give it to the next sound loaded, so callers must forget
// it.
int CKAVSoundSystem::Unload(int id) {
  if (!initialised_) return 0;
  auto it = sounds_.find(id);
  if (it == sounds_.end()) return 0;
  CKAVSoundItem* item = it->second;
  if (item && item->buffer) {
    if (BufferPlaying(item->buffer)) item->buffer->Stop();
    item->buffer->Release();
  }
  sounds_.erase(it);
  delete item;
  return 1;
}

// Keeps the item, its id and its name. A later load with reload set finds it by name and gives it
// a new buffer; until then Play returns 0.
int CKAVSoundSystem::FreeBuffer(int id) {
  if (!initialised_) return 0;
  CKAVSoundItem* item = Find(id);
  if (!item) return 0;
  if (item->buffer) {
    if (BufferPlaying(item->buffer)) item->buffer->Stop();
    item->buffer->Release();
    item->buffer = nullptr;
  }
  return 1;
}

// With erase the sounds are removed, otherwise only their buffers go and the entries stay for a
// reload after the next Init. The initialised_ flag has to be cleared last, because Unload and
// FreeBuffer refuse to work without it.
int CKAVSoundSystem::Shutdown(bool erase) {
  if (initialised_) {
    if (erase) {
      while (!sounds_.empty()) Unload(sounds_.begin()->first);
    } else {
      for (const auto& [id, item] : sounds_) FreeBuffer(id);
    }
  }
  // The buffers are released before the object that made them. The null lets the destructor call
  // this again after an explicit shutdown.
  if (sound_) {
    sound_->Release();
    sound_ = nullptr;
  }
  initialised_ = 0;
  return 1;
}

int CKAVSoundSystem::SetVolume(int id, int percent) {
  if (!initialised_) return 0;
  CKAVSoundItem* item = Find(id);
  if (!item || !item->buffer) return 0;
  // The item keeps its own percent, without the effect volume, so that SetEffectVolume can scale
  // it afresh.
  item->volume = static_cast<std::uint8_t>(percent);
  item->buffer->SetVolume(VolumeTable(effectVolume_ * percent / 100));
  return 1;
}

// Rescales the loaded buffers at once: a sound at 50 percent goes from entry 30 to entry 40 when
// the effect volume rises from 60 to 80. The next play reads the cell again and replaces the value
// set here.
int CKAVSoundSystem::SetEffectVolume(int percent) {
  if (!initialised_) return 0;
  if (percent > 100) percent = 0;
  effectVolume_ = static_cast<std::uint8_t>(std::max(percent, 0));
  for (const auto& [id, item] : sounds_)
    if (item && item->buffer) item->buffer->SetVolume(VolumeTable(item->volume * effectVolume_ / 100));
  return 1;
}

int CKAVSoundSystem::SetPan(int id, int pan) {
  if (!initialised_) return 0;
  CKAVSoundItem* item = Find(id);
  if (!item || !item->buffer) return 0;
  item->buffer->SetPan(pan * 100);
  item->pan = pan;
  return 1;
}

int CKAVSoundSystem::SetFrequency(int id, int hz) {
  if (!initialised_) return 0;
  CKAVSoundItem* item = Find(id);
  if (!item || !item->buffer) return 0;
  item->buffer->SetFrequency(static_cast<DWORD>(hz));
  item->frequency = hz;
  return 1;
}

// The offset is in bytes of sample data, not in milliseconds or frames.
int CKAVSoundSystem::SetPosition(int id, int bytes) {
  if (!initialised_) return 0;
  CKAVSoundItem* item = Find(id);
  if (!item || !item->buffer) return 0;
  item->buffer->SetCurrentPosition(static_cast<DWORD>(bytes));
  item->flags |= kKeepPosition;
  return 1;
}

// Returns 0 before Init and 1 for an unknown id, as do the two frequency getters.
int CKAVSoundSystem::GetVolume(int id) {
  if (!initialised_) return 0;
  CKAVSoundItem* item = Find(id);
  return item ? item->volume : 1;
}

int CKAVSoundSystem::GetFrequency(int id) {
  if (!initialised_) return 0;
  CKAVSoundItem* item = Find(id);
  return item ? item->frequency : 1;
}

int CKAVSoundSystem::GetBaseFrequency(int id) {
  if (!initialised_) return 0;
  CKAVSoundItem* item = Find(id);
  return item ? item->baseFrequency : 1;
}

// Reports the write cursor in bytes, which runs ahead of the sample being heard.
int CKAVSoundSystem::GetPosition(int id) {
  if (!initialised_) return 0;
  CKAVSoundItem* item = Find(id);
  if (!item || !item->buffer) return 0;
  DWORD play = 0, write = 0;
  item->buffer->GetCurrentPosition(&play, &write);
  return static_cast<int>(write);
}

int CKAVSoundSystem::IsPlaying(int id) {
  if (!initialised_) return 0;
  CKAVSoundItem* item = Find(id);
  return item && BufferPlaying(item->buffer) ? 1 : 0;
}
