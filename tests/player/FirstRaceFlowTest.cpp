// The first race a program loads and the same race loaded after it, from
// the same random states (ShortRace::SeedRaceRandom): the same race. The
// traffic stands where it stood, the random sequences are where they were,
// and the cars (the player's driven by the scripted driver, three computer
// drivers) go the same way through the first seconds of racing. A race
// loaded first must not differ from later ones by what no race has set yet
// (the car count and the cars of a program that has loaded none): the
// races of a test would otherwise depend on the order the tests run in.
//
// The test runner runs each suite in a program of its own, so that the
// first race here is the program's first; run after other races in one
// program, both races are later ones and the test proves less.
#include "ShortRaceSupport.h"

#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "world/StreetNetwork.h"
#include "world/Traffic.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace first_race_flow_test {
namespace {

using namespace raceflow;

// What a race showed: named values, in the order they were taken.
struct Trace {
  std::vector<std::string> names;
  std::vector<float> values;
  void Add(const std::string& name, float v) {
    names.push_back(name);
    values.push_back(v);
  }
};

class FirstRace : public ShortRace {
 protected:
  // The traffic, the random states and the cars, under a label.
  static void Take(Trace& t, const std::string& when) {
    t.Add(when + ": game random", static_cast<float>(GetGameRandomState() & 0xffffu));
    t.Add(when + ": traffic random", static_cast<float>(TrafficRandomState & 0xffffu));
    for (std::size_t k = 0; k < TrafficVehicles.size(); ++k) {
      const TrafficVehicle& v = TrafficVehicles[k];
      const std::string name = when + ": traffic vehicle " + std::to_string(k);
      t.Add(name + " active", v.Active);
      t.Add(name + " x", v.Position.x);
      t.Add(name + " z", v.Position.z);
    }
    for (int i = 0; i < CarCount; ++i) {
      const std::string name = when + ": car " + std::to_string(i);
      t.Add(name + " x", Cars[i].Position.x);
      t.Add(name + " y", Cars[i].Position.y);
      t.Add(name + " z", Cars[i].Position.z);
    }
  }

  Trace RunRace() {
    Trace t;
    if (racesRun_++ > 0) {
      TearDown();
      SetUp();
    }
    if (HasFatalFailure()) return t;
    ScriptedDriver driver(0);
    driver.SetCareful(true);
    AddDriver(&driver);
    int frame = 0;
    StartShortRace(ThreeComputerDrivers(), kFrameMs, [&] {
      ++frame;
      if (frame <= 3) {
        Take(t, "race frame " + std::to_string(frame));
        t.Add("race frame " + std::to_string(frame) + " time", RaceFrameTime);
      }
    });
    if (HasFatalFailure()) return t;
    Take(t, "at the start");
    Frames(RaceFrames(4.0f));
    Take(t, "after 4 s");
    RemoveDrivers();
    return t;
  }

 private:
  int racesRun_ = 0;
};

TEST_F(FirstRace, IsTheSameAsTheSameRaceLoadedAfterIt) {
  const Trace first = RunRace();
  ASSERT_FALSE(HasFatalFailure());
  const Trace second = RunRace();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(first.names, second.names);
  ASSERT_GT(first.values.size(), 20u) << "traffic and cars";
  int differ = 0;
  for (std::size_t k = 0; k < first.values.size(); ++k) {
    if (first.values[k] == second.values[k]) continue;
    if (++differ <= 8)
      ADD_FAILURE() << first.names[k] << ": " << first.values[k] << " in the first race, " << second.values[k]
                    << " in the second";
  }
  EXPECT_EQ(differ, 0) << "values that differ";
}

}  // namespace
}  // namespace first_race_flow_test
