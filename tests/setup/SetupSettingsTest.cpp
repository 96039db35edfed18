// The setup tool's settings: the adapter's mode list, the DeviceID gate,
// clamps, the snap to a listed mode, and writing Config.ini.
#include "SetupFakes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

using namespace setuptest;
using testsupport::ScopedCwd;
using testsupport::TempDir;

namespace {

// Checks how the setup tool's settings code turns a Config.ini and a faked graphics adapter into
// the globals AdapterInfo, DisplayModeList and SetupSettings, and how it writes them back. The
// order of calls matters: ResetAdapter() prepares the fake, EnumerateAdapterModes() copies it into
// the globals, ReadSetupConfig() compares DeviceID with that adapter and snaps the resolution to a
// listed mode, and WriteSetupConfig() saves the result. Config.ini is looked up in the current
// directory, so tests that read or write it first enter the fixture's temporary folder. The
// globals outlive a test, so each one starts with a fresh fake.
class SetupSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAdapter(); }
  // The creator is global, so the fake would otherwise stay in place for whatever runs next in
  // this process.
  void TearDown() override { SetDirect3DCreator(nullptr); }
  // Puts a space after every entry, the last one too, so expected strings end in a space.
  std::string Listed() {
    std::string s;
    for (int i = 0; i < DisplayModeList.count; ++i)
      s += std::to_string(DisplayModeList.entries[i].width) + "x" + std::to_string(DisplayModeList.entries[i].height) +
           " ";
    return s;
  }
  // googletest builds a new fixture object for every test, so no Config.ini carries over between
  // tests; cases looped inside one test share the folder and overwrite the file.
  TempDir dir;
};

TEST_F(SetupSettingsTest, ModeListSkipsNarrowAndRepeatedModesAndSortsByAreaKeepingTies) {
  // 511 is one below the narrowest width listed, and 1024 x 768 comes twice, differing in the
  // third value alone, so it must appear once.
  ResetAdapter({Mode(1280, 1024), Mode(511, 384), Mode(512, 384), Mode(1024, 768, 60), Mode(1024, 768, 75),
                Mode(1280, 720), Mode(1024, 900), Mode(800, 600)});
  Adapter().description = "Adapter Zero";
  ASSERT_TRUE(EnumerateAdapterModes());
  // 1280 x 720 and 1024 x 900 have the same area: the adapter's order stays.
  EXPECT_EQ(Listed(), "512x384 800x600 1024x768 1280x720 1024x900 1280x1024 ");
  EXPECT_STREQ(AdapterInfo.description, "Adapter Zero");
  EXPECT_EQ(AdapterInfo.vendorId, 0x10DEu);
  EXPECT_EQ(AdapterInfo.deviceId, 0x0421u);
  EXPECT_EQ(AdapterInfo.desktopWidth, 1600u);
  for (int i = 0; i < DisplayModeList.count; ++i) EXPECT_EQ(DisplayModeList.entries[i].format, D3DFMT_X8R8G8B8);
}

TEST_F(SetupSettingsTest, ModeListHoldsTheFirst96ModesOfTheAdapter) {
  std::vector<D3DDISPLAYMODE> modes;
  // Falling sizes: the 96 kept are the largest, listed ascending after the sort.
  for (UINT i = 0; i < 120; ++i) modes.push_back(Mode(2000 - i * 10, 1000));
  ResetAdapter(modes);
  ASSERT_TRUE(EnumerateAdapterModes());
  ASSERT_EQ(DisplayModeList.count, 96);
  EXPECT_EQ(DisplayModeList.entries[0].width, 2000u - 95 * 10);
  EXPECT_EQ(DisplayModeList.entries[95].width, 2000u);
}

TEST_F(SetupSettingsTest, EnumerationFailsWhenTheAdapterCannotBeQueried) {
  const struct {
    const char* what;
    // The lambdas capture nothing, so a plain function pointer can hold them.
    void (*spoil)(FakeAdapter&);
  } cases[] = {
      {"no Direct3D object", [](FakeAdapter& a) { a.noObject = true; }},
      {"no identifier", [](FakeAdapter& a) { a.failIdentifier = true; }},
      {"no capabilities", [](FakeAdapter& a) { a.failCaps = true; }},
      {"no desktop mode", [](FakeAdapter& a) { a.failDesktop = true; }},
      {"no mode wide enough", [](FakeAdapter& a) { a.modes = {Mode(320, 240), Mode(511, 400)}; }},
      {"no modes", [](FakeAdapter& a) { a.modes.clear(); }},
  };
  for (const auto& c : cases) {
    // Starts from a working adapter again, so that a failure comes from this case alone and not
    // from one spoiled earlier.
    ResetAdapter();
    c.spoil(Adapter());
    EXPECT_FALSE(EnumerateAdapterModes()) << c.what;
  }
}

