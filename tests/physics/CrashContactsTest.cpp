// The contact callback: dispatch by body kinds (watched through fake
// handlers), the contact guard, and the crash handlers' counters, hit levels,
// chains and sounds (watched through a fake voice starter).
#include "physics/CrashContacts.h"

#include "race/CarHits.h"
#include "sound/SoundSys.h"
#include "race/state/CrashSamples.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "race/replay/ReplayRecorder.h"
#include "vehicles/CarTuning.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "world/Traffic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

namespace {

// One record per call of a fake handler. The normal is copied at the moment of the call, so a flip
// that the dispatcher applies for the handler stays visible here afterwards. The second body stays
// null for scenery and for a loose object that met no other body.
struct Call {
  std::string handler;
  RigidBody* first = nullptr;
  RigidBody* second = nullptr;
  Triple normal;
};
// The fakes capture nothing, so they report through these globals; SetUp clears them before each
// test.
std::vector<Call> gCalls;
int gDents = 0;
std::vector<int> gVoiceSlots;
// What FakeVoice hands back as the started voice. Tests set it to -1 to play the case where no
// voice is free.
int gVoiceResult = 0;

// Keeps the sample slot and drops the other two arguments, so tests can check which sound was
// asked for and in what order, without a sound device.
int FakeVoice(int slot, int, int) {
  gVoiceSlots.push_back(slot);
  return gVoiceResult;
}

// The entries fill the table by position, so their order must follow the members of
// CrashHandlerTable. The strings are the names the dispatch rows compare against. The last entry
// takes no bodies and just counts, because the dent step is expected even for pairs that reach no
// handler.
const CrashHandlerTable kFakes = {
    [](CrashContact& c, RigidBody& a) { gCalls.push_back({"scenery", &a, nullptr, c.Normal}); },
    [](CrashContact& c, RigidBody& a, RigidBody& b) { gCalls.push_back({"carcar", &a, &b, c.Normal}); },
    [](CrashContact& c, RigidBody& a, RigidBody& b) { gCalls.push_back({"traffictraffic", &a, &b, c.Normal}); },
    [](CrashContact& c, RigidBody& v, RigidBody& car) { gCalls.push_back({"cartraffic", &v, &car, c.Normal}); },
    [](CrashContact& c, RigidBody& o, RigidBody* other) { gCalls.push_back({"loose", &o, other, c.Normal}); },
    [](CrashContact& c, RigidBody& car, RigidBody& t) { gCalls.push_back({"cartrailer", &car, &t, c.Normal}); },
    [](CrashContact&) { ++gDents; },
};

// Puts two cars, two traffic vehicles, a trailer and a loose body in place of a running race. A
// test builds a contact with Contact, passes it to OnContact and reads the results from the
// records, the race globals and the recorded voices. The globals changed here are shared with
// other tests, hence the saved copies.
class CrashContactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    gDents = 0;
    gVoiceSlots.clear();
    gVoiceResult = 0;
    CrashVoiceStarter = FakeVoice;
    // The copy must be taken before the slots below are overwritten, or TearDown would put the
    // test numbers back.
    savedSamples_ = CrashSamples;
    CrashSamples.StoneLow = 1;
    CrashSamples.StoneHigh = 2;
    // Distinct numbers per sample let a test tell from a recorded slot which sound was chosen: 10
    // to 12 for the low car-car samples, 20 to 22 for the high ones.
    for (int k = 0; k < 3; ++k) {
      CrashSamples.CarCarLow[k] = 10 + k;
      CrashSamples.CarCarHigh[k] = 20 + k;
    }
    CrashSamples.Waypoint = 30;
    // Saved although SetUp leaves the tuning alone, because TrafficHitRules changes
    // ExplosionStrength.
    savedTuning_ = TuningRaceValues;
    savedRaceType_ = RaceType;
    RaceType = 1;
    RaceEventFlags = 0;
    TrafficTouched = 0;
    InstantReplayDelay = 0;
    SplitFakePCMode = 0;
    // A fixed frame time makes the contact times exact: a scenery contact is expected to add 2 *
    // 0.02 = 0.04 s.
    RaceFrameTime = 0.02f;
    // Car 1 is driven by the player of slot 1 (a split-screen set-up).
    savedSetup_ = RaceSetup;
    RaceSetup.RacerCount = 2;
    // The index is the car and the value is the player slot that drives it; -1 stands for a
    // computer-driven car, as the last test uses it.
    RaceSetup.CarSlots[0] = 0;
    RaceSetup.CarSlots[1] = 1;
    for (int i = 0; i < 2; ++i) {
      cars_[i] = std::make_unique<CarRecord>();
      cars_[i]->CarIndex = i;
      cars_[i]->Body.Kind = kBodyCar;
      // A contact carries bodies, not records, so Owner is the way back from a body to the car or
      // vehicle whose counters change.
      cars_[i]->Body.Owner = cars_[i].get();
      cars_[i]->Body.Mass = 1000.0f;
      vehicles_[i] = std::make_unique<TrafficVehicle>();
      vehicles_[i]->Index = i;
      vehicles_[i]->Body.Kind = kBodyTraffic;
      vehicles_[i]->Body.Owner = vehicles_[i].get();
      vehicles_[i]->Body.Mass = 2000.0f;
    }
    trailer_.Body.Kind = kBodyTrailer;
    trailer_.Body.Owner = &trailer_;
    loose_.Kind = kBodyLoose;
  }
  void TearDown() override {
    RaceSetup = savedSetup_;
    // FakeVoice must not outlive the test, since later code would then start no sound.
    CrashVoiceStarter = StartVoice;
    // Several tests install kFakes; without this line the next test would run against the fakes
    // and see no counters move.
    CrashHandlers = DefaultCrashHandlers;
    CrashSamples = savedSamples_;
    TuningRaceValues = savedTuning_;
    RaceType = savedRaceType_;
    RaceEventFlags = 0;
    TrafficTouched = 0;
    SplitFakePCMode = 0;
    // The trailer test points this at a joint on its own stack, which is gone by now, so the
    // pointer must not survive.
    TrailerInstances[0].Hitch = nullptr;
  }
  // A contact with impact speed s along the normal (0, 0, 1) from A to B.
  static CrashContact Contact(RigidBody* a, RigidBody* b, float s) {
    CrashContact c;
    c.BodyA = a;
    c.BodyB = b;
    c.Normal = Triple(0, 0, 1);
    c.VelocityChange = Triple(0, 0, -s);
    c.ApproachVelocity = Triple(0, 0, s);
    c.Impulse = Triple(0, 0, -s * 100.0f);
    return c;
  }
  // There are two cars and two vehicles but one trailer and one loose body, so "which" counts just
  // for the first two kinds. Kinds without a body here, such as kBodyStatic, give null.
  RigidBody* BodyOfKind(int kind, int which) {
    switch (kind) {
      case kBodyCar: return &cars_[which]->Body;
      case kBodyTraffic: return &vehicles_[which]->Body;
      case kBodyTrailer: return &trailer_.Body;
      case kBodyLoose: return &loose_;
      default: return nullptr;
    }
  }

  std::unique_ptr<CarRecord> cars_[2];
  std::unique_ptr<TrafficVehicle> vehicles_[2];
  TrailerInstance trailer_;
  RigidBody loose_;
  CrashSampleSlots savedSamples_;
  TuningRaceValuesRecord savedTuning_;
  std::int32_t savedRaceType_ = 0;
  RaceSetupRecord savedSetup_;
};

