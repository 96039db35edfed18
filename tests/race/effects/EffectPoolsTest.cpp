// The effect pools without a device: flare lists and their stealing order,
// the flare maths, particle capacity, motion laws and clamps, sprite
// acceptance, fading and replay, the skid ring, the guide-fence profile and
// the environment map's face schedule.
#include "graphics/GraphicsDevice.h"
#include "race/effects/RaceEffects.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "system/GameRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class EffectPools : public ::testing::Test {
 protected:
  void SetUp() override {
    ViewportCount = 1;
    RaceTime = 0.0f;
    ReplayMode = 0;
    ResetRaceEffects();
  }
  void TearDown() override {
    ViewportCount = 1;
    RaceTime = 0.0f;
    ReplayMode = 0;
    GraphicsDevice.PointVertices = nullptr;
    ResetRaceEffects();
  }
  // The sprite system is off without its point buffer; the pool tests never
  // draw, so any non-null handle switches it on.
  void EnableSprites() {
    GraphicsDevice.PointVertices = reinterpret_cast<IDirect3DVertexBuffer9*>(&fakeBuffer);
    ResetParticles();
  }
  int fakeBuffer = 0;
};

// ------------------------------------------------------------------ flares

std::vector<int> ListOf(int list) {
  std::vector<int> out;
  for (int i = FlarePool.Head[list]; i >= 0 && out.size() <= kFlareCapacity; i = FlarePool.Entries[i].Next)
    out.push_back(i);
  return out;
}

void Queue(int list, float tag) { QueueFlare(kFlareOwnerNone, list, tag, 0, 0, 0, 0, -1, 1, 0xFFFFFFFFu); }

// Fills the pool: `ones` flares in list 1, `twos` in list 2, the rest in list 3.
void Fill(int ones, int twos) {
  for (int i = 0; i < kFlareCapacity; ++i) Queue(i < ones ? 1 : i < ones + twos ? 2 : 3, static_cast<float>(i));
}

TEST_F(EffectPools, FlareResetChainsEveryEntryInOrder) {
  const std::vector<int> free = ListOf(0);
  ASSERT_EQ(free.size(), static_cast<size_t>(kFlareCapacity));
  for (int i = 0; i < kFlareCapacity; ++i) EXPECT_EQ(free[i], i);
  EXPECT_EQ(FlarePool.Tail[0], kFlareCapacity - 1);
  for (int l = 1; l < 4; ++l) EXPECT_EQ(FlarePool.Head[l], -1);
}

TEST_F(EffectPools, FullPoolStealsOnlyFromLowerPriorityLists) {
  struct Case {
    int ones, twos;    // pool filled like this (rest in list 3)
    int request;       // list asked for
    int takenFrom;     // list that loses its oldest entry, 0 = dropped
  };
  const Case cases[] = {
      {100, 100, 1, 3},  // list 3 first
      {100, 284, 1, 2},  // list 3 empty: list 2
      {384, 0, 1, 0},    // nothing below list 1: dropped
      {100, 100, 2, 3},
      {100, 284, 2, 0},  // a list-2 request never takes list 2
      {100, 100, 3, 0},  // a list-3 request is dropped
      {0, 0, 0, 0},      // list numbers outside 1..3 are refused
      {0, 0, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ones << "/" << c.twos << " request " << c.request);
    ResetFlares();
    Fill(c.ones, c.twos);
    ASSERT_EQ(FlarePool.Head[0], -1);
    std::vector<int> before[4];
    for (int l = 1; l < 4; ++l) before[l] = ListOf(l);
    QueueFlare(3, c.request, 999.0f, 0, 0, 0, 0, -1, 1, 0xFFFFFFFFu);
    for (int l = 1; l < 4; ++l) {
      const std::vector<int> after = ListOf(l);
      if (l == c.takenFrom) {
        ASSERT_EQ(after.size(), before[l].size() - 1);
        EXPECT_EQ(after.front(), before[l][1]);  // the oldest went
      } else if (l == c.request && c.takenFrom) {
        ASSERT_EQ(after.size(), before[l].size() + 1);
        EXPECT_EQ(after.back(), before[c.takenFrom].front());  // appended at the tail
        EXPECT_EQ(FlarePool.Entries[after.back()].Position.x, 999.0f);
        EXPECT_EQ(FlarePool.Tail[l], after.back());
      } else {
        EXPECT_EQ(after, before[l]) << "list " << l;
      }
    }
  }
}

