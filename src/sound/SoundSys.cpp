/*
 * Sets up the DirectSound output, loads samples into slots and starts and steers the voices that
 * play them. SoundSysInit has to succeed first, since sound stays switched off until its last step
 * and the voice calls then do nothing. LoadSample fills a slot, StartVoice points a free voice at
 * that slot's data, and the SetVoice functions change the voice through its index. Slots own their
 * sample memory and voices only borrow it, so freeing a slot first detaches its voices. Certain
 * starts are also written to an event ring with the settings that follow them, and
 * ReplaySoundEvents plays them back through the same voice functions.
 */
#include "sound/SoundSys.h"

#include "platform/Path.h"
#include "sound/SoundFiles.h"
#include "sound/SoundRaceLinks.h"
#include "system/Config.h"
#include "system/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

SoundSysState SoundSys;
// Each slot owns its data array, allocated with new[] and given back through FreeSlotData; voices
// hold plain copies of the pointer.
SampleSlot SampleSlotTable[kSampleSlotCount];
// Slots are handed out in rising order and not returned singly: LoadSample adds one, and only a
// set-up or ResetSoundSys goes back to 0.
std::int32_t SampleSlotsUsed = 0;
Voice VoiceTable[kVoiceCount];
// Entry 0 is set by SetListener and is the one a new voice starts with; entries from 1 up are set
// by SetViewListener.
SoundListener SoundListeners[kListenerCount];
SoundEventRingRecord SoundEventRing;

namespace {

bool Enabled() { return ConfigSettings.SoundEnable != 0; }

// Gives null when sound is off or the index is out of range, so the -1 of a failed StartVoice can
// be handed to any setter and is ignored. It does not ask whether the voice is active.
Voice* VoiceAt(int voice) {
  if (!Enabled() || voice < 0 || voice >= kVoiceCount) return nullptr;
  return &VoiceTable[voice];
}

// The event of the last recorded start, while the given voice is its voice.
SoundEvent* MarkedEvent(int voice) {
  SoundEventRingRecord& r = SoundEventRing;
  // Both marks are set together by a recorded start and go to -1 on a start that is not recorded,
  // so a setter can't alter the event of an earlier sound.
  if (voice < 0 || voice != r.markedVoice || r.markedEvent < 0) return nullptr;
  return &r.events[r.markedEvent];
}

// Converting a NaN or an out-of-range double to an integer is undefined in C++, so NaN becomes 0
// and large values stop at the 32-bit limits.
std::int32_t TruncToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(v);
}

// Voices that still point at a slot's data lose it before the data goes.
void DetachVoicesFromSlot(int slot) {
  for (Voice& v : VoiceTable)
    if (v.active && v.slot == slot) {
      // The voice keeps its active flag and slot number, which lets ReloadSampleSlot find it again
      // and give it the new wave data.
      v.data = nullptr;
      v.dataBytes = 0;
    }
}

void FreeSlotData(int slot) {
  SampleSlot& s = SampleSlotTable[slot];
  if (!s.data) return;
  DetachVoicesFromSlot(slot);
  delete[] s.data;
  s.data = nullptr;
  s.bytes = 0;
}

std::int16_t* AllocateSampleBytes(std::size_t bytes) {
  // Rounds an odd byte count up to whole 16-bit units: 2003 bytes become 1002 units. Failure gives
  // null instead of an exception, and the array must be freed with delete[].
  return new (std::nothrow) std::int16_t[(bytes + 1) / 2];
}

