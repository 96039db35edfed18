// Weather switches, the sky dome, rain and the warm-up draws.
#include "world/Weather.h"

#include "graphics/GraphicsDevice.h"
#include "graphics/Textures.h"
#include "graphics/shaders/Shaders.h"
#include "race/state/RaceState.h"
#include "system/Camera.h"
#include "system/Config.h"
#include "system/D3DMatrix.h"
#include "system/GameRandom.h"
#include "vehicles/Cars.h"
#include "world/ModelDrawList.h"
#include "world/Scenario.h"
#include "world/Tracks.h"

#include <cmath>
#include <cstring>

float FogDensity = 0.0f;
std::uint8_t WeatherFogOn = 0;
std::uint32_t WeatherFogColour = 0x606060;
std::uint8_t Overcast = 0;
std::uint8_t WeatherRangeCap = 0;
ScenarioWeatherRecord ScenarioWeather;
SkyDomeRecord SkyDome;
RainRecord RainParticles;

namespace {

template <typename T>
void WeatherSafeRelease(T*& p) {
  // Takes the pointer by reference and clears it, so a second release does nothing and the null
  // tests in the draw functions see that the resource is gone.
  if (p) p->Release();
  p = nullptr;
}

constexpr float kPi = 3.14159265358979f;

// Uses floor rather than truncation so that negative input also wraps upwards: -0.25 gives 0.75.
float WeatherFrac(float v) { return v - std::floor(v); }

}  // namespace

// The view level is clamped to 0..2 and picks the fog density, except for weathers 2 and 3, whose
// density is 0.001 at every level. Numbers without a case of their own fall to the clear setting.
WeatherSettings WeatherFor(int weather, int viewLevel) {
  static constexpr float kClearFog[3] = {0.00014f, 0.000175f, 0.00024f};
  WeatherSettings w;
  const int level = viewLevel < 0 ? 0 : viewLevel > 2 ? 2 : viewLevel;
  switch (weather) {
    case 1:
      w.FogDensity = kClearFog[level];
      w.Overcast = 1;
      break;
    case 2:
    case 3:
      w.FogDensity = 0.001f;
      w.FogOn = 1;
      w.Overcast = 1;
      w.RangeCap = 1;
      break;
    default:
      w.FogDensity = kClearFog[level];
      break;
  }
  return w;
}

// Copies the result into globals, so it has to run again after the scenario weather or the view
// distance level changes. The values set first last only until WeatherFor returns.
void SetWeather() {
  FogDensity = 0.01f;
  WeatherFogOn = Overcast = WeatherRangeCap = 0;
  const WeatherSettings w = WeatherFor(ScenarioWeather.Weather, ConfigSettings.ViewDistLevel);
  FogDensity = w.FogDensity;
  WeatherFogOn = w.FogOn;
  WeatherFogColour = 0x606060;
  Overcast = w.Overcast;
  WeatherRangeCap = w.RangeCap;
}

// ---------------------------------------------------------------- sky dome

