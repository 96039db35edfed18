/*
 * Feeds small ini files to the configuration readers and checks the values that land in the global
 * ConfigSettings and SampleVolumes. Most tests go through ReadResolution, which writes a
 * Config.ini with a DeviceID into a temporary directory, resets ConfigSettings and runs the reader
 * with a fixed adapter id. The reader answers true only if that DeviceID matches, so tests assert
 * the result before looking at the settings. The cases cover defaults, limits, derived window
 * sizes, unusable input and the log lines for rejected values.
 */
#include "system/Config.h"
#include "system/main/mainX.h"
#include "support/LogTap.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

using testsupport::LogTap;
using testsupport::ScopedCwd;
using testsupport::TempDir;

namespace {

// The adapter id the tests hand to the reader, in the form AdapterIdText produces: 0x, four digits
// of vendor, four of device.
const char kAdapter[] = "0x10dea1b2";

// Reads a Config.ini made of the given [Resolution] lines (plus the matching DeviceID).
bool ReadResolution(const std::string& lines, const char* deviceId = kAdapter) {
  // Declared before cwd and so destroyed after it: the working directory is released before the
  // temporary directory goes.
  TempDir dir;
  ScopedCwd cwd(dir.Path());
  // The caller's lines follow DeviceID inside [Resolution], but they may open another section
  // themselves, as the SampleRate cases do with [Sound].
  std::string text = "[Resolution]\r\nDeviceID=" + std::string(deviceId) + "\r\n" + lines;
  std::string path = dir.Write("Config.ini", text);
  // The settings are global, so without this reset a value from an earlier read could hide a key
  // the reader failed to set.
  ConfigSettings = ConfigSettingsRecord{};
  return ConfigReaderForAdapter(path, kAdapter, true);
}

}  // namespace