// Copies the slot's description into the voice but leaves position, volume and pitch ratio alone,
// so it serves both a fresh start and a reload under a playing voice.
void FillVoiceFromSlot(Voice& v, int slot) {
  const SampleSlot& s = SampleSlotTable[slot];
  v.slot = slot;
  v.data = s.data;
  v.dataBytes = s.bytes;
  v.count = s.count;
  v.rate = s.rate;
  v.eightBit = s.eightBit;
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up and life cycle

bool SoundSysInit() {
  if (!ConfigSettings.SoundEnable) return true;
  // Sound counts as off during set-up, so every early return below leaves it off; only the last
  // step turns it on again. With sound disabled by the settings, the function reports success
  // without touching the device.
  ConfigSettings.SoundEnable = 0;
  ReleaseDirectSound();  // a second set-up starts from nothing instead of leaking the first
  IDirectSound8* ds = nullptr;
  if (FAILED(DirectSoundCreate8(nullptr, &ds, nullptr)) || !ds) {
    DebugWrite(kStyleGeneral, "SoundSysInit: no sound device\n");
    return false;
  }
  SoundSys.directSound = ds;
  ds->SetCooperativeLevel(GameWindow, DSSCL_PRIORITY);
  DSCAPS caps{};
  caps.dwSize = sizeof caps;
  if (FAILED(ds->GetCaps(&caps)) || (caps.dwFlags & DSCAPS_EMULDRIVER)) {
    DebugWrite(kStyleGeneral, "SoundSysInit: emulated sound driver\n");
    ReleaseDirectSound();
    return false;
  }
  // The rate is first lowered to what the device can do and only then checked against the minimum,
  // so a device limited to less than 22050 is refused as well.
  if (ConfigSettings.SampleRate > static_cast<int>(caps.dwMaxSecondarySampleRate))
    ConfigSettings.SampleRate = static_cast<int>(caps.dwMaxSecondarySampleRate);
  if (ConfigSettings.SampleRate < 22050) {
    DebugWrite(kStyleGeneral, "SoundSysInit: sample rate below 22050\n");
    ReleaseDirectSound();
    return false;
  }
  // Kept apart from the setting because RestartSoundOutput later writes this value back into it.
  SoundSys.outputRate = ConfigSettings.SampleRate;
  SoundSys.quadOutput = ConfigSettings.QuadroOut != 0;
  SoundSys.quadMixing = ConfigSettings.QuadroOut != 0;

  WAVEFORMATEXTENSIBLE fmt{};
  const WORD channels = SoundSys.quadOutput ? 4 : 2;
  fmt.Format.wFormatTag = SoundSys.quadOutput ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;
  fmt.Format.nChannels = channels;
  fmt.Format.nSamplesPerSec = static_cast<DWORD>(SoundSys.outputRate);
  fmt.Format.wBitsPerSample = 16;
  // Bytes of one frame over all channels: 4 for stereo and 8 for four channels, at two bytes a
  // sample.
  fmt.Format.nBlockAlign = static_cast<WORD>(channels * 2);
  fmt.Format.nAvgBytesPerSec = fmt.Format.nSamplesPerSec * fmt.Format.nBlockAlign;
  if (SoundSys.quadOutput) {
    // The bytes that follow the basic format structure: 2 for the valid bits, 4 for the channel
    // mask and 16 for the sub-format GUID.
    fmt.Format.cbSize = 22;
    fmt.Samples.wValidBitsPerSample = 16;
    fmt.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT;
    fmt.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  }
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  // DirectSound accepts SetVolume and SetFrequency only on a buffer created with the matching
  // control flags; RestartSoundOutput and MuteSoundOutput depend on them.
  desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY;
  desc.dwBufferBytes = static_cast<DWORD>(kOutputBufferFrames) * fmt.Format.nBlockAlign;
  desc.lpwfxFormat = &fmt.Format;
  if (FAILED(ds->CreateSoundBuffer(&desc, &SoundSys.outputBuffer, nullptr)) || !SoundSys.outputBuffer) {
    SoundSys.outputBuffer = nullptr;
    DebugWrite(kStyleGeneral, "SoundSysInit: output buffer not created\n");
    ReleaseDirectSound();
    return false;
  }
  SoundSys.outputFrames = kOutputBufferFrames;

  SoundListeners[0] = SoundListener{};
  SoundListeners[0].orientation = Matrix3::Zero();
  for (int i = 1; i < kListenerCount; ++i) SoundListeners[i] = SoundListener{};
  SoundSys.lastPlayPosition = -1;
  for (Voice& v : VoiceTable) v.active = 0;
  // A second set-up frees what the first one loaded: the slots start empty.
  for (int slot = 0; slot < kSampleSlotCount; ++slot) {
    FreeSlotData(slot);
    // FreeSlotData returns early for a slot without data, so the size is cleared here for those
    // too.
    SampleSlotTable[slot].bytes = 0;
  }
  SoundSys.writeAhead = 2048;
  SoundSys.cursorGap = 0;
  SampleSlotsUsed = 0;
  SoundSys.delaySnap = false;

  const int perFrame = SoundSys.quadMixing ? 4 : 2;
  // On a cache line's start: the mixer's widest loop reads and writes a
  // whole line of accumulators at a time.
  SoundSys.mixBuffer = static_cast<std::int32_t*>(
      std::aligned_alloc(64, sizeof(std::int32_t) * static_cast<std::size_t>(kMixBufferFrames) * perFrame));
  if (!SoundSys.mixBuffer) {
    ReleaseDirectSound();
    return false;
  }
  ConfigSettings.SoundEnable = 1;
  return true;
}

// Works on a half-finished set-up, since each pointer is tested and cleared, and may be called
// twice. The buffer is released before the device that created it.
void ReleaseDirectSound() {
  std::free(SoundSys.mixBuffer);
  SoundSys.mixBuffer = nullptr;
  if (SoundSys.outputBuffer) {
    SoundSys.outputBuffer->Release();
    SoundSys.outputBuffer = nullptr;
  }
  if (SoundSys.directSound) {
    SoundSys.directSound->Release();
    SoundSys.directSound = nullptr;
  }
}

// Stops the output, fills it with silence and starts it looping again. The echo memory and mixer
// counters are cleared with it so that nothing of the earlier sound carries over.
bool RestartSoundOutput() {
  if (!Enabled()) return true;
  IDirectSoundBuffer8* b = SoundSys.outputBuffer;
  if (!b) return false;
  b->Stop();
  // Pitch ratios are divided by this setting, so it has to agree with the rate the output really
  // runs at; a different value would detune the voices.
  ConfigSettings.SampleRate = SoundSys.outputRate;
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  // With the entire-buffer flag DirectSound ignores the byte count, so the 0 given as size still
  // locks everything.
  if (SUCCEEDED(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER))) {
    std::memset(p1, 0, n1);
    if (p2) std::memset(p2, 0, n2);
    b->Unlock(p1, n1, p2, n2);
  }
  b->Play(0, 0, DSBPLAY_LOOPING);
  b->SetFrequency(static_cast<DWORD>(SoundSys.outputRate));
  // DirectSound volume is an attenuation in hundredths of a decibel, so 0 is full level and not
  // silence.
  b->SetVolume(0);
  std::memset(SoundSys.echoRing, 0, sizeof SoundSys.echoRing);
  SoundSys.echoIndex = 0;
  SoundSys.voicesMixed = 0;
  SoundSys.voicesActive = 0;
  SoundSys.lateCounter = 0;
  SoundSys.lastTick = 0;
  SoundSys.echoSwitch = false;
  SoundSys.echoLevel = 0;
  SoundSys.delaySnap = true;
  return true;
}

