/*
 * Draws the heading-up map around the camera's car: track, streets, gates, traffic and the other
 * cars. DrawMiniMap first works out a MapFrame, which turns world positions into map offsets, then
 * has the track sampled and the nearby streets marked in the street network's own flags. Track and
 * streets are written as coloured ribbons into the shared quad vertex buffer and drawn under a
 * viewport narrowed to the map. The markers follow as textured quads under that same viewport,
 * which is put back at the end. Marking must come before the selection that reads the marks, and
 * both before the ribbons are written.
 */
#include "race/hud/MiniMap.h"

#include "graphics/Draw2D.h"
#include "graphics/GraphicsDevice.h"
#include "MOSKCommon/Vgk/VGK_OptionBridge.h"
#include "race/RaceSetup.h"
#include "race/state/RaceState.h"
#include "system/Camera.h"
#include "vehicles/Cars.h"
#include "world/StreetNetwork.h"
#include "world/Tracks.h"
#include "world/Traffic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Bit 15 of a segment's flag word: chosen for this map, cleared once drawn.
constexpr std::uint16_t kMapDrawFlag = 0x8000;
// World units searched to each side of the car along x and z when marking streets.
constexpr float kStreetReach = 3200.0f;
// Nine samples at steps of 0.125 run from 0 to 1 inclusive; changing this count means changing the
// step in StreetRibbon as well.
constexpr int kStreetSamples = 9;
constexpr int kStreetVertices = 2 * kStreetSamples;
constexpr float kTwoPi = 6.2831853f;

// Plain integer division would round -5 to 0; this gives -8 for a multiple of 8.
int FloorTo(int v, int multiple) {
  // Rounded toward minus infinity, also for negative values.
  const int q = v >= 0 ? v / multiple : -((-v + multiple - 1) / multiple);
  return q * multiple;
}

// The position is already in screen pixels (z 0, w 1). The texture coordinates stay 0 because the
// ribbons are drawn from vertex colour alone.
Vertex2D MapVertex(float x, float y, D3DCOLOR c) { return Vertex2D{x, y, 0.0f, 1.0f, c, 0, 0.0f, 0.0f}; }

// Holds the map centre twice: the quads are placed in reference pixels, while the ribbon vertices
// bypass that scaling and need screen pixels.
struct MapFrame {
  float cx = 0, cy = 0;    // map centre, reference pixels
  float cxs = 0, cys = 0;  // map centre, screen pixels
  float sx = 1, sy = 1;
  float carX = 0, carZ = 0;
  // The default heading along +z stays in force when the real one has no horizontal length.
  float hx = 0, hz = 1;
  MiniMapOffset Offset(float px, float pz) const { return MiniMapTransform(carX, carZ, hx, hz, px, pz); }
  Vertex2D Screen(float px, float pz, D3DCOLOR c, float dx = 0, float dy = 0) const {
    const MiniMapOffset o = Offset(px, pz);
    // Y is subtracted because ahead is up on the map while screen y grows downward. `dx` and `dy`
    // are added after scaling, so they are screen pixels.
    return MapVertex(cxs + o.X * sx + dx, cys - o.Y * sy + dy, c);
  }
};

// The rotation of a marker that points along (X, Y) on the map.
float MarkerAngle(float x, float y, bool left) {
  const float len = std::sqrt(x * x + y * y);
  if (!(len > 0.0f)) return 0.0f;
  // The arc cosine gives only 0 to pi from straight up, so the caller's `left` flag picks the
  // other half: (1, 0) gives a quarter turn, (-1, 0) with `left` three quarters. The clamp keeps a
  // rounding error past 1 from producing NaN.
  const float a = std::acos(std::clamp(y / len, -1.0f, 1.0f));
  return left ? kTwoPi - a : a;
}

