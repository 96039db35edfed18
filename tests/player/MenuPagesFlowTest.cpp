// Pages of the sample front end read as a player reads them, reached through
// the real start of the front end: the controls page names the actions it
// offers, what a player changes on the pages outlives the game, and the
// results page's columns keep apart in both languages, at the resolutions
// the sample's settings choose and with the widest values a race can write.
#include "RaceFlowSupport.h"

#include "MOSKCommon/Vgk/VGK_DX8Font.h"
#include "MOSKCommon/Vgk/VGK_NDChunkFile.h"
#include "MOSKCommon/Vgk/VGK_Ressource.h"
#include "race/rules/Results.h"
#include "sound/SoundSys.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <set>

namespace menu_pages_flow_test {

namespace {

using raceflow::RaceChoice;

class MenuPagesFlow : public raceflow::RaceFlowFixture {
 protected:
  // From the main menu: the language switched on the options page, back on
  // the main menu.
  void SwitchLanguage() {
    FocusDownTo("HmOptionen");
    Key(VK_RETURN);
    Frames(30);
    ASSERT_EQ(Top(), "Optionen");
    FocusDownTo("OpSprache");
    Key(VK_RETURN);
    Key(VK_ESCAPE);
    Frames(30);
    ASSERT_EQ(Top(), "Hauptmenue");
  }
  // The width a text of the page is drawn with, in the project's units (its
  // widest line, blanks at the ends trimmed as the drawing trims them).
  float DrawnWidth(const std::string& name) {
    auto* text = dynamic_cast<VGK::CQ_Text*>(player_->project.FindObject(name));
    EXPECT_NE(text, nullptr) << name;
    const auto* resources = player_->viewer.ResourceObjects;
    EXPECT_NE(resources, nullptr);
    if (!text || !resources) return 0.0f;
    const auto it = resources->find(text->GetFont());
    auto* font = it == resources->end() ? nullptr : dynamic_cast<VGK::CQ_Font*>(it->second);
    EXPECT_TRUE(font && font->GetFontObject()) << "the page's font is loaded";
    if (!font || !font->GetFontObject()) return 0.0f;
    const VGK::TextMetrics m = player_->viewer.MeasureText(*text, *font, *font->GetFontObject());
    std::vector<VGK::TextLine> lines = player_->viewer.BreakTextLines(*text, m);
    VGK::TrimTextLines(lines, text->StringRef(), m.SpaceWidth);
    float widest = 0.0f;
    for (const VGK::TextLine& line : lines) widest = std::max(widest, line.Width);
    return widest;
  }
};

// The controls page offers every action that has a meaning in the race
// once, each by its name (German and English), with its binding.
TEST_F(MenuPagesFlow, ControlsPageNamesEveryActionItOffers) {
  StartControllers();
  StartPlayer();
  ASSERT_EQ(Top(), "Hauptmenue");
  // The actions of port 1 (the keyboard) as the page steps through them.
  const auto actionsShown = [&](const std::string& picture) {
    std::vector<std::string> shown;
    FocusDownTo("HmOptionen");
    Key(VK_RETURN);
    Frames(30);
    OpenControlsPage();
    EXPECT_EQ(Shown("StPort"), CellInt(64, 1, 30) == 1 ? "Anschluss: 1" : "Port: 1");
    FocusDownTo("StAktion");
    for (int i = 0; i < 40; ++i) {
      const std::string text = Shown("StAktion");
      if (!shown.empty() && text == shown.front()) break;
      shown.push_back(text);
      Key(VK_RETURN);
    }
    Picture(picture);
    Key(VK_ESCAPE);
    Frames(30);
    EXPECT_EQ(Top(), "Optionen");
    Key(VK_ESCAPE);
    Frames(30);
    EXPECT_EQ(Top(), "Hauptmenue");
    return shown;
  };
  const std::vector<std::string> german = actionsShown("frontend-controls-actions");
  SwitchLanguage();
  ASSERT_EQ(CellInt(64, 1, 30), 2);
  const std::vector<std::string> english = actionsShown("frontend-controls-actions-english");
  // Steering left and right, throttle, brake, the menu, hand brake, the view,
  // gears up and down, the view overlay, look back, boost, horn, lights,
  // hazard lights, two indicators, beacons, the instant replay, the speed
  // trap and the second view key.
  EXPECT_EQ(german.size(), 21u) << testing::PrintToString(german);
  EXPECT_EQ(english.size(), german.size()) << testing::PrintToString(english);
  for (const auto* list : {&german, &english}) {
    std::set<std::string> names;
    for (const std::string& line : *list) {
      SCOPED_TRACE(line);
      const std::size_t colon = line.rfind(": ");
      ASSERT_NE(colon, std::string::npos);
      const std::string name = line.substr(0, colon);
      // A name: words, not a number, a reference or the bare word "Action".
      ASSERT_GE(name.size(), 4u);
      EXPECT_EQ(name.find_first_of("[]"), std::string::npos);
      EXPECT_EQ(name.find("Aktion"), std::string::npos);
      EXPECT_EQ(name.find("Action"), std::string::npos);
      EXPECT_TRUE(std::isupper(static_cast<unsigned char>(name[0]))) << "a name starts with a capital";
      for (char ch : name) EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(ch)));
      EXPECT_TRUE(names.insert(name).second) << "each action once";
      EXPECT_NE(line.substr(colon + 2), "---") << "the default bindings bind every action offered";
      EXPECT_FALSE(line.substr(colon + 2).empty());
    }
  }
  // The same actions in the same order, in two languages.
  for (std::size_t i = 0; i < german.size() && i < english.size(); ++i)
    EXPECT_EQ(german[i].substr(german[i].rfind(": ")), english[i].substr(english[i].rfind(": "))) << german[i];
  EXPECT_NE(german, english);
}

