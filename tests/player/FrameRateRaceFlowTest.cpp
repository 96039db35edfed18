// The default single race (three computer drivers, traffic, the player's car
// driven by the scripted driver on the keyboard's arrow keys) at fixed frame
// times from 1/60 s to the frame time's cap of 0.2 s, from several random
// states, on the fake clock with quick frames.
//
// No car rolls over (its up axis below 0.2) or flies (no wheel touching and
// its body more than 3 m above the ground under it) by itself: either counts
// as provoked only when the car's body struck, in the second before it
// began, another car, a traffic vehicle, a trailer not its own, a loose
// object, a shape of the scenery or a face of the level steeper than 60
// degrees, or when an explosion's push reached it in that second (a traffic
// vehicle blown up after a hit pushes every car within its radius). The road
// under the car never excuses it, nor does its own trailer, nor an
// explosion whose radius did not reach it. A roll begins at
// the last frame the car stood upright (up axis at least 0.9), a flight at
// the last frame a wheel touched the ground.
// The contacts are the physics world's own, each step's as the world hands
// them to the race through its contact callback; the explosions are the
// pushes the physics world held in each step, read after the step through
// the race step's phase hook. Each unprovoked roll or flight prints the
// car's last two seconds.
//
// However long the frames, each car gets about as far in the same race time
// as at 1/60 s, over the random states: a computer car's mean way within the
// spread its 1/60 s races show from one random state to the next (half as
// much again, and at least 5 % of its mean way; with fewer than six states
// the computer cars are judged together), the player's car at least 85 % of
// its way at 1/60 s (less by its own spread where that is wider). The simulation, the player's keys included, runs in
// sub-steps whatever the frame time.
//
// A car towing a trailer keeps it in line on the straights: while the car
// runs faster than kSwingSpeed on a straight of the track (its track point's
// curve radius 0), on its four wheels and upright, with nothing struck in the
// second before, its trailer's heading stays within kMostSwing of its own.
//
// The races start from the random states kDefaultStates lists;
// M42_FRAME_RATE_SEEDS asks for more (each costs five races, the states 0, 1,
// ...), M42_FRAME_RATE_FIRST_SEED for later ones.
#include "ShortRaceSupport.h"

#include "physics/CollShapes.h"
#include "physics/CollisionWorld.h"
#include "physics/ContactSolver.h"
#include "physics/CrashContacts.h"
#include "physics/Explosions.h"
#include "physics/NarrowPhase.h"
#include "race/RaceCars.h"
#include "race/RaceFrame.h"
#include "vehicles/CarTuning.h"
#include "vehicles/Cars.h"
#include "vehicles/Trailers.h"
#include "world/SampleScenario.h"
#include "world/Tracks.h"
#include "world/Traffic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