// The 16-vertex-pair Hermite ribbon of one street segment.
void StreetRibbon(const MapFrame& f, int segment, D3DCOLOR colour, Vertex2D* out) {
  for (int k = 0; k < kStreetSamples; ++k) {
    const float t = static_cast<float>(k) * 0.125f;
    float p[3], e[3];
    SegmentPoint(segment, t, p);
    SegmentDerivative(segment, t, e);
    // The offset is the street's direction turned by a right angle on the ground and one map pixel
    // long, so the ribbon is two reference pixels wide at any street length.
    const float len = std::sqrt(e[0] * e[0] + e[2] * e[2]);
    // A segment with no direction at a sample (both ends at one place) is a line of no width there.
    const float ox = len > 0.0f ? e[2] * kMiniMapWorldUnitsPerPixel / len : 0.0f;
    const float oz = len > 0.0f ? -e[0] * kMiniMapWorldUnitsPerPixel / len : 0.0f;
    out[2 * k] = f.Screen(p[0] + ox, p[2] + oz, colour);
    out[2 * k + 1] = f.Screen(p[0] - ox, p[2] - oz, colour);
  }
}

// Colour and alpha come from the vertices only, with no texture, shader or depth test. Culling
// must be off, since the single strip changes its winding at bends and joins.
void SetRibbonStates(IDirect3DDevice9* dev) {
  dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
  dev->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetStreamSource(0, GraphicsDevice.QuadVertices, 0, kQuadVertexStride);
  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(nullptr);
  dev->SetFVF(kQuadVertexFVF);
  dev->SetTexture(0, nullptr);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

// The selected streets, nearest first, cut to what the buffer can take.
std::vector<int> SelectedStreets(float x, float z, int room) {
  // `room` is counted in vertices without joins; the caller has already taken the joins off.
  StreetNetworkRecord& n = StreetNetwork;
  std::vector<std::pair<float, int>> chosen;
  for (std::size_t i = 0; i < n.Segments.size(); ++i) {
    StreetSegment& s = n.Segments[i];
    if (!(s.Flags & kMapDrawFlag)) continue;
    float mid[3];
    SegmentPoint(static_cast<int>(i), 0.5f, mid);
    // Distance is taken to the segment's midpoint and left squared, which is enough for comparing.
    // A long street passing close by can therefore rank behind a short one.
    const float dx = mid[0] - x, dz = mid[2] - z;
    chosen.emplace_back(dx * dx + dz * dz, static_cast<int>(i));
  }
  const std::size_t fits = room > 0 ? static_cast<std::size_t>(room / kStreetVertices) : 0;
  if (chosen.size() > fits) {
    // Only splits the list: the nearest `fits` entries come first, in no particular order, which
    // is cheaper than a full sort.
    std::nth_element(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(fits), chosen.end());
    // The streets left out this frame lose their mark: they are chosen again next frame when still near.
    for (std::size_t k = fits; k < chosen.size(); ++k)
      n.Segments[static_cast<std::size_t>(chosen[k].second)].Flags &= static_cast<std::uint16_t>(~kMapDrawFlag);
    chosen.resize(fits);
  }
  std::vector<int> out;
  out.reserve(chosen.size());
  for (const auto& c : chosen) out.push_back(c.second);
  // Back to segment order, so the order of drawing does not change with the distances as the car
  // moves.
  std::sort(out.begin(), out.end());
  return out;
}

CarRecord* WatchedMapCar() {
  const int c = CurrentCamera ? CurrentCamera->CarIndex : -1;
  return c >= 0 && c < CarCount && c < kMaxCars ? &Cars[c] : nullptr;
}

}  // namespace

// Projects the world offset onto the heading's right side (X) and the heading itself (Y). (hx, hz)
// must have length 1, or the map scale changes. With heading (1, 0) a point further along +x lies
// straight up, one further along +z to the left.
MiniMapOffset MiniMapTransform(float cx, float cz, float hx, float hz, float px, float pz) {
  const float dx = px - cx, dz = pz - cz;
  return MiniMapOffset{(hz * dx - hx * dz) / kMiniMapWorldUnitsPerPixel, (hx * dx + hz * dz) / kMiniMapWorldUnitsPerPixel};
}

