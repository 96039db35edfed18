// One frame of the sample scenario seen from the start line, drawn by the
// game's DrawScenario (cells, chunk sort, object list, budgets, model and
// tree drawing, grass), beside the same device calls replayed from a list
// recorded from one such frame: the replay makes exactly the layer calls the
// game made (states, constants, textures, buffers, draws), with no game
// logic. CPU time per frame is the figure; both print the draw calls and
// triangles per frame.
#include "graphics/DeviceHooks.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/StdStuffContent.h"
#include "models/StdModelContent.h"
#include "platform/D3D9.h"
#include "race/state/RaceState.h"
#include "system/Camera.h"
#include "system/Config.h"
#include "world/SampleScenario.h"
#include "world/Scenario.h"
#include "world/ScenarioDraw.h"
#include "world/Weather.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// Window, back buffer, screen and viewport all take this one size. They must agree, and the square
// shape gives a width to height ratio of 1.
constexpr int kSize = 256;
// Lives at file scope because CurrentCamera keeps pointing at it after Setup has returned, for as
// long as frames are drawn.
Camera gCamera;

// Both benchmarks call this first. The work sits in the initialiser of a static local, so it runs
// once per process and later calls return the stored result. A failure is stored as well: it is
// not tried again, and each benchmark then skips itself with an error.
bool Setup() {
  static const bool ok = [] {
    namespace fs = std::filesystem;
    // The random number in the name keeps runs apart, so two benches running at once do not write
    // into each other's content.
    const fs::path dir =
        fs::temp_directory_path() / ("m42_scenario_draw_bench_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    if (!WriteSampleScenario(dir.string()) || !WriteStdModelContent(dir.string()) ||
        !WriteStdStuffContent(dir.string()))
      return false;
    // The content has to be on disk before this point, and the device and scenario come after it:
    // LoadScenario is given a bare scenario name and no folder, so the files are found from the
    // working directory. The change holds for the whole process.
    fs::current_path(dir);
    // SDL_WasInit returns a mask of the subsystems already running, so video is started here just
    // when nothing else has done so.
    if (!(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO)) SDL_InitSubSystem(SDL_INIT_VIDEO);
    // The window is hidden but made with OpenGL support, and it is handed over as the fallback
    // window because GameWindow is set to null further down.
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    plat::gfx::SetFallbackWindow(window);
    // These settings are filled in before CreateGraphicsDevice and LoadScenario run, so that no
    // value is left to whatever the configuration held before.
    ConfigSettings.Xres = ConfigSettings.Yres = kSize;
    ConfigSettings.Windowed = 1;
    ConfigSettings.AntiAlias = 0;
    ConfigSettings.UseBackBuffers = 1;
    ConfigSettings.UseSwapMode = 0;
    ConfigSettings.UseInterval = 0;
    ConfigSettings.TexRes = 2;
    ConfigSettings.Wide = 0;
    ConfigSettings.SquarePixels = 0;
    ConfigSettings.GrassDetail = 2;
    ConfigSettings.ViewDistLevel = 0;
    GameWindow = nullptr;
    if (!CreateGraphicsDevice()) return false;
    RaceType = 1;
    SetWeather();
    if (!LoadScenario(kSampleScenarioName, 1, 0)) return false;
    // The camera stands 15 units above the third point of the line and looks towards the seventh,
    // so the line must have at least seven points. The height difference is dropped to keep the
    // view level: from (0, 2, 0) to (30, 6, 40) the direction is (30, 0, 40).
    const std::vector<Triple> line = SampleCircuitLine();
    const Triple start = line[2] + Triple(0, 15, 0);
    Triple view = line[6] - line[2];
    view.y = 0;
    gCamera.Position = start;
    LookAtMatrix3(gCamera.Orientation, view.x, 0.0f, view.z);
    // The sizes and viewport are set before the projection is built from the camera, and the
    // frustum is updated last, once position, orientation and projection are all in place. A
    // change to any of them later needs the dependent steps run again.
    gCamera.ViewportWidth = gCamera.ViewportHeight = gCamera.ScreenWidth = gCamera.ScreenHeight = kSize;
    gCamera.Viewport = {0, 0, kSize, kSize, 0.0f, 1.0f};
    BuildProjectionMatrix(gCamera.Projection, gCamera, false);
    UpdateCameraFrustum(gCamera);
    // DrawScenario takes no camera argument, so the view reaches it through this global.
    CurrentCamera = &gCamera;
    return true;
  }();
  return ok;
}

