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
#include "platform/Time.h"
#include "player/CarViewer.h"
#include "player/Player.h"
#include "race/EngineWords.h"
#include "race/RacePages.h"
#include "race/RaceSession.h"
#include "vehicles/Cars.h"
#include "support/SampleContent.h"
#include "support/FakeConsole.h"
#include "support/LogTap.h"
#include "support/Spawn.h"
#include "support/Pictures.h"
#include "race/RaceSetup.h"
#include "race/rules/Laps.h"
#include "system/Config.h"
#include "world/Weather.h"

#include <gtest/gtest.h>

#include <filesystem>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace front_end_walk_test {

namespace {

constexpr int kW = 640, kH = 480;

DWORD FastClock() {
  static DWORD now = 1000;
  return now += 100;
}

class WalkPlayer : public CMOSKPlayerimpl {
 public:
  bool QueryClientSize(int& w, int& h) const override {
    w = kW;
    h = kH;
    return true;
  }
};

// The player whose keys the walk's window takes, as the game's window does.
CMOSKPlayerimpl* gKeyPlayer = nullptr;

LRESULT WalkWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if ((msg == WM_KEYDOWN || msg == WM_KEYUP) && gKeyPlayer) return PlayerKeyHandler(msg, wParam, lParam, gKeyPlayer);
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class FrontEndWalk : public TextureDeviceTest {
 protected:
  void SetUp() override {
    // The run folder exactly as `make run` gets it.
    ASSERT_TRUE(testsupport::MakeSampleContent(dir_.Path(), {"--no-demo-replays"}));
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
    // A race the walk left loaded (a failed step) goes before the device.
    UnloadRaceSession();
    theVideoPlayer.Stop();
    theVideoPlayer.SetWindow(nullptr);
    gKeyPlayer = nullptr;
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
  // Moves the mouse onto an element.
  void Hover(const std::string& name) {
    const auto [x, y] = Centre(name);
    const auto cx = static_cast<unsigned>(x - 104.0f), cy = static_cast<unsigned>(y);
    PlayerKeyHandler(WM_MOUSEMOVE, 0, static_cast<LPARAM>((cy << 16) | cx), player_.get());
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
  // The page as "dialog-page-<page>.tga", and under `alsoAs` when given.
  void Picture(const std::string& page, const std::string& alsoAs = "") {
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
    testsupport::SavePicture("dialog-page-" + page, kW, kH, px);
    if (!alsoAs.empty()) testsupport::SavePicture(alsoAs, kW, kH, px);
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

  // The intro plays over the main menu; Return ends it, and only that: the
  // key does not go on to choose the focused "Einzelrennen" under the film.
  gKeyPlayer = player_.get();
  Frames(2);
  EXPECT_EQ(theVideoPlayer.Playing, 1) << console.DrainText();
  EXPECT_EQ(Top(), "Hauptmenue");
  Frames(30);
  ASSERT_EQ(Focus(), "HmRennen") << console.DrainText();
  VideoWndProc(window_, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(theVideoPlayer.Playing, 0);
  Frames(1);
  WalkWndProc(window_, WM_KEYUP, VK_RETURN, 0);
  Frames(30);
  EXPECT_EQ(Top(), "Hauptmenue") << console.DrainText();
  EXPECT_EQ(Focus(), "HmRennen") << console.DrainText();
  EXPECT_EQ(Shown("HmRennen"), "Einzelrennen");
  Picture("main", "frontend-main-menu");
  Key(VK_DOWN);
  EXPECT_EQ(Focus(), "HmOptionen");
  Key(VK_UP);
  ASSERT_EQ(Focus(), "HmRennen");
  // Tab goes round the page's buttons.
  for (const char* next : {"HmOptionen", "HmSpeicher", "HmMusik", "HmDemo", "HmAbspann", "HmBeenden", "HmRennen"}) {
    Key(VK_TAB);
    EXPECT_EQ(Focus(), next) << console.DrainText();
  }

  // ------------------------------------------------------ single race
  Key(VK_RETURN);
  Frames(30);
  ASSERT_EQ(Top(), "Rennen");
  EXPECT_EQ(Focus(), "RnStrecke");
  EXPECT_EQ(Shown("RnStrecke"), "Strecke: Rundkurs");
  Key(VK_RETURN);
  EXPECT_EQ(CellInt(20, 1, 18), 2);
  EXPECT_EQ(Shown("RnStrecke"), "Strecke: Offene Strecke");
  Key(VK_DOWN);
  ASSERT_EQ(Focus(), "RnAuto");
  Key(VK_RETURN);
  EXPECT_EQ(CellInt(1, 1, 30), 2);
  EXPECT_EQ(Shown("RnAuto"), "Auto: Limousine V6");
  Key(VK_DOWN);
  Key(VK_RETURN);
  EXPECT_EQ(CellInt(1, 1, 32), 2);
  EXPECT_EQ(Shown("RnLack"), "Lackierung: Blau");
  // The rim sets come from the scan of the sample's rim folders.
  Key(VK_DOWN);
  ASSERT_EQ(Focus(), "RnFelgen");
  const std::string firstRims = CellText(1, 1, 38);
  EXPECT_FALSE(firstRims.empty());
  Key(VK_RETURN);
  EXPECT_NE(CellText(1, 1, 38), firstRims);
  EXPECT_EQ(Shown("RnFelgen"), "Felgen: " + CellText(1, 1, 38));
  FocusDownTo("RnGegner");
  Key(VK_RETURN);
  EXPECT_EQ(CellInt(3, 1, 5), 5);
  EXPECT_EQ(Shown("RnGegner"), "Gegner: 4");
  Key(VK_DOWN);
  Key(VK_RETURN);
  EXPECT_EQ(CellInt(3, 1, 4), 4);
  Key(VK_DOWN);
  Key(VK_RETURN);
  EXPECT_EQ(CellInt(20, 3, 25), 2);
  EXPECT_EQ(Shown("RnWetter"), "Wetter: Wolken");
  // Round the list back to the clouds: each name is the world's weather of
  // its cell (kind = cell - 1: clear, overcast, heavy fog, rain).
  {
    const char* const names[] = {"Sonne", "Wolken", "Nebel", "Regen"};
    for (const int cell : {3, 4, 1, 2}) {
      Key(VK_RETURN);
      ASSERT_EQ(CellInt(20, 3, 25), cell);
      EXPECT_EQ(Shown("RnWetter"), std::string("Wetter: ") + names[cell - 1]);
    }
  }
  // The car viewer on the page spins the chosen car: its last load is the car of 1:1:30.
  auto* carImage = dynamic_cast<VGK::CQ_Image*>(player_->project.FindObject("RnAutoBild"));
  ASSERT_NE(carImage, nullptr);
  ASSERT_NE(carImage->GetCarViewer(), nullptr) << "the race page opened a viewer";
  {
    CarViewerState* view = carImage->GetCarViewer()->State;
    ASSERT_NE(view, nullptr);
    const auto loaded = [&] {
      return view->HasCar.load() && !view->Loading.load() && !view->RequestPending &&
             view->Loaded.CarRow == CellInt(1, 1, 30);
    };
    for (int i = 0; i < 600 && !loaded(); ++i) {
      Frames(1);
      Sleep(5);
    }
    EXPECT_TRUE(loaded()) << "the viewer shows car " << CellInt(1, 1, 30);
    EXPECT_FALSE(view->LoadFailed.load());
    EXPECT_EQ(view->Loaded.ColourIndex, CellInt(1, 1, 32) - 1) << "the car in the chosen paint";
    // The picture shows the car once it has faded in, not half-transparent.
    for (int i = 0; i < 600 && carImage->GetCarViewer()->Fade < 1.0f; ++i) {
      Frames(1);
      Sleep(5);
    }
    EXPECT_EQ(carImage->GetCarViewer()->Fade, 1.0f);
  }
  Picture("race", "frontend-single-race");
  // Start: the set-up cells, then the race loads on its thread and the race
  // page opens once it is ready.
  FocusDownTo("RnStart");
  Key(VK_RETURN);
  Frames(3);
  EXPECT_EQ(CellText(3, 2, 3), "Falkenried");
  EXPECT_EQ(CellInt(3, 1, 3), 2);
  EXPECT_EQ(CellInt(7, 6, 1), 2);
  EXPECT_EQ(CellInt(7, 18, 1), 2);
  EXPECT_EQ(CellText(7, 36, 1), CellText(1, 1, 38));
  EXPECT_EQ(RaceSetup.Laps, 4);
  EXPECT_EQ(RaceSetup.RacerCount, 5);
  EXPECT_EQ(PortCheckArmed, 1) << "Start sends \"ScanTracks\" before \"LoadEngine\"";
  EXPECT_EQ(RaceSession.EngineFree, 0);
  for (int i = 0; i < 3000 && CellText(3, 2, 1).empty(); ++i) {
    Frames(1);
    Sleep(5);
  }
  ASSERT_EQ(CellText(3, 2, 1), "LoadReadyRace") << "the sample race loads";
  Frames(2);
  EXPECT_EQ(Top(), "RennSeite");
  EXPECT_EQ(CarCount, 5);
  // The race is driven in the weather chosen on the page: clouds, no fog.
  EXPECT_EQ(RaceSetup.WeatherKind, 1);
  EXPECT_EQ(ScenarioWeather.Weather, 1);
  EXPECT_EQ(Overcast, 1);
  EXPECT_EQ(WeatherFogOn, 0);
  // The player leaves the race through its menu button: the page
  // "EngineMenu" opens the in-race menu, whose quit shows the results; the
  // race stays loaded until the results page is left.
  RaiseEngineMenu(0);
  Frames(3);
  ASSERT_EQ(Top(), "RennMenue");
  EXPECT_EQ(Focus(), "RmWeiter");
  FocusDownTo("RmBeenden");
  Key(VK_RETURN);
  Frames(3);
  ASSERT_EQ(Top(), "Ergebnis") << console.DrainText();
  EXPECT_EQ(RaceSession.EngineFree, 0) << "the results are read before the unload";
  EXPECT_EQ(Focus(), "ErZurueck");
  Key(VK_RETURN);
  Frames(3);
  EXPECT_EQ(RaceSession.EngineFree, 1) << "the front end unloaded the race";
  EXPECT_EQ(CarCount, 0);
  EXPECT_EQ(RaceSession.Running, 0);
  Frames(30);
  ASSERT_EQ(Top(), "Hauptmenue");
  EXPECT_EQ(Focus(), "HmRennen");
  // The race page replaced the race set-up page without its close script:
  // its car viewer holds no load.
  EXPECT_EQ(RaceSession.Loading, 0);

  // ---------------------------------------------------------- options (by mouse)
  {
    const auto [x, y] = Centre("HmOptionen");
    Click(x, y);
  }
  Frames(30);
  ASSERT_EQ(Top(), "Optionen");
  {
    // A click at a quarter of the effects slider, away from its knob (16
    // wide, at the sample's 80 %); half a pixel on, the mouse's whole pixel
    // is the quarter's.
    auto* bar = dynamic_cast<VGK::CQ_Element*>(player_->project.FindObject("OpEffekte"));
    ASSERT_NE(bar, nullptr);
    const VGK::BoundingBox b = bar->GetBounds();
    Click(b.X + 8.0f + 0.25f * (b.Width - 16.0f) + 0.5f, b.Y + 10.0f);
  }
  EXPECT_EQ(CellInt(64, 1, 13), 25);
  EXPECT_EQ(Shown("OpEffekteText"), "Effekte: 25 %");
  {
    // The ambient knob dragged to the half: pressed on the knob, moved with the button held.
    const auto [kx, ky] = Centre("OpUmgebungKnopf");
    auto* bar = dynamic_cast<VGK::CQ_Element*>(player_->project.FindObject("OpUmgebung"));
    ASSERT_NE(bar, nullptr);
    const VGK::BoundingBox b = bar->GetBounds();
    auto at = [](float x, float y) {
      return static_cast<LPARAM>((static_cast<unsigned>(y) << 16) | static_cast<unsigned>(x - 104.0f));
    };
    PlayerKeyHandler(WM_MOUSEMOVE, 0, at(kx, ky), player_.get());
    PlayerKeyHandler(WM_LBUTTONDOWN, 0, at(kx, ky), player_.get());
    Frames(1);
    PlayerKeyHandler(WM_MOUSEMOVE, 0, at(b.X + 8.0f + 0.5f * (b.Width - 16.0f) + 0.5f, ky + 30.0f), player_.get());
    Frames(1);
    PlayerKeyHandler(WM_LBUTTONUP, 0, at(b.X + 8.0f + 0.5f * (b.Width - 16.0f) + 0.5f, ky + 30.0f), player_.get());
    Frames(2);
    EXPECT_EQ(CellInt(64, 1, 15), 50);
  }
  // The music arrow steps by 5 on Return and hands the volumes to the game.
  Hover("OpMusikPlus");
  ASSERT_EQ(Focus(), "OpMusikPlus") << "the mouse takes the focus along";
  const int music = CellInt(64, 1, 14);
  Key(VK_RETURN);
  Frames(2);
  EXPECT_EQ(CellInt(64, 1, 14), music + 5);
  EXPECT_FLOAT_EQ(GameVolumes.Music, (music + 5) * 0.01f);
  EXPECT_FLOAT_EQ(GameVolumes.Effects, 0.25f) << "the option bridge sees the slider's value";
  // The language switch: every text in English.
  Hover("OpSprache");
  ASSERT_EQ(Focus(), "OpSprache");
  Key(VK_RETURN);
  EXPECT_EQ(CellInt(64, 1, 30), 2);
  EXPECT_EQ(Shown("OpSprache"), "Language: English");
  EXPECT_EQ(Shown("OpTitel"), "Options");
  EXPECT_EQ(Shown("OpEffekteText"), "Effects: 25 %");
  // The race reads its texts from the same data set: English too.
  EXPECT_EQ(StandardText(542), "Lap");
  // The credits follow the language: the English page, which the run folder holds.
  EXPECT_EQ(CellText(99, 1, 2), "Texte\\Credits_English.txt");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_.Path() + "/Texte/Credits_English.txt"));
  FocusDownTo("OpKarte");
  EXPECT_EQ(Shown("OpKarte"), "Mini map: on");
  Key(VK_RETURN);
  EXPECT_EQ(CellInt(64, 1, 12), 1);
  EXPECT_EQ(Shown("OpKarte"), "Mini map: off");
  Picture("options");

  // ------------------------------------------------- controller ports
  FocusDownTo("OpSchaden");
  Key(VK_RIGHT);
  for (int i = 0; i < 4 && Focus() != "OpSteuerung"; ++i) Key(VK_UP);
  ASSERT_EQ(Focus(), "OpSteuerung");
  Key(VK_RETURN);
  Frames(30);
  ASSERT_EQ(Top(), "Steuerung");
  EXPECT_EQ(Focus(), "StPort");
  EXPECT_EQ(Shown("StPort"), "Port: 1");
  Key(VK_RETURN);
  EXPECT_EQ(CellInt(64, 1, 1), 2);
  EXPECT_EQ(Shown("StPort"), "Port: 2");
  Picture("controls");
  Key(VK_ESCAPE);
  Frames(30);
  ASSERT_EQ(Top(), "Optionen");
  FocusDownTo("OpSprache");
  Key(VK_RETURN);
  EXPECT_EQ(Shown("OpTitel"), "Optionen");
  EXPECT_EQ(CellText(99, 1, 2), "Texte\\Credits.txt");
  EXPECT_EQ(StandardText(542), "Runde");
  Key(VK_ESCAPE);
  Frames(30);
  ASSERT_EQ(Top(), "Hauptmenue");

  // --------------------------------------------------- load and save
  FocusDownTo("HmSpeicher");
  Key(VK_RETURN);
  Frames(30);
  ASSERT_EQ(Top(), "Spielstaende");
  EXPECT_EQ(Focus(), "SpNameAendern");
  EXPECT_EQ(CellInt(202, 1, 8), 0);
  EXPECT_EQ(Shown("SpAuswahl"), "Spielstand: Keine Spielst\xe4nde") << "the empty list's own text";
  // Saving without a name asks for one.
  Key(VK_DOWN);
  ASSERT_EQ(Focus(), "SpSpeichern");
  Key(VK_RETURN);
  ASSERT_EQ(Top(), "Meldung");
  EXPECT_NE(Shown("MeldungText").find("Namen"), std::string::npos) << Shown("MeldungText");
  Key(VK_RETURN);
  EXPECT_EQ(Focus(), "SpSpeichern");
  Key(VK_UP);
  Key(VK_RETURN);
  EXPECT_TRUE(player_->processor.EditControl.IsActive());
  // The name becomes a folder: separators, dots and colons are not taken.
  Type("A/b.e:n\\d");
  EXPECT_EQ(Shown("SpNameFeld"), "Abend|");
  Key(VK_RETURN);
  EXPECT_FALSE(player_->processor.EditControl.IsActive());
  EXPECT_EQ(CellText(202, 1, 1), "Abend");
  // Escape while typing restores the name and stays on the page.
  Key(VK_RETURN);
  Type("Nacht");
  Key(VK_ESCAPE);
  Frames(20);
  EXPECT_EQ(Top(), "Spielstaende");
  EXPECT_EQ(CellText(202, 1, 1), "Abend");
  EXPECT_EQ(Focus(), "SpNameAendern");
  Key(VK_DOWN);
  Key(VK_RETURN);
  ASSERT_EQ(Top(), "Meldung");
  EXPECT_EQ(Shown("MeldungText"), "Spielstand gespeichert.");
  EXPECT_TRUE(std::filesystem::exists(dir_.Path() + "/USpielstaende/Abend/Spielstand.nds"));
  Key(VK_RETURN);
  EXPECT_EQ(CellInt(202, 1, 8), 1);
  EXPECT_EQ(Shown("SpAuswahl"), "Spielstand: Abend");
  Picture("saves");
  // What the save holds comes back when it is loaded.
  VGK::SetCellInt(Data(), 3, 4, 1, 8);
  VGK::SetCellInt(Data(), 64, 13, 1, 10);
  FocusDownTo("SpLaden");
  Key(VK_RETURN);
  ASSERT_EQ(Top(), "Meldung");
  EXPECT_EQ(Shown("MeldungText"), "Spielstand geladen.");
  EXPECT_EQ(CellInt(3, 1, 4), 4);
  EXPECT_EQ(CellInt(64, 1, 13), 25);
  EXPECT_EQ(CellInt(20, 1, 18), 2);
  Key(VK_RETURN);
  // Loading a listed save whose file has gone meanwhile: the save-game error
  // reaches the player.
  ASSERT_TRUE(std::filesystem::remove(dir_.Path() + "/USpielstaende/Abend/Spielstand.nds"));
  ASSERT_EQ(Focus(), "SpLaden");
  Key(VK_RETURN);
  Frames(1);
  ASSERT_EQ(Top(), "Meldung");
  EXPECT_EQ(CellInt(202, 1, 22), 4);
  EXPECT_NE(Shown("MeldungText").find("Fehler beim Spielstand (4)"), std::string::npos) << Shown("MeldungText");
  Key(VK_RETURN);
  // Delete asks first; No keeps the save, Yes removes it.
  Key(VK_DOWN);
  ASSERT_EQ(Focus(), "SpLoeschen");
  Key(VK_RETURN);
  ASSERT_EQ(Top(), "Frage");
  EXPECT_EQ(Focus(), "FrageNein");
  Picture("saves-delete");
  Key(VK_RETURN);
  EXPECT_EQ(Top(), "Spielstaende");
  EXPECT_TRUE(std::filesystem::exists(dir_.Path() + "/USpielstaende/Abend"));
  Key(VK_RETURN);
  Key(VK_LEFT);
  ASSERT_EQ(Focus(), "FrageJa");
  Key(VK_RETURN);
  EXPECT_EQ(Top(), "Spielstaende");
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() + "/USpielstaende/Abend"));
  EXPECT_EQ(CellInt(202, 1, 8), 0);
  EXPECT_EQ(Shown("SpAuswahl"), "Spielstand: Keine Spielst\xe4nde");
  EXPECT_EQ(Focus(), "SpLoeschen");
  // The list's placeholder is no save: Load says there is none.
  Key(VK_UP);
  ASSERT_EQ(Focus(), "SpLaden");
  Key(VK_RETURN);
  Frames(1);
  ASSERT_EQ(Top(), "Meldung");
  EXPECT_EQ(Shown("MeldungText"), "Keine Spielst\xe4nde");
  Key(VK_RETURN);
  Key(VK_ESCAPE);
  Frames(30);
  ASSERT_EQ(Top(), "Hauptmenue");

  // ------------------------------------------------------- soundtrack
  FocusDownTo("HmMusik");
  Key(VK_RETURN);
  Frames(30);
  ASSERT_EQ(Top(), "Musik");
  EXPECT_GE(CellInt(202, 1, 9), 2) << "the sample album's songs";
  EXPECT_EQ(Focus(), "MuTitelWahl");
  EXPECT_EQ(Shown("MuAnzahl"), "Anzahl der Titel: " + std::to_string(CellInt(202, 1, 9)));
  const std::string firstSong = Shown("MuTitelWahl");
  EXPECT_EQ(firstSong.find(".ogg"), std::string::npos) << firstSong;
  EXPECT_EQ(firstSong.find(".wav"), std::string::npos) << firstSong;
  Key(VK_RETURN);
  EXPECT_EQ(CellInt(3, 1, 10), 2);
  EXPECT_NE(Shown("MuTitelWahl"), firstSong);
  Picture("soundtrack");
  Key(VK_DOWN);
  Key(VK_RETURN);
  FocusDownTo("MuStop");
  Key(VK_RETURN);
  Key(VK_ESCAPE);
  Frames(30);
  ASSERT_EQ(Top(), "Hauptmenue");

  // ----------------------------------------------------------- credits
  FocusDownTo("HmAbspann");
  VGK::SetCellInt(Data(), 3, 12, 1, -1);
  // The page scrolls on the system clock: a clock that runs fast lets it end soon.
  plat::SetTickSourceForTest(FastClock);
  Key(VK_RETURN);
  plat::SetTickSourceForTest(nullptr);
  EXPECT_EQ(CellInt(3, 1, 12), 0) << "the credits page ran to its end";
  EXPECT_EQ(Top(), "Hauptmenue");

  // -------------------------------------------------------------- exit
  FocusDownTo("HmBeenden");
  PlayerKeyHandler(WM_KEYDOWN, VK_RETURN, 0, player_.get());
  EXPECT_FALSE(UpdatePlayerFrame(player_.get(), 16)) << "Exit ends the front end";
}

// The options outlive the run: English chosen and the options page left,
// the game ended and started again, the menus are in English, and so is the
// player's name that the race shows.
TEST_F(FrontEndWalk, OptionsKeptBetweenRuns) {
  testsupport::FakeConsole console;
  theVideoPlayer.SetWindow(window_);
  const auto startAndEndIntro = [&] {
    player_ = std::make_unique<WalkPlayer>();
    ASSERT_TRUE(player_->Start("FrontEnd\\runtime.mnu", nullptr, nullptr));
    player_->viewer.ShowDebugLines = false;
    gKeyPlayer = player_.get();
    Frames(2);
    VideoWndProc(window_, WM_KEYDOWN, VK_RETURN, 0);
    Frames(1);
    WalkWndProc(window_, WM_KEYUP, VK_RETURN, 0);
    Frames(30);
    ASSERT_EQ(Top(), "Hauptmenue") << console.DrainText();
  };
  const auto exitGame = [&] {
    FocusDownTo("HmBeenden");
    PlayerKeyHandler(WM_KEYDOWN, VK_RETURN, 0, player_.get());
    ASSERT_FALSE(UpdatePlayerFrame(player_.get(), 16)) << "Exit ends the front end";
    theVideoPlayer.Stop();
    gKeyPlayer = nullptr;
    player_->Shutdown();
    player_.reset();
    VGK::CQ_Tokenizer::ResetOnceForTests();
    FrontEndMessageQueue.clear();
  };

  startAndEndIntro();
  EXPECT_EQ(Shown("HmRennen"), "Einzelrennen") << "a first run starts in German";
  EXPECT_EQ(CellInt(202, 1, 34), 0) << "no options kept yet";
  // The player's name as the race reads it (the others' are nicknames).
  EXPECT_EQ(CellText(5, 2, 1), "Spieler");
  EXPECT_EQ(CellText(5, 2, 2), "Kralle");
  Key(VK_DOWN);
  ASSERT_EQ(Focus(), "HmOptionen");
  Key(VK_RETURN);
  Frames(30);
  ASSERT_EQ(Top(), "Optionen");
  FocusDownTo("OpSprache");
  Key(VK_RETURN);
  ASSERT_EQ(CellInt(64, 1, 30), 2);
  Hover("OpMusikPlus");
  const int music = CellInt(64, 1, 14);
  Key(VK_RETURN);
  Frames(2);
  ASSERT_EQ(CellInt(64, 1, 14), music + 5);
  Key(VK_ESCAPE);
  Frames(30);
  ASSERT_EQ(Top(), "Hauptmenue");
  EXPECT_EQ(Shown("HmRennen"), "Single race");
  EXPECT_EQ(CellText(5, 2, 1), "Player");
  EXPECT_EQ(CellText(5, 2, 2), "Kralle");
  exitGame();
  GameVolumes.Music = 0.0f;

  startAndEndIntro();
  EXPECT_EQ(CellInt(64, 1, 30), 2) << console.DrainText();
  EXPECT_EQ(Shown("HmRennen"), "Single race") << "the menus in the language chosen in the last run";
  EXPECT_EQ(CellText(5, 2, 1), "Player") << "and the player's name";
  EXPECT_EQ(StandardText(542), "Lap");
  EXPECT_EQ(CellInt(64, 1, 14), music + 5) << "the volumes kept too";
  EXPECT_FLOAT_EQ(GameVolumes.Music, (music + 5) * 0.01f) << "and handed to the game at the start";
  // The options' own save is none of the player's saves.
  FocusDownTo("HmSpeicher");
  Key(VK_RETURN);
  Frames(30);
  ASSERT_EQ(Top(), "Spielstaende");
  EXPECT_EQ(CellInt(202, 1, 8), 0);
  Key(VK_ESCAPE);
  Frames(30);
  // German again: the player's name with it.
  FocusDownTo("HmOptionen");
  Key(VK_RETURN);
  Frames(30);
  ASSERT_EQ(Top(), "Optionen");
  FocusDownTo("OpSprache");
  Key(VK_RETURN);
  ASSERT_EQ(CellInt(64, 1, 30), 1);
  EXPECT_EQ(CellText(5, 2, 1), "Spieler");
  Key(VK_ESCAPE);
  Frames(30);
  exitGame();
}

// A damaged options save (random bytes, a save cut short, an empty file)
// neither stops the start nor loses the player's bytes: the intro plays, the
// main menu comes up with the default options and says so once, the file
// lies beside under a new name with its bytes, and the next options save
// writes a whole file that the start after it reads back.
TEST_F(FrontEndWalk, DamagedOptionsSaveGivesTheIntroAndTheMenuWithDefaults) {
  testsupport::FakeConsole console;
  const std::string folder = dir_.Path() + "/USpielstaende/Optionen.cfg";
  const std::string options = folder + "/Optionen.nds", aside = options + ".defekt";
  // The game started: the intro film plays over the main menu (and the
  // message over it, when there is one), Return ends it.
  const auto start = [&](bool message) {
    player_ = std::make_unique<WalkPlayer>();
    ASSERT_TRUE(player_->Start("FrontEnd\\runtime.mnu", nullptr, nullptr));
    player_->viewer.ShowDebugLines = false;
    // The game window, which the full-window video plays in.
    theVideoPlayer.SetWindow(window_);
    gKeyPlayer = player_.get();
    Frames(2);
    EXPECT_EQ(theVideoPlayer.Playing, 1) << "the intro plays";
    const std::list<std::string> open = player_->project.OpenDialogs;
    ASSERT_FALSE(open.empty());
    EXPECT_EQ(open.front(), "Hauptmenue") << console.DrainText();
    ASSERT_EQ(Top(), message ? "Meldung" : "Hauptmenue") << console.DrainText();
    VideoWndProc(window_, WM_KEYDOWN, VK_RETURN, 0);
    Frames(1);
    WalkWndProc(window_, WM_KEYUP, VK_RETURN, 0);
    Frames(30);
  };
  const auto exitGame = [&] {
    FocusDownTo("HmBeenden");
    PlayerKeyHandler(WM_KEYDOWN, VK_RETURN, 0, player_.get());
    ASSERT_FALSE(UpdatePlayerFrame(player_.get(), 16)) << "Exit ends the front end";
    theVideoPlayer.Stop();
    gKeyPlayer = nullptr;
    player_->Shutdown();
    player_.reset();
    VGK::CQ_Tokenizer::ResetOnceForTests();
    FrontEndMessageQueue.clear();
  };
  // From the main menu: the language switched on the options page, which
  // saves the options as it is left.
  const auto switchLanguage = [&] {
    FocusDownTo("HmOptionen");
    Key(VK_RETURN);
    Frames(30);
    ASSERT_EQ(Top(), "Optionen");
    FocusDownTo("OpSprache");
    Key(VK_RETURN);
    Key(VK_ESCAPE);
    Frames(30);
    ASSERT_EQ(Top(), "Hauptmenue");
  };

  // A whole options save of the player's: English.
  start(false);
  switchLanguage();
  ASSERT_EQ(CellInt(64, 1, 30), 2);
  exitGame();
  const std::string whole = testsupport::ReadFile(options);
  ASSERT_GT(whole.size(), 64u);

  std::string random(whole.size(), '\0');
  std::uint32_t seed = 74;
  for (char& c : random) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"random bytes", random}, {"cut short", whole.substr(0, whole.size() / 2)}, {"empty", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(aside);
    dir_.Write("USpielstaende/Optionen.cfg/Optionen.nds", c.bytes);
    start(true);
    if (HasFatalFailure()) return;
    // Over the menu: the options of the last run are gone, the defaults apply.
    ASSERT_EQ(Top(), "Meldung") << console.DrainText();
    EXPECT_EQ(Shown("MeldungText").rfind("Die gespeicherten Optionen", 0), 0u) << Shown("MeldungText");
    Picture("options-damaged");
    Key(VK_RETURN);
    EXPECT_EQ(Top(), "Hauptmenue");
    EXPECT_EQ(Focus(), "HmRennen");
    EXPECT_EQ(CellInt(64, 1, 30), 1) << "the default language";
    EXPECT_EQ(Shown("HmRennen"), "Einzelrennen");
    // Kept aside whole, not deleted; the damaged name is free for the next save.
    EXPECT_FALSE(std::filesystem::exists(options));
    ASSERT_TRUE(std::filesystem::exists(aside));
    EXPECT_EQ(testsupport::ReadFile(aside), c.bytes);
    // The next options save is whole: the start after it reads it back.
    switchLanguage();
    exitGame();
    start(false);
    if (HasFatalFailure()) return;
    EXPECT_EQ(CellInt(64, 1, 30), 2) << console.DrainText();
    EXPECT_EQ(Shown("HmRennen"), "Single race");
    EXPECT_EQ(testsupport::ReadFile(aside), c.bytes) << "the kept file stays as it was";
    exitGame();
  }
}

// Without the menu font the menus show no text: the log names the file.
TEST_F(FrontEndWalk, MissingMenuFontIsNamedInTheLog) {
  testsupport::LogTap log;
  ASSERT_TRUE(std::filesystem::remove(dir_.Path() + "/FrontEnd/Daten/Fonts/menue.fnt"));
  player_ = std::make_unique<WalkPlayer>();
  ASSERT_TRUE(player_->Start("FrontEnd\\runtime.mnu", nullptr, nullptr));
  theVideoPlayer.SetWindow(window_);
  gKeyPlayer = player_.get();
  Frames(2);
  VideoWndProc(window_, WM_KEYDOWN, VK_RETURN, 0);
  Frames(1);
  WalkWndProc(window_, WM_KEYUP, VK_RETURN, 0);
  Frames(5);
  ASSERT_EQ(Top(), "Hauptmenue");
  const std::string text = log.Take();
  EXPECT_NE(text.find("Fonts\\menue.fnt': file not found or not readable"), std::string::npos) << text;
}

}  // namespace

}  // namespace front_end_walk_test
