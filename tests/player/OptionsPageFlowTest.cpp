// The sample front end's options page as a player uses it with the keyboard
// (key presses and releases through the window and the input devices): the
// direction keys follow the page's two columns of rows, and the training
// race's guide along the racing line, which the page switches, draws in a
// training race or stays away.
// The volume sliders take the mouse's clicks and drags however long the
// pointer rested before the press.
// Pictures: build/test/pictures/menu-options-page-german.tga and
// -english.tga (the page), race-training-guide.tga and
// race-training-no-guide.tga (the training race with the guide on and off).
#include "RaceFlowSupport.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/drivers/CarResets.h"
#include "race/replay/ReplayPlayer.h"
#include "vehicles/RoutePath.h"
#include "system/GameRandom.h"
#include "vehicles/DriveForces.h"
#include "world/Traffic.h"

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <set>

namespace options_page_flow_test {

namespace {

using raceflow::RaceChoice;

class OptionsPageFlow : public raceflow::RaceFlowFixture {
 protected:
  // From the main menu onto the options page, which opens on its first row;
  // back once the page's panel has slid into its place, where the mouse
  // finds the elements where they are drawn.
  void OpenOptions() {
    ASSERT_EQ(Top(), "Hauptmenue");
    FocusDownTo("HmOptionen");
    Key(VK_RETURN);
    Frames(30);
    ASSERT_EQ(Top(), "Optionen");
    ASSERT_EQ(Focus(), "OpSprache");
    auto* panel = dynamic_cast<VGK::CQ_Element*>(player_->project.FindObject("OpTafel"));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return panel->GetPosition().X == 124.0f; }, 60)) << "the panel slid in";
  }
  // Escape: the options are saved, the main menu comes back.
  void LeaveOptions() {
    Key(VK_ESCAPE);
    Frames(30);
    ASSERT_EQ(Top(), "Hauptmenue");
  }
  // The window's point on the music bar's middle line at a share of the
  // knob's travel (the bar less the knob's width), where a press sets that
  // share of the volume's 0 to 100 %; half a pixel on, so that the window's
  // whole pixel maps back onto the point.
  SDL_Point OnMusicBar(float share) {
    auto* bar = dynamic_cast<VGK::CQ_Element*>(player_->project.FindObject("OpMusik"));
    auto* knob = dynamic_cast<VGK::CQ_Element*>(player_->project.FindObject("OpMusikKnopf"));
    EXPECT_TRUE(bar && knob);
    if (!bar || !knob) return SDL_Point{-1, -1};
    const VGK::BoundingBox b = bar->GetBounds();
    const float knobWidth = knob->GetBounds().Width;
    return WindowPoint(b.X + knobWidth / 2 + share * (b.Width - knobWidth) + 0.5f, b.Y + b.Height / 2);
  }
  // The pointer moved to a point of the window and left there for a second.
  void RestAt(SDL_Point p) {
    PostMouseMove(p);
    Frames(static_cast<int>(1000 / FrameLength()));
  }
};

