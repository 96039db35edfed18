// Grass patches: cell choice, quads with wind and car interaction, the draw.
#include "world/Grass.h"

#include "graphics/DeviceHooks.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/shaders/Shaders.h"
#include "race/state/RaceState.h"
#include "system/Config.h"
#include "vehicles/Cars.h"
#include "world/ModelDrawList.h"

#include <algorithm>
#include <cmath>

namespace {

// Going through floor keeps the result from being negative: -0.25 gives 0.75.
float Frac(float v) { return v - std::floor(v); }

std::vector<int> gGrassCells;

// The box limits are compared with offsets along the car's own axes in WriteGrassPatches, so they
// are not world coordinates.
bool CarBox(const CarRecord& car, GrassCar& out) {
  Triple lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
  for (const Triple& b : car.BoxPoints) {
    for (std::size_t k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], b[k]);
      hi[k] = std::max(hi[k], b[k]);
    }
  }
  out.Present = true;
  out.Position = car.Position;
  out.Axes = car.Matrix;
  out.Min = lo;
  out.Max = hi;
  return true;
}

// The car nearest the camera, the followed car winning within 150 units.
GrassCar InteractionCar(const Camera& cam) {
  GrassCar result;
  float limit = 500.0f;
  int chosen = -1;
  const int count = std::clamp(CarCount, 0, kMaxCars);
  if (cam.CarIndex >= 0 && cam.CarIndex < count) {
    // The followed car counts as 50 units nearer, and what is then below 150 becomes 0. At a true
    // distance of 190 it gets 140, then 0, and no other car can be strictly nearer. Cars at 500 or
    // more never qualify, and Present then stays false.
    float d = (Cars[cam.CarIndex].Position - cam.Position).Length() - 50.0f;
    if (d < 150.0f) d = 0.0f;
    if (d < 500.0f) {
      limit = d;
      chosen = cam.CarIndex;
    }
  }
  for (int i = 0; i < count; ++i) {
    if (i == cam.CarIndex) continue;
    const float d = (Cars[i].Position - cam.Position).Length();
    if (d < limit) {
      limit = d;
      chosen = i;
    }
  }
  if (chosen >= 0) CarBox(Cars[chosen], result);
  return result;
}

std::uint32_t PatchColour(std::uint16_t c) {
  // Widens three 4-bit channels to 8 bits, since 15 * 17 = 255. 0x0f80 becomes 0xffff8800; the top
  // four bits are ignored and alpha is full.
  const std::uint32_t r = (c >> 8) & 0xf, g = (c >> 4) & 0xf, b = c & 0xf;
  return 0xff000000u | (r * 17u) << 16 | (g * 17u) << 8 | (b * 17u);
}

}  // namespace

// FadeEnd has to stay inside the area that SelectGrassCells covers. The camera is at most half a
// cell from the grid line the range is counted from, so 4 cells of 256 reach at least 1024 - 128 =
// 896 units, just beyond 895. For 2 cells that is 384 against 383.5, for 6 it is 1408 against
// 1280. Raise Cells along with FadeEnd, or grass pops in at full size.
GrassRange GrassRangeFor(bool mirror, int grassDetail) {
  GrassRange r;
  if (mirror) {
    r.Cells = 2;
    r.FadeStart = 256.0f;
    r.FadeEnd = 383.5f;
    r.BudgetDivisor = 4;
  } else if (grassDetail > 4) {
    r.Cells = 6;
    r.FadeStart = 940.0f;
    r.FadeEnd = 1280.0f;
  }
  return r;
}

void FillGrassWind(float phase, float out[16][2]) {
  for (int k = 0; k < 16; ++k) {
    // Sixteen steps of pi / 8 make one full turn, so entry 15 leads smoothly back to entry 0.
    const float a = phase + static_cast<float>(k) * 3.14159265f / 8.0f;
    out[k][0] = std::sin(a);
    out[k][1] = std::cos(a);
  }
}

