// Sprite particles: sparks, water drops and stones that fly ballistically
// with drag and are drawn as point sprites, sparks with fading trails. Every
// emission is logged with its time so that a replay can emit it again.
#include "race/effects/EffectsInternal.h"
#include "race/state/RaceState.h"

#include "graphics/GraphicsDevice.h"
#include "graphics/shaders/Shaders.h"
#include "system/Camera.h"
#include "system/D3DMatrix.h"
#include "system/GameRandom.h"

#include <algorithm>
#include <cmath>

// Keeps a fixed pool of particles in one array, threaded by index into a free list and one list
// per kind. ResetParticles has to run first, since it builds the kind table and those lists. Live
// play then emits and updates, while a replay drives the same placing and moving code from the
// log, using PlaybackMarker as the time it has reached. Whatever moves, adds or drops particles
// sets Changed, and the next draw refills the point buffer before issuing one draw call per kind.
SpriteParticlePoolRecord SpriteParticles;

namespace {

// Declaration 5: position, point size, colour.
struct PointVertex {
  float x, y, z;
  float size;
  std::uint32_t colour;
};
// DrawParticles passes this size as the stream stride and FillPoints writes the locked buffer as
// an array of it, so padding would shift every later point.
static_assert(sizeof(PointVertex) == 20);
constexpr int kPointDeclaration = 5;
constexpr int kPointBufferPoints = static_cast<int>(kPointVertexBufferBytes / sizeof(PointVertex));
// FillPoints checks its writes against kSpritePointCapacity alone, so that limit has to match what
// the buffer holds.
static_assert(kPointBufferPoints == kSpritePointCapacity);

void SetKindTable(SpriteParticlePoolRecord& s) {
  auto& g = GraphicsDevice;
  SpriteKindRecord& spark = s.Kinds[0];
  spark = SpriteKindRecord{};
  // The address of the device's texture pointer is kept, not the texture, so each draw uses
  // whatever the device holds then.
  spark.Texture = &g.Sparks;
  spark.TrailPoints = 8;
  spark.TrailLength = 2.0f;
  spark.FadeWindow = 256;
  // This is the share of velocity left after one second; after half a second it is 0.1^0.5, about
  // 0.32.
  spark.VelocityKept = 0.1f;
  // Advance adds this twice to a rising spark, 9.81 per second in all, and once to a falling one.
  spark.Gravity = -4.905f;
  spark.Additive = true;
  SpriteKindRecord& drop = s.Kinds[1];
  drop = SpriteKindRecord{};
  drop.Texture = &g.WaterDrops;
  drop.FadeWindow = 32;
  SpriteKindRecord& stone = s.Kinds[2];
  stone = SpriteKindRecord{};
  stone.Texture = &g.Stones;
  stone.FadeWindow = 256;
}

// Drops all particles by rebuilding the lists, but leaves the log and PlaybackMarker alone so that
// ReplayParticles can use it to start over.
void ResetPool(SpriteParticlePoolRecord& s) {
  for (int i = 0; i < kSpriteParticleCapacity; ++i)
    s.Entries[i].Next = static_cast<std::int16_t>(i + 1 < kSpriteParticleCapacity ? i + 1 : -1);
  s.FreeHead = 0;
  for (SpriteKindRecord& k : s.Kinds) {
    k.Head = -1;
    k.VertexCount = 0;
    k.VertexStart = 0;
  }
  // Without the point buffer nothing could be drawn: the system stays off.
  s.Free = GraphicsDevice.PointVertices ? kSpriteParticleCapacity : 0;
  s.Live = 0;
  s.Changed = true;
}

// Takes a free entry for the emitter and links it into its kind's list.
void Place(SpriteParticlePoolRecord& s, const ParticleEmitter& e) {
  // The caller has checked that FreeHead is not -1 and that the kind is in range. Next leads to
  // the following free entry and must be read before it is reused for the kind's list.
  const std::int16_t i = s.FreeHead;
  SpriteParticle& p = s.Entries[i];
  s.FreeHead = p.Next;
  p.Position = e.Position;
  p.Velocity = e.Velocity;
  p.Size = e.Size;
  p.Colour = e.Colour;
  p.Life = e.Life;
  SpriteKindRecord& k = s.Kinds[e.Kind];
  p.Next = k.Head;
  // New particles go to the head, so the oldest are the ones left out when FillPoints runs out of
  // room.
  k.Head = i;
  ++s.Live;
  --s.Free;
  s.Changed = true;
}

void Advance(SpriteParticlePoolRecord& s, float dt) {
  // Life counts whole milliseconds and the fraction is dropped: 0.0167 s takes off 16.
  const auto ms = static_cast<std::int32_t>(dt * 1000.0f);
  // Sparks fall faster while they rise.
  SpriteKindRecord& sparks = s.Kinds[0];
  for (std::int16_t i = sparks.Head; i >= 0; i = s.Entries[i].Next)
    if (s.Entries[i].Velocity.y > 0.0f) s.Entries[i].Velocity.y += sparks.Gravity * dt;
  for (SpriteKindRecord& k : s.Kinds) {
    // Raising to the power dt makes the drag over a second the same at any frame rate.
    const float f = std::pow(k.VelocityKept, dt);
    // The list is singly linked, so prev holds the last surviving entry, the one to relink when
    // the current entry dies.
    std::int16_t prev = -1;
    for (std::int16_t i = k.Head; i >= 0;) {
      SpriteParticle& p = s.Entries[i];
      // Saved first, because a dying entry's Next is redirected into the free list below.
      const std::int16_t next = p.Next;
      p.Life -= ms;
      if (p.Life < 1) {
        if (prev >= 0)
          s.Entries[prev].Next = next;
        else
          k.Head = next;
        p.Next = s.FreeHead;
        s.FreeHead = i;
        --s.Live;
        ++s.Free;
      } else {
        p.Velocity.y = (p.Velocity.y + k.Gravity * dt) * f;
        p.Velocity.x *= f;
        p.Velocity.z *= f;
        // A velocity of 5 moves the particle 50 units in a second.
        p.Position += p.Velocity * (dt * 10.0f);
        prev = i;
      }
      i = next;
    }
  }
  s.Changed = true;
}

std::uint32_t WithAlpha(std::uint32_t colour, std::uint32_t alpha) { return (colour & 0x00FFFFFFu) | alpha << 24; }

// Writes the points of every kind; returns the number written.
int FillPoints(SpriteParticlePoolRecord& s, PointVertex* out) {
  int written = 0;
  for (SpriteKindRecord& k : s.Kinds) {
    // Each kind's points lie in one unbroken range, which lets DrawParticles draw the kind with a
    // single call.
    k.VertexStart = written;
    const int window = k.FadeWindow;
    for (std::int16_t i = k.Head; i >= 0; i = s.Entries[i].Next) {
      const SpriteParticle& p = s.Entries[i];
      const std::uint32_t alpha = p.Colour >> 24;
      if (k.TrailPoints <= 1) {
        if (written >= kSpritePointCapacity) break;
        const std::uint32_t a = p.Life < window ? SpriteFadedAlpha(alpha, p.Life, window) : alpha;
        out[written++] = PointVertex{p.Position.x, p.Position.y, p.Position.z, p.Size, WithAlpha(p.Colour, a)};
        continue;
      }
      const int n = k.TrailPoints;
      // A trail is written whole or not at all.
      if (written + n > kSpritePointCapacity) break;
      const float speed = p.Velocity.Length();
      // The step spreads the points so that the trail is TrailLength long at any higher speed. At
      // or below a tenth of that length it becomes 10/(n-1), so the trail shrinks with the speed
      // and a speed of 0 is never divided by. Both formulas meet at the limit: for sparks at speed
      // 0.2 each gives 10/7.
      const float step = speed <= k.TrailLength * 0.1f ? 10.0f / static_cast<float>(n - 1)
                                                       : k.TrailLength / (speed * static_cast<float>(n - 1));
      const float lifeShare = static_cast<float>(std::min(p.Life, window)) / static_cast<float>(window);
      for (int j = 0; j < n; ++j) {
        const Triple at = p.Position - p.Velocity * (static_cast<float>(n - 1 - j) * step);
        // Alpha rises from 1/n at the tail to full at the particle itself, scaled by the remaining
        // life. With alpha 200, 8 points and half the window left, the tail gets 12 and the head
        // 100.
        const auto a = static_cast<std::uint32_t>(static_cast<float>(alpha) * static_cast<float>(j + 1) /
                                                  static_cast<float>(n) * lifeShare);
        out[written++] = PointVertex{at.x, at.y, at.z, p.Size, WithAlpha(p.Colour, std::min(a, 255u))};
      }
    }
    k.VertexCount = written - k.VertexStart;
  }
  return written;
}

}  // namespace

