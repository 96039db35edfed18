// The chase cameras in races started through the sample front end with the
// keyboard.
//
// Looking back (B held) in the near and the far chase view turns the camera
// round: it stands as far ahead of the car as it stood behind, as high above
// it, and looks back over it; a player in the rear view whose car is put back
// on the road (R) gets the far chase turned round the same way while the
// reset fades. Let go, the camera is the one a twin race from the same random
// states, driven by the same keys without B, shows in the same frame.
//
// The pickup towing its trailer is a heavy vehicle: its chase cameras stand
// twice as far back and as high as its chase values say, and look over the
// trailer at the car and the road ahead.
//
// Pictures: build/test/pictures/race-chase-look-back-<view>.tga,
// race-pickup-chase-near.tga, race-pickup-chase-far.tga.
#include "ShortRaceSupport.h"

#include "MOSKCommon/Vgk/VGK_NDDataSet.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/RaceCameras.h"
#include "race/RaceCars.h"
#include "system/Camera.h"
#include "models/MoxModel.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "world/Tracks.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace chase_view_flow_test {
namespace {

using namespace raceflow;

// A point in the car's own axes (right, up, forward), from its position.
Triple InCar(const CarRecord& car, const Triple& p) {
  const Triple d = p - car.Position;
  return Triple(d.Dot(car.Matrix.Right()), d.Dot(car.Matrix.Up()), d.Dot(car.Matrix.Forward()));
}

// The main camera's place from car c as the chase sets it: the height
// along the chase's eased up axis and the distance across it.
void ChasePlace(int c, float& across, float& along) {
  const Triple d = MainCamera.Position - Cars[c].Position;
  const Triple up = RaceCars[c].EasedUp;
  along = d.Dot(up);
  across = (d - up * along).Length();
}

// What one race frame showed.
struct Shot {
  Triple car;       // the player's car's position
  Triple camera;    // the main camera's
  Triple inCar;     // the camera in the car's axes
  float across, along;  // ChasePlace
  float viewAlongCar;   // the camera's view axis on the car's forward axis
  float viewAtCar;      // the camera's view axis on the direction to the car
  bool looking;     // the car's look-back on and a chase view shown
};

class ChaseViewFlow : public ShortRace {
 protected:
  // The view chosen with the in-race menu's view button: Escape, the button
  // pressed until it shows the mode, Escape.
  void ViewFromMenu(int mode) {
    PressKey(SDL_SCANCODE_ESCAPE, 1);
    ASSERT_EQ(Top(), "RennMenue");
    FocusDownTo("RmAnsicht");
    for (int i = 0; i < 6 && CellInt(64, 1, 10) != mode + 1; ++i) Key(VK_RETURN);
    ASSERT_EQ(CellInt(64, 1, 10), mode + 1);
    Key(VK_ESCAPE);
    Frames(2);
    ASSERT_EQ(MenuOpen, 0);
    ASSERT_EQ(ViewMode[0], mode);
  }
};

// The views of the table, shown in this order in one race.
struct LookCase {
  const char* name;  // the picture's: race-chase-look-back-<name>
  int view;
  bool reset;  // the car is put back on the road (R) and its reset fades: the far chase, forced
};
constexpr LookCase kLookCases[] = {
    {"near", kViewChaseNear, false},
    {"far", kViewChaseFar, false},
    {"rear-view-reset", kViewRear, true},
};

class ChaseLookBack : public ChaseViewFlow {
 protected:
  // The sample's view list, which the in-race menu's view button steps
  // through, ends at the bumper view; a front end that offers the rear view
  // lists it sixth. The run's list gets that row: the button's own step then
  // writes the rear view into the options, which the race reads on Resume.
  void ListTheRearView() {
    VGK::CNDColumn& views = VGK::GetColumnByAddress(Data(), VGK::CellAddress{203, 6, -1});
    ASSERT_EQ(VGK::GetLastRowIndex(views), kViewRear) << "the sample's five views";
    VGK::SetRowCount(views, kViewRear + 2);
    ASSERT_TRUE(VGK::SetCellText(Data(), 203, kViewRear + 1, 6, "R\xfc" "ckblick"));
  }
  // One race frame, noted; with a picture name the frame is drawn, and
  // saved under the name when save is set.
  void Note(std::vector<Shot>& shots, const std::string& picture = std::string(), bool save = false) {
    if (picture.empty())
      Frame();
    else if (save)
      Picture(picture);
    else
      Screen();
    const int c = PlayerCar();
    const CarRecord& car = Cars[c];
    Shot s;
    s.car = car.Position;
    s.camera = MainCamera.Position;
    s.inCar = InCar(car, MainCamera.Position);
    ChasePlace(c, s.across, s.along);
    s.viewAlongCar = MainCamera.Orientation.Forward().Dot(car.Matrix.Forward());
    s.viewAtCar = MainCamera.Orientation.Forward().Dot((car.Position - MainCamera.Position).Normalized());
    s.looking = car.Drive.LookBack &&
                (ShownCameraMode == static_cast<float>(kViewChaseNear) || ShownCameraMode == static_cast<float>(kViewChaseFar));
    shots.push_back(s);
  }
  // A race alone on the circuit, the scripted driver at the keys, each view
  // of the table in turn: 0.6 s of it, then B held (look) or not for the
  // look (with the rear view: R pressed, the reset's fade), then let go.
  // Every race frame from the lights on is noted; rows gets each view's
  // first and last noted frame of the look.
  std::vector<Shot> RunRace(bool look, std::vector<std::pair<std::size_t, std::size_t>>& rows) {
    std::vector<Shot> shots;
    if (racesRun_++ > 0) {
      TearDown();
      SetUp();
    }
    if (HasFatalFailure()) return shots;
    RaceChoice c;
    c.computers = 0;
    c.laps = 1;
    c.traffic = false;
    c.autoReplays = false;
    ScriptedDriver driver(0);
    AddDriver(&driver);
    StartShortRace(c);
    if (HasFatalFailure()) return shots;
    ListTheRearView();
    if (HasFatalFailure()) return shots;
    // The sample's options start the race in the near chase.
    EXPECT_EQ(ViewMode[0], kViewChaseNear);
    for (int f = 0; f < RaceFrames(1.5f); ++f) Note(shots);
    for (const LookCase& k : kLookCases) {
      if (ViewMode[0] != k.view) {
        driver.SetEnabled(false);
        ViewFromMenu(k.view);
        driver.SetEnabled(true);
        if (HasFatalFailure()) return shots;
      }
      for (int f = 0; f < RaceFrames(0.6f); ++f) Note(shots);
      if (look) PostKey(SDL_SCANCODE_B, true);
      if (k.reset) PostKey(SDL_SCANCODE_R, true);
      const std::size_t first = shots.size();
      // The look lasts 0.6 s, or as long as the reset's fade; the fade
      // darkens the picture from its first frames on.
      const int hold = k.reset ? RaceFrames(3.0f) : RaceFrames(0.6f), pictureAt = k.reset ? 4 : hold - 1;
      for (int f = 0; f < hold; ++f) {
        Note(shots, f == pictureAt ? std::string("race-chase-look-back-") + k.name : std::string(), look);
        if (f == 0 && k.reset) PostKey(SDL_SCANCODE_R, false);
        if (k.reset && f > 1 && !(Cars[PlayerCar()].Resets.Countdown > 0.0f)) break;
      }
      rows.emplace_back(first, shots.size());
      if (look) PostKey(SDL_SCANCODE_B, false);
      for (int f = 0; f < RaceFrames(0.6f); ++f) Note(shots);
    }
    // The menu keeps the view chosen last in the run folder's options: the
    // next race starts from the near chase again.
    driver.SetEnabled(false);
    ViewFromMenu(kViewChaseNear);
    RemoveDrivers();
    return shots;
  }

