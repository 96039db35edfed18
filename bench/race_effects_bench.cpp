// One race frame of effects: 2048 billboard particles and 1024 sprite
// particles updated and drawn through the game's code, beside a plain loop
// that writes the same quads (2048 x 6 corners of 40 bytes: squares of the
// particles' sizes where the particles stand, so that the same pixels are
// blended) and the same number of points of 20 bytes into the same dynamic
// buffers and draws them with the same states, in the same run. Each frame
// clears the target and reads one pixel back, so both sides wait for their
// drawing alike.
//
// The drawing's own cost (the software rasteriser of the test machines fills
// every covered pixel on the CPU) is most of either side's time; the plain
// loop once wrote its quads as corners in a row on one line, which cover no
// pixel, and so measured far less drawing than the game's frame does. The
// argument is the viewport's side: 256 draws the whole target, 1 a single
// pixel, which leaves the effects' own work (update, sort, vertex writes,
// states) and the vertex side of the drawing.
#include "graphics/DeviceHooks.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/shaders/Shaders.h"
#include "platform/D3D9.h"
#include "race/effects/EffectDrawing.h"
#include "race/effects/RaceEffects.h"
#include "race/RaceSession.h"
#include "system/Camera.h"
#include "system/D3DMatrix.h"
#include "system/GameRandom.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kSize = 256;
constexpr float kDt = 0.001f;

struct Scene {
  SDL_Window* window = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  IDirect3DTexture9* white = nullptr;
  Camera cam;
  bool ok = false;

  Scene() {
    if (!(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO)) SDL_InitSubSystem(SDL_INIT_VIDEO);
    window = SDL_CreateWindow("bench", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    plat::gfx::SetFallbackWindow(window);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = pp.BackBufferHeight = kSize;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &dev))) return;
    GraphicsDevice.Device = dev;
    if (FAILED(CreateShaders())) return;
    CreateDynamicBuffers();
    dev->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &white, nullptr);
    D3DLOCKED_RECT lr;
    white->LockRect(0, &lr, nullptr, 0);
    const std::uint32_t w = 0xFFFFFFFFu;
    std::memcpy(lr.pBits, &w, 4);
    white->UnlockRect(0);
    auto& g = GraphicsDevice;
    g.Particles[1] = g.LensFlare = g.Sparks = g.WaterDrops = g.Stones = white;
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    cam.Orientation = Matrix3::Identity();
    cam.Viewport = D3DVIEWPORT9{0, 0, kSize, kSize, 0.0f, 1.0f};
    cam.ViewportWidth = cam.ScreenWidth = kSize;
    cam.ViewportHeight = cam.ScreenHeight = kSize;
    D3DMATRIX view, proj;
    BuildProjectionMatrix(proj, cam, true);
    MakeViewMatrix(view, cam);
    dev->SetTransform(D3DTS_VIEW, &view);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    CurrentCamera = &cam;
    ok = GraphicsDevice.DynamicVerticesA && GraphicsDevice.PointVertices;
  }
  ~Scene() {
    auto& g = GraphicsDevice;
    g.Particles[1] = g.LensFlare = g.Sparks = g.WaterDrops = g.Stones = nullptr;
    CurrentCamera = &MainCamera;
    if (white) white->Release();
    ReleaseDynamicBuffers();
    ReleaseShaders();
    g.Device = nullptr;
    if (dev) dev->Release();
    if (d3d) d3d->Release();
    plat::gfx::SetFallbackWindow(nullptr);
    if (window) SDL_DestroyWindow(window);
  }

  // Draws into the top-left side x side pixels only.
  void Viewport(int side) {
    const D3DVIEWPORT9 vp{0, 0, static_cast<DWORD>(side), static_cast<DWORD>(side), 0.0f, 1.0f};
    if (dev) dev->SetViewport(&vp);
  }

  void EndOfFrame() {
    std::uint32_t px = 0;
    plat::gfx::ReadRenderTarget(dev, 0, 0, 1, 1, &px);
    benchmark::DoNotOptimize(px);
    GraphicsDevice.DynamicVertexCursor = {};
    EffectQuadCount = 0;
  }
};

// Particles spread over the view 40..240 units ahead, sprites of all kinds.
void Populate() {
  ResetRaceEffects();
  for (int i = 0; i < kParticleCapacity; ++i) {
    const float a = static_cast<float>(i) * 0.37f;
    SpawnParticle(std::sin(a) * 30.0f, std::cos(a * 1.3f) * 20.0f, 40.0f + static_cast<float>(i % 200), std::cos(a),
                  1.0f, 0.2f, 2.0f, 1.0f, 15.0f, 0x808080u, 1 + i % 6);
  }
  SetGameRandomState(99);
  for (int tries = 0; SpriteParticles.Live < kSpriteParticleCapacity && tries < 100000; ++tries) {
    const int i = SpriteParticles.Live;
    ParticleEmitter e;
    e.Kind = static_cast<std::uint16_t>(i % 3 == 0 ? 1 : 2);  // points; sparks below
    if (i % 8 == 0) e.Kind = 0;
    e.Life = 60000;
    e.Position = Triple(static_cast<float>(i % 40) - 20.0f, 5.0f, 60.0f + static_cast<float>(i % 50));
    e.Velocity = Triple(1.0f, 2.0f, 0.5f);
    e.Size = 1.0f;
    e.Colour = 0xC0FFFFFFu;
    EmitParticle(e);
  }
}