// ---------------------------------------------------------------- recording

enum class Op : std::uint8_t {
  // One value for each kind of call that is recorded; the other device calls are just forwarded. A
  // new kind needs a value here, an override that records it and a case in Replay, and Count must
  // learn about it if it draws.
  Clear, Viewport, Transform, RenderState, Texture, StageState, Sampler, Declaration, Fvf, Stream, Indices,
  Draw, DrawIndexed, DrawUp, VertexShader, PixelShader, VsConstants, PsConstants,
};
// One recorded device call. What A to F mean depends on Kind, and the override that fills them
// must agree with the matching case in Replay. Arguments passed by pointer to memory the caller
// may reuse are copied into Data, while device objects are kept as bare pointers in P.
struct Call {
  explicit Call(Op kind, std::uint32_t a = 0, std::uint32_t b = 0, std::uint32_t c = 0, std::uint32_t d = 0,
                std::uint32_t e = 0, std::uint32_t f = 0)
      : Kind(kind), A(a), B(b), C(c), D(d), E(e), F(f) {}
  Op Kind;
  std::uint32_t A = 0, B = 0, C = 0, D = 0, E = 0, F = 0;
  // Borrowed, with no reference taken: the texture, buffer, shader or declaration must outlive the
  // list. It may be null, which replays as unbinding.
  const void* P = nullptr;
  std::vector<std::uint8_t> Data;  // constants, matrices, viewports, vertex data
};

// Forwards every call to the real device and records what changes drawing.
class RecordingDevice : public IDirect3DDevice9 {
 public:
  // The real device is borrowed: no reference is added here and none is released at the end.
  explicit RecordingDevice(IDirect3DDevice9* real) : d(real) {}
  std::vector<Call> Calls;

