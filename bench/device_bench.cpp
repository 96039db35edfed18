// Many small 2D draws through the Direct3D-shaped layer against the same
// draws in plain OpenGL, in the same run; prints the overhead ratio.
// Each draw appends a textured quad to a dynamic buffer (no-overwrite after
// the first), switches blending on and off around it, and draws it, as the
// game's 2D drawing does.
#include "platform/D3D9.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kDraws = 500;
constexpr int kSize = 256;

// The 32-byte layout is shared: field order must match the fvf flags in BM_LayerDraws, and the GL
// attribute pointers hard-code colour at byte 16 and texture coordinates at byte 24.
struct QuadVertex {
  float x, y, z, rhw;
  DWORD diffuse, specular;
  float u, v;
};

void FillQuad(QuadVertex* q, int i) {
  // Taking the remainder by 248 keeps the whole 8-pixel quad inside the 256-pixel target; i = 20
  // gives x = 260 % 248 = 12 and y = 140.
  float x = static_cast<float>((i * 13) % (kSize - 8)), y = static_cast<float>((i * 7) % (kSize - 8));
  // The product wraps at 32 bits and the shift leaves 24, so the opaque alpha byte stays intact; i
  // = 1 gives 0xff9e3779.
  DWORD c = 0xff000000u | static_cast<DWORD>(i * 2654435761u >> 8);
  q[0] = {x, y, 0, 1, c, 0, 0, 0};
  q[1] = {x + 8, y, 0, 1, c, 0, 1, 0};
  q[2] = {x + 8, y + 8, 0, 1, c, 0, 1, 1};
  q[3] = {x, y + 8, 0, 1, c, 0, 0, 1};
}

SDL_Window* MakeWindow() {
  if (!(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO)) SDL_InitSubSystem(SDL_INIT_VIDEO);
  return SDL_CreateWindow("bench", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
}

void BM_LayerDraws(benchmark::State& state) {
  SDL_Window* window = MakeWindow();
  plat::gfx::SetFallbackWindow(window);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = pp.BackBufferHeight = kSize;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  IDirect3DDevice9* dev = nullptr;
  if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &dev))) {
    state.SkipWithError("no device");
    return;
  }
  IDirect3DTexture9* tex = nullptr;
  dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
  D3DLOCKED_RECT lr;
  tex->LockRect(0, &lr, nullptr, 0);
  // Writes the 8 x 8 texels as one run, which relies on a pitch of 32 bytes. Alpha 0x80 is about
  // one half, so blending really mixes source and target.
  for (int i = 0; i < 64; ++i) static_cast<DWORD*>(lr.pBits)[i] = 0x80ffffffu;
  tex->UnlockRect(0);
  IDirect3DVertexBuffer9* vb = nullptr;
  constexpr DWORD fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
  dev->CreateVertexBuffer(kDraws * 4 * sizeof(QuadVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, fvf,
                          D3DPOOL_DEFAULT, &vb, nullptr);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // Texture times diffuse, as the GL pixel shader computes. The alpha arguments keep their
  // Direct3D defaults, texture and current, and at stage 0 current means diffuse.
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  for (auto _ : state) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000u, 1.0f, 0);
    for (int i = 0; i < kDraws; ++i) {
      // The game's append protocol: the whole buffer is locked every time.
      void* p = nullptr;
      // Discard allows new storage while the previous frame's may still be in use. Later locks
      // promise to leave queued quads alone, which holds because each i writes its own four
      // vertices.
      vb->Lock(0, 0, &p, i == 0 ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE);
      FillQuad(static_cast<QuadVertex*>(p) + i * 4, i);
      vb->Unlock();
      // Format, stream and texture are set again for each draw though unchanged, so the ratio
      // includes the layer's cost for repeated settings; the GL benchmark binds its equivalents
      // once, before timing.
      dev->SetFVF(fvf);
      dev->SetStreamSource(0, vb, 0, sizeof(QuadVertex));
      dev->SetTexture(0, tex);
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      // The last argument counts triangles, not vertices: i = 3 starts at vertex 12, and two fan
      // triangles use 12 to 15.
      dev->DrawPrimitive(D3DPT_TRIANGLEFAN, static_cast<UINT>(i) * 4, 2);
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    }
    DWORD px = 0;
    plat::gfx::ReadRenderTarget(dev, 0, 0, 1, 1, &px);  // waits for the frame
    benchmark::DoNotOptimize(px);
  }
  state.counters["draws"] = benchmark::Counter(static_cast<double>(kDraws) * state.iterations(),
                                               benchmark::Counter::kIsRate);
  // Unbind first, so the device no longer refers to the buffer and texture when they are released.
  dev->SetStreamSource(0, nullptr, 0, 0);
  dev->SetTexture(0, nullptr);
  dev->SetFVF(0);
  vb->Release();
  tex->Release();
  dev->Release();
  d3d->Release();
  plat::gfx::SetFallbackWindow(nullptr);
  SDL_DestroyWindow(window);
}

