// The billboard particle table and the effects pass of each viewport:
// particles sorted back to front as rotating, growing, fading quads, then the
// light flares.
#include "race/effects/EffectsInternal.h"
#include "race/RaceSession.h"
#include "race/state/RaceState.h"
#include "race/replay/ReplayRecorder.h"

#include "graphics/DeviceHooks.h"
#include "graphics/GraphicsDevice.h"
#include "system/Camera.h"
#include "system/GameRandom.h"
#include "system/Sort.h"

#include <algorithm>
#include <cmath>

// Keeps short-lived billboard particles in a fixed table and draws them together with the queued
// flares, once per viewport. A spawn claims the first free entry, the update ages it and frees it
// when its lifetime ends, and the draw sorts what the camera sees into one vertex batch. Kind
// alone marks an entry as used, and Live must match the number of used entries, because the update
// and draw loops stop after seeing that many. The frame's quad count is shared by all viewports,
// so one viewport's particles reduce what the next may draw.
ParticleTableRecord Particles;
// The particles drawn this frame over all viewports; EndFrame zeroes it.
std::atomic<std::int32_t> EffectQuadCount{0};

namespace {

constexpr float kTwoPi = 6.2831853f;
// A budget for the whole frame, not for each viewport.
constexpr int kFrameParticleBudget = kParticleCapacity;

// Texture cell and second colour of a particle kind.
struct ParticleCell {
  float u0, u1, v0, v1;
  std::uint32_t second;
};

ParticleCell CellOf(int kind) {
  switch (kind) {
    case 3: return {0.5f, 1.0f, 0.0f, 1.0f, 0x00FF00u};
    case 4: return {0.0f, 0.25f, 0.5f, 1.0f, 0x00FF00u};
    case 5:
    case 6: return {0.0f, 0.125f, 0.0f, 0.25f, 0xF0FF00u};
    default: return {0.0f, 0.125f, 0.0f, 0.25f, 0xFF0000u};
  }
}

// Only the upper end is limited; negative values pass through.
float Capped(float v) { return v > kParticleMaxValue ? kParticleMaxValue : v; }

// Scratch of the draw: the visible particles' sort keys and the flare quads.
SortPair gVisible[kParticleCapacity];
FlareQuad gFlares[kFlaresPerViewport];

}  // namespace

void SpawnParticle(float x, float y, float z, float vx, float vy, float vz, float size, float growth, float lifetime,
                   std::uint32_t colour, int kind) {
  // Kind 0 marks a free entry: such a spawn would count as live but never age.
  if (kind <= 0 || kind > 0x7FFF) return;
  ParticleTableRecord& t = Particles;
  // The table shrinks with the number of viewports: 2048 entries for one, 1024 for two, 512 for
  // four. Live counts the whole table, not one viewport's particles.
  const int capacity = kParticleCapacity / std::max(1, ViewportCount);
  if (t.Live >= capacity) return;
  int slot = -1;
  for (int i = 0; i < capacity; ++i)
    if (t.Entries[i].Kind == kParticleFree) {
      slot = i;
      break;
    }
  if (slot < 0) return;
  ++t.Spawned;
  ++t.Live;
  Particle& p = t.Entries[slot];
  p.Kind = static_cast<std::int16_t>(kind);
  p.Position = p.Start = Triple(x, y, z);
  const Triple v(vx, vy, vz);
  const float speed = v.Length();
  p.Speed = speed * 10.0f;
  // A particle without velocity keeps the zero vector, which avoids a division by zero and leaves
  // it at its start apart from any gravity or lift.
  p.Direction = speed > 0.0f ? v / speed : v;
  p.Size = Capped(size);
  p.Lifetime = Capped(lifetime);
  p.Growth = Capped(growth);
  p.Colour = colour;
  p.Age = 0.0f;
  p.Distance = 0.0f;
  // Each spawn takes exactly two steps of the sequence, the first for the angle and the second for
  // the spin.
  const int r1 = RandomStep(t.RandomState);
  const int r2 = RandomStep(t.RandomState);
  // The factor is 2 pi / 1000, so a non-negative r1 gives an angle from -2 pi to just under 2 pi.
  // The spin below is a tenth of that per second, up to about 0.63 rad/s.
  p.RotationBase = p.Rotation = static_cast<float>(r1 % 2000 - 1000) * 0.006283186f;
  p.Spin = static_cast<float>(r2 % 2000 - 1000) * 0.0006283185f;
  if (kind == kParticleFire) p.Spin *= 5.0f;
  p.BirthTime = RaceTime;
  // Recorded last, once every field of the new particle is set.
  RecordParticle(p);
}