TEST(ConfigReader, ViewDistLevels) {
  struct Case {
    const char* value;
    // The levels fit 3 - ViewDist held within 0..2: 1 gives 2, and 3 or more gives 0. For the
    // smallest int that subtraction would overflow, so the input has to be limited first. Values
    // below 1 also switch on ExtraFarView.
    int level;
    int extraFar;
  } cases[] = {{"0", 2, 1}, {"1", 2, 0}, {"3", 0, 0}, {"5", 0, 0}, {"-1", 2, 1}, {"-2147483648", 2, 1},
               {"2147483647", 0, 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(ReadResolution(std::string("ViewDist=") + c.value + "\r\n")) << c.value;
    EXPECT_EQ(ConfigSettings.ViewDistLevel, c.level) << c.value;
    EXPECT_EQ(ConfigSettings.ExtraFarView, c.extraFar) << c.value;
  }
}

TEST(ConfigReader, ClampsAndScales) {
  ASSERT_TRUE(ReadResolution("EnvMode=7\r\nGrassDetail=-4\r\nCarShadow3D=9\r\nAmbientLight=150\r\n"));
  EXPECT_EQ(ConfigSettings.EnvMode, 3);
  EXPECT_EQ(ConfigSettings.GrassDetail, 0);
  EXPECT_EQ(ConfigSettings.CarShadow3D, 2);
  // AmbientLight is a percentage in the file and a factor in the settings: 150 would be 1.5 and is
  // held at 1.0, while 24 becomes 0.24.
  EXPECT_FLOAT_EQ(ConfigSettings.AmbientLight, 1.0f);
  ASSERT_TRUE(ReadResolution("AmbientLight=24\r\n"));
  EXPECT_FLOAT_EQ(ConfigSettings.AmbientLight, 0.24f);
  ASSERT_TRUE(ReadResolution("AmbientLight=-5\r\n"));
  EXPECT_FLOAT_EQ(ConfigSettings.AmbientLight, 0.0f);
}

TEST(ConfigReader, WindowedSizesFollowTheWindow) {
  struct Case {
    const char* lines;
    // In a window the height follows from WinXres and the file's Yres is ignored: 1024 * 9 / 16 =
    // 576 with WideWindow, 1024 * 3 / 4 = 768 without. The last case has no WideWindow key and
    // gets 4:3, so 640 gives 480.
    int w, h;
  } cases[] = {
      {"FullScreen=0\r\nWinXres=1024\r\nWideWindow=1\r\nXres=1600\r\nYres=1200\r\n", 1024, 576},
      {"FullScreen=0\r\nWinXres=1024\r\nWideWindow=0\r\nXres=1600\r\nYres=1200\r\n", 1024, 768},
      // In full screen the window keys do not touch the device size, and only WideScreen counts.
      {"FullScreen=1\r\nWinXres=1024\r\nWideWindow=1\r\nXres=1600\r\nYres=1200\r\n", 1600, 1200},
      {"FullScreen=0\r\nXres=640\r\nYres=480\r\n", 640, 480},  // WinXres defaults to Xres
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(ReadResolution(c.lines)) << c.lines;
    EXPECT_EQ(ConfigSettings.Xres, c.w) << c.lines;
    EXPECT_EQ(ConfigSettings.Yres, c.h) << c.lines;
  }
  // The two wide keys disagree on purpose, so a Wide of 1 can only come from WideScreen.
  ASSERT_TRUE(ReadResolution("FullScreen=1\r\nWideScreen=1\r\nWideWindow=0\r\n"));
  EXPECT_EQ(ConfigSettings.Wide, 1);
  EXPECT_EQ(ConfigSettings.Windowed, 0);
}

TEST(ConfigReader, DeviceIdComparedWithoutRegardToCase) {
  EXPECT_TRUE(ReadResolution("", "0X10DEA1B2"));
  EXPECT_FALSE(ReadResolution("", "0x10dea1b3"));
  EXPECT_FALSE(ReadResolution("", "???"));
  // No DeviceID key at all reads as "???".
  TempDir dir;
  std::string path = dir.Write("Config.ini", "[Resolution]\r\nXres=1024\r\n");
  EXPECT_FALSE(ConfigReaderForAdapter(path, kAdapter, true));
  // An adapter that could not be identified never matches.
  path = dir.Write("Config.ini", std::string("[Resolution]\r\nDeviceID=") + kAdapter + "\r\n");
  // The ids are equal here, so only the false flag can make the reader refuse.
  EXPECT_FALSE(ConfigReaderForAdapter(path, kAdapter, false));
}

TEST(ConfigReader, MissingKeysTakeDefaults) {
  // The file holds a matching DeviceID and nothing else, so the values below are the reader's own
  // defaults.
  ASSERT_TRUE(ReadResolution(""));
  const ConfigSettingsRecord& c = ConfigSettings;
  EXPECT_EQ(c.ColorMode, 22);
  EXPECT_EQ(c.TexRes, 2);
  EXPECT_EQ(c.EnvMode, 1);
  EXPECT_EQ(c.AnisotropicFilter, -1);
  EXPECT_EQ(c.UseBackBuffers, 1);
  EXPECT_EQ(c.Windowed, 0);
  EXPECT_EQ(c.Xres, 800);
  EXPECT_EQ(c.Yres, 600);
  EXPECT_EQ(c.SampleRate, 48000);
  EXPECT_EQ(c.SoundEnable, 1);
  EXPECT_EQ(c.PlayVideos, 1);
  EXPECT_EQ(c.DoCenterWindow, 1);
}

TEST(ConfigReader, LoggingLevels) {
  TempDir dir;
  // Full logging needs exactly 2. With 3, plain logging is on but the full flag is 0.
  for (auto [value, logging, full] : {std::tuple{"0", 0, 0}, {"1", 1, 0}, {"2", 1, 1}, {"3", 1, 0}}) {
    std::string path = dir.Write("Config.ini", std::string("[Resolution]\r\nDeviceID=") + kAdapter +
                                                    "\r\n[Debug]\r\nLogging=" + value + "\r\n");
    // ConfigSettings isn't reset between rounds. The 1 that "2" leaves in LoggingFull must be
    // overwritten when "3" is read.
    ASSERT_TRUE(ConfigReaderForAdapter(path, kAdapter, true));
    EXPECT_EQ(ConfigSettings.Logging, logging) << value;
    EXPECT_EQ(ConfigSettings.LoggingFull, full) << value;
  }
}

TEST(ConfigReader, GarbageStartsWithSaneValues) {
  // The last text needs its length spelled out, or it would end at the first zero byte. 36
  // characters take it to just after FullScreen=0, so its final line has no line ending.
  const std::string garbage[] = {
      "Xres=abc\r\nYres=\r\nWinXres=-99999\r\nFullScreen=0\r\nAmbientLight=zz\r\n",
      "Xres=99999999999999\r\nWinXres=0\r\nFullScreen=0\r\nWideWindow=7\r\n",
      std::string("Xres=\x01\x02\xff\xfe\r\nWinXres=\0\0\0\r\nFullScreen=0\r\n", 36),
  };
  for (const auto& g : garbage) {
    ASSERT_TRUE(ReadResolution(g));
    EXPECT_GE(ConfigSettings.Xres, 160);
    EXPECT_LE(ConfigSettings.Xres, 16384);
    // 90 is the height of the narrowest window in wide format: 160 * 9 / 16.
    EXPECT_GE(ConfigSettings.Yres, 90);
    EXPECT_GE(ConfigSettings.AmbientLight, 0.0f);
    EXPECT_LE(ConfigSettings.AmbientLight, 1.0f);
  }
  // A file of random bytes: no valid DeviceID, so the reader answers false without crashing.
  TempDir dir;
  std::string bytes;
  // The bytes are the same on each run. 7919 is odd, so every block of 256 steps passes through
  // each byte value once.
  for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>((i * 7919) & 0xFF));
  std::string path = dir.Write("Config.ini", bytes);
  EXPECT_FALSE(ConfigReaderForAdapter(path, kAdapter, true));
}