// The recorded events are dropped even when sound is off. The device and mix buffer stay, so new
// samples can be loaded without another SoundSysInit; RestartSoundOutput sets the stopped output
// going again.
bool ResetSoundSys() {
  ResetSoundEvents();
  if (Enabled()) {
    if (SoundSys.outputBuffer) SoundSys.outputBuffer->Stop();
    for (int i = SampleSlotsUsed - 1; i >= 0; --i) FreeSlotData(i);
    SampleSlotsUsed = 0;
    for (Voice& v : VoiceTable) v.active = 0;
    SoundSys.delaySnap = false;
  }
  return true;
}

// Only the level of the output buffer changes. It keeps playing, and the voices keep their own
// volumes.
void MuteSoundOutput(bool mute) {
  if (!Enabled() || !SoundSys.outputBuffer) return;
  SoundSys.outputBuffer->SetVolume(mute ? DSBVOLUME_MIN : 0);
}

// ---------------------------------------------------------------------------
// Samples

bool LoadWaveIntoSlot(const char* path, int slot, int loop) {
  if (!path || slot < 0 || slot >= kSampleSlotCount) return false;
  std::vector<std::uint8_t> file;
  if (!ReadSoundFile(path, file)) {
    DebugWrite(kStyleGeneral, "LoadWaveIntoSlot: cannot read ", std::string(path), "\n");
    return false;
  }
  WaveSamples w;
  std::string why;
  if (!ParseSampleWave(file.data(), file.size(), w, why)) {
    DebugWrite(kStyleGeneral, "LoadWaveIntoSlot: ", std::string(path), ": ", why, "\n");
    return false;
  }
  // A copy holds whole samples only, so that the copies of a looping sample
  // line up even when the chunk size is odd.
  const std::size_t copyBytes = static_cast<std::size_t>(w.count) * (w.bits == 16 ? 2 : 1);
  // Short loops are repeated until the data holds more than 16384 samples: a loop of 1000 samples
  // gets 16384 / 1000 + 1 = 17 copies, or 17000 samples. The slot's count still names a single
  // copy.
  const std::size_t copies = loop ? static_cast<std::size_t>(16384 / w.count + 1) : 1;
  // The two extra bytes hold a guard sample after the last one.
  const std::size_t total = copies * copyBytes + 2;
  std::int16_t* data = AllocateSampleBytes(total);
  if (!data) {
    DebugWrite(kStyleGeneral, "LoadWaveIntoSlot: out of memory\n");
    return false;
  }
  auto* bytes = reinterpret_cast<std::uint8_t*>(data);
  for (std::size_t c = 0; c < copies; ++c) std::memcpy(bytes + c * copyBytes, w.data, copyBytes);
  const std::size_t used = copies * copyBytes;
  if (w.bits == 8) {
    // Eight-bit wave data is unsigned with silence at 0x80; flipping the top bit makes it signed,
    // so 0x80 becomes 0, 0xff becomes 127 and 0x00 becomes -128.
    for (std::size_t i = 0; i < used; ++i) bytes[i] ^= 0x80;
    bytes[used] = loop ? bytes[0] : bytes[copyBytes - 1];
    bytes[used + 1] = 0;
  } else {
    // One sample past the end, a loop finds its first sample again and a one-shot finds its last
    // one repeated, so reading on by one makes no jump.
    std::int16_t guard = loop ? data[0] : data[w.count - 1];
    std::memcpy(bytes + used, &guard, 2);
  }
  // The old data goes only once the new data is complete, so a failed load leaves the slot as it
  // was.
  FreeSlotData(slot);
  SampleSlot& s = SampleSlotTable[slot];
  s.eightBit = w.bits == 8 ? 1 : 0;
  s.count = w.count;
  s.rate = w.rate;
  s.loop = loop;
  s.data = data;
  s.bytes = static_cast<std::int32_t>(std::min<std::size_t>(total, 0x7fffffff));
  std::snprintf(s.name, sizeof s.name, "%s", path);
  return true;
}

