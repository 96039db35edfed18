// The game's own sound system for races and replays: 256 sample slots, 48
// voices mixed in software into one looping output buffer, five listeners and
// the ring of sound starts that the instant replay plays again.
//
// Every operation first checks ConfigSettings.SoundEnable, which a failed
// set-up clears; while it is clear nothing happens and indices come back -1.
#pragma once
#include "platform/audio/DirectSound.h"
#include "system/Math3D.h"

#include <cstdint>

constexpr int kSampleSlotCount = 256;
constexpr int kVoiceCount = 48;
constexpr int kListenerCount = 5;
constexpr int kSoundEventCount = 2048;
constexpr int kOutputBufferFrames = 32768;
constexpr int kMixBufferFrames = 8192;
constexpr int kEchoRingSize = 8192;
constexpr int kEngineLayerRate = 22050;

// Start flags of StartVoice.
constexpr int kVoiceLoop = 1;
constexpr int kVoice3D = 2;

struct SampleSlot {
  std::int16_t* data = nullptr;  // owned; 8-bit data is stored as signed bytes
  std::int32_t count = 0;        // samples of one copy, or engine-layer records
  std::int32_t rate = 0;
  std::int32_t eightBit = 0;
  std::int32_t loop = 0;
  char name[72] = {};
  std::int32_t bytes = 0;  // allocated size of data, which bounds every read of the mixers
};

struct Voice {
  std::int32_t active;
  std::int32_t inaudible;
  std::int32_t changed;  // 0 nothing pending, 1 ramp to new targets, 2 take them at once
  std::int32_t kind;
  std::int32_t loop;
  std::int32_t is3D;
  std::int32_t eightBit;
  const std::int16_t* data;
  std::int32_t slot;
  std::int32_t count;
  std::int32_t rate;
  // 20.12 fixed point. Kept in 64 bits so that samples longer than 2^19
  // frames (about 12 s at 44.1 kHz) do not overflow the position.
  std::int64_t position;
  std::int32_t stepTarget, stepCurrent;
  std::int32_t layerTarget, layerCurrent;
  std::int32_t gainTarget[4], gainCurrent[4];
  std::int32_t delayTarget[4], delayCurrent[4];
  float x, y, z;
  float volume;
  float pitchRatio;
  float panX, panY;
  float radius;
  float earDistance[4];
  std::int32_t listener;
  std::int32_t dataBytes;  // bytes readable at data
};

struct SoundListener {
  Triple position;
  Matrix3 orientation;
};

struct SoundEvent {
  float time;
  std::int32_t changeFlags;  // 1 radius, 2 volume, 4 pitch, 8 position
  std::int32_t slot;
  std::int32_t flags;
  std::int32_t kind;
  float radius, volume, pitch;
  float x, y, z;
};

struct SoundEventRingRecord {
  SoundEvent events[kSoundEventCount];
  std::int32_t readIndex = 0;
  std::int32_t count = 0;
  std::int32_t markedEvent = -1;  // the last recorded start and its voice, -1 = none
  std::int32_t markedVoice = -1;
};

struct SoundSysState {
  std::int32_t outputRate = 0;
  bool quadOutput = false;  // 4-channel output format
  bool quadMixing = false;
  IDirectSound8* directSound = nullptr;
  IDirectSoundBuffer8* outputBuffer = nullptr;
  std::int32_t outputFrames = kOutputBufferFrames;
  std::int32_t* mixBuffer = nullptr;  // kMixBufferFrames x 2 or x 4 accumulators
  // The mixer's own fields.
  std::int32_t writeAhead = 2048;
  std::int32_t cursorGap = 0;
  std::int32_t lastPlayPosition = -1;
  std::int32_t lateCounter = 0;
  DWORD lastTick = 0;
  std::int32_t elapsedMs = 0;
  bool delaySnap = false;
  bool echoSwitch = false;
  std::int32_t echoLevel = 0;
  std::int32_t echoRing[kEchoRingSize] = {};
  std::int32_t echoIndex = 0;
  float earOffset = 0.5f;
  std::int32_t voicesMixed = 0;
  std::int32_t voicesActive = 0;
};

extern SoundSysState SoundSys;
extern SampleSlot SampleSlotTable[kSampleSlotCount];
extern std::int32_t SampleSlotsUsed;
extern Voice VoiceTable[kVoiceCount];
extern SoundListener SoundListeners[kListenerCount];
extern SoundEventRingRecord SoundEventRing;

// Set-up and life cycle.
bool SoundSysInit();
void ReleaseDirectSound();
bool RestartSoundOutput();
bool ResetSoundSys();
void MuteSoundOutput(bool mute);

// Samples. kind 0 WAV, 1 looping WAV, 2 and up engine-layer file ("Motoren\<name>.csx").
int LoadSample(const char* path, int kind);
bool ReloadSampleSlot(int kind, const char* path, int slot);
bool LoadWaveIntoSlot(const char* path, int slot, int loop);
bool LoadCsxFile(const char* name, std::int16_t** data, std::int32_t* count);

// Voices.
int StartVoice(int slot, int flags, int kind);
int StartVoiceWithVolume(int slot, int flags, int kind, float volume);
void StopVoice(int voice);
void StopVoiceIfSlot(int voice, int slot);
bool IsVoiceActive(int voice);
int GetVoiceKind(int voice);
void SetVoicePosition(int voice, float x, float y, float z);
void SetVoiceVolume(int voice, float volume);
void SetVoicePitch(int voice, float factor);
void SetVoiceRadius(int voice, float radius);
void SetVoiceKind(int voice, int kind);
void SetVoiceLayer(int voice, float layer);
void SetVoicePan(int voice, int side);
void SetVoiceSpeaker(int voice, int corner);
void SetVoicePanX(int voice, float x);
void SetVoicePanY(int voice, float y);
void SetVoiceListener(int voice, int listener);

// Listeners.
void SetListener(float x, float y, float z, const Matrix3& orientation);
void SetViewListener(int n, float x, float y, float z, const Matrix3& orientation);

// Sound events of the instant replay.
void SkipSoundEvents(float time);
void ReplaySoundEvents(float from, float to);
void ResetSoundEvents();

// Conversions.
std::int32_t GainToVolumeDb(float gain);
std::int32_t FrequencyToPitch(float hz);

void SetSoundEcho(bool on);
void UpsampleSamples(std::int16_t* data, int count, int n);
void ResampleNormalized(const std::int16_t* input, int count, std::int16_t* output, int outputCount, int percent);
IDirectSoundBuffer8* LoadWaveBuffer(const char* path);

// The mixer (SoundMixer.cpp).
void SoundFrameUpdate();
void UpdateVoice3D(int voice);
std::int32_t MixStereo();
std::int32_t MixQuad();
float PanLobe(float x);

// The loops that mix positional voices. All give the same output sample for
// sample: the reference loop wraps every read position on its own, the
// portable loop wraps once per block of frames, the AVX2 loop is the portable
// one four frames at a time, the AVX-512 loop eight frames at a time for
// stereo voices (the AVX2 loops elsewhere). The fastest the processor runs
// is chosen at start-up.
enum class MixerPath { Reference, Portable, Avx2, Avx512 };
bool MixerPathAvailable(MixerPath path);
// For tests and benchmarks; false (nothing changed) when the path is not available.
bool SelectMixerPath(MixerPath path);
MixerPath SelectedMixerPath();
