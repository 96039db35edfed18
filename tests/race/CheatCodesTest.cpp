// The cheat keys typed during a race: matching, the mission gate, the next
// race, and where the cheats take effect.
#include "race/CheatCodes.h"

#include "race/RacePages.h"
#include "race/RaceSetup.h"
#include "race/rules/RaceRules.h"
#include "system/Config.h"
#include "vehicles/CarTuning.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reads the keys from the game's own sequence table, so the tests below build their typed text
// from it and hold no copy that could fall out of step.
std::string Keys(int sequence) {
  const CheatSequence& q = CheatSequenceOf(sequence);
  std::string s;
  for (int i = 0; i < q.Length; ++i) s += q.Keys[i].Key;
  return s;
}

class CheatCodesTest : public ::testing::Test {
 protected:
  // The setup record, the tuning values, the flags and the typed keys are globals shared with the
  // other tests, so each test starts from cleared ones and keeps copies of the two records.
  void SetUp() override {
    savedSetup_ = RaceSetup;
    savedTuning_ = TuningRaceValues;
    RaceSetup = RaceSetupRecord{};
    for (std::uint8_t& f : CheatFlags) f = 0;
    ResetCheatKeys();
  }
  void TearDown() override {
    for (std::uint8_t& f : CheatFlags) f = 0;
    // Must come before the two records are put back: resetting the keys can itself write explosion
    // values into TuningRaceValues, as the crash cheat test shows, and the saved copy has to win.
    ResetCheatKeys();
    RaceSetup = savedSetup_;
    TuningRaceValues = savedTuning_;
    WindowInput.CharCode = 0;
  }
  // Types the text into one sequence; the index of the character that
  // completed it, -1 when none did.
  static int Type(int sequence, const std::string& text) {
    // Stops at the completing key, so characters after it are not typed at all.
    for (size_t i = 0; i < text.size(); ++i)
      if (MatchCheatKey(sequence, sequence, text[i])) return static_cast<int>(i);
    return -1;
  }
  RaceSetupRecord savedSetup_;
  TuningRaceValuesRecord savedTuning_;
};

TEST_F(CheatCodesTest, SequencesHaveTheirLengthsAndPrintableKeys) {
  // The completion indices further down rest on these lengths: a sequence of 20 keys typed without
  // noise completes at index 19, one of 8 at index 7.
  const int lengths[kCheatCount] = {20, 5, 5, 8};
  for (int s = 0; s < kCheatCount; ++s) {
    const std::string k = Keys(s);
    ASSERT_EQ(static_cast<int>(k.size()), lengths[s]) << s;
    for (char c : k) {
      EXPECT_TRUE(c >= 'a' && c <= 'z') << s;
      // The race keys already use these for the controller switch and the screenshot.
      EXPECT_NE(c, 't');
      EXPECT_NE(c, 'z');
    }
  }
}