// Reads an engine-layer file of 8-byte records. On success the caller owns the array in data and
// must free it with delete[]; on failure both outputs stay untouched.
bool LoadCsxFile(const char* name, std::int16_t** data, std::int32_t* count) {
  if (!name || !data || !count) return false;
  std::string path = std::string("Motoren\\") + name + ".csx";
  std::vector<std::uint8_t> file;
  if (!ReadSoundFile(path, file)) {
    DebugWrite(kStyleGeneral, "LoadCsxFile: cannot read ", path, "\n");
    return false;
  }
  std::int32_t n = 0;
  const std::uint8_t* records = nullptr;
  std::string why;
  if (!ParseCsx(file.data(), file.size(), n, records, why)) {
    DebugWrite(kStyleGeneral, "LoadCsxFile: ", path, ": ", why, "\n");
    return false;
  }
  const std::size_t body = static_cast<std::size_t>(n) * 8;
  std::int16_t* out = AllocateSampleBytes(body + 8);
  if (!out) return false;
  std::memcpy(out, records, body);
  // The first record is repeated after the last as a guard. 1000 records take 8000 bytes plus 8,
  // which is the (count + 1) * 8 the callers store as the slot's size.
  std::memcpy(reinterpret_cast<std::uint8_t*>(out) + body, records, 8);
  *data = out;
  *count = n;
  return true;
}

// Kind 0 loads a one-shot wave, 1 a looping wave and 2 or more an engine-layer file. Returns the
// slot or -1; a failed load does not use up the slot number.
int LoadSample(const char* path, int kind) {
  if (!Enabled() || SampleSlotsUsed >= kSampleSlotCount || !path || kind < 0) return -1;
  const int slot = SampleSlotsUsed;
  SampleSlot& s = SampleSlotTable[slot];
  s.name[0] = 0;
  if (kind >= 2) {
    FreeSlotData(slot);
    std::int16_t* data = nullptr;
    std::int32_t count = 0;
    if (!LoadCsxFile(path, &data, &count)) return -1;
    s.data = data;
    s.count = count;
    s.bytes = static_cast<std::int32_t>(std::min<std::int64_t>((static_cast<std::int64_t>(count) + 1) * 8, 0x7fffffff));
    s.rate = kEngineLayerRate;
    s.eightBit = 0;
    s.loop = 0;
  } else {
    for (int i = 0; i < SampleSlotsUsed; ++i) {
      // The loop kind must match as well as the name, because a looping sample is stored with
      // repeated copies and another guard.
      const SampleSlot& u = SampleSlotTable[i];
      // Engine-layer slots have no name and are never shared.
      if (u.loop == kind && u.name[0] && plat::EqualsNoCase(u.name, path)) return i;
    }
    if (!LoadWaveIntoSlot(path, slot, kind)) return -1;
  }
  ++SampleSlotsUsed;
  return slot;
}

