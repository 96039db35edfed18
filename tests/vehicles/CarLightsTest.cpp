// The cars' light word, brake-light fades, indicator and siren phases, the
// flares of a car's light points, the exhaust flames and the arrow boards.
#include "models/MoxModel.h"
#include "race/effects/RaceEffects.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "system/GameRandom.h"
#include "vehicles/CarLights.h"
#include "vehicles/Cars.h"
#include "world/Tracks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kSlot = kMaxModels - 1;

class CarLightsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (CarRecord& c : Cars) c = CarRecord{};
    CarCount = 1;
    RaceFrameTime = 0.01f;
    RaceTime = 0.0f;
    ReplayMode = 0;
    ResetFlares();
    savedRandom_ = GetGameRandomState();
  }
  void TearDown() override {
    delete Models[kSlot];
    Models[kSlot] = nullptr;
    for (CarRecord& c : Cars) c = CarRecord{};
    CarCount = 0;
    Tracks.Zones.clear();
    GuidanceMode = 0;
    ArrowBoardsEnabled = 0;
    SetGameRandomState(savedRandom_);
  }
  // A model of `nodes` nodes; the light points go on the given nodes in order.
  static MoxModel& Model(int nodes, const std::vector<std::pair<int, ModelLightPoint>>& lights) {
    delete Models[kSlot];
    auto* m = new MoxModel;
    m->Nodes.resize(static_cast<std::size_t>(nodes));
    for (const auto& [node, lp] : lights) {
      const auto index = static_cast<std::int16_t>(m->LightPoints.size());
      m->LightPoints.push_back(lp);
      std::int16_t* link = &m->Nodes[static_cast<std::size_t>(node)].FirstLightPoint;
      while (*link >= 0) link = &m->LightPoints[static_cast<std::size_t>(*link)].Next;
      *link = index;
    }
    m->NodeCount = nodes;
    m->LightPointCount = static_cast<int>(m->LightPoints.size());
    Models[kSlot] = m;
    return *m;
  }
  static ModelLightPoint Light(int kind, float size, float phase, float duty, const Triple& p,
                               std::uint32_t colour = 0xFF204060u) {
    ModelLightPoint lp;
    lp.Kind = kind;
    lp.Size = size;
    lp.Phase = phase;
    lp.Duty = duty;
    lp.Colour = colour;
    lp.SetPosition(p);
    lp.Values[10] = 1.0f;  // shines forward
    lp.Values[0] = 1.0f;   // second axis: right
    return lp;
  }
  static std::vector<Flare> Queued(int list) {
    std::vector<Flare> out;
    for (int i = FlarePool.Head[list]; i >= 0; i = FlarePool.Entries[i].Next) out.push_back(FlarePool.Entries[i]);
    return out;
  }
  std::uint32_t savedRandom_ = 0;
};

