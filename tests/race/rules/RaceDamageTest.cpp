// Damage a player can believe, over a whole race: computer drivers race
// three laps of the sample circuit, loaded as makecontent's demo recording
// loads them (the race session's loader, every car computer-driven) and run
// through the race's own simulation step without drawing. Crash damage comes
// from the hull's contacts only: in no step does a car whose hull touched
// nothing gain body or chassis damage or the dents' contact damage, and its
// wear channels rise by no more than the wear model gives (the engine from
// heat, the brakes from overheating, the gearbox in the wrong gear, each tyre
// by the distance driven). A car whose only contacts were its wheels'
// ends the race with body, chassis and contact damage at 0 and its tyres worn
// by the distance it drove. Every roll of the race is logged with what it
// cost the car.
#include "race/HullContacts.h"
#include "race/SampleRaceFixture.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/rules/CarWear.h"
#include "race/state/RaceState.h"
#include "world/Traffic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace race_damage_test {

namespace {

constexpr float kStep = 0.04f;  // the demo recording's step
constexpr int kRacers = 6, kLaps = 3, kTrafficAmount = 100;
constexpr std::uint32_t kSeed = 4211;  // the circuit's demo race

DWORD gNow = 100000;
DWORD Clock() { return gNow; }

class RaceDamageTest : public racetest::SampleRaceFixture {
 protected:
  void SetUp() override { StartSample(64, 48, Clock, {"--no-demo-replays"}, false); }
  void TearDown() override { StopSample(); }
};

// The damage values of a car at one moment.
struct DamageSnapshot {
  float time = 0;
  int point = 0;
  float channels[kDamageChannelCount] = {};
  float contact = 0, overall = 0;
  static DamageSnapshot Of(const CarRecord& car, float t) {
    DamageSnapshot s;
    s.time = t;
    s.point = car.Track.PointIndex;
    for (int c = 0; c < kDamageChannelCount; ++c) s.channels[c] = DamageValue(car, c);
    s.contact = car.Crash.ContactDamage;
    s.overall = car.Wear.Overall;
    return s;
  }
};

const char* const kPartnerNames[] = {"the static world", "a race car", "a traffic vehicle", "its own trailer",
                                     "another trailer", "a loose object"};
enum Partner { kWorld, kCar, kTraffic, kOwnTrailer, kOtherTrailer, kLoose, kPartnerCount };

Partner PartnerKind(const RigidBody* partner, const CarRecord& car) {
  if (partner == nullptr) return kWorld;
  switch (partner->Kind) {
    case kBodyCar: return kCar;
    case kBodyTraffic: return kTraffic;
    case kBodyLoose: return kLoose;
    case kBodyTrailer: {
      const int t = car.Params.TrailerInstance;
      return t >= 0 && partner == &TrailerInstances[t].Body ? kOwnTrailer : kOtherTrailer;
    }
    default: return kWorld;
  }
}

struct CarLog {
  int contacts[kPartnerCount] = {};
  float firstContact = -1;
  std::string firstWhere;
  bool touchedThisStep = false;
  bool finished = false;
  DamageSnapshot atFinish;
  float tyresAtFinish[4] = {};
  float distance = 0;  // metres driven until the finish, the resets' jumps left out
  // Steps without a hull contact in which a channel rose beyond the wear
  // model's share, and the first of them.
  int crashSteps = 0, wearSteps = 0;
  std::string firstCrashStep, firstWearStep;
  // The roll under way: from the last upright step before the car's up axis
  // fell below 0.2 until it stands upright again for 2 s.
  DamageSnapshot upright;
  bool rolling = false;
  DamageSnapshot rollStart;
  int rollContacts[kPartnerCount] = {};
  float uprightFor = 0;
  int rolls = 0;
};

void PrintRoll(int i, const CarLog& l, const DamageSnapshot& after) {
  const DamageSnapshot& b = l.rollStart;
  std::printf("figure: roll of car %d (%s) from %.1f s at track point %d, upright again at %.1f s: body +%.2f, "
              "chassis +%.2f, engine +%.2f, gearbox +%.2f, brakes +%.2f, contact damage +%.2f, overall %.0f -> %.0f; "
              "hull contacts: world %d, car %d, traffic %d, own trailer %d, other trailer %d, loose %d\n",
              i, Cars[i].Params.FolderName, b.time, b.point, after.time,
              after.channels[kChannelBody] - b.channels[kChannelBody],
              after.channels[kChannelChassis] - b.channels[kChannelChassis],
              after.channels[kChannelEngine] - b.channels[kChannelEngine],
              after.channels[kChannelGearbox] - b.channels[kChannelGearbox],
              after.channels[kChannelBrakes] - b.channels[kChannelBrakes], after.contact - b.contact, b.overall,
              after.overall, l.rollContacts[kWorld], l.rollContacts[kCar], l.rollContacts[kTraffic],
              l.rollContacts[kOwnTrailer], l.rollContacts[kOtherTrailer], l.rollContacts[kLoose]);
}

// What the wear model may add to each channel in one step of dt seconds
// (with a little room for the sums' rounding): the engine from the heat that
// damages it, the brakes from their overheat, the gearbox only in the wrong
// gear below the top gear; nothing to the crash channels.
float WearShare(const CarRecord& car, int channel, float dt) {
  const DamageParamTable& p = DamageParams;
  float share = 0.0f;
  switch (channel) {
    case kChannelEngine:
      if ((p.DAM_TEMP_MAX - p.DAM_TEMP_MIN) * car.Ai.EngineHeat >= 10.0f) share = p.DAM_TEMP_MOTOR * dt * car.Ai.EngineHeat;
      break;
    case kChannelBrakes: share = p.DAM_BRAKE_TEMP * car.Wear.BrakeOverheat * dt; break;
    case kChannelGearbox:
      // Its rate grows with the torque the next gear would give over this
      // one's, without a bound of its own: any rise, but only then.
      if (car.Wear.WrongGear && car.Gear < car.GearCount) share = 1e9f;
      break;
    default: break;
  }
  return share * 1.001f + 1e-5f;
}

const char* const kChannelNames[kDamageChannelCount] = {"engine", "gearbox", "chassis", "body", "brakes"};

TEST_F(RaceDamageTest, CrashDamageComesFromHullContactsOnlyOverThreeLaps) {
  LoadComputerRace(kRacers, kLaps, kTrafficAmount, kSeed);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(CarCount, kRacers);
  ASSERT_NE(DamageOption, 0) << "the damage simulation is on";
  std::vector<CarLog> log(kRacers);
  float t = 0;
  racetest::HullContactWatch watch(*CollisionWorld, [&](const CrashContact& c) {
    for (int i = 0; i < kRacers; ++i) {
      const CarRecord& car = Cars[i];
      // Another race car's hit on the car's own trailer counts as the car's
      // contact: it damages the car that tows the trailer.
      const RigidBody* partner = racetest::HullContactWatch::Partner(c, &car.Body);
      const int towed = car.Params.TrailerInstance;
      if (partner == &car.Body && towed >= 0) {
        partner = racetest::HullContactWatch::Partner(c, &TrailerInstances[towed].Body);
        if (partner == nullptr || partner->Kind != kBodyCar) partner = &car.Body;
      }
      if (partner == &car.Body) continue;  // not this car's contact
      CarLog& l = log[static_cast<std::size_t>(i)];
      const Partner kind = PartnerKind(partner, car);
      l.touchedThisStep = true;
      if (l.rolling) ++l.rollContacts[kind];
      if (l.finished) continue;
      if (l.firstContact < 0.0f) {
        l.firstContact = t;
        char where[200];
        std::snprintf(where, sizeof where, "%s at track point %d, lateral %.0f (road %.0f..%.0f), %.1f m/s, up.y %.2f",
                      kPartnerNames[kind], car.Track.PointIndex, car.Track.LateralOffset, car.Track.LeftLimit,
                      car.Track.RightLimit, car.Speed, car.Matrix.Column(1).y);
        l.firstWhere = where;
      }
      ++l.contacts[kind];
    }
  });

  int finished = 0;
  const int most = static_cast<int>(600.0f / kStep);
  for (int s = 0; s < most && finished < kRacers; ++s) {
    DamageSnapshot before[kRacers];
    Triple from[kRacers];
    float tyres[kRacers][4];
    for (int i = 0; i < kRacers; ++i) {
      before[i] = DamageSnapshot::Of(Cars[i], t);
      from[i] = Cars[i].Position;
      for (int w = 0; w < 4; ++w) tyres[i][w] = Cars[i].Wear.Tyres[w];
      log[static_cast<std::size_t>(i)].touchedThisStep = false;
    }
    RaceFrameTime = kStep;
    SimulateRaceStep();
    RunClock += kStep;
    t += kStep;
    finished = 0;
    for (int i = 0; i < kRacers; ++i) {
      CarRecord& car = Cars[i];
      CarLog& l = log[static_cast<std::size_t>(i)];
      const DamageSnapshot now = DamageSnapshot::Of(car, t);
      // A step without a hull contact: no crash damage, and no more wear
      // than the wear model's share. A car out of the race is left alone.
      if (!l.touchedThisStep && !car.Race.OutOfRace) {
        char crash[120] = {}, wear[120] = {};
        for (int c = 0; c < kDamageChannelCount; ++c) {
          const float rise = now.channels[c] - before[i].channels[c];
          const bool crashChannel = c == kChannelBody || c == kChannelChassis;
          char* what = crashChannel ? crash : wear;
          if (!what[0] && rise > WearShare(car, c, kStep))
            std::snprintf(what, 120, "%s +%.4f at %.2f s, track point %d", kChannelNames[c], rise, t, now.point);
        }
        if (!crash[0] && now.contact > before[i].contact)
          std::snprintf(crash, sizeof crash, "contact damage +%.4f at %.2f s, track point %d",
                        now.contact - before[i].contact, t, now.point);
        if (crash[0] && l.crashSteps++ == 0) l.firstCrashStep = crash;
        if (wear[0] && l.wearSteps++ == 0) l.firstWearStep = wear;
        const float d = (car.Position - from[i]).Length() * 0.1f;
        for (int w = 0; w < 4; ++w)
          if (car.Wear.Tyres[w] - tyres[i][w] > DamageParams.DAM_TIRE_DIST * d * 1.001f + 1e-5f && l.wearSteps++ == 0)
            l.firstWearStep = "tyre " + std::to_string(w) + " at " + std::to_string(t) + " s";
      }
      // The rolls, to the end of the race.
      const float up = car.Matrix.Column(1).y;
      if (!l.rolling) {
        if (up >= 0.9f) l.upright = now;
        if (up < 0.2f) {
          l.rolling = true;
          l.rollStart = l.upright;
          l.uprightFor = 0;
          for (int& n : l.rollContacts) n = 0;
          ++l.rolls;
        }
      } else {
        l.uprightFor = up >= 0.9f ? l.uprightFor + kStep : 0.0f;
        if (l.uprightFor >= 2.0f) {
          l.rolling = false;
          PrintRoll(i, l, now);
          l.upright = now;
        }
      }
      if (l.finished) {
        ++finished;
        continue;
      }
      // The distance driven; a reset's jump (faster than 100 m/s) is none.
      const float d = (car.Position - from[i]).Length() * 0.1f;
      if (d < 100.0f * kStep) l.distance += d;
      if (car.Status & kCarStatusFinished) {
        l.finished = true;
        l.atFinish = now;
        for (int w = 0; w < 4; ++w) l.tyresAtFinish[w] = car.Wear.Tyres[w];
      }
    }
  }
  for (int i = 0; i < kRacers; ++i) {
    CarLog& l = log[static_cast<std::size_t>(i)];
    if (l.rolling) PrintRoll(i, l, DamageSnapshot::Of(Cars[i], t));
  }

  int clean = 0;
  for (int i = 0; i < kRacers; ++i) {
    SCOPED_TRACE(testing::Message() << "car " << i << " (" << Cars[i].Params.FolderName << ")");
    CarLog& l = log[static_cast<std::size_t>(i)];
    EXPECT_TRUE(l.finished);
    if (!l.finished) {
      l.atFinish = DamageSnapshot::Of(Cars[i], t);
      for (int w = 0; w < 4; ++w) l.tyresAtFinish[w] = Cars[i].Wear.Tyres[w];
    }
    const DamageSnapshot& d = l.atFinish;
    std::printf("figure: car %d (%s) %s at %.1f s, %.0f m, %d rolls; hull contacts: world %d, car %d, traffic %d, "
                "own trailer %d, other trailer %d, loose %d%s%s; body %.2f, chassis %.2f, contact damage %.2f, "
                "engine %.2f, gearbox %.2f, brakes %.2f, tyres %.2f %.2f %.2f %.2f, overall %.0f\n",
                i, Cars[i].Params.FolderName, l.finished ? "finished" : "not finished", d.time, l.distance, l.rolls,
                l.contacts[kWorld], l.contacts[kCar], l.contacts[kTraffic], l.contacts[kOwnTrailer],
                l.contacts[kOtherTrailer], l.contacts[kLoose], l.firstContact >= 0.0f ? "; the first at " : "",
                l.firstContact >= 0.0f ? (std::to_string(l.firstContact) + " s with " + l.firstWhere).c_str() : "",
                d.channels[kChannelBody], d.channels[kChannelChassis], d.contact, d.channels[kChannelEngine],
                d.channels[kChannelGearbox], d.channels[kChannelBrakes], l.tyresAtFinish[0], l.tyresAtFinish[1],
                l.tyresAtFinish[2], l.tyresAtFinish[3], d.overall);
    EXPECT_EQ(l.crashSteps, 0) << "crash damage without a hull contact, the first: " << l.firstCrashStep;
    EXPECT_EQ(l.wearSteps, 0) << "more wear than the wear model gives, the first: " << l.firstWearStep;
    if (l.firstContact >= 0.0f) continue;
    ++clean;
    // Only the wheels touched anything: no crash damage at the finish.
    EXPECT_EQ(d.channels[kChannelBody], 0.0f);
    EXPECT_EQ(d.channels[kChannelChassis], 0.0f);
    EXPECT_EQ(d.contact, 0.0f);
    // And each tyre worn by the distance driven on it (a wheel off the
    // ground wears nothing, so a little less than the whole distance).
    const float whole = DamageParams.DAM_TIRE_DIST * l.distance;
    for (int w = 0; w < 4; ++w) {
      EXPECT_GT(l.tyresAtFinish[w], 0.9f * whole) << "tyre " << w;
      EXPECT_LE(l.tyresAtFinish[w], 1.01f * whole) << "tyre " << w;
    }
  }
  // Six computer drivers in one pack touch each other and what they knock
  // loose, so a car that races its laps on its wheels alone is not sure to
  // exist: the steps above hold the rule for every car in every step, and
  // the whole-race check holds for each car that did.
  std::printf("figure: %d of %d cars raced with nothing but their wheels touching\n", clean, kRacers);
}

}  // namespace

}  // namespace race_damage_test
