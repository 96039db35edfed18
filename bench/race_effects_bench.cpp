// One race frame of effects: 2048 billboard particles and 1024 sprite
// particles updated and drawn through the game's code, beside a plain loop
// that writes the same number of vertices (2048 x 6 quad corners of 40 bytes,
// 1024 points of 20 bytes) into the same dynamic buffers and draws them with
// the same states, in the same run. Each frame clears the target and reads
// one pixel back, so both sides wait for their drawing alike.
#include "graphics/DeviceHooks.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/shaders/Shaders.h"
#include "platform/D3D9.h"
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
  std::uint32_t frame = 0;
  for (auto _ : state) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ++frame;
    void* p = nullptr;
    g.DynamicVerticesA->Lock(0, 0, &p, D3DLOCK_DISCARD);
    auto* v = static_cast<float*>(p);
    for (int i = 0; i < kParticleCapacity * 6; ++i, v += 10) {
      v[0] = static_cast<float>(i % 64) - 32.0f;
      v[1] = static_cast<float>(frame & 15);
      v[2] = 100.0f;
      const std::uint32_t c = 0x80808080u;
      std::memcpy(&v[3], &c, 4);
      std::memcpy(&v[4], &c, 4);
      v[5] = v[6] = v[7] = v[8] = v[9] = 0.5f;
    }
    g.DynamicVerticesA->Unlock();
    D3DMATRIX world;
    dev->SetTransform(D3DTS_WORLD, &MakeIdentityMatrix(world));
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
    dev->SetVertexDeclaration(VertexDeclarations[12]);
    dev->SetTexture(0, scene.white);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetStreamSource(0, g.DynamicVerticesA, 0, 40);
    dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, kParticleCapacity * 2);

    g.PointVertices->Lock(0, 0, &p, D3DLOCK_DISCARD);
    auto* pt = static_cast<Point*>(p);
    for (int i = 0; i < points; ++i) pt[i] = Point{static_cast<float>(i % 40) - 20.0f, 5.0f, 60.0f, 1.0f, 0xC0FFFFFFu};
    g.PointVertices->Unlock();
    dev->SetVertexDeclaration(VertexDeclarations[5]);
    dev->SetVertexShader(ParticleVertexShader);
    dev->SetPixelShader(ParticlePixelShader);
    dev->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
    dev->SetTexture(3, scene.white);
    dev->SetStreamSource(0, g.PointVertices, 0, sizeof(Point));
    dev->DrawPrimitive(D3DPT_POINTLIST, 0, static_cast<UINT>(points));
    dev->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
    scene.EndOfFrame();
  }
}

BENCHMARK(BM_GameEffectsFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBufferFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