// The capture of a binding waits for the player's input: the key J pressed
// and let go through the window system while it waits.
int gCaptureSteps = 0;
void PressJWhileTheCaptureWaits() {
  ++gCaptureSteps;
  if (gCaptureSteps == 2) raceflow::PostKey(SDL_SCANCODE_J, true);
  if (gCaptureSteps == 4) raceflow::PostKey(SDL_SCANCODE_J, false);
}

// What a player changes outlives the game: a binding changed on the controls
// page and left with Back, a driving wheel's device mode through the page's
// save, the damage switch, and the in-race menu's volume (kept as
// the menu is left), view and driving assist (kept as they change: the game
// ends with the menu open).
TEST_F(MenuPagesFlow, SettingsKeptBetweenRuns) {
  AddPad(SDL_JOYSTICK_TYPE_WHEEL, 3);
  StartControllers();
  const int wheel = PortOfPad(0);
  ASSERT_EQ(wheel, 1);
  ASSERT_EQ(GetPortDeviceType(wheel), 2) << "a wheel with its pedals";
  StartPlayer();
  ASSERT_EQ(Top(), "Hauptmenue");
  // The options' row 22 as the sample has it: what every options save
  // written before the row carried the damage switch holds there.
  const int sampleDamageRow = CellInt(64, 1, 22);
  const std::string options = dir_.Path() + "/USpielstaende/Optionen.cfg/Optionen.nds";
  ASSERT_FALSE(std::filesystem::exists(options));
  // The binding the controls page shows for its action.
  const auto bindingShown = [&] {
    const std::string line = Shown("StAktion");
    const std::size_t colon = line.rfind(": ");
    return colon == std::string::npos ? line : line.substr(colon + 2);
  };

  FocusDownTo("HmOptionen");
  Key(VK_RETURN);
  Frames(30);
  ASSERT_EQ(Top(), "Optionen");
  FocusDownTo("OpSchaden");
  ASSERT_EQ(CellInt(3, 1, 22), 1) << "the race's damage on";
  Key(VK_RETURN);
  ASSERT_EQ(CellInt(3, 1, 22), 2);
  EXPECT_EQ(Shown("OpSchaden"), "Schaden: aus");
  OpenControlsPage();
  if (HasFatalFailure()) return;
  // The wheel's port: its bindings saved unchanged.
  Key(VK_RETURN);
  ASSERT_EQ(CellInt(64, 1, 1), wheel + 1);
  FocusDownTo("StSpeichern");
  Key(VK_RETURN);
  ASSERT_EQ(Top(), "Meldung");
  Key(VK_RETURN);
  ASSERT_EQ(Top(), "Steuerung");
  EXPECT_EQ(PortInfos[wheel].UseMode, 2) << "saving keeps the wheel's pedals";
  // The keyboard's port: steer left bound to J, and the page left with Back.
  for (int i = 0; i < 8 && Focus() != "StPort"; ++i) Key(VK_UP);
  ASSERT_EQ(Focus(), "StPort");
  for (int i = 0; i < 4 && CellInt(64, 1, 1) != 1; ++i) Key(VK_RETURN);
  ASSERT_EQ(CellInt(64, 1, 1), 1);
  FocusDownTo("StBelegen");
  ASSERT_EQ(CellInt(3, 1, 14), 2) << "the page's first action";
  ASSERT_EQ(static_cast<int>(PortInfos[0].Bindings[0].Index), static_cast<int>(DIK_LEFT)) << "steer left";
  gCaptureSteps = 0;
  SetControllerWaitHookForTest(PressJWhileTheCaptureWaits);
  Key(VK_RETURN);
  EXPECT_TRUE(FramesUntil([&] { return gCaptureSteps > 0 && Top() == "Steuerung"; }, 20)) << Top();
  SetControllerWaitHookForTest(nullptr);
  EXPECT_EQ(bindingShown(), "J");
  Key(VK_ESCAPE);
  Frames(30);
  ASSERT_EQ(Top(), "Optionen");
  EXPECT_EQ(PortInfos[0].Bindings[0].Type, kBindButton);
  EXPECT_EQ(PortInfos[0].Bindings[0].Device, 0);
  EXPECT_EQ(static_cast<int>(PortInfos[0].Bindings[0].Index), static_cast<int>(DIK_J)) << "Back keeps the binding";
  EXPECT_EQ(PortInfos[wheel].UseMode, 2);
  Key(VK_ESCAPE);
  Frames(30);
  ASSERT_EQ(Top(), "Hauptmenue");

  // A race, and its menu: a volume step, the next view, the next assist.
  RaceChoice choice;
  choice.computers = 1;
  choice.laps = 1;
  choice.traffic = false;
  ChooseAndStartRace(choice);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(GameOptions.RaceDamage) << "the race reads the damage switch";
  // The horn ends the start camera's flight, which would take the next button.
  PressKey(SDL_SCANCODE_H, 1);
  QuickFrames(true);
  Frames(2);
  // The race's menu, opened with Escape on the race, its focus on "Weiter".
  const auto openMenu = [&] {
    PressKey(SDL_SCANCODE_ESCAPE, 1);
    ASSERT_TRUE(FramesUntil([&] { return Top() == "RennMenue"; }, 10)) << Top();
    Frames(2);
    ASSERT_EQ(Focus(), "RmWeiter");
  };
  // A volume step on the effects slider's "+" arrow (down to its knob,
  // across the "-" arrow), and the race resumed.
  openMenu();
  if (HasFatalFailure()) return;
  FocusDownTo("RmEffekteKnopf");
  for (int i = 0; i < 2 && Focus() != "RmEffektePlus"; ++i) Key(VK_RIGHT);
  ASSERT_EQ(Focus(), "RmEffektePlus");
  const int effects = CellInt(64, 1, 13);
  Key(VK_RETURN);
  ASSERT_EQ(CellInt(64, 1, 13), effects + 5);
  Key(VK_ESCAPE);
  ASSERT_TRUE(FramesUntil([&] { return Top() == "RennSeite"; }, 10)) << Top();
  {
    VGK::CQ_NDDataSet saved;
    ASSERT_TRUE(VGK::LoadDatasetFile(saved, options));
    EXPECT_EQ(VGK::GetCellInt(saved, 64, 13, 1), effects + 5) << "saved as the menu is left";
  }
  Frames(5);
  // The next view and the next assist, the menu left open.
  openMenu();
  if (HasFatalFailure()) return;
  FocusDownTo("RmAnsicht");
  const int view = CellInt(64, 1, 10);
  Key(VK_RETURN);
  const int nextView = CellInt(64, 1, 10);
  ASSERT_NE(nextView, view);
  FocusDownTo("RmHilfe");
  ASSERT_EQ(CellInt(64, 1, 8), 1) << "no assist";
  Key(VK_RETURN);
  ASSERT_EQ(CellInt(64, 1, 8), 2);
  ASSERT_EQ(Shown("RmHilfe"), "Fahrhilfe: mittel");
  const int arcade = CellInt(64, 2, 1);

  // The game ends in the race's menu and starts again.
  RestartGame();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(Top(), "Hauptmenue");
  EXPECT_EQ(PortInfos[0].Bindings[0].Type, kBindButton);
  EXPECT_EQ(PortInfos[0].Bindings[0].Device, 0);
  EXPECT_EQ(static_cast<int>(PortInfos[0].Bindings[0].Index), static_cast<int>(DIK_J)) << "steer left on J again";
  EXPECT_EQ(PortInfos[wheel].UseMode, 2) << "the wheel's pedals";
  EXPECT_EQ(CellInt(3, 1, 22), 2) << "the damage off";
  EXPECT_EQ(CellInt(64, 1, 13), effects + 5);
  EXPECT_EQ(CellInt(64, 1, 10), nextView);
  EXPECT_EQ(CellInt(64, 1, 8), 2) << "the assist";
  EXPECT_EQ(CellInt(64, 2, 1), arcade);
  EXPECT_EQ(CellInt(202, 1, 30), 2) << "the in-race menu shows the assist the race has";
  FocusDownTo("HmOptionen");
  Key(VK_RETURN);
  Frames(30);
  ASSERT_EQ(Top(), "Optionen");
  FocusDownTo("OpSchaden");
  EXPECT_EQ(Shown("OpSchaden"), "Schaden: aus");
  OpenControlsPage();
  if (HasFatalFailure()) return;
  FocusDownTo("StAktion");
  EXPECT_EQ(bindingShown(), "J");
  Key(VK_ESCAPE);
  Frames(30);
  ASSERT_EQ(Top(), "Optionen");
  // The damage on again: the save holds in row 22 what saves written before
  // hold there, with the damage on as theirs.
  FocusDownTo("OpSchaden");
  Key(VK_RETURN);
  ASSERT_EQ(CellInt(3, 1, 22), 1);
  Key(VK_ESCAPE);
  Frames(30);
  ASSERT_EQ(Top(), "Hauptmenue");
  VGK::CQ_NDDataSet saved;
  ASSERT_TRUE(VGK::LoadDatasetFile(saved, options));
  EXPECT_EQ(VGK::GetCellInt(saved, 64, 22, 1), sampleDamageRow) << "the damage on as saves from before have it";
}