  // Reference counts go to the real device. They have no say in the recorder's own lifetime, which
  // is that of a local variable in RecordFrame.
  unsigned long AddRef() override { return d->AddRef(); }
  unsigned long Release() override { return d->Release(); }
  HRESULT TestCooperativeLevel() override { return d->TestCooperativeLevel(); }
  HRESULT Reset(D3DPRESENT_PARAMETERS* p) override { return d->Reset(p); }
  HRESULT Present(const RECT* s, const RECT* t, HWND w, const void* r) override { return d->Present(s, t, w, r); }
  HRESULT GetDeviceCaps(D3DCAPS9* c) override { return d->GetDeviceCaps(c); }
  UINT GetAvailableTextureMem() override { return d->GetAvailableTextureMem(); }
  HRESULT EvictManagedResources() override { return d->EvictManagedResources(); }
  HRESULT BeginScene() override { return d->BeginScene(); }
  HRESULT EndScene() override { return d->EndScene(); }
  HRESULT Clear(DWORD n, const D3DRECT* r, DWORD f, D3DCOLOR c, float z, DWORD s) override {
    Call call(Op::Clear, f, c, s);
    // The integer fields cannot hold a float by value, so the depth is kept as its bit pattern:
    // 1.0f is stored as 0x3F800000. Replay copies the bits back the same way.
    std::memcpy(&call.D, &z, 4);
    Calls.push_back(call);
    return d->Clear(n, r, f, c, z, s);
  }
  HRESULT SetViewport(const D3DVIEWPORT9* v) override {
    Call call(Op::Viewport);
    // v + 1 points just past the structure, so the range covers exactly its bytes. The copy is
    // needed because the caller's structure may be gone by the time of the replay.
    call.Data.assign(reinterpret_cast<const std::uint8_t*>(v), reinterpret_cast<const std::uint8_t*>(v + 1));
    Calls.push_back(std::move(call));
    return d->SetViewport(v);
  }
  HRESULT GetViewport(D3DVIEWPORT9* v) override { return d->GetViewport(v); }
  HRESULT SetScissorRect(const RECT* r) override { return d->SetScissorRect(r); }
  // This and the other creation calls hand out the real device's own objects, unwrapped. That is
  // why the pointers recorded later can be passed straight to the real device by Replay.
  HRESULT CreateTexture(UINT w, UINT h, UINT l, DWORD u, D3DFORMAT f, D3DPOOL p, IDirect3DTexture9** t,
                        void* s) override {
    return d->CreateTexture(w, h, l, u, f, p, t, s);
  }
  HRESULT CreateCubeTexture(UINT e, UINT l, DWORD u, D3DFORMAT f, D3DPOOL p, IDirect3DCubeTexture9** t,
                            void* s) override {
    return d->CreateCubeTexture(e, l, u, f, p, t, s);
  }
  HRESULT CreateVertexBuffer(UINT n, DWORD u, DWORD f, D3DPOOL p, IDirect3DVertexBuffer9** b, void* s) override {
    return d->CreateVertexBuffer(n, u, f, p, b, s);
  }
  HRESULT CreateIndexBuffer(UINT n, DWORD u, D3DFORMAT f, D3DPOOL p, IDirect3DIndexBuffer9** b, void* s) override {
    return d->CreateIndexBuffer(n, u, f, p, b, s);
  }
  HRESULT CreateRenderTarget(UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE m, DWORD q, BOOL l,
                             IDirect3DSurface9** s, void* h2) override {
    return d->CreateRenderTarget(w, h, f, m, q, l, s, h2);
  }
  HRESULT CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE m, DWORD q, BOOL x,
                                    IDirect3DSurface9** s, void* h2) override {
    return d->CreateDepthStencilSurface(w, h, f, m, q, x, s, h2);
  }
  HRESULT CreateOffscreenPlainSurface(UINT w, UINT h, D3DFORMAT f, D3DPOOL p, IDirect3DSurface9** s,
                                      void* h2) override {
    return d->CreateOffscreenPlainSurface(w, h, f, p, s, h2);
  }
  HRESULT UpdateTexture(IDirect3DBaseTexture9* s, IDirect3DBaseTexture9* t) override { return d->UpdateTexture(s, t); }
  HRESULT GetRenderTargetData(IDirect3DSurface9* r, IDirect3DSurface9* t) override {
    return d->GetRenderTargetData(r, t);
  }
  HRESULT GetFrontBufferData(UINT c, IDirect3DSurface9* t) override { return d->GetFrontBufferData(c, t); }
  HRESULT GetBackBuffer(UINT c, UINT i, D3DBACKBUFFER_TYPE t, IDirect3DSurface9** s) override {
    return d->GetBackBuffer(c, i, t, s);
  }
  HRESULT SetRenderTarget(DWORD i, IDirect3DSurface9* s) override { return d->SetRenderTarget(i, s); }
  HRESULT GetRenderTarget(DWORD i, IDirect3DSurface9** s) override { return d->GetRenderTarget(i, s); }
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* s) override { return d->SetDepthStencilSurface(s); }
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** s) override { return d->GetDepthStencilSurface(s); }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) override {
    Call call(Op::Transform, static_cast<std::uint32_t>(t));
    call.Data.assign(reinterpret_cast<const std::uint8_t*>(m), reinterpret_cast<const std::uint8_t*>(m + 1));
    Calls.push_back(std::move(call));
    return d->SetTransform(t, m);
  }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE t, D3DMATRIX* m) override { return d->GetTransform(t, m); }
  HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
    Calls.emplace_back(Op::RenderState, static_cast<std::uint32_t>(s), v);
    return d->SetRenderState(s, v);
  }
  HRESULT GetRenderState(D3DRENDERSTATETYPE s, DWORD* v) override { return d->GetRenderState(s, v); }
  HRESULT SetTexture(DWORD s, IDirect3DBaseTexture9* t) override {
    Call call(Op::Texture, s);
    call.P = t;
    Calls.push_back(call);
    return d->SetTexture(s, t);
  }
  HRESULT GetTexture(DWORD s, IDirect3DBaseTexture9** t) override { return d->GetTexture(s, t); }
  HRESULT SetTextureStageState(DWORD s, D3DTEXTURESTAGESTATETYPE t, DWORD v) override {
    Calls.emplace_back(Op::StageState, s, static_cast<std::uint32_t>(t), v);
    return d->SetTextureStageState(s, t, v);
  }
  HRESULT GetTextureStageState(DWORD s, D3DTEXTURESTAGESTATETYPE t, DWORD* v) override {
    return d->GetTextureStageState(s, t, v);
  }
  HRESULT SetSamplerState(DWORD s, D3DSAMPLERSTATETYPE t, DWORD v) override {
    Calls.emplace_back(Op::Sampler, s, static_cast<std::uint32_t>(t), v);
    return d->SetSamplerState(s, t, v);
  }
  HRESULT GetSamplerState(DWORD s, D3DSAMPLERSTATETYPE t, DWORD* v) override { return d->GetSamplerState(s, t, v); }
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* e, IDirect3DVertexDeclaration9** x) override {
    return d->CreateVertexDeclaration(e, x);
  }
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* x) override {
    Call call(Op::Declaration);
    call.P = x;
    Calls.push_back(call);
    return d->SetVertexDeclaration(x);
  }
  HRESULT SetFVF(DWORD f) override {
    Calls.emplace_back(Op::Fvf, f);
    return d->SetFVF(f);
  }
  HRESULT GetFVF(DWORD* f) override { return d->GetFVF(f); }
  HRESULT SetStreamSource(UINT s, IDirect3DVertexBuffer9* b, UINT o, UINT st) override {
    Call call(Op::Stream, s, o, st);
    call.P = b;
    Calls.push_back(call);
    return d->SetStreamSource(s, b, o, st);
  }
  HRESULT SetIndices(IDirect3DIndexBuffer9* b) override {
    Call call(Op::Indices);
    call.P = b;
    Calls.push_back(call);
    return d->SetIndices(b);
  }
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE t, UINT s, UINT n) override {
    // Here B is the start vertex and C the primitive count, whereas DrawUp keeps the count in B
    // and the stride in C. Count relies on this difference.
    Calls.emplace_back(Op::Draw, static_cast<std::uint32_t>(t), s, n);
    return d->DrawPrimitive(t, s, n);
  }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE t, int b, UINT m, UINT v, UINT s, UINT n) override {
    // The base vertex index is signed. It survives the trip through an unsigned field because
    // Replay casts it back: -4 is stored as 0xFFFFFFFC and comes out as -4. The primitive count
    // ends up in F.
    Calls.emplace_back(Op::DrawIndexed, static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(b), m, v, s, n);
    return d->DrawIndexedPrimitive(t, b, m, v, s, n);
  }
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE t, UINT n, const void* data, UINT stride) override {
    Call call(Op::DrawUp, static_cast<std::uint32_t>(t), n, stride);
    // The call gives a primitive count, but the copy needs a vertex count. Two triangles with a
    // stride of 20 take 4 vertices or 80 bytes as a strip or fan, and 6 vertices or 120 bytes as a
    // list.
    const UINT vertices = t == D3DPT_TRIANGLESTRIP ? n + 2 : t == D3DPT_TRIANGLEFAN ? n + 2 : n * 3;
    call.Data.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + vertices * stride);
    Calls.push_back(std::move(call));
    return d->DrawPrimitiveUP(t, n, data, stride);
  }
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE t, UINT m, UINT v, UINT n, const void* i, D3DFORMAT f,
                                 const void* data, UINT stride) override {
    return d->DrawIndexedPrimitiveUP(t, m, v, n, i, f, data, stride);
  }
  HRESULT CreateVertexShader(const char* g, IDirect3DVertexShader9** s) override { return d->CreateVertexShader(g, s); }
  HRESULT CreatePixelShader(const char* g, IDirect3DPixelShader9** s) override { return d->CreatePixelShader(g, s); }
  HRESULT SetVertexShader(IDirect3DVertexShader9* s) override {
    Call call(Op::VertexShader);
    call.P = s;
    Calls.push_back(call);
    return d->SetVertexShader(s);
  }
  HRESULT SetPixelShader(IDirect3DPixelShader9* s) override {
    Call call(Op::PixelShader);
    call.P = s;
    Calls.push_back(call);
    return d->SetPixelShader(s);
  }
  HRESULT SetVertexShaderConstantF(UINT s, const float* f, UINT n) override {
    Call call(Op::VsConstants, s, n);
    // n counts registers of four floats, not floats, so 16 * n bytes are copied: a matrix sent as
    // 4 registers takes 64 bytes.
    call.Data.assign(reinterpret_cast<const std::uint8_t*>(f), reinterpret_cast<const std::uint8_t*>(f + 4 * n));
    Calls.push_back(std::move(call));
    return d->SetVertexShaderConstantF(s, f, n);
  }
  HRESULT SetPixelShaderConstantF(UINT s, const float* f, UINT n) override {
    Call call(Op::PsConstants, s, n);
    call.Data.assign(reinterpret_cast<const std::uint8_t*>(f), reinterpret_cast<const std::uint8_t*>(f + 4 * n));
    Calls.push_back(std::move(call));
    return d->SetPixelShaderConstantF(s, f, n);
  }

 private:
  IDirect3DDevice9* d;
};

