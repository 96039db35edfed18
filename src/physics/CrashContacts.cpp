/*
 * Turns solved contacts into dents, crash statistics, race notes and sounds. OnContact sorts a
 * pair by body kind, may drop it, then runs the dents and at most one crash handler through the
 * CrashHandlers table. The handlers recover the game object behind each body and weigh the hit by
 * ImpactSpeed against fixed or tuned thresholds. A hard hit on traffic marks the vehicle with a
 * culprit car, whose crash record then collects the hits and points of the chain. Contacts arrive
 * in metres; what goes on to the damage and replay code is multiplied by 10 into units.
 */
#include "physics/CrashContacts.h"

#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "physics/LooseObjects.h"
#include "race/state/CrashSamples.h"
#include "race/state/RaceLinks.h"
#include "race/state/RaceState.h"
#include "sound/SoundSys.h"
#include "system/Config.h"
#include "system/GameRandom.h"
#include "vehicles/CarTuning.h"
#include "vehicles/Cars.h"
#include "vehicles/DamageParts.h"
#include "vehicles/ModelDents.h"
#include "vehicles/Trailers.h"
#include "world/Traffic.h"

#include <algorithm>
#include <cmath>

int (*CrashVoiceStarter)(int slot, int flags, int kind) = StartVoice;