Triple ParticlePositionAt(const Particle& p, float t) {
  // Positions come directly from the start point and the age, so frame length adds no drift. The
  // logarithmic laws begin at speed s and slow down: after one second kinds 1 and 5 have covered
  // ln(6) * 0.2, about 0.36 of s, and kind 3 about 0.15. The 49.05 is half of 9.81 m/s2 at ten
  // units per metre; kind 4 rises with half that strength.
  const float s = p.Speed;
  switch (p.Kind) {
    case 1:
    case 5: return p.Start + p.Direction * (std::log(1.0f + 5.0f * t) * s * 0.2f);
    case 3: return p.Start + p.Direction * (std::log(1.0f + 20.0f * t) * s * 0.05f);
    case 2:
    case 6: return p.Start + p.Direction * (s * t) - Triple(0.0f, 49.05f * t * t, 0.0f);
    case 4: return p.Start + p.Direction * (s * t) + Triple(0.0f, 24.525f * t * t, 0.0f);
    default: return p.Position;
  }
}

void UpdateEffects(float dt) {
  ParticleTableRecord& t = Particles;
  // Copied because Live drops inside the loop. With three live particles and the first one
  // expiring, testing Live itself would stop after the second and leave the third without an
  // update.
  const int live = t.Live;
  for (int i = 0, seen = 0; i < kParticleCapacity && seen < live; ++i) {
    Particle& p = t.Entries[i];
    if (p.Kind == kParticleFree) continue;
    ++seen;
    p.Age += dt;
    if (p.Age >= p.Lifetime) {
      p.Kind = kParticleFree;
      --t.Live;
      continue;
    }
    p.Position = ParticlePositionAt(p, p.Age);
    if (p.Kind >= 1 && p.Kind <= 6) {
      // fmod keeps the sign of its first argument, so a negative angle is shifted up into 0 to 2
      // pi.
      float r = std::fmod(p.RotationBase + p.Spin * p.Age, kTwoPi);
      if (r < 0.0f) r += kTwoPi;
      p.Rotation = r;
    }
  }
}

void UpdateEffects() { UpdateEffects(RaceFrameTime); }