TEST_F(CrashContactsTest, DispatchByBodyKinds) {
  CrashHandlers = kFakes;
  // A pair of traffic vehicles is handled once one of them has been hit, so without this level the
  // traffic/traffic row would see neither handler nor dent.
  vehicles_[0]->DamageLevel = 1.0f;
  struct Row {
    int kindA, kindB;  // kBodyStatic: no body B
    const char* handler;  // "" none
    bool swapped;         // the handler gets B first
    bool flipped;         // the handler sees the normal negated
    int dents;
  };
  // Swap and flip are separate because the handler expects a fixed direction, not just a fixed
  // order. For car/traffic the vehicle comes first but the normal already points from car to
  // vehicle, so it stays. For traffic/car the order is right but the normal points the other way
  // and is negated. The loose handler instead gets the normal pointing away from the loose object.
  const Row rows[] = {
      {kBodyCar, kBodyStatic, "scenery", false, false, 1},
      {kBodyTraffic, kBodyStatic, "", false, false, 1},
      {kBodyTrailer, kBodyStatic, "", false, false, 1},
      {kBodyLoose, kBodyStatic, "loose", false, false, 1},
      {kBodyLoose, kBodyCar, "loose", false, false, 1},
      {kBodyCar, kBodyLoose, "loose", true, true, 1},
      {kBodyCar, kBodyTraffic, "cartraffic", true, false, 1},
      {kBodyTraffic, kBodyCar, "cartraffic", false, true, 1},
      {kBodyTraffic, kBodyTraffic, "traffictraffic", false, false, 1},
      {kBodyCar, kBodyCar, "carcar", false, false, 1},
      {kBodyCar, kBodyTrailer, "cartrailer", false, false, 1},
      {kBodyTrailer, kBodyCar, "cartrailer", true, true, 1},
      {kBodyTrailer, kBodyTraffic, "", false, false, 1},
      {kBodyTraffic, kBodyTrailer, "", false, false, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.kindA) + "/" + std::to_string(row.kindB));
    gCalls.clear();
    gDents = 0;
    RigidBody* a = BodyOfKind(row.kindA, 0);
    // A takes index 0 and B index 1, so rows with the same kind twice still involve two different
    // bodies and the order check means something.
    RigidBody* b = row.kindB == kBodyStatic ? nullptr : BodyOfKind(row.kindB, 1);
    CrashContact c = Contact(a, b, 3.0f);
    OnContact(c);
    EXPECT_EQ(gDents, row.dents);
    // An empty name marks a pair without a handler; the dent count above has already been checked
    // for it.
    if (row.handler[0] == '\0') {
      EXPECT_TRUE(gCalls.empty());
      continue;
    }
    // ASSERT rather than EXPECT, because the lines below index the first call and would read past
    // an empty vector.
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].handler, row.handler);
    EXPECT_EQ(gCalls[0].first, row.swapped ? b : a);
    EXPECT_EQ(gCalls[0].second, row.swapped ? a : b);
    EXPECT_EQ(gCalls[0].normal, row.flipped ? Triple(0, 0, -1) : Triple(0, 0, 1));
  }
  // A loose object met by a car is handled on a flipped copy: the contact stays.
  CrashContact c = Contact(&cars_[0]->Body, &loose_, 3.0f);
  OnContact(c);
  EXPECT_EQ(c.Normal, Triple(0, 0, 1));
}