// Positions arrive in pixels; the 0.5 follows Direct3D 9, where pixel centres lie on whole
// coordinates. With uScreen.x = 256, x = 0 maps to about -0.996. Locations 0, 7 and 9 must agree
// with the glVertexAttribPointer calls.
const char* kVertexSource = R"(#version 330 core
layout(location=0) in vec4 iPos;
layout(location=7) in vec4 iColor;
layout(location=9) in vec2 iTex;
uniform vec2 uScreen;
out vec4 vColor;
out vec2 vTex;
void main() {
  vec2 n = vec2((iPos.x + 0.5) * 2.0 / uScreen.x - 1.0, (iPos.y + 0.5) * 2.0 / uScreen.y - 1.0);
  gl_Position = vec4(n, iPos.z, 1.0);
  vColor = iColor;
  vTex = iTex;
}
)";
const char* kPixelSource = R"(#version 330 core
uniform sampler2D s0;
in vec4 vColor;
in vec2 vTex;
out vec4 fragColor;
void main() { fragColor = texture(s0, vTex) * vColor; }
)";

GLuint Compile(GLenum type, const char* src) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  return s;
}

void BM_PlainGLDraws(benchmark::State& state) {
  SDL_Window* window = MakeWindow();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GLContext ctx = SDL_GL_CreateContext(window);
  if (!ctx) {
    state.SkipWithError("no context");
    return;
  }
  GLuint prog = glCreateProgram();
  glAttachShader(prog, Compile(GL_VERTEX_SHADER, kVertexSource));
  glAttachShader(prog, Compile(GL_FRAGMENT_SHADER, kPixelSource));
  glLinkProgram(prog);
  glUseProgram(prog);
  glUniform2f(glGetUniformLocation(prog, "uScreen"), kSize, kSize);
  glUniform1i(glGetUniformLocation(prog, "s0"), 0);
  GLuint vao, vbo, tex, fbo, rb;
  // A core profile context draws only with a vertex array object bound; it records the attribute
  // setup below, so the loop needs no rebinding.
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, kDraws * 4 * sizeof(QuadVertex), nullptr, GL_DYNAMIC_DRAW);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), nullptr);
  // A DWORD 0xAARRGGBB lies in little-endian memory as B, G, R, A, so GL_BGRA restores the channel
  // order, and GL_TRUE scales the bytes to 0..1.
  glVertexAttribPointer(7, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(QuadVertex), reinterpret_cast<void*>(16));
  glVertexAttribPointer(9, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), reinterpret_cast<void*>(24));
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(7);
  glEnableVertexAttribArray(9);
  std::vector<std::uint32_t> texels(64, 0x80ffffffu);
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
  // Drawing goes to a separate renderbuffer because the contents of a hidden window's own
  // framebuffer are not guaranteed.
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glGenRenderbuffers(1, &rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
  glViewport(0, 0, kSize, kSize);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  std::vector<QuadVertex> q(4);
  for (auto _ : state) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < kDraws; ++i) {
      FillQuad(q.data(), i);
      // Counterpart of D3DLOCK_DISCARD: new storage under the same buffer name, so the driver need
      // not wait for the last frame and the attribute pointers stay valid.
      if (i == 0) glBufferData(GL_ARRAY_BUFFER, kDraws * 4 * sizeof(QuadVertex), nullptr, GL_DYNAMIC_DRAW);
      glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(i) * 4 * sizeof(QuadVertex), 4 * sizeof(QuadVertex),
                      q.data());
      glEnable(GL_BLEND);
      glDrawArrays(GL_TRIANGLE_FAN, i * 4, 4);
      glDisable(GL_BLEND);
    }
    std::uint32_t px = 0;
    // Reading into client memory blocks until the draws finish, so each iteration times completed
    // rendering.
    glReadPixels(0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &px);
    benchmark::DoNotOptimize(px);
  }
  state.counters["draws"] = benchmark::Counter(static_cast<double>(kDraws) * state.iterations(),
                                               benchmark::Counter::kIsRate);
  SDL_GL_MakeCurrent(window, nullptr);
  SDL_GL_DeleteContext(ctx);
  SDL_DestroyWindow(window);
}

BENCHMARK(BM_PlainGLDraws)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LayerDraws)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps the per-iteration times to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
        std::string name = r.benchmark_name();
        // Cuts option suffixes such as the one MinTime adds, so main can look up the bare function
        // name; without a slash, substr keeps the whole name. A repeated run overwrites the
        // earlier time.
        times[name.substr(0, name.find('/'))] = r.GetAdjustedRealTime();
        cpuTimes[name.substr(0, name.find('/'))] = r.GetAdjustedCPUTime();
      }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times, cpuTimes;
};

}  // namespace

int main(int argc, char** argv) {
  // Must come before the first SDL video initialisation, which MakeWindow does; a driver already
  // chosen in the environment is kept.
  if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Indexing a missing name inserts 0, so a benchmark that was filtered out or failed suppresses
  // the ratio line. Times of 2 ms and 3 ms print 1.50.
  double gl = reporter.times["BM_PlainGLDraws"], layer = reporter.times["BM_LayerDraws"];
  if (gl > 0 && layer > 0)
    std::printf("Layer / plain GL time for %d small draws: %.2f\n", kDraws, layer / gl);
  // The calling thread's CPU time: on a shared machine the wall time also
  // holds the waits for the core.
  double glCpu = reporter.cpuTimes["BM_PlainGLDraws"], layerCpu = reporter.cpuTimes["BM_LayerDraws"];
  if (glCpu > 0 && layerCpu > 0)
    std::printf("Layer / plain GL CPU time for %d small draws: %.2f\n", kDraws, layerCpu / glCpu);
  benchmark::Shutdown();
  return 0;
}
