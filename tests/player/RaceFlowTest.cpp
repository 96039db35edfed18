// One race through the sample front end as makecontent writes it, driven by
// key messages through the player's key handler: the main menu, the single
// race page (circuit, five computer drivers, traffic, two laps), Start, the
// loading page, the race, the in-race menu opened and left again, the end of
// the race, the results page, back to the main menu, and the demo replay.
// Pictures: build/test/pictures/race-flow-*.tga.
#include "PlayerTestSupport.h"
#include "graphics/TextureTestDevice.h"
#include "graphics/TgaFile.h"
#include "graphics/video/CKAVVideo.h"

#include "MOSKCommon/Vgk/VGK_Element.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"
#include "input/Controllers.h"
#include "input/FrontEndMessages.h"
#include "platform/Time.h"
#include "player/Player.h"
#include "race/RaceFrame.h"
#include "race/RacePages.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "support/FakeConsole.h"
#include "support/Spawn.h"
#include "system/Config.h"
#include "vehicles/Cars.h"
#include "world/StreetNetwork.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

constexpr int kW = 640, kH = 480;

class FlowPlayer : public CMOSKPlayerimpl {
 public:
  bool QueryClientSize(int& w, int& h) const override {
    w = kW;
    h = kH;
    return true;
  }
};

LRESULT FlowWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return DefWindowProcA(hwnd, msg, wParam, lParam); }

// "m:ss.hh" as seconds; -1 for anything else.
float Seconds(const std::string& text) {
  int m = 0, s = 0, h = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d:%2d.%2d%c", &m, &s, &h, &tail) != 3) return -1.0f;
  return static_cast<float>(m * 60 + s) + static_cast<float>(h) * 0.01f;
}

class RaceFlow : public TextureDeviceTest {
 protected:
  void SetUp() override {
    const int pid = testsupport::StartChild({testsupport::ToolsDir() + "/makecontent", dir_.Path()}, {});
    ASSERT_GT(pid, 0);
    testsupport::ChildGuard guard(pid);
    ASSERT_EQ(testsupport::WaitChild(pid, 120000), 0);
    Start(false, kW, kH);
    WNDCLASSA wc{};
    wc.lpfnWndProc = FlowWndProc;
    wc.lpszClassName = "RaceFlowWindow";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(0, "RaceFlowWindow", "flow", 0, 0, 0, kW, kH, nullptr, nullptr, nullptr, nullptr);
    VGK::CQ_Tokenizer::ResetOnceForTests();
    FrontEndMessageQueue.clear();
    RaceSession.EngineFree = 1;
    RaceSession.LoadFailed = 0;
    PlugKeyboard(true);
  }
  void TearDown() override {
    UnloadRaceSession();
    PlugKeyboard(false);
    ActivePort = RequestedPort = -1;
    PortControls[0] = PortControlsRecord{};
    theVideoPlayer.Stop();
    theVideoPlayer.SetWindow(nullptr);
    if (player_) player_->Shutdown();
    player_.reset();
    if (window_) DestroyWindow(window_);
    UnregisterClassA("RaceFlowWindow", nullptr);
    TextureDeviceTest::TearDown();
  }