TEST_F(EffectPools, FramesRecycleQueuedFlaresAndViewportFlaresAreReleased) {
  Queue(2, 0);
  Queue(3, 1);
  Queue(1, 2);
  EXPECT_EQ(ListOf(0).size(), static_cast<size_t>(kFlareCapacity - 3));
  RecycleFlares();
  const std::vector<int> free = ListOf(0);
  ASSERT_EQ(free.size(), static_cast<size_t>(kFlareCapacity));
  // Lists 1, 2, 3 in that order went to the tail of the free list.
  EXPECT_EQ(free[kFlareCapacity - 3], 2);
  EXPECT_EQ(free[kFlareCapacity - 2], 0);
  EXPECT_EQ(free[kFlareCapacity - 1], 1);
  EXPECT_EQ(FlarePool.Tail[0], 1);
  // The next queue takes the head the previous frame left.
  Queue(1, 7);
  EXPECT_EQ(ListOf(1), std::vector<int>{3});
}

TEST_F(EffectPools, FlareMaths) {
  const Triple cam(0, 0, 0), fwd(0, 0, 1);
  struct Case {
    Triple pos, dir;
    bool visible;
    float k;         // pull toward the camera
    float zoom;
    float facing;
  };
  const float s2 = std::sqrt(0.5f);
  const Case cases[] = {
      {{0, 0, 30}, {0, 0, -1}, true, 10.0f / 30.0f, 1.0f, 1.0f},
      {{0, 0, 11}, {0, 0, -1}, true, 0.5f - 0.5f / 11.0f, 1.0f, 1.0f},  // near: the other pull
      {{0, 0, 21}, {0, 0, -1}, true, 0.5f - 0.5f / 21.0f, 1.0f, 1.0f},  // boundary n + 20
      {{0, 0, 400}, {0, 0, -1}, true, 10.0f / 400.0f, std::sqrt(3.6f), 1.0f},
      {{0, 0, 30}, {s2, 0, -s2}, true, 10.0f / 30.0f, 1.0f, s2},
      {{0, 0, 30}, {0, 0, 1}, false, 0, 0, 0},     // seen from behind
      {{0, 0, 30}, {1, 0, 0}, false, 0, 0, 0},     // edge-on
      {{0, 0, 0.5f}, {0, 0, -1}, false, 0, 0, 0},  // before the near distance
      {{0, 0, -5}, {0, 0, 1}, false, 0, 0, 0},     // behind the camera
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pos.z << " dir " << c.dir.x << "," << c.dir.z);
    Flare f;
    f.Position = c.pos;
    f.Direction = c.dir;
    f.Size = 2.0f;
    f.Colour = 0xC8102030u;
    const FlareQuad q = ComputeFlareQuad(f, cam, fwd);
    ASSERT_EQ(q.Visible, c.visible);
    if (!c.visible) continue;
    EXPECT_NEAR(q.Centre.z, c.pos.z * (1.0f - c.k), 1e-4f);
    EXPECT_NEAR(q.HalfSize, (1.0f - c.k) * 2.0f * c.zoom, 1e-4f);
    EXPECT_EQ(q.Colour & 0xFFFFFFu, 0x102030u);
    EXPECT_EQ(q.Colour >> 24, static_cast<std::uint32_t>(static_cast<int>(200.0f * c.facing / std::sqrt(c.zoom))));
  }
}

// ------------------------------------------------------------------ particles

void Spawn(int kind = 1, float life = 5.0f) { SpawnParticle(0, 0, 0, 1, 0, 0, 1, 1, life, 0xFFFFFF, kind); }

TEST_F(EffectPools, ParticleCapacityIsSharedByTheViewports) {
  for (int views : {1, 2, 3, 4}) {
    ResetEffects();
    ViewportCount = views;
    const int capacity = kParticleCapacity / views;
    for (int i = 0; i < capacity + 5; ++i) Spawn();
    EXPECT_EQ(Particles.Live, capacity) << views;
    EXPECT_EQ(Particles.Spawned, static_cast<std::uint32_t>(capacity));
    if (capacity < kParticleCapacity) {
      EXPECT_EQ(Particles.Entries[capacity].Kind, kParticleFree);  // beyond the share
    }
  }
  // A freed slot inside the share is taken again first.
  ViewportCount = 2;
  Particles.Entries[10].Kind = kParticleFree;
  --Particles.Live;
  Spawn(3);
  EXPECT_EQ(Particles.Entries[10].Kind, 3);
}

