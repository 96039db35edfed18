// Sample slots, voices, their setters and the sound-event ring of the instant replay.
#include "SoundTestSupport.h"

#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

using namespace soundtest;

namespace {

// Checks the sound system through its global tables: LoadSample fills SampleSlotTable, StartVoice
// binds a VoiceTable entry to a slot, and setters change that entry. A start that qualifies is
// also written to SoundEventRing and marked, so later setters add to the same event until another
// start moves or clears the marker; ReplaySoundEvents starts voices from the ring. Many checks
// rely on a fresh Init and on slots and voices being handed out from index 0 upwards.
class SlotsAndVoices : public SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    Init();
    wave = File("Sounds/Beep.wav", MakeWave(1, 22050, 16, Samples16({100, 200, 300, 400})));
  }
  std::string wave;
};

TEST_F(SlotsAndVoices, SameWaveAndLoopKindSharesSlotOtherKindTakesAnother) {
  int a = LoadSample(wave.c_str(), 0);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(LoadSample("sounds/BEEP.wav", 0), a);  // names compare without regard to case
  EXPECT_EQ(LoadSample(wave.c_str(), 1), 1);
  EXPECT_EQ(SampleSlotsUsed, 2);
}

TEST_F(SlotsAndVoices, The257thDistinctLoadFailsAndKeepsTheFirst256) {
  // Each file holds its own index as sample value, so 255 in the last slot shows that the refused
  // load did not overwrite it.
  for (int i = 0; i < kSampleSlotCount; ++i) {
    std::string name = "w" + std::to_string(i) + ".wav";
    File(name, MakeWave(1, 22050, 16, Samples16({i, i})));
    ASSERT_EQ(LoadSample(name.c_str(), 0), i);
  }
  File("extra.wav", MakeWave(1, 22050, 16, Samples16({1})));
  EXPECT_EQ(LoadSample("extra.wav", 0), -1);
  EXPECT_EQ(SampleSlotsUsed, 256);
  EXPECT_STREQ(SampleSlotTable[255].name, "w255.wav");
  EXPECT_EQ(SampleSlotTable[255].data[0], 255);
}

TEST_F(SlotsAndVoices, LoopingWaveIsStoredAsWholeCopiesWithGuardEqualToFirstSample) {
  struct Case {
    // The copies fit 16384 / count + 1 in whole numbers: 10000 gives 1 + 1, 20000 gives 0 + 1, and
    // 1 gives 16384 + 1. The stored loop is thus longer than 16384 samples in each case.
    int count, copies;
  } cases[] = {{10000, 2}, {20000, 1}, {1, 16385}};
  for (const Case& c : cases) {
    std::vector<int> v(static_cast<std::size_t>(c.count));
    for (int i = 0; i < c.count; ++i) v[static_cast<std::size_t>(i)] = (i % 1000) + 7;
    std::string name = "loop" + std::to_string(c.count) + ".wav";
    File(name, MakeWave(1, 22050, 16, Samples16(v)));
    int slot = LoadSample(name.c_str(), 1);
    ASSERT_GE(slot, 0);
    const SampleSlot& s = SampleSlotTable[slot];
    EXPECT_EQ(s.count, c.count);
    EXPECT_EQ(s.loop, 1);
    const int total = c.count * c.copies;
    EXPECT_EQ(s.bytes, total * 2 + 2) << c.count;
    EXPECT_EQ(s.data[total - 1], v.back()) << c.count;
    EXPECT_EQ(s.data[total], 7) << c.count;  // guard = first sample
  }
}

TEST_F(SlotsAndVoices, OneShotGuardRepeatsLastSampleAndEightBitIsStoredSigned) {
  int slot = LoadSample(wave.c_str(), 0);
  EXPECT_EQ(SampleSlotTable[slot].data[4], 400);
  // An 8-bit WAV is unsigned around 0x80, so each stored byte is the file byte minus 128: 0xff
  // becomes 127 and 0x00 becomes -128. The explicit length keeps the zero byte from ending the
  // string.
  File("b8.wav", MakeWave(1, 11025, 8, std::string("\x80\xff\x00\x7f", 4)));
  int s8 = LoadSample("b8.wav", 0);
  ASSERT_GE(s8, 0);
  const auto* b = reinterpret_cast<const std::int8_t*>(SampleSlotTable[s8].data);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 127);
  EXPECT_EQ(b[2], -128);
  EXPECT_EQ(b[3], -1);
  EXPECT_EQ(b[4], -1);  // guard = last byte
  EXPECT_EQ(SampleSlotTable[s8].eightBit, 1);
  EXPECT_EQ(SampleSlotTable[s8].rate, 11025);
}