namespace {

// Either of these status bits is enough to keep a car from taking contact damage in ContactDents.
constexpr std::uint32_t kNoContactDamage = 0x1000u | 0x40000u;

// Kind decides the cast and nothing else checks it, so Owner has to match Kind. A null body or
// another kind gives null, which lets callers pass either side of a contact untested. The three
// lookups below work the same way.
CarRecord* CarOf(RigidBody* body) {
  return body != nullptr && body->Kind == kBodyCar ? static_cast<CarRecord*>(body->Owner) : nullptr;
}
TrafficVehicle* TrafficOf(RigidBody* body) {
  return body != nullptr && body->Kind == kBodyTraffic ? static_cast<TrafficVehicle*>(body->Owner) : nullptr;
}
TrailerInstance* TrailerOf(RigidBody* body) {
  return body != nullptr && body->Kind == kBodyTrailer ? static_cast<TrailerInstance*>(body->Owner) : nullptr;
}
LooseObject* LooseOf(RigidBody* body) {
  return body != nullptr && body->Kind == kBodyLoose ? static_cast<LooseObject*>(body->Owner) : nullptr;
}

bool SirenOn(const CarRecord& car) { return (car.Status & kCarStatusSiren) != 0; }

// A player slot's listener; none (-1) when the sound system has no such listener.
int ListenerOfSlot(int slot) {
  // Slot 0 becomes listener 1, so listener 0 is never returned here.
  if (slot < 0) return -1;
  const int listener = slot + 1;
  return listener >= 0 && listener < kListenerCount ? listener : -1;
}

// The crash sound rule: a positional voice at the contact point (metres) with
// radius 30 and volume factor x level; in split-screen fake-PC mode it goes to
// the listener of the named car's player.
int PlayCrashSound(int slot, const Triple& point, float volume, const CarRecord* listenerCar) {
  // A negative slot stands for no sample and a negative voice for a failed start; both leave
  // before any voice setting is touched.
  if (slot < 0) return -1;
  const int voice = CrashVoiceStarter(slot, 0, 2);
  if (voice < 0) return voice;
  if (SplitFakePCMode && listenerCar != nullptr) {
    const int listener = ListenerOfSlot(RacerPlayerSlot(listenerCar->CarIndex));
    if (listener >= 0) SetVoiceListener(voice, listener);
  }
  SetVoicePosition(voice, point.x, point.y, point.z);
  SetVoiceRadius(voice, 30.0f);
  SetVoiceVolume(voice, volume);
  return voice;
}

void CarCarSound(const CrashContact& contact, float speed, float cap, const CarRecord* listenerCar) {
  // One of three samples is picked at random. At 12 m/s the high set takes over, and the level is
  // then 12 / 30 = 0.4; a cap of 0.5 is reached at 15 m/s.
  const int k = (GameRandom() >> 4) % 3;
  const int slot = speed < 12.0f ? CrashSamples.CarCarLow[k] : CrashSamples.CarCarHigh[k];
  const float level = std::min(cap, speed / 30.0f);
  PlayCrashSound(slot, contact.Point, SampleVolumes.KollAutoAuto * GameVolumes.Effects * level, listenerCar);
}

// s / ExplosionStrength; a strength tuned to 0 counts no hit at all.
float HitRatio(float s) {
  const float strength = TuningRaceValues.ExplosionStrength;
  return strength > 0.0f ? s / strength : 0.0f;
}

// Step 2 of a car hitting a traffic vehicle: hit level, culprit, chain
// points, trailer release and the vehicle's own reaction. releasedTrailer is
// the trailer whose hitch comes loose at t > 0.5 (null: the vehicle's own).
void HitTrafficVehicle(TrafficVehicle& vehicle, CarRecord& car, float s, TrailerInstance* releasedTrailer) {
  const float t = HitRatio(s);
  // Written as a negated comparison so that a NaN ratio also leaves here. With a strength of 20, s
  // = 12 gives t = 0.6: damage level 2.8, 1200 points and a released hitch, but no call of
  // TrafficVehicleHit, which needs t above 1.
  if (!(t > 0.2f)) return;
  vehicle.DamageLevel = 3.0f * t + 1.0f;
  vehicle.Culprit = car.CarIndex;
  vehicle.HitPosition = car.Body.Position * 10.0f;
  vehicle.HitTime = RaceClock;
  vehicle.Hit = 1;
  CarCrashRecord& crash = car.Crash;
  const auto points = static_cast<std::int32_t>(std::floor(s * 100.0f));
  // A negative ChainTimer means that no chain is running. A new one starts only while
  // InstantReplayDelay is not above 0, whereas a running chain is extended either way. Position
  // and time are copied from the vehicle, so its hit fields have to be set first.
  if (crash.ChainTimer < 0.0f) {
    if (!(InstantReplayDelay > 0.0f)) {
      crash.ChainTimer = 0.0f;
      crash.ChainHits = 1;
      crash.ChainPoints = points;
      crash.ChainFirstVehicle = vehicle.Index;
      crash.ChainPosition = vehicle.HitPosition;
      crash.ChainTime = vehicle.HitTime;
      crash.ChainMark = -1.0f;
    }
  } else {
    crash.ChainHits += 1;
    crash.ChainPoints += points;
  }
  if (t > 0.5f) {
    TrailerInstance* trailer = releasedTrailer;
    // Without a trailer from the caller the vehicle's own index is used, and the range check keeps
    // a vehicle without one from reaching outside TrailerInstances.
    if (trailer == nullptr && vehicle.Trailer >= 0 && vehicle.Trailer < kMaxTrailers)
      trailer = &TrailerInstances[vehicle.Trailer];
    if (trailer != nullptr && trailer->Hitch != nullptr) trailer->Hitch->Enabled = 0;
  }
  if (t > 1.0f) TrafficVehicleHit(vehicle, s);
}

// The race's contact clocks (0 cars and vehicles, 1 walls and scenery) and
// strength sums, which the referee turns into its clumsiness points and the
// stunt events read: the clock restarts, and a hit at speed adds its impact.
void NoteRaceContact(CarRecord& car, int which, float s) {
  car.Race.ContactTimers[which] = 0.0f;
  if (car.Speed > 7.0f) (which == 0 ? car.Race.CarStrength : car.Race.WallStrength) += s;
}

// The crash the race may replay and announce: its kind (1 scenery, 2 another
// car, 3 a traffic vehicle or trailer), its strength (the impact speed in
// units per second), the body hit, where (units) and when (replay clock),
// and the crash-replay timer started. While that timer runs a weaker contact
// (the car scraping on after the hit) leaves the crash as it was, so the
// strong hit is the one replayed.
void NoteCrash(CarRecord& car, int kind, float s, const RigidBody* partner, const Triple& point) {
  // Every crash is felt, the scraping after a hard hit too.
  RaceLinks.FeelCrash(car, std::fabs(s));
  CarRaceFields& r = car.Race;
  const float strength = std::fabs(s) * 10.0f;
  // With a timer running and a stored strength of 80, a contact at 5 m/s counts 50 and is dropped;
  // one of equal strength replaces the stored crash.
  if (r.CrashReplayTimer >= 0.0f && strength < r.CrashStrength) return;
  r.CrashKind = kind;
  r.CrashStrength = strength;
  r.CrashPartner = partner;
  r.CrashPosition = point * 10.0f;
  r.CrashTime = ReplayClock;
  r.CrashReplayTimer = 0.0f;
}

// Steps 3 and 4 of a car hitting a vehicle: crash sums, times and the sound.
void CarHitVehicleAftermath(const CrashContact& contact, CarRecord& car, float s, const RigidBody& partner) {
  if (s > 1.0f) {
    car.Crash.TimeSinceCrash = 0.0f;
    if (car.Speed > 7.0f) car.Crash.VehicleCrashSum += s;
    NoteRaceContact(car, 0, s);
    NoteCrash(car, 3, s, &partner, contact.Point);
  }
  // The sound goes by magnitude, the sums above by the signed speed. So s = 0.8 or s = -3 is heard
  // and resets TimeSinceCrash, but adds nothing to the sums and notes no crash.
  if (std::fabs(s) > 0.6f) {
    car.Crash.TimeSinceCrash = 0.0f;
    CarCarSound(contact, std::fabs(s), 1.0f, &car);
  }
}

// A car with its siren on leaves both the count and the global flag alone. Callers run this before
// testing the impact speed, so the lightest touch counts.
void CountTrafficTouch(CarRecord& car) {
  if (SirenOn(car)) return;
  car.Crash.TrafficContacts = static_cast<std::uint16_t>(car.Crash.TrafficContacts + 1);
  TrafficTouched = 1;
}

// k carries both the side's sign and the factor from metres to units: an impulse of 3000 on a mass
// of 1500 with k = 10 gives 20 units per second. A body without mass gets no velocity change
// instead of a division by zero. Normal and TangentialApproach are left for the caller to fill.
void BuildImpactSide(CrashImpact& impact, const CrashContact& contact, const RigidBody& body, float k) {
  impact.Offset = (contact.Point - body.Position) * 10.0f;
  impact.VelocityChange = body.Mass > 0.0f ? contact.Impulse * (k / body.Mass) : Triple();
}

}  // namespace