// The results page, German and English: every heading and every shown cell
// of a full field stays inside its column with room before the next one.
TEST_F(MenuPagesFlow, ResultsPageColumnsKeepApart) {
  StartPlayer();
  RaceChoice choice;
  choice.computers = 7;
  choice.laps = 1;
  choice.traffic = false;
  for (const bool english : {false, true}) {
    SCOPED_TRACE(english ? "English" : "German");
    if (english) {
      // The race page keeps the choice made in German; its texts are English now.
      SwitchLanguage();
      ASSERT_EQ(CellInt(64, 1, 30), 2);
      FocusDownTo("HmRennen");
      Key(VK_RETURN);
      Frames(20);
      ASSERT_EQ(Top(), "Rennen");
      EXPECT_EQ(Shown("RnGegner"), "Opponents: 7");
      FocusDownTo("RnStart");
      StartChosenRace(choice);
    } else {
      ChooseAndStartRace(choice);
    }
    if (HasFatalFailure()) return;
    Frames(20);
    RaiseQuitRace();
    Frames(3);
    ASSERT_EQ(Top(), "Ergebnis");
    Frames(20);
    Picture(english ? "frontend-results-english" : "frontend-results-german");
    EXPECT_EQ(Shown("ErKopfPlatz"), english ? "Pos" : "Pl.");
    const char* const columns[] = {"Platz", "Name", "Auto", "Zeit", "Beste", "Abstand", "Punkte"};
    std::vector<std::string> rows = {"ErKopf"};
    for (int k = 1; k <= 8; ++k) rows.push_back("Er%" + std::to_string(k));
    for (const std::string& row : rows) {
      for (const char* column : columns) {
        std::string name = row == "ErKopf" ? row + column : "Er" + std::string(column) + row.substr(3);
        if (!Visible(name)) continue;
        auto* text = dynamic_cast<VGK::CQ_Text*>(player_->project.FindObject(name));
        ASSERT_NE(text, nullptr) << name;
        // At least a gap of 4 units between a text and the next column.
        const float width = DrawnWidth(name), room = text->GetSize().X;
        EXPECT_LE(width + 4.0f, room) << name << " \"" << Shown(name) << "\" runs into the next column";
      }
    }
    Key(VK_RETURN);
    Frames(30);
    ASSERT_EQ(Top(), "Hauptmenue");
  }
}

