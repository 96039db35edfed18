// The sample content builder's output is loadable by the game's own readers.
#include "MOSKCommon/Vgk/VGK_NDChunkFile.h"
#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_Processor.h"
#include "MOSKCommon/Vgk/VGK_Project.h"
#include "physics/CollShapes.h"
#include "physics/CpoFile.h"
#include "platform/D3D9.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/VideoDecoder.h"
#include "system/Config.h"
#include "system/main/mainX.h"
#include "support/SampleContent.h"
#include "support/Spawn.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

using namespace testsupport;

namespace {
// Limits on the content builder's runs: at least five times what they take
// under the sanitizers on two cores shared with other busy work (one run
// without the demo races and the film: under 40 s on a machine of 8 cores at
// a load of 25; with the demo races, 85 s; a whole run with the film,
// some minutes). The test group's own time limit is above them
// (tests/CMakeLists.txt).
constexpr int kOneRunLimitMs = 600000;
constexpr int kWholeRunLimitMs = 1500000;
}  // namespace

TEST(SampleContent, WrittenContentLoads) {
  TempDir dir;
  const std::string run = dir.Path() + "/run";
  // The content this test run wrote once (or makecontent's own run).
  ASSERT_TRUE(MakeSampleContent(run, {"--no-film"}, kOneRunLimitMs));

  // Config.ini belongs to this machine's adapter and asks for a window: 800 x
  // 600, or 640 x 480 where the processor draws every pixel.
  DWORD vendor = 0, device = 0;
  if (!plat::QueryAdapterIds(&vendor, &device, nullptr, 0)) vendor = device = 0;
  ASSERT_TRUE(ConfigReaderForAdapter(run + "/Config.ini", AdapterIdText(vendor, device).c_str(), true));
  EXPECT_EQ(ConfigSettings.Windowed, 1);
  EXPECT_EQ(ConfigSettings.Xres, plat::SoftwareRenderer() ? 640 : 800);
  EXPECT_EQ(ConfigSettings.Yres, plat::SoftwareRenderer() ? 480 : 600);
  // Without a graphics card the costly details are at the lowest the setup
  // tool offers; with one they are the game's own defaults.
  if (plat::SoftwareRenderer()) {
    EXPECT_EQ(ConfigSettings.EnvMode, 0);
    EXPECT_EQ(ConfigSettings.CarShadow3D, 0);
    EXPECT_EQ(ConfigSettings.GrassDetail, 0);
    EXPECT_EQ(ConfigSettings.ViewDistLevel, 2);
  } else {
    EXPECT_EQ(ConfigSettings.EnvMode, 1);
    EXPECT_EQ(ConfigSettings.CarShadow3D, 1);
    EXPECT_EQ(ConfigSettings.GrassDetail, 2);
  }

  {
    ScopedCwd cwd(run);
    for (const char* name : {"colli\\BOX.cpo", "Colli\\Wedge.cpo", "Colli\\CarHull.cpo"}) {
      std::unique_ptr<CollBase> shapes(LoadCpoShapes(name));
      EXPECT_NE(shapes, nullptr) << name;
    }
    plat::media::AudioDecoder song;
    ASSERT_TRUE(song.Open("MyMusic\\Sample Album\\02 Middle Tone.ogg"));
    EXPECT_NEAR(song.DurationSeconds(), 3.0, 0.1);
    plat::media::VideoDecoder video;
    EXPECT_TRUE(video.Open("videos\\intro.WMV", nullptr));

    // The front end's project and the data set it names.
    VGK::RegisterFrontEndClasses();
    VGK::CQ_Project project;
    EXPECT_TRUE(project.ReadFromText(ReadFile(run + "/FrontEnd/runtime.mnu")));
    VGK::CQ_NDDataSet dataSet;
    ASSERT_TRUE(VGK::LoadDatasetFile(dataSet, run + "/FrontEnd/Daten/runtime.nds"));
    EXPECT_NE(&VGK::FindTable(dataSet, 84), &VGK::EmptyTable());
    EXPECT_NE(&VGK::FindTable(dataSet, 64), &VGK::EmptyTable());
  }
}

// The user's Config.ini (edited by hand or by the setup tool) survives a
// new run of the content builder: only a missing one is written.
TEST(SampleContent, AnEditedConfigStays) {
  TempDir dir;
  const std::string edited = "[Resolution]\r\nXres=1024\r\n";
  dir.Write("run/Config.ini", edited);
  const std::string run = dir.Path() + "/run";
  // Config.ini is written before the demo races and the film: without them
  // the run is short. The limit is far above what the run takes on a
  // machine busy with other work (under a minute under the sanitizers).
  int pid = StartChild({ToolsDir() + "/makecontent", run, "--no-demo-replays", "--no-film"}, ChildOptions{});
  ASSERT_GT(pid, 0);
  ChildGuard guard(pid);
  ASSERT_EQ(WaitChild(pid, kOneRunLimitMs), 0);
  EXPECT_EQ(dir.Read("run/Config.ini"), edited);
}

// The sample files depend only on the code: runs of the content builder in
// separate processes write the same files with the same bytes (songs, video
// and demo races included). A whole run here is compared with the test
// run's two shared runs that leave out the film or the demo races (the
// set-up steps; makecontent's own runs when there are none): every file of
// the whole run is the same file of the run with its part (the film from
// the run without the demo races, the demo races from the run without the
// film, every other file from both), and each of their files is in it.
TEST(SampleContent, TwoRunsWriteTheSameBytes) {
  namespace fs = std::filesystem;
  TempDir dir;
  const std::string whole = dir.Path() + "/whole", noFilm = dir.Path() + "/no-film",
                    noDemos = dir.Path() + "/no-demo-replays";
  const int pid = StartChild({ToolsDir() + "/makecontent", whole}, ChildOptions{});
  ASSERT_GT(pid, 0);
  ChildGuard guard(pid);
  ASSERT_TRUE(MakeSampleContent(noFilm, {"--no-film"}, kOneRunLimitMs));
  ASSERT_TRUE(MakeSampleContent(noDemos, {"--no-demo-replays"}, kOneRunLimitMs));
  // The run films the sample world and records the demo races: minutes
  // under the sanitizers on a busy machine.
  ASSERT_EQ(WaitChild(pid, kWholeRunLimitMs), 0);
  auto read = [](const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = ReadFile(e.path().string());
    return files;
  };
  const auto wholeFiles = read(whole), noFilmFiles = read(noFilm), noDemoFiles = read(noDemos);
  ASSERT_GT(wholeFiles.size(), 50u);
  int differing = 0;
  for (const auto& [name, bytes] : wholeFiles) {
    // The film's files from the run with the film, the demo races' from the
    // run with them (the run without the film writes stand-ins of its own).
    const auto film = noDemoFiles.find(name), demos = noFilmFiles.find(name);
    if (film == noDemoFiles.end() && demos == noFilmFiles.end()) {
      ADD_FAILURE() << name << " only in the whole run";
      continue;
    }
    const std::string& other = film != noDemoFiles.end() ? film->second : demos->second;
    if (other != bytes) {
      ADD_FAILURE() << name << " differs between two runs";
      ++differing;
    }
  }
  for (const auto* files : {&noFilmFiles, &noDemoFiles})
    for (const auto& [name, bytes] : *files)
      if (!wholeFiles.count(name)) ADD_FAILURE() << name << " missing from the whole run";
  EXPECT_EQ(differing, 0);
}