bool ReloadSampleSlot(int kind, const char* path, int slot) {
  if (!Enabled() || slot < 0 || slot >= SampleSlotsUsed) return false;
  // Freed before the arguments are checked, so a null path or negative kind simply unloads the
  // slot. Unlike in LoadWaveIntoSlot alone, a failed reload leaves the slot empty.
  FreeSlotData(slot);
  if (!path || kind < 0) return false;
  SampleSlot& s = SampleSlotTable[slot];
  if (kind <= 1) {
    if (!LoadWaveIntoSlot(path, slot, kind)) return false;
    for (Voice& v : VoiceTable)
      if (v.active && v.slot == slot) {
        FillVoiceFromSlot(v, slot);
        // Back to the sample's natural speed for its possibly new rate; a factor set earlier with
        // SetVoicePitch has to be set again.
        v.pitchRatio = static_cast<float>(s.rate) / static_cast<float>(ConfigSettings.SampleRate);
      }
    return true;
  }
  std::int16_t* data = nullptr;
  std::int32_t count = 0;
  if (!LoadCsxFile(path, &data, &count)) return false;
  s.data = data;
  s.count = count;
  s.bytes = static_cast<std::int32_t>(std::min<std::int64_t>((static_cast<std::int64_t>(count) + 1) * 8, 0x7fffffff));
  s.rate = kEngineLayerRate;
  s.eightBit = 0;
  return true;
}

// ---------------------------------------------------------------------------
// Voices

int StartVoice(int slot, int flags, int kind) {
  // Returns the index of the first free voice, or -1 when the slot is empty or all voices are
  // busy; no playing voice is pushed out. The voice starts silent at volume 0, so a volume has to
  // be set before it can be heard.
  if (!Enabled() || slot < 0 || slot >= kSampleSlotCount || !SampleSlotTable[slot].data) return -1;
  int index = -1;
  for (int i = 0; i < kVoiceCount; ++i)
    if (!VoiceTable[i].active) {
      index = i;
      break;
    }
  if (index < 0) return -1;
  Voice& v = VoiceTable[index];
  v = Voice{};
  FillVoiceFromSlot(v, slot);
  v.is3D = flags & kVoice3D;
  v.loop = flags & kVoiceLoop;
  v.position = 0;
  v.volume = 0.0f;
  v.panX = v.panY = 0.0f;
  v.radius = 2.0f;
  v.listener = 0;
  v.pitchRatio = static_cast<float>(v.rate) / static_cast<float>(ConfigSettings.SampleRate);
  v.active = 1;
  SetVoiceKind(index, kind);

  SoundEventRingRecord& r = SoundEventRing;
  // Recorded are only starts of kind 2 without 3D or loop flags, made in the live race while the
  // recorder runs and the ring has room. During playback the mode is not 0, so replayed sounds are
  // not recorded again.
  if (SoundLinkReplayMode() == 0 && SoundLinkReplayRecording() && r.count < kSoundEventCount && flags == 0 &&
      kind == 2) {
    // The free place right behind the newest event, wrapped at the end of the ring.
    int e = (r.readIndex + r.count) % kSoundEventCount;
    ++r.count;
    SoundEvent& ev = r.events[e];
    ev = SoundEvent{};
    ev.time = SoundLinkReplayClock();
    ev.changeFlags = 0;
    ev.slot = slot;
    ev.flags = 0;
    ev.kind = 2;
    // From here the setters also write to this event, until the next StartVoice that gets a voice.
    // Volume, pitch, radius and position must therefore be set before another sound starts.
    r.markedEvent = e;
    r.markedVoice = index;
  } else {
    r.markedEvent = -1;
    r.markedVoice = -1;
  }
  return index;
}

int StartVoiceWithVolume(int slot, int flags, int kind, float volume) {
  int v = StartVoice(slot, flags, kind);
  SetVoiceVolume(v, volume);
  return v;
}

void StopVoice(int voice) {
  if (Voice* v = VoiceAt(voice)) v->active = 0;
}

void StopVoiceIfSlot(int voice, int slot) {
  Voice* v = VoiceAt(voice);
  if (!v || slot < 0 || slot >= kSampleSlotCount) return;
  // Compares the data and not just the index, so a voice that has since been reused for another
  // sample is left playing.
  if (v->data && v->data == SampleSlotTable[slot].data) v->active = 0;
}

