// The WAV and engine-layer readers on damaged and unusual files: every bad
// file is refused without reading past its end or keeping memory.
#include "SoundTestSupport.h"

#include "sound/CKAVSoundSystem.h"

using namespace soundtest;

namespace {

// Feeds hand-built files to three loaders: LoadSample() for WAV samples, LoadSample() with kind 4
// for engine layers, and CKAVSoundSystem::LoadWave() for the front end. Header44() builds a
// 44-byte WAV header whose last chunk may claim a size that the bytes after it do not have. Each
// table pairs a file's bytes with whether it must load, and the tests then check that refused
// files leave no slot or entry behind.
std::string Header44(int tag, int channels, int bits, const std::string& chunkTag, std::uint32_t chunkSize) {
  // The RIFF size is a fixed 100 whatever follows. The accepted file with 3 data bytes would
  // really need 44 + 3 - 8 = 39, so the sample loader must not insist on that field.
  return "RIFF" + Le32(100) + "WAVE" + "fmt " + Le32(16) + Le16(static_cast<unsigned>(tag)) +
         Le16(static_cast<unsigned>(channels)) + Le32(22050) + Le32(44100) + Le16(2) +
         Le16(static_cast<unsigned>(bits)) + chunkTag + Le32(chunkSize);
}

class DamagedFiles : public SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    Init();
  }
};

TEST_F(DamagedFiles, SampleLoaderRefusesBadWavesAndAcceptsUnusualGoodOnes) {
  const std::string good = Samples16({1, 2, 3});
  // The sizes near 4 GB aim at 32-bit sums: 0xfffffff0 + 44 wraps to 28, which would seem to fit
  // into the 50-byte file. The short header is 43 bytes, one less than the smallest complete one.
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"canonical", MakeWave(1, 22050, 16, good), true},
      {"a chunk before data is skipped", MakeWave(1, 22050, 16, good, "LIST" + Le32(4) + "abcd"), true},
      {"odd 16-bit size drops the half sample", Header44(1, 1, 16, "data", 3) + "abc", true},
      {"empty file", "", false},
      {"short header", MakeWave(1, 22050, 16, good).substr(0, 43), false},
      {"stereo", MakeWave(2, 22050, 16, good), false},
      {"24 bits", MakeWave(1, 22050, 24, good), false},
      {"not PCM", MakeWave(1, 22050, 16, good, "", 3), false},
      {"format chunk of 18 bytes", "RIFF" + Le32(60) + "WAVE" + "fmt " + Le32(18) + std::string(18, '\1') +
                                       "data" + Le32(2) + "ab", false},
      {"empty data chunk", MakeWave(1, 22050, 16, ""), false},
      {"sampling rate 0", MakeWave(1, 0, 16, good), false},
      {"one byte of 16-bit data", Header44(1, 1, 16, "data", 1) + "a", false},
      {"data chunk longer than the file", Header44(1, 1, 16, "data", 1000) + good, false},
      {"data size near 4 GB", Header44(1, 1, 16, "data", 0xfffffff0u) + good, false},
      {"no data chunk", Header44(1, 1, 16, "LIST", 2) + "ab", false},
      {"chunk size past the end", Header44(1, 1, 16, "LIST", 0xffffffffu) + good, false},
      {"truncated next chunk header", Header44(1, 1, 16, "LIST", 2) + "ab" + "dat", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "bad" + std::to_string(n++) + ".wav";
    File(name, c.bytes);
    const int used = SampleSlotsUsed;
    // n has already been raised, so the kinds alternate starting with 1: the first file loads as
    // looping, the second with kind 0.
    int slot = LoadSample(name.c_str(), n % 2);
    EXPECT_EQ(slot >= 0, c.ok) << c.what;
    if (!c.ok) {
      EXPECT_EQ(SampleSlotsUsed, used) << c.what;
      // The old count is the index of the slot a success would have filled, so a buffer left there
      // by a refused file would show up.
      EXPECT_EQ(SampleSlotTable[used].data, nullptr) << c.what;
    }
  }
  EXPECT_EQ(LoadSample("missing.wav", 0), -1);
}

