// Fuzz target: any bytes as a WAV sample, a WAV sound buffer and an engine
// layer (.csx) file, loaded as the race loads them and then mixed in every
// voice kind, looped and not, in 3D and not; nothing may crash or overrun.
// It works in a folder of its own: give the corpus as an absolute path.
#include "FuzzScratch.h"
#include "platform/Path.h"
#include "platform/audio/DirectSound.h"
#include "sound/SoundSys.h"
#include "system/Config.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

bool Setup() {
  // A folder of our own for the input files; the path stays fixed.
  const std::string dir = FuzzScratchDir("sound");
  std::filesystem::create_directories(dir + "/Motoren");
  std::filesystem::current_path(dir);
  plat::UseManualSoundDevice(48000, 256);
  ConfigSettings.SoundEnable = 1;
  ConfigSettings.SampleRate = 48000;
  ConfigSettings.QuadroOut = 0;
  return SoundSysInit();
}

void Write(const char* path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = plat::OpenFile(path, "wb");
  if (!f) return;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

void MixEveryKind(int slot) {
  for (int kind = 0; kind < 4; ++kind)
    for (int flags : {0, kVoiceLoop, kVoice3D, kVoiceLoop | kVoice3D}) {
      const int voice = StartVoice(slot, flags, kind);
      if (voice < 0) continue;
      SetVoicePitch(voice, 1.7f);
      SetVoicePosition(voice, 3.0f, 0.0f, 4.0f);
      SoundFrameUpdate();
      plat::PumpSoundDevice(512, nullptr);
      SetVoicePitch(voice, 0.3f);
      SoundFrameUpdate();
      plat::PumpSoundDevice(512, nullptr);
      StopVoice(voice);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = Setup();
  if (!ready) return 0;
  Write("fuzz.wav", data, size);
  Write("Motoren\\fuzz.csx", data, size);
  for (int kind = 0; kind < 2; ++kind)
    if (ReloadSampleSlot(kind, "fuzz.wav", 0)) MixEveryKind(0);
  if (ReloadSampleSlot(2, "fuzz", 1)) MixEveryKind(1);
  if (IDirectSoundBuffer8* buffer = LoadWaveBuffer("fuzz.wav")) buffer->Release();
  return 0;
}
