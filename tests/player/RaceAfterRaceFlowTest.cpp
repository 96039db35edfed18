// A race run after another race in the same program, at another frame time
// and from another random state, is the same race as when it runs before
// it: nothing the earlier race leaves behind reaches the next one. A player
// who races again gets the race a fresh start of the game would give.
//
// The race: the player's car driven by the scripted driver and seven
// computer drivers, two of them pickups towing trailers, with traffic, from
// random state 3 at 83 ms frames (1/12 s), twelve seconds past the start
// lights; a pickup's trailer is scraped, throwing sparks, at 10.0 s of race
// time (the race clock runs from the countdown on). The race run between
// its two runs: from random state 3 at 125 ms frames (1/8 s), where the same
// trailer is scraped later (its last sparks at 14.1 s). A trailer's record kept
// the time of the last race's last sparks, and the next race's first scrape
// of it threw none: sparks draw the shared random numbers, so from that
// frame on the race went on differently: its random sequence at once, its
// traffic some seconds later, its cars later still.
//
// Compared frame by frame from the race's first frame: the shared random
// sequence and the traffic's, every car's place on the road, its place in
// the race, the way it drove and whether it is being put back, the traffic
// vehicles and the trailers. The random sequences are where a difference
// shows first, so a few seconds past the scrape are enough.
#include "ShortRaceSupport.h"

#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "world/StreetNetwork.h"
#include "world/Traffic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace race_after_race_flow_test {
namespace {

using namespace raceflow;

constexpr int kComputers = 7;  // both pickups with their trailers among them
// The race, and the one run between its two runs.
constexpr DWORD kRaceMs = 83;
constexpr std::uint32_t kRaceSeed = 3;
constexpr DWORD kBetweenMs = 125;
constexpr std::uint32_t kBetweenSeed = 3;
// Seconds of racing after the start lights go out.
constexpr float kRaceSeconds = 12.0f;

// What a race showed, frame by frame: named values in the order taken, and
// the race times of each trailer's first and last sparks (-1: none).
struct Trace {
  std::vector<std::string> names;
  std::vector<double> values;
  float firstSparks[kMaxTrailers], lastSparks[kMaxTrailers];
  Trace() {
    for (int k = 0; k < kMaxTrailers; ++k) firstSparks[k] = lastSparks[k] = -1.0f;
  }
  void Add(const std::string& name, double v) {
    names.push_back(name);
    values.push_back(v);
  }
};

class RaceAfterRace : public ShortRace {
 protected:
  // The race's state after a frame, under the frame's number.
  static void Take(Trace& t, int frame) {
    const std::string when = "frame " + std::to_string(frame) + ": ";
    t.Add(when + "game random", GetGameRandomState());
    t.Add(when + "traffic random", TrafficRandomState);
    for (int i = 0; i < CarCount; ++i) {
      const CarRecord& car = Cars[i];
      const std::string name = when + "car " + std::to_string(i);
      t.Add(name + " x", car.Position.x);
      t.Add(name + " y", car.Position.y);
      t.Add(name + " z", car.Position.z);
      t.Add(name + " place", car.Race.Place);
      t.Add(name + " driven", car.DistanceDriven);
      t.Add(name + " being put back", car.Resets.Countdown);
    }
    for (std::size_t k = 0; k < TrafficVehicles.size(); ++k) {
      const TrafficVehicle& v = TrafficVehicles[k];
      const std::string name = when + "traffic vehicle " + std::to_string(k);
      t.Add(name + " active", v.Active);
      t.Add(name + " x", v.Position.x);
      t.Add(name + " z", v.Position.z);
    }
    for (int k = 0; k < TrailerInstanceCount && k < kMaxTrailers; ++k) {
      const Triple& p = TrailerInstances[k].Body.Position;
      const std::string name = when + "trailer " + std::to_string(k);
      t.Add(name + " x", p.x);
      t.Add(name + " z", p.z);
    }
  }

  // A trailer throws sparks when its spark clock moves on.
  static void NoteSparks(Trace& t, float clocks[kMaxTrailers]) {
    for (int k = 0; k < TrailerInstanceCount && k < kMaxTrailers; ++k) {
      const float clock = TrailerInstances[k].Dents.SparkClock;
      if (clock == clocks[k]) continue;
      clocks[k] = clock;
      if (t.firstSparks[k] < 0.0f) t.firstSparks[k] = RaceTime;
      t.lastSparks[k] = RaceTime;
    }
  }

  // The race at frameMs from the random state `seed`, on a fresh start of
  // the fixture after the first.
  Trace RunRace(DWORD frameMs, std::uint32_t seed) {
    Trace t;
    if (racesRun_++ > 0) {
      TearDown();
      SetUp();
    }
    if (HasFatalFailure()) return t;
    RaceSeed(seed);
    ScriptedDriver driver(0);
    driver.SetCareful(true);
    AddDriver(&driver);
    RaceChoice choice = ThreeComputerDrivers();
    choice.computers = kComputers;
    // An automatic replay would stop the race for its seconds.
    choice.autoReplays = false;
    int frame = 0;
    float clocks[kMaxTrailers] = {};
    const auto each = [&] {
      Take(t, ++frame);
      NoteSparks(t, clocks);
    };
    StartShortRace(choice, frameMs, each);
    for (int f = 0; f < RaceFrames(kRaceSeconds) && !HasFatalFailure(); ++f) {
      Frame();
      each();
    }
    RemoveDrivers();
    return t;
  }

 private:
  int racesRun_ = 0;
};

TEST_F(RaceAfterRace, IsTheSameAsTheRaceRunBeforeIt) {
  const Trace first = RunRace(kRaceMs, kRaceSeed);
  ASSERT_FALSE(HasFatalFailure());
  const Trace between = RunRace(kBetweenMs, kBetweenSeed);
  ASSERT_FALSE(HasFatalFailure());
  const Trace second = RunRace(kRaceMs, kRaceSeed);
  ASSERT_FALSE(HasFatalFailure());

  // What the test rests on: a trailer the race scrapes early on was scraped
  // later in the race between.
  bool scrapedLaterBetween = false;
  for (int k = 0; k < kMaxTrailers; ++k) {
    if (first.firstSparks[k] < 0.0f) continue;
    std::printf("trailer %d: first sparks at %.2f s of race time; between, the last at %.2f s\n", k,
                first.firstSparks[k], between.lastSparks[k]);
    scrapedLaterBetween = scrapedLaterBetween || between.lastSparks[k] > first.firstSparks[k];
  }
  ASSERT_TRUE(scrapedLaterBetween) << "no trailer the race scrapes is scraped later in the race between: choose "
                                        "races (random states, frame times, computer drivers) that scrape one so";

  ASSERT_EQ(first.names, second.names);
  ASSERT_GT(first.values.size(), 1000u) << "cars, traffic and trailers in every frame";
  int differ = 0;
  for (std::size_t k = 0; k < first.values.size(); ++k) {
    if (first.values[k] == second.values[k]) continue;
    if (++differ <= 8)
      ADD_FAILURE() << first.names[k] << ": " << first.values[k] << " in the race run first, " << second.values[k]
                    << " after the race between";
  }
  EXPECT_EQ(differ, 0) << "values that differ";
}

}  // namespace
}  // namespace race_after_race_flow_test
