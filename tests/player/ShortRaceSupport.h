// A short race through the front end for the race flow tests whose point a
// whole race would not prove better: the single race page set up, Start,
// the start camera's flight ended with a button, the countdown to the start
// lights going out, then only so much racing as the test needs (a race of
// the circuit's first section, or some seconds) with quick frames.
//
// A race to its finish on the circuit costs minutes under the sanitizers.
// Where the finish, the results and what follows them are the point, the
// race runs on the circuit's first section (CircuitSectionAsOpenTrack): the
// run folder's open track becomes the circuit from its start line to the
// hairpin's run-up, a point-to-point race of about a kilometre on the
// circuit's road with its traffic, a third of a lap. The flows that run
// whole races (FullRaceFlowTest.cpp) start from the same random states.
//
//   class MyFlow : public raceflow::ShortRace {};
//   TEST_F(MyFlow, X) {
//     StartShortRace(ThreeComputerDrivers());  // the lights are out
//     Frames(RaceFrames(5.0f));        // five seconds of racing
//   }
#pragma once
#include "RaceFlowSupport.h"

#include "race/hud/StartLights.h"
#include "system/GameRandom.h"
#include "vehicles/DriveForces.h"
#include "vehicles/RoutePath.h"
#include "world/SampleScenario.h"
#include "world/SampleTracks.h"
#include "world/TrackFiles.h"

namespace raceflow {

class ShortRace : public RaceFlowFixture {
 protected:
  // The random states every short race starts from: its races can be
  // compared run against run.
  static constexpr std::uint32_t kGameRandomSeed = 0x1d2b3u;
  static constexpr std::uint32_t kTrafficRandomSeed = 0x5e3u;
  static constexpr std::uint32_t kVehicleRandomSeed = 0x2f1u;

  // From the start of the program to the race loaded on the race page: the
  // controllers, the main menu, the race page set to the choice, Start, the
  // loading page. While the race page is set up the frames run all of the
  // front end's work but draw nothing (nobody looks at them); from Start on
  // they draw as before.
  void LoadShortRace(const RaceChoice& c) {
    StartControllers();
    StartPlayer();
    ASSERT_EQ(Top(), "Hauptmenue");
    SeedRaceRandom();
    plat::gfx::SkipDraws(true);
    ChooseRace(c);
    plat::gfx::SkipDraws(false);
    if (HasFatalFailure()) return;
    StartChosenRace(c);
  }
  // From the start of the program to the start lights going out
  // (LoadShortRace). The race's frames run raceFrameMs long from its first
  // frame on (the grid and the countdown at that frame rate too); the front
  // end's at kFrameMs. The race runs on quick frames from the start camera's
  // flight on. each(): called after every race frame until the lights are
  // out (may be empty).
  template <typename Each>
  void StartShortRace(const RaceChoice& c, DWORD raceFrameMs, Each each) {
    LoadShortRace(c);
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
  // The race most of the flows drive: the player's car and three computer
  // drivers, two laps of the circuit, with its traffic.
  static RaceChoice ThreeComputerDrivers() {
    RaceChoice c;
    c.computers = 3;
    return c;
  }
  // The game lets its random sequences (the shared one, the traffic's and
  // the vehicles') run on from race to race; a race started after this one
  // is the same whatever ran before it in the process. The race seed (0
  // unless RaceSeed set another) picks one of many such starts; the steps
  // between them are even, so an odd state stays odd.
  void SeedRaceRandom() const {
    const std::uint32_t k = raceSeed_;
    SetGameRandomState(kGameRandomSeed + k * 0x9e3779b8u);
    TrafficRandomState = kTrafficRandomSeed + k * 0x85ebca6au;
    VehicleRandomState = kVehicleRandomSeed + k * 0xc2b2ae34u;
  }
  // The random start of the next races (0: the one every short race had).
  void RaceSeed(std::uint32_t seed) { raceSeed_ = seed; }
  // The race page's row of the track CircuitSectionAsOpenTrack makes.
  static constexpr int kCircuitSectionTrack = 2;
  // The run folder's open track (the race page's track 2) replaced by the
  // circuit's first section: its points from the start line up to the
  // hairpin's run-up (the second section marker), open, without the
  // hairpin's arrow boards. Before the race page is opened.
  void CircuitSectionAsOpenTrack() {
    TrackFile t = SampleCircuitTrack();
    std::size_t end = 0;
    while (end < t.Points.size() && (end < 24 || t.Points[end].SectionMarker != 2)) ++end;
    ASSERT_GT(end, 100u) << "the circuit's first section";
    ASSERT_LT(end, t.Points.size()) << "the circuit's hairpin run-up";
    t.Points.resize(end);
    t.Closed = false;
    t.Zones.clear();
    t.Arrows.clear();
    const std::vector<std::uint8_t> bytes = EncodeTrackFile(t);
    const std::string name = kSampleScenarioName;
    dir_.Write("Scenarios/" + name + "/V1/Tracks/" + name + "_02.trk", std::string(bytes.begin(), bytes.end()));
  }
  // Race frames for so many seconds of race time at the race's frame length.
  int RaceFrames(float seconds) const {
    return static_cast<int>(seconds * 1000.0f / static_cast<float>(FrameLength()) + 0.5f);
  }
  // The player's car.
  int PlayerCar() const { return playerCar_; }

 private:
  int playerCar_ = -1;
  std::uint32_t raceSeed_ = 0;
};

}  // namespace raceflow