// Where each direction key takes the focus from an element of the page
// ("": it stays). The buttons stand in two columns of six rows; the three
// sliders above the left column each have a line of their own (the bar, its
// knob, "-" and "+"; with the sample's volumes 80, 70 and 80 % each knob
// stands right of its bar's middle).
struct Moves {
  const char* from;
  const char* up;
  const char* down;
  const char* left;
  const char* right;
};
const Moves kMoves[] = {
    {"OpEffekte", "", "OpMusik", "", "OpEffekteKnopf"},
    {"OpEffekteKnopf", "", "OpMusikKnopf", "OpEffekte", "OpEffekteMinus"},
    {"OpEffekteMinus", "", "OpMusikMinus", "OpEffekteKnopf", "OpEffektePlus"},
    {"OpEffektePlus", "", "OpMusikPlus", "OpEffekteMinus", "OpSteuerung"},
    {"OpMusik", "OpEffekte", "OpUmgebung", "", "OpMusikKnopf"},
    {"OpMusikKnopf", "OpEffekteKnopf", "OpUmgebungKnopf", "OpMusik", "OpMusikMinus"},
    {"OpMusikMinus", "OpEffekteMinus", "OpUmgebungMinus", "OpMusikKnopf", "OpMusikPlus"},
    {"OpMusikPlus", "OpEffektePlus", "OpUmgebungPlus", "OpMusikMinus", "OpSteuerung"},
    // Down from every part of the last slider: the first row.
    {"OpUmgebung", "OpMusik", "OpSprache", "", "OpUmgebungKnopf"},
    {"OpUmgebungKnopf", "OpMusikKnopf", "OpSprache", "OpUmgebung", "OpUmgebungMinus"},
    {"OpUmgebungMinus", "OpMusikMinus", "OpSprache", "OpUmgebungKnopf", "OpUmgebungPlus"},
    {"OpUmgebungPlus", "OpMusikPlus", "OpSprache", "OpUmgebungMinus", "OpSteuerung"},
    // The left column.
    {"OpSprache", "OpUmgebungMinus", "OpMeilen", "", "OpSteuerung"},
    {"OpMeilen", "OpSprache", "OpKarte", "", "OpHud"},
    {"OpKarte", "OpMeilen", "OpAutomatik", "", "OpLinie"},
    {"OpAutomatik", "OpKarte", "OpSchaden", "", "OpTraining"},
    {"OpSchaden", "OpAutomatik", "OpZurueck", "", "OpZeiger"},
    {"OpZurueck", "OpSchaden", "", "", "OpWiederholung"},
    // The right column.
    {"OpSteuerung", "", "OpHud", "OpSprache", ""},
    {"OpHud", "OpSteuerung", "OpLinie", "OpMeilen", ""},
    {"OpLinie", "OpHud", "OpTraining", "OpKarte", ""},
    {"OpTraining", "OpLinie", "OpZeiger", "OpAutomatik", ""},
    {"OpZeiger", "OpTraining", "OpWiederholung", "OpSchaden", ""},
    {"OpWiederholung", "OpZeiger", "", "OpZurueck", ""},
};
constexpr int kKeys[4] = {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT};
const char* const kKeyNames[4] = {"Up", "Down", "Left", "Right"};

const char* Target(const Moves& m, int k) {
  const char* const t[4] = {m.up, m.down, m.left, m.right};
  return t[k];
}

// The keys (indices of kKeys) that lead by the table's moves from an element
// to the nearest one that `wanted` accepts (fewest keys; empty when it is
// accepted itself); false when there is none.
template <typename Pred>
bool Route(const std::string& from, Pred wanted, std::vector<int>& keys) {
  std::map<std::string, const Moves*> byName;
  for (const Moves& m : kMoves) byName[m.from] = &m;
  std::map<std::string, std::pair<std::string, int>> cameFrom{{from, {"", -1}}};
  std::deque<std::string> open{from};
  while (!open.empty()) {
    const std::string at = open.front();
    open.pop_front();
    if (wanted(at)) {
      keys.clear();
      for (std::string back = at; back != from; back = cameFrom[back].first)
        keys.insert(keys.begin(), cameFrom[back].second);
      return true;
    }
    const auto it = byName.find(at);
    if (it == byName.end()) continue;
    for (int k = 0; k < 4; ++k) {
      const std::string next = Target(*it->second, k);
      if (next.empty() || cameFrom.count(next)) continue;
      cameFrom[next] = {at, k};
      open.push_back(next);
    }
  }
  return false;
}