TEST_F(SetupSettingsTest, DeviceIdGatesTheDisplayKeysOnly) {
  // Has no section header at its start because it is appended right after the DeviceID line: the
  // keys up to [Videos] belong to [Resolution].
  const std::string body =
      "Xres=1024\r\nYres=768\r\nTexRes=2\r\nWinXres=1000\r\nFullScreen=0\r\nUseInterval=2\r\nAntiAlias=1\r\n"
      "AmbientLight=40\r\nDoCenterWindow=0\r\n[Videos]\r\nPlayVideos=0\r\n[Debug]\r\nKeyEnabled=1\r\n"
      "[Sound]\r\nSoundEnable=0\r\nSampleRate=22050\r\n";
  const struct {
    const char* deviceId;
    // True where DeviceID matches the adapter and the display keys come from the file, false where
    // they stay at their defaults. The comparison ignores case but covers the whole text:
    // 0x10de04210 begins with the right id and still does not match.
    bool gated;
  } cases[] = {
      {"0x10de0421", true},
      {"0X10DE0421", true},  // stored with upper-case letters
      {"0x10de0422", false},
      {"0x10de04210", false},
      {"", false},
  };
  ScopedCwd cwd(dir.Path());
  for (const auto& c : cases) {
    ResetAdapter();
    ASSERT_TRUE(EnumerateAdapterModes());
    dir.Write("Config.ini", std::string("[Resolution]\r\nDeviceID=") + c.deviceId + "\r\n" + body);
    ReadSetupConfig(false);
    const SetupSettingsRecord& s = SetupSettings;
    SCOPED_TRACE(c.deviceId);
    EXPECT_EQ(s.Xres, c.gated ? 1024 : 800);
    EXPECT_EQ(s.TexRes, c.gated ? 2 : 0);
    EXPECT_EQ(s.WinXres, c.gated ? 1000 : 640);
    // The field is the opposite of the key: FullScreen=0 gives Windowed, and the default is full
    // screen.
    EXPECT_EQ(s.Windowed, c.gated);
    EXPECT_EQ(s.UseInterval, c.gated ? 2 : 1);
    EXPECT_EQ(s.AntiAlias, c.gated ? 1 : 0);
    // Read whatever the adapter.
    EXPECT_EQ(s.AmbientLight, 40);
    // Like AmbientLight, this key stands in [Resolution] and is still read for a foreign adapter,
    // so the gate works by key and not by section.
    EXPECT_FALSE(s.DoCenterWindow);
    EXPECT_FALSE(s.PlayVideos);
    EXPECT_TRUE(s.KeyEnabled);
    EXPECT_FALSE(s.SoundEnable);
    EXPECT_EQ(s.SampleRate, 22050);
  }
}

TEST_F(SetupSettingsTest, AnisotropicDefaultFollowsTheVendor) {
  const struct {
    DWORD vendor;
    int expected;
  } cases[] = {{0x10DE, 1}, {0x1002, 1}, {0x8086, 0}, {0, 0}};
  ScopedCwd cwd(dir.Path());
  for (const auto& c : cases) {
    ResetAdapter();
    // Set after ResetAdapter(), which restores the usual ids, and before the enumeration that
    // copies the vendor into AdapterInfo.
    Adapter().vendor = c.vendor;
    ASSERT_TRUE(EnumerateAdapterModes());
    ReadSetupConfig(false);  // no file
    EXPECT_EQ(SetupSettings.AnisotropicFilter, c.expected) << std::hex << c.vendor;
  }
}

