// Shadow-map shade, nearest point light and the resource warm-up.
#include "world/ShadowMapShade.h"

#include "graphics/GraphicsDevice.h"
#include "graphics/shaders/Shaders.h"
#include "models/MoxModel.h"
#include "models/TreeDrawing.h"
#include "system/Camera.h"
#include "world/ModelDrawList.h"
#include "world/Weather.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Copies the four stored bytes into a float bit for bit, with no numeric conversion. The index is
// not checked, so callers must keep it inside the header.
float HeaderFloat(const ShadowMap& map, int i) {
  float f;
  std::memcpy(&f, &map.Header[i], 4);
  return f;
}

// Samples are stored row by row. Nothing is checked here: the clamping in ShadowMapDepth and the
// size test in ShadowMapShadeIn keep the index in range.
float Sample(const ShadowMap& map, std::uint32_t row, std::uint32_t col) {
  float f;
  std::memcpy(&f, &map.Samples[static_cast<std::size_t>(row) * map.Width() + col], 4);
  return f;
}

// x mod 1 in [0, 1), also for negative x.
float Wrap01(float x) {
  // Subtracting the floor keeps negative input positive: -0.25 gives 0.75. For a tiny negative x
  // the difference rounds up to exactly 1, which the next line folds back to 0.
  const float f = x - std::floor(x);
  return f >= 1.0f ? 0.0f : f;
}

}  // namespace

// Blends the four texels around (u, v) by the fractions of u and v. Width and height must be at
// least 1, since size - 1 is unsigned and would wrap at 0.
float ShadowMapDepth(const ShadowMap& map, float u, float v) {
  const std::uint32_t w = map.Width(), h = map.Height();
  // Stops at size - 2 so that the neighbour one further still exists: with width 4, u = 2.5 reads
  // columns 2 and 3, and so does u = 9.
  const auto clampIndex = [](float t, std::uint32_t size) -> std::uint32_t {
    // A map narrower than 2 texels clamps to 0.
    const float hi = size >= 2 ? static_cast<float>(size - 2) : 0.0f;
    const float f = std::floor(t);
    if (!(f > 0.0f)) return 0;  // NaN too
    return static_cast<std::uint32_t>(std::min(f, hi));
  };
  const std::uint32_t col = clampIndex(u, w), row = clampIndex(v, h);
  const std::uint32_t col1 = std::min(col + 1, w - 1), row1 = std::min(row + 1, h - 1);
  const float fu = Wrap01(u), fv = Wrap01(v);
  return (1 - fv) * ((1 - fu) * Sample(map, row, col) + fu * Sample(map, row, col1)) +
         fv * ((1 - fu) * Sample(map, row1, col) + fu * Sample(map, row1, col1));
}

// Projects the point onto the map's three axes, then subtracts an offset and divides by a scale
// for each to get texel coordinates and a depth. An empty map, too few samples or a zero scale
// returns false.
bool ShadowMapShadeIn(const ShadowMap& map, float x, float y, float z) {
  const std::uint32_t w = map.Width(), h = map.Height();
  if (w == 0 || h == 0 || map.Samples.size() < static_cast<std::size_t>(w) * h) return false;
  const Triple p(x, y, z);
  Triple axes[3];
  // The header holds the axes interleaved, all x components first, then y, then z: axis 0 is words
  // 8, 11 and 14.
  for (int c = 0; c < 3; ++c)
    axes[c] = Triple(HeaderFloat(map, 8 + c), HeaderFloat(map, 11 + c), HeaderFloat(map, 14 + c));
  const float uScale = HeaderFloat(map, 3), vScale = HeaderFloat(map, 5), dScale = HeaderFloat(map, 7);
  if (uScale == 0.0f || vScale == 0.0f || dScale == 0.0f) return false;
  const float u = (p.Dot(axes[0]) - HeaderFloat(map, 2)) / uScale;
  const float v = (p.Dot(axes[1]) - HeaderFloat(map, 4)) / vScale;
  const float d = (p.Dot(axes[2]) - HeaderFloat(map, 6)) / dScale;
  // The margin is one u step expressed in depth units, so a surface does not shade itself through
  // rounding or coarse texels.
  return d > ShadowMapDepth(map, u, v) + uScale / dScale;
}

bool ShadowMapShade(float x, float y, float z) { return ShadowMapShadeIn(Scenario.Shadow, x, y, z); }