TEST_F(EffectPools, SpawnClampsAndNormalises) {
  SpawnParticle(1, 2, 3, 0, 3, 4, 20, 16, 20, 0x123456, 4);
  SpawnParticle(0, 0, 0, 0, 0, 0, 2, 1, 1, 0, 1);  // no velocity
  SpawnParticle(0, 0, 0, 1, 0, 0, 2, 1, 1, 0, 0);  // kind 0 would leak a live count
  ASSERT_EQ(Particles.Live, 2);
  const Particle& p = Particles.Entries[0];
  EXPECT_EQ(p.Size, 15.0f);
  EXPECT_EQ(p.Lifetime, 15.0f);
  EXPECT_EQ(p.Growth, 15.0f);
  EXPECT_FLOAT_EQ(p.Speed, 50.0f);
  EXPECT_FLOAT_EQ(p.Direction.y, 0.6f);
  EXPECT_FLOAT_EQ(p.Direction.z, 0.8f);
  EXPECT_EQ(p.Start, Triple(1, 2, 3));
  EXPECT_LE(std::fabs(p.RotationBase), 1000 * 0.006283186f);
  EXPECT_LE(std::fabs(p.Spin), 5 * 1000 * 0.0006283185f);
  EXPECT_EQ(Particles.Entries[1].Direction, Triple(0, 0, 0));
}

TEST_F(EffectPools, MotionLaws) {
  struct Case {
    int kind;
    float t;
    Triple want;  // start (0, 0, 0), direction (1, 0, 0) or up, S = 100
    bool up;
  };
  const float t = 0.4f;
  const Case cases[] = {
      {1, t, {std::log(1 + 5 * t) * 100 * 0.2f, 0, 0}, false},
      {5, t, {std::log(1 + 5 * t) * 100 * 0.2f, 0, 0}, false},
      {3, t, {std::log(1 + 20 * t) * 100 * 0.05f, 0, 0}, false},
      {2, t, {100 * t, -49.05f * t * t, 0}, false},
      {6, t, {100 * t, -49.05f * t * t, 0}, false},
      {4, t, {100 * t, 24.525f * t * t, 0}, false},
      {9, t, {0, 0, 0}, false},  // other kinds stand still
  };
  for (const Case& c : cases) {
    Particle p;
    p.Kind = static_cast<std::int16_t>(c.kind);
    p.Direction = Triple(1, 0, 0);
    p.Speed = 100.0f;
    const Triple got = ParticlePositionAt(p, c.t);
    EXPECT_NEAR(got.x, c.want.x, 1e-3f) << c.kind;
    EXPECT_NEAR(got.y, c.want.y, 1e-3f) << c.kind;
  }
  // Launched straight up at 10 m/s a kind-2 particle peaks at 100 / 98.1 s.
  Particle p;
  p.Kind = 2;
  p.Direction = Triple(0, 1, 0);
  p.Speed = 100.0f;
  const float peak = 100.0f / 98.1f;
  const float top = ParticlePositionAt(p, peak).y;
  EXPECT_GT(top, ParticlePositionAt(p, peak - 0.01f).y);
  EXPECT_GT(top, ParticlePositionAt(p, peak + 0.01f).y);
}

TEST_F(EffectPools, UpdateAgesMovesAndFrees) {
  SpawnParticle(0, 0, 0, 0, 10, 0, 1, 1, 1.0f, 0, 2);
  SpawnParticle(0, 0, 0, 0, 10, 0, 1, 1, 3.0f, 0, 4);
  Particles.Entries[0].RotationBase = 6.0f;
  Particles.Entries[0].Spin = 1.0f;
  UpdateEffects(0.5f);
  EXPECT_EQ(Particles.Live, 2);
  EXPECT_NEAR(Particles.Entries[0].Position.y, 100 * 0.5f - 49.05f * 0.25f, 1e-3f);
  EXPECT_NEAR(Particles.Entries[0].Rotation, 6.5f - 6.2831853f, 1e-4f);  // wrapped into 0..2 pi
  Particles.Entries[1].RotationBase = -1.0f;
  Particles.Entries[1].Spin = 0.0f;
  UpdateEffects(0.5f);  // the first reaches its lifetime
  EXPECT_EQ(Particles.Live, 1);
  EXPECT_EQ(Particles.Entries[0].Kind, kParticleFree);
  EXPECT_NEAR(Particles.Entries[1].Rotation, 6.2831853f - 1.0f, 1e-4f);
  UpdateEffects(5.0f);
  EXPECT_EQ(Particles.Live, 0);
}

