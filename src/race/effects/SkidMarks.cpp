// Skid marks: a ring of the last 4096 closed wheel segments drawn as dark
// quads over the road; and the guide fences, two glowing ribbons along the
// track ahead of the viewed car.
#include "race/effects/EffectsInternal.h"
#include "race/state/RaceState.h"
#include "race/replay/ReplayRecorder.h"

#include "graphics/GraphicsDevice.h"
#include "system/Camera.h"

// Draws ground-related quads from two sources: stored tyre marks and a pair of ribbons computed
// afresh from the track on each call. A wheel's open segment is copied into the ring when it
// closes, and the next refill writes the ring, plus any segments still open in live play, to a
// vertex buffer. A reuse draw shows that buffer again, so it depends on an earlier refill. The
// ribbons keep nothing between calls and go through the shared effect vertex buffer instead.
SkidRingRecord SkidMarks;
std::int32_t GuideFenceOption = 2;

namespace {

constexpr int kSkidBufferVertices = static_cast<int>(kDynamicVertexBufferBBytes / kDynamicVertexStride);

// Two triangles (corners 1, 2, 3 and 1, 3, 4); u runs across the mark.
EffectVertex* WriteSegment(const SkidSegment& s, EffectVertex* v) {
  static constexpr int kOrder[6] = {0, 1, 2, 0, 2, 3};
  static constexpr float kU[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  const Triple up(0.0f, 1.0f, 0.0f);
  for (int i : kOrder) *v++ = MakeEffectVertex(s.Corners[i].Position, s.Corners[i].Colour, 0, kU[i], 0.0f, up);
  return v;
}

}  // namespace

void AddSkidSegment(WheelSkidRecord& wheel) {
  SkidRingRecord& r = SkidMarks;
  const SkidSegment& open = wheel.Segment;
  // A segment with zero colour at both tested corners is not stored, so it takes no place in the
  // ring.
  if (wheel.State == kWheelSkidOpen && (open.Corners[0].Colour != 0 || open.Corners[2].Colour != 0)) {
    ++r.Total;
    int slot;
    if (r.Count < kSkidCapacity) {
      slot = r.Count++;
    } else {
      // Next stays 0 while the ring fills, so the first overwrite hits slot 0, the oldest segment,
      // and later ones follow in order of age.
      slot = r.Next;
      r.Next = r.Next + 1 < kSkidCapacity ? r.Next + 1 : 0;
    }
    SkidSegment& stored = r.Segments[slot];
    stored = open;
    RecordSkidSegment(stored, wheel.StartTime);
    // The middle of the segment's life: one opened at 10.0 and closed at 10.4 gets 10.2, and a
    // replay shows it once its time has passed 10.2.
    stored.Time = (RaceTime + wheel.StartTime) * 0.5f;
  }
  // The record is closed even when nothing was stored, so the same segment cannot be added twice.
  wheel.State = 0;
}

void DrawSkidMarks(bool reuse) {
  auto& g = GraphicsDevice;
  SkidRingRecord& r = SkidMarks;
  IDirect3DDevice9* dev = g.Device;
  if (r.Count == 0 || !dev || !g.DynamicVerticesB) return;
  if (!reuse) {
    void* p = nullptr;
    // Discarding gives up the old contents, so each refill writes all marks again from the start.
    if (FAILED(g.DynamicVerticesB->Lock(0, 0, &p, D3DLOCK_DISCARD)) || !p) return;
    EffectVertex* begin = static_cast<EffectVertex*>(p);
    EffectVertex* v = begin;
    const bool replay = ReplayMode != 0;
    for (int i = 0; i < r.Count; ++i) {
      // Hides marks that lie in the future of the replay, which also makes them vanish again when
      // it is wound back.
      if (replay && !(r.Segments[i].Time < ReplayTime)) continue;
      v = WriteSegment(r.Segments[i], v);
    }
    if (!replay && RaceEffectSources.WheelSkidRecords) {
      const WheelSkidRecord* wheels[kOpenSkidCapacity] = {};
      const int n = RaceEffectSources.WheelSkidRecords(wheels, kOpenSkidCapacity);
      // The callback may report more wheels than the array holds, so the count is limited here
      // too.
      for (int i = 0; i < n && i < kOpenSkidCapacity; ++i)
        if (wheels[i] && wheels[i]->State == kWheelSkidOpen && (v - begin) + 6 <= kSkidBufferVertices)
          v = WriteSegment(wheels[i]->Segment, v);
    }
    g.DynamicVerticesB->Unlock();
    r.LastVertexCount = static_cast<std::int32_t>(v - begin);
  }
  // Segments come in sixes, so this only catches an empty buffer.
  if (r.LastVertexCount < 4) return;
  BeginEffectDraw(dev, g.SkidMarks, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  dev->SetStreamSource(0, g.DynamicVerticesB, 0, kDynamicVertexStride);
  dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(r.LastVertexCount / 3));
  EndEffectDraw(dev);
}

int GuideFenceAlpha(int k) {
  // Rises by 8 per point to 64 at point 8, holds until 32, then falls by 2 per point: 62 at 33, 2
  // at 63. Both ends are 0, so the ribbons have no hard edge.
  if (k <= 0) return 0;
  if (k < 8) return 8 * k;
  if (k <= 32) return 64;
  return k < 64 ? 128 - 2 * k : 0;
}

void DrawGuideFences() {
  auto& g = GraphicsDevice;
  const RaceEffectSourcesRecord& src = RaceEffectSources;
  IDirect3DDevice9* dev = g.Device;
  if (!dev || !src.GuidePointCount || !src.GuidePoint || !src.ViewedCarTrackPoint || GuideFenceOption == 1) return;
  const std::int32_t count = src.GuidePointCount();
  if (count <= 0) return;
  // Starts 8 points behind the car, where the fade-in has its length, so full brightness is
  // reached at the car. The added count keeps the result positive: point 3 of 100 gives -5, then
  // 95.
  const std::int32_t start = ((src.ViewedCarTrackPoint() - 8) % count + count) % count;

  // Bottom points of both fences and their alpha.
  Triple fence[2][kGuideFencePoints];
  std::uint32_t colour[kGuideFencePoints];
  for (int k = 0; k < kGuideFencePoints; ++k) {
    GuideFencePoint p;
    // All points are fetched before the vertex lock, so giving up here leaves no buffer locked.
    if (!src.GuidePoint((start + k) % count, p)) return;
    for (int side = 0; side < 2; ++side)
      fence[side][k] = p.Position + p.Lateral * (static_cast<float>(p.Offset[side]) * 0.1f) + p.Up * 11.0f;
    colour[k] = static_cast<std::uint32_t>(GuideFenceAlpha(k)) << 24 | kGuideFenceRgb;
  }

  // 64 spans on 2 sides with 6 vertices each make 768, exactly what the loops below write.
  constexpr int kVertices = (kGuideFencePoints - 1) * 2 * 6;
  EffectVertex* v = LockEffectVertices(kVertices);
  if (!v) return;
  const Triple lift(0.0f, 4.0f, 0.0f), normal(0.0f, 1.0f, 0.0f);
  for (int side = 0; side < 2; ++side)
    for (int k = 1; k < kGuideFencePoints; ++k) {
      const Triple& a = fence[side][k - 1];
      const Triple& b = fence[side][k];
      const EffectVertex c[4] = {MakeEffectVertex(a, colour[k - 1], 0, 0, 0, normal),
                                 MakeEffectVertex(b, colour[k], 0, 0, 0, normal),
                                 MakeEffectVertex(b + lift, colour[k], 0, 0, 0, normal),
                                 MakeEffectVertex(a + lift, colour[k - 1], 0, 0, 0, normal)};
      *v++ = c[0];
      *v++ = c[1];
      *v++ = c[2];
      *v++ = c[0];
      *v++ = c[2];
      *v++ = c[3];
    }
  const int first = FinishEffectVertices(kVertices);

  DWORD fogColour = 0;
  dev->GetRenderState(D3DRS_FOGCOLOR, &fogColour);
  BeginEffectDraw(dev, nullptr, D3DBLEND_SRCALPHA, D3DBLEND_ONE);
  // The ribbons are single sheets that must be visible from either side.
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_FOGCOLOR, 0);
  DrawEffectTriangles(dev, first, kVertices);
  // A mirrored view reverses the winding of triangles, so the culling put back has to follow the
  // camera.
  const bool mirror = CurrentCamera && CurrentCamera->Mirror;
  dev->SetRenderState(D3DRS_CULLMODE, mirror ? D3DCULL_CW : D3DCULL_CCW);
  dev->SetRenderState(D3DRS_FOGCOLOR, fogColour);
  EndEffectDraw(dev);
}