// Issues the calls in recorded order, which matters because each draw uses the state left by the
// calls before it. Opening and closing the scene and presenting are left to the caller.
void Replay(IDirect3DDevice9* dev, const std::vector<Call>& calls) {
  for (const Call& c : calls) {
    switch (c.Kind) {
      case Op::Clear: {
        float z;
        std::memcpy(&z, &c.D, 4);
        dev->Clear(0, nullptr, c.A, c.B, z, c.C);
        break;
      }
      case Op::Viewport: dev->SetViewport(reinterpret_cast<const D3DVIEWPORT9*>(c.Data.data())); break;
      case Op::Transform:
        // Data begins at the start of its own heap block, which is aligned well enough to be read
        // as a matrix or as floats.
        dev->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(c.A), reinterpret_cast<const D3DMATRIX*>(c.Data.data()));
        break;
      case Op::RenderState: dev->SetRenderState(static_cast<D3DRENDERSTATETYPE>(c.A), c.B); break;
      // P went in as a void pointer made from this exact interface type, so it must be cast back
      // to the same one. The const_cast merely undoes the const of the field.
      case Op::Texture: dev->SetTexture(c.A, static_cast<IDirect3DBaseTexture9*>(const_cast<void*>(c.P))); break;
      case Op::StageState: dev->SetTextureStageState(c.A, static_cast<D3DTEXTURESTAGESTATETYPE>(c.B), c.C); break;
      case Op::Sampler: dev->SetSamplerState(c.A, static_cast<D3DSAMPLERSTATETYPE>(c.B), c.C); break;
      case Op::Declaration:
        dev->SetVertexDeclaration(static_cast<IDirect3DVertexDeclaration9*>(const_cast<void*>(c.P)));
        break;
      case Op::Fvf: dev->SetFVF(c.A); break;
      case Op::Stream:
        dev->SetStreamSource(c.A, static_cast<IDirect3DVertexBuffer9*>(const_cast<void*>(c.P)), c.B, c.C);
        break;
      case Op::Indices: dev->SetIndices(static_cast<IDirect3DIndexBuffer9*>(const_cast<void*>(c.P))); break;
      case Op::Draw: dev->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(c.A), c.B, c.C); break;
      case Op::DrawIndexed:
        dev->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(c.A), static_cast<int>(c.B), c.C, c.D, c.E, c.F);
        break;
      case Op::DrawUp: dev->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(c.A), c.B, c.Data.data(), c.C); break;
      case Op::VertexShader:
        dev->SetVertexShader(static_cast<IDirect3DVertexShader9*>(const_cast<void*>(c.P)));
        break;
      case Op::PixelShader: dev->SetPixelShader(static_cast<IDirect3DPixelShader9*>(const_cast<void*>(c.P))); break;
      case Op::VsConstants:
        dev->SetVertexShaderConstantF(c.A, reinterpret_cast<const float*>(c.Data.data()), c.B);
        break;
      case Op::PsConstants:
        dev->SetPixelShaderConstantF(c.A, reinterpret_cast<const float*>(c.Data.data()), c.B);
        break;
    }
  }
}