// Every direction from every element of the page, key by key: Up and Down
// keep to a column, Left and Right go to the element beside on the same
// row, the sliders' parts stay reachable along their lines. The keys go
// from element to element, each move checked where the focus stands; the
// way to the next element with moves left to check is itself made of the
// table's moves. A direction only moves the focus: no option changes.
TEST_F(OptionsPageFlow, TheKeysFollowThePagesRowsAndColumns) {
  StartControllers();
  StartPlayer();
  QuickFrames(true);
  OpenOptions();
  const auto options = [&] {
    std::vector<int> cells;
    for (int row : {2, 5, 9, 11, 12, 13, 14, 15, 17, 25, 26, 30}) cells.push_back(CellInt(64, 1, row));
    cells.push_back(CellInt(3, 1, 22));
    return cells;
  };
  const std::vector<int> before = options();
  std::map<std::string, const Moves*> byName;
  std::set<std::pair<std::string, int>> unchecked;
  for (const Moves& m : kMoves) {
    byName[m.from] = &m;
    for (int k = 0; k < 4; ++k) unchecked.insert({m.from, k});
  }
  const auto hasUnchecked = [&](const std::string& name) {
    for (int k = 0; k < 4; ++k)
      if (unchecked.count({name, k})) return true;
    return false;
  };
  while (!unchecked.empty() && !HasFatalFailure()) {
    const std::string at = Focus();
    std::vector<int> way;
    ASSERT_TRUE(Route(at, hasUnchecked, way)) << "no way from " << at << " to the moves left";
    for (int k : way) {
      const std::string from = Focus();
      Key(kKeys[k]);
      ASSERT_EQ(Focus(), Target(*byName.at(from), k)) << from << " " << kKeyNames[k] << " on the way";
    }
    const std::string from = Focus();
    int k = 0;
    while (!unchecked.count({from, k})) ++k;
    unchecked.erase({from, k});
    Key(kKeys[k]);
    const std::string expected = *Target(*byName.at(from), k) ? Target(*byName.at(from), k) : from;
    EXPECT_EQ(Focus(), expected) << from << " " << kKeyNames[k];
    if (Focus() != expected) {
      // Back onto the table's ground: the page opens on its first row.
      LeaveOptions();
      OpenOptions();
    }
  }
  EXPECT_EQ(options(), before) << "a direction key changed an option";
}

// The music slider clicked as a player clicks who points first: the pointer
// moves onto the point, rests there for a second, and the button is pressed
// and let go three times without a move, so that no frame of a press moves
// the mouse. Each click on an arrow steps the volume once (by the slider's
// 5) from where the row found it; a press on the bar sets the volume its
// point stands for along the knob's travel, and the next presses there, on
// the knob that came under the pointer, keep it. Leaving the page hands the
// last volume to the game.
TEST_F(OptionsPageFlow, EveryClickOnAVolumeSliderCountsAfterThePointerRested) {
  StartControllers();
  StartPlayer();
  QuickFrames(true);
  OpenOptions();
  ASSERT_EQ(CellInt(64, 1, 14), 70) << "the sample's music volume";
  const struct {
    const char* what;
    const char* element;  // pointed at its centre; nullptr: the bar at `along`
    float along;          // the point's share of the knob's travel (OnMusicBar)
    int step;             // an arrow's step a click; 0: a press on the bar, which sets `value`
    int value;
  } rows[] = {
      {"-", "OpMusikMinus", 0.0f, -5, 0},
      {"+", "OpMusikPlus", 0.0f, 5, 0},
      {"the bar at a quarter", nullptr, 0.25f, 0, 25},
      {"the bar at three quarters", nullptr, 0.75f, 0, 75},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const int start = CellInt(64, 1, 14);
    const SDL_Point p = r.element ? ElementPoint(r.element) : OnMusicBar(r.along);
    RestAt(p);
    for (int click = 1; click <= 3; ++click) {
      ClickInPlace(p);
      const int expected = r.step ? start + click * r.step : r.value;
      EXPECT_EQ(CellInt(64, 1, 14), expected) << "after click " << click;
      EXPECT_EQ(Shown("OpMusikText"), "Musik: " + std::to_string(expected) + " %");
    }
  }
  LeaveOptions();
  EXPECT_FLOAT_EQ(GameVolumes.Music, 0.75f) << "the game plays the music at the page's volume";
}

