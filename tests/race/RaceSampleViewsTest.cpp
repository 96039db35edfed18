// The views from the car in races on the sample content: what forces the far
// chase, the hood view looking back over a trailer and the cockpit of every
// sample car. Pictures: build/test/pictures/race-hood-lookback-trailer.tga,
// race-cockpit-<car folder>.tga.
#include "race/SampleRaceFixture.h"

#include "input/Controllers.h"
#include "race/RaceCameras.h"
#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "race/RacePages.h"
#include "race/state/RaceState.h"
#include "support/Pictures.h"
#include "vehicles/Cars.h"
#include "vehicles/PlayerControls.h"
#include "vehicles/SampleCarData.h"
#include "vehicles/Trailers.h"
#include "world/Scenario.h"
#include "world/SampleScenario.h"
#include "world/Tracks.h"
#include "platform/D3D9Hooks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace race_sample_views_test {

namespace {

namespace fs = std::filesystem;

constexpr int kW = 640, kH = 480;

DWORD gNow = 100000;
DWORD Clock() { return gNow; }

class RaceSampleViewsTest : public racetest::SampleRaceFixture {
 protected:
  void SetUp() override { StartSample(kW, kH, Clock, {"--no-demo-replays"}, true); }
  void TearDown() override {
    ActivePortControls.Buttons = 0;
    StopSample();
  }

