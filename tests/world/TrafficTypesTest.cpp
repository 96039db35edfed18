// Traffic vehicle types: the description text with its keywords, clamps and
// derived values, damaged texts failing cleanly, the weighted trailer choice,
// the creation draw with per-type maxima and the colour folders.
#include "system/GameRandom.h"
#include "world/Traffic.h"
#include "world/TrafficSettings.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

std::string Text(const TrafficVehicleText& t) { return EncodeTrafficVehicleText(t); }

// Starts from a fresh type each time, so no value of an earlier parse can hide a missing one. The
// name is the one expected in the text's "!" line.
bool Parse(const std::string& text, TrafficVehicleType& type, const char* name = "auto") {
  type = TrafficVehicleType{};
  return ParseTrafficVehicleText(text.data(), text.size(), name, type);
}

// The smallest text the tests build on. Its default mass has to stay acceptable, because several
// tests parse it without setting one.
TrafficVehicleText Basic() {
  TrafficVehicleText t;
  t.Name = "auto";
  t.EngineSound = "brumm";
  return t;
}

TEST(TrafficVehicleText, WrittenValuesComeBackWithTheirDerivedValues) {
  TrafficVehicleText t = Basic();
  t.FrontHalfTrack = 7.5f;
  t.RearHalfTrack = 8;
  t.FrontAxleZ = 13;
  t.RearAxleZ = -12;
  t.WheelRadius = 3.1f;
  t.Torque = {100, 200, 150};
  // The first two entries are not forward gears: of these five, only the last three count, so
  // GearCount is 3 while GearRatios keeps all five at their written places.
  t.Gears = {-3, 0, 3.5f, 2, 1.2f};
  t.Mass = 1200;
  t.LightsA = Triple(6, 5, 21);
  t.LightsB = Triple(7, 6, -22);
  t.Blink = 0.8f;
  TrafficVehicleType type;
  ASSERT_TRUE(Parse("\"" + Text(t) + "\"", type));  // double quotes anywhere are dropped
  EXPECT_STREQ(type.Name, "auto");
  EXPECT_FLOAT_EQ(type.FrontHalfTrack, 7.5f);
  EXPECT_FLOAT_EQ(type.RearAxleZ, -12.0f);
  EXPECT_FLOAT_EQ(type.WheelRadius, 3.1f);
  EXPECT_EQ(type.GearCount, 3);
  EXPECT_FLOAT_EQ(type.GearRatios[0], -3.0f);
  EXPECT_FLOAT_EQ(type.GearRatios[4], 1.2f);
  EXPECT_FLOAT_EQ(type.Mass, 1200.0f);
  EXPECT_FLOAT_EQ(type.Grip, 1.0f);
  EXPECT_EQ(type.LightAnchorA, Triple(6, 5, 21));
  EXPECT_EQ(type.LightAnchorB, Triple(7, 6, -22));
  EXPECT_FLOAT_EQ(type.BlinkValue, 0.8f);
  EXPECT_STREQ(type.EngineSound, "brumm");
  EXPECT_STREQ(type.TrailerName, "");
  // Torque: the peak, the drag from it and the drag added from 1000 rpm on.
  EXPECT_FLOAT_EQ(type.PeakTorque, 200.0f);
  EXPECT_FLOAT_EQ(type.EngineDrag, 0.12f);
  EXPECT_FLOAT_EQ(type.EngineInertia, 0.1f);
  EXPECT_FLOAT_EQ(type.Torque[0], 100.0f);
  // Torque points lie 1000 rpm apart, so index 2 stands for 2000 rpm. The drag added there is 2000
  // * 0.12 * 0.10471204, about 25.13, which makes 175.13 from the written 150; at index 0 the
  // speed is 0 and nothing is added.
  EXPECT_NEAR(type.Torque[2], 150.0f + 2000.0f * 0.12f * 0.10471204f, 1e-3f);
  EXPECT_FLOAT_EQ(type.Torque[3], 0.0f);  // missing points stay 0, no drag on them
  EXPECT_FLOAT_EQ(type.AxleBlend, 0.55f);
}

TEST(TrafficVehicleText, SuspensionClampsAndSpringRate) {
  struct Case {
    float lower, upper, storedLower, storedUpper;
  } cases[] = {
      {-0.5f, 0.5f, -1.0f, 0.7f},  // both clamped
      {-1.5f, 1.0f, -1.5f, 1.0f},  // both kept
      {0.0f, 0.0f, -1.0f, 0.7f},
  };
  for (const Case& c : cases) {
    TrafficVehicleText t = Basic();
    t.SuspensionLower = c.lower;
    t.SuspensionUpper = c.upper;
    t.Mass = 1000;
    TrafficVehicleType type;
    ASSERT_TRUE(Parse(Text(t), type));
    EXPECT_FLOAT_EQ(type.SuspensionLower, c.storedLower);
    EXPECT_FLOAT_EQ(type.SuspensionUpper, c.storedUpper);
    const float spring = 2.4525f * 1000.0f * (c.storedUpper - c.storedLower) / -c.storedLower;
    EXPECT_FLOAT_EQ(type.SpringRate, spring);
    EXPECT_FLOAT_EQ(type.Damper, 0.3f * spring);
  }
  // Checks the clamped case once more against a plain number, 2452.5 * 1.7 / 1, so that the test
  // does not rest on its own formula alone.
  TrafficVehicleText t = Basic();
  t.SuspensionLower = -0.5f;
  t.SuspensionUpper = 0.5f;
  TrafficVehicleType type;
  ASSERT_TRUE(Parse(Text(t), type));
  EXPECT_FLOAT_EQ(type.SpringRate, 4169.25f);
}