void BM_GameEffectsFrame(benchmark::State& state) {
  Scene scene;
  if (!scene.ok) {
    state.SkipWithError("no device");
    return;
  }
  Populate();
  scene.Viewport(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    scene.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    UpdateEffects(kDt);
    UpdateParticles(kDt);
    DrawEffects();
    DrawParticles();
    scene.EndOfFrame();
  }
  state.counters["particles"] = Particles.Live;
  state.counters["sprites"] = SpriteParticles.Live;
  ResetRaceEffects();
}

// The same vertices written by a plain loop and drawn with the same states.
void BM_PlainBufferFrame(benchmark::State& state) {
  Scene scene;
  if (!scene.ok) {
    state.SkipWithError("no device");
    return;
  }
  auto& g = GraphicsDevice;
  IDirect3DDevice9* dev = scene.dev;
  struct Point {
    float x, y, z, size;
    std::uint32_t colour;
  };
  // Sparks give 8 points each: the point count of the game's frame.
  const int points = kSpriteParticleCapacity / 8 * 8 + (kSpriteParticleCapacity - kSpriteParticleCapacity / 8);
  // The particles where the game's frame starts them: the quads below cover
  // what the game's cover.
  Populate();
  scene.Viewport(static_cast<int>(state.range(0)));
  const Triple right = scene.cam.Orientation.Right(), up = scene.cam.Orientation.Up();
  std::uint32_t frame = 0;
  for (auto _ : state) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ++frame;
    void* p = nullptr;
    g.DynamicVerticesA->Lock(0, 0, &p, D3DLOCK_DISCARD);
    auto* v = static_cast<EffectVertex*>(p);
    const float jitter = static_cast<float>(frame & 15) * 0.01f;
    for (int i = 0; i < kParticleCapacity; ++i, v += 6) {
      const Particle& q = Particles.Entries[i];
      const float h = (std::sqrt(std::min(q.Age / q.Lifetime, 1.0f)) * q.Growth + 1.0f) * q.Size;
      const Triple c = q.Position + up * (0.666f * h + jitter);
      const Triple a = c - right * h - up * h, b = c + right * h - up * h, d = c + right * h + up * h,
                   e = c - right * h + up * h;
      const Triple n(0.0f, 0.0f, -1.0f);
      v[0] = MakeEffectVertex(a, 0x80808080u, 0xFF0000u, 0.0f, 0.0f, n);
      v[1] = MakeEffectVertex(b, 0x80808080u, 0xFF0000u, 0.125f, 0.0f, n);
      v[2] = MakeEffectVertex(d, 0x80808080u, 0xFF0000u, 0.125f, 0.25f, n);
      v[3] = v[0];
      v[4] = v[2];
      v[5] = MakeEffectVertex(e, 0x80808080u, 0xFF0000u, 0.0f, 0.25f, n);
    }
    g.DynamicVerticesA->Unlock();
    BeginEffectDraw(dev, scene.white, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA);
    dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
    DrawEffectTriangles(dev, 0, kParticleCapacity * 6);
    EndEffectDraw(dev);

    g.PointVertices->Lock(0, 0, &p, D3DLOCK_DISCARD);
    auto* pt = static_cast<Point*>(p);
    for (int i = 0; i < points; ++i) pt[i] = Point{static_cast<float>(i % 40) - 20.0f, 5.0f, 60.0f, 1.0f, 0xC0FFFFFFu};
    g.PointVertices->Unlock();
    dev->SetVertexDeclaration(VertexDeclarations[5]);
    dev->SetVertexShader(ParticleVertexShader);
    dev->SetPixelShader(ParticlePixelShader);
    dev->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetTexture(3, scene.white);
    dev->SetSamplerState(3, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(3, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev->SetStreamSource(0, g.PointVertices, 0, sizeof(Point));
    dev->DrawPrimitive(D3DPT_POINTLIST, 0, static_cast<UINT>(points));
    dev->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    scene.EndOfFrame();
  }
  ResetRaceEffects();
}

BENCHMARK(BM_GameEffectsFrame)->Unit(benchmark::kMillisecond)->Arg(kSize)->Arg(1);
BENCHMARK(BM_PlainBufferFrame)->Unit(benchmark::kMillisecond)->Arg(kSize)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