// The test programs build their files together: the file-local names of
// this file stay apart from those of the others in a named namespace.
namespace frame_rate_race_test {
namespace {

using namespace raceflow;

// Seconds of racing after the lights go out: the pack spreads out and
// every car gets through the circuit's first bends and its hairpin.
constexpr float kRaceSeconds = 45.0f;
// Higher above the ground under it than this (m), with no wheel touching,
// counts as a flight.
constexpr float kThrownHeight = 3.0f;
// How far down (m) the ground under a car is looked for; a car with none
// that near is that high.
constexpr float kGroundReach = 8.0f;
// A car whose up axis points lower than this lies on its side or roof; one
// whose up axis is at least kUprightUp stands on its wheels.
constexpr float kRolledUp = 0.2f;
constexpr float kUprightUp = 0.9f;
// A contact this long (s) before a roll or flight began provokes it.
constexpr float kProvokeWindow = 1.0f;
// The state history printed for an unprovoked roll or flight (s), and the
// spacing of its rows (s) where the frames are shorter.
constexpr float kHistorySeconds = 2.0f;
constexpr float kHistoryRow = 0.1f;
// Slower than this (km/h) a car is held up: stuck, turned round, put back.
constexpr float kSlowKmh = 20.0f;
// Faster than this (m/s) on a straight a towing car's trailer stays within
// kMostSwing degrees of its heading.
constexpr float kSwingSpeed = 20.0f;
constexpr float kMostSwing = 30.0f;
// Random states the races start from unless M42_FRAME_RATE_SEEDS or
// M42_FRAME_RATE_FIRST_SEED says. Two states are a thin sample of a race in
// which one touch in the pack moves a car's way by a tenth: two whose races
// at 1/60 s show the pack's ways as the six states 0 to 5 do (the computer
// cars' 3743 m against 3703 m on average, the player's car 1006 m against
// 996 m), where from 0 and 1 a pack touch at 1/60 s left car 1 10 % short.
constexpr int kDefaultStates[] = {2, 4};
constexpr int kDefaultSeeds = static_cast<int>(std::size(kDefaultStates));
// The spread of the computer cars' ways at 1/60 s, times this, bounds them at
// the other frame times; never closer than kLeastBound of the mean, since a
// few random states show too little of the spread (two gave 0.2 %).
constexpr float kSpreadMargin = 1.5f;
constexpr float kLeastBound = 0.05f;
// From this many random states on each computer car is judged by itself;
// with fewer, the computer cars together. One car's 45 s swings by a tenth
// on one touch in the pack or a stretch behind a slow vehicle, and two
// states' means show neither that nor its spread: six states' do.
constexpr int kSeedsPerCar = 6;
// The least share of its way at 1/60 s the player's car covers.
constexpr float kPlayerShare = 0.85f;

int SeedCount() {
  const char* env = std::getenv("M42_FRAME_RATE_SEEDS");
  const int n = env != nullptr ? std::atoi(env) : kDefaultSeeds;
  return std::max(n, 1);
}
// The first of them (M42_FRAME_RATE_FIRST_SEED, 0 unless set): runs of
// different random states can share out a longer table.
int FirstSeed() {
  const char* env = std::getenv("M42_FRAME_RATE_FIRST_SEED");
  return env != nullptr ? std::max(std::atoi(env), 0) : 0;
}
// The k-th random state of the races: kDefaultStates unless either variable
// is set, the states from FirstSeed on otherwise.
int SeedAt(int k) {
  if (std::getenv("M42_FRAME_RATE_SEEDS") == nullptr && std::getenv("M42_FRAME_RATE_FIRST_SEED") == nullptr &&
      k < kDefaultSeeds)
    return kDefaultStates[k];
  return FirstSeed() + k;
}

// The height (m) of a point (metres) above the level's surface straight
// under it: a ray down through the level's own triangles, gathered around
// the ray as the physics world gathers them around a body (the water left
// out), the nearest hit below the point. kGroundReach when none lies within
// it.
float HeightAboveGround(const Triple& point) {
  static TriMesh near;  // large: kept off the stack
  RigidBody probe;
  const float half = kGroundReach * 0.5f;
  probe.Position = point - Triple(0.0f, half, 0.0f);
  GatherMeshTriangles(near, probe, half + 0.5f);
  if (near.TriangleCount >= kTriMeshTriangleCapacity)
    std::printf("    the ground under (%.1f, %.1f, %.1f) m has more triangles than the gather holds\n", point.x, point.y,
                point.z);
  const Triple down(0.0f, -1.0f, 0.0f);
  float nearest = kGroundReach;
  for (int k = 0; k < near.TriangleCount; ++k) {
    const TriMeshTriangle& t = near.Triangles[k];
    Triple c[3];
    for (int j = 0; j < 3; ++j) {
      const float* v = t.Vertices + static_cast<std::size_t>(t.Indices[j]) * 10;
      c[j] = Triple(v[0], v[1], v[2]) * 0.1f;
    }
    float d = 0.0f;
    if (RayHitsTriangleFront(point, down, c[0], c[1], c[2], &d) && d >= 0.0f) nearest = std::min(nearest, d);
  }
  return nearest;
}

// What a car's body struck, from the world's contacts: one bit per kind of
// partner.
enum Hit : unsigned {
  kHitCar = 1u,
  kHitTraffic = 2u,
  kHitTrailer = 4u,  // another car's or a traffic vehicle's
  kHitLoose = 8u,
  kHitSceneryShape = 16u,  // a hull of the static world (or its boundary)
  kHitSteepFace = 32u,     // a level triangle steeper than 60 degrees
  kHitGround = 64u,        // any other level triangle: the road, the verge
  kHitOwnTrailer = 128u,
  kHitExplosion = 256u,  // an explosion's radius reached the car's body
};
constexpr unsigned kProvoking =
    kHitCar | kHitTraffic | kHitTrailer | kHitLoose | kHitSceneryShape | kHitSteepFace | kHitExplosion;

std::string HitNames(unsigned hits) {
  static const char* const names[] = {"car",    "traffic",     "trailer",  "loose object", "scenery shape",
                                      "steep face", "ground", "own trailer", "explosion"};
  std::string out;
  for (int b = 0; b < 9; ++b)
    if (hits & (1u << b)) out += (out.empty() ? "" : "+") + std::string(names[b]);
  return out.empty() ? "nothing" : out;
}

// The hits of every car since the last frame, noted by the contact callback.
unsigned gFrameHits[kMaxCars] = {};

int CarIndexOf(const RigidBody* body) {
  if (body == nullptr || body->Kind != kBodyCar || body->Owner == nullptr) return -1;
  const int i = static_cast<int>(static_cast<const CarRecord*>(body->Owner) - Cars);
  return i >= 0 && i < kMaxCars ? i : -1;
}

// The static world as the car's body met it in this step: the pair's own
// contacts tell a level triangle (with its steepness) from a hull.
unsigned StaticHits(const RigidBody* car, const RigidBody* world) {
  unsigned hits = 0;
  if (CollisionWorld == nullptr) return hits;
  for (int k = 0; k < CollisionWorld->ContactCount; ++k) {
    const PhysicsContact& c = CollisionWorld->Contacts[k];
    if (IsWheelContactKind(c.Kind)) continue;
    if (!((c.BodyA == car && c.BodyB == world) || (c.BodyA == world && c.BodyB == car))) continue;
    const int struck = (c.Kind >> 28) & 0xf;
    if (struck == (kKindConvexMesh >> 28) || struck == (kKindBallMesh >> 28))
      hits |= (c.Kind & kMeshFeatureSteep) != 0 ? kHitSteepFace : kHitGround;
    else
      hits |= kHitSceneryShape;
  }
  return hits;
}

unsigned HitOf(int carIndex, const RigidBody* self, const RigidBody* other) {
  if (other == nullptr || other->Kind == kBodyStatic) return StaticHits(self, other);
  switch (other->Kind) {
    case kBodyCar: return kHitCar;
    case kBodyTraffic: return kHitTraffic;
    case kBodyLoose: return kHitLoose;
    case kBodyTrailer: {
      const int own = Cars[carIndex].Params.TrailerInstance;
      const bool mine = own >= 0 && own < TrailerInstanceCount && other == &TrailerInstances[own].Body;
      return mine ? kHitOwnTrailer : kHitTrailer;
    }
    default: return 0;
  }
}

// The world's contact callback, watched: each touching pair is noted for the
// cars in it, then handed to the race as always.
void WatchContact(CrashContact& contact) {
  const int a = CarIndexOf(contact.BodyA), b = CarIndexOf(contact.BodyB);
  if (a >= 0) gFrameHits[a] |= HitOf(a, contact.BodyA, contact.BodyB);
  if (b >= 0) gFrameHits[b] |= HitOf(b, contact.BodyB, contact.BodyA);
  OnContact(contact);
}

// Whether an explosion's radius reached the body: its centre lies within
// the radius and half the body's size (the push reaches the body's own
// points at full strength there; farther off it falls with the square of
// the distance).
bool BlastReaches(const Explosion& e, const RigidBody& body) {
  if (body.Shapes == nullptr) return false;
  const float half = body.Shapes->GetScaledSize(body.ShapeScale) * 0.5f;
  return (body.Position - e.Centre).Length() <= std::fabs(e.Radius) + half;
}

// What blew up at `centre` (m): a traffic vehicle or its trailer (and the
// race car that hit it), a race car being destroyed, or something else.
std::string BlastSource(const Triple& centre) {
  char text[160];
  float best = 6.0f;
  std::string out = "something else";
  for (const TrafficVehicle& v : TrafficVehicles) {
    if (!v.Exploded) continue;
    const bool towing = v.Trailer >= 0 && v.Trailer < TrailerInstanceCount;
    const float d = (v.Position * 0.1f - centre).Length();
    const float t = towing ? (TrailerInstances[v.Trailer].Body.Position - centre).Length() : best;
    if (std::min(d, t) >= best) continue;
    best = std::min(d, t);
    std::snprintf(text, sizeof text, "traffic vehicle %d%s, hit by car %d at %.1f s", v.Index,
                  t < d ? "'s trailer" : "", v.Culprit, v.HitTime);
    out = text;
  }
  for (int i = 0; i < CarCount && i < kMaxCars; ++i) {
    if (Cars[i].Resets.DestructionStage == 0) continue;
    std::snprintf(text, sizeof text, "car %d being destroyed (stage %d)", i, Cars[i].Resets.DestructionStage);
    if ((Cars[i].Body.Position - centre).Length() < best + 4.0f) out = text;
  }
  return out;
}

// The explosions of the last step, to tell the new ones.
std::vector<Triple> gBlastsSeen;

// Read after each physics step (the race calls its phase hook at the first
// car's wheel contacts): every push the world held in the step is noted for
// the cars its radius reached. A new explosion is logged with what blew up.
void AfterPhysicsStep() {
  std::vector<Triple> now;
  if (CollisionWorld == nullptr) return;
  for (auto* node = CollisionWorld->Explosions.First; node != nullptr; node = node->Next) {
    const Explosion* e = node->Item;
    if (e == nullptr) continue;
    now.push_back(e->Centre);
    std::string reached;
    for (int i = 0; i < CarCount && i < kMaxCars; ++i) {
      if (!Cars[i].Active || !BlastReaches(*e, Cars[i].Body)) continue;
      gFrameHits[i] |= kHitExplosion;
      reached += " " + std::to_string(i);
    }
    bool seen = false;
    for (const Triple& c : gBlastsSeen) seen = seen || c == e->Centre;
    if (!seen)
      std::printf("    explosion at %.2f s of race: %s; strength %.0f, radius %.1f m; cars within reach:%s\n",
                  RunClock, BlastSource(e->Centre).c_str(), e->Strength, e->Radius,
                  reached.empty() ? " none" : reached.c_str());
  }
  gBlastsSeen = std::move(now);
}

bool gAfterPhysics = false;
void WatchStepPhase(int phase) {
  if (phase == kStepPhasePhysics) {
    gAfterPhysics = true;
  } else if (phase == kStepPhaseWheelContacts && gAfterPhysics) {
    gAfterPhysics = false;
    AfterPhysicsStep();
  }
}

// What one race at one frame time from one random state did.
struct FrameRateRun {
  DWORD frameMs = 0;
  int seed = 0;
  int player = -1;
  float carDistance[kMaxCars] = {};  // m along the ground after the start, resets left out
  int rolls[kMaxCars] = {}, flights[kMaxCars] = {};
  int unprovoked = 0;
  std::string what;  // each unprovoked roll and flight
  float highest = 0.0f;
  int resets = 0;
  // Per car, to tell why one got less far: the times it was put back, the
  // times its body struck each kind of partner (a new contact after a frame
  // without one), and the seconds it spent slower than kSlowKmh.
  int carResets[kMaxCars] = {};
  bool resetting[kMaxCars] = {};
  int struck[kMaxCars][9] = {};
  float slowSeconds[kMaxCars] = {};
  // The largest angle (degrees) between a towing car and its trailer on the
  // straights (kSwingSpeed), and where: race time and track point.
  float swing[kMaxCars] = {};
  float swingAt[kMaxCars] = {};
  int swingPoint[kMaxCars] = {};