  // One racer in sample car `car` (1..3) on the circuit, its cockpit loaded
  // as the race loader loads the player's, the cars free to roll (no start
  // countdown), every view in `view`.
  void LoadOne(int car, int view) {
    RaceSetupRecord s = SampleSetUp(1, false, kRaceTypeRace);
    s.Racers[0].CarNumber = car;
    LoadSampleWorld(s);
    if (HasFatalFailure()) return;
    InitSampleCars();
    if (HasFatalFailure()) return;
    LoadCockpit(Cars[0]);
    PlaceSampleCarsAtStart();
    ResetSampleFrame();
    for (auto& m : ViewMode) m = view;
    StartSampleSession(true);
  }
  // The car just above the ground at track point i, `aside` units right of
  // the centre line (the road, or the terrain off it), facing along the track.
  static void PlaceAt(int i, float aside) {
    const TrackPoint& p = Tracks.Points[static_cast<std::size_t>(i)];
    Triple at = p.Position + p.Orientation.Right() * aside;
    at.y = (aside == 0.0f ? p.Position.y : SampleTerrainHeight(at.x, at.z)) + 3.0f;
    PlaceCar(p.Orientation, Cars[0], 0, at.x, at.y, at.z, i);
  }
  // One front-end frame: clear, the race, read back.
  std::vector<std::uint32_t> Frame(bool read = false, DWORD step = 20) {
    gNow += step;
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
};

// The level files of the sample as makecontent wrote them, with the meadow's
// texture "Gras01" renamed "Gras_Korn" in the cell file's name block and its
// texture file copied under the new name: the cornfield texture, whose flag
// the level loader sets from its name.
void MeadowBecomesCornfield(const std::string& run) {
  const fs::path level = fs::path(run) / "Scenarios" / "Falkenried" / "V1";
  const fs::path qad = level / "Falkenried.qad";
  std::vector<char> bytes;
  {
    std::ifstream in(qad, std::ios::binary);
    ASSERT_TRUE(in) << qad;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  char from[32] = {}, to[32] = {};
  std::strcpy(from, "Gras01");
  std::strcpy(to, "Gras_Korn");
  int found = 0;
  for (std::size_t i = 0; i + 32 <= bytes.size(); ++i)
    if (std::memcmp(&bytes[i], from, 32) == 0) {
      std::memcpy(&bytes[i], to, 32);
      ++found;
    }
  ASSERT_EQ(found, 1) << "the meadow's texture name, once";
  std::ofstream(qad, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  fs::copy_file(level / "Textures" / "Gras01.PTX", level / "Textures" / "Gras_Korn.PTX");
}

// The hood, cockpit and bonnet views hold on the road, whatever the numbers
// of the road's triangles under the wheels (the word the wheel probe keeps
// is the triangle's number, bit 3 set on every other triangle); a wheel on a
// texture with the grass flag gives the far chase, for a second after the
// car left it.
TEST_F(RaceSampleViewsTest, TheCornfieldForcesTheChaseAndRoadTrianglesOfAnyNumberDoNot) {
  MeadowBecomesCornfield(dir_.Path());
  ASSERT_FALSE(HasFatalFailure());
  for (int view : {kViewHood, kViewCockpit, kViewBonnet}) {
    SCOPED_TRACE(testing::Message() << "view " << view);
    LoadOne(3, view);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_LT(Scenario.LevelTextureCount, kMaxLevelTextures);
    int cornfield = -1;
    for (int t = 0; t < Scenario.LevelTextureCount; ++t)
      if (Scenario.TextureFlags[static_cast<std::size_t>(t)] & kTextureGrass) cornfield = t;
    ASSERT_GE(cornfield, 0) << "the loader flagged the renamed texture";
    // Down the start straight on the road: every frame the car stands on its
    // wheels shows the view from the car.
    int oddTriangles = 0, standing = 0, lost = 0;
    for (int i = 3; i < 40; i += 3) {
      PlaceAt(i, 0.0f);
      for (int f = 0; f < 8; ++f) {
        Frame();
        const CarRecord& car = Cars[0];
        bool onGround = false, odd = false;
        for (const WheelSurfaceRecord& s : car.Drive.Surface) {
          if (s.TriangleFlags < 0) continue;
          onGround = true;
          odd = odd || (s.TriangleFlags & 8) != 0;
          EXPECT_EQ(s.TextureFlags & kTextureGrass, 0) << "road at point " << i;
        }
        if (!onGround) continue;
        ++standing;
        oddTriangles += odd;
        lost += ShownCameraMode != static_cast<float>(view);
      }
    }
    EXPECT_EQ(lost, 0) << "frames of the far chase on the road, of " << standing;
    EXPECT_GT(standing, 30);
    EXPECT_GT(oddTriangles, 10) << "frames on triangles whose number has bit 3 set";
    // On the cornfield beside the road: the far chase.
    PlaceAt(20, 130.0f);
    bool inCorn = false;
    for (int f = 0; f < 15; ++f) {
      Frame();
      for (const WheelSurfaceRecord& s : Cars[0].Drive.Surface)
        inCorn = inCorn || (s.TriangleFlags >= 0 && (s.TextureFlags & kTextureGrass) && s.Material == cornfield);
    }
    ASSERT_TRUE(inCorn) << "a wheel stands on the cornfield's texture";
    EXPECT_EQ(ShownCameraMode, static_cast<float>(kViewChaseFar));
    // Back on the road the view comes back once the forced second is over.
    PlaceAt(20, 0.0f);
    Frame(false, 100);
    EXPECT_EQ(ShownCameraMode, static_cast<float>(kViewChaseFar)) << "within the second";
    for (int f = 0; f < 15; ++f) Frame(false, 100);
    EXPECT_EQ(ShownCameraMode, static_cast<float>(view));
    UnloadSampleRace();
  }
}


// Looking back in the hood view, the eye of a car with a trailer moves back
// by the trailer's reach behind the car and looks on from the trailer's end;
// without a trailer it stays at the hood.
TEST_F(RaceSampleViewsTest, LookingBackFromTheHoodTheEyeMovesToTheTrailersEnd) {
  for (int carNumber : {3, 1}) {
    SCOPED_TRACE(testing::Message() << "car " << carNumber);
    LoadOne(carNumber, kViewHood);
    ASSERT_FALSE(HasFatalFailure());
    const TrailerInstance* trailer = TowedTrailer(Cars[0]);
    ASSERT_EQ(trailer != nullptr, carNumber == 3) << "the pickup tows the trailer";
    PlaceAt(6, 0.0f);
    for (int f = 0; f < 20; ++f) Frame();
    const CarRecord& car = Cars[0];
    const Matrix3& m = car.Matrix;
    auto eyeAt = [&](float forward) { return car.Position + m.Up() * car.InsideHeight + m.Forward() * forward; };
    EXPECT_LT((MainCamera.Position - eyeAt(car.InsideDistance)).Length(), 0.01f) << "looking ahead: the hood";
    // The look-back key, held.
    ActivePortControls.Buttons = 1u << kActionLookBack;
    std::vector<std::uint32_t> px;
    for (int f = 0; f < 4; ++f) px = Frame(f == 3);
    ActivePortControls.Buttons = 0;
    ASSERT_EQ(car.Drive.LookBack, 1);
    EXPECT_EQ(ShownCameraMode, static_cast<float>(kViewHood));
    EXPECT_LT(MainCamera.Orientation.Forward().Dot(m.Forward()), -0.99f) << "it looks back";
    const float reach = trailer ? trailer->RearOffset * 10.0f : 0.0f;
    EXPECT_LT((MainCamera.Position - eyeAt(car.InsideDistance + reach)).Length(), 0.01f);
    if (trailer) {
      testsupport::SavePicture("race-hood-lookback-trailer", kW, kH, px);
      // The trailer's end lies behind the car's own, and the eye past the
      // trailer's centre.
      EXPECT_LT(reach, car.ModelMinZ - 20.0f);
      const Triple trailerCentre = trailer->Body.Position * 10.0f;
      EXPECT_LT((MainCamera.Position - trailerCentre).Dot(m.Forward()), 0.0f) << "behind the trailer's centre";
    }
    UnloadSampleRace();
  }
}

// The bonnet view of every sample car: the eye sits far enough above the
// bonnet that the near plane never cuts it, so the rows below the horizon
// show the bonnet's paint right down to the view's lower edge (with the eye
// too low the bonnet under it was clipped away, and the inside of the nose
// showed as a dark band).
TEST_F(RaceSampleViewsTest, TheBonnetViewLooksOverTheBonnet) {
  for (int carNumber : {1, 2, 3}) {
    const SampleCarSpec& spec = kSampleCars[carNumber - 1];
    SCOPED_TRACE(spec.Folder);
    LoadOne(carNumber, kViewBonnet);
    ASSERT_FALSE(HasFatalFailure());
    PlaceAt(6, 0.0f);
    std::vector<std::uint32_t> px;
    for (int f = 0; f < 12; ++f) px = Frame(f == 11);
    EXPECT_EQ(ShownCameraMode, static_cast<float>(kViewBonnet));
    testsupport::SavePicture(std::string("race-bonnet-") + spec.Folder, kW, kH, px);
    // The lowest rows left and right of the instruments: the red paint.
    int paint = 0, all = 0;
    for (int y = kH * 17 / 20; y < kH; ++y)
      for (int x : {kW / 20, kW / 8, kW * 7 / 8, kW * 19 / 20}) {
        const std::uint32_t c = px[static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)];
        const int r = static_cast<int>(c >> 16 & 255), g = static_cast<int>(c >> 8 & 255), b = static_cast<int>(c & 255);
        paint += r > g + 60 && r > b + 60;
        ++all;
      }
    EXPECT_GT(paint * 10, all * 9) << "the bonnet fills the view's lower edge";
    UnloadSampleRace();
  }
}

// The cockpit of every sample car on the start straight: the view out
// through the windscreen fills most of the picture. What the cockpit's
// drawing covers is what changes when the car's cockpit model is withheld
// (the race stands still behind the open menu, which draws no heads-up
// display and no mirror).
TEST_F(RaceSampleViewsTest, TheCockpitOfEverySampleCarLooksOutThroughTheWindscreen) {
  for (int carNumber : {1, 2, 3}) {
    const SampleCarSpec& spec = kSampleCars[carNumber - 1];
    SCOPED_TRACE(spec.Folder);
    LoadOne(carNumber, kViewCockpit);
    ASSERT_FALSE(HasFatalFailure());
    PlaceAt(6, 0.0f);
    std::vector<std::uint32_t> px;
    for (int f = 0; f < 20; ++f) px = Frame(f == 19);
    EXPECT_EQ(ShownCameraMode, static_cast<float>(kViewCockpit));
    testsupport::SavePicture(std::string("race-cockpit-") + spec.Folder, kW, kH, px);
    RaiseEngineMenu(0);
    Frame();
    const std::vector<std::uint32_t> with = Frame(true);
    const std::int32_t cockpit = Cars[0].CockpitModel;
    Cars[0].CockpitModel = -1;
    const std::vector<std::uint32_t> without = Frame(true);
    Cars[0].CockpitModel = cockpit;
    auto covered = [&](int x, int y) {
      const std::size_t i = static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x);
      return (with[i] & 0xFFFFFFu) != (without[i] & 0xFFFFFFu);
    };
    // The dashboard's top edge, down a column right of the steering wheel:
    // below the roof lining at the top, the view through the windscreen,
    // then the dashboard.
    int edge = 0;
    while (edge < kH && covered(kW * 3 / 4, edge)) ++edge;
    while (edge < kH && !covered(kW * 3 / 4, edge)) ++edge;
    EXPECT_GT(edge, kH / 2) << "the driver looks over the dashboard: its top edge lies in the lower half";
    EXPECT_LT(edge, kH * 4 / 5) << "the dashboard is in view";
    int seen = 0;
    for (int y = 0; y < edge; ++y)
      for (int x = 0; x < kW; ++x) seen += !covered(x, y);
    EXPECT_GE(seen * 2, edge * kW) << "road and sky fill at least half of the windscreen above the dashboard";
    std::printf("%s: dashboard edge at row %d, %.2f of the view above it is road and sky\n", spec.Folder, edge,
                static_cast<double>(seen) / (edge * kW));
    UnloadSampleRace();
  }
}

}  // namespace

}  // namespace race_sample_views_test