// Splits the visible track into three runs, counted in track points: a coarse one behind, a fine
// one around the car and a coarse one ahead.
MiniMapTrackWindow ComputeMiniMapTrackWindow(int n, bool closed, int i, int startPoint, int finishPoint) {
  MiniMapTrackWindow w;
  if (n <= 0) return w;
  if (closed) {
    // A long circuit shows 520 points around the car. With n = 1000 and i = 100 the start is 100 -
    // 260 + 1000 = 840, and the fine run covers about 0 to 200.
    if (n > 520) {
      w.Behind = 160;
      w.Middle = 200;
      w.Ahead = 160;
      int s = i - 260;
      if (s < 0) s += n;
      w.Start = FloorTo(s, 8);
    } else {
      w.Behind = 0;
      w.Ahead = n > 200 ? FloorTo(n - 200, 8) : 0;
      // Rounds up for odd remainders so that the runs span the whole lap: n = 401 gives 200 ahead
      // and 202 in the middle, 402 together.
      w.Middle = FloorTo(n - w.Ahead + 1, 2);
      int s = i - w.Middle / 2;
      if (s < 0) s += n;
      w.Start = FloorTo(s, 8);
    }
    return w;
  }
  // On an open track the fine run is held between start and finish and the coarse runs within the
  // point list. For n = 1000, i = 503, start 0 and finish 1000 it goes from 400 to 600, with 160
  // on each side and the window starting at 240.
  const int m0 = i - 100 < startPoint ? startPoint : FloorTo(i - 100, 8);
  int m1 = FloorTo(i + 100, 8);
  if (m1 >= finishPoint) m1 = finishPoint - 1;
  w.Behind = std::min(m0, 160);
  w.Middle = m1 - m0;
  w.Ahead = FloorTo(std::min(n - m1, 160), 8);
  w.Start = m0 - w.Behind;
  return w;
}

// Returns the number of samples needed, even beyond `capacity`. A first call with null arrays and
// capacity 0 therefore sizes the buffers for a second one.
int MiniMapTrackSamples(const MiniMapTrackWindow& w, int n, int* indices, int* levels, int capacity) {
  if (n <= 0) return 0;
  const int counts[3] = {w.Behind, w.Middle, w.Ahead};
  const int steps[3] = {8, 2, 8};
  // The double remainder brings a negative start into 0 to n - 1 as well.
  int j = ((w.Start % n) + n) % n;
  int written = 0;
  for (int part = 0; part < 3; ++part) {
    const int count = counts[part];
    if (count <= 0) continue;
    // Levels become alpha later and are capped at 12 there. A run of 160 behind climbs from 0 to
    // 20 and one ahead falls from 20 to 0, so the track fades out at both ends. When middle and
    // ahead cover the lap, 13 is added, which keeps the far end from fading.
    int level = part == 0 ? std::max(0, 20 - count / 8) : part == 1 ? 13 : count / 8 + (w.Middle + w.Ahead >= n ? 13 : 0);
    // Both ends of a run are sampled, so 160 at step 8 gives 21 samples. `j` is left one step past
    // the last, and the next run does not repeat that point.
    for (int advanced = 0; advanced <= count; advanced += steps[part]) {
      if (written < capacity) {
        if (indices) indices[written] = j;
        if (levels) levels[written] = level;
      }
      ++written;
      j = (j + steps[part]) % n;
      if (part == 0) ++level;
      if (part == 2) --level;
    }
  }
  return written;
}

