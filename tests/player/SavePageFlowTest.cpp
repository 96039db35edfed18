// The sample front end's load-and-save page as a player uses it, through the
// window system: keys pressed and let go, text typed, the mouse moved and
// clicked. A name saved by a click on "Speichern" is the same save as one
// saved by Return or by Tab then Return: the typed name, never the edit
// field's cursor; the message box after the save closes with Return or
// Escape. With no saves, Load and Delete say that there is none and touch
// nothing.
#include "RaceFlowSupport.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>

namespace save_page_flow_test {

namespace {

namespace fs = std::filesystem;

class SavePageFlow : public raceflow::RaceFlowFixture {
 protected:
  // From the main menu onto the load-and-save page.
  void OpenSavePage() {
    ASSERT_EQ(Top(), "Hauptmenue");
    FocusDownTo("HmSpeicher");
    Key(VK_RETURN);
    Frames(30);
    ASSERT_EQ(Top(), "Spielstaende");
  }
  // Characters as the window system delivers text typed in one go; the
  // window takes one a frame.
  void TypeText(const std::string& text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = SDL_GetWindowID(plat::GetSDLWindow(window_));
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text.c_str());
    SDL_PushEvent(&e);
    Frames(static_cast<int>(text.size()) + 2);
  }
  // The mouse moved onto an element of the page and its left button pressed
  // and let go there, as the window system reports them.
  void ClickOn(const std::string& name) {
    auto* element = dynamic_cast<VGK::CQ_Element*>(player_->project.FindObject(name));
    ASSERT_NE(element, nullptr) << name;
    const VGK::BoundingBox b = element->GetBounds();
    const VGK::DisplaySettings& display = player_->project.Display;
    const float px = b.X + b.Width / 2, py = b.Y + b.Height / 2;
    const int x = static_cast<int>((px - display.DisplayOffset4x3.X) * kWidth / display.DisplaySize4x3.X);
    const int y = static_cast<int>((py - display.DisplayOffset4x3.Y) * kHeight / display.DisplaySize4x3.Y);
    const Uint32 window = SDL_GetWindowID(plat::GetSDLWindow(window_));
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
    Frames(2);
    for (const bool down : {true, false}) {
      e = SDL_Event{};
      e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
      e.button.windowID = window;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
      e.button.clicks = 1;
      e.button.x = x;
      e.button.y = y;
      SDL_PushEvent(&e);
      Frames(2);
    }
  }
  // The folders of the save device.
  std::set<std::string> SaveFolders() {
    std::set<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& d : fs::directory_iterator(fs::path(dir_.Path()) / "USpielstaende", ec))
      if (d.is_directory()) names.insert(d.path().filename().string());
    return names;
  }
  // Every file and folder of the run folder with its size and last change.
  std::map<std::string, std::tuple<bool, std::uintmax_t, fs::file_time_type>> RunFolder() {
    std::map<std::string, std::tuple<bool, std::uintmax_t, fs::file_time_type>> all;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir_.Path(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const bool folder = it->is_directory();
      all[it->path().string()] = {folder, folder ? 0 : it->file_size(), it->last_write_time()};
    }
    return all;
  }

  static constexpr int kWidth = raceflow::kW, kHeight = raceflow::kH;
};

