#include "race/CheatCodes.h"

#include "race/RaceSetup.h"
#include "race/rules/RaceRules.h"
#include "race/rules/Referee.h"
#include "vehicles/CarTuning.h"
#include "vehicles/Cars.h"

#include <cstdint>

std::uint8_t (&CheatFlags)[kCheatCount] = RaceRules.Cheats;
float CheatKeyTimer = 0.0f;

namespace {

// The keys are kept scrambled so that they do not read as text in the
// program; key i is stored XOR (0x5A + 13 i).
const std::uint8_t kScrambledReset[] = {0x29, 0x04, 0x1C, 0xEF, 0xEB, 0xF7, 0xC4, 0xD0, 0xB0, 0xA9,
                                        0xBD, 0x81, 0x84, 0x66, 0x7E, 0x74, 0x47, 0x5A, 0x21, 0x23};
const std::uint8_t kScrambledBoost[] = {0x3C, 0x0B, 0x1D, 0xEF, 0xE5};
const std::uint8_t kScrambledCrash[] = {0x31, 0x15, 0x15, 0xE2, 0xE6};
const std::uint8_t kScrambledMission[] = {0x3D, 0x02, 0x03, 0xE8, 0xE0, 0xF5, 0xCD, 0xC7};

struct Scrambled {
  const std::uint8_t* Bytes;
  int Length;
};
constexpr Scrambled kScrambled[kCheatCount] = {
    {kScrambledReset, sizeof kScrambledReset},
    {kScrambledBoost, sizeof kScrambledBoost},
    {kScrambledCrash, sizeof kScrambledCrash},
    {kScrambledMission, sizeof kScrambledMission},
};

CheatSequence Sequences[kCheatCount];
bool Unscrambled = false;

void Unscramble() {
  if (Unscrambled) return;
  for (int s = 0; s < kCheatCount; ++s) {
    CheatSequence& q = Sequences[s];
    q.Length = kScrambled[s].Length;
    for (int i = 0; i < q.Length; ++i)
      q.Keys[i].Key = static_cast<char>(kScrambled[s].Bytes[i] ^ static_cast<std::uint8_t>(0x5A + 13 * i));
  }
  Unscrambled = true;
}

// The tuning in force before the crash cheat changed it.
struct CrashTuningValues {
  float CrashFactor;
  float ShockWaveStrength;
  float ShockWaveRange;
};
bool CrashCheatApplied = false;
CrashTuningValues SavedTuning{};

// Marks the run of keys equal to the character from `from` on.
void MarkRun(CheatSequence& q, int from, char character) {
  for (int i = from; i < q.Length && q.Keys[i].Key == character; ++i) q.Keys[i].Matched = 1;
}

}  // namespace

const CheatSequence& CheatSequenceOf(int sequence) {
  Unscramble();
  return Sequences[sequence >= 0 && sequence < kCheatCount ? sequence : 0];
}

bool CheatOn(int cheat) { return cheat >= 0 && cheat < kCheatCount && CheatFlags[cheat] != 0; }

void ResetCheatKeys() {
  Unscramble();
  for (CheatSequence& q : Sequences)
    for (CheatKey& k : q.Keys) k.Matched = 0;
  CheatKeyTimer = 0.0f;
  UndoCrashCheat();
}

void UndoCrashCheat() {
  if (!CrashCheatApplied) return;
  TuningRaceValues.ExplosionStrength = SavedTuning.CrashFactor;
  TuningRaceValues.ShockWaveStrength = SavedTuning.ShockWaveStrength;
  TuningRaceValues.ShockWaveRange = SavedTuning.ShockWaveRange;
  CrashCheatApplied = false;
}

void ApplyCrashCheat() {
  if (!CrashCheatApplied) {
    SavedTuning = {TuningRaceValues.ExplosionStrength, TuningRaceValues.ShockWaveStrength,
                   TuningRaceValues.ShockWaveRange};
    CrashCheatApplied = true;
  }
  TuningRaceValues.ExplosionStrength = 10.0f;  // was 25
  TuningRaceValues.ShockWaveRange = 55.0f;     // was 12
  TuningRaceValues.ShockWaveStrength = 75.0f;  // was 40
}

bool MatchCheatKey(int sequence, int flag, char character) {
  if (sequence < 0 || sequence >= kCheatCount || flag < 0 || flag >= kCheatCount) return false;
  Unscramble();
  if (CheatFlags[flag] != 0) return false;
  if (sequence == kMissionCheat && !RaceSetup.TargetMission) return false;
  CheatSequence& q = Sequences[sequence];
  int next = 0;
  while (next < q.Length && q.Keys[next].Matched) ++next;
  if (next < q.Length && q.Keys[next].Key == character) {
    MarkRun(q, next, character);
    CheatKeyTimer = 1.0f;
  } else if (next > 0 && q.Keys[next - 1].Key == character) {
    // One press marks a run of equal keys; typing the run out in full (or a
    // key repeating while held) keeps the progress.
    CheatKeyTimer = 1.0f;
    return false;
  } else {
    // Ordinary typing must not complete a sequence over time: start over.
    for (CheatKey& k : q.Keys) k.Matched = 0;
    if (q.Keys[0].Key == character) {
      MarkRun(q, 0, character);
      CheatKeyTimer = 1.0f;
    }
    return false;
  }
  for (int i = 0; i < q.Length; ++i)
    if (!q.Keys[i].Matched) return false;
  // The heads-up display applies the effect and confirms the cheat.
  CheatFlags[flag] = 1;
  return true;
}

void ApplyEnteredCheats() {
  std::uint8_t* cheats = CheatFlags;
  if (cheats[kMissionCheat] == 1) cheats[kMissionCheat] = 2;
  if (cheats[kResetCheat] == 1) cheats[kResetCheat] = 2;
  if (cheats[kCrashCheat] == 1) {
    ApplyCrashCheat();
    cheats[kCrashCheat] = 2;
  }
  if (cheats[kBoostCheat] == 1) {
    RaceSetup.BoostEnabled = 1;
    RaceSetup.BoostAmount = 1.0f;
    for (int j = 0; j < CarCount && j < kMaxCars; ++j)
      if (Cars[j].InputPort >= 0) RefillBoost(Cars[j]);  // human-driven cars only
    cheats[kBoostCheat] = 2;
  }
}