bool BuildSkyDomeGeometry(float radius, int segments, int rings, std::vector<SkyVertex>& vertices,
                          std::vector<std::uint16_t>& indices) {
  vertices.clear();
  indices.clear();
  // The negated radius test also rejects NaN. Indices are 16-bit, so the vertex total is limited
  // to 65535; 16 segments and 9 rings need 9 * 17 = 153. Three rings is the least that keeps the
  // top and bottom bands apart. On failure both outputs are left empty.
  if (!(radius > 0.0f) || segments < 4 || rings < 3 ||
      static_cast<long long>(rings) * (segments + 1) > 65535)
    return false;
  const int S = segments, N = rings;
  vertices.reserve(static_cast<std::size_t>(N) * (S + 1));
  for (int k = 0; k < N; ++k) {
    // The angle runs from 0 at the top to pi at the bottom, so the rings close a full sphere and
    // not just the upper half.
    const float a = static_cast<float>(k) * kPi / static_cast<float>(N - 1);
    const float c = std::cos(a);
    const float t = 1.0f - c;
    // V is 0 at the top, 0.8 at the horizon and 1.4 at the bottom. It passes 1 where t is 4/3,
    // about 19.5 degrees below the horizon; from there DrawSkyDome's border addressing shows the
    // fog colour.
    const float v = t <= 1.0f ? 0.8f * t : 0.8f + 0.6f * (t - 1.0f);
    // Each ring has one vertex more than it has segments: the last repeats the first position but
    // has U = 1 instead of 0, so the texture closes without running backwards across the final
    // segment.
    for (int j = 0; j <= S; ++j) {
      SkyVertex p;
      p.V = v;
      // A pole is a row of vertices at one point, each with U in the middle of its segment, so
      // that every cap triangle gets its own slice of the texture. The last vertex of a pole row
      // is not indexed; it keeps the row stride at S + 1.
      if (k == 0 || k == N - 1) {
        p.Y = k == 0 ? radius : -radius;
        p.U = (static_cast<float>(j) + 0.5f) / static_cast<float>(S);
      } else {
        const float b = 2.0f * kPi * static_cast<float>(j) / static_cast<float>(S);
        p.X = radius * std::sin(a) * std::sin(b);
        p.Y = radius * c;
        p.Z = radius * std::sin(a) * std::cos(b);
        p.U = static_cast<float>(j) / static_cast<float>(S);
      }
      vertices.push_back(p);
    }
  }
  auto tri = [&](int a, int b, int c) {
    indices.push_back(static_cast<std::uint16_t>(a));
    indices.push_back(static_cast<std::uint16_t>(b));
    indices.push_back(static_cast<std::uint16_t>(c));
  };
  // The bands at the poles need one triangle per segment, the others two, which gives 2 * S * (N -
  // 2): 224 for 16 segments and 9 rings. All three branches keep the same winding, so culling
  // treats the whole dome alike.
  for (int i = 0; i <= N - 2; ++i) {
    const int e = (S + 1) * i, f = (S + 1) * (i + 1);
    for (int j = 0; j < S; ++j) {
      if (i == 0) {
        tri(e + j, f + j + 1, f + j);
      } else if (i == N - 2) {
        tri(e + j, e + j + 1, f + j);
      } else {
        tri(e + j, e + j + 1, f + j);
        tri(f + j + 1, f + j, e + j + 1);
      }
    }
  }
  return true;
}

// Also the clean-up for a build that fails halfway, since it copes with whichever resources exist.
void FreeSkyDome() {
  WeatherSafeRelease(SkyDome.Vertices);
  WeatherSafeRelease(SkyDome.Indices);
  WeatherSafeRelease(SkyDome.CloudTexture);
  SkyDome.VertexCount = SkyDome.TriangleCount = 0;
}

void BuildSkyDome(float radius, int segments, int rings) {
  // The old buffers go first, because the create calls below overwrite the pointers. Rejected
  // dimensions therefore leave no dome at all.
  FreeSkyDome();
  std::vector<SkyVertex> vertices;
  std::vector<std::uint16_t> indices;
  if (!BuildSkyDomeGeometry(radius, segments, rings, vertices, indices)) return;
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev) return;
  const UINT vbytes = static_cast<UINT>(vertices.size() * sizeof(SkyVertex));
  const UINT ibytes = static_cast<UINT>(indices.size() * sizeof(std::uint16_t));
  // If the index buffer fails, the vertex buffer may already exist, so the failure path frees
  // both. Managed buffers survive a device reset and need no rebuild for it.
  if (FAILED(dev->CreateVertexBuffer(vbytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &SkyDome.Vertices, nullptr)) ||
      FAILED(dev->CreateIndexBuffer(ibytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &SkyDome.Indices,
                                    nullptr))) {
    FreeSkyDome();
    return;
  }
  void* p = nullptr;
  if (FAILED(SkyDome.Vertices->Lock(0, 0, &p, 0))) {
    FreeSkyDome();
    return;
  }
  std::memcpy(p, vertices.data(), vbytes);
  SkyDome.Vertices->Unlock();
  if (FAILED(SkyDome.Indices->Lock(0, 0, &p, 0))) {
    FreeSkyDome();
    return;
  }
  std::memcpy(p, indices.data(), ibytes);
  SkyDome.Indices->Unlock();
  // The counts are set only once both buffers are filled; DrawSkyDome passes them straight to the
  // draw call.
  SkyDome.VertexCount = static_cast<std::int32_t>(vertices.size());
  SkyDome.TriangleCount = static_cast<std::int32_t>(indices.size() / 3);
  char name[32];
  std::snprintf(name, sizeof name, "hemispherical_%03d.TGA", 2);
  // The texture is optional: while it is null, DrawSkyDome uses the scenario's sky texture.
  SkyDome.CloudTexture = LoadTexture(name, "Clouds", 0, nullptr);
}