TEST_F(CheatCodesTest, TypedTextCompletesOnlyAtItsEnd) {
  struct Case {
    const char* name;
    int sequence;
    bool mission;
    std::string (*text)(const std::string& keys);
    int completesAt;  // index in the typed text, -1 never
  };
  // completesAt counts from 0 in the text as typed, noise included. "noise before" has three q and
  // five keys, so the last key stands at index 7. "wrong key then again" has three keys, a q and
  // all five keys, which ends at 3 + 1 + 5 - 1 = 8. Without the full retyping the q costs the
  // progress and the remaining two keys complete nothing.
  const Case cases[] = {
      {"clean", kBoostCheat, false, [](const std::string& k) { return k; }, 4},
      {"clean first", kResetCheat, false, [](const std::string& k) { return k; }, 19},
      {"noise before", kCrashCheat, false, [](const std::string& k) { return "qqq" + k; }, 7},
      {"first key repeated", kBoostCheat, false, [](const std::string& k) { return k.substr(0, 1) + k; }, 5},
      {"each key twice", kBoostCheat, false,
       [](const std::string& k) {
         // Five keys doubled give ten characters. The fifth key is first pressed at index 8 and
         // completes the sequence there, so repeating a key that already counted must not drop the
         // progress.
         std::string s;
         for (char c : k) s += std::string(2, c);
         return s;
       },
       8},
      {"out of order", kBoostCheat, false, [](const std::string& k) { return k.substr(1) + k.substr(0, 1); }, -1},
      {"two swapped", kCrashCheat, false,
       [](const std::string& k) { return k.substr(0, 2) + k[3] + k[2] + k.substr(4); }, -1},
      {"wrong key in the middle", kBoostCheat, false,
       [](const std::string& k) { return k.substr(0, 3) + "q" + k.substr(3); }, -1},
      {"wrong key then again", kBoostCheat, false,
       [](const std::string& k) { return k.substr(0, 3) + "q" + k; }, 8},
      {"mission in a mission", kMissionCheat, true, [](const std::string& k) { return k; }, 7},
      {"mission outside a mission", kMissionCheat, false, [](const std::string& k) { return k; }, -1},
      {"keys spread over ordinary typing", kBoostCheat, false,
       [](const std::string& k) {
         // The q after each key drops the progress before the next key arrives, so the five keys
         // never add up.
         std::string s;
         for (char c : k) s += std::string(1, c) + "q";
         return s;
       },
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A flag left from the case before would make the sequence be ignored, and the next case could
    // not complete.
    for (std::uint8_t& f : CheatFlags) f = 0;
    ResetCheatKeys();
    RaceSetup.TargetMission = c.mission ? 1 : 0;
    const int at = Type(c.sequence, c.text(Keys(c.sequence)));
    EXPECT_EQ(at, c.completesAt);
    // Matching sets the flag to 1, entered; the value 2 for applied is set elsewhere.
    EXPECT_EQ(CheatFlags[c.sequence], c.completesAt >= 0 ? 1 : 0);
    for (int other = 0; other < kCheatCount; ++other)
      if (other != c.sequence) {
        EXPECT_EQ(CheatFlags[other], 0) << other;
      }
  }
}

TEST_F(CheatCodesTest, KeysOfOneRunMatchWithOnePress) {
  // The first sequence has "ll" and "mm": one press marks both keys.
  const std::string k = Keys(kResetCheat);
  // Runs of equal keys shrink to one press, so a run typed as "ll" becomes "l". The assertion
  // below makes sure something was really dropped, otherwise the test would only repeat the plain
  // case.
  std::string collapsed;
  for (char c : k)
    if (collapsed.empty() || collapsed.back() != c) collapsed += c;
  ASSERT_LT(collapsed.size(), k.size());
  EXPECT_EQ(Type(kResetCheat, collapsed), static_cast<int>(collapsed.size()) - 1);
}

TEST_F(CheatCodesTest, MissionGateLeavesProgressAlone) {
  const std::string k = Keys(kMissionCheat);
  RaceSetup.TargetMission = 1;
  // Four of the eight keys are marked here. The q keys typed outside a mission would normally drop
  // them, but the closed gate keeps them from being looked at, so the other four keys complete at
  // index 3.
  EXPECT_EQ(Type(kMissionCheat, k.substr(0, 4)), -1);
  RaceSetup.TargetMission = 0;
  EXPECT_EQ(Type(kMissionCheat, "qqqq"), -1);  // ignored: not a mission now
  RaceSetup.TargetMission = 1;
  EXPECT_EQ(Type(kMissionCheat, k.substr(4)), 3);
  EXPECT_EQ(CheatFlags[kMissionCheat], 1);
}

TEST_F(CheatCodesTest, EnteredCheatIgnoresItsSequenceUntilTheNextRace) {
  const std::string k = Keys(kBoostCheat);
  ASSERT_EQ(Type(kBoostCheat, k), 4);
  CheatFlags[kBoostCheat] = 2;  // applied by the display
  EXPECT_EQ(Type(kBoostCheat, k), -1);
  EXPECT_EQ(CheatFlags[kBoostCheat], 2);

  // The next race: flags cleared with the rules, the typed keys with them.
  RaceRules = RaceRulesState{};
  ResetCheatKeys();
  EXPECT_FALSE(CheatOn(kBoostCheat));
  // Neither a wrong key nor the last key alone may complete the sequence now. If marks from the
  // first typing had survived the reset, the last key could set the flag again.
  EXPECT_FALSE(MatchCheatKey(kBoostCheat, kBoostCheat, 'q'));
  EXPECT_FALSE(MatchCheatKey(kBoostCheat, kBoostCheat, k.back()));
  EXPECT_EQ(CheatFlags[kBoostCheat], 0);
  EXPECT_EQ(Type(kBoostCheat, k), 4);
}

TEST_F(CheatCodesTest, RaceStartForgetsPartlyTypedSequences) {
  const std::string k = Keys(kCrashCheat);
  EXPECT_EQ(Type(kCrashCheat, k.substr(0, 3)), -1);
  ResetCheatKeys();
  // Without the reset in between, these two keys would complete the sequence at index 1.
  EXPECT_EQ(Type(kCrashCheat, k.substr(3)), -1);
  EXPECT_EQ(CheatFlags[kCrashCheat], 0);
}

TEST_F(CheatCodesTest, KeyTimerStartsOnMatchingKeys) {
  const std::string k = Keys(kCrashCheat);
  EXPECT_EQ(CheatKeyTimer, 0.0f);
  // A key that does not match leaves the timer at 0; only the first key of the sequence sets it to
  // 1.
  MatchCheatKey(kCrashCheat, kCrashCheat, 'q');
  EXPECT_EQ(CheatKeyTimer, 0.0f);
  MatchCheatKey(kCrashCheat, kCrashCheat, k[0]);
  EXPECT_EQ(CheatKeyTimer, 1.0f);
  ResetCheatKeys();
  EXPECT_EQ(CheatKeyTimer, 0.0f);
}

TEST_F(CheatCodesTest, CrashCheatTunesExplosionsForOneRace) {
  TuningRaceValues.ExplosionStrength = 25.0f;
  TuningRaceValues.ShockWaveRange = 12.0f;
  TuningRaceValues.ShockWaveStrength = 40.0f;
  ASSERT_EQ(Type(kCrashCheat, Keys(kCrashCheat)), 4);
  // Entered; the heads-up display applies it, once.
  EXPECT_EQ(TuningRaceValues.ExplosionStrength, 25.0f);
  ApplyCrashCheat();
  EXPECT_EQ(TuningRaceValues.ExplosionStrength, 10.0f);
  EXPECT_EQ(TuningRaceValues.ShockWaveRange, 55.0f);
  EXPECT_EQ(TuningRaceValues.ShockWaveStrength, 75.0f);
  ApplyCrashCheat();  // applying again keeps the values from before the race
  // Ends the cheat's effect by writing back the saved values. Had the second apply saved again,
  // 10, 55 and 75 would come back here in place of 25, 12 and 40.
  ResetCheatKeys();
  EXPECT_EQ(TuningRaceValues.ExplosionStrength, 25.0f);
  EXPECT_EQ(TuningRaceValues.ShockWaveRange, 12.0f);
  EXPECT_EQ(TuningRaceValues.ShockWaveStrength, 40.0f);
}

TEST_F(CheatCodesTest, RaceKeysOffersMissionThenThirdSecondFirst) {
  RaceSetup.SplitScreen = 1;  // no controller switch on typed keys
  const std::string k = Keys(kCrashCheat);
  // Leaves out the last key, which is typed separately below because RaceKeys answers differently
  // for it.
  for (size_t i = 0; i + 1 < k.size(); ++i) {
    WindowInput.CharCode = static_cast<unsigned char>(k[i]);
    EXPECT_TRUE(RaceKeys()) << i;
  }
  WindowInput.CharCode = static_cast<unsigned char>(k.back());
  EXPECT_FALSE(RaceKeys());  // the completing key is consumed
  // Type leaves an entered cheat at 1; going through RaceKeys also applies the crash cheat, hence
  // 2.
  EXPECT_EQ(CheatFlags[kCrashCheat], 2) << "entered and applied at once";
}

}  // namespace