  // A keyboard on port 0, as the controller check finds the player's device.
  static void PlugKeyboard(bool in) {
    static int token;
    PortInfos[0].Device = in ? reinterpret_cast<IDirectInputDevice8A*>(&token) : nullptr;
    PresentPorts[0] = PresentPortEntry{};
    if (in) {
      PresentPorts[0].Info = &PortInfos[0];
      SetActivePort(0);
      PortControls[0].Active = 1;
    }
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
  bool Visible(const std::string& name) {
    auto* e = dynamic_cast<VGK::CQ_Element*>(player_->project.FindObject(name));
    return e && e->IsVisible();
  }
  void FocusDownTo(const std::string& name) {
    for (int i = 0; i < 14 && Focus() != name; ++i) Key(VK_DOWN);
    ASSERT_EQ(Focus(), name) << "on " << Top();
  }
  // Frames until the race hands the page to the front end (a load runs on its thread).
  void WaitForPage(const std::string& page) {
    for (int i = 0; i < 3000 && CellText(3, 2, 1) != page; ++i) {
      Frames(1);
      Sleep(5);
    }
    ASSERT_EQ(CellText(3, 2, 1), page);
    Frames(2);
  }
  // The screen as build/test/pictures/<name>.tga.
  void Picture(const std::string& name) {
    player_->viewer.RequestScreenshot("flow.bmp");
    Frames(1);
    const std::string bmp = testsupport::ReadFile(dir_.Path() + "/flow.bmp");
    ASSERT_GE(bmp.size(), 54u + 3u * kW * kH) << name;
    std::vector<std::uint32_t> px(static_cast<std::size_t>(kW) * kH);
    for (int row = 0; row < kH; ++row)
      for (int col = 0; col < kW; ++col) {
        const std::size_t at = 54 + (static_cast<std::size_t>(kH - 1 - row) * kW + col) * 3u;
        px[static_cast<std::size_t>(row) * kW + col] = 0xFF000000u | (static_cast<std::uint8_t>(bmp[at + 2]) << 16) |
                                                       (static_cast<std::uint8_t>(bmp[at + 1]) << 8) |
                                                       static_cast<std::uint8_t>(bmp[at]);
      }
    WriteWholeFile(playertest::PicturesDir() + "/" + name + ".tga", EncodeTga32(kW, kH, px.data(), 0));
  }

  std::unique_ptr<FlowPlayer> player_;
  HWND window_ = nullptr;
};

TEST_F(RaceFlow, MenuRaceInRaceMenuResultsAndDemo) {
  testsupport::FakeConsole console;
  player_ = std::make_unique<FlowPlayer>();
  ASSERT_TRUE(player_->Start("FrontEnd\\runtime.mnu", nullptr, nullptr));
  player_->viewer.ShowDebugLines = false;
  theVideoPlayer.SetWindow(window_);
  Frames(2);
  VideoWndProc(window_, WM_KEYDOWN, VK_SPACE, 0);
  Frames(30);
  ASSERT_EQ(Top(), "Hauptmenue") << console.DrainText();
  ASSERT_EQ(Focus(), "HmRennen");
  Picture("race-flow-01-menu");

  // ------------------------------------------------ the single race page
  Key(VK_RETURN);
  Frames(30);
  ASSERT_EQ(Top(), "Rennen");
  EXPECT_EQ(Shown("RnModus"), "Modus: Einzelrennen");
  EXPECT_EQ(Shown("RnStrecke"), "Strecke: Rundkurs");
  EXPECT_EQ(Shown("RnVerkehr"), "Verkehr: an");
  FocusDownTo("RnGegner");
  while (CellInt(3, 1, 5) != 6 && CellInt(3, 1, 5) < 8) Key(VK_RETURN);
  EXPECT_EQ(Shown("RnGegner"), "Gegner: 5");
  Key(VK_DOWN);
  ASSERT_EQ(Focus(), "RnRunden");
  // Laps go round 1..9.
  std::set<int> laps;
  for (int i = 0; i < 9; ++i) {
    Key(VK_RETURN);
    laps.insert(CellInt(3, 1, 4));
  }
  EXPECT_EQ(laps, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  while (CellInt(3, 1, 4) != 2) Key(VK_RETURN);
  EXPECT_EQ(Shown("RnRunden"), "Runden: 2");
  FocusDownTo("RnStart");
  Key(VK_RETURN);
  EXPECT_EQ(Top(), "LadeSeite");
  EXPECT_EQ(Shown("LdStrecke"), "Rundkurs");
  EXPECT_EQ(RaceSession.EngineFree, 0) << "Start sent \"LoadEngine\"";
  Picture("race-flow-02-loading");

  // ------------------------------------------------------------ the race
  WaitForPage("LoadReadyRace");
  ASSERT_EQ(Top(), "RennSeite") << console.DrainText();
  EXPECT_EQ(RaceSetup.RaceType, kRaceTypeRace);
  EXPECT_EQ(RaceSetup.RacerCount, 6);
  EXPECT_EQ(CarCount, 6);
  EXPECT_EQ(RaceSetup.Laps, 2);
  EXPECT_EQ(RaceSetup.SplitScreen, 0);
  EXPECT_EQ(TrafficDensity, 100) << "the page's traffic reached the race";
  Frames(40);
  Picture("race-flow-05-racing");
  const float clock = RunClock;
  EXPECT_GT(clock, 0.0f);

  // The menu button: the race pauses behind the in-race menu.
  RaiseEngineMenu(0);
  Frames(3);
  ASSERT_EQ(Top(), "RennMenue");
  EXPECT_EQ(MenuOpen, 1);
  EXPECT_EQ(Focus(), "RmWeiter");
  Picture("race-flow-07-in-race-menu");
  // An option: the camera view, read back by the race when the menu closes.
  FocusDownTo("RmAnsicht");
  EXPECT_EQ(Shown("RmAnsicht"), "Ansicht: Verfolger nah");
  Key(VK_RETURN);
  EXPECT_EQ(CellInt(64, 1, 10), 3);
  EXPECT_EQ(Shown("RmAnsicht"), "Ansicht: Verfolger fern");
  Frames(5);
  EXPECT_EQ(RunClock, clock) << "the race stands while the menu is open";
  // Escape resumes, from any of the menu's controls.
  Key(VK_ESCAPE);
  Frames(3);
  EXPECT_EQ(Top(), "RennSeite");
  EXPECT_EQ(MenuOpen, 0);
  EXPECT_EQ(GameOptions.PortView[0], 2) << "the race read the options on resume";
  Frames(20);
  EXPECT_GT(RunClock, clock) << "the race runs again";

  // The keyboard goes: the race asks for a controller; the player takes port 1.
  PlugKeyboard(false);
  for (int i = 0; i < 60 && Top() != "AnschlussWahl"; ++i) Frames(1);
  ASSERT_EQ(Top(), "AnschlussWahl");
  EXPECT_EQ(MenuOpen, 1);
  EXPECT_EQ(Focus(), "AwPort1");
  PlugKeyboard(true);
  Key(VK_RETURN);
  Frames(3);
  EXPECT_EQ(CellInt(64, 1, 1), 1);
  EXPECT_EQ(Top(), "RennSeite");
  EXPECT_EQ(MenuOpen, 0);
  EXPECT_EQ(ActivePort, 0);

  // Restart from the menu: the same race from its start.
  Frames(10);
  const float before = RunClock;
  RaiseEngineMenu(0);
  Frames(2);
  ASSERT_EQ(Top(), "RennMenue");
  FocusDownTo("RmNeustart");
  Key(VK_RETURN);
  Frames(2);
  EXPECT_EQ(Top(), "RennSeite");
  EXPECT_EQ(MenuOpen, 0);
  EXPECT_LT(RunClock, before) << "the race clock started again";
  EXPECT_EQ(CarCount, 6);
  Frames(20);

  // ----------------------------------------------------- the end, results
  RaiseQuitRace();
  Frames(3);
  ASSERT_EQ(Top(), "Ergebnis");
  EXPECT_EQ(RaceSession.EngineFree, 0) << "the results are read before the unload";
  EXPECT_EQ(Focus(), "ErZurueck");
  // Every racer placed once, each line the racer of its place.
  std::set<int> places;
  for (int row = 1; row <= 6; ++row) places.insert(CellInt(7, 3, row));
  EXPECT_EQ(places, (std::set<int>{1, 2, 3, 4, 5, 6}));
  float previous = 0.0f;
  for (int place = 1; place <= 6; ++place) {
    SCOPED_TRACE(place);
    const int row = CellInt(204, 1, place);
    ASSERT_GE(row, 1);
    ASSERT_LE(row, 6);
    EXPECT_EQ(CellInt(7, 3, row), place);
    const std::string k = std::to_string(place);
    EXPECT_TRUE(Visible("ErZeile" + k));
    EXPECT_EQ(Shown("ErPlatz" + k), k + ".");
    EXPECT_EQ(Shown("ErName" + k), CellText(5, 2, CellInt(7, 1, row)));
    EXPECT_FALSE(Shown("ErName" + k).empty());
    EXPECT_EQ(Shown("ErAuto" + k), CellText(23, 3, CellInt(7, 6, row)));
    EXPECT_EQ(Shown("ErZeit" + k), CellText(7, 13, row));
    EXPECT_EQ(Shown("ErBeste" + k), CellText(7, 15, row));
    EXPECT_EQ(Shown("ErAbstand" + k), CellText(7, 14, row));
    const float total = Seconds(Shown("ErZeit" + k));
    EXPECT_GT(total, previous) << Shown("ErZeit" + k) << ": the times rise with the place";
    previous = total;
  }
  EXPECT_EQ(Shown("ErAbstand1"), Shown("ErZeit1")) << "the leader's gap column shows its time";
  EXPECT_EQ(Shown("ErPunkte1"), "10");
  EXPECT_EQ(Shown("ErPunkte6"), "3");
  for (const char* line : {"ErZeile7", "ErPlatz7", "ErName7", "ErPunkte7", "ErZeile8", "ErPlatz8", "ErPunkte8"})
    EXPECT_FALSE(Visible(line)) << line << ": no seventh or eighth racer";
  Picture("race-flow-09-results");
  Key(VK_RETURN);
  Frames(3);
  EXPECT_EQ(RaceSession.EngineFree, 1) << "Back unloaded the race";
  EXPECT_EQ(CarCount, 0);
  Frames(30);
  ASSERT_EQ(Top(), "Hauptmenue");
  EXPECT_EQ(Focus(), "HmRennen");

  // ------------------------------------------------------ the demo replay
  FocusDownTo("HmDemo");
  Key(VK_RETURN);
  EXPECT_EQ(Top(), "LadeSeite");
  WaitForPage("LoadReadyReplay");
  ASSERT_EQ(Top(), "RennSeite") << console.DrainText();
  EXPECT_EQ(RaceSession.ReplayMode, 1);
  EXPECT_EQ(RaceSession.DemoReplay, 1);
  EXPECT_EQ(CarCount, 6) << "the demo's racers";
  Frames(10);
  // The replay's end as the replay player announces it.
  VGK::SetCellText(Data(), 3, 1, 2, "QuitReplay");
  PostFrontEndEvent();
  Frames(3);
  EXPECT_EQ(RaceSession.EngineFree, 1) << "the demo was unloaded";
  Frames(30);
  EXPECT_EQ(Top(), "Hauptmenue");
}

}  // namespace