// Three ways to save the name typed into the field; each makes the save
// "Maus" (its folder and its entry in the list), and the message box that
// says so closes with the key given.
TEST_F(SavePageFlow, ASaveByClickIsTheSameAsOneByReturnOrTab) {
  StartControllers();
  StartPlayer();
  QuickFrames(true);
  OpenSavePage();
  ASSERT_EQ(Focus(), "SpNameAendern");
  enum class Way { Return, Click, TabThenReturn };
  const struct {
    const char* name;
    Way way;
    SDL_Scancode closeWith;
  } ways[] = {
      {"Return", Way::Return, SDL_SCANCODE_RETURN},
      {"a click", Way::Click, SDL_SCANCODE_RETURN},
      {"Tab then Return", Way::TabThenReturn, SDL_SCANCODE_ESCAPE},
      {"a click, closed with Escape", Way::Click, SDL_SCANCODE_ESCAPE},
  };
  const fs::path saveFolder = fs::path(dir_.Path()) / "USpielstaende" / "Maus";
  for (const auto& w : ways) {
    SCOPED_TRACE(w.name);
    // Each way makes the save anew.
    fs::remove_all(saveFolder);
    // The field emptied and the name typed.
    if (Focus() != "SpNameAendern") Key(VK_UP);
    ASSERT_EQ(Focus(), "SpNameAendern");
    Key(VK_RETURN);
    ASSERT_TRUE(player_->processor.EditControl.IsActive()) << "the field takes the typing";
    for (int i = 0; i < 6; ++i) PressKey(SDL_SCANCODE_BACKSPACE, 1);
    TypeText("Maus");
    // The field shows the cursor while the player types; the name is the typed text.
    EXPECT_EQ(Shown("SpNameFeld"), "Maus|");
    EXPECT_EQ(CellText(202, 1, 1), "Maus");
    if (w.way == Way::Return) Picture("menu-saves-typing");
    switch (w.way) {
      case Way::Return:
        PressKey(SDL_SCANCODE_RETURN);
        Key(VK_DOWN);
        ASSERT_EQ(Focus(), "SpSpeichern");
        PressKey(SDL_SCANCODE_RETURN);
        break;
      case Way::Click:
        ClickOn("SpSpeichern");
        break;
      case Way::TabThenReturn:
        PressKey(SDL_SCANCODE_TAB);
        EXPECT_EQ(Focus(), "SpSpeichern") << "Tab goes on to the next button";
        PressKey(SDL_SCANCODE_RETURN);
        break;
    }
    Frames(2);
    ASSERT_EQ(Top(), "Meldung");
    EXPECT_EQ(Shown("MeldungText"), "Spielstand gespeichert.");
    EXPECT_FALSE(player_->processor.EditControl.IsActive()) << "the typing ended with the save";
    EXPECT_EQ(SaveFolders(), (std::set<std::string>{"Maus"}));
    EXPECT_TRUE(fs::is_regular_file(saveFolder / "Spielstand.nds"));
    EXPECT_EQ(CellText(202, 1, 1), "Maus");
    EXPECT_EQ(CellInt(202, 1, 8), 1);
    EXPECT_EQ(Shown("SpAuswahl"), "Spielstand: Maus");
    // The box's one button has the focus: the key closes it.
    PressKey(w.closeWith);
    Frames(2);
    EXPECT_EQ(Top(), "Spielstaende") << "the message box is still open";
    EXPECT_EQ(Focus(), "SpSpeichern");
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(Shown("SpNameFeld"), "Maus");
  Picture("menu-saves-list");
}

// A save made while the field's cursor could still get into the name (its
// folder "Alt|") is listed under its folder's name and still loads.
TEST_F(SavePageFlow, AnOldSaveWithABarInItsNameStillLoads) {
  StartControllers();
  StartPlayer();
  QuickFrames(true);
  // A save as the page writes it, moved to the old kind of name.
  OpenSavePage();
  Key(VK_RETURN);
  TypeText("Neu");
  PressKey(SDL_SCANCODE_TAB);
  PressKey(SDL_SCANCODE_RETURN);
  Frames(2);
  ASSERT_EQ(Top(), "Meldung");
  PressKey(SDL_SCANCODE_RETURN);
  const fs::path device = fs::path(dir_.Path()) / "USpielstaende";
  ASSERT_TRUE(fs::is_regular_file(device / "Neu" / "Spielstand.nds"));
  fs::rename(device / "Neu", device / "Alt|");
  Key(VK_ESCAPE);
  Frames(30);
  OpenSavePage();
  ASSERT_EQ(CellInt(202, 1, 8), 1);
  EXPECT_EQ(Shown("SpAuswahl"), "Spielstand: Alt|");
  const int laps = CellInt(3, 1, 4);
  VGK::SetCellInt(Data(), 3, 4, 1, laps + 1);
  FocusDownTo("SpLaden");
  PressKey(SDL_SCANCODE_RETURN);
  Frames(2);
  ASSERT_EQ(Top(), "Meldung");
  EXPECT_EQ(Shown("MeldungText"), "Spielstand geladen.");
  EXPECT_EQ(CellInt(3, 1, 4), laps) << "the save's laps came back";
}

// With no saves the list shows its placeholder, which names no save: Load
// and Delete each say that there is none, no box speaks of a save error, no
// question is asked, and nothing on the disk changes.
TEST_F(SavePageFlow, WithNoSavesLoadAndDeleteTouchNothing) {
  // An empty save device, and beside the saves a folder that has the
  // placeholder's name but is no save (it holds no saved game).
  const fs::path device = fs::path(dir_.Path()) / "USpielstaende";
  dir_.Write("USpielstaende/Keine Spielst\xe4nde/notiz.txt", "meins");
  StartControllers();
  StartPlayer();
  QuickFrames(true);
  OpenSavePage();
  ASSERT_EQ(CellInt(202, 1, 8), 0);
  ASSERT_EQ(Shown("SpAuswahl"), "Spielstand: Keine Spielst\xe4nde");
  const auto before = RunFolder();
  for (const char* button : {"SpLaden", "SpLoeschen"}) {
    SCOPED_TRACE(button);
    FocusDownTo(button);
    PressKey(SDL_SCANCODE_RETURN);
    Frames(2);
    ASSERT_EQ(Top(), "Meldung") << "the page says why there is nothing to do";
    EXPECT_EQ(Shown("MeldungText"), "Keine Spielst\xe4nde");
    EXPECT_EQ(CellInt(202, 1, 22), 0) << "no save-game error";
    if (std::string(button) == "SpLaden") Picture("menu-saves-empty");
    PressKey(SDL_SCANCODE_RETURN);
    Frames(2);
    EXPECT_EQ(Top(), "Spielstaende");
    EXPECT_EQ(Focus(), button);
    EXPECT_EQ(CellInt(202, 1, 8), 0);
  }
  // The picture's file is the test's own.
  fs::remove(fs::path(dir_.Path()) / "flow.bmp");
  EXPECT_EQ(RunFolder(), before) << "a file or folder of the run changed";
  EXPECT_TRUE(fs::is_regular_file(device / "Keine Spielst\xe4nde" / "notiz.txt"));
}

}  // namespace

}  // namespace save_page_flow_test