bool IsVoiceActive(int voice) {
  Voice* v = VoiceAt(voice);
  return v && v->active;
}

int GetVoiceKind(int voice) {
  Voice* v = VoiceAt(voice);
  return v && v->active ? v->kind : 0;
}

void SetVoicePosition(int voice, float x, float y, float z) {
  Voice* v = VoiceAt(voice);
  if (!v) return;
  v->x = x;
  v->y = y;
  v->z = z;
  v->changed = 1;
  if (SoundEvent* e = MarkedEvent(voice)) {
    // The change flags tell the replay which settings to repeat: 1 radius, 2 volume, 4 pitch, 8
    // position.
    e->changeFlags |= 8;
    e->x = x;
    e->y = y;
    e->z = z;
  }
}

void SetVoiceVolume(int voice, float volume) {
  Voice* v = VoiceAt(voice);
  if (!v) return;
  v->volume = volume;
  v->changed = 1;
  if (SoundEvent* e = MarkedEvent(voice)) {
    e->changeFlags |= 2;
    e->volume = volume;
  }
}

void SetVoicePitch(int voice, float factor) {
  Voice* v = VoiceAt(voice);
  if (!v) return;
  // Source samples per output sample: a 44100 sample with factor 1.5 at an output rate of 48000
  // gives 66150 / 48000, about 1.378.
  v->pitchRatio = static_cast<float>(v->rate) * factor / static_cast<float>(ConfigSettings.SampleRate);
  v->changed = 1;
  if (SoundEvent* e = MarkedEvent(voice)) {
    e->changeFlags |= 4;
    // The plain factor is recorded, not the ratio, as the replay passes it through this function
    // again.
    e->pitch = factor;
  }
}

void SetVoiceRadius(int voice, float radius) {
  Voice* v = VoiceAt(voice);
  if (!v) return;
  // A radius of 2 is held as 5 in the voice, while the event keeps 2, so that the replay doesn't
  // apply the 2.5 twice.
  v->radius = radius * 2.5f;
  v->changed = 1;
  if (SoundEvent* e = MarkedEvent(voice)) {
    e->changeFlags |= 1;
    e->radius = radius;
  }
}

void SetVoiceKind(int voice, int kind) {
  Voice* v = VoiceAt(voice);
  if (!v) return;
  v->kind = kind;
  v->changed = 1;
}

void SetVoiceLayer(int voice, float layer) {
  Voice* v = VoiceAt(voice);
  if (!v) return;
  // The upper limit keeps the whole part at 2 or below: 2.9999 * 4096 truncates to 12287, one
  // short of layer 3. A layer of 1.5 becomes 6144.
  float l = std::clamp(layer, 0.0f, 2.9999f);
  // std::clamp lets NaN through, so it is caught afterwards and turned into layer 0.
  if (!(l == l)) l = 0.0f;
  v->layerTarget = static_cast<std::int32_t>(l * 4096.0f);
  v->changed = 1;
}

void SetVoicePan(int voice, int side) {
  Voice* v = VoiceAt(voice);
  if (!v || (side != 0 && side != 1)) return;
  v->panX = side == 0 ? -0.66f : 0.66f;
  // Clears a front or back offset left by SetVoiceSpeaker or SetVoicePanY.
  v->panY = 0.0f;
  v->changed = 1;
}

void SetVoiceSpeaker(int voice, int corner) {
  Voice* v = VoiceAt(voice);
  if (!v || corner < 0 || corner > 3) return;
  // Bit 0 of the corner picks the sign of x and bit 1 that of y: corner 0 is (-0.66, 0.66) and
  // corner 3 is (0.66, -0.66).
  v->panX = (corner & 1) ? 0.66f : -0.66f;
  v->panY = (corner & 2) ? -0.66f : 0.66f;
  v->changed = 1;
}

void SetVoicePanX(int voice, float x) {
  if (Voice* v = VoiceAt(voice)) {
    v->panX = x;
    v->changed = 1;
  }
}

void SetVoicePanY(int voice, float y) {
  if (Voice* v = VoiceAt(voice)) {
    v->panY = y;
    v->changed = 1;
  }
}

void SetVoiceListener(int voice, int listener) {
  Voice* v = VoiceAt(voice);
  if (!v || listener < 0 || listener >= kListenerCount) return;
  v->listener = listener;
  v->changed = 1;
}

