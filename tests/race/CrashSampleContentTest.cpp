// The synthesised crash and explosion samples: every file the race loads is
// written, parses as a 16-bit WAV and is neither silent nor clipped flat.
#include "race/CrashSampleContent.h"

#include "race/state/CrashSamples.h"
#include "sound/SoundFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

TEST(CrashSampleContent, EveryCrashSampleIsWrittenAndPlayable) {
  testsupport::TempDir dir;
  ASSERT_TRUE(WriteCrashSamples(dir.Path()));
  for (int i = 0; i < kCrashSampleFileCount; ++i) {
    std::string rel = kCrashSampleFiles[i];
    std::replace(rel.begin(), rel.end(), '\\', '/');
    SCOPED_TRACE(rel);
    const std::string bytes = dir.Read(rel);
    WaveSamples wave;
    std::string why;
    ASSERT_TRUE(ParseSampleWave(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), wave, why)) << why;
    EXPECT_EQ(wave.bits, 16);
    EXPECT_GT(wave.count, 4000);
    const std::vector<std::int16_t> s = SynthesiseCrashSample(i);
    int peak = 0;
    for (std::int16_t v : s) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_GT(peak, 3000) << "audible";
    EXPECT_LT(peak, 32767) << "not clipped";
    EXPECT_LT(std::abs(s.back()), 2000) << "fades out";
  }
  EXPECT_TRUE(SynthesiseCrashSample(kCrashSampleFileCount).empty());
}

}  // namespace