// The entries are matched to the struct by position. Several handlers share one signature, so a
// swapped pair would still compile and send contacts to the wrong code.
const CrashHandlerTable DefaultCrashHandlers = {
    CarSceneryCrash, CarCarCrash, TrafficTrafficCrash, CarTrafficCrash, LooseObjectContact, CarTrailerCrash,
    ContactDents,
};
CrashHandlerTable CrashHandlers = DefaultCrashHandlers;

// Only the part along the normal counts: a change of (4, 0, -5) with normal (0, 0, 1) gives 5.
// Flipping a contact negates both factors, so the result is the same before and after.
float ImpactSpeed(const CrashContact& contact) { return -contact.VelocityChange.Dot(contact.Normal); }

void FlipCrashContact(CrashContact& contact) {
  contact.Impulse = -contact.Impulse;
  contact.VelocityChange = -contact.VelocityChange;
  contact.Normal = -contact.Normal;
  contact.ApproachVelocity = -contact.ApproachVelocity;
}

void OnContact(CrashContact& contact) {
  RigidBody* a = contact.BodyA;
  RigidBody* b = contact.BodyB;
  if (a == nullptr) return;
  const int kindA = a->Kind;
  const int kindB = b != nullptr ? b->Kind : kBodyStatic;

  // Two traffic vehicles scraping each other matter only once one was hit.
  if (kindA == kBodyTraffic && kindB == kBodyTraffic) {
    // The pair goes on if either vehicle has a damage level above 0; otherwise it ends here,
    // before dents and sound.
    const TrafficVehicle* ta = TrafficOf(a);
    const TrafficVehicle* tb = TrafficOf(b);
    if (!(ta != nullptr && ta->DamageLevel > 0.0f) && !(tb != nullptr && tb->DamageLevel > 0.0f)) return;
  }
  CarRecord* carA = CarOf(a);
  CarRecord* carB = CarOf(b);
  if (carA != nullptr && carB != nullptr) {
    // A guarded car's timer is started by touching a car without a siren. This must come before
    // the guard test below, so that the very contact that starts the timer also passes it.
    if (!SirenOn(*carA) && carB->Crash.ContactGuard) carB->Crash.ContactTimer = 1.0f;
    if (!SirenOn(*carB) && carA->Crash.ContactGuard) carA->Crash.ContactTimer = 1.0f;
    // 49 is 7 m/s squared, which saves the square root.
    if (contact.VelocityChange.LengthSquared() > 49.0f) {
      carA->HardContactTimer = 1.0f;
      carB->HardContactTimer = 1.0f;
    }
  }
  for (CarRecord* car : {carA, carB}) {
    if (car == nullptr) continue;
    // One guarded car whose timer is not running drops the whole contact, for the other body too:
    // no dents, no handler. While the timer runs, each accepted contact winds it back to 1.
    if (car->Crash.ContactGuard && !(car->Crash.ContactTimer > 0.0f)) return;
    if (car->Crash.ContactTimer > 0.0f) car->Crash.ContactTimer = 1.0f;
  }

  // Has to run before any flip below: flipping negates the vectors but leaves BodyA and BodyB in
  // place, and the dents read the signs by body side.
  CrashHandlers.Dents(contact);

  if (kindA == kBodyLoose) {
    CrashHandlers.LooseObject(contact, *a, b);
  } else if (kindB == kBodyLoose) {
    // The handler expects the object's own side first, so it gets a flipped copy and the caller's
    // contact stays as it was.
    CrashContact copy = contact;
    FlipCrashContact(copy);
    CrashHandlers.LooseObject(copy, *b, a);
  } else if (kindB == kBodyStatic) {
    // Other bodies touching the static world get no handler beyond the dents.
    if (kindA == kBodyCar) CrashHandlers.CarScenery(contact, *a);
  } else if (kindA == kBodyCar && kindB == kBodyTraffic) {
    CrashHandlers.CarTraffic(contact, *b, *a);
  } else if (kindA == kBodyTraffic && kindB == kBodyCar) {
    // Makes the normal point from the car to the vehicle, as in the branch above, so the handler
    // sees one orientation whichever body came first.
    FlipCrashContact(contact);
    CrashHandlers.CarTraffic(contact, *a, *b);
  } else if (kindA == kBodyTraffic && kindB == kBodyTraffic) {
    CrashHandlers.TrafficTraffic(contact, *a, *b);
  } else if (kindA == kBodyCar && kindB == kBodyCar) {
    CrashHandlers.CarCar(contact, *a, *b);
  } else if (kindA == kBodyCar && kindB == kBodyTrailer) {
    CrashHandlers.CarTrailer(contact, *a, *b);
  } else if (kindA == kBodyTrailer && kindB == kBodyCar) {
    FlipCrashContact(contact);
    CrashHandlers.CarTrailer(contact, *b, *a);
  }
}