// Captures the three settings that DrawSkyDome swaps in when it is given a state, so the caller
// can record them at one point of the frame and draw the dome later. Without a device the defaults
// are returned.
SkyDomeState SkyDomeStateNow() {
  SkyDomeState st;
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev) return st;
  st.SrgbMask = GraphicsDevice.SrgbMask;
  dev->GetSamplerState(0, D3DSAMP_ADDRESSU, &st.AddressU);
  dev->GetSamplerState(0, D3DSAMP_MAXANISOTROPY, &st.MaxAnisotropy);
  return st;
}

// With a null argument the dome is drawn under the current viewport and sampler settings. With a
// state it can follow the level: that state is applied, depth is forced to the far end, and the
// viewport and the swapped settings are put back.
void DrawSkyDome(const SkyDomeState* behind) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev || !SkyDome.Vertices || !SkyDome.Indices || !CurrentCamera) return;
  // Behind: the state of the dome's own turn for the draw, the level's back after it.
  SkyDomeState after;
  // Read from the device only when a state is passed; otherwise V addressing ends as wrap,
  // whatever it was before.
  DWORD addressV = D3DTADDRESS_WRAP;
  D3DVIEWPORT9 viewport{};
  if (behind) {
    after = SkyDomeStateNow();
    dev->GetSamplerState(0, D3DSAMP_ADDRESSV, &addressV);
    dev->GetViewport(&viewport);
    SetSrgbMask(behind->SrgbMask);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, behind->AddressU);
    dev->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, behind->MaxAnisotropy);
    // Every dome pixel lands on the cleared depth, which only it passes
    // (less or equal) where nothing nearer was drawn.
    D3DVIEWPORT9 far = viewport;
    far.MinZ = far.MaxZ = 1.0f;
    dev->SetViewport(&far);
  }
  const Camera& cam = *CurrentCamera;
  // The dome moves with the camera: world = translation to the camera.
  D3DMATRIX world{};
  world._11 = world._22 = world._33 = world._44 = 1.0f;
  world._41 = cam.Position.x;
  world._42 = cam.Position.y;
  world._43 = cam.Position.z;
  D3DMATRIX wvp, constants;
  // The product lands in the second argument, which the transpose then turns into the four
  // constants c25 to c28.
  Matrix4Multiply(SceneCamera.ViewProjection, wvp, world);
  Matrix4Transpose(wvp, constants);
  dev->SetVertexShaderConstantF(25, &constants._11, 4);
  dev->SetVertexDeclaration(VertexDeclarations[1]);
  dev->SetVertexShader(SkyVertexShader);
  dev->SetPixelShader(SkyPixelShader);
  dev->SetTexture(0, SkyDome.CloudTexture ? SkyDome.CloudTexture : Scenario.SkyTexture);
  // Together with V values above 1 this fills the lower part of the dome with the fog colour,
  // where wrapping would repeat the clouds.
  dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER);
  dev->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xff000000u | Scenario.FogCol);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  // Without depth writes the dome cannot hide anything drawn after it.
  dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
  dev->SetStreamSource(0, SkyDome.Vertices, 0, sizeof(SkyVertex));
  dev->SetIndices(SkyDome.Indices);
  dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(SkyDome.VertexCount), 0,
                            static_cast<UINT>(SkyDome.TriangleCount));
  // Depth writes and fog are switched on regardless of their earlier state, while alpha blending
  // and testing stay off. Callers that need other values must set them.
  dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
  dev->SetTexture(0, nullptr);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSV, addressV);
  if (behind) {
    dev->SetViewport(&viewport);
    SetSrgbMask(after.SrgbMask);
    dev->SetSamplerState(0, D3DSAMP_ADDRESSU, after.AddressU);
    dev->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, after.MaxAnisotropy);
  }
}

// ---------------------------------------------------------------- rain

