// The front end's sound effects: each sound is a WAV file loaded whole into a
// buffer of its own on the game's sound object, played by the device's own
// mixing apart from the race mixer. Sounds are addressed by integer ids.
#pragma once
#include "platform/audio/DirectSound.h"

#include <cstdint>
#include <map>
#include <string>

struct CKAVSoundItem {
  std::uint8_t volume = 100;    // percent
  std::int32_t pan = 0;         // the setter's argument; the buffer gets pan x 100
  std::int32_t frequency = 0;   // current, Hz
  std::int32_t baseFrequency = 0;
  std::int32_t flags = 0;       // bit 0: keep position (a play does not rewind)
  std::string name;
  IDirectSoundBuffer8* buffer = nullptr;
};

class CKAVSoundSystem {
 public:
  static constexpr std::int32_t kKeepPosition = 1;

  CKAVSoundSystem();
  virtual ~CKAVSoundSystem();
  CKAVSoundSystem(const CKAVSoundSystem&) = delete;
  CKAVSoundSystem& operator=(const CKAVSoundSystem&) = delete;

  int Init(HWND window);
  int LoadWave(const char* fileName, bool reload = false);
  int LoadWaveResource(const char* name, const char* type);
  int Play(int id);
  int PlayEx(int id, int volumePercent, int pan, int frequency, bool loop);
  int PlayLooped(int id);
  int Stop(int id);
  int StopAll();
  int Unload(int id);
  int FreeBuffer(int id);
  int Shutdown(bool erase);
  int SetVolume(int id, int percent);
  int SetEffectVolume(int percent);
  int SetPan(int id, int pan);
  int SetFrequency(int id, int hz);
  int SetPosition(int id, int bytes);
  int GetVolume(int id);
  int GetFrequency(int id);
  int GetBaseFrequency(int id);
  int GetPosition(int id);
  int IsPlaying(int id);
  int GetFreeId() const;

  // Hundredths of a decibel for 0..100 percent: 0 is silence, p is
  // round(1000 x log2(p / 100)).
  static std::int32_t VolumeTable(int percent);

  bool Initialised() const { return initialised_ != 0; }
  int EffectVolume() const { return effectVolume_; }
  const CKAVSoundItem* Item(int id) const;

 private:
  CKAVSoundItem* Find(int id);
  static bool BufferPlaying(IDirectSoundBuffer8* buffer);
  void LoadEffectVolume();
  int LoadFromFile(const std::string& path, const std::string& name, bool reload, DWORD extraFlags);

  std::int32_t initialised_ = 0;
  IDirectSound8* sound_ = nullptr;
  std::uint8_t effectVolume_ = 100;
  std::map<int, CKAVSoundItem*> sounds_;
};

// The one instance for the whole run.
extern CKAVSoundSystem theSoundSystem;
