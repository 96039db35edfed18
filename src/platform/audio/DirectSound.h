// The DirectSound-8-shaped sound output on SDL2 audio. Our own declarations,
// written from what the game expects: one sound object per device, secondary
// buffers (looping streaming buffers and whole static sounds) with play and
// write cursors that move as the device consumes them, volume in hundredths of
// a decibel, pan, frequency and status. The SDL device mixes every playing
// buffer itself; the game never sees the device format.
#pragma once
#include "platform/D3D9Types.h"

#include <cstdint>

constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DSERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);

constexpr DWORD DSSCL_PRIORITY = 2;

constexpr DWORD DSCAPS_EMULDRIVER = 0x00000020;

constexpr DWORD DSBCAPS_STATIC = 0x00000002;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr DWORD DSBCAPS_STICKYFOCUS = 0x00004000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

constexpr DWORD DSBPLAY_LOOPING = 0x00000001;
constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;
constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002;

constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr LONG DSBPAN_LEFT = -10000;
constexpr LONG DSBPAN_RIGHT = 10000;
constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;
constexpr DWORD DSBFREQUENCY_MIN = 100;
constexpr DWORD DSBFREQUENCY_MAX = 200000;
constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;

constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
constexpr DWORD SPEAKER_FRONT_LEFT = 0x1;
constexpr DWORD SPEAKER_FRONT_RIGHT = 0x2;
constexpr DWORD SPEAKER_BACK_LEFT = 0x10;
constexpr DWORD SPEAKER_BACK_RIGHT = 0x20;

extern const GUID KSDATAFORMAT_SUBTYPE_PCM;

struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;  // bytes of extra format data after this record (22 for the extensible format)
};

struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  union {
    WORD wValidBitsPerSample;
    WORD wSamplesPerBlock;
    WORD wReserved;
  } Samples;
  DWORD dwChannelMask;
  GUID SubFormat;
};

struct DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  WAVEFORMATEX* lpwfxFormat;
};

struct DSCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwMinSecondarySampleRate;
  DWORD dwMaxSecondarySampleRate;
};

// A secondary buffer. Supported formats: PCM with 8 or 16 bits and 1, 2 or 4
// channels (4 channels are front left, front right, back left, back right).
class IDirectSoundBuffer8 {
 public:
  virtual unsigned long AddRef() = 0;
  virtual unsigned long Release() = 0;
  // Byte offsets: the frame the device reads next, and the first frame that
  // may still be written (the device has already taken what lies between).
  virtual HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) = 0;
  virtual HRESULT GetStatus(DWORD* status) = 0;
  virtual HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                       DWORD flags) = 0;
  virtual HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) = 0;
  virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT SetCurrentPosition(DWORD playCursor) = 0;
  virtual HRESULT SetVolume(LONG hundredthsDb) = 0;
  virtual HRESULT GetVolume(LONG* hundredthsDb) = 0;
  virtual HRESULT SetPan(LONG pan) = 0;
  virtual HRESULT GetPan(LONG* pan) = 0;
  virtual HRESULT SetFrequency(DWORD hz) = 0;
  virtual HRESULT GetFrequency(DWORD* hz) = 0;

 protected:
  virtual ~IDirectSoundBuffer8() = default;
};
using IDirectSoundBuffer = IDirectSoundBuffer8;

class IDirectSound8 {
 public:
  virtual unsigned long AddRef() = 0;
  virtual unsigned long Release() = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
  virtual HRESULT GetCaps(DSCAPS* caps) = 0;
  virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer8** buffer, void* outer) = 0;

 protected:
  virtual ~IDirectSound8() = default;
};

// Opens the default output device (device must be null). Fails with
// DSERR_NODRIVER when SDL has no audio device. SDL's "dummy" driver opens but
// reports itself as an emulated driver, which the game treats as no sound.
HRESULT DirectSoundCreate8(const void* device, IDirectSound8** sound, void* outer);

namespace plat {

// Tests drive the device by hand: while a manual device is set, newly created
// sound objects open no SDL device and consume frames only in PumpSoundDevice.
// rate 0 returns to SDL. periodFrames is the block the device takes at once
// (the distance between the play and the write cursor).
void UseManualSoundDevice(int rate, int periodFrames);
// Lets the newest manual sound object consume frames device frames in blocks
// of its period; out (when not null) receives them as interleaved 16-bit
// stereo. False when no manual sound object exists.
bool PumpSoundDevice(int frames, std::int16_t* out);

}  // namespace plat
