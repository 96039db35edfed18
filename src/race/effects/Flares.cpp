// The light-flare pool: four lists over 384 entries (free, then three
// priorities), filled while the scene is drawn and recycled every frame.
#include "race/effects/EffectsInternal.h"

#include <algorithm>
#include <cmath>

// Keeps light flares in index-linked lists over one fixed array and turns them into camera-facing
// quads. Queueing moves an entry from the free list to a priority list; each viewport then reads
// the lists to build its quads, and an entry goes back to the free list after the viewport it
// belongs to or at the next recycle. An index of -1 ends a list, and an entry may sit in only one
// list at a time. ResetFlares has to run first: until then the free list is empty and every queued
// flare is dropped.
FlarePoolRecord FlarePool;

namespace {

// Takes the head entry of a list; -1 when the list is empty.
std::int16_t PopHead(FlarePoolRecord& p, int list) {
  const std::int16_t i = p.Head[list];
  if (i < 0) return -1;
  p.Head[list] = p.Entries[i].Next;
  // A tail left behind here would make the next Append link to an entry that has left the list,
  // while the head stayed -1.
  if (p.Head[list] < 0) p.Tail[list] = -1;
  p.Entries[i].Next = -1;
  return i;
}

void Append(FlarePoolRecord& p, int list, std::int16_t i) {
  p.Entries[i].Next = -1;
  if (p.Tail[list] >= 0)
    p.Entries[p.Tail[list]].Next = i;
  else
    p.Head[list] = i;
  p.Tail[list] = i;
}

}  // namespace

void ResetFlares() {
  FlarePoolRecord& p = FlarePool;
  for (int i = 0; i < kFlareCapacity; ++i) {
    p.Entries[i] = Flare{};
    // Entry 0 links to 1 and so on; the last entry ends the chain with -1.
    p.Entries[i].Next = static_cast<std::int16_t>(i + 1 < kFlareCapacity ? i + 1 : -1);
  }
  p.Head[0] = 0;
  p.Tail[0] = kFlareCapacity - 1;
  for (int l = 1; l < kFlareListCount; ++l) p.Head[l] = p.Tail[l] = -1;
}

void QueueFlare(std::int16_t owner, int list, float x, float y, float z, float dx, float dy, float dz, float size,
                std::uint32_t colour) {
  // List 0 holds the free entries, so it is not a valid priority.
  if (list < 1 || list >= kFlareListCount) return;
  FlarePoolRecord& p = FlarePool;
  std::int16_t i = PopHead(p, 0);
  // A full pool gives up the oldest flare of a lower priority, never one of
  // the same or a higher one.
  for (int from = kFlareListCount - 1; i < 0 && from > list; --from) i = PopHead(p, from);
  // Reached when the pool is full and no lower priority holds a flare; for list 3 the search above
  // has nothing to try.
  if (i < 0) return;
  Flare& f = p.Entries[i];
  f.Position = Triple(x, y, z);
  f.Direction = Triple(dx, dy, dz);
  f.Size = size;
  f.Colour = colour;
  f.Owner = owner;
  Append(p, list, i);
}

void RecycleFlares() {
  FlarePoolRecord& p = FlarePool;
  for (int l = 1; l < kFlareListCount; ++l) {
    if (p.Head[l] < 0) continue;
    // Whole lists are spliced on without visiting their entries. This works because Append leaves
    // every tail with Next = -1, so the joined list still ends properly.
    if (p.Tail[0] >= 0)
      p.Entries[p.Tail[0]].Next = p.Head[l];
    else
      p.Head[0] = p.Head[l];
    p.Tail[0] = p.Tail[l];
    p.Head[l] = p.Tail[l] = -1;
  }
}