TEST_F(CarLightsTest, LightBitsFollowTheControls) {
  struct Case {
    const char* what;
    std::uint8_t lightsOn;
    float fade;
    std::int16_t gear;
    std::uint16_t request;
    float clockBefore;  // the indicator clock before the frame (dt 0.01 is added)
    std::uint16_t flameBits;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {"all off", 0, 0.0f, 1, 0, 0.0f, 0, 0},
      {"lights on", 1, 0.0f, 1, 0, 0.0f, 0, kLightBitOn},
      {"brake at 0.49", 0, 0.49f, 1, 0, 0.0f, 0, 0},
      {"brake at 0.5", 0, 0.5f, 1, 0, 0.0f, 0, kLightBitBrake},
      {"reverse gear", 0, 0.0f, -1, 0, 0.0f, 0, kLightBitReverse},
      {"left, first half second", 0, 0.0f, 1, 1, 0.2f, 0, 0},
      {"left, second half second", 0, 0.0f, 1, 1, 0.6f, 0, kLightBitLeft},
      {"right, second half second", 0, 0.0f, 1, 2, 1.7f, 0, kLightBitRight},
      {"hazard blinks both", 0, 0.0f, 1, 3, 2.8f, 0, kLightBitLeft | kLightBitRight},
      {"hazard dark together", 0, 0.0f, 1, 3, 3.1f, 0, 0},
      {"flame bits kept", 1, 0.0f, 1, 0, 0.0f, 0xF840, 0xF840 | kLightBitOn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CarRecord& car = Cars[0];
    car = CarRecord{};
    car.LightsOn = c.lightsOn;
    car.BrakeLightFade = c.fade;
    car.Gear = c.gear;
    car.Drive.IndicatorRequest = c.request;
    car.IndicatorClock = c.clockBefore;
    car.LightState = static_cast<std::uint16_t>(c.flameBits | 0x20);  // bit 5 is always cleared
    UpdateCarLightState();
    EXPECT_EQ(car.LightState, c.expected);
  }
}

TEST_F(CarLightsTest, IndicatorClockStopsWithoutARequest) {
  CarRecord& car = Cars[0];
  car.Drive.IndicatorRequest = 1;
  for (int i = 0; i < 70; ++i) UpdateCarLightState();
  EXPECT_NEAR(car.IndicatorClock, 0.7f, 1e-4f);
  EXPECT_TRUE(car.LightState & kLightBitLeft);
  car.Drive.IndicatorRequest = 0;
  UpdateCarLightState();
  EXPECT_EQ(car.IndicatorClock, 0.0f);
  EXPECT_FALSE(car.LightState & kLightBitLeft);
}

TEST_F(CarLightsTest, BrakeLightsRampUpAndDown) {
  struct Case {
    const char* what;
    float brake;
    float hold;
    std::uint32_t status;
    std::uint8_t active;
    float start, dt, expected;
  };
  const Case cases[] = {
      {"brake pedal at 0.2", 0.2f, 0, 0, 1, 0.0f, 0.05f, 0.5f},
      {"brake pedal below 0.2 fades", 0.19f, 0, 0, 1, 1.0f, 0.05f, 0.75f},
      {"held by the rules", 0.0f, 0.5f, 0, 1, 0.0f, 0.05f, 0.5f},
      {"forced by the status bit", 0.0f, 0, kCarStatusBrakeLightsForced, 1, 0.0f, 0.05f, 0.5f},
      {"limited to 1", 1.0f, 0, 0, 1, 0.9f, 0.05f, 1.0f},
      {"limited to 0", 0.0f, 0, 0, 1, 0.1f, 0.05f, 0.0f},
      {"inactive car untouched", 1.0f, 0, 0, 0, 0.3f, 0.05f, 0.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CarRecord& car = Cars[0];
    car = CarRecord{};
    car.Brake = c.brake;
    car.HoldTime = c.hold;
    car.Status = c.status;
    car.Active = c.active;
    car.BrakeLightFade = c.start;
    RaceFrameTime = c.dt;
    UpdateBrakeLights();
    EXPECT_NEAR(car.BrakeLightFade, c.expected, 1e-5f);
  }
}

TEST_F(CarLightsTest, SirenFlashesTheHeadlightsBetweenThreeAndSixSeconds) {
  CarRecord& car = Cars[0];
  car.Status = kCarStatusSiren;
  car.Drive.IndicatorRequest = 3;
  car.SirenTime = 0.5f;
  car.LightsOn = 1;
  UpdateCarLightState();
  EXPECT_EQ(car.Drive.IndicatorRequest, 0) << "no indicator in the first second";
  EXPECT_EQ(car.LightsOn, 0);
  car.SirenTime = 2.0f;
  UpdateCarLightState();
  EXPECT_EQ(car.Drive.IndicatorRequest, 1) << "forced to left after the first second";

  // From 3 s: a fixed random state gives a known pulse pattern.
  SetGameRandomState(1234);
  car.SirenTime = 3.5f;
  car.HeadlightFlashTimer = 0.0f;
  RaceFrameTime = 0.05f;
  std::uint32_t state = 1234;
  float timer = 0.0f;
  int onFrames = 0, offFrames = 0;
  for (int frame = 0; frame < 40; ++frame) {
    // The reference of one frame.
    if (timer > -0.2f)
      timer -= 0.05f;
    else
      timer += 0.3f + static_cast<float>(RandomStep(state) & 255) / 510.0f;
    UpdateCarLightState();
    ASSERT_NEAR(car.HeadlightFlashTimer, timer, 1e-4f) << "frame " << frame;
    ASSERT_EQ(car.LightsOn != 0, timer > 0.0f) << "frame " << frame;
    (car.LightsOn ? onFrames : offFrames)++;
  }
  EXPECT_GT(onFrames, 0);
  EXPECT_GT(offFrames, 0);
  car.SirenTime = 6.5f;
  UpdateCarLightState();
  EXPECT_EQ(car.HeadlightFlashTimer, 0.0f);
  EXPECT_EQ(car.LightsOn, 0);
}

TEST_F(CarLightsTest, BeaconBlinkTable) {
  struct Case {
    float t, phase, duty;
    bool lit;
  };
  const Case cases[] = {
      {0.00f, 0, 0.25f, true},    // a quarter of each quarter second: 0 .. 1/16
      {0.06f, 0, 0.25f, true},
      {0.07f, 0, 0.25f, false},
      {0.26f, 0, 0.25f, true},
      {0.24f, 0, 0.25f, false},
      {0.30f, 0.5f, 0.5f, true},  // phase in periods: the cycle starts 0.25 s later
      {0.30f, 0, 0.5f, false},
      {5.00f, 0, 1.0f, true},      // a duty of 1 or more never goes dark
      {5.73f, 0, 3.0f, true},
      {1.00f, 0, 0.0f, false},     // a duty of 0 stays off (no NaN)
      {1.00f, 0, -1.0f, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BeaconLit(c.t, c.phase, c.duty), c.lit) << "t " << c.t << " phase " << c.phase << " duty " << c.duty;
}

TEST_F(CarLightsTest, FlaresComeFromTheLitLightPoints) {
  // Node 0 holds every kind; node 1 (broken off) holds one more headlight.
  MoxModel& m = Model(2, {{0, Light(kLightHeadlight, 3.0f, 6.0f, 0, Triple(1, 2, 3))},
                          {0, Light(kLightTail, 2.0f, 4.0f, 0, Triple(0, 1, -5))},
                          {0, Light(kLightTail, 0.0f, 4.0f, 0, Triple(0, 1, -6), 0xC8FF0000u)},
                          {0, Light(kLightReversing, 1.0f, 0, 0, Triple(0, 1, -5))},
                          {0, Light(kLightIndicatorLeft, 1.0f, 0, 0, Triple(-2, 1, -5))},
                          {0, Light(kLightIndicatorRight, 1.0f, 0, 0, Triple(2, 1, -5))},
                          {0, Light(kLightSteady, 1.0f, 0, 0, Triple(0, 9, 0))},
                          {0, Light(kLightExhaustFlame, 1.0f, 0, 0, Triple(0, 0, -7))},
                          {1, Light(kLightHeadlight, 3.0f, 6.0f, 0, Triple(-1, 2, 3))}});
  ModelLightPoint hidden = Light(kLightHeadlight, 9.0f, 9.0f, 0, Triple(5, 5, 5));
  hidden.Flags = kLightPointHidden;
  m.LightPoints.push_back(hidden);
  m.LightPoints[7].Next = static_cast<std::int16_t>(m.LightPoints.size() - 1);

  CarRecord& car = Cars[0];
  car.CarModel = kSlot;
  car.Position = Triple(100, 0, 200);
  SetMatrix3(car.Matrix, 0, 0, 1, 0, 1, 0, -1, 0, 0);  // turned: forward is world +x
  car.DamageParts.PartCount = 2;
  car.DamageParts.NodeStates[1].Flags = 1;  // node 1 broke off
  car.BrakeLightFade = 0.5f;
  car.LightState = kLightBitOn | kLightBitLeft;
  QueueCarLightFlares();

  const std::vector<Flare> flares = Queued(2);
  ASSERT_EQ(flares.size(), 4u) << "headlight, two tails, left indicator";
  EXPECT_TRUE(Queued(3).empty());
  // Headlight at position + M p = (100 + 3, 2, 200 - 1), size = its phase with the lights on.
  EXPECT_NEAR(flares[0].Position.x, 103.0f, 1e-5f);
  EXPECT_NEAR(flares[0].Position.y, 2.0f, 1e-5f);
  EXPECT_NEAR(flares[0].Position.z, 199.0f, 1e-5f);
  EXPECT_NEAR(flares[0].Direction.x, 1.0f, 1e-5f);
  EXPECT_EQ(flares[0].Size, 6.0f);
  EXPECT_EQ(flares[0].Owner, 0);
  // Tail: the size blends towards the phase value by the fade.
  EXPECT_NEAR(flares[1].Size, 3.0f, 1e-5f);
  // Tail of size 0: the phase value, only the alpha follows the fade.
  EXPECT_EQ(flares[2].Size, 4.0f);
  EXPECT_EQ(flares[2].Colour, 0x64FF0000u);
  EXPECT_NEAR(flares[3].Position.z, 200.0f + 2.0f, 1e-5f) << "left indicator";

  // Lights off, no brakes: the headlight takes its size and the size-0 tail is dark.
  ResetFlares();
  car.LightState = kLightBitReverse | kLightBitRight;
  car.BrakeLightFade = 0.0f;
  QueueCarLightFlares();
  const std::vector<Flare> off = Queued(2);
  ASSERT_EQ(off.size(), 4u) << "headlight, tail, reversing, right indicator";
  EXPECT_EQ(off[0].Size, 3.0f);
  EXPECT_EQ(off[1].Size, 2.0f);
}

TEST_F(CarLightsTest, NoModelNoFlaresAndBeaconPowerUntouched) {
  CarRecord& car = Cars[0];
  car.BeaconPower = 0.5f;
  car.Drive.BeaconsOn = 1;
  for (int model : {-1, kSlot}) {  // -1, and an empty slot
    car.CarModel = model;
    QueueCarLightFlares();
    EXPECT_TRUE(Queued(2).empty());
    EXPECT_EQ(car.BeaconPower, 0.5f);
    EXPECT_EQ(car.Drive.BeaconsOn, 1);
  }
}

TEST_F(CarLightsTest, BeaconsQueueOnListThreeAndDieWithTheirPower) {
  Model(1, {{0, Light(kLightBlinkingBeacon, 2.0f, 0.0f, 0.25f, Triple(0, 10, 0), 0x10FF0000u)},
            {0, Light(kLightRotatingBeacon, 2.0f, 90.0f, 0, Triple(0, 10, 1), 0x100000FFu)}});
  CarRecord& car = Cars[0];
  car.CarModel = kSlot;
  car.Drive.BeaconsOn = 1;
  car.Drive.BeaconMode = 1;
  car.BeaconPower = 1.0f;
  RaceTime = 0.0f;
  QueueCarLightFlares();
  std::vector<Flare> flares = Queued(3);
  ASSERT_EQ(flares.size(), 2u);
  EXPECT_EQ(flares[0].Colour, 0xFFFF0000u) << "alpha forced to 255";
  // Rotating: at T = 0 the start angle 90 degrees turns the direction onto the second axis.
  EXPECT_NEAR(flares[1].Direction.x, 1.0f, 1e-4f);
  EXPECT_NEAR(flares[1].Direction.z, 0.0f, 1e-4f);
  EXPECT_EQ(car.BeaconPower, 1.0f) << "a car with beacon light points keeps its power";

  // Blinking beacon dark at T = 0.1 (lit only 1/16 s of each 0.25 s).
  ResetFlares();
  RaceTime = 0.1f;
  QueueCarLightFlares();
  EXPECT_EQ(Queued(3).size(), 1u);

  // Above 70 damage the power runs down at 0.3 per second: gone after 3.4 s.
  car.Damage = 71.0f;
  RaceFrameTime = 0.1f;
  for (int i = 0; i < 33; ++i) QueueCarLightFlares();
  EXPECT_EQ(car.Drive.BeaconsOn, 1);
  for (int i = 0; i < 2; ++i) QueueCarLightFlares();
  EXPECT_EQ(car.Drive.BeaconsOn, 0);
  EXPECT_EQ(car.Drive.BeaconMode, 0);
  EXPECT_EQ(car.BeaconPower, 0.0f);
}

TEST_F(CarLightsTest, FlamesRiseFlickerAndFall) {
  CarRecord& car = Cars[0];
  car.FlameCount = 2;
  car.Flames[0].LightPoint = 0;
  car.Flames[1].LightPoint = 1;
  car.BoostLatch = 1;
  RaceFrameTime = 0.1f;
  SetGameRandomState(99);
  for (int i = 0; i < 4; ++i) UpdateExhaustFlames();
  EXPECT_NEAR(car.Flames[0].Values[kFlame], 0.8f, 1e-5f) << "rises at 2 per second";
  EXPECT_EQ(car.Flames[0].Values[kFlameTarget], 1.0f);
  EXPECT_EQ(car.LightState >> kLightFlameShift, 25u) << "floor(0.8 x 31 + 0.5)";
  UpdateExhaustFlames();
  EXPECT_EQ(car.Flames[0].Values[kFlame], 1.0f);
  const float flicker = car.Flames[0].Values[kFlameTarget];
  EXPECT_GE(flicker, 0.75f);
  EXPECT_LE(flicker, 0.875f);
  EXPECT_EQ(car.LightState >> kLightFlameShift, 31u);
  // The boost ends: down at 4 per second to 0, and it stays there.
  car.BoostLatch = 0;
  for (int i = 0; i < 3; ++i) UpdateExhaustFlames();
  EXPECT_EQ(car.Flames[0].Values[kFlame], 0.0f);
  EXPECT_EQ(car.Flames[0].Values[kFlameTarget], 0.0f);
  UpdateExhaustFlames();
  EXPECT_EQ(car.Flames[0].Values[kFlame], 0.0f);
  EXPECT_EQ(car.LightState >> kLightFlameShift, 0u);
}

TEST_F(CarLightsTest, GearChangeBursts) {
  struct Case {
    const char* what;
    float rpm, maxRpm;
    float expectedTarget;
  };
  const Case cases[] = {
      {"at full revs", 6000, 6000, 1.0f},
      {"at three quarters", 4500, 6000, 0.75f},
      {"at half the revs", 3000, 6000, 0.5f},
      {"below half the revs: no burst", 2999, 6000, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CarRecord& car = Cars[0];
    car = CarRecord{};
    car.FlameCount = 1;
    car.Flames[0].LightPoint = 0;
    car.Rpm = c.rpm;
    car.MaxRpm = c.maxRpm;
    car.Drive.ShiftDelay = 0.3f;
    RaceFrameTime = 0.0f;
    UpdateExhaustFlames();
    EXPECT_NEAR(car.Flames[0].Values[kBurstTarget], c.expectedTarget, 1e-6f);
    // One change, one burst: the latch holds while the shift time runs.
    car.Flames[0].Values[kBurstTarget] = 0.0f;
    UpdateExhaustFlames();
    EXPECT_EQ(car.Flames[0].Values[kBurstTarget], 0.0f);
  }
  // The burst rises at 8 per second, then falls at 16 per second.
  CarRecord& car = Cars[0];
  car = CarRecord{};
  car.FlameCount = 1;
  car.Flames[0].Values[kBurstTarget] = 1.0f;
  RaceFrameTime = 0.0625f;
  UpdateExhaustFlames();
  EXPECT_NEAR(car.Flames[0].Values[kBurst], 0.5f, 1e-6f);
  EXPECT_EQ((car.LightState >> kLightBurstShift) & 31u, 16u);
  UpdateExhaustFlames();
  EXPECT_EQ(car.Flames[0].Values[kBurst], 1.0f);
  EXPECT_EQ(car.Flames[0].Values[kBurstTarget], 0.0f);
  UpdateExhaustFlames();
  EXPECT_NEAR(car.Flames[0].Values[kBurst], 0.0f, 1e-6f);
  // Only the first emitter reaches the light word.
  car.FlameCount = 2;
  car.Flames[0] = FlameEmitter{};
  car.Flames[1].Values[kBurst] = 0.0f;
  car.Flames[1].Values[kBurstTarget] = 1.0f;
  UpdateExhaustFlames();
  EXPECT_GT(car.Flames[1].Values[kBurst], 0.0f);
  EXPECT_EQ(car.LightState & 0xffc0u, 0u);
}

TEST_F(CarLightsTest, ArrowBoardsRunWhileTriggered) {
  GuidanceMode = 2;
  ArrowBoardsEnabled = 1;
  Tracks.Zones.assign(1, TrackZone{});
  TrackZone& zone = Tracks.Zones[0];
  RaceFrameTime = 0.1f;
  // Car 1's nibble: triggered every frame keeps phase -1.
  for (int i = 0; i < 3; ++i) {
    zone.State |= 4u << 4;
    UpdateTrackZoneStates();
    EXPECT_EQ(zone.Phases[1], -1.0f);
    EXPECT_EQ((zone.State >> 4) & 15u, 8u | 2u) << "running, restart pending";
  }
  EXPECT_NEAR(zone.RunTimes[1], 0.3f, 1e-5f);
  // The first frame without the trigger starts the phase.
  UpdateTrackZoneStates();
  EXPECT_NEAR(zone.Phases[1], 0.4f - 0.99f - std::floor(0.41f), 1e-5f);
  EXPECT_EQ((zone.State >> 4) & 15u, 8u);
  // Near: the fade rises at 2 per second.
  zone.State |= 1u << 4;
  UpdateTrackZoneStates();
  EXPECT_NEAR(zone.Fades[1], 0.2f, 1e-5f);
  EXPECT_EQ((zone.State >> 4) & 1u, 0u) << "near is cleared each frame";
  // Running out: once the phase reaches 1 the board stops.
  for (int i = 0; i < 30 && ((zone.State >> 4) & 8u); ++i) UpdateTrackZoneStates();
  EXPECT_EQ((zone.State >> 4) & 15u, 0u);
  EXPECT_EQ(zone.Phases[1], -1.0f);
  EXPECT_EQ(zone.Fades[1], 0.0f);
  // Not in use: a running board is reset whole.
  zone.State = 8u << 12;
  zone.Fades[3] = 0.5f;
  GuidanceMode = 1;
  UpdateTrackZoneStates();
  EXPECT_EQ(zone.State, 0u);
  EXPECT_EQ(zone.Fades[3], 0.0f);
}

}  // namespace
