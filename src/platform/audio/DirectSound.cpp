/*
 * Plays the game's sound buffers through one SDL audio device behind the DirectSound 8 interfaces.
 * DirectSoundCreate8 makes a shared core, and the buffers created from it enter themselves in the
 * core's list. On each device callback the core has every playing buffer add its resampled, scaled
 * frames to a float mix, then clamps that to 16-bit stereo. The core's lock orders the game's
 * calls against the callback, and shared ownership keeps the core alive until the sound object and
 * its last buffer are gone. UseManualSoundDevice, called before creation, replaces the SDL device
 * with one that PumpSoundDevice drives.
 */
#include "platform/audio/DirectSound.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

const GUID KSDATAFORMAT_SUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

namespace {

class SoundBuffer;

// What the sound object, its buffers and the device callback share. The lock
// guards the buffer list and every buffer's play state; sample memory is
// written by the game without it (as with the real thing, the game writes only
// behind the write cursor, where the device does not read).
struct SoundCore {
  std::mutex lock;
  // Raw pointers that own nothing: a buffer adds itself when constructed and takes itself out in
  // its last Release, both under the lock.
  std::vector<SoundBuffer*> buffers;
  int deviceRate = 48000;
  int periodFrames = 1024;
  bool emulated = false;
  // Cleared when the sound object goes. Buffers can keep the core alive after that, and
  // PumpSoundDevice then returns false.
  bool open = true;
  // Stays 0 with the manual device, which tells Release that there is no SDL device to close.
  SDL_AudioDeviceID device = 0;
  // Kept between blocks so that the callback allocates only when a block is larger than those
  // before it.
  std::vector<float> mix;

  void Render(std::int16_t* out, int frames);
};

// Manual device for tests.
std::mutex g_manualLock;
// 0 selects the real SDL device; a positive rate makes the next DirectSoundCreate8 use the manual
// one.
int g_manualRate = 0;
int g_manualPeriod = 1024;
// Weak, so that the manual device does not prolong the life of a core whose sound object and
// buffers are gone.
std::weak_ptr<SoundCore> g_manualCore;

// Turns hundredths of a decibel into an amplitude factor: 0 gives 1.0, -600 about 0.5, -2000 gives
// 0.1. The minimum is made exactly 0 rather than a very small factor.
float VolumeToGain(LONG v) {
  if (v <= DSBVOLUME_MIN) return 0.0f;
  return static_cast<float>(std::pow(10.0, static_cast<double>(v) / 2000.0));
}

class SoundBuffer final : public IDirectSoundBuffer8 {
 public:
  // Sizes the memory down to whole frames (4099 bytes of 16-bit stereo become 4096) and fills it
  // with silence, which is 0x80 for unsigned 8-bit samples and 0 for 16-bit ones. The format must
  // have passed the checks in CreateSoundBuffer, or the division by the block size could be by
  // zero.
  SoundBuffer(std::shared_ptr<SoundCore> core, const DSBUFFERDESC& desc, int channels, int bits, DWORD rate)
      : core_(std::move(core)),
        flags_(desc.dwFlags),
        channels_(channels),
        bits_(bits),
        blockAlign_(channels * bits / 8),
        baseRate_(rate),
        frequency_(rate),
        data_(desc.dwBufferBytes - desc.dwBufferBytes % static_cast<DWORD>(channels * bits / 8),
              bits == 8 ? 0x80 : 0) {
    frames_ = static_cast<DWORD>(data_.size()) / static_cast<DWORD>(blockAlign_);
    std::lock_guard<std::mutex> g(core_->lock);
    // Last step: once the lock is given back, the callback may mix this buffer, so its frame count
    // has to be set by then.
    core_->buffers.push_back(this);
  }

  unsigned long AddRef() override { return ++refs_; }
  unsigned long Release() override {
    unsigned long r = --refs_;
    if (r == 0) {
      {
        // Waits for a running mix to end and takes the buffer out of the list before it is
        // deleted. The inner scope gives the lock back first, because deleting the buffer may free
        // the core and the mutex with it.
        std::lock_guard<std::mutex> g(core_->lock);
        auto& v = core_->buffers;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
      }
      delete this;
    }
    return r;
  }

  HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override {
    std::lock_guard<std::mutex> g(core_->lock);
    // The upper 32 bits of the position are the whole frame; the cursors handed out are therefore
    // on frame boundaries.
    DWORD play = static_cast<DWORD>(pos_ >> 32);
    if (playCursor) *playCursor = play * static_cast<DWORD>(blockAlign_);
    if (writeCursor) {
      DWORD write = play;
      if (playing_) {
        // The device takes a whole period at once; what it will take next is
        // no longer safe to write.
        std::uint64_t ahead = (static_cast<std::uint64_t>(core_->periodFrames) * StepLocked() + 0xffffffffu) >> 32;
        // The distance is rounded up to whole frames and wraps at the buffer's end. A 44100 Hz
        // buffer on a 48000 Hz device with a period of 1024 frames moves 940.8 frames per period,
        // so the write cursor stands 941 frames ahead. A stopped buffer reports both cursors at
        // the same place.
        write = static_cast<DWORD>((play + ahead) % std::max<DWORD>(frames_, 1));
      }
      *writeCursor = write * static_cast<DWORD>(blockAlign_);
    }
    return DS_OK;
  }

  HRESULT GetStatus(DWORD* status) override {
    if (!status) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> g(core_->lock);
    *status = playing_ ? (DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0)) : 0;
    return DS_OK;
  }

  HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
               DWORD flags) override {
    if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
    DWORD size = static_cast<DWORD>(data_.size());
    // GetCurrentPosition takes the core lock, which is not recursive, so this method must not hold
    // it here.
    if (flags & DSBLOCK_FROMWRITECURSOR) GetCurrentPosition(nullptr, &offset);
    if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
    if (offset >= size || bytes > size || bytes == 0) return DSERR_INVALIDPARAM;
    // A range that passes the end comes back in two parts: with 4096 bytes, offset 4000 and length
    // 200, the first part has 96 bytes and the second has 104 from the start of the buffer.
    DWORD first = std::min(bytes, size - offset);
    *part1 = data_.data() + offset;
    *bytes1 = first;
    if (part2) *part2 = first < bytes ? data_.data() : nullptr;
    if (bytes2) *bytes2 = bytes - first;
    if (first < bytes && !part2) return DSERR_INVALIDPARAM;
    return DS_OK;
  }
  // The writer fills the locked part (ahead of the play cursor) without the
  // lock; taking it once here publishes those bytes to the mixing callback,
  // which reads under the same lock.
  HRESULT Unlock(void*, DWORD, void*, DWORD) override {
    std::lock_guard<std::mutex> g(core_->lock);
    return DS_OK;
  }

  // Leaves the position alone, so a stopped buffer goes on where it was. Calling it on a playing
  // buffer only updates the looping flag.
  HRESULT Play(DWORD, DWORD, DWORD flags) override {
    std::lock_guard<std::mutex> g(core_->lock);
    playing_ = frames_ > 0;
    looping_ = (flags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
  }
  HRESULT Stop() override {
    std::lock_guard<std::mutex> g(core_->lock);
    playing_ = false;
    return DS_OK;
  }
  HRESULT SetCurrentPosition(DWORD playCursor) override {
    std::lock_guard<std::mutex> g(core_->lock);
    // Rounds down to a whole frame and clears the fraction, which also lets MixInto take its
    // whole-frame path again.
    DWORD frame = playCursor / static_cast<DWORD>(blockAlign_);
    if (frame >= frames_) return DSERR_INVALIDPARAM;
    pos_ = static_cast<std::uint64_t>(frame) << 32;
    return DS_OK;
  }
  HRESULT SetVolume(LONG v) override {
    if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (v < DSBVOLUME_MIN || v > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> g(core_->lock);
    volume_ = v;
    return DS_OK;
  }
  HRESULT GetVolume(LONG* v) override {
    if (!v) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> g(core_->lock);
    *v = volume_;
    return DS_OK;
  }
  HRESULT SetPan(LONG p) override {
    if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    if (p < DSBPAN_LEFT || p > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> g(core_->lock);
    pan_ = p;
    return DS_OK;
  }
  HRESULT GetPan(LONG* p) override {
    if (!p) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> g(core_->lock);
    *p = pan_;
    return DS_OK;
  }
  HRESULT SetFrequency(DWORD hz) override {
    if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    if (hz != DSBFREQUENCY_ORIGINAL && (hz < DSBFREQUENCY_MIN || hz > DSBFREQUENCY_MAX)) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> g(core_->lock);
    // The position keeps its fraction. A buffer returned to the device's rate in the middle of a
    // frame therefore goes on through the interpolating path.
    frequency_ = hz == DSBFREQUENCY_ORIGINAL ? baseRate_ : hz;
    return DS_OK;
  }
  HRESULT GetFrequency(DWORD* hz) override {
    if (!hz) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> g(core_->lock);
    *hz = frequency_;
    return DS_OK;
  }

  // Adds this buffer's next frames to the device's stereo float mix. Called
  // with the core lock held.
  void MixInto(float* mix, int frames) {
    if (!playing_ || frames_ == 0) return;
    // Gains are read once per block, so a new volume or pan is heard from the next block on.
    const float gain = VolumeToGain(volume_);
    float gl = gain, gr = gain;
    // Pan only lowers the far side: a positive value (right) attenuates the left channel by that
    // many hundredths of a decibel, and the near side keeps the full volume gain.
    if (pan_ > 0) gl *= VolumeToGain(-pan_);
    if (pan_ < 0) gr *= VolumeToGain(pan_);
    const std::uint64_t step = StepLocked();
    const std::uint64_t end = static_cast<std::uint64_t>(frames_) << 32;
    if (step == (std::uint64_t{1} << 32) && (pos_ & 0xffffffffu) == 0 && channels_ == 2 && bits_ == 16) {
      MixWholeFrames(mix, frames, gl, gr);
      return;
    }
    for (int i = 0; i < frames; ++i) {
      DWORD f0 = static_cast<DWORD>(pos_ >> 32);
      DWORD f1 = f0 + 1;
      // The frame after the last one is frame 0 in a loop, which keeps the seam smooth; a one-shot
      // sound holds its last frame instead of reading past the memory.
      if (f1 >= frames_) f1 = looping_ ? 0 : f0;
      float t = static_cast<float>(pos_ & 0xffffffffu) * (1.0f / 4294967296.0f);
      float l0, r0, l1, r1;
      ReadFrame(f0, &l0, &r0);
      ReadFrame(f1, &l1, &r1);
      mix[2 * i] += (l0 + (l1 - l0) * t) * gl;
      mix[2 * i + 1] += (r0 + (r1 - r0) * t) * gr;
      pos_ += step;
      if (pos_ >= end) {
        if (looping_) {
          // A remainder and not one subtraction, since a step can be longer than a tiny buffer:
          // with one frame at 100000 Hz on a 48000 Hz device, each step is about 2.08 frames. The
          // position must end below the end for the next read.
          pos_ %= end;
        } else {
          // A sound that played to its end stops and starts again from the
          // beginning at its next play.
          playing_ = false;
          pos_ = 0;
          return;
        }
      }
    }
  }

 private:
  ~SoundBuffer() override = default;

  // Buffer frames per device frame in 32.32 fixed point: 44100 Hz on a 48000 Hz device gives
  // 0.91875 of a frame. The caller holds the core lock because SetFrequency changes the rate under
  // it.
  std::uint64_t StepLocked() const {
    return (static_cast<std::uint64_t>(frequency_) << 32) / static_cast<std::uint64_t>(std::max(core_->deviceRate, 1));
  }

  // MixInto for a 16-bit stereo buffer at the device's own rate, standing on
  // a whole frame (as the game's output buffer does): every read falls on a
  // frame, so the interpolation weight stays 0 and each device frame is one
  // buffer frame, taken in runs up to the buffer's end.
  void MixWholeFrames(float* mix, int frames, float gl, float gr) {
    DWORD f = static_cast<DWORD>(pos_ >> 32);
    int i = 0;
    while (i < frames) {
      // With 1024 frames wanted and the position at 3900 of 4096, the first run takes 196 frames
      // and the second takes 828 from the start.
      const int run = static_cast<int>(std::min<DWORD>(static_cast<DWORD>(frames - i), frames_ - f));
      const std::uint8_t* src = data_.data() + static_cast<std::size_t>(f) * 4;
      float* to = mix + 2 * i;
      for (int k = 0; k < run; ++k, src += 4, to += 2) {
        to[0] += static_cast<float>(static_cast<std::int16_t>(src[0] | (src[1] << 8))) * gl;
        to[1] += static_cast<float>(static_cast<std::int16_t>(src[2] | (src[3] << 8))) * gr;
      }
      i += run;
      f += static_cast<DWORD>(run);
      if (f >= frames_) {
        if (!looping_) {
          // The rest of the block gets nothing from this buffer, so it stays silent there unless
          // others play.
          playing_ = false;
          pos_ = 0;
          return;
        }
        f = 0;
      }
    }
    pos_ = static_cast<std::uint64_t>(f) << 32;
  }

  // Returns both sample sizes on the 16-bit scale, so they mix at equal loudness: the 8-bit values
  // 0, 128 and 255 become -32768, 0 and 32512.
  float Sample(DWORD frame, int channel) const {
    std::size_t at = static_cast<std::size_t>(frame) * static_cast<std::size_t>(blockAlign_);
    if (bits_ == 8) return static_cast<float>((static_cast<int>(data_[at + static_cast<std::size_t>(channel)]) - 128) * 256);
    std::size_t b = at + static_cast<std::size_t>(channel) * 2;
    return static_cast<float>(static_cast<std::int16_t>(data_[b] | (data_[b + 1] << 8)));
  }

  // Device frames are stereo: mono goes to both sides, four channels fold
  // their front and back pairs together.
  void ReadFrame(DWORD frame, float* l, float* r) const {
    switch (channels_) {
      case 1: *l = *r = Sample(frame, 0); break;
      // CreateSoundBuffer admits 1, 2 or 4 channels, so the default case below is four.
      case 2: *l = Sample(frame, 0); *r = Sample(frame, 1); break;
      default:
        *l = (Sample(frame, 0) + Sample(frame, 2)) * 0.5f;
        *r = (Sample(frame, 1) + Sample(frame, 3)) * 0.5f;
        break;
    }
  }

  std::shared_ptr<SoundCore> core_;
  std::atomic<unsigned long> refs_{1};
  DWORD flags_;
  int channels_, bits_, blockAlign_;
  DWORD baseRate_, frequency_;
  std::vector<std::uint8_t> data_;
  DWORD frames_ = 0;
  // Guarded by the core lock:
  bool playing_ = false, looping_ = false;
  // Stays below frames_ << 32 between calls; the mixing code reads at this frame without checking
  // it again.
  std::uint64_t pos_ = 0;  // frames, 32.32 fixed point
  LONG volume_ = 0, pan_ = 0;
};

// The caller holds the core lock. Without an output pointer the buffers still advance and only the
// conversion is left out.
void SoundCore::Render(std::int16_t* out, int frames) {
  mix.assign(static_cast<std::size_t>(frames) * 2, 0.0f);
  for (SoundBuffer* b : buffers) b->MixInto(mix.data(), frames);
  if (!out) return;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Four at a time: the conversion rounds to nearest even as lrint does.
  const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
  // Clamping comes before the conversion because a float beyond the 32-bit integer range converts
  // to the most negative integer, which would turn a loud positive peak into a negative one. The
  // loop below handles the samples left over.
  for (; i + 8 <= mix.size(); i += 8) {
    const __m128i a = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(mix.data() + i), lo), hi));
    const __m128i b = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(mix.data() + i + 4), lo), hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
  }