TEST_F(SlotsAndVoices, EngineLayerFileGetsGuardRecordAndIsNeverShared) {
  // Eight values over a count of 2 make four values per record. The 12 expected below are both
  // records and then the first one again as guard.
  File("Motoren/V8.csx", MakeCsx(2, {1, 2, 3, 4, 5, 6, 7, 8}));
  int a = LoadSample("V8", 2);
  int b = LoadSample("V8", 3);
  ASSERT_GE(a, 0);
  EXPECT_NE(a, b);
  const SampleSlot& s = SampleSlotTable[a];
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(s.rate, 22050);
  EXPECT_EQ(s.name[0], 0);
  const std::int16_t expect[12] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
  EXPECT_EQ(std::memcmp(s.data, expect, sizeof expect), 0);
}

TEST_F(SlotsAndVoices, StartVoiceRefusesBadSlotsAndThe49thVoice) {
  int slot = LoadSample(wave.c_str(), 0);
  EXPECT_EQ(StartVoice(256, 0, 1), -1);
  EXPECT_EQ(StartVoice(-1, 0, 1), -1);
  EXPECT_EQ(StartVoice(5, 0, 1), -1);  // empty slot
  for (int i = 0; i < kVoiceCount; ++i) ASSERT_EQ(StartVoice(slot, 1, 1), i);
  EXPECT_EQ(StartVoice(slot, 1, 1), -1);
  StopVoice(17);
  EXPECT_EQ(StartVoice(slot, 0, 1), 17);  // the first free entry
}

TEST_F(SlotsAndVoices, NewVoiceStartsSilentWithRatioAgainstTheOutputRate) {
  int slot = LoadSample(wave.c_str(), 0);
  int v = StartVoice(slot, kVoiceLoop | kVoice3D, 2);
  const Voice& voice = VoiceTable[v];
  EXPECT_EQ(voice.active, 1);
  EXPECT_EQ(voice.changed, 1);
  EXPECT_EQ(voice.loop, 1);
  EXPECT_EQ(voice.is3D, 2);
  EXPECT_EQ(voice.volume, 0.0f);
  EXPECT_EQ(voice.radius, 2.0f);
  EXPECT_FLOAT_EQ(voice.pitchRatio, 22050.0f / 48000.0f);
  SetVoicePitch(v, 2.0f);
  EXPECT_FLOAT_EQ(voice.pitchRatio, 22050.0f * 2.0f / 48000.0f);
  SetVoiceRadius(v, 4.0f);
  // The setter stores 2.5 times its argument, while the initial 2.0 is stored unscaled.
  EXPECT_FLOAT_EQ(voice.radius, 10.0f);
  SetVoiceLayer(v, 7.0f);
  // Layer values are clamped to 0..2.9999 and kept in steps of 1/4096: 7 becomes 12287, just short
  // of 3 x 4096 = 12288.
  EXPECT_EQ(voice.layerTarget, static_cast<int>(2.9999f * 4096.0f));
  SetVoiceLayer(v, -1.0f);
  EXPECT_EQ(voice.layerTarget, 0);
}

TEST_F(SlotsAndVoices, PanSpeakerAndListenerOutOfRangeChangeNothing) {
  int v = StartVoice(LoadSample(wave.c_str(), 0), 0, 1);
  Voice& voice = VoiceTable[v];
  // StartVoice leaves this at 1; clearing it lets the refused calls below prove that they do not
  // set it.
  voice.changed = 0;
  SetVoiceSpeaker(v, 4);
  SetVoicePan(v, 2);
  SetVoiceListener(v, 5);
  SetVoiceListener(v, -1);
  EXPECT_EQ(voice.changed, 0);
  EXPECT_EQ(voice.panX, 0.0f);
  EXPECT_EQ(voice.listener, 0);

  struct Case {
    int corner;
    float x, y;
  } corners[] = {{0, -0.66f, 0.66f}, {1, 0.66f, 0.66f}, {2, -0.66f, -0.66f}, {3, 0.66f, -0.66f}};
  for (const Case& c : corners) {
    SetVoiceSpeaker(v, c.corner);
    EXPECT_EQ(voice.panX, c.x);
    EXPECT_EQ(voice.panY, c.y);
  }
  SetVoicePan(v, 1);
  EXPECT_EQ(voice.panX, 0.66f);
  EXPECT_EQ(voice.panY, 0.0f);
  EXPECT_EQ(voice.changed, 1);
}