// ------------------------------------------------------------------ sprites

ParticleEmitter Emitter(int kind, int life, std::uint32_t colour = 0xFFFFFFFFu) {
  ParticleEmitter e;
  e.Kind = static_cast<std::uint16_t>(kind);
  e.Life = static_cast<std::uint16_t>(life);
  e.Position = Triple(0, 0, 0);
  e.Velocity = Triple(1, 2, 0);
  e.Size = 1.0f;
  e.Colour = colour;
  return e;
}

TEST_F(EffectPools, SpritesAreOffWithoutTheirBuffer) {
  ResetParticles();
  EXPECT_EQ(SpriteParticles.Free, 0);
  EmitParticle(Emitter(0, 100));
  EXPECT_EQ(SpriteParticles.Live, 0);
}

TEST_F(EffectPools, SpriteAcceptanceFallsWithTheFreeCount) {
  EnableSprites();
  struct Case {
    int free;
    int tries;
    double rate;  // accepted share
  };
  for (const Case& c : {Case{1024, 200, 1.0}, Case{512, 200, 1.0}, Case{300, 4000, 600.0 / 1024}, Case{0, 100, 0.0}}) {
    SetGameRandomState(12345);
    int accepted = 0;
    for (int i = 0; i < c.tries; ++i) {
      ResetParticles();
      SpriteParticles.Free = c.free;  // the acceptance reads only the count
      EmitParticle(Emitter(1, 100));
      accepted += SpriteParticles.Live;
    }
    EXPECT_NEAR(static_cast<double>(accepted) / c.tries, c.rate, 0.03) << c.free;
  }
  // The same seed accepts the same emissions.
  auto run = [&] {
    SetGameRandomState(777);
    ResetParticles();
    SpriteParticles.Free = 300;
    std::vector<int> got;
    for (int i = 0; i < 50; ++i) {
      const int before = SpriteParticles.Live;
      EmitParticle(Emitter(2, 100));
      got.push_back(SpriteParticles.Live - before);
      if (SpriteParticles.Live > before) SpriteParticles.Free = 300;
    }
    return got;
  };
  EXPECT_EQ(run(), run());
}

TEST_F(EffectPools, SpriteLifeKeepsTheUnsignedRange) {
  EnableSprites();
  EmitParticle(Emitter(2, 60000));
  ASSERT_EQ(SpriteParticles.Live, 1);
  EXPECT_EQ(SpriteParticles.Entries[SpriteParticles.Kinds[2].Head].Life, 60000);
  UpdateParticles(0.5f);
  EXPECT_EQ(SpriteParticles.Live, 1);
  EXPECT_EQ(SpriteParticles.Entries[SpriteParticles.Kinds[2].Head].Life, 59500);
  EmitParticle(Emitter(3, 100));  // no such kind
  EXPECT_EQ(SpriteParticles.Live, 1);
}

TEST_F(EffectPools, SpriteMotionDragGravityAndDeath) {
  EnableSprites();
  ParticleEmitter spark = Emitter(0, 150);
  spark.Velocity = Triple(10, 10, 0);
  EmitParticle(spark);
  EmitParticle(Emitter(1, 40));
  UpdateParticles(0.1f);
  const SpriteParticle& s = SpriteParticles.Entries[SpriteParticles.Kinds[0].Head];
  const float f = std::pow(0.1f, 0.1f);
  // Rising sparks get their gravity twice.
  EXPECT_NEAR(s.Velocity.y, (10 - 0.4905f - 0.4905f) * f, 1e-4f);
  EXPECT_NEAR(s.Velocity.x, 10 * f, 1e-4f);
  EXPECT_NEAR(s.Position.x, 10 * f * 0.1f * 10, 1e-3f);
  EXPECT_EQ(s.Life, 50);
  EXPECT_EQ(SpriteParticles.Kinds[1].Head, -1);  // the drop ran out (40 - 100 < 1)
  EXPECT_EQ(SpriteParticles.Live, 1);
  EXPECT_EQ(SpriteParticles.Free, kSpriteParticleCapacity - 1);
  UpdateParticles(0.05f);
  EXPECT_EQ(SpriteParticles.Live, 0);
  EXPECT_EQ(SpriteParticles.FreeHead >= 0, true);
}