// The text gives 100 km/h, which is 27.78 metres per second, and each parse draws a top speed
// between 0.8 and just under 1.2 times that. Over 400 parses the lowest and highest must stay
// inside the band and also come close to both of its ends.
TEST(TrafficVehicleText, TopSpeedVariesWithinItsBand) {
  SetGameRandomState(99);
  float lo = 1e9f, hi = 0;
  for (int i = 0; i < 400; ++i) {
    TrafficVehicleType type;
    TrafficVehicleText t = Basic();
    t.TopSpeedKmh = 100;
    ASSERT_TRUE(Parse(Text(t), type));
    lo = std::min(lo, type.TopSpeed);
    hi = std::max(hi, type.TopSpeed);
  }
  EXPECT_GE(lo, 22.22f);
  EXPECT_LT(lo, 23.0f);
  EXPECT_LE(hi, 33.31f);
  EXPECT_GT(hi, 32.5f);
}

TEST(TrafficVehicleText, GearCountAboveSixIsSix) {
  TrafficVehicleText t = Basic();
  t.Gears = {-3, 0, 4, 3, 2.5f, 2, 1.5f, 1.2f, 1.0f, 0.8f};  // eight gears written
  TrafficVehicleType type;
  ASSERT_TRUE(Parse(Text(t), type));
  EXPECT_EQ(type.GearCount, 6);
  // Index 7 is the sixth forward gear, after the two leading entries; the ratios written beyond it
  // do not raise the count.
  EXPECT_FLOAT_EQ(type.GearRatios[7], 1.2f);
}

TEST(TrafficVehicleText, DamagedTextsFailTheType) {
  const std::string good = Text(Basic());
  // Keeps the keyword line but empties the value line after it: "#KEY", "1,2" becomes "#KEY" and a
  // blank line. The key must occur in the good text.
  auto without = [&](const std::string& key) {
    std::string s = good;
    const std::size_t at = s.find("#" + key);
    const std::size_t valueEnd = s.find("\r\n", s.find("\r\n", at) + 2);
    return s.substr(0, s.find("\r\n", at) + 2) + "\r\n" + s.substr(valueEnd + 2);
  };
  // Most cases carry the right name and a valid GRIP line with mass 900, so that only the damage
  // named can make them fail. The mass cases leave that line out or spoil it, because a type
  // without a finite mass above 0 is refused.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"no name line", "#REIF\r\n1,2,3,4,5,6,7,8,9,10\r\n"},
      {"another type's name", "!bus\r\n#GRIP\r\n1,0,1000\r\n"},
      {"an unknown keyword", good + "#FLUG\r\n1\r\n"},
      {"a lower-case keyword", good + "#reif\r\n1,2,3,4,5,6,7,8,9,10\r\n"},
      {"a value line where a keyword belongs", good + "1,2,3\r\n"},
      {"REIF with nine values", "!auto\r\n#GRIP\r\n1,0,900\r\n#REIF\r\n1,2,3,4,5,6,7,8,9\r\n"},
      {"REIF with a word", "!auto\r\n#GRIP\r\n1,0,900\r\n#REIF\r\n1,2,3,4,x,6,7,8,9,10\r\n"},
      {"NMKU empty", without("NMKU")},
      {"GETR short of ratios", "!auto\r\n#GRIP\r\n1,0,900\r\n#GETR\r\n0,4,-3,0,3,2\r\n"},
      {"GETR with a gear count past any int", "!auto\r\n#GRIP\r\n1,0,900\r\n#GETR\r\n0,6.5e21,-3,0,3,2\r\n"},
      {"GETR with a gear count of nan", "!auto\r\n#GRIP\r\n1,0,900\r\n#GETR\r\n0,nan,-3,0,3,2\r\n"},
      {"GRIP without mass", "!auto\r\n#GRIP\r\n1,0\r\n"},
      {"no mass at all", "!auto\r\n#TOPS\r\n100\r\n"},
      {"a zero mass", "!auto\r\n#GRIP\r\n1,0,0\r\n"},
      {"an infinite mass", "!auto\r\n#GRIP\r\n1,0,inf\r\n"},
      {"LITS with five values", "!auto\r\n#GRIP\r\n1,0,900\r\n#LITS\r\n1,2,3,4,5\r\n"},
      {"an engine sound leaving the folder", "!auto\r\n#GRIP\r\n1,0,900\r\n#SOUN\r\n3000,..\\..\\x\r\n"},
      {"a trailer name leaving the folder", "!auto\r\n#GRIP\r\n1,0,900\r\n#TRAILER\r\n0,kein,5,a/b\r\n"},
  };
  for (const Case& c : cases) {
    TrafficVehicleType type;
    EXPECT_FALSE(Parse(c.text, type)) << c.what;
  }
  // The end of the text right after a keyword, and blank lines between pairs, are fine.
  TrafficVehicleType type;
  // The name is compared without regard to case and ends at the comma, but it is stored as the
  // text spells it.
  EXPECT_TRUE(Parse("\r\n!AUTO,x\r\n#GRIP\r\n1,0,900\r\n\r\n#KLAS", type));
  EXPECT_STREQ(type.Name, "AUTO");
}

