// A short race through the front end for the race flow tests whose point a
// whole race would not prove better: the single race page set up, Start,
// the start camera's flight ended with a button, the countdown to the start
// lights going out, then only so much racing as the test needs (a lap of
// the circuit's first section, or some seconds) with quick frames.
//
//   class MyFlow : public raceflow::ShortRace {};
//   TEST_F(MyFlow, X) {
//     RaceChoice c;
//     c.computers = 3;
//     StartShortRace(c);               // the lights are out
//     Frames(RaceFrames(5.0f));        // five seconds of racing
//   }
#pragma once
#include "RaceFlowSupport.h"

#include "race/hud/StartLights.h"
#include "system/GameRandom.h"
#include "vehicles/DriveForces.h"
#include "vehicles/RoutePath.h"

namespace raceflow {

class ShortRace : public RaceFlowFixture {
 protected:
  // The random states every short race starts from: its races can be
  // compared run against run.
  static constexpr std::uint32_t kGameRandomSeed = 0x1d2b3u;
  static constexpr std::uint32_t kTrafficRandomSeed = 0x5e3u;
  static constexpr std::uint32_t kVehicleRandomSeed = 0x2f1u;

  // From the start of the program to the start lights going out: the
  // controllers, the main menu, the race page set to the choice. The race's
  // frames run raceFrameMs long from its first frame on (the grid and the
  // countdown at that frame rate too); the front end's at kFrameMs. The race
  // runs on quick frames from the start camera's flight on. each(): called
  // after every race frame until the lights are out (may be empty).
  template <typename Each>
  void StartShortRace(const RaceChoice& c, DWORD raceFrameMs, Each each) {
    StartControllers();
    StartPlayer();
    ASSERT_EQ(Top(), "Hauptmenue");
    SetGameRandomState(kGameRandomSeed);
    TrafficRandomState = kTrafficRandomSeed;
    VehicleRandomState = kVehicleRandomSeed;
    ChooseAndStartRace(c);
    if (HasFatalFailure()) return;
    QuickFrames(true);
    FrameLength(raceFrameMs);
    playerCar_ = PlayerCarIndex;
    ASSERT_GE(playerCar_, 0);
    // The start camera flies over the grid until a button ends it.
    for (int i = 0; i < 2 && !HasFatalFailure(); ++i) {
      Frame();
      each();
    }
    PostKey(SDL_SCANCODE_SPACE, true);
    for (int i = 0; i < 2 && !HasFatalFailure(); ++i) {
      Frame();
      each();
    }
    PostKey(SDL_SCANCODE_SPACE, false);
    Frame();
    each();
    ASSERT_EQ(RoutePath.State, 0) << "a button ends the start camera's flight";
    // The countdown, then the lights: at most 30 s of race time.
    const int most = RaceFrames(30.0f);
    bool out = false;
    for (int i = 0; i < most && !HasFatalFailure() && !out; ++i) {
      Frame();
      each();
      out = RaceCars[playerCar_].CountdownState < 0 && (Cars[playerCar_].Status & kCarStatusHeld) == 0;
    }
    ASSERT_TRUE(out) << "the start lights go out";
  }
  void StartShortRace(const RaceChoice& c, DWORD raceFrameMs = kFrameMs) {
    StartShortRace(c, raceFrameMs, [] {});
  }
  // Race frames for so many seconds of race time at the race's frame length.
  int RaceFrames(float seconds) const {
    return static_cast<int>(seconds * 1000.0f / static_cast<float>(FrameLength()) + 0.5f);
  }
  // The player's car.
  int PlayerCar() const { return playerCar_; }

 private:
  int playerCar_ = -1;
};

}  // namespace raceflow