 private:
  int racesRun_ = 0;
};

// Held B, the near and the far chase camera stand ahead of the car, above it,
// and look back at it; so does the rear view's far chase while the car's
// reset fades, B held or not. The camera stands as far from the car and as
// high above it (along and across the chase's up axis) as the twin's, which
// stands behind: it is mirrored through the car. In every frame where both
// races show the same view, the cameras are the same, from the first frame
// after B is let go on: the look left the chase's direction and its stored
// point as they were.
TEST_F(ChaseLookBack, TurnsTheChaseRoundAndLettingGoLeavesItAsATwinRaceHasIt) {
  std::vector<std::pair<std::size_t, std::size_t>> lookRows, twinRows;
  const std::vector<Shot> look = RunRace(true, lookRows);
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<Shot> twin = RunRace(false, twinRows);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(look.size(), twin.size());
  ASSERT_EQ(lookRows, twinRows);
  ASSERT_EQ(lookRows.size(), std::size(kLookCases));
  // The twin's premise: the same race.
  int carsApart = 0;
  for (std::size_t i = 0; i < look.size(); ++i)
    if ((look[i].car - twin[i].car).Length() > 1e-3f && ++carsApart <= 3)
      ADD_FAILURE() << "frame " << i << ": the cars stand " << (look[i].car - twin[i].car).Length() << " apart";
  ASSERT_EQ(carsApart, 0) << "the races differ";
  for (std::size_t r = 0; r < lookRows.size(); ++r) {
    const LookCase& k = kLookCases[r];
    SCOPED_TRACE(k.name);
    const auto [first, last] = lookRows[r];
    // Frames of the look that broke each rule, and the first of them.
    struct Rule {
      const char* what;
      int broken = 0;
      std::size_t at = 0;
      float value = 0;
      void Check(bool holds, std::size_t i, float v) {
        if (holds) return;
        if (broken++ == 0) {
          at = i;
          value = v;
        }
      }
    } ahead{"ahead of the car (units along it)"}, above{"above it (units)"}, back{"looking back (view on the car's axis)"},
        atCar{"at the car (view on the direction to it)"}, behind{"the twin behind the car (units along it)"},
        across{"as far from the car as the twin (difference)"}, along{"as high above it (difference)"};
    int looked = 0, twinLooked = 0, mirrored = 0;
    std::size_t lastLooked = first;
    for (std::size_t i = first; i < last; ++i) {
      twinLooked += twin[i].looking;
      if (!look[i].looking) continue;
      ++looked;
      lastLooked = i;
      const Shot& s = look[i];
      ahead.Check(s.inCar.z > 20.0f, i, s.inCar.z);
      above.Check(s.inCar.y > 10.0f, i, s.inCar.y);
      back.Check(s.viewAlongCar < -0.8f, i, s.viewAlongCar);
      atCar.Check(s.viewAtCar > 0.95f, i, s.viewAtCar);
      if (twin[i].looking) continue;
      ++mirrored;
      behind.Check(twin[i].inCar.z < -20.0f, i, twin[i].inCar.z);
      across.Check(std::fabs(s.across - twin[i].across) < 0.01f, i, s.across - twin[i].across);
      along.Check(std::fabs(s.along - twin[i].along) < 0.01f, i, s.along - twin[i].along);
    }
    for (const Rule* rule : {&ahead, &above, &back, &atCar, &behind, &across, &along})
      EXPECT_EQ(rule->broken, 0) << rule->what << ": first at frame " << rule->at << ", " << rule->value;
    const int frames = static_cast<int>(last - first);
    EXPECT_GE(looked, frames - 3) << "frames that looked back, of " << frames;
    // The rear view looks back without B; the chase views only with it.
    EXPECT_EQ(twinLooked > 0, k.reset) << twinLooked << " frames of the twin looked back";
    EXPECT_EQ(mirrored > 0, !k.reset);
    std::printf("%s: %d of %d frames looked back (the twin: %d); camera %.1f ahead, %.1f above\n", k.name, looked,
                frames, twinLooked, look[lastLooked].inCar.z, look[lastLooked].inCar.y);
  }
  int apart = 0, compared = 0;
  for (std::size_t i = 0; i < look.size(); ++i) {
    if (look[i].looking != twin[i].looking) continue;
    ++compared;
    const float d = (look[i].camera - twin[i].camera).Length();
    if (d > 1e-3f && ++apart <= 5) ADD_FAILURE() << "frame " << i << ": the cameras stand " << d << " apart";
  }
  EXPECT_EQ(apart, 0) << "frames whose cameras differ, of " << compared;
  EXPECT_GT(compared, static_cast<int>(look.size()) * 2 / 3);
}

// Where a segment from a to b first enters a box of min lo and max hi (0..1
// along it), or -1 when it misses the box.
float SegmentEntersBox(const Triple& a, const Triple& b, const Triple& lo, const Triple& hi) {
  float t0 = 0.0f, t1 = 1.0f;
  for (int i = 0; i < 3; ++i) {
    const float d = b[i] - a[i];
    if (std::fabs(d) < 1e-6f) {
      if (a[i] < lo[i] || a[i] > hi[i]) return -1.0f;
      continue;
    }
    float ta = (lo[i] - a[i]) / d, tb = (hi[i] - a[i]) / d;
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
    if (t0 > t1) return -1.0f;
  }
  return t0;
}

// The trailer's model box in its own frame, and a world point in that frame.
struct TrailerBox {
  Triple lo, hi;
  Triple Local(const Triple& p) const { return Triple(p.Dot(right), p.Dot(up), p.Dot(forward)) - at; }
  Triple right, up, forward, at;
};
TrailerBox BoxOf(const TrailerInstance& t) {
  TrailerBox b;
  const MoxModel* m = Models[t.Type->BodyModel];
  b.lo = Triple(m->BoxMin[0], m->BoxMin[1], m->BoxMin[2]);
  b.hi = Triple(m->BoxMax[0], m->BoxMax[1], m->BoxMax[2]);
  Matrix3 o;
  Matrix3AssignTransposed(o, t.Body.Matrix);
  b.right = o.Right();
  b.up = o.Up();
  b.forward = o.Forward();
  const Triple p = t.Body.Position * 10.0f;
  b.at = Triple(p.Dot(b.right), p.Dot(b.up), p.Dot(b.forward));
  return b;
}

// The pixel of the main camera's picture where a world point shows; false
// when it lies behind the camera or outside the picture.
bool PixelOf(const Triple& p, int& x, int& y) {
  const Camera& cam = MainCamera;
  const Triple d = p - cam.Position;
  const float cx = d.Dot(cam.Orientation.Right()), cy = d.Dot(cam.Orientation.Up()), cz = d.Dot(cam.Orientation.Forward());
  if (cz < cam.NearDistance) return false;
  const float sx = 0.5f * cam.ViewportWidth * (1.0f + cx / cz * cam.Projection._11);
  const float sy = 0.5f * cam.ViewportHeight * (1.0f - cy / cz * cam.Projection._22);
  x = static_cast<int>(cam.ViewportX + sx);
  y = static_cast<int>(cam.ViewportY + sy);
  return x >= 0 && y >= 0 && x < static_cast<int>(cam.ScreenWidth) && y < static_cast<int>(cam.ScreenHeight);
}

constexpr int kPickupRow = 3;  // the race page's row of the pickup with its trailer

class PickupChase : public ChaseViewFlow {
 protected:
  // The picture of the chase view under way: the car's middle (half its
  // height, above its centre) shows its red paint, and the road 5 and 10 m
  // ahead of its nose lies in the picture along lines that pass over the
  // trailer's model box.
  void SeenOverTheTrailer(const std::string& picture) {
    const std::vector<std::uint32_t> px = Picture(picture);
    ASSERT_EQ(px.size(), static_cast<std::size_t>(kW) * kH);
    const CarRecord& car = Cars[PlayerCar()];
    EXPECT_GT(car.Speed, 20.0f) << "under way";
    const TrailerInstance* trailer = TowedTrailer(car);
    ASSERT_NE(trailer, nullptr);
    const TrailerBox box = BoxOf(*trailer);
    const Triple& U = car.Matrix.Up();
    const Triple& F = car.Matrix.Forward();
    const float bottom = car.BoxPoints[8].y, top = car.BoxPoints[9].y;
    int x = -1, y = -1;
    ASSERT_TRUE(PixelOf(car.Position + U * ((bottom + top) * 0.5f), x, y)) << "the car in the picture";
    const int carX = x, carY = y;
    int paint = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const std::uint32_t c = px[static_cast<std::size_t>(y + dy) * kW + static_cast<std::size_t>(x + dx)];
        const int r = static_cast<int>(c >> 16 & 255), g = static_cast<int>(c >> 8 & 255), b = static_cast<int>(c & 255);
        paint += r > g + 60 && r > b + 60;
      }
    EXPECT_GE(paint, 7) << "the car's paint at pixel (" << x << " " << y << ")";
    for (float metres : {5.0f, 10.0f}) {
      const Triple road = car.Position + U * bottom + F * (car.ModelMaxZ + metres * 10.0f);
      EXPECT_TRUE(PixelOf(road, x, y)) << "the road " << metres << " m ahead in the picture";
      EXPECT_LT(SegmentEntersBox(box.Local(MainCamera.Position), box.Local(road), box.lo, box.hi), 0.0f)
          << "the line to the road " << metres << " m ahead passes over the trailer";
    }
    const Triple at = InCar(car, MainCamera.Position);
    std::printf("%s: at %.0f km/h the camera %.1f behind the car and %.1f above; its middle at pixel (%d %d)\n",
                picture.c_str(), car.Speed * 3.6f, -at.z, at.y, carX, carY);
  }
};

