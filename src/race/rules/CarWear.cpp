// The damage table and the wear model: engine heat, gearbox wear from
// shifting, tyre wear from distance, brake heat and wear, the rate limit of
// the damage channels and the overall damage.
#include "race/rules/CarWear.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "models/MoxModel.h"
#include "race/RaceSession.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "race/effects/RaceEffects.h"
#include "race/replay/InstantReplay.h"
#include "race/replay/ReplayRecorder.h"
#include "race/rules/Referee.h"
#include "race/sound/RaceSound.h"
#include "system/GameRandom.h"
#include "system/Log.h"
#include "system/TextTokenizer.h"
#include "vehicles/Cars.h"
#include "vehicles/DriveForces.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Two paths meet in the global DamageParams. The loaders fill a local table from defaults and
// text, convert the tyre distance once and then replace the global whole. UpdateCarWear reads it
// once per car and frame: wear steps add to the damage values inside CarRecord, LimitRates trims
// the rise against the values stored last frame, and the results become the overall figure, the
// effect strengths and the new stored values. That order matters, because brake fade reads last
// frame's effects and the limiter needs last frame's values. Crash damage written to the same
// fields between updates passes through the same limiter.
const char* const kDamageKeys[26] = {
    "DAM_TEMP_COOL",    "DAM_TEMP_HEAT",     "DAM_TEMP_GEAR",   "DAM_TEMP_VASKO",  "DAM_TEMP_MIN",
    "DAM_TEMP_MAX",     "DAM_TEMP_MOTOR",    "DAM_TIRE_DRIFT",  "DAM_TIRE_2WHEEL", "DAM_TIRE_DIST",
    "DAM_TIRE_TEMP",    "DAM_TIRE_GRIP",     "DAM_TIRE_SCHLUPF", "DAM_BRAKE_TEMP", "DAM_SHOCK_FACTOR",
    "DAM_SHOCK_OFFROAD", "DAM_CRASH_HULL",   "DAM_CRASH_BRAKE", "DAM_CRASH_CHASS", "DAM_CRASH_MOTOR",
    "DAM_CRASH_GEAR",   "DAM_CRASH_ANIM",    "DAM_GEAR_SCHALT", "DAM_HULL_STREAM", "DAM_BRAKE_HEAT",
    "DAM_BRAKE_COOL",
};