  // What car i did in this race, on one line.
  std::string Summary(int i) const {
    char text[200];
    std::snprintf(text, sizeof text, "%.0f m, %d rolls, %d flights, %d resets, %.1f s below %.0f km/h, struck:",
                  carDistance[i], rolls[i], flights[i], carResets[i], slowSeconds[i], kSlowKmh);
    std::string out = text;
    bool any = false;
    for (int b = 0; b < 9; ++b) {
      if (struck[i][b] == 0 || (1u << b) == kHitGround) continue;
      out += " " + HitNames(1u << b) + " x" + std::to_string(struck[i][b]);
      any = true;
    }
    return any ? out : out + " nothing";
  }
};

// The trailer's heading against its towing car's (degrees, -180..180), or 0
// without a trailer.
float TrailerAngle(const CarRecord& car) {
  const int t = car.Params.TrailerInstance;
  if (t < 0 || t >= TrailerInstanceCount) return 0.0f;
  const Triple c = car.Body.Matrix.Row(2), h = TrailerInstances[t].Body.Matrix.Row(2);
  float d = std::atan2(h.x, h.z) - std::atan2(c.x, c.z);
  if (d > 3.14159265f) d -= 6.2831853f;
  if (d < -3.14159265f) d += 6.2831853f;
  return d * 57.29578f;
}

class FrameRateRace : public ShortRace {
 protected:
  void TearDown() override {
    if (CollisionWorld != nullptr && CollisionWorld->OnContactCallback == &WatchContact)
      CollisionWorld->OnContactCallback = &OnContact;
    if (RaceStepPhaseHook == &WatchStepPhase) RaceStepPhaseHook = nullptr;
    gAfterPhysics = false;
    gBlastsSeen.clear();
    ShortRace::TearDown();
  }