// The music slider's knob pressed after the pointer rested on it, dragged
// along the bar to a quarter of its travel with the button held and let go
// there: the volume follows the pointer while the button is held, and a
// move after the release leaves it.
TEST_F(OptionsPageFlow, AKnobPressedAfterThePointerRestedDragsItsSlider) {
  StartControllers();
  StartPlayer();
  QuickFrames(true);
  OpenOptions();
  ASSERT_EQ(CellInt(64, 1, 14), 70) << "the sample's music volume";
  const SDL_Point onKnob = ElementPoint("OpMusikKnopf");
  RestAt(onKnob);
  PostMouseButton(onKnob, true);
  Frames(2);
  PostMouseMove(OnMusicBar(0.25f));
  Frames(2);
  EXPECT_EQ(CellInt(64, 1, 14), 25) << "the knob follows the pointer";
  PostMouseButton(OnMusicBar(0.25f), false);
  Frames(2);
  PostMouseMove(OnMusicBar(0.75f));
  Frames(2);
  EXPECT_EQ(CellInt(64, 1, 14), 25) << "let go, the knob stays";
  EXPECT_EQ(Shown("OpMusikText"), "Musik: 25 %");
}

// The music slider's knob dragged to a quarter of its travel, the pointer
// slipping straight down off the bar into the gap above the next slider,
// where nothing takes the mouse, and the button let go there: the drag ends
// with the release, so that the pointer moved back along the bar to three
// quarters leaves the volume at the quarter.
TEST_F(OptionsPageFlow, AKnobLetGoBelowItsBarOverEmptySpaceStopsDragging) {
  StartControllers();
  StartPlayer();
  QuickFrames(true);
  OpenOptions();
  ASSERT_EQ(CellInt(64, 1, 14), 70) << "the sample's music volume";
  auto* bar = dynamic_cast<VGK::CQ_Element*>(player_->project.FindObject("OpMusik"));
  auto* next = dynamic_cast<VGK::CQ_Element*>(player_->project.FindObject("OpUmgebung"));
  ASSERT_TRUE(bar && next);
  const VGK::BoundingBox b = bar->GetBounds();
  const float gapTop = b.Y + b.Height, gapBottom = next->GetBounds().Y;
  ASSERT_GE(gapBottom - gapTop, 8.0f) << "a gap of empty space between the two bars";
  const SDL_Point quarter = OnMusicBar(0.25f);
  const SDL_Point below{quarter.x, WindowPoint(0, (gapTop + gapBottom) / 2).y};

  const SDL_Point onKnob = ElementPoint("OpMusikKnopf");
  RestAt(onKnob);
  PostMouseButton(onKnob, true);
  Frames(2);
  PostMouseMove(quarter);
  Frames(2);
  EXPECT_EQ(CellInt(64, 1, 14), 25) << "the knob follows the pointer";
  PostMouseMove(below);
  Frames(2);
  EXPECT_EQ(CellInt(64, 1, 14), 25) << "straight down off the bar, still at the quarter";
  PostMouseButton(below, false);
  Frames(2);
  PostMouseMove(OnMusicBar(0.75f));
  Frames(2);
  EXPECT_EQ(CellInt(64, 1, 14), 25) << "let go below the bar, the knob stays";
  EXPECT_EQ(Shown("OpMusikText"), "Musik: 25 %");
}

