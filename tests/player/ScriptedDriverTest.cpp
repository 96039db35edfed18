// The scripted driver's choice of where to aim when something is in its
// corridor: the flow tests' races rely on it to get round traffic.
#include "RaceFlowSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace scripted_driver_test {

using raceflow::ScriptedDriver;
using Obstacle = ScriptedDriver::Obstacle;

struct AimCase {
  const char* name;
  std::vector<float> offsets;  // lateral offsets of what is in the corridor (units)
  float left, right;           // the road's usable edges (units)
  float now;                   // the aim before (units)
  bool room;                   // a clear aim exists
  int side;                    // the side chosen: -1 left of the line, 0 the line, +1 right, 2 any
};

const AimCase kAimCases[] = {
    {"nothing in the way: the line", {}, -45, 45, 0, true, 0},
    {"nothing in the way any more: back to the line", {}, -45, 45, 30, true, 0},
    {"beside the road's edge: the line stays clear", {40}, -45, 45, 0, true, 0},
    {"on the line: round it", {0}, -45, 45, 0, true, 2},
    {"on the line, already leaning left: left of it", {0}, -45, 45, -10, true, -1},
    {"on the line, already leaning right: right of it", {0}, -45, 45, 10, true, 1},
    {"left of the line: pass on the right", {-15}, -45, 45, -15, true, 1},
    {"two with a gap between: through the gap", {-22, 30}, -45, 45, 0, true, 2},
    {"two side by side on a narrow road: no room", {-20, 20}, -30, 30, 5, false, 2},
};

TEST(ScriptedDriverAim, ClearOfWhatIsInTheWay) {
  for (const AimCase& c : kAimCases) {
    SCOPED_TRACE(c.name);
    std::vector<Obstacle> corridor;
    for (float o : c.offsets) corridor.push_back({100.0f, o, 5.0f});
    float aim = -999.0f;
    const bool room = ScriptedDriver::ChooseAim(corridor, c.left, c.right, c.now, aim);
    EXPECT_EQ(room, c.room);
    if (!c.room) {
      EXPECT_EQ(aim, c.now) << "with no room the aim stays";
      continue;
    }
    EXPECT_GE(aim, c.left);
    EXPECT_LE(aim, c.right);
    for (float o : c.offsets) EXPECT_GE(std::fabs(aim - o), ScriptedDriver::kPassGap) << "aim " << aim << " at " << o;
    if (c.side == 0) { EXPECT_EQ(aim, 0.0f); }
    if (c.side == -1) { EXPECT_LT(aim, 0.0f); }
    if (c.side == 1) { EXPECT_GT(aim, 0.0f); }
  }
}

// Passing: how fast the car may go with one thing in the corridor, the car
// at the line's point (along 0) and `self` units beside the line, driving
// 32 m/s where nothing holds it back.
struct PassCase {
  const char* name;
  Obstacle ahead;  // along (units), offset (units), speed (m/s)
  float self;      // the car's offset (units)
  float least, most;  // the speed allowed lies within (m/s)
};

constexpr float kFree = 32.0f;

const PassCase kPassCases[] = {
    // Closing from 32 on 16.7 m/s, 16.5 m ahead and 2.1 m beside: it slows
    // to stop behind it in the 8.5 m left.
    {"slower one in the car's path: no faster than stops behind it", {165.0f, -21.0f, 16.7f}, 0.0f, 16.7f, 20.0f},
    {"slower one far ahead in the car's path: free yet", {1500.0f, 0.0f, 16.7f}, 0.0f, kFree, kFree},
    {"slower one the car has moved aside of: free", {165.0f, 0.0f, 16.7f}, 25.0f, kFree, kFree},
    {"slower one beside the car's line the car has drifted towards: slows", {165.0f, 24.0f, 16.7f}, 10.0f, 16.7f,
     20.0f},
    {"slower one behind the car: free", {-30.0f, 0.0f, 16.7f}, 0.0f, kFree, kFree},
    {"standing one close ahead in the car's path: it creeps on", {60.0f, 5.0f, 0.0f}, 0.0f, 3.0f, 5.0f},
    {"standing one 30 m ahead in the car's path: it slows in time", {300.0f, 0.0f, 0.0f}, 0.0f, 16.0f, 16.5f},
};

TEST(ScriptedDriverPass, NoFasterThanStopsBehindWhatIsStillInItsPath) {
  for (const PassCase& c : kPassCases) {
    SCOPED_TRACE(c.name);
    const float v = ScriptedDriver::PassingSpeed({c.ahead}, 0.0f, c.self, kFree);
    EXPECT_GE(v, c.least);
    EXPECT_LE(v, c.most);
  }
}

// The arrow key pressed for a frame: the bearing of the aim now and a frame
// before (rad, + to the right), the car's speed, the frame's length. At
// 1/60 s a frame's press turns the car a little, at 0.2 s a long way.
struct KeyCase {
  const char* name;
  float bearing, before;  // rad
  float speed;            // m/s
  float frame;            // s
  int key;                // -1 left, 0 none, +1 right
};

constexpr float kShort = 1.0f / 60.0f, kLong = 0.2f;

const KeyCase kKeyCases[] = {
    {"on the aim: nothing", 0.0f, 0.0f, 25.0f, kLong, 0},
    {"well right of the aim at long frames: right", 0.3f, 0.3f, 25.0f, kLong, 1},
    {"well left of the aim at long frames: left", -0.3f, -0.3f, 25.0f, kLong, -1},
    {"a little right of it at short frames: right", 0.04f, 0.04f, 25.0f, kShort, 1},
    // The driver reckons a frame's press at 0.2 s and 25 m/s turns the car
    // by about 0.13 rad: for 0.04 it would swing the car past the aim.
    {"a little right of it at long frames: nothing", 0.04f, 0.04f, 25.0f, kLong, 0},
    {"a little right of it at a crawl at long frames: right", 0.04f, 0.04f, 1.0f, kLong, 1},
    {"right of it and coming round fast enough: nothing", 0.1f, 0.2f, 25.0f, kLong, 0},
    {"swinging through it: the other key before it passes", -0.02f, 0.08f, 25.0f, kLong, -1},
    {"swinging away from it: the key toward it at once", 0.02f, -0.06f, 25.0f, kLong, 1},
    {"right of it, no frame before: right", 0.3f, std::nanf(""), 25.0f, kLong, 1},
};

TEST(ScriptedDriverKeys, OneFramesPressDoesNotSwingTheCarPastTheAim) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScriptedDriver::KeyboardKey(c.bearing, c.before, c.speed, c.frame), c.key);
  }
}

}  // namespace scripted_driver_test