  // One frame of a car's state, for the history of an unprovoked roll.
  struct Row {
    float clock = 0;
    float kmh = 0, up = 0, height = 0, steer = 0;
    float lateral = 0, left = 0, right = 0;  // m from the centre line: the car, the road's limits
    unsigned hits = 0;         // every hit of the frame, the road's included
    int wheels = 0, stops = 0;  // wheels touching, wheels on the bump stop
    float wheelMove = 0;        // the largest move of a wheel along its axis (m)
    int avoid = 0, overtake = -1;
  };

  // Per car: the frames of its last upright stand and of its last wheel on
  // the ground, the frames in which its body struck something that provokes,
  // and what it was doing the frame before.
  struct Watch {
    int upright = 0, grounded = 0;
    unsigned lastHits = 0;
    std::vector<std::pair<int, unsigned>> provoked;
    bool thrown = false, rolled = false;
    // The last frame the car lay on its side or roof or flew.
    int over = -1000000;
    Triple last;
    bool lastValid = false;
    float wheelPosition[4] = {};
    std::deque<Row> history;
  };

  // The car's last two seconds: a row per frame, or per tenth of a second
  // with the hits between rows gathered.
  void PrintHistory(const Watch& s) const {
    const int every =
        std::max(1, static_cast<int>(kHistoryRow * 1000.0f / static_cast<float>(FrameLength()) + 0.5f));
    const int n = static_cast<int>(s.history.size());
    unsigned gathered = 0;
    float moved = 0.0f;
    std::printf("      race s   km/h    up  height  wheels stops  move m  steer  lateral (limits m)"
                "  avoid overtake  hits\n");
    for (int k = 0; k < n; ++k) {
      const Row& r = s.history[static_cast<std::size_t>(k)];
      gathered |= r.hits;
      moved = std::max(moved, r.wheelMove);
      if ((n - 1 - k) % every != 0) continue;
      std::printf("      %6.2f %6.1f %5.2f %7.2f %7d %5d %7.2f %6.2f %8.1f (%5.1f %5.1f) %6d %8d  %s\n", r.clock, r.kmh,
                  r.up, r.height, r.wheels, r.stops, moved, r.steer, r.lateral, r.left, r.right, r.avoid, r.overtake,
                  gathered != 0 ? HitNames(gathered).c_str() : "");
      gathered = 0;
      moved = 0.0f;
    }
  }