// The training race's guide: the sample has it on, the page shows it and
// switches it off, and a training race chosen on the single race page draws
// the guide's markers along the racing line ahead of the player's car, or
// none. The two races start alike (no opponents, no traffic, the same random
// states) and are pictured at the same moment: the guide's markers are the
// green the race with it has where the race without it has none.
TEST_F(OptionsPageFlow, TheTrainingGuideDrawsAheadOfTheCarUnlessSwitchedOff) {
  std::vector<std::uint32_t> pictures[2];
  for (int off = 0; off < 2; ++off) {
    SCOPED_TRACE(off ? "switched off" : "as the sample has it");
    if (off) {
      TearDown();
      SetUp();
    }
    SetGameRandomState(0x51f3u);
    TrafficRandomState = 11u;
    VehicleRandomState = 11u;
    StartControllers();
    StartPlayer();
    QuickFrames(true);
    OpenOptions();
    // The guide's row, the fourth of the right column.
    Key(VK_RIGHT);
    for (const char* row : {"OpHud", "OpLinie", "OpTraining"}) {
      Key(VK_DOWN);
      ASSERT_EQ(Focus(), row);
    }
    EXPECT_EQ(CellInt(64, 1, 17), 2) << "the sample's options";
    EXPECT_EQ(Shown("OpTraining"), "Trainingslinie: an");
    if (off) {
      Key(VK_RETURN);
      EXPECT_EQ(CellInt(64, 1, 17), 1);
      EXPECT_EQ(Shown("OpTraining"), "Trainingslinie: aus");
      Key(VK_RETURN);
      EXPECT_EQ(Shown("OpTraining"), "Trainingslinie: an") << "and on again";
      Key(VK_RETURN);
      ASSERT_EQ(Shown("OpTraining"), "Trainingslinie: aus");
    } else {
      // The page as a player reads it, in both languages.
      Picture("menu-options-page-german");
      Key(VK_LEFT);
      ASSERT_EQ(Focus(), "OpAutomatik");
      for (int i = 0; i < 3; ++i) Key(VK_UP);
      ASSERT_EQ(Focus(), "OpSprache");
      Key(VK_RETURN);
      ASSERT_EQ(CellInt(64, 1, 30), 2);
      EXPECT_EQ(Shown("OpTraining"), "Training guide: on");
      Picture("menu-options-page-english");
      Key(VK_RETURN);
      ASSERT_EQ(CellInt(64, 1, 30), 1);
    }
    LeaveOptions();
    if (HasFatalFailure()) return;

    RaceChoice choice;
    choice.modeRow = 2;
    choice.modeText = "Training";
    choice.computers = 0;
    choice.laps = 1;
    choice.traffic = false;
    ChooseAndStartRace(choice);
    if (HasFatalFailure()) return;
    EXPECT_EQ(RaceSetup.RaceType, kRaceTypeTraining);
    EXPECT_EQ(RaceSetup.TrainingGuide, off ? 0 : 1) << "the race took the page's switch";
    // The horn ends the start camera's flight: the race's own camera behind the car.
    PressKey(SDL_SCANCODE_H, 1);
    ASSERT_EQ(RoutePath.State, 0);
    Frames(20);
    pictures[off] = Picture(off ? "race-training-no-guide" : "race-training-guide");
    ASSERT_EQ(pictures[off].size(), static_cast<std::size_t>(screenW_) * screenH_);
  }
  // The guide's green (its texture's: little red and blue, laid over the
  // road) where the race without the guide has another colour.
  const auto green = [](std::uint32_t p) {
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return g > r + 25 && g > b + 25;
  };
  // The chase camera sees the road ahead of the car only: markers on the
  // track points behind it would leave none.
  int markers = 0;
  for (std::size_t i = 0; i < pictures[0].size(); ++i) markers += green(pictures[0][i]) && !green(pictures[1][i]);
  EXPECT_GT(markers, 50) << "the guide's markers on the road ahead";
}

// The tables a loader thread looks up, counted per table while a test holds
// it: the game's own loader starter runs every loader body, marked as such on
// its thread.
class LoaderLookups {
 public:
  LoaderLookups() {
    for (auto& n : Counts()) n = 0;
    start_ = RaceSessionCalls.StartLoader;
    Start() = start_;
    RaceSessionCalls.StartLoader = [](void (*body)(void*), void* argument, int priority) {
      Body() = body;
      Argument() = argument;
      return Start()(
          [](void*) {
            InLoader() = true;
            Body()(Argument());
          },
          nullptr, priority);
    };
    VGK::SetTableLookupTapForTest([](const VGK::CQ_NDDataSet&, int table) {
      if (InLoader()) Counts()[table >= 0 && table < kTables ? table : kTables].fetch_add(1);
    });
  }
  ~LoaderLookups() {
    VGK::SetTableLookupTapForTest(nullptr);
    RaceSessionCalls.StartLoader = start_;
  }
  LoaderLookups(const LoaderLookups&) = delete;
  LoaderLookups& operator=(const LoaderLookups&) = delete;