// The pickup with its trailer: standing on the grid after the lights (where
// the chase's distance is the car data's), its near and far chase cameras
// stand twice as far from it and twice as high as its chase values (and the
// far chase's own factors) give; under way both look over the trailer at the
// car and the road ahead.
TEST_F(PickupChase, StandsTwiceAsFarAndHighAndLooksOverTheTrailer) {
  RaceChoice c;
  c.car = kPickupRow;
  c.computers = 0;
  c.laps = 1;
  c.traffic = false;
  c.autoReplays = false;
  ScriptedDriver driver(0);
  driver.SetEnabled(false);
  AddDriver(&driver);
  StartShortRace(c);
  ASSERT_FALSE(HasFatalFailure());
  const CarRecord& car = Cars[PlayerCar()];
  ASSERT_NE(TowedTrailer(car), nullptr) << "the pickup tows its trailer";
  ASSERT_EQ(ViewMode[0], kViewChaseNear);
  // The chase values of the pickup's body in the car data.
  const int body = car.Params.BodyRow;
  const float D = VGK::GetCellFloat(Data(), kTableVehicle3D, body, 16);
  const float H = VGK::GetCellFloat(Data(), kTableVehicle3D, body, 15);
  ASSERT_GT(D, 0.0f);
  ASSERT_GT(H, 0.0f);
  struct Standing {
    int view;
    float distance, height;  // of D and H
  };
  for (const Standing& s : {Standing{kViewChaseNear, 2.0f, 2.0f}, Standing{kViewChaseFar, 2.0f * 1.25f, 2.0f * 1.35f}}) {
    SCOPED_TRACE(s.view);
    for (int i = 0; i < 6 && ViewMode[0] != s.view; ++i) PressKey(SDL_SCANCODE_C, 1);
    Frames(RaceFrames(0.5f));
    ASSERT_EQ(ShownCameraMode, static_cast<float>(s.view));
    ASSERT_LT(std::fabs(car.Speed), 0.05f) << "standing";
    float across = 0, along = 0;
    ChasePlace(PlayerCar(), across, along);
    EXPECT_NEAR(across, s.distance * D, 0.05f) << "chase distance " << D;
    EXPECT_NEAR(along, s.height * H, 0.01f) << "chase height " << H;
  }
  driver.SetEnabled(true);
  Frames(RaceFrames(6.0f));
  SeenOverTheTrailer("race-pickup-chase-far");
  for (int i = 0; i < 6 && ViewMode[0] != kViewChaseNear; ++i) PressKey(SDL_SCANCODE_C, 1);
  ASSERT_EQ(ViewMode[0], kViewChaseNear);
  Frames(RaceFrames(1.0f));
  SeenOverTheTrailer("race-pickup-chase-near");
  RemoveDrivers();
}

}  // namespace
}  // namespace chase_view_flow_test