  // The latest provoking hit up to the frame after `start` within the
  // history's reach, as "what, s before the tilt", or "none".
  std::string LastHit(const Watch& s, int start) const {
    const float dt = static_cast<float>(FrameLength()) * 0.001f;
    for (auto it = s.provoked.rbegin(); it != s.provoked.rend(); ++it) {
      if (it->first > start + 1) continue;
      const float before = static_cast<float>(start - it->first) * dt;
      if (before > kHistorySeconds) break;
      char text[120];
      std::snprintf(text, sizeof text, "%s %.2f s before the tilt", HitNames(it->second).c_str(), before);
      return text;
    }
    return "none within 2 s";
  }

  int WindowFrames() const {
    return static_cast<int>(std::ceil(kProvokeWindow * 1000.0f / static_cast<float>(FrameLength())));
  }
  // Whether a provoking contact came in the window before `start` (the frame
  // after it included: a contact in that frame began the tilt).
  bool Provoked(const Watch& s, int start, unsigned& hits) const {
    hits = 0;
    for (const auto& [frame, h] : s.provoked)
      if (frame > start - WindowFrames() && frame <= start + 1) hits |= h;
    return hits != 0;
  }

  // A roll or flight begun at frame `start`, seen at `frame`. One that begins
  // within the window after the car last lay over or flew goes on with that
  // tumble (a car rolling over and over passes through upright): it is
  // counted once, as its start was.
  void Note(FrameRateRun& run, int car, Watch& s, bool roll, int start, int frame, float height, float up) {
    const float dt = static_cast<float>(FrameLength()) * 0.001f;
    char text[260];
    if (s.over > start - WindowFrames()) {
      std::printf("    car %d %s again at %.1f s: the same tumble\n", car, roll ? "rolled" : "flew", RunClock);
      return;
    }
    unsigned hits = 0;
    const bool provoked = Provoked(s, start, hits);
    (roll ? run.rolls : run.flights)[car] += 1;
    std::snprintf(text, sizeof text,
                  "car %d %s at %.1f s of race (began %.2f s before) at track point %d, %.1f m above the ground, "
                  "up %.2f: %s",
                  car, roll ? "rolled" : "flew", RunClock, static_cast<float>(frame - start) * dt,
                  Cars[car].Track.PointIndex, height, up,
                  provoked ? ("provoked by " + HitNames(hits)).c_str() : "unprovoked");
    std::printf("    %s\n", text);
    if (provoked) return;
    ++run.unprovoked;
    run.what += std::string(run.what.empty() ? "" : "; ") + text;
    std::printf("      UNPROVOKED (%u ms, seed %d, car %d%s): last provoking hit: %s\n",
                static_cast<unsigned>(FrameLength()), run.seed, car, car == run.player ? ", the player's" : "",
                LastHit(s, start).c_str());
    // A car may have left the ground before its tilt began (thrown up by a
    // hit): where it last had a wheel down, and what struck it in the
    // window before that.
    const int n = static_cast<int>(s.history.size());
    for (int f = start; f > frame - n; --f) {
      if (s.history[static_cast<std::size_t>(n - 1 - (frame - f))].wheels == 0) continue;
      if (f < start) {
        unsigned before = 0;
        Provoked(s, f, before);
        std::printf("      no wheel down for %.2f s before the tilt began; struck in the second before that: %s\n",
                    static_cast<float>(start - f) * dt, HitNames(before).c_str());
      }
      break;
    }
    PrintHistory(s);
  }