// Counts the doublings that bring the window up to 256: 32 gives 3, while 256 and anything not
// positive give 0.
int SpriteFadeShift(std::int32_t fadeWindow) {
  int s = 0;
  for (std::int32_t w = fadeWindow; w > 0 && w < 256; w <<= 1) ++s;
  return s;
}

// Scales life to 256ths by a shift instead of a division, which fits windows that are powers of
// two up to 256. With window 32, life 16 and alpha 255, 16 << 3 is 128 and the result is 127.
std::uint32_t SpriteFadedAlpha(std::uint32_t alpha, std::int32_t life, std::int32_t fadeWindow) {
  if (life >= fadeWindow) return alpha;
  if (life <= 0) return 0;
  const int s = SpriteFadeShift(fadeWindow);
  return ((static_cast<std::uint32_t>(life) << s) * alpha) >> 8;
}

void ResetParticles() {
  SpriteParticlePoolRecord& s = SpriteParticles;
  // The table assigns whole records and would overwrite the list heads, so it has to come before
  // ResetPool.
  SetKindTable(s);
  ResetPool(s);
  s.LogCount = 0;
  s.PlaybackMarker = 0.0f;
}

void EmitParticle(const ParticleEmitter& e) {
  SpriteParticlePoolRecord& s = SpriteParticles;
  if (e.Kind >= kSpriteKindCount) return;
  // The fuller the pool, the fewer emissions get in: always while half of it
  // is free, never when none is.
  if ((GameRandom() & 1023) >= 2 * s.Free) return;
  if (s.FreeHead < 0) return;
  Place(s, e);
  // With the log full the particle still flies, but a replay will not show it.
  if (s.LogCount < kSpriteLogCapacity) s.Log[s.LogCount++] = SpriteLogEntry{RaceTime, e};
}

