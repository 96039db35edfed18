// The player's camera in a race started through the sample front end with the
// keyboard: the view key (C) changes what the race camera shows, one mode per
// press, and the option value the next race starts in is the one shown; a
// pause left idle until attract mode shows the other cars gives the player's
// car back to the camera on Resume, and the keys drive the car that is shown.
// Pictures: build/test/pictures/race-view-<mode>.tga for each mode the key
// reaches, race-after-attract.tga.
#include "ShortRaceSupport.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/RaceCameras.h"
#include "race/rules/RaceRules.h"
#include "system/Camera.h"
#include "vehicles/RoutePath.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace race_view_flow_test {

namespace {

using namespace raceflow;

constexpr DWORD kQuarterSecond = 250;

// The main camera's position in the car's own axes.
Triple CameraInCar(int c) {
  const CarRecord& car = Cars[c];
  const Triple d = MainCamera.Position - car.Position;
  return Triple(d.Dot(car.Matrix.Right()), d.Dot(car.Matrix.Up()), d.Dot(car.Matrix.Forward()));
}

class RaceViewFlow : public ShortRace {
 protected:
  // A one-lap race against one computer car, the start flight ended.
  void StartViewRace() {
    RaceChoice choice;
    choice.computers = 1;
    choice.laps = 1;
    choice.traffic = false;
    LoadShortRace(choice);
    ASSERT_FALSE(HasFatalFailure());
    // The horn ends the start camera's flight, which would take the next button.
    PressKey(SDL_SCANCODE_H, 1);
    ASSERT_EQ(RoutePath.State, 0);
    ASSERT_EQ(MainCamera.CarIndex, PlayerCarIndex);
  }
};

TEST_F(RaceViewFlow, TheViewKeyChangesTheRaceCamera) {
  StartViewRace();
  ASSERT_FALSE(HasFatalFailure());
  const int player = PlayerCarIndex;
  std::map<int, Triple> seen;  // mode -> the camera in the car's axes
  auto note = [&] {
    Frames(8);  // the chase settles
    const int mode = ViewMode[0];
    seen[mode] = CameraInCar(player);
    Picture("race-view-" + std::to_string(mode));
    return mode;
  };
  const int first = note();
  PressKey(SDL_SCANCODE_C, 1);
  const int second = note();
  PressKey(SDL_SCANCODE_C, 1);
  const int third = note();
  EXPECT_NE(first, second) << "one press of C";
  EXPECT_NE(second, third) << "a second press of C";
  EXPECT_EQ(GameOptions.PortView[0], third) << "the options keep the view shown";
  // The camera moved in the car's axes with each mode.
  EXPECT_GT((seen[first] - seen[second]).Length(), 0.3f);
  EXPECT_GT((seen[second] - seen[third]).Length(), 0.3f);
  // Round the whole cycle: every mode the key reaches gets its picture.
  for (int i = 0; i < 4; ++i) {
    PressKey(SDL_SCANCODE_C, 1);
    note();
  }
  std::string modes;
  for (const auto& [m, at] : seen) modes += std::to_string(m) + " ";
  EXPECT_GE(seen.size(), 4u) << "modes reached: " << modes;
  EXPECT_EQ(seen.count(kViewRear), 0u) << "the key does not reach the rear view";
}

TEST_F(RaceViewFlow, AttractModeGivesThePlayersCarBack) {
  StartViewRace();
  ASSERT_FALSE(HasFatalFailure());
  const int player = PlayerCarIndex;
  QuickFrames(true);
  FrameLength(kQuarterSecond);
  PressKey(SDL_SCANCODE_ESCAPE, 1);
  ASSERT_EQ(MenuOpen, 1);
  // Left idle, the menu starts attract mode, which shows the other car.
  ASSERT_TRUE(FramesUntil([] { return AttractMode != 0 && MainCamera.CarIndex != PlayerCarIndex; }, 200))
      << "attract mode showed another car";
  // The first key ends attract mode; Escape resumes the race.
  PressKey(SDL_SCANCODE_ESCAPE, 1);
  if (MenuOpen) PressKey(SDL_SCANCODE_ESCAPE, 1);
  ASSERT_EQ(MenuOpen, 0);
  ASSERT_EQ(AttractMode, 0);
  EXPECT_EQ(MainCamera.CarIndex, player) << "the camera follows the player's car again";
  EXPECT_EQ(WatchedCar, player);
  // The player drives: the car that moves is the one the camera shows.
  FrameLength(50);
  ASSERT_TRUE(FramesUntil([] { return RaceReleased != 0; }, 400)) << "the start was given";
  const Triple start = Cars[player].Position;
  PostKey(SDL_SCANCODE_UP, true);
  Frames(60);
  PostKey(SDL_SCANCODE_UP, false);
  EXPECT_GT((Cars[player].Position - start).Length(), 10.0f) << "the keys drove the player's car";
  EXPECT_EQ(MainCamera.CarIndex, player);
  // Drawn frames place the camera.
  QuickFrames(false);
  Frames(5);
  // The chase camera stands a few car lengths behind the car and looks at it.
  const Triple toCar = Cars[player].Position - MainCamera.Position;
  EXPECT_LT(toCar.Length(), 150.0f) << "the camera is at the player's car";
  EXPECT_GT(toCar.Normalized().Dot(MainCamera.Orientation.Forward()), 0.8f) << "the camera looks at the player's car";
  Picture("race-after-attract");
}

}  // namespace

}  // namespace race_view_flow_test