TEST_F(DamagedFiles, OddSizedLoopingWaveKeepsItsCopiesAligned) {
  // Five data bytes are two samples and a stray byte. If that byte counted, each further copy in
  // the loop buffer would start shifted by one byte.
  File("odd.wav", Header44(1, 1, 16, "data", 5) + Samples16({10, 20}) + "x");
  int slot = LoadSample("odd.wav", 1);
  ASSERT_GE(slot, 0);
  const SampleSlot& s = SampleSlotTable[slot];
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(s.data[2], 10);
  EXPECT_EQ(s.data[3], 20);
  // Index 16386 lies just behind the last copy and repeats the first sample, so a read one past
  // the end continues the loop.
  EXPECT_EQ(s.data[8193 * 2], 10);  // guard after 8193 copies
}

TEST_F(DamagedFiles, EngineLayerReaderRefusesBadFiles) {
  struct Case {
    // A record is four values, so a count of 2 needs eight and seven are too few. The count must
    // be checked before it is multiplied: 0x7fffffff * 4 wraps in 32 bits to -4, which a plain
    // size comparison would let through, as it would a negative count.
    const char* what;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"one record", MakeCsx(1, {1, 2, 3, 4}), true},
      {"trailing bytes are ignored", MakeCsx(1, {1, 2, 3, 4, 5}), true},
      {"empty file", "", false},
      {"short header", Le32(1) + std::string(8, '\0'), false},
      {"no records", MakeCsx(0, {}), false},
      {"negative count", MakeCsx(-3, {1, 2, 3, 4}), false},
      {"short body", MakeCsx(2, {1, 2, 3, 4, 5, 6, 7}), false},
      {"huge count", MakeCsx(0x7fffffff, {1, 2, 3, 4}), false},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "e" + std::to_string(n++);
    File("Motoren/" + name + ".csx", c.bytes);
    // Kind 4 takes the bare name; the loader itself adds the folder Motoren and the ending .csx.
    EXPECT_EQ(LoadSample(name.c_str(), 4) >= 0, c.ok) << c.what;
  }
  EXPECT_EQ(LoadSample("nothere", 4), -1);
}

TEST_F(DamagedFiles, FrontEndLoaderWantsDataRightAfterTheFormatChunk) {
  CKAVSoundSystem fe;
  ASSERT_EQ(fe.Init(nullptr), 1);
  const std::string pcm = Samples16({1, 2, 3, 4});
  struct Case {
    // The rules differ from the sample loader's: stereo is accepted here, but a LIST chunk before
    // the data, which LoadSample() skips, is refused.
    const char* what;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"canonical stereo", MakeWave(2, 22050, 16, pcm), true},
      {"a chunk between format and data", MakeWave(1, 22050, 16, pcm, "LIST" + Le32(4) + "abcd"), false},
      {"no RIFF tag", "RIFX" + MakeWave(1, 22050, 16, pcm).substr(4), false},
      {"no WAVE tag", MakeWave(1, 22050, 16, pcm).replace(8, 4, "AVI "), false},
      {"format chunk of 18 bytes", "RIFF" + Le32(60) + "WAVE" + "fmt " + Le32(18) + std::string(18, '\1') +
                                       "data" + Le32(2) + "ab", false},
      {"data chunk longer than the file", Header44(1, 1, 16, "data", 400) + pcm, false},
      {"empty data chunk", MakeWave(1, 22050, 16, ""), false},
      {"short file", MakeWave(1, 22050, 16, pcm).substr(0, 30), false},
      {"zero channels", MakeWave(0, 22050, 16, pcm), false},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "fe" + std::to_string(n++) + ".wav";
    File(name, c.bytes);
    // LoadWave() reports failure as 0, not as -1 like LoadSample().
    EXPECT_EQ(fe.LoadWave(name.c_str()) != 0, c.ok) << c.what;
  }
  EXPECT_EQ(fe.LoadWave("missing.wav"), 0);
  // Ids start at 1 and the first case alone loads, so 2 is the next free one after eight refused
  // files and a missing one.
  EXPECT_EQ(fe.GetFreeId(), 2);  // failures leave no entry
}

}  // namespace