TEST_F(SlotsAndVoices, OnlyOneShotPositionalStartsAreRecordedWhileARecordingIsOpen) {
  int slot = LoadSample(wave.c_str(), 0);
  RecordingOpen = true;
  RecorderClock = 1.5f;
  // The first row is recorded; every other row differs from it in one value, so each zero points
  // to one condition.
  struct Case {
    int flags, kind;
    std::uint8_t replay;
    bool open;
    int events;
  } cases[] = {{0, 2, 0, true, 1}, {1, 2, 0, true, 0}, {0, 1, 0, true, 0},
               {0, 2, 1, true, 0}, {0, 2, 0, false, 0}, {2, 2, 0, true, 0}};
  for (const Case& c : cases) {
    ResetSoundEvents();
    ReplayMode = c.replay;
    RecordingOpen = c.open;
    int v = StartVoice(slot, c.flags, c.kind);
    ASSERT_GE(v, 0);
    EXPECT_EQ(SoundEventRing.count, c.events) << c.flags << " " << c.kind;
    EXPECT_EQ(SoundEventRing.markedVoice, c.events ? v : -1);
    StopVoice(v);
  }
}

TEST_F(SlotsAndVoices, SettersMergeIntoTheMarkedStartAndReplayRepeatsIt) {
  int slot = LoadSample(wave.c_str(), 0);
  RecordingOpen = true;
  RecorderClock = 2.0f;
  int v = StartVoice(slot, 0, 2);
  SetVoiceVolume(v, 0.7f);
  SetVoiceRadius(v, 3.0f);
  SetVoicePitch(v, 1.25f);
  SetVoicePosition(v, 1.0f, 2.0f, 3.0f);
  const SoundEvent& e = SoundEventRing.events[0];
  EXPECT_EQ(e.time, 2.0f);
  EXPECT_EQ(e.changeFlags, 15);
  EXPECT_EQ(e.radius, 3.0f);  // before the x2.5
  EXPECT_EQ(e.pitch, 1.25f);
  EXPECT_EQ(e.volume, 0.7f);
  EXPECT_EQ(e.z, 3.0f);
  int other = StartVoice(slot, 1, 1);  // unrecorded start clears the marker
  SetVoiceVolume(v, 0.1f);
  EXPECT_EQ(e.volume, 0.7f);
  // Both voices are freed so that the replayed start takes voice 0, which the checks below read.
  StopVoice(v);
  StopVoice(other);

  ReplayMode = 1;
  ReplaySoundEvents(2.5f, 3.0f);  // outside the interval
  EXPECT_FALSE(IsVoiceActive(0));
  ReplaySoundEvents(1.0f, 2.5f);
  ASSERT_TRUE(IsVoiceActive(0));
  EXPECT_EQ(VoiceTable[0].kind, 2);
  // The event keeps the raw 3.0 and replay scales it once; a stored 7.5 would come out as 18.75.
  EXPECT_FLOAT_EQ(VoiceTable[0].radius, 7.5f);
  EXPECT_FLOAT_EQ(VoiceTable[0].volume, 0.7f);
  EXPECT_FLOAT_EQ(VoiceTable[0].pitchRatio, 22050.0f * 1.25f / 48000.0f);
  EXPECT_EQ(VoiceTable[0].y, 2.0f);
}

TEST_F(SlotsAndVoices, RingHolds2048EventsAndSkipDropsOlderOnes) {
  int slot = LoadSample(wave.c_str(), 0);
  RecordingOpen = true;
  for (int i = 0; i < kSoundEventCount + 1; ++i) {
    RecorderClock = static_cast<float>(i) * 0.01f;
    int v = StartVoice(slot, 0, 2);
    ASSERT_GE(v, 0);
    StopVoice(v);
    if (i == kSoundEventCount) {
      EXPECT_EQ(SoundEventRing.markedVoice, -1);  // the 2049th is not recorded
    }
  }
  EXPECT_EQ(SoundEventRing.count, kSoundEventCount);
  // The limit lies between 0.10 and 0.11, so float rounding of the times cannot change which 11
  // events go.
  SkipSoundEvents(0.105f);  // drops times 0.00 .. 0.10
  EXPECT_EQ(SoundEventRing.count, kSoundEventCount - 11);
  EXPECT_EQ(SoundEventRing.readIndex, 11);
  RecorderClock = 30.0f;
  int v = StartVoice(slot, 0, 2);
  StopVoice(v);
  // The next write position is (11 + 2037) modulo 2048 = 0.
  EXPECT_EQ(SoundEventRing.markedEvent, 0);  // wraps to the freed front
  ResetSoundSys();
  EXPECT_EQ(SoundEventRing.count, 0);
  EXPECT_EQ(SoundEventRing.markedEvent, -1);
}