void CarSceneryCrash(CrashContact& contact, RigidBody& body) {
  CarRecord* car = CarOf(&body);
  if (car == nullptr) return;
  // Added for every scenery contact, however weak, since it stands before the speed test.
  car->Crash.SceneryContactTime += 2.0f * RaceFrameTime;
  const float s = ImpactSpeed(contact);
  if (!(s > 1.0f)) return;
  car->Crash.TimeSinceSceneryCrash = 0.0f;
  if (car->Speed > 7.0f) car->Crash.SceneryCrashSum += s;
  NoteRaceContact(*car, 1, s);
  NoteCrash(*car, 1, s, nullptr, contact.Point);
  const int slot = s < 16.0f ? CrashSamples.StoneLow : CrashSamples.StoneHigh;
  // The root lifts the quiet hits: s = 8 gives sqrt(7.5 / 30) = 0.5, and full level comes at 30.5
  // m/s. The test for s above 1 keeps the root's argument positive.
  const float level = std::sqrt(std::min(1.0f, (s - 0.5f) / 30.0f));
  PlayCrashSound(slot, contact.Point, SampleVolumes.KollAutoLandschaft * GameVolumes.Effects * level, car);
}

void CarCarCrash(CrashContact& contact, RigidBody& bodyA, RigidBody& bodyB) {
  CarRecord* a = CarOf(&bodyA);
  CarRecord* b = CarOf(&bodyB);
  if (a == nullptr || b == nullptr) return;
  a->Status |= kCarStatusTouchedCar;
  b->Status |= kCarStatusTouchedCar;
  const float s = ImpactSpeed(contact);
  if (s > 0.6f) RaceLinks.ClassifyCarHit(*b, *a, a->Velocity, b->Velocity, s);
  const float magnitude = std::fabs(s);
  if (magnitude > 0.6f) {
    a->Crash.TimeSinceCrash = 0.0f;
    b->Crash.TimeSinceCrash = 0.0f;
    NoteRaceContact(*a, 0, magnitude);
    NoteRaceContact(*b, 0, magnitude);
    NoteCrash(*a, 2, magnitude, &bodyB, contact.Point);
    NoteCrash(*b, 2, magnitude, &bodyA, contact.Point);
    // Both cars were in the crash, so chance decides whose player hears it in split-screen mode.
    const CarRecord* listener = (GameRandom() / 7) % 2 == 1 ? a : b;
    CarCarSound(contact, magnitude, 0.5f, listener);
  }
  if (RaceType == kRaceTypeHitCount) {
    a->Crash.HitThisFrame = 1;
    // The indices are clamped because they address the per-opponent arrays of the other car.
    const int slotA = std::clamp(a->CarIndex, 0, kMaxCars - 1);
    const int slotB = std::clamp(b->CarIndex, 0, kMaxCars - 1);
    // Each car keeps its counter and cooldown under the other's index, and both sides are written
    // together, so testing a's cooldown covers the pair. Without it a long scrape would count a
    // hit at every step.
    if (!(a->Crash.HitCooldowns[slotB] > 0.0f) && magnitude > 0.6f && a->Speed > 1.0f && b->Speed > 1.0f) {
      a->Crash.HitCounters[slotB] += 1;
      b->Crash.HitCounters[slotA] += 1;
      a->Crash.HitCooldowns[slotB] = 1.0f;
      b->Crash.HitCooldowns[slotA] = 1.0f;
      if (a->CarIndex == CameraCarIndex || b->CarIndex == CameraCarIndex)
        PlayCrashSound(CrashSamples.Waypoint, contact.Point, GameVolumes.Effects, nullptr);
    }
  }
  // The flag stays unset only when both cars have their sirens on.
  if (!SirenOn(*a) || !SirenOn(*b)) RaceEventFlags |= kRaceEventCarCarNoSiren;
}