// ------------------------------------------------- results at a resolution

// A racer of a finished race as the race leaves it for the results.
struct ResultRacer {
  int laps;     // laps counted
  float total;  // seconds
  float best;   // best lap in seconds, 0 without one
  bool out;     // out of the race
};

struct ScreenSize {
  int width, height;
};

class ResultsAtResolution : public MenuPagesFlow, public testing::WithParamInterface<ScreenSize> {
 protected:
  ResultsAtResolution() {
    screenW_ = GetParam().width;
    screenH_ = GetParam().height;
  }
  void SetUp() override {
    savedSetup_ = RaceSetup;
    MenuPagesFlow::SetUp();
  }
  void TearDown() override {
    MenuPagesFlow::TearDown();
    for (int i = 0; i < kMaxCars; ++i) {
      Cars[i].Race = CarRaceFields{};
      Cars[i].Status = 0;
      Cars[i].Finished = 0;
    }
    CarCount = 0;
    RaceSetup = savedSetup_;
    RaceSession.EndEventSent.store(0);
    MuteSoundOutput(false);
  }

  // A font resource of the project, loaded once a page has drawn with it.
  VGK::CQ_Font* FontResource(const std::string& name) {
    const auto* resources = player_->viewer.ResourceObjects;
    if (!resources) return nullptr;
    const auto it = resources->find(name);
    return it == resources->end() ? nullptr : dynamic_cast<VGK::CQ_Font*>(it->second);
  }
  const VGK::CDX8Font* MenuFont() {
    VGK::CQ_Font* font = FontResource("Menue");
    return font ? font->GetFontObject() : nullptr;
  }
  int GlyphWidth(char c) {
    const VGK::CDX8Font* font = MenuFont();
    const VGK::CDX8Letter* g = font ? font->FindGlyph(static_cast<std::uint8_t>(c)) : nullptr;
    return g ? g->Width : 0;
  }
  // The digit of first..last that the menu font draws widest (the highest
  // of equally wide ones).
  char WidestDigit(char first, char last) {
    char widest = first;
    for (char d = first; d <= last; ++d)
      if (GlyphWidth(d) >= GlyphWidth(widest)) widest = d;
    return widest;
  }