TEST_F(EffectPools, SpriteFadeShifts) {
  struct Case {
    int window, shift;
    int life;
    std::uint32_t alpha, want;
  };
  const Case cases[] = {
      {256, 0, 16, 255, 15},    // a spark 16 ms before its death: 1/16
      {256, 0, 256, 255, 255},  // not yet fading
      {256, 0, 128, 200, 100},
      {32, 3, 16, 255, 127},    // a drop fades only in its last 32 ms
      {32, 3, 33, 255, 255},
      {32, 3, 0, 255, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SpriteFadeShift(c.window), c.shift) << c.window;
    EXPECT_EQ(SpriteFadedAlpha(c.alpha, c.life, c.window), c.want) << c.window << " " << c.life;
  }
}

TEST_F(EffectPools, EmissionLogTrimAndReplay) {
  EnableSprites();
  SetGameRandomState(1);
  for (int i = 0; i < 6; ++i) {
    RaceTime = static_cast<float>(i);
    EmitParticle(Emitter(2, 10000));
  }
  ASSERT_EQ(SpriteParticles.LogCount, 6);
  TrimParticleLog(2.0f);
  ASSERT_EQ(SpriteParticles.LogCount, 4);
  EXPECT_EQ(SpriteParticles.Log[0].Time, 2.0f);
  EXPECT_EQ(SpriteParticles.Log[3].Time, 5.0f);

  // Playback: the pool holds live particles from the race, the marker is -1.
  UpdateParticles(0.01f);
  EXPECT_EQ(SpriteParticles.PlaybackMarker, -1.0f);
  ReplayParticles(2.5f);  // live and in live mode: emptied first
  EXPECT_EQ(SpriteParticles.Live, 0);
  EXPECT_EQ(SpriteParticles.LogCount, 4);  // the log stays
  EXPECT_EQ(SpriteParticles.PlaybackMarker, 2.5f);
  ReplayParticles(4.5f);  // emits the entries of 3 and 4 s, then advances 2 s
  EXPECT_EQ(SpriteParticles.Live, 2);
  EXPECT_EQ(SpriteParticles.PlaybackMarker, 4.5f);
  EXPECT_EQ(SpriteParticles.Entries[SpriteParticles.Kinds[2].Head].Life, 8000);
  ReplayParticles(3.0f);  // rewound below the marker: empty before emitting again
  EXPECT_EQ(SpriteParticles.Live, 0);
  ReplayParticles(3.5f);
  EXPECT_EQ(SpriteParticles.Live, 1);  // only the 3 s entry lies in 3.0 .. 3.5
  EXPECT_EQ(SpriteParticles.LogCount, 4);  // replays add nothing to the log
}

// ------------------------------------------------------------------ skid marks

WheelSkidRecord Wheel(std::uint32_t c0, std::uint32_t c2, float start = 0.0f, std::int16_t state = kWheelSkidOpen) {
  WheelSkidRecord w;
  w.State = state;
  w.StartTime = start;
  w.Segment.Corners[0].Colour = c0;
  w.Segment.Corners[2].Colour = c2;
  return w;
}

TEST_F(EffectPools, SkidSegmentsNeedContent) {
  struct Case {
    std::uint32_t c0, c2;
    std::int16_t state;
    bool stored;
  };
  for (const Case& c : {Case{0, 0, 2, false}, Case{1, 0, 2, true}, Case{0, 0x80000000u, 2, true},
                        Case{0xFF, 0xFF, 1, false}, Case{0xFF, 0xFF, 0, false}}) {
    ResetEffects();
    WheelSkidRecord w = Wheel(c.c0, c.c2, 0.0f, c.state);
    AddSkidSegment(w);
    EXPECT_EQ(SkidMarks.Count, c.stored ? 1 : 0) << c.c0 << " " << c.c2 << " " << c.state;
    EXPECT_EQ(w.State, 0);  // cleared in every case
  }
}

