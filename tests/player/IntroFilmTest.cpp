// The intro film and the main menu's background as makecontent films them
// from the sample world: the game's own video reader plays the film (both
// files the game plays), every picture shows the world (sky above, road and
// meadow below, detail, no test pattern) and the camera moves; the menu
// background reads as a picture of the same world. Pictures:
// build/test/pictures/frontend-intro-frame.tga, frontend-intro-frames.tga
// (six moments of the flight) and frontend-menu-background.tga.
#include "race/WorldPictures.h"

#include "graphics/TgaFile.h"
#include "platform/media/MediaWriter.h"
#include "platform/media/VideoDecoder.h"
#include "support/SampleContent.h"
#include "support/Pictures.h"
#include "support/Spawn.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Stats {
  double r = 0, g = 0, b = 0, luma = 0, lumaDeviation = 0;
};

// The mean colour and the spread of the brightness of rows y0..y1.
Stats RowStats(const std::vector<std::uint32_t>& px, int width, int y0, int y1) {
  Stats s;
  double sum2 = 0;
  long n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = px[static_cast<std::size_t>(y) * width + x];
      const double r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      const double l = 0.299 * r + 0.587 * g + 0.114 * b;
      s.r += r;
      s.g += g;
      s.b += b;
      s.luma += l;
      sum2 += l * l;
      ++n;
    }
  s.r /= n;
  s.g /= n;
  s.b /= n;
  s.luma /= n;
  s.lumaDeviation = std::sqrt(std::max(0.0, sum2 / n - s.luma * s.luma));
  return s;
}

// A view of the sample world: a blue sky over the top rows, the ground (the
// green meadow and grey road, not blue) over the bottom rows, and detail in
// the picture as a whole.
void ExpectWorld(const std::vector<std::uint32_t>& px, int width, int height, const std::string& what) {
  SCOPED_TRACE(what);
  const Stats sky = RowStats(px, width, 0, height / 8);
  const Stats ground = RowStats(px, width, height * 5 / 8, height);
  const Stats all = RowStats(px, width, 0, height);
  EXPECT_GT(sky.b, sky.r + 30) << "a blue sky at the top";
  EXPECT_GT(sky.luma, 80);
  EXPECT_LT(ground.b - ground.r, 20) << "grey road and green meadow below, not sky";
  EXPECT_GT(sky.b - sky.r, ground.b - ground.r + 40);
  EXPECT_GT(all.lumaDeviation, 12) << "a picture with detail";
}

std::vector<std::uint32_t> Words(const std::vector<std::uint8_t>& bgra) {
  std::vector<std::uint32_t> px(bgra.size() / 4);
  for (std::size_t i = 0; i < px.size(); ++i)
    px[i] = 0xFF000000u | bgra[4 * i + 2] << 16 | bgra[4 * i + 1] << 8 | bgra[4 * i];
  return px;
}

double MeanDifference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    for (int c = 0; c < 3; ++c) sum += std::abs(static_cast<int>((a[i] >> (8 * c)) & 255) - static_cast<int>((b[i] >> (8 * c)) & 255));
  return a.empty() ? 0 : sum / (3.0 * a.size());
}

class IntroFilm : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir;
    made_ = testsupport::MakeSampleContent(dir_->Path(), {"--no-demo-replays"}, 300000);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(made_) << "makecontent failed"; }
  static std::string Path(const char* file) { return dir_->Path() + "/" + file; }

  static testsupport::TempDir* dir_;
  static bool made_;
};
testsupport::TempDir* IntroFilm::dir_ = nullptr;
bool IntroFilm::made_ = false;