  // Where a text element of the page draws the string: from the left end
  // of its ink to the right end, in pixels of the screen. The element's own
  // font, letter scaling and alignment, measured and placed as the drawing
  // measures and places them.
  struct Extent {
    float left, right;
  };
  Extent DrawnExtent(const VGK::CQ_Text& element, const std::string& shown) {
    VGK::CQ_Text text = element;
    text.SetString(shown);
    VGK::CQ_Font* font = FontResource(text.GetFont());
    EXPECT_TRUE(font && font->GetFontObject()) << "the font of " << element.GetName() << " is loaded";
    if (!font || !font->GetFontObject()) return {0.0f, 0.0f};
    const VGK::TextMetrics m = player_->viewer.MeasureText(text, *font, *font->GetFontObject());
    std::vector<VGK::TextLine> lines = player_->viewer.BreakTextLines(text, m);
    VGK::TrimTextLines(lines, text.StringRef(), m.SpaceWidth);
    const VGK::ElementTriple pos = text.GetPosition(), size = text.GetSize();
    Extent e{1e9f, -1e9f};
    for (const VGK::TextLine& line : lines) {
      float x = pos.X;
      if (text.GetHAlign() == 2) {
        x = pos.X + size.X - line.Width;
      } else if (text.GetHAlign() == 1) {
        x = pos.X + size.X * 0.5f - line.Width * 0.5f;
      }
      e.left = std::min(e.left, x);
      e.right = std::max(e.right, x + line.Width);
    }
    const float sx = player_->viewer.ScaleX, ox = player_->viewer.OffsetX;
    return {(e.left - ox) * sx, (e.right - ox) * sx};
  }