  // Notes the frame for every car; while `measure` the cars' way along the
  // ground adds to their distances.
  void Observe(std::vector<Watch>& w, FrameRateRun& run, bool measure, int frame) {
    if (CollisionWorld != nullptr && CollisionWorld->OnContactCallback == &OnContact)
      CollisionWorld->OnContactCallback = &WatchContact;
    if (RaceStepPhaseHook == nullptr) RaceStepPhaseHook = &WatchStepPhase;
    for (int i = 0; i < CarCount && i < kMaxCars; ++i) {
      const CarRecord& car = Cars[i];
      Watch& s = w[static_cast<std::size_t>(i)];
      const unsigned hits = gFrameHits[i];
      gFrameHits[i] = 0;
      if (!car.Active || Tracks.PointCount <= 0) continue;
      // A car being put back starts afresh once it stands on the road again.
      const bool placed = car.Resets.Countdown == 0.0f;
      if (!placed) {
        std::deque<Row> kept = std::move(s.history);
        s = Watch{};
        s.history = std::move(kept);
        s.upright = s.grounded = frame;
        ++run.resets;
        if (!run.resetting[i]) ++run.carResets[i];
        run.resetting[i] = true;
        continue;
      }
      run.resetting[i] = false;
      if (measure) {
        for (int b = 0; b < 9; ++b)
          if ((hits & ~s.lastHits) & (1u << b)) ++run.struck[i][b];
        if (car.Body.LinearVelocity.Length() * 3.6f < kSlowKmh)
          run.slowSeconds[i] += static_cast<float>(FrameLength()) * 0.001f;
      }
      s.lastHits = hits;
      if (hits & kProvoking) s.provoked.emplace_back(frame, hits & kProvoking);
      const float height = HeightAboveGround(car.Body.Position);
      const float up = car.Matrix.Up().y;
      run.highest = std::max(run.highest, height);
      bool onGround = false;
      for (const WheelState& wheel : car.Wheels) onGround = onGround || wheel.Contact != 0;
      Row row;
      row.clock = RunClock;
      row.kmh = car.Body.LinearVelocity.Length() * 3.6f;
      row.up = up;
      row.height = height;
      row.hits = hits;
      for (int k = 0; k < 4; ++k) {
        const WheelState& wheel = car.Wheels[k];
        row.wheels += wheel.Contact != 0 ? 1 : 0;
        row.stops += wheel.OnBumpStop != 0 ? 1 : 0;
        if (s.lastValid) row.wheelMove = std::max(row.wheelMove, std::fabs(wheel.Position - s.wheelPosition[k]));
        s.wheelPosition[k] = wheel.Position;
      }
      row.steer = car.SteeringAngle;
      row.lateral = car.Track.LateralOffset * 0.1f;
      row.left = car.Track.LeftLimit * 0.1f;
      row.right = car.Track.RightLimit * 0.1f;
      row.avoid = car.Ai.Avoid;
      row.overtake = car.Ai.OvertakeTarget;
      s.history.push_back(row);
      while (!s.history.empty() && s.history.front().clock < RunClock - kHistorySeconds) s.history.pop_front();
      if (up >= kUprightUp) s.upright = frame;
      if (onGround) s.grounded = frame;
      const int point = std::clamp(car.Track.PointIndex, 0, Tracks.PointCount - 1);
      const bool struck = !s.provoked.empty() && s.provoked.back().first > frame - WindowFrames();
      if (measure && car.Params.TrailerInstance >= 0 && row.wheels == 4 && up >= kUprightUp && !struck &&
          Tracks.Points[static_cast<std::size_t>(point)].StoredRadius == 0.0f &&
          car.Body.LinearVelocity.Length() > kSwingSpeed) {
        const float a = std::fabs(TrailerAngle(car));
        if (a > run.swing[i]) {
          run.swing[i] = a;
          run.swingAt[i] = RunClock;
          run.swingPoint[i] = point;
        }
      }
      const bool thrown = height > kThrownHeight && !onGround, rolled = up < kRolledUp;
      if (rolled && !s.rolled) Note(run, i, s, true, s.upright, frame, height, up);
      if (thrown && !s.thrown) Note(run, i, s, false, s.grounded, frame, height, up);
      s.thrown = thrown;
      s.rolled = rolled;
      if (thrown || rolled) s.over = frame;
      if (measure && s.lastValid) {
        const float dx = car.Position.x - s.last.x, dz = car.Position.z - s.last.z;
        run.carDistance[i] += std::sqrt(dx * dx + dz * dz) * 0.1f;
      }
      s.last = car.Position;
      s.lastValid = true;
    }
  }

  FrameRateRun RunAt(DWORD frameMs, int seed) {
    if (racesRun_++ > 0) {
      // The next race on a fresh start of the fixture.
      TearDown();
      SetUp();
    }
    FrameRateRun run;
    run.frameMs = frameMs;
    run.seed = seed;
    if (HasFatalFailure()) return run;
    RaceSeed(static_cast<std::uint32_t>(seed));
    for (unsigned& h : gFrameHits) h = 0;
    ScriptedDriver driver(0);
    driver.SetCareful(true);
    AddDriver(&driver);
    std::vector<Watch> watch(kMaxCars);
    int frame = 0;
    // An automatic replay would stop the race for its seconds: the way a
    // car gets in the race's time is the measure.
    RaceChoice choice = ThreeComputerDrivers();
    choice.autoReplays = false;
    StartShortRace(choice, frameMs, [&] { Observe(watch, run, false, ++frame); });
    run.player = PlayerCar();
    const int frames = RaceFrames(kRaceSeconds);
    for (int f = 0; f < frames && !HasFatalFailure(); ++f) {
      Frame();
      Observe(watch, run, true, ++frame);
    }
    RemoveDrivers();
    std::printf("frames of %3u ms, seed %d:", static_cast<unsigned>(frameMs), seed);
    for (int i = 0; i < CarCount; ++i)
      std::printf("  car %d%s %4.0f m, %d rolls, %d flights;", i, i == run.player ? " (player)" : "", run.carDistance[i],
                  run.rolls[i], run.flights[i]);
    std::printf("  %d unprovoked, highest %.2f m, %d reset frames\n", run.unprovoked, run.highest, run.resets);
    for (int i = 0; i < CarCount && i < kMaxCars; ++i)
      std::printf("    car %d%s: %s\n", i, i == run.player ? " (player)" : "", run.Summary(i).c_str());
    for (int i = 0; i < CarCount && i < kMaxCars; ++i)
      if (Cars[i].Params.TrailerInstance >= 0)
        std::printf("    figure: car %d%s tows a trailer: %.1f degrees at most on the straights above %.0f m/s (%.1f s, "
                    "track point %d)\n",
                    i, i == run.player ? " (player)" : "", run.swing[i], kSwingSpeed, run.swingAt[i], run.swingPoint[i]);
    return run;
  }

  // The races at 1/60 s, run once per process.
  const std::vector<FrameRateRun>& References() {
    static std::vector<FrameRateRun> runs;
    if (runs.empty()) {
      for (int k = 0; k < SeedCount() && !HasFatalFailure(); ++k) runs.push_back(RunAt(kFrameMs, SeedAt(k)));
    }
    return runs;
  }