// Marks the segments listed in the grid cells within reach. It only sets flags; SelectedStreets
// reads them and DrawMiniMap clears them after writing the ribbons.
void SelectMiniMapStreets(float x, float z) {
  StreetNetworkRecord& n = StreetNetwork;
  if (n.Segments.empty() || n.Slots.empty() || !(n.CellWidth > 0.0f) || !(n.CellDepth > 0.0f)) return;
  auto cell = [](float v, float origin, float size) {
    const float f = (v - origin) / size;
    // Far outside the grid the cell clamps; NaN positions select nothing.
    if (!(f == f)) return -1;
    // The clamp comes before the conversion, which is undefined for floats too large for an int.
    // The limits lie one outside the 16 x 16 grid: -1 makes the upper bound 0 and 17 makes the
    // lower bound 17, so either way the loop is empty.
    return static_cast<int>(std::clamp(f, -1.0f, 17.0f));
  };
  const int x0 = std::max(0, cell(x - kStreetReach, n.MinX, n.CellWidth));
  const int x1 = std::min(16, cell(x + kStreetReach, n.MinX, n.CellWidth) + 1);
  const int z0 = std::max(0, cell(z - kStreetReach, n.MinZ, n.CellDepth));
  const int z1 = std::min(16, cell(z + kStreetReach, n.MinZ, n.CellDepth) + 1);
  const std::size_t slotCount = n.Slots.size();
  for (int cx = x0; cx < x1; ++cx)
    for (int cz = z0; cz < z1; ++cz) {
      // A list never holds more entries than there are slots: a damaged link cannot loop.
      std::size_t steps = 0;
      // A segment may be listed in several cells; setting its bit again changes nothing.
      for (int e = n.Buckets[cx * 16 + cz]; e >= 0 && static_cast<std::size_t>(e) < slotCount && steps < slotCount;
           e = n.Slots[static_cast<std::size_t>(e)].NextInBucket, ++steps) {
        const int seg = n.Slots[static_cast<std::size_t>(e)].Segment;
        if (seg >= 0 && static_cast<std::size_t>(seg) < n.Segments.size())
          n.Segments[static_cast<std::size_t>(seg)].Flags |= kMapDrawFlag;
      }
    }
  // When a segment and its companion are both marked, the one with the higher index loses its
  // mark, so the pair is drawn as one street.
  for (std::size_t i = 0; i < n.Segments.size(); ++i) {
    StreetSegment& s = n.Segments[i];
    if (!(s.Flags & kMapDrawFlag) || s.Companion == kStreetNone || s.Companion >= i) continue;
    if (n.Segments[s.Companion].Flags & kMapDrawFlag) s.Flags &= static_cast<std::uint16_t>(~kMapDrawFlag);
  }
}

// Lists up to three coming gates, farthest first, so that the nearest is drawn last and lies on
// top.
int MiniMapGates(int currentGate, int G, bool lapsToGo, MiniMapGate out[3]) {
  if (G <= 0) return 0;
  const int g = std::clamp(currentGate < 0 ? 0 : currentGate, 0, G - 1);
  int count = 3;
  std::uint32_t C = 0x3FFF4040u;
  // Without laps to go the list stops at the last gate: with G = 10 and gate 8 current only gate 9
  // remains. With laps to go it wraps and gives 2, 1 and 9.
  if (g + 3 >= G && !lapsToGo) {
    count = G - g - 1;
    // A shorter list starts at a higher alpha, so the nearest gate ends at full alpha whatever the
    // count.
    if (count < 3) C = 0x9FFF4040u;
    if (count < 2) C = 0xFFFF4040u;
  }
  if (count <= 0) return 0;
  for (int r = count, k = 0; r >= 1; --r, ++k) {
    int q = g + r;
    // The wrap leaves gate 0 out: it is the start line.
    if (q >= G) q -= G - 1;
    // With very few gates the index can still be too high after the wrap: G = 2, g = 1, r = 3
    // gives 3, held to 1.
    out[k].Gate = std::clamp(q, 0, G - 1);
    out[k].Colour = C;
    // Alpha goes 3F, 9F, FF. The step after the last gate overflows, which is harmless: the value
    // is unsigned and no longer used.
    C += 0x60000000u;
  }
  return count;
}