TEST_F(SlotsAndVoices, ReloadWithoutPathFreesDataAndSilencesItsVoices) {
  int slot = LoadSample(wave.c_str(), 0);
  int v = StartVoice(slot, 1, 1);
  SetVoicePitch(v, 2.0f);
  // A null path unloads the sample but keeps the slot, which can be filled again below. The
  // voice's pointer must be cleared as well, or it would still point at freed memory.
  EXPECT_FALSE(ReloadSampleSlot(0, nullptr, slot));
  EXPECT_EQ(SampleSlotTable[slot].data, nullptr);
  EXPECT_EQ(VoiceTable[v].data, nullptr);
  EXPECT_EQ(StartVoice(slot, 0, 1), -1);

  File("other.wav", MakeWave(1, 44100, 16, Samples16({9, 9})));
  EXPECT_TRUE(ReloadSampleSlot(0, "other.wav", slot));
  EXPECT_EQ(VoiceTable[v].data, SampleSlotTable[slot].data);
  EXPECT_EQ(VoiceTable[v].count, 2);
  EXPECT_FLOAT_EQ(VoiceTable[v].pitchRatio, 44100.0f / 48000.0f);  // earlier pitch factor is lost
  EXPECT_FALSE(ReloadSampleSlot(0, "other.wav", slot + 1));  // not a used slot
}

TEST_F(SlotsAndVoices, StopVoiceIfSlotStopsOnlyThatSlotsVoice) {
  int a = LoadSample(wave.c_str(), 0);
  int b = LoadSample(wave.c_str(), 1);
  int v = StartVoice(a, 1, 1);
  // The slot argument protects a voice number that has since been reused: the stop applies only if
  // the voice still plays that slot.
  StopVoiceIfSlot(v, b);
  EXPECT_TRUE(IsVoiceActive(v));
  StopVoiceIfSlot(v, a);
  EXPECT_FALSE(IsVoiceActive(v));
  EXPECT_EQ(GetVoiceKind(v), 0);
}

// Volumes are hundredths of a decibel, 2000 x log10(gain), so 0.5 gives -602. Gains above 1 stay
// at 0; zero and negative ones get the floor of -10000.
TEST(SoundConversions, GainToVolumeDbAndFrequencyToPitch) {
  struct Case {
    float gain;
    int db;
  } cases[] = {{1.0f, 0}, {0.5f, -602}, {0.0f, -10000}, {2.0f, 0}, {0.25f, -1204}, {-1.0f, -10000}};
  for (const Case& c : cases) EXPECT_EQ(GainToVolumeDb(c.gain), c.db) << c.gain;
  EXPECT_EQ(FrequencyToPitch(48000.0f), 0);
  // Pitch has 4096 steps per octave relative to 48000 Hz, so half the rate is -4096. Both ends are
  // limited, which also covers a frequency of 0, where the logarithm has no value.
  EXPECT_EQ(FrequencyToPitch(24000.0f), -4096);
  EXPECT_EQ(FrequencyToPitch(1e9f), 8191);
  EXPECT_EQ(FrequencyToPitch(0.0f), -32767);
}

TEST(SoundConversions, UpsampleInsertsCubicMidpoints) {
  std::int16_t d[8] = {0, 1600, 3200, 4800};
  // Doubling works in place, so four samples need an array of eight; sample n moves to index 2n.
  UpsampleSamples(d, 4, 1);
  // Between 1600 and 3200 (with 0 before, 4800 after): (9 x 4800 - 0 - 4800 + 8) >> 4 = 2400.
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[2], 1600);
  EXPECT_EQ(d[3], 2400);
  EXPECT_EQ(d[4], 3200);
}