// ---------------------------------------------------------------------------
// Listeners

void SetListener(float x, float y, float z, const Matrix3& orientation) {
  if (!Enabled()) return;
  SoundListeners[0].position = Triple(x, y, z);
  SoundListeners[0].orientation = orientation;
}

void SetViewListener(int n, float x, float y, float z, const Matrix3& orientation) {
  // Number 0 is refused here, since that entry belongs to SetListener.
  if (!Enabled() || n < 1 || n >= kListenerCount) return;
  SoundListeners[n].position = Triple(x, y, z);
  SoundListeners[n].orientation = orientation;
}

// ---------------------------------------------------------------------------
// Sound events of the instant replay

void SkipSoundEvents(float time) {
  SoundEventRingRecord& r = SoundEventRing;
  // Drops events older than the given time from the front, which also makes room, as a full ring
  // takes no new ones. It relies on the events lying in time order.
  while (r.count > 0 && r.events[r.readIndex].time < time) {
    r.readIndex = (r.readIndex + 1) % kSoundEventCount;
    --r.count;
  }
}

// Plays the events with from <= time < to. Because the end is excluded, calls with adjoining spans
// play an event on the border once. The start is found by binary search, which needs ascending
// times.
void ReplaySoundEvents(float from, float to) {
  if (!Enabled()) return;
  SoundEventRingRecord& r = SoundEventRing;
  const int count = r.count;
  const int base = r.readIndex;
  auto at = [&](int i) -> const SoundEvent& { return r.events[(base + i) % kSoundEventCount]; };
  int lo = 0, hi = count;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (at(mid).time < from)
      lo = mid + 1;
    else
      hi = mid;
  }
  while (lo < count && at(lo).time < from) ++lo;
  // Starts made here may append to the ring; only the events present at the
  // call are replayed.
  for (int i = lo; i < count; ++i) {
    // Copied, because StartVoice and the setters below can themselves write to the ring.
    const SoundEvent ev = at(i);
    if (!(ev.time < to)) break;
    int v = StartVoice(ev.slot, ev.flags, ev.kind);
    // With no free voice the event is skipped and the later ones are still tried.
    if (v < 0) continue;
    if (ev.changeFlags & 1) SetVoiceRadius(v, ev.radius);
    if (ev.changeFlags & 2) SetVoiceVolume(v, ev.volume);
    if (ev.changeFlags & 4) SetVoicePitch(v, ev.pitch);
    if (ev.changeFlags & 8) SetVoicePosition(v, ev.x, ev.y, ev.z);
  }
}

void ResetSoundEvents() {
  SoundEventRing.markedEvent = -1;
  SoundEventRing.markedVoice = -1;
  SoundEventRing.readIndex = 0;
  SoundEventRing.count = 0;
}

// ---------------------------------------------------------------------------
// Conversions and helpers

std::int32_t GainToVolumeDb(float gain) {
  float g = gain < 0.000001f ? 0.000001f : gain;
  // Squaring makes this 2000 * log10(gain), in hundredths of a decibel: a gain of 0.5 gives -602.
  // The floor of 0.000001 keeps the logarithm finite for 0, and the result is limited to
  // -10000..0.
  std::int32_t v = TruncToInt(1000.0 * std::log10(static_cast<double>(g * g)));
  if (v > 0) v = 0;
  if (v < -10000) v = -10000;
  return v;
}

std::int32_t FrequencyToPitch(float hz) {
  if (!(hz > 0.0f)) return -32767;
  // Counts 4096 steps an octave from 48000 Hz: 24000 gives -4096 and 96000 gives 4096. Two octaves
  // up would be 8192, so the upper limit stops just below that.
  std::int32_t p = TruncToInt(4096.0 * std::log2(static_cast<double>(hz) / 48000.0));
  return std::clamp(p, -32767, 8191);
}

void SetSoundEcho(bool on) { SoundSys.echoSwitch = on; }