TEST_F(IntroFilm, BothFilmsAreAFlightThroughTheSampleWorld) {
  constexpr int kW = content::kIntroFilmWidth, kH = content::kIntroFilmHeight;
  for (const char* file : {content::kIntroFilmFile, content::kIntroVideoFile}) {
    SCOPED_TRACE(file);
    plat::media::VideoDecoder video;
    ASSERT_TRUE(video.Open(Path(file))) << video.Error();
    EXPECT_EQ(video.Width(), kW);
    EXPECT_EQ(video.Height(), kH);
    EXPECT_NEAR(video.FrameRate(), content::kIntroFilmFps, 0.01);
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(kW) * kH * 4);
    std::vector<std::vector<std::uint32_t>> shown;
    int frames = 0, patterns = 0;
    while (video.ReadFrame()) {
      ASSERT_TRUE(video.CopyFrame(bgra.data(), kW * 4, kW, kH, bgra.size()));
      if (plat::media::ReadTestVideoFrameNumber(bgra.data(), kW * 4, kW, kH) >= 0) ++patterns;
      if (frames % 50 == 0) shown.push_back(Words(bgra));
      ++frames;
    }
    EXPECT_FALSE(video.Failed());
    EXPECT_EQ(frames, content::kIntroFilmFrames) << "ten seconds";
    EXPECT_EQ(patterns, 0) << "no test pattern left";
    ASSERT_EQ(shown.size(), 5u);
    for (std::size_t i = 0; i < shown.size(); ++i) ExpectWorld(shown[i], kW, kH, "frame " + std::to_string(50 * i));
    // The camera flies: pictures a second apart differ clearly.
    for (std::size_t i = 1; i < shown.size(); ++i)
      EXPECT_GT(MeanDifference(shown[i - 1], shown[i]), 8.0) << "frames " << 50 * (i - 1) << " and " << 50 * i;
    if (std::string(file) == content::kIntroFilmFile) {
      testsupport::SavePicture("frontend-intro-frame", kW, kH, shown[2]);
      // Five moments of the flight side by side, a second apart.
      std::vector<std::uint32_t> sheet(static_cast<std::size_t>(kW) * 5 * kH);
      for (std::size_t i = 0; i < shown.size(); ++i)
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < kW; ++x)
            sheet[static_cast<std::size_t>(y) * kW * 5 + i * kW + x] = shown[i][static_cast<std::size_t>(y) * kW + x];
      testsupport::SavePicture("frontend-intro-frames", kW * 5, kH, sheet);
    }
  }
}

TEST_F(IntroFilm, TheMenuBackgroundIsAViewOfTheSampleWorld) {
  TgaImage picture;
  ASSERT_TRUE(LoadTgaFile(Path(content::kMenuBackgroundFile).c_str(), &picture));
  ASSERT_EQ(picture.Width, static_cast<std::uint32_t>(content::kMenuBackgroundWidth));
  ASSERT_EQ(picture.Height, static_cast<std::uint32_t>(content::kMenuBackgroundHeight));
  testsupport::SavePicture("frontend-menu-background", content::kMenuBackgroundWidth, content::kMenuBackgroundHeight,
                           picture.Pixels);
  ExpectWorld(picture.Pixels, content::kMenuBackgroundWidth, content::kMenuBackgroundHeight, "menu background");
}

// The stand-in that runs without the film keep is plain: the checks above
// tell it from the world.
TEST(IntroFilmChecks, TheStandInsFailTheWorldChecks) {
  testsupport::TempDir dir;
  ASSERT_TRUE(content::WriteMenuBackgroundStandIn(dir.Path()));
  TgaImage picture;
  ASSERT_TRUE(LoadTgaFile((dir.Path() + "/" + content::kMenuBackgroundFile).c_str(), &picture));
  const Stats sky = RowStats(picture.Pixels, content::kMenuBackgroundWidth, 0, content::kMenuBackgroundHeight / 8);
  const Stats all = RowStats(picture.Pixels, content::kMenuBackgroundWidth, 0, content::kMenuBackgroundHeight);
  EXPECT_LT(sky.luma, 80);
  EXPECT_LT(all.lumaDeviation, 12);
  std::vector<std::uint8_t> pattern(static_cast<std::size_t>(320) * 240 * 4);
  plat::media::DrawTestVideoFrame(pattern.data(), 320 * 4, 320, 240, 77);
  const Stats top = RowStats(Words(pattern), 320, 0, 30);
  EXPECT_FALSE(top.b > top.r + 30 && top.luma > 80) << "the pattern's band is no sky";
}

}  // namespace