void UpdateParticles(float dt) {
  SpriteParticlePoolRecord& s = SpriteParticles;
  // A negative marker tells ReplayParticles that the particles in the pool come from live play. It
  // is set even when nothing is alive or no time passes.
  s.PlaybackMarker = -1.0f;
  if (s.Live == 0 || !(dt > 0.0f)) return;
  Advance(s, dt);
}

void TrimParticleLog(float time) {
  SpriteParticlePoolRecord& s = SpriteParticles;
  int kept = 0;
  // Compacts in place and keeps the order; kept never passes i, so no unread entry is overwritten.
  for (int i = 0; i < s.LogCount; ++i)
    if (s.Log[i].Time >= time) s.Log[kept++] = s.Log[i];
  s.LogCount = kept;
}

void ReplayParticles(float time) {
  SpriteParticlePoolRecord& s = SpriteParticles;
  const float m = s.PlaybackMarker;
  if (s.Live == 0 && time <= m) {
    s.PlaybackMarker = time;
    return;
  }
  // Particles from live play, or from later than a replay that jumped back, do not belong to this
  // moment. The pool is emptied and emission resumes with the next call.
  if (s.Live > 0 && (m < 0.0f || time < m)) {
    ResetPool(s);
    s.PlaybackMarker = time;
    return;
  }
  // Placing directly skips the random test and the logging of EmitParticle. The window includes
  // the marker and excludes time, so an entry on the border is not emitted twice by successive
  // calls.
  for (int i = 0; i < s.LogCount && s.Free > 0 && s.FreeHead >= 0; ++i) {
    const SpriteLogEntry& e = s.Log[i];
    if (e.Time >= m && e.Time < time && e.Emitter.Kind < kSpriteKindCount) Place(s, e.Emitter);
  }
  if (s.Live > 0) {
    s.PlaybackMarker = time;
    Advance(s, time - m);
  }
}