  int Of(int table) const { return Counts()[table].load(); }
  int Total() const {
    int n = 0;
    for (const auto& c : Counts()) n += c.load();
    return n;
  }
  void Clear() {
    for (auto& n : Counts()) n = 0;
  }

 private:
  static constexpr int kTables = 256;  // ids above count in one last slot
  using Starter = plat::ThreadHandle (*)(void (*)(void*), void*, int);
  static std::array<std::atomic<int>, kTables + 1>& Counts() {
    static std::array<std::atomic<int>, kTables + 1> counts{};
    return counts;
  }
  static bool& InLoader() {
    thread_local bool loader = false;
    return loader;
  }
  // One loader runs at a time: the loading flag is taken before it starts.
  static Starter& Start() {
    static Starter start = nullptr;
    return start;
  }
  static void (*&Body())(void*) {
    static void (*body)(void*) = nullptr;
    return body;
  }
  static void*& Argument() {
    static void* argument = nullptr;
    return argument;
  }
  Starter start_;
};

// What the page sets before Start reaches the race: the effects volume one
// step down (its "-" arrow) is the volume the race's own sounds play at, and
// miles per hour switched on are the race's unit. The race's loading thread
// and the demo replay's read none of the option cells on the way (table 64,
// and the traffic and damage rows of table 3): the main thread loaded the
// options for them before they started, and goes on writing those cells
// while a load runs (opening the loading page rewrites every slider's
// cell), so a loader that read them would race with it. The loaders do look
// up other tables (the cars'), so the count can see them.
TEST_F(OptionsPageFlow, TheLoadersTakeThePagesOptionsWithoutReadingTheirCells) {
  LoaderLookups lookups;
  StartPlayer();
  QuickFrames(true);
  OpenOptions();
  for (int i = 0; i < 3; ++i) Key(VK_UP);
  ASSERT_EQ(Focus(), "OpEffekteMinus");
  ASSERT_EQ(CellInt(64, 1, 13), 80) << "the sample's effects volume";
  Key(VK_RETURN);
  ASSERT_EQ(CellInt(64, 1, 13), 75);
  FocusDownTo("OpMeilen");
  ASSERT_EQ(CellInt(64, 1, 2), 1) << "the sample's kilometres";
  Key(VK_RETURN);
  ASSERT_EQ(CellInt(64, 1, 2), 2);
  LeaveOptions();
  if (HasFatalFailure()) return;

  RaceChoice choice;
  choice.computers = 0;
  choice.laps = 1;
  choice.traffic = false;
  ChooseAndStartRace(choice);
  if (HasFatalFailure()) return;
  EXPECT_FLOAT_EQ(GlobalEffectVolume, 0.75f) << "the race's sounds at the page's effects volume";
  EXPECT_TRUE(GameOptions.UseMiles) << "the race in miles per hour";
  EXPECT_GT(lookups.Total(), 0) << "the race's loader read the car tables";
  EXPECT_EQ(lookups.Of(64), 0) << "the race's loader read the options";
  EXPECT_EQ(lookups.Of(3), 0) << "the race's loader read the traffic and damage options";

  RaiseQuitRace();
  Frames(3);
  ASSERT_EQ(Top(), "Ergebnis");
  Key(VK_RETURN);
  Frames(30);
  ASSERT_EQ(Top(), "Hauptmenue");
  lookups.Clear();
  FocusDownTo("HmDemo");
  Key(VK_RETURN);
  WaitForPage("LoadReadyReplay");
  ASSERT_EQ(RaceSession.ReplayMode, 1);
  EXPECT_GT(lookups.Total(), 0) << "the demo's loader read the car tables";
  EXPECT_EQ(lookups.Of(64), 0) << "the demo's loader read the options";
  EXPECT_EQ(lookups.Of(3), 0) << "the demo's loader read the traffic and damage options";
  PlaybackTime = ReplayPlayback.EndTime - 0.2f;
  EXPECT_TRUE(FramesUntil([] { return RaceSession.EngineFree == 1; }, 600)) << "the demo ended";
}

}  // namespace

}  // namespace options_page_flow_test