  // The field as the race leaves it when it ends (every car finished or
  // out, in the order of the table), the end of the race raised as the race
  // raises it: the front end writes the results and opens its page.
  void EndRace(const std::vector<ResultRacer>& field) {
    for (int i = 0; i < kMaxCars; ++i) {
      Cars[i].Race = CarRaceFields{};
      Cars[i].Status = 0;
      Cars[i].Finished = 0;
    }
    CarCount = static_cast<int>(field.size());
    RaceSetup.RaceType = kRaceTypeRace;
    RaceSetup.RacerCount = CarCount;
    RaceSetup.TargetMission = 0;
    for (int i = 0; i < CarCount; ++i) {
      CarRaceFields& r = Cars[i].Race;
      r.Place = RaceSetup.Racers[i].Place = i + 1;
      r.LapsCounter = field[i].laps;
      r.TotalTime = field[i].total;
      r.BestLap = field[i].best;
      r.OutOfRace = field[i].out ? 1 : 0;
      Cars[i].Status |= kCarStatusFinished;
      Cars[i].Finished = 1;
    }
    // A race starts with no end raised.
    RaceSession.EndEventSent.store(0);
    RaiseTimeOut();
    Frames(3);
    ASSERT_EQ(Top(), "Ergebnis");
    Frames(10);
  }

  // Every string each column of the page shows: per row (the headings, then
  // the lines 1..8), per column.
  using ShownTexts = std::vector<std::vector<std::set<std::string>>>;
  static constexpr const char* kColumns[] = {"Platz", "Name", "Auto", "Zeit", "Beste", "Abstand", "Punkte"};
  static constexpr int kColumnCount = 7;
  static std::string ElementName(int row, int column) {
    return row == 0 ? std::string("ErKopf") + kColumns[column]
                    : std::string("Er") + kColumns[column] + std::to_string(row);
  }
  void Collect(ShownTexts& shown) {
    shown.resize(9, std::vector<std::set<std::string>>(kColumnCount));
    for (int row = 0; row <= 8; ++row)
      for (int c = 0; c < kColumnCount; ++c) {
        const std::string name = ElementName(row, c);
        EXPECT_TRUE(Visible(name)) << name;
        if (Visible(name)) shown[row][c].insert(Shown(name));
      }
  }

  VGK::CQ_Text* TextElement(const std::string& name) {
    return dynamic_cast<VGK::CQ_Text*>(player_->project.FindObject(name));
  }
  // The right end of a line's box on the screen (the headings use line 1's).
  float BoxRight(int row) {
    auto* line = dynamic_cast<VGK::CQ_AbstractRectangular*>(
        player_->project.FindObject("ErZeile" + std::to_string(row == 0 ? 1 : row)));
    EXPECT_NE(line, nullptr);
    if (!line) return 0.0f;
    return (line->GetPosition().X + line->GetSize().X - player_->viewer.OffsetX) * player_->viewer.ScaleX;
  }

  // The screen shows what the measure says: between each column's text and
  // the next (or the end of the line's box) the page's ground, no letter's
  // ink, a pixel either side left to the letters' edges.
  void ExpectNoInkBetweenColumns(const std::vector<std::uint32_t>& px) {
    ASSERT_EQ(px.size(), static_cast<std::size_t>(screenW_) * screenH_);
    const float sy = player_->viewer.ScaleY, oy = player_->viewer.OffsetY;
    for (int row = 0; row <= 8; ++row) {
      for (int c = 0; c < kColumnCount; ++c) {
        VGK::CQ_Text* text = TextElement(ElementName(row, c));
        ASSERT_NE(text, nullptr);
        const float right = DrawnExtent(*text, text->GetString()).right;
        float nextLeft = BoxRight(row) - 1.0f;
        if (c + 1 < kColumnCount) {
          VGK::CQ_Text* next = TextElement(ElementName(row, c + 1));
          ASSERT_NE(next, nullptr);
          nextLeft = DrawnExtent(*next, next->GetString()).left;
        }
        // The letters' band: below the box's top line, above its bottom line.
        const float y = text->GetPosition().Y;
        const int y0 = static_cast<int>(std::ceil((y + 2.0f - oy) * sy)),
                  y1 = static_cast<int>(std::floor((y + 21.0f - oy) * sy));
        const int x0 = static_cast<int>(std::ceil(right)) + 1, x1 = static_cast<int>(std::floor(nextLeft)) - 1;
        int ink = 0;
        for (int py = std::max(y0, 0); py < std::min(y1, screenH_); ++py)
          for (int pxl = std::max(x0, 0); pxl < std::min(x1, screenW_); ++pxl) {
            const std::uint32_t p = px[static_cast<std::size_t>(py) * screenW_ + pxl];
            // The ground is (16, 24, 56); a letter's faintest edge is brighter.
            if (((p >> 16) & 0xFF) > 30) ++ink;
          }
        EXPECT_EQ(ink, 0) << ElementName(row, c) << " \"" << text->GetString() << "\": letters drawn in x " << x0
                          << ".." << x1 << ", y " << y0 << ".." << y1;
      }
    }
  }