namespace {

using Member = float DamageParamTable::*;
// Entry i belongs to kDamageKeys[i]. ReadTable and DamageTableText pair the two arrays by index
// alone, so a key added or moved in one must be added or moved in the other, and the loops' 26
// must follow.
constexpr Member kMembers[26] = {
    &DamageParamTable::DAM_TEMP_COOL,     &DamageParamTable::DAM_TEMP_HEAT,    &DamageParamTable::DAM_TEMP_GEAR,
    &DamageParamTable::DAM_TEMP_VASKO,    &DamageParamTable::DAM_TEMP_MIN,     &DamageParamTable::DAM_TEMP_MAX,
    &DamageParamTable::DAM_TEMP_MOTOR,    &DamageParamTable::DAM_TIRE_DRIFT,   &DamageParamTable::DAM_TIRE_2WHEEL,
    &DamageParamTable::DAM_TIRE_DIST,     &DamageParamTable::DAM_TIRE_TEMP,    &DamageParamTable::DAM_TIRE_GRIP,
    &DamageParamTable::DAM_TIRE_SCHLUPF,  &DamageParamTable::DAM_BRAKE_TEMP,   &DamageParamTable::DAM_SHOCK_FACTOR,
    &DamageParamTable::DAM_SHOCK_OFFROAD, &DamageParamTable::DAM_CRASH_HULL,   &DamageParamTable::DAM_CRASH_BRAKE,
    &DamageParamTable::DAM_CRASH_CHASS,   &DamageParamTable::DAM_CRASH_MOTOR,  &DamageParamTable::DAM_CRASH_GEAR,
    &DamageParamTable::DAM_CRASH_ANIM,    &DamageParamTable::DAM_GEAR_SCHALT,  &DamageParamTable::DAM_HULL_STREAM,
    &DamageParamTable::DAM_BRAKE_HEAT,    &DamageParamTable::DAM_BRAKE_COOL,
};

constexpr float kDefaultTyreDistance = 300.0f;  // metres per 0.1 wear

// A value field as a finite decimal number; anything else counts as missing.
bool FieldNumber(const char* field, float& out) {
  char* end = nullptr;
  const float v = std::strtof(field, &end);
  // No digits leave end at field, and an overflowing number such as 1e999 comes back infinite;
  // both are refused with out untouched. Text after the number is ignored, so "600m" reads as 600.
  if (end == field || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// The defaults with the tyre distance still in metres, as the file holds it.
DamageParamTable RawDefaults() {
  DamageParamTable t;
  t.DAM_TIRE_DIST = kDefaultTyreDistance;
  return t;
}

// The file's metres per 0.1 wear become wear per metre; a distance that
// cannot divide falls back to the default distance.
void FinishTable(DamageParamTable& t) {
  float metres = t.DAM_TIRE_DIST;
  // The negated test also catches NaN, which fails every comparison. With 300 metres the result is
  // 0.1 / 300, about 0.00033 wear per metre; 600 halves the wear.
  if (!(metres > 0.0f) || !std::isfinite(metres)) metres = kDefaultTyreDistance;
  t.DAM_TIRE_DIST = 0.1f / metres;
}

// Overwrites only the members whose keys appear with a usable number. Unknown keys are skipped, a
// bad value keeps what t already held, and the last of several usable duplicates wins. The tyre
// distance stays in metres here, so FinishTable must run afterwards, exactly once.
void ReadTable(TextTokenizer& text, DamageParamTable& t) {
  // Every quote goes before the fields are split, so that a quoted key and
  // value ("DAM_TIRE_DIST 600") read as two fields.
  RemoveQuotes(text.Text);
  while (NextTextLine(text)) {
    if (!NextTextField(text)) break;
    int key = -1;
    for (int i = 0; i < 26; ++i)
      if (std::strcmp(text.FieldBuffer, kDamageKeys[i]) == 0) {
        key = i;
        break;
      }
    if (key < 0) continue;
    float v = 0;
    if (NextTextField(text) && FieldNumber(text.FieldBuffer, v)) t.*kMembers[key] = v;
  }
}

float EffectStrength(float value) {
  if (value < 50.0f) return 0.0f;
  const float e = std::clamp((value - 50.0f) * 0.02f, 0.0f, 1.0f);
  return e * e;
}

// The ratios are stored one slot up, so gear -1 reads slot 0 and gear 1 reads slot 2. A gear
// outside the table gives 0, which callers must not divide by.
float Ratio(const CarRecord& car, int gear) {
  const int index = gear + 1;
  if (index < 0 || index > kMaxForwardGears + 1) return 0.0f;
  return car.GearRatios[index];
}

bool IsOut(const CarRecord& car) { return car.Race.OutOfRace != 0 || car.Ai.Eliminated != 0; }

// The drive model's wheel-slip speed (m/s): how far the rims run ahead of
// or behind the ground, averaged over the four wheels. A wheel in the air
// turns with the rim, so it slips nothing.
float WheelSlipSpeed(const CarRecord& car) {
  float sum = 0.0f;
  for (int i = 0; i < 4; ++i) {
    const float rim = car.Wheels[i].Radius * car.Wheels[i].SpinRate;
    sum += std::fabs(rim - car.Drive.LongitudinalSpeed[i]);
  }
  const float s = sum * 0.25f;
  return std::isfinite(s) ? s : 0.0f;
}

// Engine heat from the boost and the revs, cooling from the air.
void UpdateEngineHeat(CarRecord& car, float dt, float throttleLimit) {
  const DamageParamTable& p = DamageParams;
  float heat = car.Ai.EngineHeat;
  const float revs = car.MaxRpm > 0.0f ? car.Rpm / car.MaxRpm : 0.0f;
  if (car.BoostLatch) heat += p.DAM_TEMP_VASKO * p.DAM_TEMP_HEAT * dt;
  // Revs add no heat during the first ten seconds of the race clock.
  if (car.Throttle > throttleLimit && RaceClock > 10.0f) heat += revs * p.DAM_TEMP_HEAT * dt;
  const float s = WheelSlipSpeed(car);
  // Slip reduces the cooling and, once it exceeds the speed, turns it into heating: at a
  // standstill with 6 m/s of slip the factor is 1 - 6 / 3 = -1. The floor of 3 keeps the division
  // finite for a standing car.
  heat -= (1.0f - s / std::max(car.Speed, 3.0f)) * p.DAM_TEMP_COOL * dt;
  if (!std::isfinite(heat)) heat = 0.0f;
  // This clamp also bounds the heat UpdateGearbox added just before, so the gearbox step has to
  // come first.
  car.Ai.EngineHeat = std::clamp(heat, 0.0f, 1.0f);
}

// Steps 1 and 2: the wrong gear, the gearbox wear of shifting late and the
// shift quality the drive model reads.
void UpdateGearbox(CarRecord& car, float dt) {
  const DamageParamTable& p = DamageParams;
  CarWear& w = car.Wear;
  w.WrongGear = 0;
  const int g = car.Gear;
  const int n = car.GearCount;
  // These values stand for neutral and reverse and give a shift quality of 1.1 / 2 - 0.5 = 0.05.
  float a = 1.1f, b = 1.0f;
  if (g >= 1) {
    // In the top gear there is no next one: both sides use this gear.
    const int next = g < n ? g + 1 : g;
    const float rg = Ratio(car, g), rn = Ratio(car, next);
    const float r = rg > 0.0f ? car.Rpm * rn / rg : car.Rpm;
    // a is the pull the next gear would give at the revs it would turn at this road speed, b the
    // pull of the current gear. a above b means the driver should already have shifted up. In the
    // top gear both are equal, so the wrong-gear branch is not entered.
    a = CarEngineTorque(car, r, 1.0f) * rn;
    b = CarEngineTorque(car, car.Rpm, 1.0f) * rg;
    const float revs = car.MaxRpm > 0.0f ? car.Rpm / car.MaxRpm : 0.0f;
    if (a > b && a > 1.0f) {
      w.WrongGear = 1;
      if (revs > 0.9f && RaceClock > 10.0f) car.Ai.EngineHeat += p.DAM_TEMP_GEAR * p.DAM_TEMP_HEAT * dt * revs;
      // The integer division is intended: g / n is 0 below the top gear and 1 in it, so the factor
      // is 1 or 0, not a fraction.
      const float belowTop = n > 0 ? static_cast<float>(1 - g / n) : 0.0f;
      DamageValue(car, kChannelGearbox) += ((a - b) / a + 1.0f) * revs * belowTop * p.DAM_GEAR_SCHALT * dt;
    }
  }
  // With a = 1000 and b = 800 the quality is 1000 / 801 - 0.5, about 0.75. The added 1 avoids
  // dividing by zero when the current gear gives no torque.
  const float q = a / (b + 1.0f) - 0.5f;
  w.ShiftQuality = std::isfinite(q) ? std::clamp(q, 0.0f, 1.0f) : 0.0f;
}

void UpdateTyres(CarRecord& car) {
  CarWear& w = car.Wear;
  const Triple step = car.Position - car.PreviousPosition;
  // The factor 0.1 turns the position step into the metres that DAM_TIRE_DIST is expressed in.
  const float d = step.Length() * 0.1f;
  if (d > 0.0f && std::isfinite(d)) {
    for (int i = 0; i < 4; ++i)
      if (car.Status & (1u << i)) w.Tyres[i] += DamageParams.DAM_TIRE_DIST * d;
  }
  float largest = 0.0f;
  int burst = 0;
  for (int i = 0; i < 4; ++i) {
    // Burst latches the event, so the puff and sound come once although the wear stays at 100.
    if (w.Tyres[i] >= 100.0f && !w.Burst[i]) BurstTyre(i, car);
    w.Tyres[i] = std::min(w.Tyres[i], 100.0f);
    largest = std::max(largest, w.Tyres[i]);
    burst += w.Burst[i] ? 1 : 0;
  }
  // Until all four tyres have burst the largest wear is reported as 99. A value of 100 would zero
  // the tyre factor in OverallDamage and make one burst tyre a total loss; 99 alone gives an
  // overall damage of 53.
  if (largest == 100.0f && burst < 4) largest = 99.0f;
  w.LargestTyre = largest;
  w.TyreEffect = EffectStrength(largest);
}

void UpdateBrakes(CarRecord& car, float dt) {
  const DamageParamTable& p = DamageParams;
  CarWear& w = car.Wear;
  // v is 1 at a speed of 27.8. Heating below grows with v, cooling with its square.
  const float v = car.Speed * 0.03597122f;
  float force = 0.0f;
  for (int i = 0; i < 4; ++i)
    if (car.Wheels[i].Radius > 0.0f) force += car.Wheels[i].BrakeTorque / car.Wheels[i].Radius;
  const float weight = car.Mass * 9.81f;
  const float f = weight > 0.0f ? force / weight : 0.0f;
  float t = w.BrakeTemperature;
  // Worn or overheated brakes also heat less. Both inputs are last frame's values, since
  // BrakeOverheat is renewed below and Effect only after this call.
  const float fade = std::min(1.0f, std::sqrt(std::max((1.0f - w.Effect[kChannelBrakes]) * (1.0f - w.BrakeOverheat), 0.0f)));
  t += p.DAM_BRAKE_HEAT * dt * fade * f * car.Brake * v;
  if (car.Speed > 1.0f && t > 0.0f) {
    const float s = WheelSlipSpeed(car);
    // Slip weakens the cooling: locked wheels, where slip equals speed, halve it.
    t -= (1.0f - (s / car.Speed) * 0.5f) * p.DAM_BRAKE_COOL * dt * v * v * 0.75f;
  }
  if (!std::isfinite(t)) t = 0.0f;
  w.BrakeTemperature = std::clamp(t, 0.0f, 100.0f);
  // Overheating starts at 90, and 95 gives 0.25. The temperature stops at 100, so the value stays
  // at or below 0.5.
  w.BrakeOverheat = std::clamp((w.BrakeTemperature - 90.0f) * 0.05f, 0.0f, 1.0f);
  float& brakes = DamageValue(car, kChannelBrakes);
  brakes = std::min(brakes + p.DAM_BRAKE_TEMP * w.BrakeOverheat * dt, 100.0f);
  float& chassis = DamageValue(car, kChannelChassis);
  chassis = std::min(chassis, 100.0f);
  float& body = DamageValue(car, kChannelBody);
  body = std::min(body, 100.0f);
}

// Step 8: no channel rises by more than 30 within five 0.1 s slots; a jump
// of more than 20 asks the instant replay to look back at it.
void LimitRates(CarRecord& car, float dt) {
  CarWear& w = car.Wear;
  for (int c = 0; c < kDamageChannelCount; ++c) {
    DamageChannel& ch = w.Channels[c];
    float& value = DamageValue(car, c);
    if (value - ch.Previous > 20.0f && !(car.Status & kCarStatusFinished))
      MarkInstantReplay(0, 2, ReplayClock - 3.0f, 3.0f);
    ch.SlotTimer += dt;
    // Slots[4] collects the current slot. Each 0.1 s passed drops the oldest one, and a long frame
    // shifts several times.
    while (ch.SlotTimer > 0.0f) {
      for (int k = 0; k < 4; ++k) ch.Slots[k] = ch.Slots[k + 1];
      ch.Slots[4] = 0.0f;
      ch.SlotTimer -= 0.1f;
    }
    float used = 0.0f;
    for (float s : ch.Slots) used += s;
    const float allowed = 30.0f - used;
    // If Previous is 40, the slots hold 12 and the value has reached 65, only 18 is allowed and
    // the value becomes 58. The excess is discarded, not carried over.
    if (value - ch.Previous > allowed) value = ch.Previous + allowed;
    ch.Slots[4] += value - ch.Previous;
  }
}

// Alternates random running and cut-out phases, with StutterOff above zero during a cut-out.
// Rising engine damage shortens the first and lengthens the second: at effect 0.25 running lasts
// 0.1 to about 1.6 s and cut-outs up to 0.35 s; at effect 1 it is up to 0.3 s against 1.09 s.
void UpdateStutter(CarRecord& car, float dt) {
  CarWear& w = car.Wear;
  const float e = w.Effect[kChannelEngine];
  if (e <= 0.0f) {
    w.StutterOff = 0.0f;
    w.StutterOn = 1.0f;
    return;
  }
  if (w.StutterOff > 0.0f) {
    w.StutterOff -= dt;
    if (w.StutterOff <= 0.0f)
      w.StutterOn = static_cast<float>(GameRandom() % 100) * 0.01f * (1.0f - 0.9f * e) * 2.0f + 0.1f;
  } else {
    w.StutterOn -= dt;
    if (w.StutterOn <= 0.0f) w.StutterOff = static_cast<float>(GameRandom() % 100) * 0.01f * e + 0.1f;
  }
}

float PuffSize() { return ((static_cast<float>(GameRandom() % 1500) * 0.002f + 1.5f) * 2.5f + 0.8f) * 0.5f; }

void Puff(const Triple& at, const CarRecord& car, float size) {
  SpawnParticle(at.x, at.y, at.z, car.Velocity.x * 0.3f, 0.5f, car.Velocity.z * 0.3f, size, 2.0f, 1.5f, 0x303030u,
                kParticleSmoke);
}

}  // namespace

// Returns a reference into the car, so writing through it changes the damage itself. The gearbox
// channel lives in AnimDamage, and an index without its own case lands on the brakes.
float& DamageValue(CarRecord& car, int channel) {
  switch (channel) {
    case kChannelEngine: return car.Crash.EngineDamage;
    case kChannelGearbox: return car.Crash.AnimDamage;
    case kChannelChassis: return car.Crash.ChassisDamage;
    case kChannelBody: return car.Damage;
    default: return car.Crash.BrakeDamage;
  }
}

float DamageValue(const CarRecord& car, int channel) { return DamageValue(const_cast<CarRecord&>(car), channel); }

std::string DamageTableText(const DamageParamTable& table) {
  std::string text;
  char line[96];
  for (int i = 0; i < 26; ++i) {
    float v = table.*kMembers[i];
    // Undoes FinishTable's conversion, so the text holds metres again and can be loaded back.
    if (kMembers[i] == &DamageParamTable::DAM_TIRE_DIST) v = v > 0.0f ? 0.1f / v : kDefaultTyreDistance;
    std::snprintf(line, sizeof line, "%s, %g\r\n", kDamageKeys[i], static_cast<double>(v));
    text += line;
  }
  return text;
}

void LoadDamageParamsFromText(const char* text, std::size_t length) {
  // Each load starts from the defaults, so a key absent from the text does not keep its value from
  // the previous table.
  DamageParamTable t = RawDefaults();
  TextTokenizer tokenizer;
  if (text != nullptr && length > 0 && LoadTextFromMemory(tokenizer, text, length)) ReadTable(tokenizer, t);
  FinishTable(t);
  DamageParams = t;
}

void LoadDamageParams() {
  const char* name = RaceSetup.RealismLevel < 75 ? "damageSim.txt" : "damage.txt";
  DamageParamTable t = RawDefaults();
  TextTokenizer tokenizer;
  if (LoadTextFile(tokenizer, name))
    ReadTable(tokenizer, t);
  else
    LogText("damage table \"%s\" missing or unreadable: the defaults stay\n", name);
  FinishTable(t);
  DamageParams = t;
}

// The damage values lie outside car.Wear while the limiter's Previous values lie inside it, so
// both are reset together; otherwise the next update would compare unrelated values.
void ClearCarWear(CarRecord& car) {
  for (int c = 0; c < kDamageChannelCount; ++c) DamageValue(car, c) = 0.0f;
  car.TyreWear = 0.0f;
  car.Ai.EngineHeat = 0.0f;
  car.Wear = CarWear{};
}

float OverallDamage(const CarRecord& car) {
  const float engine = DamageValue(car, kChannelEngine);
  float p = 1.0f - engine * 0.01f;
  // The factor 0.0098 leaves 0.02 at full damage, so one ruined channel other than the engine does
  // not make the car a total loss: the sixth root of 0.02 is about 0.52, giving 47.
  for (int c = kChannelGearbox; c < kDamageChannelCount; ++c) p *= 1.0f - DamageValue(car, c) * 0.0098f;
  const float q = std::pow(std::max(p * (1.0f - car.Wear.LargestTyre * 0.01f), 0.0f), 1.0f / 6.0f);
  float overall = q == 1.0f ? 0.0f : std::floor((1.0f - q) * 100.0f);
  // The overall figure is never below the engine damage, and a dead engine alone means 100.
  overall = std::max(overall, engine);
  if (engine == 100.0f) overall = 100.0f;
  return overall;
}

// Blocks random gears as gearbox damage climbs. With five gears the thresholds are 75, 80, 85 and
// 90, and the last unbroken gear is kept. GearBlocked holds the count between frames, so a
// threshold already used does not break another gear.
void BreakGears(CarRecord& car) {
  const int n = std::clamp<int>(car.GearCount, 0, kMaxForwardGears);
  float& gearbox = DamageValue(car, kChannelGearbox);
  gearbox = std::min(gearbox, 100.0f);
  int broken = 0;
  for (int g = 1; g <= n; ++g) broken += car.GearBlocked[g] ? 1 : 0;
  // k + 1 < n leaves two unbroken gears, at most one of them the current
  // one, so each round ends with a broken gear.
  while (gearbox >= 100.0f - 5.0f * static_cast<float>(n - broken) && broken + 1 < n) {
    const int i = GameRandom() % n;
    if (!car.GearBlocked[i + 1] && i + 1 != car.Gear) {
      car.GearBlocked[i + 1] = 1;
      ++broken;
    }
  }
}

void UpdateCarWear(CarRecord& car) { UpdateCarWear(car, RaceFrameTime); }

void UpdateCarWear(CarRecord& car, float dt) {
  CarWear& w = car.Wear;
  if (!DamageOption) {
    // Without damage only the heat is simulated, and with a higher throttle threshold.
    UpdateEngineHeat(car, dt, 0.2f);
    return;
  }
  UpdateGearbox(car, dt);
  BreakGears(car);
  UpdateEngineHeat(car, dt, 0.1f);

  // Engine damage from heat.
  const DamageParamTable& p = DamageParams;
  const float heat = car.Ai.EngineHeat;
  // Heat harms the engine only once it spans 10 units of the table's range; with a range of 40
  // that is a heat of 0.25.
  if (!car.Race.OverheatExempt && (p.DAM_TEMP_MAX - p.DAM_TEMP_MIN) * heat >= 10.0f)
    DamageValue(car, kChannelEngine) += p.DAM_TEMP_MOTOR * dt * heat;

  UpdateTyres(car);
  UpdateBrakes(car, dt);
  const bool out = IsOut(car);
  // Runs before the engine check, so a hit from 60 to 110 is cut to 90 and does not end the race
  // in that frame.
  if (!out) LimitRates(car, dt);

  float& engine = DamageValue(car, kChannelEngine);
  if (engine >= 100.0f) {
    engine = 100.0f;
    DestroyCar(car, 0);  // not crashed: the engine gave up
    car.Status |= kCarStatusEliminated;
  }

  w.Overall = OverallDamage(car);
  for (int c = 0; c < kDamageChannelCount; ++c) {
    w.Channels[c].Previous = DamageValue(car, c);
    w.Effect[c] = EffectStrength(DamageValue(car, c));
  }

  const float lateral = car.Drive.LateralG;
  // Between -0.2 and 0.2 the last direction is kept, so it does not flicker around zero.
  if (lateral > 0.2f) w.PullDirection = -1.0f;
  if (lateral < -0.2f) w.PullDirection = 1.0f;

  UpdateStutter(car, dt);

  // IsOut is asked again because DestroyCar may have changed the answer. Smoke pauses for the
  // first two seconds after the car goes out.
  w.OutTime = IsOut(car) ? w.OutTime + dt : 0.0f;
  if (DamageValue(car, kChannelEngine) > 90.0f && (!IsOut(car) || w.OutTime > 2.0f)) EmitDamageSmoke(car);
}

void EmitDamageSmoke(CarRecord& car) {
  CarWear& w = car.Wear;
  w.SmokeTimer -= RaceFrameTime;
  if (w.SmokeTimer > 0.0f) return;
  const float engine = DamageValue(car, kChannelEngine);
  // More damage means shorter gaps: at 95 the draw runs from -0.1 to 0.3 s, and a result of zero
  // or less puffs again on the next call.
  w.SmokeTimer = (1.0f - engine * 0.01f) * 2.0f + static_cast<float>(GameRandom() % 1000) * 0.0004f - 0.2f;
  const float scale = engine * 0.005f + 0.2f;
  const int kind = car.Speed > 5.0f ? 1 : 16;
  bool any = false;
  if (const MoxModel* model = ModelAt(car.CarModel)) {
    for (const ModelLightPoint& lp : model->LightPoints) {
      if (lp.Kind != kind) continue;
      Puff(car.Position + car.Matrix * lp.Position(), car, PuffSize() * scale);
      any = true;
    }
  }
  // Without a model or a matching light point the smoke rises 5 units forward of the model's
  // minimum Z.
  if (!any) Puff(car.Position + car.Matrix.Forward() * (car.ModelMinZ + 5.0f), car, PuffSize() * scale);
}

void BurstTyre(int wheel, CarRecord& car) {
  if (wheel < 0 || wheel > 3) return;
  car.Wear.Burst[wheel] = 1;
  Triple at = car.Drive.ContactPoint[wheel];
  at.y += 5.0f;
  Puff(at, car, PuffSize());
  PlayTyreBurstSound(car.Position);
}