void SelectGrassCells(const GrassData& grass, const Camera& camera, int range, int budget, std::vector<int>& out) {
  out.clear();
  const int w = grass.GridWidth, h = grass.GridHeight;
  if (w <= 0 || h <= 0 || grass.Cells.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) return;
  const Triple C = camera.Position;
  if (!std::isfinite(C.x) || !std::isfinite(C.z)) return;
  // The grid is centred on the world origin, and the camera is rounded to the nearest grid line.
  // With w = 64 and C.x = 300 that is floor(32 + 1.17 + 0.5) = 33, so a range of 4 covers columns
  // 29 to 36. The clamp comes before the cast because converting an oversized double to an integer
  // is undefined.
  const double fu = std::floor(w / 2 + C.x / kGrassCellSize + 0.5), fv = std::floor(h / 2 + C.z / kGrassCellSize + 0.5);
  const long long cu = static_cast<long long>(std::clamp(fu, -1e9, 1e9));
  const long long cv = static_cast<long long>(std::clamp(fv, -1e9, 1e9));
  const long long c0 = std::max(0LL, cu - range), c1 = std::min<long long>(w, cu + range);
  const long long r0 = std::max(0LL, cv - range), r1 = std::min<long long>(h, cv + range);
  // The view cone on the ground.
  Triple f(camera.ViewAxis.x, 0.0f, camera.ViewAxis.z);
  // Looking straight up or down leaves no direction on the ground. Culling is then off and all
  // cells in range stay candidates.
  bool cull = f.Length() > 0.001f;
  Triple e[2];
  if (cull) {
    f = f / f.Length();
    // Edge directions of the side planes on the ground: perpendicular to the planes' horizontal normals.
    for (int k = 0; k < 2 && cull; ++k) {
      const Triple n = camera.SidePlaneNormals[k];
      Triple d(-n.z, 0.0f, n.x);
      if (d.Length() <= 0.001f) {
        cull = false;
        break;
      }
      d = d / d.Length();
      if (d.Dot(f) < 0.0f) d = -d;
      if (!(d.Dot(f) > 0.0f)) cull = false;
      e[k] = d;
    }
  }
  struct Item {
    float Distance;
    int Cell;
  };
  std::vector<Item> items;
  for (long long r = r0; r < r1; ++r) {
    for (long long c = c0; c < c1; ++c) {
      const GrassCell& cell = grass.Cells[static_cast<std::size_t>(r * w + c)];
      if (cell.PatchCount <= 0) continue;
      const float x0 = static_cast<float>(c - w / 2) * kGrassCellSize;
      const float z0 = static_cast<float>(r - h / 2) * kGrassCellSize;
      if (cull) {
        float ahead = -1e30f, in0 = -1e30f, in1 = -1e30f;
        for (int k = 0; k < 4; ++k) {
          const Triple corner(x0 + (k & 1 ? kGrassCellSize : 0.0f), 0.0f, z0 + (k & 2 ? kGrassCellSize : 0.0f));
          const Triple d(corner.x - C.x, 0.0f, corner.z - C.z);
          ahead = std::max(ahead, f.Dot(d));
          // Inner side of each edge: the side plane's normal points into the view.
          const Triple n0(camera.SidePlaneNormals[0].x, 0.0f, camera.SidePlaneNormals[0].z);
          const Triple n1(camera.SidePlaneNormals[1].x, 0.0f, camera.SidePlaneNormals[1].z);
          in0 = std::max(in0, n0.Dot(d));
          in1 = std::max(in1, n1.Dot(d));
        }
        // A cell is dropped only when all four corners fail the same test, so one that straddles
        // an edge of the view is kept.
        if (!(ahead > camera.NearDistance) || in0 < 0.0f || in1 < 0.0f) continue;
      }
      const float dx = x0 + 128.0f - C.x, dz = z0 + 128.0f - C.z;
      items.push_back({dx * dx + dz * dz, static_cast<int>(r * w + c)});
    }
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.Distance < b.Distance; });
  long long sum = 0;
  for (const Item& it : items) {
    sum += grass.Cells[static_cast<std::size_t>(it.Cell)].PatchCount;
    // Stops at the first cell that does not fit and tries no smaller one after it: with a budget
    // of 1000, counts of 600, 300 and 200 select the first two.
    if (sum > budget) break;
    out.push_back(it.Cell);
  }
}