  void Check(DWORD frameMs) {
    const std::vector<FrameRateRun>& reference = References();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(static_cast<int>(reference.size()), SeedCount());
    std::vector<FrameRateRun> runs;
    for (const FrameRateRun& then : reference) {
      runs.push_back(frameMs == kFrameMs ? then : RunAt(frameMs, then.seed));
      ASSERT_FALSE(HasFatalFailure());
    }
    for (const FrameRateRun& run : runs) EXPECT_EQ(run.unprovoked, 0) << "seed " << run.seed << ": " << run.what;
    for (const FrameRateRun& run : runs)
      for (int i = 0; i < CarCount && i < kMaxCars; ++i)
        EXPECT_LT(run.swing[i], kMostSwing) << "seed " << run.seed << ", car " << i << ": its trailer swung out on "
                                            << "the straight at " << run.swingAt[i] << " s, track point "
                                            << run.swingPoint[i];

    // The computer cars' ways: each car's mean over the random states
    // against its mean at 1/60 s, or with fewer than kSeedsPerCar states
    // all the computer cars' ways together.
    const int player = reference.front().player;
    std::vector<std::vector<int>> judged;
    std::vector<int> computers;
    for (int i = 0; i < CarCount && i < kMaxCars; ++i)
      if (i != player) computers.push_back(i);
    if (SeedCount() >= kSeedsPerCar) {
      for (int i : computers) judged.push_back({i});
    } else {
      judged.push_back(computers);
    }
    auto way = [](const FrameRateRun& r, const std::vector<int>& cars) {
      float m = 0.0f;
      for (int i : cars) m += r.carDistance[i];
      return m;
    };
    for (const std::vector<int>& cars : judged) {
      std::string name = cars.size() == 1 ? "car" : "cars";
      for (int i : cars) name += " " + std::to_string(i);
      float then = 0.0f, now = 0.0f;
      for (const FrameRateRun& r : reference) then += way(r, cars);
      for (const FrameRateRun& r : runs) now += way(r, cars);
      const float mean = then / static_cast<float>(reference.size());
      EXPECT_GT(mean, 100.0f * static_cast<float>(cars.size())) << name << " drive off";
      if (!(mean > 0.0f)) continue;
      float spread = 0.0f;
      for (const FrameRateRun& r : reference) spread = std::max(spread, std::fabs(way(r, cars) / mean - 1.0f));
      const float bound = std::max(kSpreadMargin * spread, kLeastBound);
      const float share = now / then;
      std::printf("%s: %.0f m at 1/60 s on average, spread %.1f %%, bound %.1f %%; at %u ms %.0f m (%+.1f %%)\n",
                  name.c_str(), mean, spread * 100.0f, bound * 100.0f, static_cast<unsigned>(frameMs),
                  now / static_cast<float>(runs.size()), (share - 1.0f) * 100.0f);
      std::string each;
      for (std::size_t k = 0; k < runs.size(); ++k)
        for (int i : cars)
          each += "\n  car " + std::to_string(i) + ", seed " + std::to_string(runs[k].seed) + ": " +
                  runs[k].Summary(i) + "\n    at 1/60 s: " + reference[k].Summary(i);
      EXPECT_NEAR(share, 1.0f, bound) << name << " at " << frameMs << " ms against 1/60 s:" << each;
    }
    // The player's car over the same random states: at least kPlayerShare
    // of its way at 1/60 s, or, where its own 1/60 s races differ more from
    // one random state to the next, less by that spread (half as much
    // again), as for the computer cars: a touch of the traffic or of another
    // car moves its way by a tenth or more (815 to 1109 m over six states).
    float playerThen = 0.0f, playerNow = 0.0f;
    for (std::size_t k = 0; k < runs.size(); ++k) {
      playerThen += player >= 0 ? reference[k].carDistance[player] : 0.0f;
      playerNow += player >= 0 ? runs[k].carDistance[player] : 0.0f;
    }
    ASSERT_GT(playerThen, 100.0f * static_cast<float>(runs.size())) << "the player's car drives off";
    const float playerMean = playerThen / static_cast<float>(runs.size());
    float playerSpread = 0.0f;
    for (const FrameRateRun& r : reference)
      playerSpread = std::max(playerSpread, std::fabs(r.carDistance[player] / playerMean - 1.0f));
    const float least = std::min(kPlayerShare, 1.0f - kSpreadMargin * playerSpread);
    std::printf("the player's car: %.0f m at %u ms against %.0f m at 1/60 s (%.2f; spread %.1f %%, least %.2f)\n",
                playerNow, static_cast<unsigned>(frameMs), playerThen, playerNow / playerThen, playerSpread * 100.0f,
                least);
    EXPECT_GE(playerNow / playerThen, least) << playerNow << " m against " << playerThen << " m at 1/60 s";
  }