TEST_F(EffectPools, SkidRingOverwritesTheOldest) {
  for (int i = 0; i < kSkidCapacity + 2; ++i) {
    RaceTime = static_cast<float>(i);
    WheelSkidRecord w = Wheel(0xFF000000u | static_cast<std::uint32_t>(i + 1), 0, static_cast<float>(i) - 2.0f);
    AddSkidSegment(w);
  }
  EXPECT_EQ(SkidMarks.Count, kSkidCapacity);
  EXPECT_EQ(SkidMarks.Total, static_cast<std::uint32_t>(kSkidCapacity + 2));
  EXPECT_EQ(SkidMarks.Next, 2);
  EXPECT_EQ(SkidMarks.Segments[0].Corners[0].Colour & 0xFFFFFF, static_cast<std::uint32_t>(kSkidCapacity + 1));
  EXPECT_EQ(SkidMarks.Segments[1].Corners[0].Colour & 0xFFFFFF, static_cast<std::uint32_t>(kSkidCapacity + 2));
  EXPECT_EQ(SkidMarks.Segments[2].Corners[0].Colour & 0xFFFFFF, 3u);
  // Stored time: the mean of the start and the close.
  EXPECT_FLOAT_EQ(SkidMarks.Segments[2].Time, (2.0f + 0.0f) / 2);
  // The ring wraps from the last slot to the first.
  SkidMarks.Next = kSkidCapacity - 1;
  WheelSkidRecord w = Wheel(1, 1);
  AddSkidSegment(w);
  AddSkidSegment(w = Wheel(1, 1));
  EXPECT_EQ(SkidMarks.Next, 1);
  ResetEffects();
  EXPECT_EQ(SkidMarks.Count, 0);
  EXPECT_EQ(SkidMarks.Total, 0u);
}

TEST_F(EffectPools, GuideFenceAlphaProfile) {
  struct Case {
    int k, alpha;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 8}, Case{7, 56}, Case{8, 64}, Case{20, 64}, Case{32, 64}, Case{33, 62},
                        Case{48, 32}, Case{63, 2}, Case{64, 0}})
    EXPECT_EQ(GuideFenceAlpha(c.k), c.alpha) << c.k;
}

// ------------------------------------------------------------------ environment map

TEST_F(EffectPools, EnvironmentFaceSchedule) {
  struct Step {
    int first, count, next;
  };
  struct Case {
    int mode;
    std::vector<Step> frames;  // from a cursor of -1
  };
  const Case cases[] = {
      {1, {{0, 6, 0}, {0, 2, 2}, {2, 2, 4}, {4, 2, 0}, {0, 2, 2}}},
      {2, {{0, 6, 0}, {0, 3, 3}, {3, 3, 0}, {0, 3, 3}}},
      {3, {{0, 6, 0}, {0, 6, 0}}},
      {7, {{0, 6, 0}, {0, 6, 0}}},
      {0, {{0, 0, -1}, {0, 0, -1}}},
  };
  for (const Case& c : cases) {
    std::int32_t cursor = -1;
    for (size_t f = 0; f < c.frames.size(); ++f) {
      int first = -5;
      std::int32_t next = -5;
      const int count = EnvironmentFaceSchedule(cursor, c.mode, &first, &next);
      EXPECT_EQ(count, c.frames[f].count) << "mode " << c.mode << " frame " << f;
      if (count) { EXPECT_EQ(first, c.frames[f].first) << "mode " << c.mode << " frame " << f; }
      EXPECT_EQ(next, c.frames[f].next) << "mode " << c.mode << " frame " << f;
      cursor = next;
    }
  }
}

TEST_F(EffectPools, EnvironmentFacesLookAlongTheirCubeAxes) {
  // Forward axis (third column) of each face in render order, and its cube face.
  const Triple forward[6] = {{1, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, 1, 0}};
  const int faces[6] = {0, 1, 3, 4, 5, 2};
  for (int i = 0; i < 6; ++i) {
    const Matrix3 m = EnvironmentFaceOrientation(i);
    EXPECT_EQ(m.Forward(), forward[i]) << i;
    EXPECT_FLOAT_EQ(m.Right().Cross(m.Up()).Dot(m.Forward()), 1.0f) << i;  // left-handed, unmirrored
    EXPECT_EQ(EnvironmentCubeFace(i), faces[i]);
  }
}

}  // namespace