int WriteGrassPatches(GrassData& grass, const std::vector<int>& cells, const GrassView& view, const GrassCar& car,
                      GrassVertex* out, int maxVertices) {
  int written = 0;
  const Triple C = view.Camera;
  for (int cellIndex : cells) {
    if (cellIndex < 0 || static_cast<std::size_t>(cellIndex) >= grass.Cells.size()) continue;
    const GrassCell& cell = grass.Cells[static_cast<std::size_t>(cellIndex)];
    if (cell.FirstPatch < 0 || cell.PatchCount <= 0) continue;
    const std::size_t first = static_cast<std::size_t>(cell.FirstPatch);
    const std::size_t last = std::min(first + static_cast<std::size_t>(cell.PatchCount), grass.Patches.size());
    for (std::size_t i = first; i < last; ++i) {
      if (written + 6 > maxVertices) return written;
      GrassPatch& p = grass.Patches[i];
      if (p.Flags & kGrassFlattened) continue;
      if (p.Kind >= grass.Kinds.size()) continue;  // a race may not trust the kind byte either
      const GrassKind& kind = grass.Kinds[p.Kind];
      const Triple pos(p.X, p.Y, p.Z);
      const float D = (pos - C).Length();
      if (!(D <= view.FadeEnd)) continue;
      // The low four flag bits vary the size from 0.75 to 1.5. Past FadeStart the patch shrinks
      // linearly to nothing: between 640 and 895, a distance of 767.5 halves it.
      float s = 0.75f + 0.05f * static_cast<float>(p.Flags & 0xf);
      if (D > view.FadeStart) s *= (view.FadeEnd - D) / (view.FadeEnd - view.FadeStart);
      const float dx = p.X - C.x, dz = p.Z - C.z;
      const float hlen = std::sqrt(dx * dx + dz * dz);
      if (hlen < 0.001f) continue;
      // The half-width vector is perpendicular to the horizontal line from the camera, so the quad
      // faces the viewer while standing upright.
      const float wx = s * kind.Width * 0.5f * (dz / hlen), wz = s * kind.Width * 0.5f * (-dx / hlen);
      const float t = s * kind.Height;
      // The wind entry depends on X + Z and repeats about every 628 units, which makes the sway
      // travel across the field. The mask turns a 16, possible when the fraction rounds up to 1,
      // into 0.
      const int j = static_cast<int>(std::floor(Frac((p.X + p.Z) * 0.0015915494f) * 16.0f)) & 15;
      const float swayX = 0.05f * t * view.Wind[j][0], swayZ = 0.05f * t * view.Wind[j][1];
      float topDrop = 0.0f;
      if (car.Present) {
        const Triple rel = pos - car.Position;
        const float p1 = rel.Dot(car.Axes.Column(0)), p2 = rel.Dot(car.Axes.Column(1)), p3 = rel.Dot(car.Axes.Column(2));
        const Triple& mn = car.Min;
        const Triple& mx = car.Max;
        if (p3 >= mn.z - 3 && p3 <= mx.z + 3 && p1 >= mn.x - 3 && p1 <= mx.x + 3 && p2 >= mn.y - 10 &&
            p2 <= mx.y + 10) {
          // V is 1 inside the car's box and drops towards its borders, with the three axes
          // multiplied. Lengthwise it falls from 1 at 2 units inside to 0 at 3 units outside.
          // Above 0.6 the patch is flattened and stays hidden until ClearGrassFlattening; below,
          // the top sinks by that share, so V = 0.5 halves the height.
          float V = 1.0f;
          if (p3 > mx.z - 2) V *= (mx.z + 3 - p3) * 0.2f;
          else if (p3 < mn.z + 2) V *= (p3 - mn.z + 3) * 0.2f;
          if (p1 > mx.x - 1) V *= (mx.x + 4 - p1) * 0.2f;
          else if (p1 < mn.x + 1) V *= (p1 - mn.x + 4) * 0.2f;
          if (p2 > mx.y + 5) V *= (mx.y + 10 - p2) * 0.2f;
          else if (p2 < mn.y - 5) V *= (p2 - mn.y + 10) * 0.2f;
          if (V > 0.6f) {
            p.Flags |= kGrassFlattened;
            continue;
          }
          topDrop = V * kind.Height * s;
        }
      }
      const std::uint32_t colour = PatchColour(p.Colour);
      const GrassVertex bl{p.X - wx, p.Y, p.Z - wz, colour, kind.ULeft, kind.VBottom};
      const GrassVertex tl{p.X - wx + swayX, p.Y + t - topDrop, p.Z - wz + swayZ, colour, kind.ULeft, kind.VTop};
      const GrassVertex tr{p.X + wx + swayX, p.Y + t - topDrop, p.Z + wz + swayZ, colour, kind.URight, kind.VTop};
      const GrassVertex br{p.X + wx, p.Y, p.Z + wz, colour, kind.URight, kind.VBottom};
      out[written++] = bl;
      out[written++] = tl;
      out[written++] = tr;
      out[written++] = bl;
      out[written++] = tr;
      out[written++] = br;
    }
  }
  return written;
}