void CarTrafficCrash(CrashContact& contact, RigidBody& vehicleBody, RigidBody& carBody) {
  CarRecord* car = CarOf(&carBody);
  if (car == nullptr) return;
  const float s = ImpactSpeed(contact);
  CountTrafficTouch(*car);
  if (TrafficVehicle* vehicle = TrafficOf(&vehicleBody)) HitTrafficVehicle(*vehicle, *car, s, nullptr);
  CarHitVehicleAftermath(contact, *car, s, vehicleBody);
  if (RacerPlayerSlot(car->CarIndex) == 1) RaceEventFlags |= kRaceEventPlayerHitTraffic;
}

void CarTrailerCrash(CrashContact& contact, RigidBody& carBody, RigidBody& trailerBody) {
  CarRecord* car = CarOf(&carBody);
  TrailerInstance* trailer = TrailerOf(&trailerBody);
  if (car == nullptr || trailer == nullptr) return;
  RigidBody* towing = nullptr;
  // Finds what pulls the trailer, at either end of the hitch, preferring a traffic vehicle to a
  // car. A missing or disabled hitch leaves towing null: the touch, sums and sound still follow,
  // but no vehicle is marked. The search comes before HitTrafficVehicle, which may disable this
  // hitch.
  if (trailer->Hitch != nullptr && trailer->Hitch->Enabled) {
    RigidBody* first = trailer->Hitch->BodyA;
    RigidBody* second = trailer->Hitch->BodyB;
    if (first != nullptr && first->Kind == kBodyTraffic) {
      towing = first;
    } else if (second != nullptr && second->Kind == kBodyTraffic) {
      towing = second;
    } else if (first != nullptr && first->Kind == kBodyCar) {
      towing = first;
    } else if (second != nullptr && second->Kind == kBodyCar) {
      towing = second;
    }
  }
  const float s = ImpactSpeed(contact);
  CountTrafficTouch(*car);
  if (TrafficVehicle* vehicle = TrafficOf(towing)) {
    HitTrafficVehicle(*vehicle, *car, s, trailer);
    if (RacerPlayerSlot(car->CarIndex) == 1) RaceEventFlags |= kRaceEventPlayerHitTraffic;
  } else if (CarRecord* towingCar = CarOf(towing)) {
    // The towing car is handed the trailer's velocity change in units per second: impulse over
    // trailer mass, times 10.
    if (trailerBody.Mass > 0.0f) AddCrashDamageZones(*towingCar, contact.Impulse * (10.0f / trailerBody.Mass));
  }
  CarHitVehicleAftermath(contact, *car, s, trailerBody);
}