TEST_F(SetupSettingsTest, ClampsAndBoolsAreWrittenBackNormalised) {
  const struct {
    const char* ambient;
    // The light goes to the nearer end of 0 to 100, not to its default of 24: 150 gives 100.
    // 4294967295 has the same 32 bits as -1, and the expected 0 shows that it lands at the lower
    // end.
    int read;
  } cases[] = {{"-5", 0}, {"150", 100}, {"0", 0}, {"100", 100}, {"4294967295", 0}};
  ScopedCwd cwd(dir.Path());
  ASSERT_TRUE(EnumerateAdapterModes());
  for (const auto& c : cases) {
    dir.Write("Config.ini", std::string("[Resolution]\r\nAmbientLight=") + c.ambient +
                                "\r\n[Debug]\r\nLogging=2\r\nNoVarProj=7\r\n");
    ReadSetupConfig(false);
    EXPECT_EQ(SetupSettings.AmbientLight, c.read) << c.ambient;
    // Logging=2 counts as true and is saved as 1 below, so a save does not preserve the number
    // that stood in the file.
    EXPECT_TRUE(SetupSettings.Logging);
    ASSERT_TRUE(WriteSetupConfig());
    const std::string written = dir.Read("Config.ini");
    EXPECT_NE(written.find("AmbientLight=" + std::to_string(c.read) + "\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("Logging=1\r\n"), std::string::npos);
    EXPECT_NE(written.find("NoVarProj=1\r\n"), std::string::npos);
  }
}

// A value no dialog offers reads as the default (the window width as its
// edit box would take it), so the dialogs never show it nor write it back.
TEST_F(SetupSettingsTest, ValuesOutsideTheirRangesReadAsDefaultsAndAreWrittenBackSo) {
  const struct {
    const char* key;
    const char* value;
    // The value expected both in SetupSettings and in the saved file. In-range rows such as
    // TexRes=2 show that the key is really read; without them, a reader that ignored the file
    // would pass.
    int read;
  } cases[] = {
      {"WinXres", "-100", 640},     {"WinXres", "0", 640},           {"WinXres", "1000", 1000},
      {"TexRes", "3", 0},           {"TexRes", "2", 2},              {"EnvMode", "-1", 1},
      {"EnvMode", "3", 3},          {"ViewDist", "4", 1},            {"GrassDetail", "7", 2},
      {"CarShadow3D", "-2", 1},     {"AntiAlias", "3", 0},           {"AntiAlias", "2", 2},
      {"AnisotropicFilter", "9", 1}, {"UseSwapMode", "4", 0},        {"UseSwapMode", "3", 3},
      {"UseBackBuffers", "0", 1},   {"UseBackBuffers", "3", 3},      {"UseInterval", "4294967295", 1},
  };
  ScopedCwd cwd(dir.Path());
  // The default of AnisotropicFilter depends on the vendor; the row that expects 9 to read as 1
  // needs this one.
  Adapter().vendor = 0x10DE;
  ASSERT_TRUE(EnumerateAdapterModes());
  // The id has to match the adapter, or the display keys would be skipped and the rows expecting a
  // default would pass without their value being looked at.
  const std::string deviceId = SetupAdapterIdText(AdapterInfo.vendorId, AdapterInfo.deviceId);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    dir.Write("Config.ini", "[Resolution]\r\nDeviceID=" + deviceId + "\r\n" + c.key + "=" + c.value + "\r\n");
    ReadSetupConfig(false);
    // Holds copies of the fields, so it is built anew after each read.
    std::map<std::string, int> fields = {
        {"WinXres", SetupSettings.WinXres},         {"TexRes", SetupSettings.TexRes},
        {"EnvMode", SetupSettings.EnvMode},         {"ViewDist", SetupSettings.ViewDist},
        {"GrassDetail", SetupSettings.GrassDetail}, {"CarShadow3D", SetupSettings.CarShadow3D},
        {"AntiAlias", SetupSettings.AntiAlias},     {"AnisotropicFilter", SetupSettings.AnisotropicFilter},
        {"UseSwapMode", SetupSettings.UseSwapMode}, {"UseBackBuffers", SetupSettings.UseBackBuffers},
        {"UseInterval", SetupSettings.UseInterval},
    };
    EXPECT_EQ(fields.at(c.key), c.read);
    ASSERT_TRUE(WriteSetupConfig());
    // The line breaks on both sides make this match a whole line: TexRes=2 is not found in
    // TexRes=20, nor a key inside a longer one.
    EXPECT_NE(dir.Read("Config.ini").find(std::string("\r\n") + c.key + "=" + std::to_string(c.read) + "\r\n"),
              std::string::npos);
  }
  // The sample rate of section "Sound" likewise.
  for (const auto& [value, read] : {std::pair{"1", 48000}, {"22050", 22050}, {"192001", 48000}}) {
    SCOPED_TRACE(std::string("SampleRate=") + value);
    dir.Write("Config.ini", "[Resolution]\r\nDeviceID=" + deviceId + "\r\n[Sound]\r\nSampleRate=" + value + "\r\n");
    ReadSetupConfig(false);
    EXPECT_EQ(SetupSettings.SampleRate, read);
  }
  // No wider than the desktop, as the edit box clamps it.
  dir.Write("Config.ini", "[Resolution]\r\nDeviceID=" + deviceId + "\r\nWinXres=100000\r\n");
  // A width that is too large is cut to the desktop's, 100000 to 1600 here, whereas zero and
  // negative widths above fall back to 640.
  ReadSetupConfig(false);
  EXPECT_EQ(SetupSettings.WinXres, static_cast<int>(AdapterInfo.desktopWidth));
}

TEST_F(SetupSettingsTest, SnapTakesTheNearestListedModeAndTheLaterOfEqualOnes) {
  const struct {
    std::vector<D3DDISPLAYMODE> modes;
    // The wanted mode as written to the file. With 1000 x 700, the mode 1024 x 768 is off by 24
    // and 68, and 800 x 600 by 200 and 100, so the first is nearer. The INT_MAX and INT_MIN rows
    // need distances that do not wrap: INT_MIN - 640 no longer fits an int.
    int xres, yres, colorMode;
    UINT width, height;
  } cases[] = {
      {{Mode(1024, 768), Mode(800, 600)}, 1000, 700, 22, 1024, 768},
      // 900 x 650 lies as far from 800 x 600 as from 1000 x 700: the later in the sorted list wins.
      {{Mode(800, 600), Mode(1000, 700)}, 900, 650, 22, 1000, 700},
      {{Mode(800, 600), Mode(1024, 768)}, 800, 600, 21, 800, 600},  // another format counts 1 only
      {{Mode(640, 480), Mode(1600, 1200)}, INT_MAX, INT_MAX, 22, 1600, 1200},
      {{Mode(640, 480), Mode(1600, 1200)}, INT_MIN, INT_MIN, 22, 640, 480},
  };
  ScopedCwd cwd(dir.Path());
  for (const auto& c : cases) {
    ResetAdapter(c.modes);
    Adapter().vendor = 0x1234;
    // Together with the vendor this makes the DeviceID 0x1234abcd written below, vendor first.
    // Without a match the file's Xres and Yres would be ignored.
    Adapter().device = 0xabcd;
    ASSERT_TRUE(EnumerateAdapterModes());
    dir.Write("Config.ini", "[Resolution]\r\nDeviceID=0x1234abcd\r\nXres=" + std::to_string(c.xres) +
                                "\r\nYres=" + std::to_string(c.yres) + "\r\nColorMode=" + std::to_string(c.colorMode) +
                                "\r\n");
    ReadSetupConfig(false);
    SCOPED_TRACE(std::to_string(c.xres) + "x" + std::to_string(c.yres));
    EXPECT_EQ(SetupSettings.Xres, static_cast<int>(c.width));
    EXPECT_EQ(SetupSettings.Yres, static_cast<int>(c.height));
    // The listed mode's format replaces the one from the file, so the row with 21 also ends at 22,
    // the value of D3DFMT_X8R8G8B8.
    EXPECT_EQ(SetupSettings.ColorMode, 22);
    // The selection is an index into the sorted list, so it must point at the same mode as Xres
    // and Yres.
    const DisplayModeEntry& sel = DisplayModeList.entries[DisplayModeList.selected];
    EXPECT_EQ(sel.width, c.width);
    EXPECT_EQ(sel.height, c.height);
  }
}

TEST_F(SetupSettingsTest, DefaultsSelectTheModeNearest800x600AndKeepKeyEnabled) {
  ResetAdapter({Mode(640, 480), Mode(832, 624), Mode(1024, 768)});
  ScopedCwd cwd(dir.Path());
  ASSERT_TRUE(EnumerateAdapterModes());
  dir.Write("Config.ini", "[Resolution]\r\nDeviceID=0x10de0421\r\nXres=1024\r\nYres=768\r\nTexRes=2\r\n"
                          "[Debug]\r\nKeyEnabled=1\r\n");
  ReadSetupConfig(false);
  // Proves that the file was taken first; otherwise the checks below could pass on defaults that
  // had never been left.
  ASSERT_EQ(SetupSettings.Xres, 1024);
  // With true the file's display values give way to the defaults. 832 x 624 is off from 800 x 600
  // by 32 and 24, 640 x 480 by 160 and 120, so entry 1 is selected.
  ReadSetupConfig(true);
  EXPECT_EQ(SetupSettings.Xres, 832);
  EXPECT_EQ(SetupSettings.Yres, 624);
  EXPECT_EQ(DisplayModeList.selected, 1);
  EXPECT_EQ(SetupSettings.TexRes, 0);
  EXPECT_TRUE(SetupSettings.KeyEnabled);
}

TEST_F(SetupSettingsTest, NewFileGetsEveryKeyInOrder) {
  ScopedCwd cwd(dir.Path());
  ASSERT_TRUE(EnumerateAdapterModes());
  ReadSetupConfig(false);
  ASSERT_TRUE(WriteSetupConfig());
  // Compares the whole file, so a changed key order, blank line or line ending fails too.
  // NewDriveModel is a setting that is read but not put into a new file.
  EXPECT_EQ(dir.Read("Config.ini"),
            "[Resolution]\r\nDeviceID=0x10de0421\r\nXres=800\r\nYres=600\r\nColorMode=22\r\nTexRes=0\r\nEnvMode=1\r\n"
            "ViewDist=1\r\nGrassDetail=2\r\nCarShadow3D=1\r\nWinXres=640\r\nFullScreen=1\r\nSquarePixels=0\r\n"
            "WideScreen=0\r\nWideWindow=0\r\nDoCenterWindow=1\r\nAntiAlias=0\r\nAnisotropicFilter=1\r\n"
            "UseSwapMode=0\r\nUseBackBuffers=1\r\nUseInterval=1\r\nAmbientLight=24\r\n\r\n"
            "[Videos]\r\nPlayVideos=1\r\nWMV8=0\r\n\r\n"
            "[Debug]\r\nLogging=0\r\nKeyEnabled=0\r\nNoSteerAid=0\r\nNoVarProj=0\r\n\r\n"
            "[Sound]\r\nSoundEnable=1\r\nMusicEnable=1\r\nQuadroOut=0\r\nSampleRate=48000\r\n");
}

TEST_F(SetupSettingsTest, ForeignKeysAndSectionsSurviveASave) {
  ScopedCwd cwd(dir.Path());
  ASSERT_TRUE(EnumerateAdapterModes());
  // The DeviceID belongs to another adapter, so Xres=1024 is ignored and the save replaces both
  // lines with this adapter's id and the default 800.
  dir.Write("Config.ini", "; written by hand\r\n[Resolution]\r\nDeviceID=0xffff0000\r\nXres=1024\r\nMine=7\r\n"
                          "[Replay]\r\nRewind=1\r\nRewMax=30\r\n[Debug]\r\nNewDriveModel=1\r\n");
  ReadSetupConfig(false);
  EXPECT_TRUE(SetupSettings.NewDriveModel);
  ASSERT_TRUE(WriteSetupConfig());
  const std::string w = dir.Read("Config.ini");
  for (const char* kept : {"; written by hand\r\n", "Mine=7\r\n", "[Replay]\r\nRewind=1\r\nRewMax=30\r\n",
                           "NewDriveModel=1\r\n", "DeviceID=0x10de0421\r\n", "Xres=800\r\n"})
    EXPECT_NE(w.find(kept), std::string::npos) << kept << "\n" << w;
}

TEST_F(SetupSettingsTest, AFailedWriteIsReported) {
  ScopedCwd cwd(dir.Path());
  ASSERT_TRUE(EnumerateAdapterModes());
  ReadSetupConfig(false);
  // A folder of that name cannot be opened as a file for writing, whatever rights the user running
  // the test has. It is made after the read, which therefore simply finds no file.
  std::filesystem::create_directory(dir.Path() + "/Config.ini");
  EXPECT_FALSE(WriteSetupConfig());
}

}  // namespace