void FillRainDrops(RainVertex* out, int drops) {
  // The output must have room for 2 * drops vertices. It can be a locked write-only buffer, so it
  // is written and never read back.
  for (int i = 0; i < drops; ++i) {
    const float a = static_cast<float>(GameRandom() % 1000) * 0.001f;
    const float b = static_cast<float>(GameRandom() % 1000) * 0.001f;
    // Lengths come in five steps: a remainder of 0 gives 0.8 and 4 gives 1.2.
    const float l = static_cast<float>(GameRandom() % 5 + 8) * 0.1f;
    const float c = static_cast<float>(GameRandom() % 1000) * 0.001f;
    // Both ends of a drop carry the same random values and differ only in W, which is how the
    // vertex shader can tell them apart.
    for (int k = 0; k < 2; ++k) {
      RainVertex& v = out[2 * i + k];
      v.A = a;
      v.Height = 0.9f;
      v.B = b;
      v.C = c;
      v.Length = l;
      v.W = k == 0 ? 0.0f : 0.8f;
    }
  }
}

void BuildRain() {
  // The phase restarts on every call, even when the existing buffer is kept.
  RainPhase = 0.0f;
  if (RainParticles.Vertices) return;
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev) return;
  const UINT bytes = kRainDropCount * 2 * sizeof(RainVertex);
  if (FAILED(dev->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &RainParticles.Vertices,
                                     nullptr)))
    return;
  void* p = nullptr;
  if (FAILED(RainParticles.Vertices->Lock(0, 0, &p, 0))) {
    // An unfilled buffer must not stay behind: DrawRain would draw its undefined contents, and the
    // next BuildRain would return early instead of trying again.
    WeatherSafeRelease(RainParticles.Vertices);
    return;
  }
  FillRainDrops(static_cast<RainVertex*>(p), kRainDropCount);
  RainParticles.Vertices->Unlock();
}

void CreateRainBuffer() { BuildRain(); }

void FreeRainBuffer() { WeatherSafeRelease(RainParticles.Vertices); }

// Tilts the fall against the car's motion and scales the result to length 10. For vx = 30 and vz =
// 0 the direction (-9.9, -10, 0) has length 14.07 and becomes about (-7.04, -7.11, 0). The fixed
// -10 keeps the length at 10 or more before the division, so a standing car cannot cause a
// division by zero.
void RainStreak(float vx, float vz, float out[3]) {
  float d[3] = {-0.33f * vx, -10.0f, -0.33f * vz};
  const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (int i = 0; i < 3; ++i) out[i] = d[i] * 10.0f / l;
}

// The phase counts down and wraps at 10: from 0.5, one second gives -0.7, which becomes 9.3. A
// non-finite phase restarts at 0, since NaN would otherwise carry over from frame to frame.
float AdvanceRainPhase(float phase, float dt) {
  if (!std::isfinite(phase)) phase = 0.0f;
  if (!std::isfinite(dt)) dt = 0.0f;
  phase -= 1.2f * dt;
  // Bounded: a huge frame time is reduced first, so the loop below runs at most once or twice.
  phase = std::fmod(phase, 10.0f);
  while (phase < 0.0f) phase += 10.0f;
  // Adding 10 to a tiny negative value can round to exactly 10, which belongs to the start of the
  // cycle.
  if (phase >= 10.0f) phase = 0.0f;
  return phase;
}