void TrafficTrafficCrash(CrashContact& contact, RigidBody& bodyA, RigidBody& bodyB) {
  TrafficVehicle* a = TrafficOf(&bodyA);
  TrafficVehicle* b = TrafficOf(&bodyB);
  const float s = ImpactSpeed(contact);
  const float t = HitRatio(s);
  if (a != nullptr && b != nullptr && t > 0.2f) {
    const float u = 3.0f * t;
    // The larger level stays, so a later, softer bump can't lower it. At t = 0.5 this gives 1.5,
    // where a direct hit by a car sets 2.5.
    a->DamageLevel = std::max(a->DamageLevel, u);
    b->DamageLevel = std::max(b->DamageLevel, u);
    if (a->Culprit >= 0) {
      // The chain is credited before b receives its culprit below; after that b no longer passes
      // this test, so it is counted once. The upper bound guards the index into Cars, and the
      // chain must have a timer below 3.
      if (b->Culprit < 0 && a->Culprit < kMaxCars) {
        CarCrashRecord& chain = Cars[a->Culprit].Crash;
        if (chain.ChainTimer < 3.0f) {
          chain.ChainHits += 1;
          chain.ChainPoints += static_cast<std::int32_t>(std::floor(s * 100.0f));
        }
      }
      if (b->Culprit < 0) {
        b->Culprit = a->Culprit;
        b->HitPosition = a->HitPosition;
        b->HitTime = a->HitTime;
      }
      if (t > 1.0f) TrafficVehicleHit(*a, s);
    }
  }
  if (!SplitFakePCMode && std::fabs(s) > 0.6f) CarCarSound(contact, std::fabs(s), 0.5f, nullptr);
}

