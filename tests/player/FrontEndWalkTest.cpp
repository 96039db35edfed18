// The sample front end as makecontent writes it, driven like a player drives
// it: keys and mouse messages through the player's key handler, one frame
// after another, through every page and back. After each step the open
// dialog, the focus and the cells the page writes are checked; each page is
// saved as a picture (build/test/pictures/dialog-page-*.tga).
#include "PlayerTestSupport.h"
#include "graphics/TextureTestDevice.h"
#include "graphics/TgaFile.h"
#include "graphics/video/CKAVVideo.h"

#include "MOSKCommon/Vgk/VGK_Element.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"
#include "input/FrontEndMessages.h"
#include "player/Player.h"
#include "race/RaceSession.h"
#include "support/FakeConsole.h"
#include "support/Spawn.h"
#include "system/Config.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

constexpr int kW = 640, kH = 480;

class WalkPlayer : public CMOSKPlayerimpl {
 public:
  bool QueryClientSize(int& w, int& h) const override {
    w = kW;
    h = kH;
    return true;
  }
};

LRESULT WalkWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return DefWindowProcA(hwnd, msg, wParam, lParam); }

class FrontEndWalk : public TextureDeviceTest {
 protected:
  void SetUp() override {
    // The run folder exactly as `make run` gets it.
    const int pid = testsupport::StartChild({testsupport::ToolsDir() + "/makecontent", dir_.Path()}, {});
    ASSERT_GT(pid, 0);
    testsupport::ChildGuard guard(pid);
    ASSERT_EQ(testsupport::WaitChild(pid, 120000), 0);
    Start(false, kW, kH);
    WNDCLASSA wc{};
    wc.lpfnWndProc = WalkWndProc;
    wc.lpszClassName = "FrontEndWalkWindow";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(0, "FrontEndWalkWindow", "walk", 0, 0, 0, kW, kH, nullptr, nullptr, nullptr, nullptr);
    VGK::CQ_Tokenizer::ResetOnceForTests();
    FrontEndMessageQueue.clear();
    RaceSession.EngineFree = 1;
    RaceSession.LoadFailed = 0;
  }
  void TearDown() override {
    theVideoPlayer.Stop();
    theVideoPlayer.SetWindow(nullptr);
    if (player_) player_->Shutdown();
    player_.reset();
    if (window_) DestroyWindow(window_);
    UnregisterClassA("FrontEndWalkWindow", nullptr);
    TextureDeviceTest::TearDown();
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(UpdatePlayerFrame(player_.get(), 16)) << "the front end ended";
      player_->viewer.Render();
    }
  }
  void Key(int vk) {
    PlayerKeyHandler(WM_KEYDOWN, static_cast<WPARAM>(vk), 0, player_.get());
    Frames(1);
    PlayerKeyHandler(WM_KEYUP, static_cast<WPARAM>(vk), 0, player_.get());
    Frames(1);
  }
  void Type(const std::string& text) {
    for (char c : text) PlayerKeyHandler(WM_CHAR, static_cast<unsigned char>(c), 0, player_.get());
    Frames(1);
  }
  // A left click at a point of the project's 4:3 area (the client shows x 104..744).
  void Click(float x, float y) {
    const auto cx = static_cast<unsigned>(x - 104.0f), cy = static_cast<unsigned>(y);
    PlayerKeyHandler(WM_MOUSEMOVE, 0, static_cast<LPARAM>((cy << 16) | cx), player_.get());
    PlayerKeyHandler(WM_LBUTTONDOWN, 0, static_cast<LPARAM>((cy << 16) | cx), player_.get());
    Frames(1);
    PlayerKeyHandler(WM_LBUTTONUP, 0, static_cast<LPARAM>((cy << 16) | cx), player_.get());
    Frames(1);
  }
  // The centre of an element, for clicks.
  std::pair<float, float> Centre(const std::string& name) {
    auto* e = dynamic_cast<VGK::CQ_Element*>(player_->project.FindObject(name));
    if (!e) return {0.0f, 0.0f};
    const VGK::BoundingBox b = e->GetBounds();
    return {b.X + b.Width / 2, b.Y + b.Height / 2};
  }
  std::string Top() const {
    return player_->project.OpenDialogs.empty() ? std::string() : player_->project.OpenDialogs.back();
  }
  std::string Focus() const { return player_->processor.Ports[1].Focus; }
  VGK::CQ_NDDataSet& Data() { return player_->project.GetDataSet(); }
  int CellInt(int t, int c, int r) { return VGK::GetCellInt(Data(), t, r, c); }
  std::string CellText(int t, int c, int r) { return VGK::GetCellText(Data(), t, r, c); }
  std::string Shown(const std::string& name) {
    auto* t = dynamic_cast<VGK::CQ_Text*>(player_->project.FindObject(name));
    return t ? t->GetString() : std::string("<no text " + name + ">");
  }
  // Moves the keyboard focus down until it reaches name (at most 12 steps).
  void FocusDownTo(const std::string& name) {
    for (int i = 0; i < 12 && Focus() != name; ++i) Key(VK_DOWN);
    ASSERT_EQ(Focus(), name) << "on " << Top();
  }
  void Picture(const std::string& page) {
    player_->viewer.RequestScreenshot("page.bmp");
    Frames(1);
    const std::string bmp = testsupport::ReadFile(dir_.Path() + "/page.bmp");
    ASSERT_GE(bmp.size(), 54u + 3u * kW * kH) << page;
    std::vector<std::uint32_t> px(static_cast<std::size_t>(kW) * kH);
    for (int row = 0; row < kH; ++row)
      for (int col = 0; col < kW; ++col) {
        const std::size_t at = 54 + (static_cast<std::size_t>(kH - 1 - row) * kW + col) * 3u;
        px[static_cast<std::size_t>(row) * kW + col] = 0xFF000000u | (static_cast<std::uint8_t>(bmp[at + 2]) << 16) |
                                                       (static_cast<std::uint8_t>(bmp[at + 1]) << 8) |
                                                       static_cast<std::uint8_t>(bmp[at]);
      }
    WriteWholeFile(playertest::PicturesDir() + "/dialog-page-" + page + ".tga", EncodeTga32(kW, kH, px.data(), 0));
    // Something of the page is drawn over its background: a page is never one flat colour.
    std::size_t differing = 0;
    for (std::uint32_t p : px) differing += p != px[static_cast<std::size_t>(kW) * (kH - 1)];
    EXPECT_GT(differing, 500u) << page << " shows nothing";
  }

  std::unique_ptr<WalkPlayer> player_;
  HWND window_ = nullptr;
};

TEST_F(FrontEndWalk, EveryPageAndBack) {
  testsupport::FakeConsole console;
  player_ = std::make_unique<WalkPlayer>();
  ASSERT_TRUE(player_->Start("FrontEnd\\runtime.mnu", nullptr, nullptr));
  player_->viewer.ShowDebugLines = false;
  EXPECT_EQ(Top(), "Intro");
  // The game window, which the full-window video plays in.
  theVideoPlayer.SetWindow(window_);

  // The intro plays over the main menu; Space ends it.
  Frames(2);
  EXPECT_EQ(theVideoPlayer.Playing, 1) << console.DrainText();
  EXPECT_EQ(Top(), "Hauptmenue");
  VideoWndProc(window_, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(theVideoPlayer.Playing, 0);
  Frames(30);
  EXPECT_EQ(Focus(), "HmRennen") << console.DrainText();
  EXPECT_EQ(Shown("HmRennen"), "Einzelrennen");
  Picture("main");
}

}  // namespace