void ClearGrassFlattening() {
  for (GrassPatch& p : Scenario.Grass.Patches) p.Flags = static_cast<std::uint8_t>(p.Flags & ~kGrassFlattened);
}

void DrawGrass() {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  GrassData& grass = Scenario.Grass;
  if (!dev || !GrassVertexBuffer || grass.Cells.empty() || !CurrentCamera) return;
  const Camera& cam = *CurrentCamera;
  const GrassCar car = InteractionCar(cam);
  const GrassRange range = GrassRangeFor(cam.Mirror != 0, ConfigSettings.GrassDetail);
  // The limit is in patches, and GrassPatchCount * 6 below is the matching number of vertices. A
  // mirror view gets a quarter of it.
  const int budget = std::min(grass.VertexBudget, GrassPatchCount) / range.BudgetDivisor;
  SelectGrassCells(grass, cam, range.Cells, budget, gGrassCells);
  if (gGrassCells.empty()) return;
  GrassView view;
  view.Camera = cam.Position;
  view.FadeStart = range.FadeStart;
  view.FadeEnd = range.FadeEnd;
  FillGrassWind(ReplayMode ? ReplayTime : RaceTime, view.Wind);
  void* data = nullptr;
  // Discarding hands out fresh memory, so the device can go on reading what an earlier draw wrote.
  if (FAILED(GrassVertexBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD)) || !data) return;
  const int vertices = WriteGrassPatches(grass, gGrassCells, view, car, static_cast<GrassVertex*>(data),
                                         std::max(GrassPatchCount, 0) * 6);
  GrassVertexBuffer->Unlock();
  if (vertices < 3) return;
  dev->SetStreamSource(0, GrassVertexBuffer, 0, sizeof(GrassVertex));
  dev->SetVertexDeclaration(VertexDeclarations[13]);
  dev->SetVertexShader(GrassVertexShader);
  dev->SetPixelShader(GrassPixelShader);
  dev->SetVertexShaderConstantF(20, &SceneCamera.ViewProjectionTransposed._11, 4);
  for (D3DSAMPLERSTATETYPE a : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW})
    dev->SetSamplerState(0, a, D3DTADDRESS_CLAMP);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  // Alpha testing without blending lets the quads write depth and be drawn in any order.
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  dev->SetRenderState(D3DRS_ALPHAREF, 128);
  dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  SetSrgbMask(0x10001);
  dev->SetTexture(0, grass.Textures[0]);
  dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(vertices / 3));
  // Puts back wrapping, the alpha test and the sRGB mask; the filters and the other render states
  // keep the values set here.
  for (D3DSAMPLERSTATETYPE a : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW})
    dev->SetSamplerState(0, a, D3DTADDRESS_WRAP);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  SetSrgbMask(0);
}