// The weight of the first pair is the share without a trailer, and its name is never chosen.
// Weights are relative to their sum: 0 and 10 always give the second name, a single pair never
// gives a trailer, and a sum of 0 means none.
TEST(TrafficVehicleText, WeightedTrailerChoice) {
  struct Case {
    std::vector<std::pair<int, std::string>> pairs;
    int none, x, y;  // expected shares in percent, with a tolerance
  } cases[] = {
      {{{50, "x"}, {50, "y"}}, 50, 0, 50},
      {{{0, "x"}, {10, "y"}}, 0, 0, 100},
      {{{10, "x"}}, 100, 0, 0},
      {{{0, "x"}, {0, "y"}}, 100, 0, 0},
  };
  SetGameRandomState(4242);
  for (const Case& c : cases) {
    std::map<std::string, int> seen;
    const int runs = 1000;
    for (int i = 0; i < runs; ++i) {
      TrafficVehicleText t = Basic();
      t.Trailers = c.pairs;
      TrafficVehicleType type;
      ASSERT_TRUE(Parse(Text(t), type));
      ++seen[type.TrailerName];
    }
    // The empty name stands for no trailer, and a name never seen reads as 0 from the map. With
    // 1000 runs an even share scatters by about 1.6 points, so a tolerance of 6 leaves ample room.
    EXPECT_NEAR(seen[""] * 100.0 / runs, c.none, 6) << c.pairs.size();
    EXPECT_NEAR(seen["x"] * 100.0 / runs, c.x, 6);
    EXPECT_NEAR(seen["y"] * 100.0 / runs, c.y, 6);
  }
}

// The entries are global, so they are cleared before and after each test, and the fixed random
// state makes the draws repeatable.
struct DrawFixture : ::testing::Test {
  void SetUp() override {
    TrafficSettings.Entries.clear();
    TrafficRandomState = 77;
  }
  void TearDown() override { TrafficSettings.Entries.clear(); }
  void Entry(const char* name, int max) {
    TrafficTypeEntry e;
    std::snprintf(e.Name, sizeof e.Name, "%s", name);
    e.MaxCount = max;
    TrafficSettings.Entries.push_back(e);
  }
};

// The draw only picks an index; the caller raises Created, and a full entry is recognised by that
// count. Whatever the order of the draws, once both limited entries are full the unlimited one has
// the remaining 200 - 2 - 1 = 197.
TEST_F(DrawFixture, MaximaHoldAndTheDrawEndsWhenAllAreReached) {
  Entry("a", 2);
  Entry("b", 0);  // unlimited
  Entry("c", 1);
  std::map<int, int> made;
  for (int i = 0; i < 200; ++i) {
    const int k = DrawTrafficEntry();
    ASSERT_GE(k, 0);
    ++made[k];
    ++TrafficSettings.Entries[static_cast<std::size_t>(k)].Created;
  }
  EXPECT_EQ(made[0], 2);
  EXPECT_EQ(made[2], 1);
  EXPECT_EQ(made[1], 197);

  TrafficSettings.Entries.clear();
  Entry("a", 2);
  Entry("b", 1);
  int drawn = 0;
  for (int i = 0; i < 10; ++i) {
    const int k = DrawTrafficEntry();
    if (k < 0) break;
    ++drawn;
    ++TrafficSettings.Entries[static_cast<std::size_t>(k)].Created;
  }
  EXPECT_EQ(drawn, 3);  // then every entry is full and the draw says so instead of looping
  EXPECT_EQ(DrawTrafficEntry(), -1);
}

// Only the upper-case FARBE is replaced by one of the four colours; other names, the lower-case
// spelling included, come back unchanged. With 64 draws all four colours are expected to turn up.
TEST(TrafficTypeFolder, ColourFoldersOnlyForTheColourName) {
  SetGameRandomState(5);
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) seen.insert(TrafficTypeFolder("lkw_FARBE"));
  EXPECT_EQ(seen, (std::set<std::string>{"lkw_gruen", "lkw_rot", "lkw_blau", "lkw_gelb"}));
  EXPECT_EQ(TrafficTypeFolder("lkw"), "lkw");
  EXPECT_EQ(TrafficTypeFolder("lkw_farbe"), "lkw_farbe");
}

}  // namespace