void DrawParticles() {
  auto& g = GraphicsDevice;
  SpriteParticlePoolRecord& s = SpriteParticles;
  IDirect3DDevice9* dev = g.Device;
  if (s.Live == 0 || !dev || !g.PointVertices || !CurrentCamera) return;
  // Further views drawn with no change in between reuse the buffer. A failed lock leaves Changed
  // set, so the next draw tries again.
  if (s.Changed) {
    void* p = nullptr;
    if (FAILED(g.PointVertices->Lock(0, 0, &p, D3DLOCK_DISCARD)) || !p) return;
    FillPoints(s, static_cast<PointVertex*>(p));
    g.PointVertices->Unlock();
    s.Changed = false;
  }

  const Camera& cam = *CurrentCamera;
  D3DMATRIX view, proj, world, viewProj, wvp;
  dev->GetTransform(D3DTS_VIEW, &view);
  dev->GetTransform(D3DTS_PROJECTION, &proj);
  // Particle positions are already in world space.
  MakeIdentityMatrix(world);
  Matrix4Multiply(proj, viewProj, view);
  Matrix4MultiplyTransposed(viewProj, wvp, world);
  dev->SetVertexShaderConstantF(20, &wvp._11, 4);
  // A point of size 1 covers one world unit at the near plane's scale.
  const float scale[4] = {cam.ViewportHeight * 0.5f * proj._22, 0.0f, 0.0f, 0.0f};
  dev->SetVertexShaderConstantF(25, scale, 1);
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  dev->SetVertexShaderConstantF(27, white, 1);

  DWORD fogColour = 0;
  dev->GetRenderState(D3DRS_FOGCOLOR, &fogColour);
  dev->SetVertexDeclaration(VertexDeclarations[kPointDeclaration]);
  dev->SetVertexShader(ParticleVertexShader);
  dev->SetPixelShader(ParticlePixelShader);
  dev->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  // Translucent sprites must not hide one another through the depth buffer.
  dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  dev->SetStreamSource(0, g.PointVertices, 0, sizeof(PointVertex));
  for (const SpriteKindRecord& k : s.Kinds) {
    if (k.VertexCount <= 0) continue;
    dev->SetTexture(3, k.Texture ? *k.Texture : nullptr);
    dev->SetSamplerState(3, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(3, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetRenderState(D3DRS_DESTBLEND, k.Additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
    // Additive kinds fog towards black, because a coloured fog would be added to the picture and
    // brighten it.
    dev->SetRenderState(D3DRS_FOGCOLOR, k.Additive ? 0 : fogColour);
    dev->DrawPrimitive(D3DPT_POINTLIST, static_cast<UINT>(k.VertexStart), static_cast<UINT>(k.VertexCount));
  }
  // The blend factors and the filters of sampler 3 are left as the last drawn kind set them.
  dev->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
  dev->SetRenderState(D3DRS_FOGCOLOR, fogColour);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  dev->SetTexture(3, nullptr);
  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(nullptr);
}
