// The traffic settings text: distances and their defaults, the type lines
// with their optional sounds, the reload rule and damaged texts.
#include "world/TrafficSettings.h"

#include "world/StreetNetwork.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct TrafficSettingsTest : ::testing::Test {
  void SetUp() override {
    TrafficSettings = TrafficSettingsRecord{};
    TrafficDensity = 60;
  }
  void TearDown() override { TrafficSettings = TrafficSettingsRecord{}; }
  static int Parse(const std::string& text, bool reload = false) {
    return ParseTrafficSettings(text.data(), text.size(), reload, "test.slt");
  }
};

TEST_F(TrafficSettingsTest, WrittenSettingsReadBack) {
  TrafficSettingsText s;
  s.VehicleLimit = 30;
  s.DrawMetres = 300;
  s.SpeedRuleMode = 2;
  s.Entries.push_back({"kleinwagen", 1.1f, 0.5f, 3, 10, "", "", -1});
  s.Entries.push_back({"bus", 0.8f, 0.0f, 0, 2, "tuer", "", -1});
  s.Entries.push_back({"lkw", 0.9f, 0.0f, 0, 0, "zisch", "kuehl", 4});
  s.Entries.push_back({"lieferwagen", 1.0f, 0.0f, 0, 0, "", "hupe", 7});
  ASSERT_EQ(Parse(EncodeTrafficSettings(s)), 4);
  const TrafficSettingsRecord& r = TrafficSettings;
  EXPECT_EQ(r.VehicleLimit, 30);
  EXPECT_FLOAT_EQ(r.DrawDistance, 3000.0f);
  EXPECT_FLOAT_EQ(r.RemovalDistance, 6000.0f);  // 0: twice the draw distance
  EXPECT_FLOAT_EQ(r.NearDistance, 3750.0f);     // 0: 1.25 times
  EXPECT_EQ(r.SpeedRuleMode, 2);
  EXPECT_STREQ(r.Entries[0].Name, "kleinwagen");
  EXPECT_FLOAT_EQ(r.Entries[0].SecondValue, 1.5f);
  EXPECT_EQ(r.Entries[0].SmallValue, 3);
  EXPECT_EQ(r.Entries[0].MaxCount, 10);
  EXPECT_EQ(r.Entries[0].ThirdSoundParameter, -1);
  EXPECT_STREQ(r.Entries[1].SecondSound, "tuer");
  EXPECT_STREQ(r.Entries[1].ThirdSound, "");
  EXPECT_STREQ(r.Entries[2].ThirdSound, "kuehl");
  EXPECT_EQ(r.Entries[2].ThirdSoundParameter, 4);
  EXPECT_STREQ(r.Entries[3].SecondSound, "");
  EXPECT_STREQ(r.Entries[3].ThirdSound, "hupe");
  EXPECT_EQ(r.Entries[3].ThirdSoundParameter, 7);
  EXPECT_EQ(TrafficDensity, 60);
}

TEST_F(TrafficSettingsTest, DistancesLimitAndReload) {
  struct Case {
    const char* text;
    bool reload;
    int entries, limit;
    float b, c;
  };
  const Case cases[] = {
      {"20,100,1,150,90,0\r\nauto,1,0,0,0\r\n", false, 1, 20, 1500, 900},
      {"900,100,1,0,0,0\r\nauto,1,0,0,0\r\n", false, 1, 250, 2000, 1250},  // capped for every race type
      {"-5,100,1,0,0,0\r\nauto,1,0,0,0\r\n", false, 1, 0, 2000, 1250},
      // Announces three types, has one: the one there.
      {"20,100,3,0,0,0\r\nauto,1,0,0,0\r\n", false, 1, 20, 2000, 1250},
      // Reload keeps the limit (7) and the entry count (2) known before.
      {"99,100,1,0,0,0\r\nauto,1,0,0,0\r\nbus,1,0,0,0\r\nlkw,1,0,0,0\r\n", true, 2, 7, 2000, 1250},
  };
  for (const Case& k : cases) {
    TrafficSettings.VehicleLimit = 7;
    TrafficSettings.EntryCount = 2;
    EXPECT_EQ(Parse(k.text, k.reload), k.entries) << k.text;
    EXPECT_EQ(TrafficSettings.VehicleLimit, k.limit) << k.text;
    EXPECT_FLOAT_EQ(TrafficSettings.RemovalDistance, k.b) << k.text;
    EXPECT_FLOAT_EQ(TrafficSettings.NearDistance, k.c) << k.text;
  }
}

TEST_F(TrafficSettingsTest, DamagedTextsTurnTrafficOff) {
  const char* cases[] = {
      "",
      "20,100,0,0,0,0\r\nauto,1,0,0,0\r\n",      // no types
      "20,100,100000,0,0,0\r\nauto,1,0,0,0\r\n", // absurd type count
      "20,100,1,0,0,0\r\n",                      // the type line missing
      "20,100,1,0,0,0\r\n..,1,0,0,0\r\n",        // a name leaving the traffic folder
      "20,100,1,0,0,0\r\nein_viel_zu_langer_typname,1,0,0,0\r\n",
  };
  for (const char* text : cases) {
    TrafficDensity = 60;
    TrafficSettings.VehicleLimit = 7;
    EXPECT_EQ(Parse(text), 0) << text;
    EXPECT_EQ(TrafficDensity, 0) << text;
    EXPECT_EQ(TrafficSettings.VehicleLimit, 0) << text;
    EXPECT_TRUE(TrafficSettings.Entries.empty()) << text;
  }
  // A sound name with a path in it is dropped, the type stays.
  TrafficDensity = 60;
  EXPECT_EQ(Parse("20,100,1,0,0,0\r\nauto,1,0,0,0,../x,a\\b,3\r\n"), 1);
  EXPECT_STREQ(TrafficSettings.Entries[0].SecondSound, "");
  EXPECT_STREQ(TrafficSettings.Entries[0].ThirdSound, "");
  EXPECT_EQ(TrafficSettings.Entries[0].ThirdSoundParameter, -1);
}

}  // namespace
