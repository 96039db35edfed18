// Pages of the sample front end read as a player reads them, reached through
// the real start of the front end: the controls page names the actions it
// offers, and the results page's columns keep apart in both languages.
#include "RaceFlowSupport.h"

#include "MOSKCommon/Vgk/VGK_Ressource.h"

#include <cctype>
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
    EXPECT_EQ(Top(), "Optionen");
    FocusDownTo("OpSchaden");
    Key(VK_RIGHT);
    for (int i = 0; i < 4 && Focus() != "OpSteuerung"; ++i) Key(VK_UP);
    EXPECT_EQ(Focus(), "OpSteuerung");
    Key(VK_RETURN);
    Frames(30);
    EXPECT_EQ(Top(), "Steuerung");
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

}  // namespace

}  // namespace menu_pages_flow_test