  RaceSetupRecord savedSetup_;
};

// Every column of the results page keeps its text at least 4 pixels from
// the next column's text, and the last column inside the line's box, with
// the widest values a race writes: two-digit minutes, three-digit minutes of
// the times a timed mission estimates for the cars it stopped, a gap with
// "+", laps down, a car out of the race ("Aus" / "Out"), no time
// ("-:--.--"); every driver and car name of the sample; German and English.
TEST_P(ResultsAtResolution, ColumnsKeepApartWithTheWidestValues) {
  StartPlayer();
  ASSERT_EQ(Top(), "Hauptmenue");
  ASSERT_NE(MenuFont(), nullptr);
  // The times written with the digits the font draws widest: minutes of two
  // digits, the tens of the seconds up to 5, a gap "+" on a leader of a minute
  // that keeps the racer's own time below 100 minutes.
  const int w = WidestDigit('0', '9') - '0', t = WidestDigit('1', '9') - '0', s = WidestDigit('0', '5') - '0',
            n = WidestDigit('2', '8') - '0';
  const auto seconds = [](int minutes, int secs, int hundredths) {
    return static_cast<float>(minutes * 60 + secs) + static_cast<float>(hundredths) * 0.01f + 0.004f;
  };
  const float wide = seconds(10 * t + w, 10 * s + w, 11 * w);
  const float leader = 60.0f;
  const float gap = seconds(10 * std::min(t, 8) + w, 10 * s + w, 11 * w);
  const int laps = 9;
  // A timed mission that ran out: the cars still driving get a time from the
  // way left at their pace so far, minutes of three digits far behind the
  // leader; one car took as long for its one lap.
  const float estimated = seconds(100 * t + 11 * w, 10 * s + w, 11 * w);
  const float estimatedGap = seconds(100 * std::min(t, 8) + 11 * w, 10 * s + w, 11 * w);
  const std::vector<std::vector<ResultRacer>> fields = {
      // A long race of one lap, the field within hundredths.
      {{1, wide, wide, false},
       {1, wide, wide, false},
       {1, wide, wide, false},
       {1, wide, wide, false},
       {1, wide, wide, false},
       {1, wide, wide, false},
       {1, wide, wide, false},
       {1, wide, wide, false}},
      // A race of nine laps, the field spread out: far behind on the
      // leader's lap, one lap and n laps down, out of the race, no best lap.
      {{laps, leader, 30.0f, false},
       {laps, leader + gap, 0.0f, false},
       {laps, wide, wide, false},
       {laps - 1, leader + 100.0f, 31.0f, false},
       {laps - n, leader + 200.0f, 32.0f, false},
       {laps - 1, leader + 300.0f, 33.0f, true},
       {laps, leader + 1.0f, 0.0f, false},
       {2, leader + 10.0f, wide, true}},
      {{1, leader, 30.0f, false},
       {1, leader + estimatedGap, 31.0f, false},
       {1, estimated, estimated, false},
       {1, estimated, wide, false},
       {1, estimated, wide, false},
       {1, estimated, wide, false},
       {1, estimated, wide, false},
       {1, estimated, wide, false}},
  };
  const std::string size = std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height);
  for (const bool english : {false, true}) {
    SCOPED_TRACE(english ? "English" : "German");
    if (english) {
      SwitchLanguage();
      ASSERT_EQ(CellInt(64, 1, 30), 2);
    }
    ShownTexts shown;
    for (std::size_t f = 0; f < fields.size(); ++f) {
      EndRace(fields[f]);
      if (HasFatalFailure()) return;
      Collect(shown);
      static const char* const kFieldNames[] = {"-long", "", "-estimated"};
      ExpectNoInkBetweenColumns(
          Picture("menu-results-" + size + "-" + (english ? "english" : "german") + kFieldNames[f]));
      Key(VK_RETURN);
      Frames(5);
      ASSERT_EQ(Top(), "Hauptmenue");
    }
    // The values were the widest: two-digit minutes, the "+" gap, laps down,
    // the car out of the race and the missing time are among them.
    const std::string wideText = FormatResultTime(wide);
    EXPECT_EQ(wideText.find(':'), 2u) << wideText;
    EXPECT_TRUE(shown[3][3].count(wideText)) << testing::PrintToString(shown[3][3]);
    EXPECT_TRUE(shown[3][4].count(wideText)) << testing::PrintToString(shown[3][4]);
    EXPECT_TRUE(shown[2][5].count(FormatResultTime(gap) + "+")) << testing::PrintToString(shown[2][5]);
    const std::string estimatedText = FormatResultTime(estimated);
    EXPECT_EQ(estimatedText.find(':'), 3u) << estimatedText;
    EXPECT_TRUE(shown[3][3].count(estimatedText)) << testing::PrintToString(shown[3][3]);
    EXPECT_TRUE(shown[3][4].count(estimatedText)) << testing::PrintToString(shown[3][4]);
    const std::string estimatedGapText = FormatResultTime(estimatedGap) + "+";
    EXPECT_EQ(estimatedGapText.find(':'), 3u) << estimatedGapText;
    EXPECT_TRUE(shown[2][5].count(estimatedGapText)) << testing::PrintToString(shown[2][5]);
    EXPECT_TRUE(shown[5][5].count(std::to_string(n) + " Laps+")) << testing::PrintToString(shown[5][5]);
    EXPECT_TRUE(shown[6][5].count(english ? "Out" : "Aus")) << testing::PrintToString(shown[6][5]);
    EXPECT_TRUE(shown[6][3].count("-:--.--")) << testing::PrintToString(shown[6][3]);
    // Any line can show what one line showed (its place aside), and every
    // driver's and car's name of the sample (a split race seats drivers the
    // single race leaves out).
    for (int c = 1; c < kColumnCount; ++c) {
      std::set<std::string> any;
      for (int row = 1; row <= 8; ++row) any.insert(shown[row][c].begin(), shown[row][c].end());
      if (c == 1)
        for (int id = 1; id <= 10; ++id) any.insert(CellText(5, 2, id));
      if (c == 2)
        for (int car = 1; car <= 4; ++car) any.insert(CellText(23, 3, car));
      for (int row = 1; row <= 8; ++row) shown[row][c] = any;
    }
    for (int row = 0; row <= 8; ++row) {
      // The line's box holds the last column.
      const float boxRight = BoxRight(row);
      for (int c = 0; c < kColumnCount; ++c) {
        const std::string name = ElementName(row, c);
        VGK::CQ_Text* text = TextElement(name);
        ASSERT_NE(text, nullptr) << name;
        float right = -1e9f;
        std::string widest;
        for (const std::string& value : shown[row][c]) {
          const Extent e = DrawnExtent(*text, value);
          if (e.right > right) {
            right = e.right;
            widest = value;
          }
        }
        float nextLeft = boxRight;
        std::string next = "the end of the line";
        if (c + 1 < kColumnCount) {
          VGK::CQ_Text* nextText = TextElement(ElementName(row, c + 1));
          ASSERT_NE(nextText, nullptr);
          nextLeft = 1e9f;
          for (const std::string& value : shown[row][c + 1]) {
            const Extent e = DrawnExtent(*nextText, value);
            if (e.left < nextLeft) {
              nextLeft = e.left;
              next = "\"" + value + "\"";
            }
          }
        }
        EXPECT_GE(nextLeft - right, 4.0f) << name << " \"" << widest << "\" ends at " << right << ", " << next
                                          << " begins at " << nextLeft;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SampleResolutions, ResultsAtResolution,
                         testing::Values(ScreenSize{640, 480}, ScreenSize{800, 600}),
                         [](const testing::TestParamInfo<ScreenSize>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace

}  // namespace menu_pages_flow_test