// Doubles the number of samples n times in place, so data needs room for count * 2^n samples: 4
// samples with n = 2 grow to 16.
void UpsampleSamples(std::int16_t* data, int count, int n) {
  if (!data || count <= 0) return;
  std::vector<std::int16_t> src;
  for (int pass = 0; pass < n; ++pass) {
    // Each pass reads from a copy, because writing the doubled samples would overwrite input not
    // yet read.
    src.assign(data, data + count);
    auto s = [&](int i) { return static_cast<int>(src[static_cast<std::size_t>(std::clamp(i, 0, count - 1))]); };
    for (int i = 0; i < count; ++i) {
      int a = s(i - 1), b = s(i), c = s(i + 1), d = s(i + 2);
      data[2 * i] = static_cast<std::int16_t>(b);
      // The new middle sample weighs its four neighbours -1, 9, 9, -1 over 16, with 8 added for
      // rounding: 0, 100, 200, 300 gives 2408 >> 4 = 150. The weights can overshoot, hence the
      // clamp.
      data[2 * i + 1] = static_cast<std::int16_t>(std::clamp((9 * (b + c) - a - d + 8) >> 4, -32768, 32767));
    }
    count *= 2;
  }
}

// Stretches or shrinks the input to outputCount samples by linear interpolation, centres it
// between its lowest and highest value and scales it to percent of the full 16-bit range.
void ResampleNormalized(const std::int16_t* input, int count, std::int16_t* output, int outputCount, int percent) {
  if (!input || !output || count <= 0 || outputCount <= 0) return;
  int lo = input[0], hi = input[0];
  for (int i = 1; i < count; ++i) {
    lo = std::min<int>(lo, input[i]);
    hi = std::max<int>(hi, input[i]);
  }
  const std::int64_t centre2 = static_cast<std::int64_t>(lo) + hi;  // twice the centre
  const std::int64_t range = hi - lo;
  // Step in 16.16 fixed point, set so the last output meets the last input: 5 samples to 9 gives
  // (4 << 16) / 8 = 32768, half a sample. Rounding down keeps the position from passing the end.
  const std::int64_t step = outputCount > 1 ? (static_cast<std::int64_t>(count - 1) << 16) / (outputCount - 1) : 0;
  for (int i = 0; i < outputCount; ++i) {
    std::int64_t pos = step * i;
    int i0 = static_cast<int>(pos >> 16);
    int i1 = std::min(i0 + 1, count - 1);
    std::int64_t frac = pos & 0xffff;
    std::int64_t v2 = 2 * (input[i0] * 65536 + (input[i1] - input[i0]) * frac) - centre2 * 65536;
    // At 100 percent an input from -1000 to 3000 comes out as -32767 to 32767. A flat input has no
    // range to divide by and gives silence.
    std::int64_t out = range > 0 ? v2 * 65535 * percent / (range * 65536 * 2 * 100) : 0;
    // Writes every fourth sample only, filling one column of four interleaved ones and leaving the
    // other three as they are.
    output[4 * static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::clamp<std::int64_t>(out, -32768, 32767));
  }
}

// Makes a separate DirectSound buffer outside the slots and voices. It is returned stopped, and
// the caller has to release it; null means sound is off or a step failed.
IDirectSoundBuffer8* LoadWaveBuffer(const char* path) {
  if (!Enabled() || !SoundSys.directSound || !path) return nullptr;
  std::vector<std::uint8_t> file;
  WaveSamples w;
  std::string why;
  if (!ReadSoundFile(path, file) || !ParseSampleWave(file.data(), file.size(), w, why)) return nullptr;
  WAVEFORMATEX fmt{};
  fmt.wFormatTag = WAVE_FORMAT_PCM;
  fmt.nChannels = 1;
  fmt.nSamplesPerSec = static_cast<DWORD>(w.rate);
  fmt.wBitsPerSample = static_cast<WORD>(w.bits);
  fmt.nBlockAlign = static_cast<WORD>(w.bits / 8);
  fmt.nAvgBytesPerSec = fmt.nSamplesPerSec * fmt.nBlockAlign;
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN;
  desc.dwBufferBytes = static_cast<DWORD>(w.count) * fmt.nBlockAlign;
  desc.lpwfxFormat = &fmt;
  IDirectSoundBuffer8* b = nullptr;
  if (FAILED(SoundSys.directSound->CreateSoundBuffer(&desc, &b, nullptr)) || !b) return nullptr;
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  if (FAILED(b->Lock(0, desc.dwBufferBytes, &p1, &n1, &p2, &n2, 0))) {
    b->Release();
    return nullptr;
  }
  // Eight-bit data is copied unchanged, because DirectSound takes 8-bit PCM as unsigned, unlike
  // the slots, which hold it signed.
  std::memcpy(p1, w.data, n1);
  if (p2) std::memcpy(p2, w.data + n1, n2);
  b->Unlock(p1, n1, p2, n2);
  return b;
}
