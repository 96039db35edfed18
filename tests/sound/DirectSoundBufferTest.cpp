// The sound output layer on its own: buffer formats, cursors, status, and
// volume, pan and frequency as the device mixes them.
#include "platform/audio/DirectSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Runs the DirectSound layer against a manual device of 48000 Hz with a 64-frame period, so that
// cursors and output can be checked to the exact frame. The device mode has to be chosen before
// the sound object is created. Tests then fill buffers through Lock and Unlock, start them and
// pump the device, which moves the play cursors and yields the mixed stereo samples. Buffers in
// the shared list are released in TearDown, ahead of the object that made them, and the manual
// device is switched off last. The lifetime test at the end does the same steps by hand, without
// the fixture.
class DirectSoundLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::UseManualSoundDevice(48000, 64);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
  }
  void TearDown() override {
    for (IDirectSoundBuffer8* b : buffers) b->Release();
    ds->Release();
    plat::UseManualSoundDevice(0, 0);
  }
  WAVEFORMATEX Format(int channels, int bits, int rate) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<WORD>(channels);
    f.wBitsPerSample = static_cast<WORD>(bits);
    f.nSamplesPerSec = static_cast<DWORD>(rate);
    // Bytes per frame, from which the byte rate follows: 2 channels of 16 bits give 4, and at
    // 48000 Hz 192000 bytes a second.
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    return f;
  }
  // A mono 16-bit buffer filled with a constant.
  IDirectSoundBuffer8* Constant(std::int16_t value, int frames, int rate = 48000,
                                DWORD flags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY) {
    WAVEFORMATEX f = Format(1, 16, rate);
    // The size is in bytes, two for each mono 16-bit frame. The default flags enable the volume,
    // pan and frequency setters; a test passes 0 to see them refused.
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), flags, static_cast<DWORD>(frames * 2), 0, &f};
    IDirectSoundBuffer8* b = nullptr;
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    void* p1;
    void* p2;
    DWORD n1, n2;
    // With DSBLOCK_ENTIREBUFFER the byte count of 0 is ignored. Starting at offset 0, the whole
    // buffer comes back as the first region, so filling p1 alone is enough.
    EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    for (DWORD i = 0; i < n1 / 2; ++i) static_cast<std::int16_t*>(p1)[i] = value;
    b->Unlock(p1, n1, p2, n2);
    // TearDown releases everything in this list, so a test must not release a buffer it got from
    // here.
    buffers.push_back(b);
    return b;
  }
  std::vector<std::int16_t> Pump(int frames) {
    // Frames are interleaved: frame k has its left sample at 2 * k and its right one at 2 * k + 1.
    std::vector<std::int16_t> out(static_cast<std::size_t>(2 * frames));
    EXPECT_TRUE(plat::PumpSoundDevice(frames, out.data()));
    return out;
  }
  IDirectSound8* ds = nullptr;
  std::vector<IDirectSoundBuffer8*> buffers;
};

TEST_F(DirectSoundLayer, CapsReportTheDeviceRate) {
  DSCAPS caps{};
  caps.dwSize = sizeof caps;
  ASSERT_EQ(ds->GetCaps(&caps), DS_OK);
  EXPECT_EQ(caps.dwMaxSecondarySampleRate, 48000u);
  EXPECT_EQ(caps.dwFlags & DSCAPS_EMULDRIVER, 0u);
}

TEST_F(DirectSoundLayer, BufferFormatsOutsideWhatTheGameUsesAreRefused) {
  WAVEFORMATEXTENSIBLE quad{};
  quad.Format = Format(4, 16, 48000);
  quad.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  quad.Format.cbSize = 22;
  quad.Samples.wValidBitsPerSample = 16;
  quad.dwChannelMask = 0x33;
  quad.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  WAVEFORMATEXTENSIBLE quadFloat = quad;
  // A copy of the accepted format that differs only in its sub-format, so nothing else can be the
  // cause of the refusal.
  quadFloat.SubFormat.Data1 = 3;
  WAVEFORMATEX f24 = Format(1, 24, 48000), f3 = Format(3, 16, 48000), badAlign = Format(2, 16, 48000),
               slow = Format(1, 16, 50), tag = Format(1, 16, 48000), mono = Format(1, 16, 48000);
  // Two 16-bit channels need 4 bytes a frame; 2 contradicts the other fields.
  badAlign.nBlockAlign = 2;
  tag.wFormatTag = 3;
  struct Case {
    const char* what;
    WAVEFORMATEX* format;
    DWORD bytes;
    bool ok;
  } cases[] = {
      {"4-channel extensible", &quad.Format, 32768 * 8, true},
      {"float sub-format", &quadFloat.Format, 4096, false},
      {"24 bits", &f24, 4096, false},
      {"3 channels", &f3, 4096, false},
      {"block size not channels x bytes", &badAlign, 4096, false},
      {"rate below the minimum", &slow, 4096, false},
      {"format tag", &tag, 4096, false},
      {"no format", nullptr, 4096, false},
      {"size 0", &mono, 0, false},
      {"less than one frame", &quad.Format, 6, false},
  };
  for (const Case& c : cases) {
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), 0, c.bytes, 0, c.format};
    IDirectSoundBuffer8* b = nullptr;
    // A refusal must both return a failure code and leave the pointer null. The last case asks for
    // 6 bytes where one 4-channel 16-bit frame takes 8.
    EXPECT_EQ(SUCCEEDED(ds->CreateSoundBuffer(&d, &b, nullptr)), c.ok) << c.what;
    EXPECT_EQ(b != nullptr, c.ok) << c.what;
    if (b) b->Release();
  }
}

