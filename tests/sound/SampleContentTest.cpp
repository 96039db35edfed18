// The sample content that the content builder writes loads through both
// sound paths.
#include "SoundTestSupport.h"

#include "sound/CKAVSoundSystem.h"
#include "sound/SampleContent.h"

using namespace soundtest;

namespace {

// Has the content builder write its samples below the fixture's temporary directory, then loads
// them by two routes: slots filled by LoadSample, and a CKAVSoundSystem that hands out its own
// ids. Counts, rates and bit widths are compared with fixed numbers.
class SampleContent : public SoundFixture {};

TEST_F(SampleContent, WrittenSamplesLoadAsSamplesEngineLayersAndFrontEndSounds) {
  Init();
  ASSERT_TRUE(WriteSampleContent("Content"));
  struct Case {
    const char* path;
    int kind, count, rate, eightBit;
  } cases[] = {
      {"Content\\Sounds\\Tone440.wav", 1, 22050, 22050, 0},
      {"Content\\Sounds\\Tone1000_8.wav", 0, 11025, 22050, 1},
      {"Content\\Sounds\\Noise.wav", 1, 22050, 22050, 0},
  };
  for (const Case& c : cases) {
    int slot = LoadSample(c.path, c.kind);
    ASSERT_GE(slot, 0) << c.path;
    EXPECT_EQ(SampleSlotTable[slot].count, c.count) << c.path;
    EXPECT_EQ(SampleSlotTable[slot].rate, c.rate) << c.path;
    EXPECT_EQ(SampleSlotTable[slot].eightBit, c.eightBit) << c.path;
  }
  {
    // The engine layer is asked for by bare name, relative to Content. The block limits the
    // changed directory, because the front-end path below starts at Content again.
    testsupport::ScopedCwd inContent(dir->Path() + "/Content");
    int engine = LoadSample("Engine", 2);
    ASSERT_GE(engine, 0);
    EXPECT_EQ(SampleSlotTable[engine].count, 4096);
  }
  CKAVSoundSystem fe;
  ASSERT_EQ(fe.Init(nullptr), 1);
  int id = fe.LoadWave("Content/Sounds/Click.wav");
  EXPECT_EQ(id, 1);
  EXPECT_EQ(fe.GetBaseFrequency(id), 44100);
  fe.Shutdown(true);
}

}  // namespace