void DrawRain() {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev || !RainParticles.Vertices || !CurrentCamera || !RainVertexShader) return;
  // The index is checked against both the car count and the array size, because it is used to read
  // Cars here and for the streak below.
  const bool carValid = CameraCarIndex >= 0 && CameraCarIndex < CarCount && CameraCarIndex < kMaxCars;
  if (Tracks.PointCount > 0 && carValid && Cars[CameraCarIndex].Covered) return;
  const Camera& cam = *CurrentCamera;
  const float c25[4] = {RainPhase, 0, 0, 0};
  const float c26[4] = {1200, 290, 1200, 1};
  const float c27[4] = {-600, -40, -600, 0};
  // Without a valid car the streak points straight down, the same vector RainStreak gives for a
  // car at rest.
  float c28[4] = {0, -10, 0, 0};
  if (carValid) RainStreak(Cars[CameraCarIndex].Velocity.x, Cars[CameraCarIndex].Velocity.z, c28);
  // Repeats every 1200 units of camera travel, the same figure as the x and z of c26: camera x =
  // 300 and x = 1500 both give 0.75. Changing one of these numbers means changing the other.
  const float c29[4] = {WeatherFrac(-cam.Position.x / 1200.0f), 0, WeatherFrac(-cam.Position.z / 1200.0f), 0};
  dev->SetVertexShaderConstantF(25, c25, 1);
  dev->SetVertexShaderConstantF(26, c26, 1);
  dev->SetVertexShaderConstantF(27, c27, 1);
  dev->SetVertexShaderConstantF(28, c28, 1);
  dev->SetVertexShaderConstantF(29, c29, 1);
  D3DMATRIX world{};
  world._11 = world._22 = world._33 = world._44 = 1.0f;
  world._41 = cam.Position.x;
  world._42 = cam.Position.y;
  world._43 = cam.Position.z;
  D3DMATRIX wvp, constants;
  Matrix4Multiply(SceneCamera.ViewProjection, wvp, world);
  Matrix4Transpose(wvp, constants);
  // The matrix goes to c20 to c23 here, not to c25 as for the sky dome, because c25 to c29 already
  // hold the rain parameters.
  dev->SetVertexShaderConstantF(20, &constants._11, 4);
  dev->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
  dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  // With no pixel shader the texture stages below decide the result: colour from the constant
  // factor, alpha from the diffuse value of the vertex shader. The zero alpha in the factor
  // therefore has no effect.
  dev->SetPixelShader(nullptr);
  dev->SetTexture(0, nullptr);
  dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x707080);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  // Describes three position floats and a three-float texture coordinate, six in all, matching the
  // six values FillRainDrops writes per vertex.
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
  dev->SetVertexShader(RainVertexShader);
  dev->SetStreamSource(0, RainParticles.Vertices, 0, sizeof(RainVertex));
  dev->DrawPrimitive(D3DPT_LINELIST, 0, kRainDropCount);
  // The stages go back to modulating with the texture, so later fixed-function draws do not
  // inherit the flat rain colour. These are fixed values, not the ones found on entry; only
  // multisampling follows the configuration.
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  dev->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, ConfigSettings.AntiAlias > 0 ? TRUE : FALSE);
  dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

// ---------------------------------------------------------------- warm-up

void DrawWarmupTriangle(bool draw) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!draw || !dev) return;
  // The field order has to agree with kQuadVertexFVF. The positions are already in screen space
  // (rhw is 1), so the triangle covers 90 by 90 pixels from (10, 10) whatever the camera does.
  struct V {
    float x, y, z, rhw;
    std::uint32_t diffuse, specular;
    float u, v;
  };
  const V tri[3] = {{10, 10, 0, 1, 0xFF808080u, 0x40404040u, 0, 0},
                    {100, 10, 0, 1, 0xFF808080u, 0x40404040u, 1, 0},
                    {10, 100, 0, 1, 0xFF808080u, 0x40404040u, 0, 1}};
  dev->SetVertexShader(nullptr);
  dev->SetPixelShader(nullptr);
  dev->SetTexture(0, nullptr);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetFVF(kQuadVertexFVF);
  // DrawPrimitiveUP clears the source of stream 0, so a later buffered draw must call
  // SetStreamSource again.
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V));
}

// Draws one triangle from the front of the buffer, which must hold at least three vertices of the
// given stride. A null shader selects the fixed pipeline. The bindings are left in place
// afterwards.
void DrawWarmupPrimitive(UINT stride, IDirect3DVertexBuffer9* buffer, IDirect3DVertexShader9* shader) {
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  if (!dev || !buffer) return;
  dev->SetStreamSource(0, buffer, 0, stride);
  dev->SetVertexShader(shader);
  dev->SetVertexShaderConstantF(0, &SceneCamera.ViewProjectionTransposed._11, 4);
  const float c4[4] = {2, 1, 0, 0.5f};
  dev->SetVertexShaderConstantF(4, c4, 1);
  dev->SetPixelShader(nullptr);
  // Finds the first level texture that is loaded. The search stops at the last slot, so the index
  // stays in range, and with nothing loaded a null texture is bound.
  int texture = 0;
  while (texture < kMaxLevelTextures - 1 && !Scenario.LevelTextures[static_cast<std::size_t>(texture)]) ++texture;
  dev->SetTexture(0, Scenario.LevelTextures[static_cast<std::size_t>(texture)]);
  // Only the position at the start of each vertex is declared; the stride steps over the rest, so
  // buffers of different layouts can be passed.
  dev->SetFVF(D3DFVF_XYZ);
  dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
}
