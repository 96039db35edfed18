// The race's synthesised samples and the radio phrases of the sample
// content: every file the race sound loads is written, mono, audible, and
// every phrase is spoken in both languages in under four seconds.
#include "race/RaceSoundContent.h"

#include "sound/SoundFiles.h"
#include "support/TempDir.h"
#include "vehicles/SampleCarData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// Turns the race's Windows-style names into paths for the temporary folder:
// "Sounds\radio_46_d.wav" becomes "Sounds/radio_46_d.wav". The name is a copy, so the caller's
// string stays as it was.
std::string Relative(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

struct Parsed {
  int channels = 0;
  WaveSamples wave;
  int peak = 0;
  double seconds = 0;
};

// A failed parse is only recorded, with the parser's reason, and the function goes on. Peak and
// seconds start at 0, so a file that yields no samples also fails the callers' lower bounds.
Parsed ParseFile(const std::string& bytes) {
  Parsed p;
  std::string why;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  EXPECT_TRUE(ParseSampleWave(data, bytes.size(), p.wave, why)) << why;
  // The channel count is read straight from the header, low byte first, at offset 22, where it
  // stands when the fmt chunk comes first. Shorter input leaves it 0, which fails the mono check.
  if (bytes.size() > 24) p.channels = data[22] | (data[23] << 8);
  if (p.wave.bits == 16 && p.wave.data)
    for (std::int32_t i = 0; i < p.wave.count; ++i) {
      // Joins the low and high byte; the cast restores the sign, so 0x00 0x80 gives -32768. The
      // magnitude is taken as an int because 32768 does not fit in 16 bits.
      const auto v = static_cast<std::int16_t>(p.wave.data[2 * i] | (p.wave.data[2 * i + 1] << 8));
      p.peak = std::max(p.peak, std::abs(static_cast<int>(v)));
    }
  if (p.wave.rate > 0) p.seconds = static_cast<double>(p.wave.count) / p.wave.rate;
  return p;
}

class RaceSoundContent : public ::testing::Test {
 protected:
  // The samples are written once for the whole suite, and the tests only read them. The result is
  // kept in written_, which each test asserts before it opens a file.
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir();
    written_ = WriteRaceSoundSamples(dir_->Path());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static testsupport::TempDir* dir_;
  static bool written_;
};
testsupport::TempDir* RaceSoundContent::dir_ = nullptr;
bool RaceSoundContent::written_ = false;

TEST_F(RaceSoundContent, EveryPhraseIsSpokenInBothLanguages) {
  ASSERT_TRUE(written_);
  for (int k = 0; k < kSpeechPhraseTextCount; ++k)
    for (char letter : {'d', 'e'}) {
      const std::string name = Relative(SpeechPhraseFile(k, letter));
      SCOPED_TRACE(name);
      const Parsed p = ParseFile(dir_->Read(name));
      EXPECT_EQ(p.channels, 1);
      EXPECT_EQ(p.wave.bits, 16);
      EXPECT_GT(p.peak, 4000) << "audible";
      EXPECT_GT(p.seconds, 0.2);
      EXPECT_LT(p.seconds, 4.0);
    }
  // Files 47 and up are numbered from 77, as the race loads them.
  EXPECT_EQ(SpeechPhraseFile(46, 'd'), "Sounds\\radio_46_d.wav");
  // The first number after the jump: 47 + 30 = 77, while 46 above is still unshifted.
  EXPECT_EQ(SpeechPhraseFile(47, 'e'), "Sounds\\radio_77_e.wav");
  EXPECT_EQ(SpeechPhraseFile(55, 'e'), "Sounds\\radio_85_e.wav");
}

TEST_F(RaceSoundContent, TheTwoLanguagesSoundDifferent) {
  ASSERT_TRUE(written_);
  // Compares the files byte for byte, so identical contents fail, even two empty ones.
  EXPECT_NE(dir_->Read(Relative(SpeechPhraseFile(2, 'd'))), dir_->Read(Relative(SpeechPhraseFile(2, 'e'))));
}

TEST_F(RaceSoundContent, EverySynthesisedSampleAndHornIsWritten) {
  ASSERT_TRUE(written_);
  for (int i = 0; i < kRaceSampleFileCount; ++i) {
    SCOPED_TRACE(kRaceSampleFiles[i]);
    const Parsed p = ParseFile(dir_->Read(Relative(kRaceSampleFiles[i])));
    EXPECT_EQ(p.channels, 1);
    EXPECT_GT(p.peak, 2000) << "audible";
    // A peak of 32767 would mean that the wave touches full scale, so the bound is strict.
    EXPECT_LT(p.peak, 32767) << "not clipped";
    EXPECT_GT(p.wave.count, 1000);
  }
  for (const SampleCarSpec& car : kSampleCars) {
    SCOPED_TRACE(car.Folder);
    const Parsed p = ParseFile(dir_->Read(std::string("Autos/") + car.Folder + "/Hupe.wav"));
    EXPECT_GT(p.peak, 2000);
  }
  // The index just past the last sample must give an empty result.
  EXPECT_TRUE(SynthesiseRaceSample(kRaceSampleFileCount).empty());
}

}  // namespace