TEST_F(CrashContactsTest, TrafficPairsNeverHitAreLeftAlone) {
  CrashHandlers = kFakes;
  // Both damage levels are still 0 here, so the first contact must do nothing, not even dent.
  // Raising one of the two levels is enough to let the same contact through.
  CrashContact c = Contact(&vehicles_[0]->Body, &vehicles_[1]->Body, 3.0f);
  OnContact(c);
  EXPECT_EQ(gDents, 0);
  EXPECT_TRUE(gCalls.empty());
  vehicles_[1]->DamageLevel = 0.5f;
  OnContact(c);
  EXPECT_EQ(gDents, 1);
}

// The guard drops contacts while the timer is at 0. A touch by a car without a siren gets through
// and sets the timer to 1; while the timer is above 0, even a contact with the world is handled
// and refreshes it, here from 0.4 to 1.
TEST_F(CrashContactsTest, TheContactGuard) {
  CrashHandlers = kFakes;
  struct Row {
    const char* name;
    float timer;
    // False passes a null body B, which makes the contact one with the world.
    bool partnerIsCar;
    bool partnerSiren;
    bool handled;
    float timerAfter;
  };
  const Row rows[] = {
      {"guarded against the world", 0.0f, false, false, false, 0.0f},
      {"guarded, a car without siren touches it", 0.0f, true, false, true, 1.0f},
      {"guarded, a siren car touches it", 0.0f, true, true, false, 0.0f},
      {"timer still running", 0.4f, false, false, true, 1.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // gDents is counted per row, so it has to go back to 0 here; the guard and timer are likewise
    // set afresh because a handled row leaves the timer at 1.
    gDents = 0;
    CarRecord& guarded = *cars_[0];
    guarded.Crash.ContactGuard = 1;
    guarded.Crash.ContactTimer = row.timer;
    // Written in every row, so the siren of one row does not leak into the next.
    cars_[1]->Status = row.partnerSiren ? kCarStatusSiren : 0u;
    CrashContact c = Contact(&guarded.Body, row.partnerIsCar ? &cars_[1]->Body : nullptr, 2.0f);
    OnContact(c);
    EXPECT_EQ(gDents, row.handled ? 1 : 0);
    EXPECT_FLOAT_EQ(guarded.Crash.ContactTimer, row.timerAfter);
  }
}

// The crash the race replays and announces: kind by what the car hit,
// strength in units per second, the body hit, where and when; the replay
// timer starts. A weaker contact while it runs keeps the strong crash.
TEST_F(CrashContactsTest, TheCrashHandlersRecordTheCrashForTheReplay) {
  struct Case {
    const char* name;
    int kindB;
    float s;
    // 1 is a wall, 2 another car, 3 a traffic vehicle or a trailer.
    int wantKind;  // 0: no crash recorded
    bool partner;
  } cases[] = {
      {"wall", kBodyStatic, 12.0f, 1, false},
      {"wall, a touch", kBodyStatic, 0.9f, 0, false},
      {"another car", kBodyCar, 16.0f, 2, true},
      {"another car, a touch", kBodyCar, 0.5f, 0, true},
      {"traffic", kBodyTraffic, 3.0f, 3, true},
      {"a trailer", kBodyTrailer, 2.0f, 3, true},
  };
  ReplayClock = 7.5f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the reset, the 12 m/s wall hit would still be on record when the 0.9 m/s touch
    // comes, and a weaker contact leaves a stronger crash in place.
    for (auto& car : cars_) car->Race = CarRaceFields{};
    RigidBody* b = c.kindB == kBodyStatic ? nullptr : BodyOfKind(c.kindB, 1);
    CrashContact contact = Contact(&cars_[0]->Body, b, c.s);
    // Given in metres; the record is expected in units, ten to the metre, so (1, 2, 3) becomes
    // (10, 20, 30). The strength scales the same way: 12 m/s is recorded as 120.
    contact.Point = Triple(1.0f, 2.0f, 3.0f);
    OnContact(contact);
    const CarRaceFields& r = cars_[0]->Race;
    EXPECT_EQ(r.CrashKind, c.wantKind);
    if (c.wantKind == 0) {
      // -1 means that no crash replay is pending, while 0 means that one has just begun.
      EXPECT_EQ(r.CrashReplayTimer, -1.0f);
      continue;
    }
    EXPECT_EQ(r.CrashReplayTimer, 0.0f);
    EXPECT_FLOAT_EQ(r.CrashStrength, c.s * 10.0f);
    EXPECT_EQ(r.CrashPartner, c.partner ? b : nullptr);
    EXPECT_EQ(r.CrashPosition, Triple(10.0f, 20.0f, 30.0f));
    EXPECT_EQ(r.CrashTime, 7.5f);
  }
  // Both cars of a car-car crash, each with the other as partner.
  EXPECT_EQ(cars_[1]->Race.CrashKind, 0) << "the trailer case left car 1 alone";
  // Clears the crashes of the loop above so that the values on car 1 can come just from the next
  // contact.
  for (auto& car : cars_) car->Race = CarRaceFields{};
  CrashContact hard = Contact(&cars_[0]->Body, &cars_[1]->Body, 20.0f);
  OnContact(hard);
  EXPECT_EQ(cars_[1]->Race.CrashKind, 2);
  EXPECT_EQ(cars_[1]->Race.CrashPartner, &cars_[0]->Body);
  // Scraping on along a wall 0.5 s later keeps the hard hit; a harder one
  // replaces it.
  cars_[0]->Race.CrashReplayTimer = 0.5f;
  ReplayClock = 8.0f;
  // 3 m/s gives 30, below the 200 on record, so kind, strength and timer must all stay. The next
  // contact gives 250 and takes over, with the timer back at 0 and the new clock value 8.
  CrashContact scrape = Contact(&cars_[0]->Body, nullptr, 3.0f);
  OnContact(scrape);
  EXPECT_EQ(cars_[0]->Race.CrashKind, 2);
  EXPECT_EQ(cars_[0]->Race.CrashStrength, 200.0f);
  EXPECT_EQ(cars_[0]->Race.CrashReplayTimer, 0.5f);
  CrashContact harder = Contact(&cars_[0]->Body, nullptr, 25.0f);
  OnContact(harder);
  EXPECT_EQ(cars_[0]->Race.CrashKind, 1);
  EXPECT_EQ(cars_[0]->Race.CrashStrength, 250.0f);
  EXPECT_EQ(cars_[0]->Race.CrashReplayTimer, 0.0f);
  EXPECT_EQ(cars_[0]->Race.CrashTime, 8.0f);
  // The clock is a global that TearDown does not touch, so the test puts it back itself.
  ReplayClock = 0.0f;
}

