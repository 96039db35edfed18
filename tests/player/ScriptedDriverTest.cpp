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

}  // namespace scripted_driver_test
