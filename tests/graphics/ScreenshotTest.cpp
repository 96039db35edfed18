// Screenshots: the dated name, the windowed TGA with its exact header and
// bottom-up rows, the full-screen BMP, and nothing without the folder.
#include "TextureTestDevice.h"

#include "graphics/Screenshot.h"
#include "graphics/TgaFile.h"

#include <cstring>
#include <filesystem>

namespace {

class ScreenshotTest : public TextureDeviceTest {
 protected:
  void SetUp() override { ResetScreenshotCapture(); }
  void TearDown() override {
    ResetScreenshotCapture();
    TextureDeviceTest::TearDown();
  }
  // A frame with a red top half and a blue bottom half, presented.
  void PresentTwoColours(int w, int h) {
    BeginFrame();
    D3DRECT top{0, 0, w, h / 2}, bottom{0, h / 2, w, h};
    Dev()->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
    Dev()->Clear(1, &bottom, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    EndFrame();
  }
  std::uint32_t Le(const std::string& s, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)])) << (8 * i);
    return v;
  }
};

}  // namespace

TEST(ScreenshotNames, DatedNameInTheScreenShotsFolder) {
  SYSTEMTIME t{};
  t.wYear = 2007;
  t.wMonth = 3;
  t.wDay = 5;
  t.wHour = 9;
  t.wMinute = 4;
  t.wSecond = 2;
  EXPECT_EQ(ScreenshotName(t), "ScreenShots\\ScrShot_050307_090402.TGA");
}

TEST_F(ScreenshotTest, WindowedShotIsAnUncompressedTgaOfTheClientArea) {
  Start(false, 800, 600);
  std::filesystem::create_directory(std::filesystem::path(dir_.Path()) / "ScreenShots");
  PresentTwoColours(800, 600);
  char path[256] = "ScreenShots\\ScrShot_050307_090402.xyz";
  SaveScreenshot(path, sizeof path);
  EXPECT_STREQ(path, "ScreenShots\\ScrShot_050307_090402.TGA");
  const std::string file = dir_.Read("ScreenShots/ScrShot_050307_090402.TGA");
  ASSERT_EQ(file.size(), 18u + 800u * 600u * 4u);
  const unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0x03, 0x58, 0x02, 32, 0};
  EXPECT_EQ(std::memcmp(file.data(), header, 18), 0);
  // Rows from the bottom up: the file starts with the blue bottom row.
  EXPECT_EQ(Le(file, 18, 3), 0x0000FFu);
  EXPECT_EQ(Le(file, 18 + 599u * 800u * 4u, 3), 0xFF0000u);
  // Read back as any reader of the format does: the red top at the top.
  TgaImage image;
  ASSERT_TRUE(ParseTga(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), &image));
  EXPECT_EQ(image.Pixels[0] & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(image.Pixels[799u * 600u] & 0xFFFFFFu, 0x0000FFu);
}

TEST_F(ScreenshotTest, CaptureKeepsTheSizeOfTheFirstShot) {
  Start(false, 64, 48);
  std::filesystem::create_directory(std::filesystem::path(dir_.Path()) / "ScreenShots");
  PresentTwoColours(64, 48);
  char path[256] = "ScreenShots\\a.tga";
  SaveScreenshot(path, sizeof path);
  EXPECT_EQ(dir_.Read("ScreenShots/a.TGA").size(), 18u + 64u * 48u * 4u);
  // A larger back buffer later: the shot stays within the first bitmap.
  GraphicsDevice.PresentParams.BackBufferWidth = 128;
  char again[256] = "ScreenShots\\b.tga";
  SaveScreenshot(again, sizeof again);
  EXPECT_EQ(dir_.Read("ScreenShots/b.TGA").size(), 18u + 64u * 48u * 4u);
}

TEST_F(ScreenshotTest, FullScreenShotIsABmpOfTheFrontBuffer) {
  Start(false, 64, 48);
  ConfigSettings.Windowed = 0;
  std::filesystem::create_directory(std::filesystem::path(dir_.Path()) / "ScreenShots");
  PresentTwoColours(64, 48);
  char path[256] = "ScreenShots\\ScrShot_050307_090402.TGA";
  SaveScreenshot(path, sizeof path);
  EXPECT_STREQ(path, "ScreenShots\\ScrShot_050307_090402.BMP");
  const std::string file = dir_.Read("ScreenShots/ScrShot_050307_090402.BMP");
  ASSERT_EQ(file.size(), 54u + 64u * 48u * 3u);
  EXPECT_EQ(file.substr(0, 2), "BM");
  EXPECT_EQ(Le(file, 18, 4), 64u);
  EXPECT_EQ(Le(file, 22, 4), 48u);
  EXPECT_EQ(Le(file, 28, 2), 24u);
  EXPECT_EQ(Le(file, 54, 3), 0x0000FFu);                   // bottom row first: blue
  EXPECT_EQ(Le(file, 54 + 47u * 64u * 3u, 3), 0xFF0000u);  // top row: red
}

TEST_F(ScreenshotTest, NothingIsWrittenWithoutTheFolderOfAGivenPath) {
  Start(false, 64, 48);
  PresentTwoColours(64, 48);
  char path[256] = "Missing\\x.tga";
  SaveScreenshot(path, sizeof path);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.Path()));
}

// The screenshot key on a fresh installation: the folder is made and the
// dated picture lands in it.
TEST_F(ScreenshotTest, TheScreenshotKeyMakesItsFolder) {
  Start(false, 64, 48);
  PresentTwoColours(64, 48);
  TakeScreenshot();
  const std::filesystem::path folder = std::filesystem::path(dir_.Path()) / "ScreenShots";
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  int shots = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    EXPECT_EQ(e.path().extension(), ".TGA");
    EXPECT_EQ(std::filesystem::file_size(e.path()), 18u + 64u * 48u * 4u);
    ++shots;
  }
  EXPECT_EQ(shots, 1);
}