struct Counts {
  int Draws = 0;
  long long Triangles = 0;
};
// Works from the recorded list alone, so both benchmarks get their figures by the same rule.
Counts Count(const std::vector<Call>& calls) {
  Counts n;
  for (const Call& c : calls) {
    if (c.Kind == Op::Draw || c.Kind == Op::DrawUp) {
      ++n.Draws;
      // Lines and points count as draws but add no triangles. The primitive count equals the
      // triangle count for lists, strips and fans alike, so no conversion is needed.
      if (c.A == D3DPT_TRIANGLELIST || c.A == D3DPT_TRIANGLESTRIP || c.A == D3DPT_TRIANGLEFAN) n.Triangles += c.Kind == Op::Draw ? c.C : c.B;
    } else if (c.Kind == Op::DrawIndexed) {
      ++n.Draws;
      n.Triangles += c.F;
    }
  }
  return n;
}

// A whole frame as it is timed. The replay benchmark uses the same bracket of scene and present
// calls, so a change here must be made there too, or the two times stop being comparable.
void GameFrame(IDirect3DDevice9* dev) {
  dev->BeginScene();
  DrawScenario(true);
  dev->EndScene();
  dev->Present(nullptr, nullptr, nullptr, nullptr);
}

// Draws one frame with the global device pointer swapped for a recorder, which catches what
// DrawScenario sends through that pointer. The caller must already have opened the scene and must
// close it afterwards.
std::vector<Call> RecordFrame() {
  IDirect3DDevice9* real = GraphicsDevice.Device;
  RecordingDevice recorder(real);
  GraphicsDevice.Device = &recorder;
  DrawScenario(true);
  // Put back before the function ends, since the recorder is a local and the global would
  // otherwise point at a dead object.
  GraphicsDevice.Device = real;
  // A member of a local is not moved on return by itself, so without std::move the entire list
  // would be copied, payloads included.
  return std::move(recorder.Calls);
}

