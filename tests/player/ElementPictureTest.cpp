// The sample project's show dialog, with one element of every kind, drawn
// by the player into its back buffer: saved as a picture for a person to
// look at, with key pixels checked.
#include "PlayerTestSupport.h"
#include "graphics/TextureTestDevice.h"
#include "graphics/TgaFile.h"

#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "MOSKCommon/Vgk/VGK_SampleProject.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"
#include "input/FrontEndMessages.h"
#include "platform/media/MediaWriter.h"
#include "player/Player.h"
#include "support/FakeConsole.h"
#include "support/Pictures.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class SizedPlayer : public CMOSKPlayerimpl {
 public:
  bool QueryClientSize(int& w, int& h) const override {
    w = 640;
    h = 480;
    return true;
  }
};

class ElementPicture : public TextureDeviceTest {};

std::uint32_t At(const std::vector<std::uint32_t>& px, int x, int y) { return px[static_cast<std::size_t>(y) * 640 + x]; }
int Red(std::uint32_t c) { return (c >> 16) & 255; }
int Green(std::uint32_t c) { return (c >> 8) & 255; }
int Blue(std::uint32_t c) { return c & 255; }

TEST_F(ElementPicture, ShowDialogDrawsEveryElementKind) {
  testsupport::FakeConsole console;
  Start(true, 640, 480);
  const std::string daten = dir_.Path() + "/FrontEnd/Daten";
  std::filesystem::create_directories(daten + "/Videos");
  VGK::CQ_Tokenizer::ResetOnceForTests();
  ASSERT_TRUE(VGK::WriteSampleProject(dir_.Path() + "/FrontEnd/runtime.mnu"));
  ASSERT_TRUE(VGK::WriteSampleDataSet(daten + "/runtime.nds"));
  ASSERT_TRUE(VGK::WriteSampleProjectPictures(daten));
  std::string error;
  ASSERT_TRUE(plat::media::WriteTestVideo(daten + "/Videos/film.avi", 1.0, 160, 120, 25, 440.0, &error)) << error;
  VGK::CQ_Tokenizer::ResetOnceForTests();
  FrontEndMessageQueue.clear();

  auto player = std::make_unique<SizedPlayer>();
  ASSERT_TRUE(player->Start("FrontEnd\\runtime.mnu", nullptr, nullptr));
  player->viewer.ShowDebugLines = false;
  player->processor.SwitchDialog("ElementeSchau");
  ASSERT_EQ(player->project.OpenDialogs, (std::list<std::string>{"ElementeSchau"}));
  auto* video = dynamic_cast<VGK::CQ_VideoBox*>(player->project.FindObject("SchauVideo"));
  ASSERT_NE(video, nullptr);
  EXPECT_TRUE(video->VideoLoad());
  video->VideoPlay(true);
  ASSERT_TRUE(player->processor.EditControl.Init(player->project.FindObject("SchauEingabe"), 12, ""));

  for (int frame = 0; frame < 5; ++frame) {
    EXPECT_TRUE(UpdatePlayerFrame(player.get(), 16));
    if (frame == 4) player->viewer.RequestScreenshot("elements.bmp");
    EXPECT_TRUE(player->viewer.Render());
  }
  auto* edited = dynamic_cast<VGK::CQ_Text*>(player->project.FindObject("SchauEingabe"));
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(edited->GetString(), "Spieler|");
  const std::string bmp = testsupport::ReadFile(dir_.Path() + "/elements.bmp");
  ASSERT_GE(bmp.size(), 54u + 640u * 480u * 3u);
  std::vector<std::uint32_t> px(640u * 480u);
  for (std::uint32_t row = 0; row < 480; ++row)
    for (std::uint32_t col = 0; col < 640; ++col) {
      const std::size_t at = 54 + ((479 - row) * 640u + col) * 3u;
      px[row * 640u + col] = 0xFF000000u | (static_cast<std::uint8_t>(bmp[at + 2]) << 16) |
                             (static_cast<std::uint8_t>(bmp[at + 1]) << 8) | static_cast<std::uint8_t>(bmp[at]);
    }
  testsupport::SavePicture("dialog-elements", 640, 480, px);

  // The dialog's own colour where nothing is drawn.
  EXPECT_EQ(At(px, 630, 470) & 0xFFFFFFu, 0x101828u);
  // The yellow line.
  EXPECT_GT(Red(At(px, 300, 20)), 200);
  EXPECT_GT(Green(At(px, 300, 20)), 180);
  // The gradient runs from red on the left to blue on the right; its shadow is below right.
  EXPECT_GT(Red(At(px, 25, 90)), Blue(At(px, 25, 90)));
  EXPECT_GT(Blue(At(px, 214, 90)), Red(At(px, 214, 90)));
  EXPECT_LT(Red(At(px, 224, 144)) + Green(At(px, 224, 144)) + Blue(At(px, 224, 144)), 60);
  // The stretched logo keeps its light frame and its warm middle.
  EXPECT_GT(Green(At(px, 21, 171)), 200);
  EXPECT_GT(Red(At(px, 148, 234)), Blue(At(px, 148, 234)));
  // The repeated tile: a checker of two blues, drawn in whole copies past the element's width.
  EXPECT_GT(Red(At(px, 304, 174)), 120);
  EXPECT_LT(Red(At(px, 312, 174)), 60);
  EXPECT_GT(Blue(At(px, 455, 174)), 150);  // the fifth copy, past the width of 150
  EXPECT_EQ(At(px, 462, 174) & 0xFFFFFFu, 0x101828u);
  // The slider's knob sits at 80 % of the way (the effects volume).
  EXPECT_GT(Red(At(px, 20 + 186 + 10, 340)), 200);
  EXPECT_LT(Red(At(px, 30, 340)), 120);
  // The text's glyphs are white somewhere in its first line, and the inline box is green.
  int white = 0, green = 0;
  for (int y = 40; y < 150; ++y)
    for (int x = 250; x < 610; ++x) {
      const std::uint32_t c = At(px, x, y);
      white += Red(c) > 200 && Green(c) > 200 && Blue(c) > 200;
      green += Green(c) > 180 && Red(c) < 80 && Blue(c) < 80;
    }
  EXPECT_GT(white, 100);
  EXPECT_GT(green, 100);
  // The edit field shows the driver's name with the cursor.
  int typed = 0;
  for (int y = 382; y < 406; ++y)
    for (int x = 24; x < 274; ++x) typed += Red(At(px, x, y)) > 200 && Green(At(px, x, y)) > 200;
  EXPECT_GT(typed, 50);
  // The video box shows a picture, not the dialog's colour.
  EXPECT_NE(At(px, 550, 230) & 0xFFFFFFu, 0x101828u);

  player->processor.EditControl.Cancel();
  player->Shutdown();
}

}  // namespace