// On success, out points from the position toward the chosen light and its length is the strength.
// On false it is all zero.
bool NearestPointLight(float x, float y, float z, float out[3]) {
  out[0] = out[1] = out[2] = 0.0f;
  const ScenarioRecord& s = Scenario;
  const LevelGrid& g = s.Grid;
  if (s.Lights.empty() || g.Width <= 0 || g.Height <= 0 ||
      g.Cells.size() < static_cast<std::size_t>(g.Width) * static_cast<std::size_t>(g.Height))
    return false;
  if (!std::isfinite(x) || !std::isfinite(z)) return false;
  // World zero lies at cell size / 2. Floor, unlike truncation, keeps small negative coordinates
  // out of that cell: with width 10, t just below 0 gives 4 and t = 0 gives 5.
  const auto cellOf = [](float t, int size) {
    return static_cast<long long>(std::floor(t / kLevelCellSize)) + size / 2;
  };
  long long c0 = cellOf(x - 800.0f, g.Width), c1 = cellOf(x + 800.0f, g.Width);
  long long r0 = cellOf(z - 800.0f, g.Height), r1 = cellOf(z + 800.0f, g.Height);
  if (c1 < 0 || r1 < 0 || c0 >= g.Width || r0 >= g.Height) return false;
  c0 = std::max(c0, 0LL);
  r0 = std::max(r0, 0LL);
  c1 = std::min(c1, static_cast<long long>(g.Width - 1));
  r1 = std::min(r1, static_cast<long long>(g.Height - 1));
  const Triple p(x, y, z);
  const LevelLight* best = nullptr;
  float bestDistance = 0.0f;
  for (long long r = r0; r <= r1; ++r) {
    for (long long c = c0; c <= c1; ++c) {
      const LevelCell& cell = g.Cells[static_cast<std::size_t>(r * g.Width + c)];
      // A race can change the cells; the light range is checked here too.
      const std::size_t first = cell.FirstLight;
      // If first is already past the end of the lights, last is below first and the loop does not
      // run.
      const std::size_t last = std::min<std::size_t>(first + cell.LightCount, s.Lights.size());
      for (std::size_t i = first; i < last; ++i) {
        const LevelLight& light = s.Lights[i];
        // Lights more than 10 units below the point are skipped. The 800-unit window selects cells
        // only, so no distance limit applies to a light itself.
        if (light.Kind != kLightPoint || light.Position.y - y < -10.0f) continue;
        const float d = (light.Position - p).Length();
        if (!best || d < bestDistance) {
          best = &light;
          bestDistance = d;
        }
      }
    }
  }
  if (!best) return false;
  const Triple v = best->Position - p;
  if (bestDistance > 0.0f) {
    // Strength is 6000 / (d² + 300), capped at 1 up to about 75 units; at d = 100 it is about
    // 0.58. The last division normalises v. At distance 0 this is skipped, and the result is true
    // with a zero vector.
    const float k = std::min(1.0f, 300.0f / (bestDistance * bestDistance + 300.0f) * 20.0f) / bestDistance;
    out[0] = v.x * k;
    out[1] = v.y * k;
    out[2] = v.z * k;
  }
  return true;
}

void PrewarmResources() {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev || !CurrentCamera) return;
  GraphicsDeviceRecord& g = GraphicsDevice;
  // A scene the caller has already begun is reused and left open; only one begun here is ended,
  // because Direct3D 9 scenes cannot nest.
  const bool begun = g.SceneBegun != 0;
  if (!begun) dev->BeginScene();
  SetSceneCamera(*CurrentCamera);
  // Binding alone draws nothing, so a triangle follows each bind to make the device really use the
  // texture.
  const auto withTexture = [dev](IDirect3DBaseTexture9* t) {
    if (!t) return;
    dev->SetTexture(0, t);
    DrawWarmupTriangle(true);
  };
  const ScenarioRecord& s = Scenario;
  for (IDirect3DTexture9* t : s.LevelTextures) withTexture(t);
  for (const StaticBatchRange& r : s.BatchRanges) withTexture(r.Texture);
  for (int m = 0; m < ModelCount && m < kMaxModels; ++m) {
    const MoxModel* model = Models[m];
    if (!model) continue;
    for (const ModelMaterial& mat : model->Materials)
      for (IDirect3DTexture9* t : mat.Textures) withTexture(t);
  }
  for (int i = 0; i < TreeTextureCount && i < kMaxTreeTextures; ++i) withTexture(TreeTextures[i]);
  for (IDirect3DTexture9* t : {g.Particles[0], g.Particles[1], g.ExplosionDebris, g.ExplosionFire, g.Sparks,
                               g.WaterDrops, g.Stones})
    withTexture(t);
  IDirect3DVertexShader9* shader = PrewarmVertexShaders[0];
  // Buffers with fewer than three vertices cannot form a triangle and are passed over.
  for (const GeometrySlot& slot : s.Slots)
    if (slot.Buffer && slot.VertexCount >= 3) DrawWarmupPrimitive(40, slot.Buffer, shader);
  for (int m = 0; m < ModelCount && m < kMaxModels; ++m)
    if (Models[m] && Models[m]->VertexBuffer && Models[m]->VertexCount >= 3)
      DrawWarmupPrimitive(40, Models[m]->VertexBuffer, shader);
  if (TreeBuffers.TrunkVertices && TreeBuffers.TrunkVertexTotal >= 3)
    DrawWarmupPrimitive(32, TreeBuffers.TrunkVertices, shader);
  if (TreeBuffers.LeafVertices && TreeBuffers.LeafVertexTotal >= 3)
    DrawWarmupPrimitive(48, TreeBuffers.LeafVertices, shader);
  dev->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
  dev->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
  dev->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
  // Unbinds the last texture, since the device holds a reference to whatever stays bound.
  dev->SetTexture(0, nullptr);
  if (!begun) dev->EndScene();
}
