// The sample front end's load-and-save page as a player uses it, through the
// window system: keys pressed and let go, text typed, the mouse moved and
// clicked. A name saved by a click on "Speichern" is the same save as one
// saved by Return or by Tab then Return: the typed name, never the edit
// field's cursor; the message box after the save closes with Return or
// Escape. With no saves, Load and Delete say that there is none and touch
// nothing. A box that a click opens (here and on the controls page) keeps
// its focus however quickly the press follows the mouse's move.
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

// The capture of a binding on the controls page, fed with the Right arrow,
// which steers right: the capture for another action fails on it.
int gCaptureSteps = 0;
void PressRightWhileTheCaptureWaits() {
  ++gCaptureSteps;
  if (gCaptureSteps == 2) raceflow::PostKey(SDL_SCANCODE_RIGHT, true);
  if (gCaptureSteps == 4) raceflow::PostKey(SDL_SCANCODE_RIGHT, false);
}

// A box that a click opens keeps the focus it opened with until it closes,
// however quickly the press follows the mouse's move onto the button: the
// move's mouse-in reaches the button only after the click's script has
// opened the box over it, and must not take the focus back behind the box.
// One Return closes the box, and what the button does ran once. Hovering the
// box's own buttons still moves the focus between them, and a box's button
// clicked as quickly leaves the focus where the box gives it back.
TEST_F(SavePageFlow, ABoxOpenedByAQuickClickKeepsItsFocus) {
  StartControllers();
  StartPlayer();
  QuickFrames(true);
  OpenSavePage();
  // A first save, made with the keys.
  Key(VK_RETURN);
  TypeText("Eins");
  PressKey(SDL_SCANCODE_TAB);
  PressKey(SDL_SCANCODE_RETURN);
  Frames(2);
  ASSERT_EQ(Top(), "Meldung");
  PressKey(SDL_SCANCODE_RETURN);
  ASSERT_EQ(SaveFolders(), (std::set<std::string>{"Eins"}));
  using Pace = ClickPace;
  const struct {
    const char* page;     // the page of the button
    const char* typed;    // typed into the save name's field first (nullptr: nothing)
    const char* button;   // the button clicked
    Pace pace;
    DWORD frameMs;        // the frames' length while the row runs
    const char* box;      // the box the click opens
    const char* boxFocus; // its button that has the focus
    const char* text;     // what the box says
    const char* writes;   // the file the button writes (in the run folder), nullptr: none
    const char* hover;    // the box's other button, hovered and left again (nullptr: none)
    const char* closeBy;  // the box's button clicked quickly to close it (nullptr: Return)
    std::size_t saves;    // the saves there are afterwards
  } rows[] = {
      {"Spielstaende", "Maus", "SpSpeichern", Pace::Quick, 16, "Meldung", "MeldungOk", "Spielstand gespeichert.",
       "USpielstaende/Maus/Spielstand.nds", nullptr, nullptr, 2},
      {"Spielstaende", nullptr, "SpLaden", Pace::OnePump, 125, "Meldung", "MeldungOk", "Spielstand geladen.", nullptr,
       nullptr, nullptr, 2},
      {"Spielstaende", nullptr, "SpLaden", Pace::Quick, 16, "Meldung", "MeldungOk", "Spielstand geladen.", nullptr,
       nullptr, "MeldungOk", 2},
      {"Spielstaende", nullptr, "SpLoeschen", Pace::Quick, 125, "Frage", "FrageNein", "Spielstand wirklich l\xf6schen?",
       nullptr, nullptr, nullptr, 2},
      {"Spielstaende", nullptr, "SpLoeschen", Pace::Quick, 16, "Frage", "FrageNein", "Spielstand wirklich l\xf6schen?",
       nullptr, "FrageJa", "FrageJa", 1},
      {"Steuerung", nullptr, "StSpeichern", Pace::Quick, 16, "Meldung", "MeldungOk", "Belegung gespeichert.",
       "CtrlMappings.ini", nullptr, nullptr, 1},
      {"Steuerung", nullptr, "StBelegen", Pace::OnePump, 125, "Meldung", "MeldungOk", "Taste bereits belegt.", nullptr,
       nullptr, nullptr, 1},
  };
  const fs::path run(dir_.Path());
  // A point of the window over no button of the page.
  const SDL_Point away{2, 2};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.button) + (r.closeBy ? std::string(", closed by a click on ") + r.closeBy : ""));
    FrameLength(raceflow::kFrameMs);
    if (Top() != r.page) {
      // The controls page: back to the main menu, the options, the controls.
      ASSERT_STREQ(r.page, "Steuerung");
      Key(VK_ESCAPE);
      Frames(30);
      ASSERT_EQ(Top(), "Hauptmenue");
      FocusDownTo("HmOptionen");
      Key(VK_RETURN);
      Frames(30);
      OpenControlsPage();
      ASSERT_EQ(CellInt(64, 1, 1), 1) << "the keyboard's port";
    }
    if (r.typed) {
      if (Focus() != "SpNameAendern") Key(VK_UP);
      ASSERT_EQ(Focus(), "SpNameAendern");
      Key(VK_RETURN);
      ASSERT_TRUE(player_->processor.EditControl.IsActive());
      for (int i = 0; i < 6; ++i) PressKey(SDL_SCANCODE_BACKSPACE, 1);
      TypeText(r.typed);
      ASSERT_EQ(CellText(202, 1, 1), r.typed);
    } else {
      // The focus somewhere else on the page than the button.
      Key(VK_UP);
      ASSERT_NE(Focus(), r.button);
    }
    // The mouse off the page's buttons, so that the click's move reaches one.
    PostMouseMove(away);
    Frames(2);
    const auto savesBefore = SaveFolders();
    FrameLength(r.frameMs);
    if (std::string(r.button) == "StBelegen") {
      gCaptureSteps = 0;
      SetControllerWaitHookForTest(PressRightWhileTheCaptureWaits);
    }
    ClickOn(r.button, r.pace);
    // The box is open (a capture first shows its prompt for a moment).
    EXPECT_TRUE(FramesUntil([&] { return Top() == r.box; }, 10)) << Top();
    SetControllerWaitHookForTest(nullptr);
    Frames(2);
    ASSERT_EQ(Top(), r.box);
    EXPECT_EQ(Shown(std::string(r.box) + "Text"), r.text);
    EXPECT_EQ(Focus(), r.boxFocus) << "the box's own button has the focus";
    EXPECT_EQ(player_->processor.Ports[0].Focus, r.boxFocus) << "the mouse's port";
    // Written once: put aside now, it is not written again (and comes back
    // after the row).
    const fs::path written = r.writes ? run / r.writes : fs::path();
    if (r.writes) {
      EXPECT_TRUE(fs::is_regular_file(written));
      fs::rename(written, written.string() + ".beiseite");
    }
    if (r.hover) {
      PostMouseMove(ElementPoint(r.hover));
      Frames(2);
      EXPECT_EQ(Focus(), r.hover) << "the mouse moves the focus between the box's buttons";
      PostMouseMove(ElementPoint(r.boxFocus));
      Frames(2);
      EXPECT_EQ(Focus(), r.boxFocus);
    }
    if (r.closeBy) {
      ClickOn(r.closeBy, Pace::Quick);
    } else {
      PressKey(SDL_SCANCODE_RETURN);
    }
    Frames(2);
    EXPECT_EQ(Top(), r.page) << "one Return (or the click) closes the box";
    EXPECT_EQ(Focus(), r.button) << "the focus is back on the page's button";
    if (r.writes) {
      EXPECT_FALSE(fs::exists(written)) << "written again";
      fs::rename(written.string() + ".beiseite", written);
    }
    EXPECT_EQ(SaveFolders().size(), r.saves);
    // A box still open is closed for the next row.
    for (int i = 0; i < 3 && Top() == r.box; ++i) PressKey(SDL_SCANCODE_RETURN);
    if (r.closeBy && std::string(r.closeBy) == "FrageJa") {
      // The save asked about is gone, and Return on the button asks again
      // rather than deleting the next one.
      EXPECT_EQ(savesBefore.size(), r.saves + 1);
      PressKey(SDL_SCANCODE_RETURN);
      Frames(2);
      EXPECT_EQ(Top(), "Frage");
      EXPECT_EQ(SaveFolders().size(), r.saves);
      PressKey(SDL_SCANCODE_ESCAPE);
      Frames(2);
      EXPECT_EQ(Top(), r.page);
    }
    if (HasFatalFailure()) return;
  }
}

}  // namespace

}  // namespace save_page_flow_test