#endif
  for (; i < mix.size(); ++i) {
    float v = std::clamp(mix[i], -32768.0f, 32767.0f);
    out[i] = static_cast<std::int16_t>(std::lrint(v));
  }
}

void DeviceCallback(void* user, Uint8* stream, int len) {
  auto* core = static_cast<SoundCore*>(user);
  std::lock_guard<std::mutex> g(core->lock);
  // A device frame is 4 bytes, two 16-bit samples. This holds because the device is opened with
  // only its rate free to change.
  core->Render(reinterpret_cast<std::int16_t*>(stream), len / 4);
}

class DirectSoundObject final : public IDirectSound8 {
 public:
  explicit DirectSoundObject(std::shared_ptr<SoundCore> core) : core_(std::move(core)) {}

  unsigned long AddRef() override { return ++refs_; }
  unsigned long Release() override {
    unsigned long r = --refs_;
    if (r == 0) {
      if (core_->device) {
        // Closing waits for a running callback, which needs the core lock, so it must happen
        // before the lock is taken below.
        SDL_CloseAudioDevice(core_->device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
      }
      {
        std::lock_guard<std::mutex> g(core_->lock);
        core_->open = false;
        core_->device = 0;
      }
      // After the lock is given back: when this object holds the last
      // reference to the core, deleting it frees the core's mutex.
      delete this;
    }
    return r;
  }
  HRESULT SetCooperativeLevel(HWND, DWORD) override { return DS_OK; }
  HRESULT GetCaps(DSCAPS* caps) override {
    if (!caps || caps->dwSize < sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
    caps->dwFlags = core_->emulated ? DSCAPS_EMULDRIVER : 0;
    caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
    // This is the device's rate and not a limit on buffers: CreateSoundBuffer also accepts higher
    // rates, which the mix resamples.
    caps->dwMaxSecondarySampleRate = static_cast<DWORD>(core_->deviceRate);
    return DS_OK;
  }
  HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer8** buffer, void*) override {
    if (!buffer) return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (!desc || desc->dwSize < sizeof(DSBUFFERDESC) || !desc->lpwfxFormat) return DSERR_INVALIDPARAM;
    const WAVEFORMATEX& f = *desc->lpwfxFormat;
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
      // The extensible format adds 22 bytes to the plain one; the size is checked before the cast
      // so that those fields are not read from a shorter structure.
      if (f.cbSize < 22) return DSERR_BADFORMAT;
      const auto& x = *reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(desc->lpwfxFormat);
      if (!(x.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) || x.Samples.wValidBitsPerSample != f.wBitsPerSample)
        return DSERR_BADFORMAT;
    } else if (f.wFormatTag != WAVE_FORMAT_PCM) {
      return DSERR_BADFORMAT;
    }
    // The mixing code relies on these limits: it derives the frame size from channels and bits (2
    // x 16 / 8 = 4 bytes) and knows no other layouts.
    if ((f.wBitsPerSample != 8 && f.wBitsPerSample != 16) ||
        (f.nChannels != 1 && f.nChannels != 2 && f.nChannels != 4) ||
        f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8 || f.nSamplesPerSec < DSBFREQUENCY_MIN ||
        f.nSamplesPerSec > DSBFREQUENCY_MAX)
      return DSERR_BADFORMAT;
    if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX ||
        desc->dwBufferBytes < f.nBlockAlign)
      return DSERR_INVALIDPARAM;
    // The sample memory is allocated in the constructor; a failure there becomes a result code,
    // and the caller's pointer stays null.
    try {
      *buffer = new SoundBuffer(core_, *desc, f.nChannels, f.wBitsPerSample, f.nSamplesPerSec);
    } catch (const std::bad_alloc&) {
      return DSERR_OUTOFMEMORY;
    }
    return DS_OK;
  }

 private:
  ~DirectSoundObject() override = default;
  std::shared_ptr<SoundCore> core_;
  std::atomic<unsigned long> refs_{1};
};

}  // namespace