TEST_F(CrashContactsTest, AHardCarCarContactStartsBothHardContactTimers) {
  // With the fakes in place no real handler runs, so the timers must be set by the contact
  // callback itself.
  CrashHandlers = kFakes;
  // One speed on either side of the 7 m/s limit: 6.9 leaves both timers at 0, 7.1 sets both to 1.
  for (float s : {6.9f, 7.1f}) {
    cars_[0]->HardContactTimer = cars_[1]->HardContactTimer = 0;
    CrashContact c = Contact(&cars_[0]->Body, &cars_[1]->Body, s);
    OnContact(c);
    EXPECT_EQ(cars_[0]->HardContactTimer, s > 7.0f ? 1.0f : 0.0f) << s;
    EXPECT_EQ(cars_[1]->HardContactTimer, s > 7.0f ? 1.0f : 0.0f) << s;
  }
}

TEST_F(CrashContactsTest, ARestingCarMakesNoSoundButItsContactTimeGrows) {
  CarRecord& car = *cars_[0];
  car.Speed = 10.0f;
  for (int step = 1; step <= 5; ++step) {
    // 1 m/s counts as resting. Each pass adds 0.04 s, so five passes reach 0.2 s while the voices
    // and the crash sum stay untouched.
    CrashContact c = Contact(&car.Body, nullptr, 1.0f);
    OnContact(c);
    EXPECT_FLOAT_EQ(car.Crash.SceneryContactTime, 2.0f * 0.02f * static_cast<float>(step));
  }
  EXPECT_TRUE(gVoiceSlots.empty());
  EXPECT_EQ(car.Crash.SceneryCrashSum, 0.0f);
  // Starts away from 0, so that the 0 expected later proves a restart and not an untouched field.
  car.Race.ContactTimers[1] = 5.0f;
  car.Race.WallStrength = 0.0f;
  // A real hit: the loud sample above 16 m/s, the sum grows (the car is faster than 7 m/s).
  car.Crash.TimeSinceSceneryCrash = 5.0f;
  for (float s : {10.0f, 20.0f}) {
    CrashContact c = Contact(&car.Body, nullptr, s);
    OnContact(c);
  }
  EXPECT_EQ(gVoiceSlots, (std::vector<int>{CrashSamples.StoneLow, CrashSamples.StoneHigh}));
  // The two hits add their speeds: 10 + 20 = 30.
  EXPECT_FLOAT_EQ(car.Crash.SceneryCrashSum, 30.0f);
  EXPECT_EQ(car.Crash.TimeSinceSceneryCrash, 0.0f);
  // The race's wall clock and sum follow (the referee's clumsiness points).
  EXPECT_EQ(car.Race.ContactTimers[1], 0.0f);
  EXPECT_FLOAT_EQ(car.Race.WallStrength, 30.0f);
  // Wall and car contacts feed separate sums, so hitting scenery must leave this one at 0.
  EXPECT_EQ(car.Race.CarStrength, 0.0f);
}