FlareQuad ComputeFlareQuad(const Flare& flare, const Triple& cameraPosition, const Triple& cameraForward,
                           float nearDistance) {
  FlareQuad q;
  const float n = nearDistance;
  const Triple d = flare.Position - cameraPosition;
  const float depth = d.Dot(cameraForward);
  if (depth < n) return q;
  // Pulled toward the camera so that the glow stays in front of the lamp's
  // own geometry.
  const float k = depth <= n + 20.0f ? 0.5f - 0.5f * n / depth : 10.0f / depth;
  const float len = d.Length();
  if (len <= 0.0f) return q;
  // 1 when the light shines straight at the camera, 0 from the side; flares seen from behind are
  // dropped.
  const float facing = -(d / len).Dot(flare.Direction);
  if (facing <= 0.0f) return q;
  // Far flares grow to stay noticeable and dim in return. With n = 1 this starts at a depth of
  // about 111; at 444 zoom is about 2 and alpha is divided by about 1.41.
  const float zoom = std::max(1.0f, std::sqrt(0.009f * depth / n));
  const float alpha = static_cast<float>(flare.Colour >> 24) * facing / std::sqrt(zoom);
  const auto a = static_cast<std::uint32_t>(std::clamp(static_cast<int>(alpha), 0, 255));
  q.Visible = true;
  // Moving the centre by the fraction k and scaling the size by 1 - k keeps the apparent size.
  // Both formulas for k meet at depth n + 20: for n = 1 and depth 21 each gives 10 / 21, about
  // 0.476.
  q.Centre = flare.Position - d * k;
  q.HalfSize = (1.0f - k) * flare.Size * zoom;
  q.Colour = (flare.Colour & 0x00FFFFFFu) | a << 24;
  return q;
}

int CollectFlareQuads(const Triple& cameraPosition, const Triple& cameraForward, FlareQuad* out, int capacity) {
  const FlarePoolRecord& p = FlarePool;
  int n = 0;
  if (capacity > kFlaresPerViewport) capacity = kFlaresPerViewport;
  for (int l = 1; l < kFlareListCount; ++l) {
    // The list is walked at most once round the pool, so a damaged link
    // cannot keep the pass going.
    for (int i = p.Head[l], steps = 0; i >= 0 && steps < kFlareCapacity; i = p.Entries[i].Next, ++steps) {
      // Lists are read in priority order, so a full output loses the lowest priorities first. Only
      // visible quads count toward the limit.
      if (n >= capacity) return n;
      const Flare& f = p.Entries[i];
      if (f.Owner >= 0 && f.Owner < kEffectCarCount && !CarDrawnInViewport[f.Owner]) continue;
      const FlareQuad q = ComputeFlareQuad(f, cameraPosition, cameraForward);
      if (q.Visible) out[n++] = q;
    }
  }
  return n;
}

void ReleaseViewportFlares() {
  FlarePoolRecord& p = FlarePool;
  for (int l = 1; l < kFlareListCount; ++l) {
    std::int16_t i = p.Head[l];
    std::int16_t keptHead = -1, keptTail = -1;
    for (int steps = 0; i >= 0 && steps < kFlareCapacity; ++steps) {
      // Read before the entry is relinked, because both branches overwrite Next.
      const std::int16_t next = p.Entries[i].Next;
      if (p.Entries[i].Owner == kFlareOwnerViewport) {
        Append(p, 0, i);
      } else {
        // Entries that stay are chained again in their old order, so the head remains the oldest,
        // which is what QueueFlare steals.
        p.Entries[i].Next = -1;
        if (keptTail >= 0)
          p.Entries[keptTail].Next = i;
        else
          keptHead = i;
        keptTail = i;
      }
      i = next;
    }
    p.Head[l] = keptHead;
    p.Tail[l] = keptTail;
  }
}

bool AnyFlareQueued() {
  for (int l = 1; l < kFlareListCount; ++l)
    if (FlarePool.Head[l] >= 0) return true;
  return false;
}

int WriteFlareVertices(const FlareQuad* quads, int count, const Triple& right, const Triple& up,
                       const Triple& forward, EffectVertex* out) {
  const Triple normal = -forward;
  for (int i = 0; i < count; ++i) {
    const FlareQuad& q = quads[i];
    const Triple r = right * q.HalfSize, u = up * q.HalfSize;
    const EffectVertex c[4] = {MakeEffectVertex(q.Centre - r + u, q.Colour, 0, 0.0f, 0.0f, normal),
                               MakeEffectVertex(q.Centre + r + u, q.Colour, 0, 1.0f, 0.0f, normal),
                               MakeEffectVertex(q.Centre + r - u, q.Colour, 0, 1.0f, 1.0f, normal),
                               MakeEffectVertex(q.Centre - r - u, q.Colour, 0, 0.0f, 1.0f, normal)};
    EffectVertex* v = out + i * 6;
    v[0] = c[0];
    v[1] = c[1];
    v[2] = c[2];
    v[3] = c[0];
    v[4] = c[2];
    v[5] = c[3];
  }
  return count * 6;
}