void BM_ScenarioFrameThroughDrawScenario(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("no device or no scenario");
    return;
  }
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  for (int i = 0; i < 3; ++i) GameFrame(dev);  // programs linked, buffers uploaded
  for (auto _ : state) GameFrame(dev);
  // The counting frame comes after the timed loop, so the cost of recording stays out of the
  // measurement. It is not presented.
  dev->BeginScene();
  const Counts n = Count(RecordFrame());
  dev->EndScene();
  state.counters["draws"] = n.Draws;
  state.counters["triangles"] = static_cast<double>(n.Triangles);
  state.counters["level_draws"] = ScenarioDrawStatistics.LevelDrawCalls;
  state.counters["objects"] = ScenarioDrawStatistics.Objects;
}

void BM_ScenarioFrameReplayedThroughTheLayer(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("no device or no scenario");
    return;
  }
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  dev->BeginScene();
  // Recorded once, before any timing. The list stays usable through the loop because Setup leaves
  // the scenario loaded, which keeps the objects behind its pointers alive.
  const std::vector<Call> calls = RecordFrame();
  dev->EndScene();
  // Three untimed frames, as many as the other benchmark draws, so both start their timing equally
  // warmed up.
  for (int i = 0; i < 3; ++i) {
    dev->BeginScene();
    Replay(dev, calls);
    dev->EndScene();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
  }
  // Differs from GameFrame just in calling Replay in place of DrawScenario, so the gap between the
  // two times is what the game's own work costs.
  for (auto _ : state) {
    dev->BeginScene();
    Replay(dev, calls);
    dev->EndScene();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
  }
  const Counts n = Count(calls);
  state.counters["draws"] = n.Draws;
  state.counters["triangles"] = static_cast<double>(n.Triangles);
  // Counts state changes as well as draws, so it is larger than the draws figure whenever any
  // state was set.
  state.counters["calls"] = static_cast<double>(calls.size());
}

// Both run for at least two seconds and report in milliseconds, which steadies the averages and
// lets the two lines be compared directly.
BENCHMARK(BM_ScenarioFrameThroughDrawScenario)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ScenarioFrameReplayedThroughTheLayer)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