// Values the setup tool never writes read as their defaults, each with a log
// line naming the key; the sizes of one display mode fall back together.
TEST(ConfigReader, AbsurdValuesReadAsDefaultsWithALogLine) {
  struct Case {
    const char* lines;
    // One bad size resets both: Xres=1024 with Yres=-5 gives 800 by 600, not 1024 by 600. The
    // limits themselves, such as 160 and 16384, are accepted.
    int xres, yres, texRes, sampleRate;
    const char* logged;  // nullptr: nothing
  } cases[] = {
      {"Xres=100000\r\nYres=768\r\n", 800, 600, 2, 48000, "Xres 100000 is not in 160..16384, 800 used"},
      {"Xres=1024\r\nYres=-5\r\n", 800, 600, 2, 48000, "Yres -5 is not in 160..16384, 600 used"},
      {"TexRes=999\r\n", 800, 600, 2, 48000, "TexRes 999 is not in 0..2, 2 used"},
      {"TexRes=-1\r\n", 800, 600, 2, 48000, "TexRes -1"},
      {"[Sound]\r\nSampleRate=1\r\n", 800, 600, 2, 48000, "SampleRate 1 is not in 22050..192000, 48000 used"},
      {"[Sound]\r\nSampleRate=2147483647\r\n", 800, 600, 2, 48000, "SampleRate 2147483647"},
      // Values in range stay as they are, without a word.
      {"Xres=1024\r\nYres=768\r\nTexRes=0\r\n[Sound]\r\nSampleRate=22050\r\n", 1024, 768, 0, 22050, nullptr},
      {"Xres=160\r\nYres=16384\r\nTexRes=1\r\n[Sound]\r\nSampleRate=192000\r\n", 160, 16384, 1, 192000,
       nullptr},
  };
  LogTap tap;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    // Empties the tap, so the later Take returns only what this case logged.
    tap.Take();
    ASSERT_TRUE(ReadResolution(c.lines));
    EXPECT_EQ(ConfigSettings.Xres, c.xres);
    EXPECT_EQ(ConfigSettings.Yres, c.yres);
    EXPECT_EQ(ConfigSettings.TexRes, c.texRes);
    EXPECT_EQ(ConfigSettings.SampleRate, c.sampleRate);
    const std::string log = tap.Take();
    if (c.logged) {
      EXPECT_NE(log.find(std::string("Config.ini: ") + c.logged), std::string::npos) << log;
    } else {
      // Values in range must not bring up the file's name at all, which is stricter than looking
      // for one particular message.
      EXPECT_EQ(log.find("Config.ini"), std::string::npos) << log;
    }
  }
}

TEST(SampleVolumesReader, PercentAsFactorsWithoutClamping) {
  TempDir dir;
  // SampleVolumesReader takes no path, so the file has to be found through the working directory.
  ScopedCwd cwd(dir.Path());
  dir.Write("SampleVolumes.ini", "[Volumes]\r\nSirene=250\r\nExplosion=0\r\n[saug]\r\ncurve=5\r\n");
  SampleVolumesReader();
  // Percent divided by 100 with no upper limit: 250 becomes 2.5. Keys absent from the file, such
  // as the two at the end, get their defaults.
  EXPECT_FLOAT_EQ(SampleVolumes.Sirene, 2.5f);
  EXPECT_FLOAT_EQ(SampleVolumes.Explosion, 0.0f);
  EXPECT_FLOAT_EQ(SampleVolumes.SaugCurve, 0.05f);
  EXPECT_FLOAT_EQ(SampleVolumes.FahrGeraeusch, 0.4f);  // default
  EXPECT_FLOAT_EQ(SampleVolumes.LastGerApVol, 1.5f);
}

TEST(AdapterIdText, VendorFirstLowerCaseHex) {
  EXPECT_EQ(AdapterIdText(0x10DE, 0xA1B2), "0x10dea1b2");
  EXPECT_EQ(AdapterIdText(0, 0), "0x00000000");
  // Both halves are padded to four digits, so 0x7 becomes 0007 and the text keeps a fixed length.
  EXPECT_EQ(AdapterIdText(0x1002, 0x7), "0x10020007");
}