HRESULT DirectSoundCreate8(const void* device, IDirectSound8** sound, void*) {
  if (!sound) return DSERR_INVALIDPARAM;
  *sound = nullptr;
  // Only the default device can be opened.
  if (device) return DSERR_NODRIVER;
  auto core = std::make_shared<SoundCore>();
  {
    std::lock_guard<std::mutex> g(g_manualLock);
    if (g_manualRate > 0) {
      core->deviceRate = g_manualRate;
      core->periodFrames = g_manualPeriod;
      // The latest core created in manual mode is the one PumpSoundDevice drives.
      g_manualCore = core;
      *sound = new DirectSoundObject(core);
      return DS_OK;
    }
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return DSERR_NODRIVER;
  SDL_AudioSpec want{};
  SDL_AudioSpec have{};
  want.freq = 48000;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = DeviceCallback;
  // A plain pointer, valid because the sound object holds the core and closes the device before
  // letting go of it.
  want.userdata = core.get();
  // The device keeps its own rate; the game lowers its mixing rate to it.
  core->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (!core->device) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return DSERR_NODRIVER;
  }
  // SDL opens a device paused, so these fields can be set without the lock; the callback starts
  // only with the unpause at the end.
  core->deviceRate = have.freq;
  core->periodFrames = have.samples;
  const char* driver = SDL_GetCurrentAudioDriver();
  core->emulated = driver && std::strcmp(driver, "dummy") == 0;
  *sound = new DirectSoundObject(core);
  SDL_PauseAudioDevice(core->device, 0);
  return DS_OK;
}

namespace plat {

void UseManualSoundDevice(int rate, int periodFrames) {
  std::lock_guard<std::mutex> g(g_manualLock);
  g_manualRate = rate > 0 ? rate : 0;
  // At least 1, as PumpSoundDevice takes blocks of this size and would not advance with 0.
  g_manualPeriod = std::max(periodFrames, 1);
}

bool PumpSoundDevice(int frames, std::int16_t* out) {
  std::shared_ptr<SoundCore> core;
  {
    std::lock_guard<std::mutex> g(g_manualLock);
    core = g_manualCore.lock();
  }
  if (!core) return false;
  std::lock_guard<std::mutex> g(core->lock);
  if (!core->open) return false;
  // Renders in blocks of at most one period, as a device would: 2500 frames with a period of 1024
  // become 1024, 1024 and 452. Changes made by the game wait for the lock until all blocks are
  // done.
  while (frames > 0) {
    int block = std::min(frames, core->periodFrames);
    core->Render(out, block);
    if (out) out += 2 * block;
    frames -= block;
  }
  return true;
}

}  // namespace plat