void LooseObjectContact(CrashContact& contact, RigidBody& objectBody, RigidBody* other) {
  LooseObject* object = LooseOf(&objectBody);
  if (object == nullptr) return;
  const float s = std::fabs(ImpactSpeed(contact));
  int slot = -1;
  float volume = 0.0f;
  // No other body means the object hit the world: it then uses its bounce sample, a higher
  // threshold and the ambient volume instead of the effects volume. A negative sample index means
  // silence. For both, s = 12.5 gives a factor of sqrt(0.25) = 0.5, full at 50 m/s.
  if (other != nullptr) {
    if (object->KickSample < 0 || !(s > 0.6f)) return;
    slot = object->KickSample;
    volume = std::sqrt(std::min(1.0f, 0.02f * s)) * SampleVolumes.PyloneKicksound * GameVolumes.Effects;
  } else {
    if (object->BounceSample < 0 || !(s > 0.9f)) return;
    slot = object->BounceSample;
    volume = std::sqrt(std::min(1.0f, 0.02f * s)) * SampleVolumes.PyloneBouncing * GameVolumes.Ambient;
  }
  const int voice = CrashVoiceStarter(slot, 0, 2);
  if (voice < 0) return;
  if (SplitFakePCMode) {
    const int listener = ListenerOfSlot(object->SpawnerSlot);
    if (listener >= 0) SetVoiceListener(voice, listener);
  }
  SetVoicePosition(voice, contact.Point.x, contact.Point.y, contact.Point.z);
  SetVoiceRadius(voice, 0.5f * object->Size + 6.0f);
  SetVoiceVolume(voice, volume);
  // A remainder of 50 gives pitch 1.0; the spread keeps repeated knocks from sounding alike.
  SetVoicePitch(voice, 0.9f + static_cast<float>(GameRandom() % 100) * 0.002f);
}

void ContactDents(CrashContact& contact) {
  RigidBody* bodies[2] = {contact.BodyA, contact.BodyB};
  float scales[2] = {1.0f, 1.0f};
  CarRecord* carA = CarOf(contact.BodyA);
  CarRecord* carB = CarOf(contact.BodyB);
  // In this race type, when just one of two cars has its siren on, that car takes five times the
  // velocity change, unless the other car's hit cooldown for it is still running.
  if (RaceType == kRaceTypeDestroy && carA != nullptr && carB != nullptr && SirenOn(*carA) != SirenOn(*carB)) {
    const int siren = SirenOn(*carA) ? 0 : 1;
    CarRecord* sirenCar = siren == 0 ? carA : carB;
    CarRecord* otherCar = siren == 0 ? carB : carA;
    const int slot = std::clamp(sirenCar->CarIndex, 0, kMaxCars - 1);
    if (!(otherCar->Crash.HitCooldowns[slot] > 0.0f)) scales[siren] = 5.0f;
  }
  CrashImpact impact;
  impact.Normal = contact.Normal;
  // Leaves the sliding part: an approach of (3, 0, 4) with normal (0, 0, 1) becomes (3, 0, 0).
  impact.TangentialApproach =
      contact.ApproachVelocity - contact.Normal * contact.ApproachVelocity.Dot(contact.Normal);
  for (int side = 0; side < 2; ++side) {
    RigidBody* body = bodies[side];
    if (body == nullptr) continue;
    // The impulse acts on the two bodies in opposite directions, so A takes it as it stands and B
    // negated; the 10 turns metres into units. Normal and sliding part are shared by both sides
    // and not turned.
    const float sign = side == 0 ? 10.0f : -10.0f;
    if (CarRecord* car = CarOf(body)) {
      BuildImpactSide(impact, contact, *body, sign * scales[side]);
      if ((car->Status & kNoContactDamage) == 0) AddContactDamage(impact, *car);
    } else if (TrafficVehicle* vehicle = TrafficOf(body)) {
      const bool otherIsWorld = bodies[1 - side] == nullptr;
      // A vehicle not yet damaged takes no dents from the static world.
      if (otherIsWorld && !(vehicle->DamageLevel > 0.0f)) continue;
      BuildImpactSide(impact, contact, *body, sign);
      if (vehicle->Near) {
        // The dent call does the denting and also returns a measure of it; above 1500 the glass
        // breaks. Vehicles without Near set are skipped altogether.
        if (DentModelAtImpact(impact, vehicle->Dents) > 1500.0f) vehicle->GlassBroken = 1;
      }
    } else if (TrailerInstance* trailer = TrailerOf(body)) {
      BuildImpactSide(impact, contact, *body, sign);
      DentModelAtImpact(impact, trailer->Dents);
    }
  }
}
