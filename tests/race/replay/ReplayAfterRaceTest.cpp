// A race on the sample circuit with traffic, loaded through "LoadEngine" from
// the run folder makecontent writes, recorded while it runs, then played back
// by "ReplayAfterRace" at four times the speed until the player raises
// "QuitReplayAfterRace". The replayed cars stand where the race had them at
// the playback time. Halfway through, one paused picture of each camera mode
// shows the watched car (car 0, the only yellow one). Pictures:
// build/test/pictures/replay-mode-00.tga (the recorded race camera) ..
// replay-mode-13.tga.
#include "graphics/TextureTestDevice.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "MOSKCommon/Vgk/VGK_SampleDataSet.h"
#include "input/Controllers.h"
#include "input/FrontEndMessages.h"
#include "platform/Time.h"
#include "race/EngineCommands.h"
#include "race/EngineWords.h"
#include "race/RaceFrame.h"
#include "race/RaceLoadTestSupport.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "race/replay/ReplayPlayer.h"
#include "race/replay/ReplayRecorder.h"
#include "support/SampleContent.h"
#include "support/Pictures.h"
#include "support/Spawn.h"
#include "system/Camera.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "vehicles/RoutePath.h"
#include "world/Scenario.h"
#include "world/StreetNetwork.h"
#include "world/Traffic.h"
#include "world/Weather.h"
#include "platform/D3D9Hooks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace replay_after_race_test {

namespace {

constexpr int kW = 400, kH = 300;
constexpr int kCars = 6;
constexpr DWORD kFrameMs = 100;  // race frames of 0.1 s
constexpr int kRaceFrames = 150;  // 15 s of racing

DWORD gNow = 500000;
DWORD Clock() { return gNow; }

struct Sample {
  float clock;
  Triple cars[kCars];
};

class ReplayAfterRaceTest : public TextureDeviceTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testsupport::MakeSampleContent(dir_.Path(), {"--no-film"}));
    Start(false, kW, kH);
    plat::SetTickSourceForTest(Clock);
    VGK::BuildSampleDataSet(data_);
    SetCarDataSet(&data_);
    SetOptionDataSet(nullptr);  // "LoadEngine" keeps the set-up below
    savedSetup_ = RaceSetup;
    ScenarioWeather = ScenarioWeatherRecord{};
    ScenarioWeather.VariantFixed = 1;
    ScenarioWeather.Version = 1;
    InitScenarioConvexSlots();
    FrontEndMessageQueue.clear();
    RaceSession.EngineFree = 1;
    CarCount = 0;
    SetGameRandomState(11);
    // One keyboard on port 0: the controller check finds the player's device.
    static int token;
    PortInfos[0].Device = reinterpret_cast<IDirectInputDevice8A*>(&token);
    PresentPorts[0].Info = &PortInfos[0];
    SetActivePort(0);
    PortControls[0].Active = 1;
    PortCheckArmed = 1;
    savedDensity_ = TrafficDensity;
    TrafficDensity = 100;
  }
  void TearDown() override {
    FinishReplayRecording();
    CloseReplay();
    UnloadRaceSession();
    // The unload leaves the cars' damage part lists; later tests count them.
    for (CarRecord& car : Cars) car.DamageParts = DamagePartSet{};
    RaceSession.ReplayMode = 0;
    ReplayPaused = 0;
    MenuOpen = 0;
    SetCarDataSet(nullptr);
    SetOptionDataSet(nullptr);
    RaceSetup = savedSetup_;
    plat::SetTickSourceForTest(nullptr);
    FrontEndMessageQueue.clear();
    PortInfos[0].Device = nullptr;
    PresentPorts[0] = PresentPortEntry{};
    ActivePort = RequestedPort = -1;
    PortControls[0] = PortControlsRecord{};
    PortCheckArmed = 0;
    TrafficDensity = savedDensity_;
    TextureDeviceTest::TearDown();
  }
  std::vector<std::uint32_t> Frame(bool read = false) {
    gNow += kFrameMs;
    // A frame whose picture is not read keeps all of the game's work, its
    // draws checked, and is not rasterised.
    plat::gfx::SkipDraws(!read);
    BeginFrame();
    Dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0);
    RunRaceFrame();
    std::vector<std::uint32_t> px;
    if (read) px = ReadBack(Dev(), 0, 0, kW, kH);
    EndFrame();
    plat::gfx::SkipDraws(false);
    return px;
  }
  // The yellow paint, lit or in shade (the sample's paint 3, E8 C8 1C).
  static bool Yellow(std::uint32_t p) {
    const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
    return r >= 70 && g >= r * 7 / 10 && g <= r * 11 / 10 && b * 3 <= g;
  }
  // The watched car in a picture of the main camera: its centre in front of
  // the camera and inside the picture between the film bars, with its paint
  // around that point (a car of 40 units seen from up to 1500 away covers a
  // few dozen pixels of the 400 x 300 picture at least).
  static ::testing::AssertionResult ShowsCar(const std::vector<std::uint32_t>& px, const CarRecord& car) {
    const Camera& c = MainCamera;
    const Matrix3& o = c.Orientation;
    const Triple d = car.Position - c.Position;
    const float z = d.Dot(o.Column(2));
    if (!(z > 1.0f)) return ::testing::AssertionFailure() << "the car is behind the camera";
    const float x = kW * 0.5f + d.Dot(o.Column(0)) / z * c.NearDistance * c.PixelsPerUnitX;
    const float y = kH * 0.5f - d.Dot(o.Column(1)) / z * c.NearDistance * c.PixelsPerUnitY;
    const float bar = kH * 0.125f;
    if (!(x >= 0.0f && x < kW && y >= bar && y < kH - bar))
      return ::testing::AssertionFailure() << "the car's centre at (" << x << ", " << y << ") is off the picture";
    int paint = 0;
    const int cx = static_cast<int>(x), cy = static_cast<int>(y);
    for (int j = std::max(cy - 50, 0); j < std::min(cy + 50, kH); ++j)
      for (int i = std::max(cx - 50, 0); i < std::min(cx + 50, kW); ++i)
        paint += Yellow(px[static_cast<std::size_t>(j) * kW + i]) ? 1 : 0;
    if (paint >= 40) return ::testing::AssertionSuccess() << paint << " paint pixels";
    return ::testing::AssertionFailure() << "only " << paint << " pixels of the car's paint around its centre at (" << x
                                         << ", " << y << "), " << d.Length() << " units away";
  }
  static int Drawn(const std::vector<std::uint32_t>& px) {
    int n = 0;
    for (std::uint32_t p : px) n += (p & 0xFFFFFFu) != 0x102030u;
    return n;
  }
  // The race's car positions at time t, between the two race frames around it.
  bool RaceAt(float t, Triple out[kCars]) const {
    for (std::size_t i = 1; i < samples_.size(); ++i) {
      const Sample& a = samples_[i - 1];
      const Sample& b = samples_[i];
      if (t < a.clock || t > b.clock || !(b.clock > a.clock)) continue;
      const float c = (t - a.clock) / (b.clock - a.clock);
      for (int k = 0; k < kCars; ++k) out[k] = a.cars[k] * (1.0f - c) + b.cars[k] * c;
      return true;
    }
    return false;
  }

  // The farthest any car got from where the race started.
  float Moved() const {
    float d = 0.0f;
    for (int k = 0; k < kCars && !samples_.empty(); ++k)
      d = std::max(d, (samples_.back().cars[k] - samples_.front().cars[k]).Length());
    return d;
  }

  VGK::CQ_NDDataSet data_;
  RaceSetupRecord savedSetup_;
  std::int32_t savedDensity_ = 0;
  std::vector<Sample> samples_;
};

