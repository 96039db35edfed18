// The player: screenshot names, the key handler, the mouse mapping, loading
// the project text, and a headless run of the sample project.
#include "PlayerTestSupport.h"
#include "graphics/TextureTestDevice.h"
#include "graphics/TgaFile.h"
#include "graphics/video/CKAVVideo.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_NDTabelle.h"
#include "MOSKCommon/Vgk/VGK_Ressource.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "MOSKCommon/Vgk/VGK_SampleProject.h"
#include "MOSKCommon/Vgk/VGK_Tokenizer.h"
#include "input/Controllers.h"
#include "input/FrontEndMessages.h"
#include "platform/Path.h"
#include "player/Player.h"
#include "support/TempDir.h"
#include "support/FakeConsole.h"
#include "support/LogTap.h"
#include "support/Pictures.h"
#include "system/Config.h"
#include "system/Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>
#include <utility>

using testsupport::LogTap;
using testsupport::ScopedCwd;
using testsupport::TempDir;

namespace {

using Posted = std::tuple<int, int, int, int>;  // category, code, state, port

// Copies the queued messages into plain tuples in the order they were posted, then empties the
// queue, so a check sees just what was posted since the last call. A test that skips this call
// leaves its messages for the next check.
std::vector<Posted> TakePosted() {
  std::vector<Posted> out;
  for (const FrontEndMessage& m : FrontEndMessageQueue)
    out.emplace_back(m.idPrim.Category, m.idPrim.Code, m.idPrim.State, m.port);
  FrontEndMessageQueue.clear();
  return out;
}

// A player whose client size the test sets.
class TestPlayer : public CMOSKPlayerimpl {
 public:
  // Reports failure when either side is zero, which is how the tests play a minimised window; the
  // sizes are written even then.
  bool QueryClientSize(int& w, int& h) const override {
    w = width;
    h = height;
    return w > 0 && h > 0;
  }
  int width = 800, height = 600;
};

// Writes the project text to a file in the current folder and loads it.
bool LoadText(CMOSKPlayerimpl& player, const std::string& text, const std::string& name = "p.mnu") {
  {
    // Binary mode keeps the text byte for byte, zero bytes included. The name is relative, so a
    // caller sets its own current folder first or the file lands wherever the test program runs.
    std::FILE* f = plat::OpenFile(name, "wb");
    if (!f) return false;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  // The classes are registered and the tokenizer reset before the load. Tests that call
  // LoadProject or Start themselves do the reset on their own for the same reason: one test
  // program reads many projects.
  VGK::RegisterFrontEndClasses();
  VGK::CQ_Tokenizer::ResetOnceForTests();
  return player.LoadProject(name);
}

}  // namespace

// The digits at the end of the name count up by one and are padded to at least four: "a7" gives
// "a0008", and 9999 grows to 10000. A name without digits gets "0001". A name of digits alone or
// an empty one is not counted up but has a plain "1" appended, so "123" gives "1231". In the last
// pair the carry runs through a long row of nines and the leading zeros go.
TEST(PlayerNames, IncrementNumberSuffix) {
  const std::pair<const char*, const char*> cases[] = {
      {"shot0000", "shot0001"}, {"shot0009", "shot0010"}, {"shot9999", "shot10000"}, {"shot", "shot0001"},
      {"123", "1231"},          {"", "1"},                {"a7", "a0008"},           {"x00099999999999999999999", "x100000000000000000000"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(IncrementNumberSuffix(in), out) << in;
}

// The search goes on from the name it gave last. No picture is written here, so shot0002.bmp does
// not exist at the second call; the search still passes it, finds shot0003.bmp taken and settles
// on shot0004.bmp.
TEST(PlayerNames, ScreenshotNamesSkipExistingFiles) {
  TempDir dir;
  ScopedCwd cwd(dir.Path());
  TestPlayer player;
  // The last name outlives the player, so it is reset before the test and again at its end;
  // otherwise the numbers here would depend on which tests ran earlier.
  ResetScreenshotNameForTest();
  dir.Write("shot0001.bmp", "x");
  dir.Write("shot0003.bmp", "x");
  EXPECT_TRUE(NextScreenshotName(&player));
  EXPECT_EQ(player.viewer.ScreenshotFile, "shot0002.bmp");
  EXPECT_TRUE(player.viewer.ScreenshotRequested);
  NextScreenshotName(&player);
  EXPECT_EQ(player.viewer.ScreenshotFile, "shot0004.bmp");
  ResetScreenshotNameForTest();
}

// ------------------------------------------------------------- keys

class PlayerKeys : public ::testing::Test {
 protected:
  // Builds a project whose text element Name is bound to the cell 5:1:2, read as table, column,
  // row, and puts "Hallo" into that cell for the editing tests to change.
  void SetUp() override {
    cwd_ = std::make_unique<ScopedCwd>(dir_.Path());
    ASSERT_TRUE(LoadText(player_, "Project P { Dialog D { } Text Name { UID( 5:1:2 ); } Hierarchie { D :Name } }"));
    VGK::CQ_NDTabelle& t = VGK::TableMapAt(player_.project.GetDataSet(), 5);
    t.TableId = 5;
    VGK::CNDColumn c;
    // The row is an index from 0, so row 2 needs three cells.
    c.Cells.resize(3);
    VGK::SetVariantString(c.Cells[2], "Hallo");
    t.SetColumn(1, c);
    // The index is built once the project is loaded, since it has to cover the project's objects.
    player_.processor.InitializeIndex();
    FrontEndMessageQueue.clear();
    // The input switch is a global that one of the tests turns off, so it is set here and put back
    // in TearDown.
    bFrontEndInputEnable = 1;
    ResetScreenshotNameForTest();
  }
  void TearDown() override {
    FrontEndMessageQueue.clear();
    bFrontEndInputEnable = 1;
    ResetScreenshotNameForTest();
  }
  // Sends one message with an lParam of 0, which for a key down means a first press and not a
  // repeat, and returns what it posted.
  std::vector<Posted> Key(UINT msg, WPARAM key) {
    PlayerKeyHandler(msg, key, 0, &player_);
    return TakePosted();
  }
  // Starts typing into Name. The edit begins with the text its cell holds, so typed characters are
  // added after it.
  void StartEdit() { ASSERT_TRUE(player_.processor.EditControl.Init(player_.project.FindObject("Name"), 8, "")); }

  // Members are destroyed in reverse order: the player first, then the change of folder, and the
  // folder itself last, after everything that used it.
  TempDir dir_;
  std::unique_ptr<ScopedCwd> cwd_;
  TestPlayer player_;
};

// A posted key is category 4, with state 2 for down and 1 for up. The ordinary keys come from port
// 1, the keypad from port 2. F1 to F12 have the codes 133 to 144 in order, so F9 is 133 + 8 = 141.
// The keypad's key downs need the debug keys, but its key ups are posted without them, and F11
// takes a screenshot going down while its key up is posted like the others.
TEST_F(PlayerKeys, KeyTableDownAndUp) {
  struct Case {
    const char* name;
    bool debugKeys;
    UINT msg;
    WPARAM key;
    std::vector<Posted> posted;
  };
  const Case cases[] = {
      {"Escape down", false, WM_KEYDOWN, VK_ESCAPE, {{4, 132, 2, 1}}},
      {"Escape up", false, WM_KEYUP, VK_ESCAPE, {{4, 132, 1, 1}}},
      {"Return down", false, WM_KEYDOWN, VK_RETURN, {{4, 1, 2, 1}}},
      {"Tab down", false, WM_KEYDOWN, VK_TAB, {{4, 3, 2, 1}}},
      {"End up", false, WM_KEYUP, VK_END, {{4, 7, 1, 1}}},
      {"Left down", false, WM_KEYDOWN, VK_LEFT, {{4, 11, 2, 1}}},
      {"F1 down", false, WM_KEYDOWN, VK_F1, {{4, 133, 2, 1}}},
      {"F12 up", false, WM_KEYUP, VK_F1 + 11, {{4, 144, 1, 1}}},
      {"a letter is no key", false, WM_KEYDOWN, 'A', {}},
      {"F11 down takes a screenshot", false, WM_KEYDOWN, VK_F1 + 10, {}},
      {"F11 up is posted", false, WM_KEYUP, VK_F1 + 10, {{4, 143, 1, 1}}},
      {"keypad 8 without debug keys", false, WM_KEYDOWN, VK_NUMPAD0 + 8, {}},
      {"keypad 8 with debug keys", true, WM_KEYDOWN, VK_NUMPAD0 + 8, {{4, 9, 2, 2}}},
      {"keypad 8 up without debug keys", false, WM_KEYUP, VK_NUMPAD0 + 8, {{4, 9, 1, 2}}},
      {"keypad 6 up", true, WM_KEYUP, VK_NUMPAD0 + 6, {{4, 12, 1, 2}}},
      {"keypad plus", true, WM_KEYDOWN, VK_ADD, {{4, 1, 2, 2}}},
      {"keypad minus", true, WM_KEYDOWN, VK_SUBTRACT, {{4, 2, 2, 2}}},
      {"keypad star", true, WM_KEYDOWN, VK_MULTIPLY, {{4, 3, 2, 2}}},
      {"F9 with debug keys dumps and posts", true, WM_KEYDOWN, VK_F1 + 8, {{4, 141, 2, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One player serves all rows, so the flag is set for each row and does not carry over from the
    // one before.
    player_.project.EnableDebugKeys = c.debugKeys ? 1 : 0;
    EXPECT_EQ(Key(c.msg, c.key), c.posted);
  }
  // Two rows have an effect besides their messages, checked here: F9 with debug keys wrote the
  // dump into the current folder, and F11 going down asked for the first screenshot name.
  EXPECT_TRUE(std::filesystem::exists(dir_.Path() + "/ds_dump.txt"));
  EXPECT_EQ(player_.viewer.ScreenshotFile, "shot0001.bmp");
}

// A key held down repeats its key down (bit 30: it was down before). Escape
// takes only its first press, so holding it cannot go back from the page the
// press opened; the other keys keep their repeats.
TEST_F(PlayerKeys, HeldEscapeIsOnePress) {
  const LPARAM repeat = LPARAM(1) << 30;
  PlayerKeyHandler(WM_KEYDOWN, VK_ESCAPE, 0, &player_);
  EXPECT_EQ(TakePosted(), (std::vector<Posted>{{4, 132, 2, 1}}));
  for (int i = 0; i < 3; ++i) PlayerKeyHandler(WM_KEYDOWN, VK_ESCAPE, repeat, &player_);
  EXPECT_TRUE(TakePosted().empty());
  // Windows sets bits 30 and 31 on a key up. Bit 30 must hold back just the key down: a menu that
  // saw Escape pressed has to see it released as well.
  PlayerKeyHandler(WM_KEYUP, VK_ESCAPE, repeat | (LPARAM(1) << 31), &player_);
  EXPECT_EQ(TakePosted(), (std::vector<Posted>{{4, 132, 1, 1}}));
  PlayerKeyHandler(WM_KEYDOWN, VK_DOWN, repeat, &player_);
  EXPECT_EQ(TakePosted(), (std::vector<Posted>{{4, 10, 2, 1}}));
}

// Mouse buttons are category 3 on port 0, with code 1 for left and 2 for right and the same states
// as the keys.
TEST_F(PlayerKeys, MouseButtonsAndMovement) {
  EXPECT_EQ(Key(WM_LBUTTONDOWN, 0), (std::vector<Posted>{{3, 1, 2, 0}}));
  EXPECT_EQ(Key(WM_LBUTTONUP, 0), (std::vector<Posted>{{3, 1, 1, 0}}));
  EXPECT_EQ(Key(WM_RBUTTONDOWN, 0), (std::vector<Posted>{{3, 2, 2, 0}}));
  EXPECT_EQ(Key(WM_RBUTTONUP, 0), (std::vector<Posted>{{3, 2, 1, 0}}));
  // The low word of lParam is x and the high word y. The x of 65535 has to come out as 65535 and
  // not as -1, so the words are read without a sign.
  PlayerKeyHandler(WM_MOUSEMOVE, 0, static_cast<LPARAM>((300u << 16) | 65535u), &player_);
  EXPECT_EQ(player_.mouse[0], 65535.0f);
  EXPECT_EQ(player_.mouse[1], 300.0f);
  // A move stores the raw place and posts nothing; UpdatePlayerFrame maps the place into project
  // units later.
  EXPECT_TRUE(TakePosted().empty());
}

TEST_F(PlayerKeys, InputOffIgnoresEverything) {
  bFrontEndInputEnable = 0;
  EXPECT_TRUE(Key(WM_KEYDOWN, VK_ESCAPE).empty());
  EXPECT_TRUE(Key(WM_LBUTTONDOWN, 0).empty());
  // With the input on this would put x at 5, so the 0 shows that the move was dropped.
  PlayerKeyHandler(WM_MOUSEMOVE, 0, 5, &player_);
  EXPECT_EQ(player_.mouse[0], 0.0f);
}

// While an edit is active the key handler feeds it instead of the menu. Escape going down ends it
// and posts nothing, Return stores the text and posts nothing, and Tab stores the text and is
// posted too.
TEST_F(PlayerKeys, ActiveEditTakesTheKeysAndPostsNothing) {
  StartEdit();
  VGK::CEditControl& edit = player_.processor.EditControl;
  PlayerKeyHandler(WM_CHAR, 'x', 0, &player_);
  PlayerKeyHandler(WM_CHAR, '[', 0, &player_);
  // A control character is refused like '['. Had it been taken, it would stand behind the 'x', and
  // the single Backspace below would remove it and leave the 'x' in the text.
  PlayerKeyHandler(WM_CHAR, 31, 0, &player_);
  EXPECT_NE(edit.GetText().find('x'), std::string::npos);
  EXPECT_EQ(edit.GetText().find('['), std::string::npos);
  EXPECT_TRUE(Key(WM_KEYDOWN, VK_BACK).empty());
  EXPECT_EQ(edit.GetText().find('x'), std::string::npos);
  // The release of Escape is swallowed too and leaves the edit active; it is the key down that
  // ends it.
  EXPECT_TRUE(Key(WM_KEYUP, VK_ESCAPE).empty());
  EXPECT_TRUE(edit.IsActive());
  EXPECT_TRUE(Key(WM_KEYDOWN, VK_ESCAPE).empty());
  EXPECT_FALSE(edit.IsActive());
  // GetCell takes table, row, column, while the UID in the project text names table, column, row:
  // 5, 2, 1 here is the cell 5:1:2.
  EXPECT_EQ(VGK::VariantToText(VGK::GetCell(player_.project.GetDataSet(), 5, 2, 1)), std::string("Hallo"));
  // Inactive again: Escape posts.
  EXPECT_EQ(Key(WM_KEYDOWN, VK_ESCAPE), (std::vector<Posted>{{4, 132, 2, 1}}));
  StartEdit();
  PlayerKeyHandler(WM_CHAR, 'Z', 0, &player_);
  EXPECT_TRUE(Key(WM_KEYDOWN, VK_RETURN).empty());
  EXPECT_FALSE(edit.IsActive());
  EXPECT_EQ(VGK::VariantToText(VGK::GetCell(player_.project.GetDataSet(), 5, 2, 1)), std::string("HalloZ"));
  // Tab ends the typing as Return does, and goes on to the menu (to the next button).
  StartEdit();
  // This edit starts from the "HalloZ" that Return stored, so Tab leaves "HalloZT".
  PlayerKeyHandler(WM_CHAR, 'T', 0, &player_);
  EXPECT_EQ(Key(WM_KEYDOWN, VK_TAB), (std::vector<Posted>{{4, 3, 2, 1}}));
  EXPECT_FALSE(edit.IsActive());
  EXPECT_EQ(VGK::VariantToText(VGK::GetCell(player_.project.GetDataSet(), 5, 2, 1)), std::string("HalloZT"));
}

// ------------------------------------------------------------- mouse mapping

TEST(PlayerMouse, MappedIntoProjectUnitsByTheCurrentClientSize) {
  // A place is mapped as mouse * display size / client size + offset, with the size and offset of
  // the 4:3 or the 16:9 pair as ConfigSettings.Wide says. In the wide row x is 640 * 848 / 1280 +
  // 10 = 434 and y is 360 * 480 / 720 + 20 = 260; z is the offset's own 3.
  TempDir dir;
  ScopedCwd cwd(dir.Path());
  TestPlayer player;
  ASSERT_TRUE(LoadText(player,
                       "Project P { Box Zeiger { } MausObjekt( Zeiger );\n"
                       " DisplaySize4x3( 640, 480, 0 ); DisplayOffset4x3( 0, 0, 0 );\n"
                       " DisplaySize16x9( 848, 480, 0 ); DisplayOffset16x9( 10, 20, 3 ); }"));
  player.processor.InitializeIndex();
  // The settings are global to the program; the copy is written back at the end so that later
  // tests see them unchanged.
  const ConfigSettingsRecord saved = ConfigSettings;
  struct Case {
    const char* name;
    bool wide;
    int width, height;
    std::uint32_t mouseX, mouseY;
    float x, y, z;
  };
  // The order of the rows matters: the last one has no client size to divide by and expects the
  // place that the row before it left. The second row keeps the mouse at 400, 300 and halves the
  // window, which doubles the mapped place.
  const Case cases[] = {
      {"4:3 centre", false, 800, 600, 400, 300, 320, 240, 0},
      {"4:3 after a resize", false, 400, 300, 400, 300, 640, 480, 0},
      {"16:9 with offset", true, 1280, 720, 640, 360, 434, 260, 3},
      {"minimised keeps the last place", true, 0, 0, 10, 10, 434, 260, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigSettings.Wide = c.wide ? 1 : 0;
    player.width = c.width;
    player.height = c.height;
    PlayerKeyHandler(WM_MOUSEMOVE, 0, static_cast<LPARAM>((c.mouseY << 16) | c.mouseX), &player);
    // The message alone leaves mappedMouse as it was; the frame step does the mapping and moves
    // the pointer object along.
    UpdatePlayerFrame(&player, 20);
    EXPECT_FLOAT_EQ(player.mappedMouse.X, c.x);
    EXPECT_FLOAT_EQ(player.mappedMouse.Y, c.y);
    EXPECT_FLOAT_EQ(player.mappedMouse.Z, c.z);
    auto* pointer = dynamic_cast<VGK::CQ_Element*>(player.project.FindObject("Zeiger"));
    ASSERT_NE(pointer, nullptr);
    EXPECT_FLOAT_EQ(pointer->GetPosition().X, c.x);
    EXPECT_FLOAT_EQ(pointer->GetPosition().Y, c.y);
  }
  // The mouse object follows the input flag.
  auto* pointer = dynamic_cast<VGK::CQ_Element*>(player.project.FindObject("Zeiger"));
  // SetMouseObjectVisible wants the outer player object, so a holder lends its Impl to the test's
  // player. Its own Impl is put back below before the holder ends, because the test's player lives
  // on the stack and must not be left in it.
  CMOSKPlayer holder;
  CMOSKPlayerimpl* own = holder.Impl;
  holder.Impl = &player;
  const std::uint8_t off = 0, on = 1;
  SetMouseObjectVisible(&holder, &off);
  EXPECT_FALSE(pointer->IsVisible());
  SetMouseObjectVisible(&holder, &on);
  EXPECT_TRUE(pointer->IsVisible());
  holder.Impl = own;
  ConfigSettings = saved;
}

// The frame step rebuilds the debug lines from scratch: the line "old" is gone after one step and
// five new ones stand in its place. With the display switched off the next step leaves the list
// empty.
TEST(PlayerMouse, DebugLinesNameEachPortsFocus) {
  TempDir dir;
  ScopedCwd cwd(dir.Path());
  TestPlayer player;
  ASSERT_TRUE(LoadText(player, "Project P { }"));
  player.viewer.AddDebugLine("old");
  player.viewer.ShowDebugLines = true;
  UpdatePlayerFrame(&player, 20);
  ASSERT_EQ(player.viewer.DebugLines.size(), 5u);
  EXPECT_EQ(player.viewer.DebugLines.front(), "Port 0, Fokus ''");
  player.viewer.ShowDebugLines = false;
  UpdatePlayerFrame(&player, 20);
  EXPECT_TRUE(player.viewer.DebugLines.empty());
}

// ------------------------------------------------------------- loading

TEST(PlayerLoad, TinyProjectTexts) {
  // Shows how forgiving the loader is. An empty file fails, but a text without a project block
  // loads with no objects, and a project cut off before its closing brace keeps what was read up
  // to there.
  TempDir dir;
  ScopedCwd cwd(dir.Path());
  struct Case {
    const char* name;
    std::string text;
    bool loads;
    std::vector<std::string> objects;
  };
  const Case cases[] = {
      {"empty file", "", false, {}},
      {"no project keyword", "Dialog D { }", true, {}},
      {"one dialog", "Project P { Dialog D { } }", true, {"D"}},
      {"text after a zero byte is not read", std::string("Project P { Dialog D { }\0 Box B { } }", 37), true, {"D"}},
      {"blocks after the project ignored", "Project P { Box A { } } Box B { }", true, {"A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row gets a fresh player, so no objects of an earlier text can appear in its list.
    TestPlayer player;
    EXPECT_EQ(LoadText(player, c.text), c.loads);
    std::vector<std::string> names;
    for (const auto& [name, object] : player.project.Objects) names.push_back(name);
    EXPECT_EQ(names, c.objects);
  }
  TestPlayer player;
  // LoadProject is called directly here and not through LoadText, so the reset has to be made by
  // hand.
  VGK::CQ_Tokenizer::ResetOnceForTests();
  EXPECT_FALSE(player.LoadProject("no\\such.mnu"));
  // With logging on, the load leaves its dump.
  ASSERT_TRUE(LoadText(player, "Project Q { Bitmap B { Pfad( \"x\\\\y.tga\" ); } EnableLogging( true ); }"));
  // The path is escaped twice, once for C++ and once for the project text: four backslashes in the
  // source are two in the file and one in the path the dump shows. The dump's lines end in CR LF.
  const std::string dump = testsupport::ReadFile(dir.Path() + "/dump.txt");
  EXPECT_NE(dump.find("Projekt Q\r\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Used ressourcefiles:\r\n{\r\n  \"x\\y.tga\" by B\r\n}"), std::string::npos) << dump;
}

// A project file that does not start the front end, or starts it without a
// dialog, says so in the log with the file's name.
TEST(PlayerLoad, BrokenProjectTextsAreLoggedWithTheFileName) {
  // In the zero byte row the project block is complete and the byte comes after it, yet it is
  // still reported. The explicit length of 47 keeps the bytes from the zero on, which a plain
  // string literal would lose.
  TempDir dir;
  ScopedCwd cwd(dir.Path());
  const struct {
    const char* name;
    std::string text;
    const char* what;  // in the log line after the file's name
  } cases[] = {
      {"empty", "", "ist leer"},
      {"no project block", "Dialog D { }", "keinen Block \"Project\""},
      {"cut short", "Project P { StartDialog( D ); Dialog D { Position( 1, 2,", "abgeschnitten"},
      {"zero byte", std::string("Project P { StartDialog( D ); Dialog D { } }\0 x", 47), "Nullbyte"},
      {"no start dialog", "Project P { Dialog D { } }", "keinen StartDialog"},
      {"unknown start dialog", "Project P { StartDialog( E ); Dialog D { } }", "'E', den es nicht gibt"},
  };
  LogTap tap;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestPlayer player;
    // The result is left unchecked because it differs between the rows: the empty text fails to
    // load, while the one without a project block loads. What counts here is the log.
    LoadText(player, c.text, "kaputt.mnu");
    const std::string log = tap.Take();
    // The message is looked for from the file's name onwards, so it has to follow the name; the
    // same words earlier in the log do not count.
    const std::size_t at = log.find("'kaputt.mnu' ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find(c.what, at), std::string::npos) << log;
  }
  // A sound project names no problem; a missing file names itself.
  TestPlayer player;
  ASSERT_TRUE(LoadText(player, "Project P { StartDialog( D ); Dialog D { } }", "gut.mnu"));
  EXPECT_EQ(tap.Take().find("'gut.mnu' "), std::string::npos);
  VGK::CQ_Tokenizer::ResetOnceForTests();
  EXPECT_FALSE(player.LoadProject("fehlt.mnu"));
  EXPECT_NE(tap.Take().find("'fehlt.mnu' nicht gefunden"), std::string::npos);
}

// The dump lists each resource's full path, as the viewer will load it.
TEST(PlayerLoad, DumpListsFullResourcePaths) {
  // The resource folder comes first and the ".." is then resolved: "Daten\Bilder" with "..\x.tga"
  // gives "Daten\x.tga".
  TempDir dir;
  ScopedCwd cwd(dir.Path());
  TestPlayer player;
  ASSERT_TRUE(LoadText(player, "Project Q { RessourcenPfad( \"Daten\\\\Bilder\" ); "
                               "Bitmap B { Pfad( \"..\\\\x.tga\" ); } EnableLogging( true ); }"));
  const std::string dump = testsupport::ReadFile(dir.Path() + "/dump.txt");
  EXPECT_NE(dump.find("  \"Daten\\x.tga\" by B\r\n"), std::string::npos) << dump;
}

// ------------------------------------------------------------- headless run

class PlayerRun : public TextureDeviceTest {};

TEST_F(PlayerRun, SampleProjectRunsThreeHundredFrames) {
  testsupport::FakeConsole console;
  Start(true, 320, 240);
  std::filesystem::create_directories(dir_.Path() + "/FrontEnd/Daten");
  // The tokenizer is reset before the sample files are written and again before the player reads
  // the project.
  VGK::CQ_Tokenizer::ResetOnceForTests();
  ASSERT_TRUE(VGK::WriteSampleProject(dir_.Path() + "/FrontEnd/runtime.mnu"));
  ASSERT_TRUE(VGK::WriteSampleDataSet(dir_.Path() + "/FrontEnd/Daten/runtime.nds"));
  VGK::CQ_Tokenizer::ResetOnceForTests();
  FrontEndMessageQueue.clear();
  ResetScreenshotNameForTest();

  auto player = std::make_unique<TestPlayer>();
  player->width = 320;
  player->height = 240;
  // The argument is taken as it might stand on a command line: the blanks, the tab and the quotes
  // around the path have to be stripped before the file can be found.
  ASSERT_TRUE(player->Start("  \"FrontEnd\\runtime.mnu\"\t", nullptr, nullptr));
  EXPECT_EQ(player->project.OpenDialogs, (std::list<std::string>{"Hauptmenue"}));
  EXPECT_EQ(player->project.GetProjectFilePath(), "FrontEnd\\");
  EXPECT_FALSE(player->project.DataSet.Tables.empty()) << "the data set was not loaded";
  EXPECT_TRUE(player->viewer.Ready);

  // The inputs are spaced over the frames so that the project's scripts can run in between: the
  // focus is checked at frame 10, Down is pressed at 20 and Return at 30. The end button's event
  // then makes UpdatePlayerFrame return false. If it does not run, the loop stops at 300 and the
  // checks below fail.
  bool keepGoing = true;
  int frames = 0;
  for (; frames < 300 && keepGoing; ++frames) {
    if (frames == 10) {
      // The dialog's start script has put the keyboard's focus on the start button.
      EXPECT_EQ(player->processor.Ports[1].Focus, "StartKnopf")
          << "port0 '" << player->processor.Ports[0].Focus << "' started " << player->processor.StartedProcesses.size()
          << " running " << player->processor.RunningProcesses.size() << " err " << player->processor.LastErrorString
          << " objects " << player->project.Objects.size() << " index " << player->processor.ObjectIndex.size();
      // This chooses the name and requests the picture; the file is looked for after the loop.
      NextScreenshotName(player.get());
    }
    // The keyboard is port 1, so it is the focus of Ports[1] that this key moves on to EndeKnopf.
    if (frames == 20) PlayerKeyHandler(WM_KEYDOWN, VK_DOWN, 0, player.get());
    if (frames == 30) {
      EXPECT_EQ(player->processor.Ports[1].Focus, "EndeKnopf");
      // Return is the pad's button 1 for the focused button: its event ends the front end.
      PlayerKeyHandler(WM_KEYDOWN, VK_RETURN, 0, player.get());
    }
    keepGoing = UpdatePlayerFrame(player.get(), 16);
    EXPECT_TRUE(player->viewer.Render());
  }
  EXPECT_FALSE(keepGoing) << "the end button's event did not run" << console.DrainText();
  EXPECT_GT(frames, 30);
  EXPECT_LT(frames, 300);
  EXPECT_TRUE(std::filesystem::exists(dir_.Path() + "/shot0001.bmp"));
  const std::string bmp = testsupport::ReadFile(dir_.Path() + "/shot0001.bmp");
  ASSERT_GT(bmp.size(), 54u + 3u * 320u * 120u);
  // The dialog's colour (0, 0, 64) fills the screen: a pixel of the middle row, B G R.
  const std::size_t middle = 54 + (120u * 320u + 10u) * 3u;
  EXPECT_EQ(static_cast<unsigned char>(bmp[middle]), 64u);
  EXPECT_EQ(static_cast<unsigned char>(bmp[middle + 2]), 0u);
  // The same picture for a person to look at, as TGA (the BMP rows run bottom-up).
  std::vector<std::uint32_t> pixels(320u * 240u);
  for (std::uint32_t row = 0; row < 240; ++row)
    for (std::uint32_t col = 0; col < 320; ++col) {
      // Picture row 0 is the top one and comes from file row 239, the last in the file.
      const std::size_t at = 54 + ((239 - row) * 320u + col) * 3u;
      // Where char is signed, a byte of 128 or more would be negative and spread its sign bits
      // over the other channels; the casts prevent that. The top byte makes the pixel opaque.
      pixels[row * 320u + col] = 0xFF000000u | (static_cast<std::uint8_t>(bmp[at + 2]) << 16) |
                                 (static_cast<std::uint8_t>(bmp[at + 1]) << 8) | static_cast<std::uint8_t>(bmp[at]);
    }
  testsupport::SavePicture("player-sample-run", 320, 240, pixels);
  // Shutdown empties the project and takes the viewer out of service while the player object still
  // exists, so both can be checked before it is destroyed.
  player->Shutdown();
  EXPECT_TRUE(player->project.Objects.empty());
  EXPECT_FALSE(player->viewer.Ready);
  player.reset();
  ResetScreenshotNameForTest();
}

// A project file in the current folder: the file folder is a lone
// backslash, its resources are still found beside it, and the data set's
// outcome reaches the system debug output as well as the log.
TEST_F(PlayerRun, ProjectWithoutAFolderAndTheDataSetOutcomeOnTheDebugOutput) {
  Start(false, 64, 48);
  std::filesystem::create_directories(dir_.Path() + "/Frontend");
  // The round without the data set must come first, as the file written for the second round stays
  // in the folder.
  for (const bool withDataSet : {false, true}) {
    SCOPED_TRACE(withDataSet ? "data set present" : "data set missing");
    if (withDataSet) { ASSERT_TRUE(VGK::WriteSampleDataSet(dir_.Path() + "/Frontend/ds.nds")); }
    {
      std::FILE* f = plat::OpenFile("p.mnu", "wb");
      ASSERT_NE(f, nullptr);
      const std::string text =
          "Project P { DatensetPfad( \"ds.nds\" ); StartDialog( D ); Dialog D { } Bitmap B { Pfad( \"bild.tga\" ); } }";
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    VGK::CQ_Tokenizer::ResetOnceForTests();
    auto player = std::make_unique<TestPlayer>();
    player->width = 64;
    player->height = 48;
    ::testing::internal::CaptureStderr();
    // Start succeeds in both rounds: a missing data set is reported but does not keep the player
    // from starting. Standard error is captured around this call alone, so the text found is what
    // Start wrote.
    const bool started = player->Start("p.mnu", nullptr, nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started);
    EXPECT_NE(err.find(withDataSet ? "Dataset loaded\n" : "Dataset loading failed !!!\n"), std::string::npos) << err;
    EXPECT_EQ(player->project.GetProjectFilePath(), "\\");
    auto* bitmap = dynamic_cast<VGK::CQ_Ressource*>(player->project.FindObject("B"));
    ASSERT_NE(bitmap, nullptr);
    // The lone backslash must not be put before the resource's name: "\bild.tga" would point to
    // the root of the drive and not beside the project file.
    EXPECT_EQ(bitmap->GetFullPath(), "bild.tga");
    player->Shutdown();
  }
}

// ------------------------------------------------------------- display area

class PlayerDisplay : public TextureDeviceTest {};

// The scale is the back buffer's size divided by the project's: 320 / 640 = 0.5 for the single
// resolution and 320 / 160 = 2 for the 4:3 pair. The pairs count when the multi flag is set, and
// either wide flag then picks the 16:9 one. A zero in one side of a pair makes both sides count as
// 1: the last row scales by 320 and 240 although its height of 120 alone would give 2.
TEST_F(PlayerDisplay, ScaleAndOffsetOfTheProjectUnits) {
  Start(false, 320, 240);
  const ConfigSettingsRecord saved = ConfigSettings;
  struct Case {
    const char* name;
    std::uint8_t multi, wideFlag, configWide;
    VGK::ElementTriple resolution, size4x3, offset4x3, size16x9, offset16x9;
    float sx, sy, ox, oy;
  };
  const Case cases[] = {
      {"one resolution", 0, 0, 0, {640, 480, 0}, {}, {}, {}, {}, 0.5f, 0.5f, 0, 0},
      {"zero resolution keeps pixels", 0, 0, 0, {0, 0, 0}, {}, {}, {}, {}, 1, 1, 0, 0},
      {"4:3 pair", 1, 0, 0, {}, {160, 120, 0}, {104, 8, 0}, {848, 480, 0}, {}, 2, 2, 104, 8},
      {"project's wide flag", 1, 1, 0, {}, {160, 120, 0}, {}, {640, 480, 0}, {5, 6, 0}, 0.5f, 0.5f, 5, 6},
      {"game's wide flag", 1, 0, 1, {}, {160, 120, 0}, {}, {640, 480, 0}, {5, 6, 0}, 0.5f, 0.5f, 5, 6},
      {"zero size keeps the back buffer", 1, 0, 0, {}, {0, 120, 0}, {3, 4, 0}, {}, {}, 320, 240, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VGK::CQ_Project project;
    project.Display.MultiDisplayFlag = c.multi;
    project.Display.WideScreenFlag = c.wideFlag;
    project.Display.Resolution = c.resolution;
    project.Display.DisplaySize4x3 = c.size4x3;
    project.Display.DisplayOffset4x3 = c.offset4x3;
    project.Display.DisplaySize16x9 = c.size16x9;
    project.Display.DisplayOffset16x9 = c.offset16x9;
    // The game's wide flag is global and set for every row, so a row does not inherit it; the
    // saved settings come back after the loop.
    ConfigSettings.Wide = c.configWide;
    MOSK::CQR_3DViewer viewer;
    playertest::AttachViewer(viewer);
    viewer.SetProject(&project);
    viewer.SetupDisplayArea();
    EXPECT_FLOAT_EQ(viewer.ScaleX, c.sx);
    EXPECT_FLOAT_EQ(viewer.ScaleY, c.sy);
    EXPECT_FLOAT_EQ(viewer.OffsetX, c.ox);
    EXPECT_FLOAT_EQ(viewer.OffsetY, c.oy);
    // The matrix used for drawing has to carry the same scale as the separate fields.
    EXPECT_FLOAT_EQ(viewer.UnitScaleMatrix.m[0][0], c.sx);
    // The viewer just borrows the fixture's device, so the pointer is cleared before the viewer
    // goes out of scope.
    viewer.Device = nullptr;
  }
  ConfigSettings = saved;
}

TEST_F(PlayerDisplay, ProjectWithoutItsCurrentDialogClearsToGrey) {
  Start(false, 64, 48);
  VGK::CQ_Project project;
  project.SetCurrentDialog("Nirgends");
  struct Counting : VGK::CQ_3DProjectViewer {
    // Counts the call and draws nothing, so the picture shows the clear alone.
    void DrawObject(VGK::CQ_NamedObject*) override { ++drawn; }
    int drawn = 0;
  } viewer;
  playertest::AttachViewer(viewer);
  viewer.SetProject(&project);
  // The picture starts black, so the grey found below can come from nothing but DrawProject's
  // clear. The mask leaves the alpha byte out of the comparison.
  BeginBlack();
  EXPECT_TRUE(viewer.DrawProject());
  EXPECT_EQ(viewer.drawn, 0);
  EXPECT_EQ(Pixels()[0] & 0xFFFFFFu, 0x808080u);
  viewer.Device = nullptr;
  // A missing dialog still counts as a drawn frame, but without a device DrawProject returns
  // false.
  EXPECT_FALSE(viewer.DrawProject());
}

TEST_F(PlayerDisplay, FrameClearsToTheFirstDialogsColourOrGreyAndDrawsNothingWhileAVideoPlays) {
  Start(false, 64, 48);
  VGK::CQ_Project project;
  VGK::RegisterFrontEndClasses();
  VGK::CQ_Tokenizer::ResetOnceForTests();
  ASSERT_TRUE(project.ReadFromText("Project P { Dialog D { Farbe( 300, 2, 3 ); } Box B { Filled( true ); }\n"
                                   " Hierarchie { D :B } }"));
  struct Counting : MOSK::CQR_3DViewer {
    void DrawObject(VGK::CQ_NamedObject* o) override {
      ++drawn;
      // The call is passed on to the real drawing, so whatever that draws through DrawObject is
      // counted as well.
      MOSK::CQR_3DViewer::DrawObject(o);
    }
    int drawn = 0;
  } viewer;
  playertest::AttachViewer(viewer);
  viewer.SetProject(&project);
  viewer.ShowDebugLines = false;
  // No open dialog: grey. (Render presents: the presented picture is read.)
  EXPECT_TRUE(viewer.Render());
  EXPECT_EQ(viewer.drawn, 0);
  ASSERT_FALSE(PresentedPixels().empty());
  EXPECT_EQ(PresentedPixels()[0] & 0xFFFFFFu, 0x808080u);
  // The first open dialog's colour, each channel taken modulo 256.
  project.OpenDialogs.push_back("D");
  // "Gone" names no object of the project. The frame still succeeds, and the colour comes from D,
  // the first in the list.
  project.OpenDialogs.push_back("Gone");
  EXPECT_TRUE(viewer.Render());
  EXPECT_EQ(viewer.drawn, 2);
  // Red is 300 - 256 = 44, which is 0x2C; 2 and 3 stay as they are.
  EXPECT_EQ(PresentedPixels()[0] & 0xFFFFFFu, 0x2C0203u);
  // While a full-window video plays nothing is drawn; the log says so once
  // when it starts, not on every frame, and again for the next video.
  const auto markers = [](const std::string& log) {
    int n = 0;
    for (std::size_t at = log.find("theVideoPlayer.m_bPlaying?"); at != std::string::npos;
         at = log.find("theVideoPlayer.m_bPlaying?", at + 1))
      ++n;
    return n;
  };
  {
    LogTap log;
    theVideoPlayer.Playing = 1;
    // Render returns true during the video although it draws nothing, so a caller does not take
    // the pause for a failure.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(viewer.Render());
    EXPECT_EQ(markers(log.Take()), 1);
    theVideoPlayer.Playing = 0;
    // One frame without the video is needed between the two: it lets the viewer notice the end of
    // the first, so that the second start is logged again. It also adds the two draw calls that
    // bring the count from 2 to 4.
    EXPECT_TRUE(viewer.Render());
    theVideoPlayer.Playing = 1;
    EXPECT_TRUE(viewer.Render());
    EXPECT_TRUE(viewer.Render());
    theVideoPlayer.Playing = 0;
    EXPECT_EQ(markers(log.Take()), 1);
  }
  EXPECT_EQ(viewer.drawn, 4);  // only the render between the videos drew
  // Not ready: nothing drawn, false.
  viewer.Ready = false;
  EXPECT_FALSE(viewer.Render());
  viewer.Device = nullptr;
  // Stopping succeeds with no video playing, and starting a file that does not exist returns
  // false.
  EXPECT_TRUE(StopFullWindowVideo());
  EXPECT_FALSE(PlayFullWindowVideo(nullptr, "no\\such.wmv"));
}