TEST_F(CrashContactsTest, ACarHittingTrafficRaisesItsLevelStartsAChainAndReleasesTheTrailer) {
  CarRecord& car = *cars_[1];  // player slot 1
  car.Speed = 20.0f;
  // In metres. The vehicle later stores the car's position in units as its place of the hit, (10,
  // 20, 30).
  car.Body.Position = Triple(1, 2, 3);
  TrafficVehicle& v = *vehicles_[0];
  BallJoint hitch;
  hitch.Enabled = 1;
  // The vehicle refers to its trailer by index 0, so the joint has to sit in that entry for the
  // hit to find it.
  TrailerInstances[0].Hitch = &hitch;
  v.Trailer = 0;
  gVoiceResult = -1;  // every voice busy: the sound is lost, nothing else
  RaceClock = 12.0f;

  CrashContact first = Contact(&car.Body, &v.Body, 10.0f);  // t = 0.4
  OnContact(first);
  // The hit raises the level to 3t + 1. With t = 10 / 25 = 0.4 that is 2.2.
  EXPECT_FLOAT_EQ(v.DamageLevel, 3.0f * 0.4f + 1.0f);
  EXPECT_EQ(v.Culprit, 1);
  EXPECT_EQ(v.HitPosition, Triple(10, 20, 30));
  EXPECT_FLOAT_EQ(v.HitTime, 12.0f);
  EXPECT_EQ(v.Hit, 1);
  EXPECT_EQ(car.Crash.ChainTimer, 0.0f);
  EXPECT_EQ(car.Crash.ChainHits, 1);
  // In this test the points come to 100 per m/s of impact: the first hit gives 1000, the second at
  // 15 m/s adds 1500, for 2500 in total.
  EXPECT_EQ(car.Crash.ChainPoints, 1000);
  EXPECT_EQ(car.Crash.ChainFirstVehicle, 0);
  EXPECT_EQ(car.Crash.ChainMark, -1.0f);
  // At t = 0.4 the hitch still holds; the second contact, with t = 0.6, crosses the limit of 0.5.
  EXPECT_EQ(hitch.Enabled, 1);
  EXPECT_EQ(car.Crash.TrafficContacts, 1);
  EXPECT_EQ(TrafficTouched, 1);
  EXPECT_EQ(RaceEventFlags & kRaceEventPlayerHitTraffic, kRaceEventPlayerHitTraffic);
  EXPECT_FLOAT_EQ(car.Crash.VehicleCrashSum, 10.0f);
  EXPECT_EQ(car.Race.ContactTimers[0], 0.0f) << "the race's car-contact clock restarts";
  EXPECT_FLOAT_EQ(car.Race.CarStrength, 10.0f);
  // The sound is asked for once even though the starter reports no free voice; the counters
  // checked above moved regardless.
  EXPECT_EQ(gVoiceSlots.size(), 1u);

  CrashContact second = Contact(&car.Body, &v.Body, 15.0f);  // t = 0.6
  OnContact(second);
  EXPECT_EQ(car.Crash.ChainHits, 2);
  EXPECT_EQ(car.Crash.ChainPoints, 2500);
  EXPECT_EQ(hitch.Enabled, 0) << "above 0.5 the trailer comes loose";
}