TEST_F(ReplayAfterRaceTest, ARecordedRacePlaysBackAtFourTimesTheSpeedToItsEnd) {
  RaceSetup = RaceSetupRecord{};
  std::snprintf(RaceSetup.TrackName, sizeof RaceSetup.TrackName, "%s", "Falkenried");
  RaceSetup.TrackNumber = 1;
  RaceSetup.RaceType = 1;
  RaceSetup.RacerCount = kCars;
  RaceSetup.TrafficScale = 1.0f;
  RaceSetup.Laps = 3;
  for (int i = 0; i < kCars; ++i) {
    RacerSetup& r = RaceSetup.Racers[i];
    r.ID = i + 1;
    r.CarNumber = 1 + i % 3;
    r.ColourIndex = i == 0 ? 2 : 0;  // the player's car yellow, the others red
    r.DriverIndex = 1;
    r.PlateStyle = 1;
    std::snprintf(r.PlateText, sizeof r.PlateText, "M %d", i);
    // Every car raced by its computer driver, the watched one too: the
    // replay's cameras follow a car under way (a car left standing on its
    // grid place has the start's traffic and gantry around it).
    RaceSetup.CarSlots[i] = -1;
  }
  racetest::LoadEngineWithSetUp();
  for (int i = 0; i < 6000; ++i) {
    if (!RaceSession.Loading && (RaceSession.Running || RaceSession.LoadFailed)) break;
    Sleep(5);
  }
  ASSERT_TRUE(RaceSession.Running && !RaceSession.LoadFailed);
  Frame();
  ASSERT_EQ(CarCount, kCars);
  // A key ends the start camera's flight, which is not recorded.
  ClearRoutePath();
  // The race sound's load opens the recording; until it is built the test
  // opens it where that load ends.
  if (!ReplayRecorder.Main) StartReplayRecording();
  ASSERT_NE(ReplayRecorder.Main, nullptr);
  const int traffic = TrafficVehicleCount;
  for (int f = 0; f < kRaceFrames; ++f) {
    Frame();
    Sample s;
    s.clock = ReplayClock - RaceFrameTime;
    for (int k = 0; k < kCars; ++k) s.cars[k] = Cars[k].Position;
    samples_.push_back(s);
  }
  const float raced = ReplayClock;
  const int recorded = ReplayRecorder.Frames;
  std::printf("[ replay ] %d cars, %d traffic vehicles, %.1f s raced, %d frames recorded\n", kCars, traffic, raced,
              recorded);
  EXPECT_GT(traffic, 0);
  EXPECT_GT(Moved(), 200.0f) << "the cars drove";

  // The replay after the race: no new load, the same session.
  FrontEndMessageQueue.clear();
  SetOptionDataSet(&data_);
  ExecEngine("ReplayAfterRace");
  ASSERT_EQ(RaceSession.ReplayMode, 1);
  ASSERT_TRUE(ReplayFiles.Main.IsOpen());
  EXPECT_EQ(ReplayFiles.FrameCount, recorded);
  // The recording opens paused; the replay after the race clears the menu's
  // pause byte, which is the replay player's too: it plays at once.
  EXPECT_EQ(ReplayPaused, 0) << "the replay after the race plays at once";
  EXPECT_EQ(MenuOpen, 0);
  PlaybackSpeed = 4.0f;
  ReplayCameraMode = 0;  // the recorded race camera
  int frames = 0, compared = 0;
  float worst = 0.0f;
  std::vector<std::uint32_t> picture;
  std::vector<Triple> cameraPlaces;
  while (RaceSession.ReplayMode == 1 && frames < 2000) {
    const float shown = PlaybackTime;
    const bool read = picture.empty() && shown > raced * 0.5f;
    std::vector<std::uint32_t> px = Frame(read);
    ++frames;
    if (read) picture = px;
    Triple race[kCars];
    if (RaceSession.ReplayMode == 1 && RaceAt(shown, race)) {
      for (int k = 0; k < kCars; ++k) worst = std::max(worst, (Cars[k].Position - race[k]).Length());
      ++compared;
    }
    if (read) {
      // Halfway, one paused frame through each camera mode: the mode's own
      // placement, chosen by the viewer so that no cut changes it.
      ReplayPaused = 1;
      UserChoseCamera = 1;
      ASSERT_GE(ReplayTargetCar, 0);
      ASSERT_LT(ReplayTargetCar, CarCount);
      for (int m = 1; m < 14; ++m) {
        ReplayCameraMode = m;
        const std::vector<std::uint32_t> view = Frame(true);
        cameraPlaces.push_back(MainCamera.Position);
        char name[32];
        std::snprintf(name, sizeof name, "replay-mode-%02d", m);
        testsupport::SavePicture(name, kW, kH, view);
        EXPECT_TRUE(ShowsCar(view, Cars[ReplayTargetCar])) << "mode " << m;
      }
      ReplayCameraMode = 0;
      UserChoseCamera = 0;
      ReplayPaused = 0;
      PlaybackSpeed = 4.0f;  // the crash cameras slow the playback down
    }
  }
  std::printf("[ replay ] played in %d frames at speed 4, %d compared, worst %.2f units\n", frames, compared, worst);
  EXPECT_EQ(RaceSession.ReplayMode, 0) << "the replay ended by itself";
  EXPECT_NEAR(frames, raced / (4.0f * 0.1f), 3.0f);
  // The trackside, front, rear, orbit and crash cameras stand in other places.
  int distinct = 0;
  for (std::size_t a = 0; a < cameraPlaces.size(); ++a) {
    bool seen = false;
    for (std::size_t b = 0; b < a; ++b) seen = seen || (cameraPlaces[a] - cameraPlaces[b]).Length() < 1.0f;
    distinct += seen ? 0 : 1;
  }
  EXPECT_GE(distinct, 5);
  EXPECT_GT(compared, frames / 2);
  EXPECT_LT(worst, 0.25f) << "the replayed cars stand where the race had them";
  EXPECT_EQ(VGK::GetCellText(data_, 3, 1, 2), "QuitReplayAfterRace");
  EXPECT_EQ(FrontEndMessageQueue.size(), 1u);
  // The page stays up: later frames raise nothing more.
  for (int f = 0; f < 5; ++f) Frame();
  EXPECT_EQ(FrontEndMessageQueue.size(), 1u);
  ASSERT_FALSE(picture.empty());
  testsupport::SavePicture("replay-mode-00", kW, kH, picture);
  EXPECT_GT(Drawn(picture), kW * kH * 9 / 10) << "the replayed scene covers the view";
}

}  // namespace

}  // namespace replay_after_race_test