D3DCOLOR MiniMapPulseColour(float lapTime) {
  const float f = lapTime - std::floor(lapTime);
  // Rises slowly over 0.7 of each second and falls in the remaining 0.3; both pieces reach 0.5 at
  // f = 0.7, so alpha swings between about half and full.
  const float q = f <= 0.7f ? f * 0.7142857f : (1.0f - f) * 1.6666666f;
  const auto alpha = static_cast<std::uint32_t>(std::clamp(255.0f * (0.5f + q), 0.0f, 255.0f));
  return alpha << 24 | 0xFF4040u;
}

D3DCOLOR MiniMapStreetColour(bool trackMode, std::uint32_t fadeAlpha) {
  const std::uint32_t a = fadeAlpha >> 24;
  if (a >= 255) return trackMode ? 0x80808080u : 0xC0808080u;
  // The multiplication carries the faded alpha into the top byte and the mask and OR restore the
  // grey: in track mode a = 128 gives 0x40404000, then 0x40808080, half of the unfaded 0x80.
  const std::uint32_t scaled = a * (trackMode ? 0x808080u : 0xC0C0C0u);
  return (scaled & 0xFF808080u) | 0x808080u;
}

// Returns the y for whatever is placed below the map, or the given y when no map was drawn.
float DrawMiniMap(float right, float y) {
  if (!GameOptions.MiniMap) return y;
  CarRecord* car = WatchedMapCar();
  if (!car || !CurrentCamera) return y;
  // Also checks that the point list is really as long as the count says, since the points are
  // indexed by that count below.
  const bool trackMode = Tracks.PointCount > 0 && static_cast<int>(Tracks.Points.size()) >= Tracks.PointCount &&
                         RaceType != kRaceTypeFreeRide;
  const float k = RaceSetup.SplitScreen ? 0.64f : 0.8f;
  SetHudAnchor(2);
  DrawQuad2D(0xFFFFFFFFu, right - 213.0f * k, y, 251.0f * k, 213.0f * k, 261.0f, 0.0f, 511.0f, 244.0f, false,
             GraphicsDevice.HudElements, 0.0f);

  MapFrame f;
  f.cx = right - 213.0f * k / 2.0f;
  f.cy = y + 213.0f * k / 2.0f;
  const float S = 213.0f * k - 4.0f;
  f.cxs = AnchorX(f.cx);
  f.cys = AnchorY(f.cy);
  f.sx = HudScaleX;
  f.sy = HudScaleY;
  f.carX = car->Position.x;
  f.carZ = car->Position.z;
  // With a track the map turns with the track's line at the car, so a skidding car does not spin
  // it; otherwise it follows the camera.
  const Triple fwd = trackMode ? car->Track.LineOrientation.Column(2) : CurrentCamera->Orientation.Column(2);
  const float hl = std::sqrt(fwd.x * fwd.x + fwd.z * fwd.z);
  if (hl > 0.0f) {
    f.hx = fwd.x / hl;
    f.hz = fwd.z / hl;
  }

  const int n = trackMode ? Tracks.PointCount : 0;
  MiniMapTrackWindow window;
  int samples = 0;
  std::vector<int> sampleIndex, sampleLevel;
  if (trackMode) {
    const int i = std::clamp(car->Track.PointIndex, 0, n - 1);
    const int a0 = std::clamp(StartFinishPoints.Start, 0, n - 1);
    // A finish that is not after the start, or lies beyond the track, counts as the end of the
    // track.
    const int f0 = StartFinishPoints.Finish > a0 && StartFinishPoints.Finish <= n ? StartFinishPoints.Finish : n;
    window = ComputeMiniMapTrackWindow(n, Tracks.Closed, i, a0, f0);
    samples = MiniMapTrackSamples(window, n, nullptr, nullptr, 0);
    sampleIndex.resize(static_cast<std::size_t>(samples));
    sampleLevel.resize(static_cast<std::size_t>(samples));
    MiniMapTrackSamples(window, n, sampleIndex.data(), sampleLevel.data(), samples);
  }

  if (!StreetNetwork.Segments.empty()) SelectMiniMapStreets(f.carX, f.carZ);

  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev || !LockQuadVertices()) return y;
  DynamicCursor& cursor = GraphicsDevice.QuadCursor;
  int room = kQuadBufferVertices - cursor.StartOffset;
  // All ribbons go into one triangle strip drawn at once, in the order they
  // are seen in: the track's shadow, the streets, the track. Each piece after
  // the first is joined to the one before by repeating the last vertex of
  // the one and the first of the other: the triangles across a join have no
  // area and show nothing (culling is off), so the picture is that of one
  // draw per piece, and the software renderer pays for a single draw.
  constexpr int kJoin = 2;
  // The track ribbon goes first; it is left out whole when it does not fit.
  const int trackVertices = samples >= 2 && 4 * samples + kJoin <= room ? 4 * samples : 0;
  // Takes the track's two passes, at 2 vertices per sample each, and one join off the space left
  // for streets.
  room -= trackVertices + (trackVertices > 0 ? kJoin : 0);
  // Every street is reckoned with its join.
  const std::vector<int> streets =
      StreetNetwork.Segments.empty()
          ? std::vector<int>{}
          : SelectedStreets(f.carX, f.carZ, room / (kStreetVertices + kJoin) * kStreetVertices);
  auto* out = static_cast<Vertex2D*>(cursor.WritePtr);
  int written = 0;
  // Starts a piece: after the first, two vertices are kept for the join,
  // filled in by EndPiece once the piece's first vertex is there.
  auto beginPiece = [&] {
    // The first piece starts at 0 with no join before it, which is how EndPiece knows to do
    // nothing for it.
    if (written > 0) written += kJoin;
    return written;
  };
  auto endPiece = [&](int start) {
    if (start == 0) return;
    out[start - 2] = out[start - 3];
    out[start - 1] = out[start];
  };
  const std::uint32_t fade = FadeAlpha >> 24;
  auto trackPiece = [&](int pass) {
    const int start = beginPiece();
    for (int k = 0; k < samples; ++k) {
      const TrackPoint& p = Tracks.Points[static_cast<std::size_t>(sampleIndex[static_cast<std::size_t>(k)])];
      const Triple e = p.Orientation.Column(0);
      // Levels 0 to 12 become alpha 0 to 192. The fade multiplies by fade / 255 without dividing:
      // 192 at a fade of 128 gives 96.
      std::uint32_t A = static_cast<std::uint32_t>(std::clamp(sampleLevel[static_cast<std::size_t>(k)], 0, 12)) * 16u;
      if (fade < 255) A = (A * fade * 0x10101u) >> 24;
      const D3DCOLOR c = pass == 0 ? A << 24 : (A << 24) | 0xFFFFFFu;
      // Pass 0 is the black shadow, one reference pixel to the right and two down; pass 1 is the
      // white track at its true place.
      const float dx = pass == 0 ? f.sx : 0.0f, dy = pass == 0 ? 2.0f * f.sy : 0.0f;
      out[written++] = f.Screen(p.Position.x + 63.0f * e.x, p.Position.z + 63.0f * e.z, c, dx, dy);
      out[written++] = f.Screen(p.Position.x - 63.0f * e.x, p.Position.z - 63.0f * e.z, c, dx, dy);
    }
    endPiece(start);
  };
  if (trackVertices > 0) trackPiece(0);
  const D3DCOLOR streetColour = MiniMapStreetColour(trackMode, FadeAlpha);
  for (int s : streets) {
    const int start = beginPiece();
    StreetRibbon(f, s, streetColour, out + start);
    written += kStreetVertices;
    endPiece(start);
    StreetNetwork.Segments[static_cast<std::size_t>(s)].Flags &= static_cast<std::uint16_t>(~kMapDrawFlag);
  }
  if (trackVertices > 0) trackPiece(1);
  cursor.Count += written;
  GraphicsDevice.QuadVertices->Unlock();

  SetRibbonStates(dev);
  D3DVIEWPORT9 saved{};
  dev->GetViewport(&saved);
  D3DVIEWPORT9 clip = saved;
  // The clipped window reaches from S/2 - 2 left of the centre to S/2 + 2 right of it, so it sits
  // 2 reference pixels to the right. The casts drop fractions, and the maxima below keep the size
  // at 1 or more.
  const int l = static_cast<int>(f.cxs - (S / 2.0f - 2.0f) * f.sx), t = static_cast<int>(f.cys - (S / 2.0f) * f.sy);
  const int r = static_cast<int>(f.cxs + (S / 2.0f + 2.0f) * f.sx), b = static_cast<int>(f.cys + (S / 2.0f) * f.sy);
  clip.X = static_cast<DWORD>(std::max(0, l));
  clip.Y = static_cast<DWORD>(std::max(0, t));
  clip.Width = static_cast<DWORD>(std::max(1, r - std::max(0, l)));
  clip.Height = static_cast<DWORD>(std::max(1, b - std::max(0, t)));
  dev->SetViewport(&clip);
  // A strip of n vertices makes n - 2 triangles, so fewer than three vertices must not be drawn.
  if (written > 2)
    dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, static_cast<UINT>(cursor.StartOffset), static_cast<UINT>(written - 2));
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);

  IDirect3DTexture9* font = GraphicsDevice.FontBig;
  IDirect3DTexture9* elements = GraphicsDevice.HudElements;
  auto marker = [&](const Triple& p, bool withAngle, const Triple& forward) {
    const MiniMapOffset o = f.Offset(p.x, p.z);
    float angle = 0.0f;
    if (withAngle) {
      // Same rotation as MiniMapTransform but without the scale, as only the direction counts for
      // the angle.
      const float xd = f.hz * forward.x - f.hx * forward.z, yd = f.hx * forward.x + f.hz * forward.z;
      angle = MarkerAngle(xd, yd, xd < 0.0f);
    }
    DrawQuad2D(0xFFFFFFFFu, f.cx + o.X - 6.5f, f.cy - o.Y - 3.0f, 12.0f, 6.0f, 179.0f, 163.0f, 191.0f, 169.0f, false, font,
               angle);
  };
  if (trackMode) {
    // A closed track has its line at point 0 and one marker; an open one gets a second at the
    // finish, when that is a real point.
    const int startPoint = Tracks.Closed ? 0 : std::clamp(StartFinishPoints.Start, 0, n - 1);
    const TrackPoint& sp = Tracks.Points[static_cast<std::size_t>(startPoint)];
    marker(sp.Position, true, sp.Orientation.Column(2));
    if (!Tracks.Closed && StartFinishPoints.Finish >= 0 && StartFinishPoints.Finish < n) {
      const TrackPoint& fp = Tracks.Points[static_cast<std::size_t>(StartFinishPoints.Finish)];
      marker(fp.Position, true, fp.Orientation.Column(2));
    }
  }

  const D3DCOLOR pulse = MiniMapPulseColour(car->Race.LapTime);
  const int G = static_cast<int>(Tracks.Checkpoints.size());
  if (G > 0 && !(car->Status & kCarStatusFinished)) {
    MiniMapGate gates[3];
    const bool lapsToGo = RaceType == kRaceTypeCheckpoint && car->Race.LapsCounter < RaceSetup.Laps;
    const int count = MiniMapGates(car->Race.CurrentGate, G, lapsToGo, gates);
    for (int k = 0; k < count; ++k) {
      // Counts down to 1 for the next gate, which gets the large pulsing marker while the later
      // ones get small dots.
      const int rr = count - k;
      const std::uint32_t C = gates[k].Colour;
      const int q = gates[k].Gate;
      const Triple& gp = Tracks.Checkpoints[static_cast<std::size_t>(q)].Position;
      const MiniMapOffset o = f.Offset(gp.x, gp.z);
      // The larger of the two offsets measures a square, not a circle, matching the map's shape.
      const float m = std::max(std::fabs(o.X), std::fabs(o.Y));
      if (m <= 60.0f) {
        if (rr > 1)
          DrawQuad2D(C, f.cx + o.X - 2.0f, f.cy - o.Y - 4.0f, 9.0f, 9.0f, 151.0f, 159.0f, 161.0f, 169.0f, false, font, 0.0f);
        else
          DrawQuad2D(pulse, f.cx + o.X - 10.0f, f.cy - o.Y - 12.0f, 24.0f, 24.0f, 228.0f, 62.0f, 252.0f, 86.0f, false,
                     elements, 0.0f);
      } else {
        // Pulls a gate beyond the edge back along its direction: (120, 30) becomes (60, 15). The
        // arrow drawn there is turned the same way.
        const float xe = o.X * 60.0f / m, ye = o.Y * 60.0f / m;
        DrawQuad2D(C, f.cx + xe - 2.0f, f.cy - ye - 4.0f, 5.0f, 9.0f, 169.0f, 159.0f, 176.0f, 169.0f, false, font,
                   MarkerAngle(o.X, o.Y, xe < 0.0f));
      }
    }
  }

  if (TrafficActive && TrafficVehicleCount > 0) {
    const int count = std::min(TrafficVehicleCount, static_cast<int>(TrafficVehicles.size()));
    for (int v = 0; v < count; ++v) {
      const TrafficVehicle& tv = TrafficVehicles[static_cast<std::size_t>(v)];
      if (!tv.Active || tv.Exploded) continue;
      const MiniMapOffset o = f.Offset(tv.Position.x, tv.Position.z);
      DrawQuad2D(0xFFC07830u, f.cx + o.X - 3.0f, f.cy - o.Y - 3.0f, 7.0f, 7.0f, 127.0f, 159.0f, 136.0f, 168.0f, false,
                 font, 0.0f);
    }
  }

  const int cars = std::min(CarCount, kMaxCars);
  for (int c = 0; c < cars; ++c) {
    const CarRecord& other = Cars[c];
    // The watched car is left out here and drawn after the loop, so its marker lies over the
    // others.
    if (&other == car || !other.Active) continue;
    const MiniMapOffset o = f.Offset(other.Position.x, other.Position.z);
    const float x = f.cx + o.X, yy = f.cy - o.Y;
    if (RaceType == kRaceTypeFoxHunt && c < kMaxRacers && RaceSetup.Racers[c].StartPosition == 1)
      DrawQuad2D(pulse, x - 8.0f, yy - 8.0f, 24.0f, 24.0f, 228.0f, 62.0f, 252.0f, 86.0f, false, elements, 0.0f);
    else
      DrawQuad2D(0xFFFF4040u, x - 4.0f, yy - 4.0f, 9.0f, 9.0f, 127.0f, 136.0f, 159.0f, 168.0f, false, font, 0.0f);
  }
  // The map is centred on this car's position, so its marker needs no offset.
  DrawQuad2D(0xFF40FF40u, f.cx - 4.0f, f.cy - 4.0f, 9.0f, 9.0f, 127.0f, 136.0f, 159.0f, 168.0f, false, font, 0.0f);

  // Must come after the last marker: until here each quad is clipped to the map, and later drawing
  // would be too.
  dev->SetViewport(&saved);
  return y + 213.0f * k + 2.0f;
}