TEST_F(CrashContactsTest, TrafficHitRules) {
  struct Row {
    const char* name;
    float strength;   // ExplosionStrength
    float replayDelay;
    bool siren;
    float s;
    float level;
    int chainHits;
    int touches;
  };
  // Level, chain and touch counter are decided separately. A weak contact still counts as a touch,
  // an armed replay delay stops the chain but not the damage, and a siren car still gets its chain
  // while its touch is left out.
  const Row rows[] = {
      {"weak contact", 25.0f, 0.0f, false, 4.0f, 0.0f, 0, 1},
      {"a delayed replay is armed: no chain", 25.0f, 1.0f, false, 10.0f, 2.2f, 0, 1},
      {"siren car is not counted", 25.0f, 0.0f, true, 10.0f, 2.2f, 1, 0},
      {"explosion strength tuned to 0: no hit", 0.0f, 0.0f, false, 10.0f, 0.0f, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    *cars_[0] = CarRecord{};
    CarRecord& car = *cars_[0];
    // The record was just wiped, so kind and owner must be set again, or the contact could neither
    // be recognised as a car nor traced back to it.
    car.Body.Kind = kBodyCar;
    car.Body.Owner = &car;
    car.Status = row.siren ? kCarStatusSiren : 0u;
    TrafficVehicle& v = *vehicles_[0];
    // The vehicle is shared by the rows, and a level left at 2.2 would hide a row that expects 0.
    v.DamageLevel = 0;
    TuningRaceValues.ExplosionStrength = row.strength;
    InstantReplayDelay = row.replayDelay;
    CrashContact c = Contact(&v.Body, &car.Body, row.s);  // from the vehicle's side: flipped
    OnContact(c);
    EXPECT_NEAR(v.DamageLevel, row.level, 1e-5f);
    EXPECT_EQ(car.Crash.ChainHits, row.chainHits);
    EXPECT_EQ(car.Crash.TrafficContacts, row.touches);
  }
}

TEST_F(CrashContactsTest, TrafficPassesItsCulpritOnAndSplitScreenSilencesIt) {
  TrafficVehicle& a = *vehicles_[0];
  TrafficVehicle& b = *vehicles_[1];
  a.DamageLevel = 1.0f;
  // The culprit is a car index into the global Cars array, not into the fixture's own cars, so the
  // chain is read from Cars[0] below.
  a.Culprit = 0;
  a.HitPosition = Triple(5, 5, 5);
  a.HitTime = 3.0f;
  // The culprit is the race car of slot 0, whose chain runs for 1 s.
  const CarCrashRecord savedCrash = Cars[0].Crash;
  // A running chain is what lets a follow-up crash between two vehicles count for the culprit,
  // here with one hit and 1000 points.
  Cars[0].Crash.ChainTimer = 1.0f;
  Cars[0].Crash.ChainHits = 0;
  Cars[0].Crash.ChainPoints = 0;
  CrashContact c = Contact(&a.Body, &b.Body, 10.0f);  // t = 0.4
  OnContact(c);
  EXPECT_FLOAT_EQ(b.DamageLevel, 1.2f);
  EXPECT_FLOAT_EQ(a.DamageLevel, 1.2f);
  EXPECT_EQ(b.Culprit, 0);
  EXPECT_EQ(b.HitPosition, a.HitPosition);
  EXPECT_EQ(b.HitTime, 3.0f);
  EXPECT_EQ(gVoiceSlots.size(), 1u);
  EXPECT_EQ(Cars[0].Crash.ChainHits, 1);
  EXPECT_EQ(Cars[0].Crash.ChainPoints, 1000);
  // Put back by hand, since the fixture does not save the global cars.
  Cars[0].Crash = savedCrash;
  SplitFakePCMode = 1;
  // The same contact again, now in split mode: the voice count must stay at the 1 from before.
  OnContact(c);
  EXPECT_EQ(gVoiceSlots.size(), 1u);
}

TEST_F(CrashContactsTest, HitCountMissionCountsEachPairOncePerCoolDown) {
  // The race type in which hits between cars are counted; SetUp uses 1.
  RaceType = 14;
  CameraCarIndex = 0;
  cars_[0]->Speed = cars_[1]->Speed = 5.0f;
  // The first contact counts and sets the cool-down to 1 s. No time passes before the second, so
  // the counters stay at 1.
  for (int i = 0; i < 2; ++i) {
    CrashContact c = Contact(&cars_[0]->Body, &cars_[1]->Body, 3.0f);
    OnContact(c);
  }
  // The index is the other car: car 0 counts its hits with car 1, and the other way round.
  EXPECT_EQ(cars_[0]->Crash.HitCounters[1], 1);
  EXPECT_EQ(cars_[1]->Crash.HitCounters[0], 1);
  EXPECT_EQ(cars_[0]->Crash.HitCooldowns[1], 1.0f);
  EXPECT_EQ(cars_[0]->Crash.HitThisFrame, 1);
  EXPECT_NE(cars_[0]->Status & kCarStatusTouchedCar, 0u);
  EXPECT_NE(RaceEventFlags & kRaceEventCarCarNoSiren, 0u);
  // Two crash sounds and one waypoint sound.
  EXPECT_EQ(std::count(gVoiceSlots.begin(), gVoiceSlots.end(), CrashSamples.Waypoint), 1);
}

// ClassifyCarHit: cars at positions (metres) facing along z (+1) or -z (-1)
// on a track running along +z.
TEST(CarHitClassification, WhoRanIntoWhom) {
  struct Row {
    const char* name;
    Triple posA, posB;
    float headingA, headingB;
    float lateralA, lateralB;
    Triple vA, vB;
    float speedA, speedB;
    // Expected: strengths A gets against B and B against A.
    float rearA, rearB, fromBehindA, fromBehindB, sideA, sideB;
  };
  // A swerve counts against the car that moves sideways, provided it is fast enough: at 20 it
  // scores, at 5 it does not. Head-on, the car driving against the track takes the strength alone.
  // Two cars in the same place have no direction between them and score nothing.
  const Row rows[] = {
      {"B runs into A's back", {0, 0, 5}, {0, 0, 0}, 1, 1, 0, 0, {0, 0, 10}, {0, 0, 20}, 10, 20,
       0, 4, 4, 0, 0, 0},
      {"A runs into B's back", {0, 0, 0}, {0, 0, 5}, 1, 1, 0, 0, {0, 0, 20}, {0, 0, 10}, 20, 10,
       4, 0, 0, 4, 0, 0},
      {"A swerves into B", {2, 0, 0}, {0, 0, 0}, 1, 1, 20, 0, {-5, 0, 20}, {0, 0, 20}, 20, 20,
       0, 0, 0, 0, 4, 0},
      {"A swerves into B too slowly", {2, 0, 0}, {0, 0, 0}, 1, 1, 20, 0, {-5, 0, 5}, {0, 0, 5}, 5, 5,
       0, 0, 0, 0, 0, 0},
      {"head-on, A against the track", {0, 0, 5}, {0, 0, 0}, -1, 1, 0, 0, {0, 0, -20}, {0, 0, 20}, 20, 20,
       4, 0, 0, 0, 0, 0},
      {"same place", {0, 0, 0}, {0, 0, 0}, 1, 1, 0, 0, {}, {}, 20, 20, 0, 0, 0, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto a = std::make_unique<CarRecord>();
    auto b = std::make_unique<CarRecord>();
    a->CarIndex = 0;
    b->CarIndex = 1;
    for (auto [car, pos, heading, lateral, speed] :
         {std::tuple{a.get(), row.posA, row.headingA, row.lateralA, row.speedA},
          std::tuple{b.get(), row.posB, row.headingB, row.lateralB, row.speedB}}) {
      car->Body.Position = pos;
      car->Body.Matrix = Matrix3::Identity();
      // Negating both the x and z diagonal entries turns the car half round about the vertical
      // axis; negating z alone would mirror it.
      car->Body.Matrix[0][0] = heading;
      car->Body.Matrix[2][2] = heading;
      car->Track.LateralOffset = lateral;
      car->Track.LineOrientation = Matrix3::Identity();
      car->Speed = speed;
    }
    // B's velocity goes in ahead of A's. The last argument is the strength that reappears as the
    // 4s in the table.
    ClassifyCarHit(*a, *b, row.vB, row.vA, 4.0f);
    EXPECT_FLOAT_EQ(a->HitCounters.RearStrength[1], row.rearA);
    EXPECT_FLOAT_EQ(b->HitCounters.RearStrength[0], row.rearB);
    EXPECT_FLOAT_EQ(a->HitCounters.FromBehindStrength[1], row.fromBehindA);
    EXPECT_FLOAT_EQ(b->HitCounters.FromBehindStrength[0], row.fromBehindB);
    EXPECT_FLOAT_EQ(a->HitCounters.SideStrength[1], row.sideA);
    EXPECT_FLOAT_EQ(b->HitCounters.SideStrength[0], row.sideB);
  }
}

}  // namespace

// The traffic-hit event belongs to the player of slot 1, whichever car index
// that player drives: a computer-driven car 1 raises nothing, the player's
// car 0 in slot 1 does.
TEST_F(CrashContactsTest, TheTrafficHitEventTakesThePlayerSlotFromTheSetUp) {
  // Car 0 now belongs to player slot 1 and car 1 to no player, the reverse of what the car indices
  // alone would suggest.
  RaceSetup.CarSlots[0] = 1;
  RaceSetup.CarSlots[1] = -1;
  TrafficVehicle& v = *vehicles_[0];
  gVoiceResult = -1;
  for (int i : {1, 0}) {
    SCOPED_TRACE(i);
    // Cleared per pass, so a flag raised by one car cannot pass for the other's.
    RaceEventFlags = 0;
    cars_[i]->Speed = 20.0f;
    CrashContact c = Contact(&cars_[i]->Body, &v.Body, 10.0f);
    OnContact(c);
    EXPECT_EQ(RaceEventFlags & kRaceEventPlayerHitTraffic, i == 0 ? kRaceEventPlayerHitTraffic : 0u);
  }
}