 private:
  int racesRun_ = 0;
};

// 16 ms is the flows' 1/60 s (one sub-step); 33, 67 and 83 ms are 1/30,
// 1/15 and 1/12 s; 200 ms is the frame time's cap.
TEST_F(FrameRateRace, At60FramesASecond) { Check(kFrameMs); }
TEST_F(FrameRateRace, At30FramesASecond) { Check(33); }
TEST_F(FrameRateRace, At15FramesASecond) { Check(67); }
TEST_F(FrameRateRace, At12FramesASecond) { Check(83); }
TEST_F(FrameRateRace, At5FramesASecond) { Check(200); }


// The explosions the check counts: one whose radius reached the car, not one
// that went off farther away (whose push still reaches it, weaker with the
// square of the distance). Explosions as a blown-up traffic vehicle sets them
// off, beside the player's car standing on the grid after the start.
class FrameRateRaceBlast : public ShortRace {
 protected:
  void TearDown() override {
    if (RaceStepPhaseHook == &WatchStepPhase) RaceStepPhaseHook = nullptr;
    gAfterPhysics = false;
    gBlastsSeen.clear();
    ShortRace::TearDown();
  }
};

TEST_F(FrameRateRaceBlast, CountsOnlyAnExplosionWhoseRadiusReachedTheCar) {
  StartShortRace(ThreeComputerDrivers());
  ASSERT_FALSE(HasFatalFailure());
  const int car = PlayerCar();
  ASSERT_EQ(RaceStepPhaseHook, nullptr);
  RaceStepPhaseHook = &WatchStepPhase;
  const float radius = TuningRaceValues.ShockWaveRange;
  ASSERT_GT(radius, 1.0f);
  // Beside the car (m from its centre, across it), the farthest first: the
  // nearest pushes it off its place.
  const struct {
    float distance;
    bool counted;
  } cases[] = {
      {radius + 18.0f, false},
      {radius + 8.0f, false},
      {radius - 4.0f, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE("an explosion " + std::to_string(k.distance) + " m from the car");
    for (unsigned& h : gFrameHits) h = 0;
    const CarRecord& me = Cars[car];
    const Triple at = me.Position + me.Matrix.Right() * (k.distance * 10.0f) + Triple(0.0f, 10.0f, 0.0f);
    AddExplosion(SmallExplosionScript, at.x, at.y, at.z, me.Matrix, 5.0f, 0.0f);
    bool held = false, counted = false;
    // Its push lasts a fifth of a second; a second of frames covers it.
    for (int f = 0; f < RaceFrames(1.0f) && !HasFatalFailure(); ++f) {
      Frame();
      held = held || !gBlastsSeen.empty();
      counted = counted || (gFrameHits[car] & kHitExplosion) != 0;
      for (unsigned& h : gFrameHits) h = 0;
    }
    EXPECT_TRUE(held) << "the physics world held the explosion's push";
    EXPECT_EQ(counted, k.counted);
  }
}

// A flight's height is the car's above the ground under it, not above its
// track point: beside the road the valley rises and falls away, and a car
// on the slope stands metres above or below the road's centre. Points above
// the level's surface across the loaded track, at known heights over the
// surface makecontent built there.
class FrameRateRaceGround : public ShortRace {};

TEST_F(FrameRateRaceGround, MeasuresTheHeightAboveTheGroundUnderThePoint) {
  StartShortRace(ThreeComputerDrivers());
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_GT(Tracks.PointCount, 40);
  const float across[] = {0.0f, 2.0f, -2.0f, 8.0f, -8.0f, 14.0f, -14.0f};  // m from the centre line
  const float heights[] = {0.5f, 2.0f, 4.0f};                             // m above the surface
  // On the open ground the writer's height is never below the valley's
  // smooth ground, while the written terrain's triangles are coarser and lie
  // up to about a decimetre under it between their corners.
  constexpr float kSurfaceTolerance = 0.15f;
  int places = 0, offTheRoadLevel = 0;
  for (int k = 0; k + 1 < Tracks.PointCount; k += 20) {
    const Triple& at = Tracks.Points[static_cast<std::size_t>(k)].Position;
    Triple ahead = Tracks.Points[static_cast<std::size_t>(k + 1)].Position - at;
    ahead.y = 0.0f;
    ASSERT_GT(ahead.Length(), 0.0f);
    ahead.Normalize();
    const Triple side(ahead.z, 0.0f, -ahead.x);
    for (float a : across) {
      const Triple p = at + side * (a * 10.0f);
      const float ground = SampleLevelHeight(p.x, p.z) * 0.1f;  // m
      if (std::fabs(ground - at.y * 0.1f) > 1.0f) ++offTheRoadLevel;
      for (float h : heights) {
        SCOPED_TRACE("track point " + std::to_string(k) + ", " + std::to_string(a) + " m across, " +
                     std::to_string(h) + " m up");
        const Triple point(p.x * 0.1f, ground + h, p.z * 0.1f);
        EXPECT_NEAR(HeightAboveGround(point), h, kSurfaceTolerance);
        ++places;
      }
    }
  }
  std::printf("%d places, %d of them beside the road more than 1 m above or below its centre\n", places / 3,
              offTheRoadLevel);
  EXPECT_GT(offTheRoadLevel, 0) << "the places include some where the road's height is not the ground's";
}

}  // namespace
}  // namespace frame_rate_race_test