TEST(SoundConversions, ResampleNormalizedStretchesCentresAndScalesOneChannel) {
  const std::int16_t in[2] = {900, 1100};  // centre 1000, range 200
  std::int16_t out[12] = {};
  for (std::int16_t& v : out) v = 77;
  // The three output points fall on 900, 1000 and 1100. Less the centre they are -100, 0 and 100,
  // and at 50 percent 100 becomes 16383. Results go to every fourth value.
  ResampleNormalized(in, 2, out, 3, 50);
  EXPECT_EQ(out[0], -16383);  // half of full scale, peak to peak
  EXPECT_EQ(out[4], 0);
  EXPECT_EQ(out[8], 16383);
  EXPECT_EQ(out[1], 77);  // the other three channels stay
  EXPECT_EQ(out[9], 77);
}

TEST_F(SlotsAndVoices, SecondSetUpFreesTheLoadedSamples) {
#if defined(__SANITIZE_ADDRESS__)
  const int slot = LoadSample(wave.c_str(), 0);
  ASSERT_GE(slot, 0);
  // The address is kept because Init clears the slot's pointer. Afterwards it is only passed to
  // the poison query, never read.
  const std::int16_t* data = SampleSlotTable[slot].data;
  ASSERT_NE(data, nullptr);
  EXPECT_FALSE(__asan_address_is_poisoned(data));
  Init();
  EXPECT_EQ(SampleSlotTable[slot].data, nullptr);
  EXPECT_EQ(SampleSlotsUsed, 0);
  // Freed memory is poisoned; a leaked block would not be.
  EXPECT_TRUE(__asan_address_is_poisoned(data));
#else
  GTEST_SKIP() << "needs AddressSanitizer to tell freed memory from leaked";
#endif
}

// Unlike SlotsAndVoices, this does not call Init in SetUp, so each test sets ConfigSettings and
// the device before its own SoundSysInit.
class DisabledSound : public SoundFixture {};

TEST_F(DisabledSound, EveryOperationIsInertWhileSoundIsDisabled) {
  ConfigSettings.SoundEnable = 0;
  EXPECT_TRUE(SoundSysInit());
  EXPECT_EQ(SoundSys.directSound, nullptr);
  File("a.wav", MakeWave(1, 22050, 16, Samples16({1, 2})));
  EXPECT_EQ(LoadSample("a.wav", 0), -1);
  EXPECT_EQ(StartVoice(0, 0, 1), -1);
  EXPECT_TRUE(RestartSoundOutput());
  SoundFrameUpdate();
  SetVoiceVolume(0, 1.0f);
  EXPECT_EQ(VoiceTable[0].volume, 0.0f);
}

TEST_F(DisabledSound, DummyDriverCountsAsNoSoundAndClearsSoundEnable) {
  // Zeros take away the manual device from SetUp, so that SDL_AUDIODRIVER decides.
  plat::UseManualSoundDevice(0, 0);
  const char* old = std::getenv("SDL_AUDIODRIVER");
  // Copied because setenv may invalidate the pointer from getenv; afterwards old is tested only
  // for null.
  const std::string saved = old ? old : "";
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ConfigSettings.SoundEnable = 1;
  EXPECT_FALSE(SoundSysInit());
  // Restored for tests that follow in this process. The EXPECT above does not return, so this runs
  // even when it fails.
  if (old)
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
  else
    unsetenv("SDL_AUDIODRIVER");
  EXPECT_EQ(ConfigSettings.SoundEnable, 0);
  EXPECT_EQ(SoundSys.directSound, nullptr);
  EXPECT_EQ(SoundSys.outputBuffer, nullptr);
}

TEST_F(DisabledSound, RatesBelow22050AreRefusedAndHighRatesLowered) {
  plat::UseManualSoundDevice(16000, 256);
  ConfigSettings.SoundEnable = 1;
  ConfigSettings.SampleRate = 48000;
  EXPECT_FALSE(SoundSysInit());
  EXPECT_EQ(ConfigSettings.SoundEnable, 0);

  plat::UseManualSoundDevice(44100, 256);
  // The refused start cleared SoundEnable, so it has to be set again before the next attempt.
  ConfigSettings.SoundEnable = 1;
  ConfigSettings.SampleRate = 48000;
  EXPECT_TRUE(SoundSysInit());
  EXPECT_EQ(ConfigSettings.SampleRate, 44100);
  EXPECT_EQ(SoundSys.outputRate, 44100);
}

}  // namespace