void DrawEffects() {
  auto& g = GraphicsDevice;
  IDirect3DDevice9* dev = g.Device;
  ParticleTableRecord& t = Particles;
  const bool flares = AnyFlareQueued();
  if (!dev || !CurrentCamera || (!flares && (t.Live == 0 || EffectQuadCount >= kFrameParticleBudget))) return;

  const Camera& cam = *CurrentCamera;
  const Triple right = cam.Mirror ? -cam.Orientation.Right() : cam.Orientation.Right();
  const Triple up = cam.Orientation.Up();
  const Triple forward = cam.Orientation.Forward();

  // Visible particles, farthest first; the frame's budget takes the first
  // ones in table order.
  int visible = 0;
  std::int32_t quads = EffectQuadCount.load(std::memory_order_relaxed);
  for (int i = 0, seen = 0; i < kParticleCapacity && seen < t.Live; ++i) {
    Particle& p = t.Entries[i];
    if (p.Kind == kParticleFree) continue;
    ++seen;
    if (quads >= kFrameParticleBudget) break;
    const Triple d = p.Position - cam.Position;
    const float d2 = d.LengthSquared();
    // Skips particles behind the camera or within 20 units of it (400 is 20 squared). The near
    // fade below reaches zero at that same distance, so nothing pops out of view.
    if (d.Dot(forward) <= 0.0f || d2 <= 400.0f) continue;
    p.Distance = std::sqrt(d2);
    // The negated key puts the farthest first in an ascending sort, in steps of 1/256 unit:
    // distance 100 gives -25600 and comes before 50 with -12800.
    gVisible[visible].IntKey = static_cast<std::int32_t>(-256.0f * p.Distance);
    gVisible[visible].Value = i;
    ++visible;
    ++quads;
  }
  EffectQuadCount.store(quads, std::memory_order_relaxed);
  HeapSortIntPairs(gVisible, visible);

  const int flareCount = flares ? CollectFlareQuads(cam.Position, forward, gFlares, kFlaresPerViewport) : 0;
  const int total = (visible + flareCount) * 6;
  if (total == 0) {
    // Nothing to draw from this viewport: the pass only closes the vertex
    // cursor, as a lock would, so that no stale write pointer outlives it.
    ResetEffectVertexCursor();
    // Every exit from here on releases this viewport's flares; otherwise they would show up in the
    // next viewport too.
    ReleaseViewportFlares();
    return;
  }
  EffectVertex* out = LockEffectVertices(total);
  if (!out) {
    ReleaseViewportFlares();
    return;
  }

  EffectVertex* v = out;
  for (int n = 0; n < visible; ++n) {
    const Particle& p = t.Entries[gVisible[n].Value];
    const float life = p.Lifetime > 0.0f ? p.Age / p.Lifetime : 1.0f;
    const float tt = std::min(life, 1.0f);
    // Growth is fast at first and then levels off. With size 2 and growth 3, the half-size is 5 at
    // a quarter of the lifetime and 8 at its end.
    const float h = (std::sqrt(tt) * p.Growth + 1.0f) * p.Size;
    // Fades in from 0 at 20 units to 1 at 30. Away from the camera, alpha starts at 168 and is 126
    // at half the lifetime.
    const float nearFade = std::clamp((p.Distance - 20.0f) * 0.1f, 0.0f, 1.0f);
    const auto alpha = static_cast<std::uint32_t>(
        std::clamp(static_cast<int>(255.0f * 0.66f * (1.0f - tt * tt) * nearFade), 0, 255));
    const std::uint32_t diffuse = (p.Colour & 0x00FFFFFFu) | alpha << 24;
    const ParticleCell cell = CellOf(p.Kind);
    const Triple centre = p.Position + up * (0.666f * h);
    const float s = std::sin(p.Rotation), c = std::cos(p.Rotation);
    // The corners (-1, 1), (1, 1), (1, -1) and (-1, -1) turned clockwise by the rotation angle, in
    // units of h.
    const float k[4][2] = {{s - c, s + c}, {c + s, c - s}, {c - s, -s - c}, {-s - c, s - c}};
    const float uv[4][2] = {{cell.u0, cell.v0}, {cell.u1, cell.v0}, {cell.u1, cell.v1}, {cell.u0, cell.v1}};
    EffectVertex corner[4];
    for (int j = 0; j < 4; ++j) {
      const Triple unit = right * k[j][0] + up * k[j][1];
      // Each corner's normal leans outward and toward the camera, so the flat quad is shaded as if
      // it were rounded.
      const Triple normal = (unit - forward * 0.75f).Normalized();
      corner[j] = MakeEffectVertex(centre + unit * h, diffuse, cell.second, uv[j][0], uv[j][1], normal);
    }
    v[0] = corner[0];
    v[1] = corner[1];
    v[2] = corner[2];
    v[3] = corner[0];
    v[4] = corner[2];
    v[5] = corner[3];
    v += 6;
  }
  // The flares follow the particles in the same lock; together they fill exactly the total that
  // was asked for.
  WriteFlareVertices(gFlares, flareCount, right, up, forward, v);
  const int first = FinishEffectVertices(total);

  // Read before the passes change them, so that the scene's fog can be put back.
  DWORD fogEnable = FALSE, fogColour = 0;
  dev->GetRenderState(D3DRS_FOGENABLE, &fogEnable);
  dev->GetRenderState(D3DRS_FOGCOLOR, &fogColour);
  if (visible > 0) {
    BeginEffectDraw(dev, g.Particles[1], D3DBLEND_ONE, D3DBLEND_INVSRCALPHA);
    dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
    DrawEffectTriangles(dev, first, visible * 6);
    dev->SetRenderState(D3DRS_FOGENABLE, fogEnable);
  }
  if (flareCount > 0) {
    BeginEffectDraw(dev, g.LensFlare, D3DBLEND_SRCALPHA, D3DBLEND_ONE);
    // Additive blending adds the fog colour as light. With black fog, distant flares fade out
    // instead of showing as tinted squares.
    dev->SetRenderState(D3DRS_FOGCOLOR, 0);
    DrawEffectTriangles(dev, first + visible * 6, flareCount * 6);
    dev->SetRenderState(D3DRS_FOGCOLOR, fogColour);
  }
  EndEffectDraw(dev);
  ReleaseViewportFlares();
}

void ResetEffects() {
  ParticleTableRecord& t = Particles;
  // Clearing Kind is enough, as a spawn sets the fields it needs. RandomState is left alone, so
  // the sequence runs on across resets.
  for (Particle& p : t.Entries) p.Kind = kParticleFree;
  t.Live = 0;
  t.Spawned = 0;
  EffectQuadCount = 0;
  SkidMarks.Count = 0;
  SkidMarks.Next = 0;
  SkidMarks.Total = 0;
  SkidMarks.LastVertexCount = 0;
  ResetFlares();
  if (RaceEffectSources.ClearGrassFlattening) RaceEffectSources.ClearGrassFlattening();
}

void ResetRaceEffects() {
  ResetEffects();
  ResetParticles();
  EnvironmentMapInfo.NextFace = -1;
  EnvironmentMapInfo.RenderedThisFrame = 0;
  EnvironmentMapInfo.Cube = GraphicsDevice.EnvironmentCube;
  EnvironmentMapInfo.Depth = GraphicsDevice.EnvironmentDepth;
}

// After a device reset the dynamic buffers are new and empty: the sprite
// points and the skid marks are written again before they are drawn.
void ResetEffectBuffers() {
  SpriteParticles.Changed = true;
  // With a zero count, a reuse draw returns before it touches the new buffer.
  SkidMarks.LastVertexCount = 0;
  EnvironmentMapInfo.Cube = GraphicsDevice.EnvironmentCube;
  EnvironmentMapInfo.Depth = GraphicsDevice.EnvironmentDepth;
}