TEST_F(DirectSoundLayer, OneShotStopsAtItsEndLoopReportsBothFlags) {
  IDirectSoundBuffer8* once = Constant(1000, 100);
  // The opposite of the first buffer's value, so the sum is 0 while both play and -1000 once only
  // the loop is left.
  IDirectSoundBuffer8* loop = Constant(-1000, 100);
  once->Play(0, 0, 0);
  loop->Play(0, 0, DSBPLAY_LOOPING);
  DWORD status = 0, play = 0, write = 0;
  once->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING);
  loop->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  auto out = Pump(64);
  EXPECT_EQ(out[0], 0);  // both together
  once->GetCurrentPosition(&play, &write);
  EXPECT_EQ(play, 64u * 2);
  EXPECT_EQ(write, (64u + 64u) % 100 * 2);  // a period ahead, wrapped
  out = Pump(64);
  // This pump covers frames 64 to 127, so index 40 is frame 104, past the one-shot's end.
  EXPECT_EQ(out[2 * 40], -1000);  // the one-shot ended at frame 100
  once->GetStatus(&status);
  EXPECT_EQ(status, 0u);
  once->GetCurrentPosition(&play, nullptr);
  // A one-shot that has run out goes back to the start rather than resting at its end.
  EXPECT_EQ(play, 0u);
  loop->GetCurrentPosition(&play, nullptr);
  // 128 frames played over a 100-frame loop leave the cursor at frame 28, byte 56.
  EXPECT_EQ(play, 28u * 2);
}

// A stereo 16-bit buffer at the device's rate (the game's output buffer)
// plays frame for frame, its channels apart, across its end when looping and
// to its end once; sums past the 16-bit range clip.
TEST_F(DirectSoundLayer, StereoBufferAtTheDeviceRatePlaysFrameForFrame) {
  struct Case {
    const char* name;
    bool loop;
    LONG pan;
    std::int16_t under;  // a mono buffer below it, 0 for none
  } cases[] = {
      {"looping", true, 0, 0},
      {"once", false, 0, 0},
      {"panned right", true, 10000, 0},
      {"clipped by a loud buffer below", true, 0, 30000},
  };
  for (const Case& c : cases) {
    WAVEFORMATEX f = Format(2, 16, 48000);
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLPAN, 100 * 4, 0, &f};
    IDirectSoundBuffer8* b = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    buffers.push_back(b);
    void* p1;
    void* p2;
    DWORD n1, n2;
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    auto* frames = static_cast<std::int16_t*>(p1);
    for (int i = 0; i < 100; ++i) {
      frames[2 * i] = static_cast<std::int16_t>(300 * i);
      // The channels differ in slope and sign, so swapped or blended channels show up. The -7
      // keeps the right channel's frame 0 from looking like silence.
      frames[2 * i + 1] = static_cast<std::int16_t>(-200 * i - 7);
    }
    b->Unlock(p1, n1, p2, n2);
    ASSERT_EQ(b->SetPan(c.pan), DS_OK);
    IDirectSoundBuffer8* under = c.under ? Constant(c.under, 1000) : nullptr;
    if (under) under->Play(0, 0, DSBPLAY_LOOPING);
    b->Play(0, 0, c.loop ? DSBPLAY_LOOPING : 0);
    // 250 frames pass the end of the 100-frame buffer twice when looping, and run well beyond it
    // when played once.
    const std::vector<std::int16_t> out = Pump(250);
    for (int k = 0; k < 250; ++k) {
      const bool playing = c.loop || k < 100;
      int left = playing && c.pan <= 0 ? 300 * (k % 100) : 0;
      int right = playing ? -200 * (k % 100) - 7 : 0;
      // The expected sum is formed in int and then limited. Over 30000, the left channel reaches
      // 32700 at frame 9 and would be 33000 at frame 10, so it stays at 32767 until the ramp
      // starts again.
      left = std::clamp(left + c.under, -32768, 32767);
      right = std::clamp(right + c.under, -32768, 32767);
      ASSERT_EQ(out[static_cast<std::size_t>(2 * k)], left) << c.name << " frame " << k;
      ASSERT_EQ(out[static_cast<std::size_t>(2 * k + 1)], right) << c.name << " frame " << k;
    }
    DWORD status = 0, play = 0;
    b->GetStatus(&status);
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(status != 0, c.loop) << c.name;
    // Frame 250 % 100 = 50 at 4 bytes a frame, so byte 200.
    EXPECT_EQ(play, c.loop ? 50u * 4 : 0u) << c.name;
    // Both buffers live on until TearDown; a loop left running would be mixed into the next case.
    b->Stop();
    if (under) under->Stop();
  }
}

TEST_F(DirectSoundLayer, VolumePanAndFrequencyShapeTheMix) {
  IDirectSoundBuffer8* b = Constant(10000, 1000);
  b->Play(0, 0, DSBPLAY_LOOPING);
  struct Case {
    LONG volume, pan;
    // Volume and pan are in hundredths of a decibel: -602 is a factor of 10^(-6.02 / 20), about
    // 0.5, and -2000 is 0.1. A negative pan lowers only the right channel, a positive one only the
    // left.
    int left, right;
  } cases[] = {{0, 0, 10000, 10000},     {-602, 0, 5000, 5000}, {-10000, 0, 0, 0},
               {0, 10000, 0, 10000},     {0, -602, 10000, 5000}, {-2000, 0, 1000, 1000}};
  for (const Case& c : cases) {
    ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
    ASSERT_EQ(b->SetPan(c.pan), DS_OK);
    auto out = Pump(8);
    // Index 4 is the left sample of the third frame, so a new setting must be in full effect by
    // then. The tolerance of 2 absorbs rounding of the gains.
    EXPECT_NEAR(out[4], c.left, 2) << c.volume << " " << c.pan;
    EXPECT_NEAR(out[5], c.right, 2) << c.volume << " " << c.pan;
  }
  // Volume only attenuates, so 0 is its upper limit; pan ends at 10000 on either side.
  EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetPan(10001), DSERR_INVALIDPARAM);

  IDirectSoundBuffer8* plain = Constant(1, 10, 48000, 0);
  // Both values are valid in themselves, so the error can only come from the missing control
  // flags.
  EXPECT_EQ(plain->SetVolume(0), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(plain->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
}

TEST_F(DirectSoundLayer, HalfFrequencyAdvancesHalfAFramePerDeviceFrame) {
  WAVEFORMATEX f = Format(1, 16, 48000);
  DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLFREQUENCY, 200, 0, &f};
  IDirectSoundBuffer8* b = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
  buffers.push_back(b);
  void* p1;
  void* p2;
  DWORD n1, n2;
  ASSERT_EQ(b->Lock(0, 200, &p1, &n1, &p2, &n2, 0), DS_OK);
  for (int i = 0; i < 100; ++i) static_cast<std::int16_t*>(p1)[i] = static_cast<std::int16_t>(100 * i);
  b->Unlock(p1, n1, p2, n2);
  // 24000 against the device's 48000 gives a step of half a source frame.
  ASSERT_EQ(b->SetFrequency(24000), DS_OK);
  b->Play(0, 0, 0);
  auto out = Pump(6);
  // Odd output frames fall between two samples and are interpolated: frame 1 reads position 0.5,
  // (0 + 100) / 2 = 50.
  const int expect[6] = {0, 50, 100, 150, 200, 250};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[static_cast<std::size_t>(2 * i)], expect[i]);
  DWORD play = 0;
  b->GetCurrentPosition(&play, nullptr);
  // Six device frames at half a step are 3 source frames of 2 bytes.
  EXPECT_EQ(play, 3u * 2);
}

TEST_F(DirectSoundLayer, LockAcrossTheEndGivesTwoRegions) {
  IDirectSoundBuffer8* b = Constant(0, 100);
  void* p1;
  void* p2;
  DWORD n1, n2;
  // The buffer holds 200 bytes. 40 bytes from offset 180 give 20 up to the end and 20 more from
  // the start, the latter through p2.
  ASSERT_EQ(b->Lock(180, 40, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 20u);
  EXPECT_EQ(n2, 20u);
  EXPECT_NE(p2, nullptr);
  b->Unlock(p1, n1, p2, n2);
  // Offset 200 is already one past the last byte, and in the next call 201 bytes exceed the whole
  // buffer.
  EXPECT_EQ(b->Lock(200, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(0, 201, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
}

}  // namespace

namespace {

// The sound object can hold the last reference to what it shares with its
// buffers and the device: releasing it must give back that lock before the
// lock's memory goes (ThreadSanitizer reports the unlock of freed memory;
// see `make tsan`).
TEST(DirectSoundLifetime, ReleasingTheObjectAfterItsBuffersEndsCleanly) {
  plat::UseManualSoundDevice(48000, 64);
  for (int round = 0; round < 3; ++round) {
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    // Positional fields: tag, channels, rate, bytes per second, block size, bits, extra size. They
    // must agree: 48000 x 2 = 96000.
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 1, 48000, 96000, 2, 16, 0};
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME, 256, 0, &f};
    IDirectSoundBuffer8* b = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    // The buffer goes first, which leaves the sound object holding the last reference to the
    // shared state when it is released.
    EXPECT_EQ(b->Release(), 0u);
    EXPECT_EQ(ds->Release(), 0u);
    EXPECT_FALSE(plat::PumpSoundDevice(16, nullptr));  // the device is gone with the object
  }
  plat::UseManualSoundDevice(0, 0);
}

}  // namespace
