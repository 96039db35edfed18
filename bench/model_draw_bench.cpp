// One frame of the model draw list filled to its 512 entries with the sample
// standard models, drawn through the game's model drawing (QueueModelInstance,
// SetSceneCamera, BeginModelDrawing, DrawModelInstance per entry), beside the
// same draws made by a plain loop of the device layer's calls whose constants,
// textures and ranges were all worked out before the timing starts. CPU time
// per frame is the figure; the difference is the cost of the game's logic
// (node walk, culling, matrices, material constants, state cache). Both print
// the triangles drawn per frame.
#include "graphics/DeviceHooks.h"
#include "graphics/GraphicsDevice.h"
#include "graphics/shaders/Shaders.h"
#include "models/ModelDrawing.h"
#include "models/MoxModel.h"
#include "models/StdModelContent.h"
#include "platform/D3D9.h"
#include "system/Camera.h"
#include "system/Config.h"
#include "system/D3DMatrix.h"
#include "world/ModelDrawList.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// Two ways of drawing the same wall of 512 model instances are timed. Setup loads the models and
// places the camera, and Instances lays out the wall, so Setup must have succeeded before it is
// called. GameFrame refills the draw list and draws it entry by entry on each frame. PlainDraws
// does the equivalent work once, giving one record per mesh part, and PlainFrame only submits
// those records. Both share the same frame begin and end, and both draw three untimed frames
// first.
constexpr int kSize = 256;
constexpr int kColumns = 32, kRows = 16;  // 512 instances
constexpr float kSpacing = 12.0f, kDepth = 400.0f;

// CurrentCamera is pointed at this object, so it must live as long as the drawing does.
Camera gCamera;
// Indices into Models as returned by LoadMoxModel. The models are not freed here, so the pointers
// kept in PlainDraw stay valid.
std::vector<int> gModels;

// Runs once and remembers the outcome, so the second benchmark reuses the device and models, or
// fails at once if the first did.
bool Setup() {
  static const bool ok = [] {
    namespace fs = std::filesystem;
    // The random suffix keeps runs apart, and making the folder current lets relative model paths
    // resolve inside it.
    const fs::path dir = fs::temp_directory_path() / ("m42_model_draw_bench_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    fs::current_path(dir);
    if (!(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO)) SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    // GameWindow is set to null below, so the device layer is given this hidden window to fall
    // back on.
    plat::gfx::SetFallbackWindow(window);
    ConfigSettings.Xres = ConfigSettings.Yres = kSize;
    ConfigSettings.Windowed = 1;
    ConfigSettings.AntiAlias = 0;
    ConfigSettings.UseBackBuffers = 1;
    ConfigSettings.UseSwapMode = 0;
    ConfigSettings.UseInterval = 0;
    ConfigSettings.TexRes = 2;
    ConfigSettings.Wide = 0;
    ConfigSettings.SquarePixels = 0;
    GameWindow = nullptr;
    if (!CreateGraphicsDevice()) return false;
    if (!WriteStdModelContent(dir.string())) return false;
    for (const std::string& p : StdModelPaths()) {
      const int index = LoadMoxModel(p.c_str(), StdModelTextureFolder(p).c_str(), false, nullptr, nullptr);
      if (index < 0) return false;
      gModels.push_back(index);
    }
    gCamera.Position = Triple(0, 0, 0);
    gCamera.Orientation = Matrix3::Identity();
    gCamera.ViewportWidth = gCamera.ViewportHeight = kSize;
    gCamera.Viewport = {0, 0, kSize, kSize, 0.0f, 1.0f};
    // Needs the viewport set above; the frustum that follows needs the pose and projection, so
    // this order must stay.
    BuildProjectionMatrix(gCamera.Projection, gCamera, true);
    UpdateCameraFrustum(gCamera);
    CurrentCamera = &gCamera;
    SceneLightDirection = Triple(0.3f, 0.4f, -0.866f).Normalized();
    // An empty list counts as failure, because Instances takes a remainder by its size.
    return !gModels.empty();
  }();
  return ok;
}

struct Instance {
  int Model;
  Triple Position;
  Matrix3 Orientation;
};

std::vector<Instance> Instances() {
  std::vector<Instance> out;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      const int i = r * kColumns + c;
      Instance in;
      // Models are dealt out in turn: with 5 models, instance 7 gets model 2. Neighbours therefore
      // differ when there is more than one.
      in.Model = gModels[static_cast<std::size_t>(i) % gModels.size()];
      // Centred on the view axis: columns run from x = -186 to 186 and rows from y = -90 to 90,
      // all at the same depth.
      in.Position = Triple((c - 15.5f) * kSpacing, (r - 7.5f) * kSpacing, kDepth);
      in.Orientation = Matrix3::Identity();
      out.push_back(in);
    }
  return out;
}

void BeginBenchFrame(IDirect3DDevice9* dev) {
  dev->BeginScene();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
}
void EndBenchFrame(IDirect3DDevice9* dev) {
  dev->EndScene();
  dev->Present(nullptr, nullptr, nullptr, nullptr);
}

// Draws one frame through the game's path and returns its triangle count. Both the counter and the
// list must be cleared first: the counter would otherwise add up over frames, and the list would
// still hold the last frame's entries.
std::uint32_t GameFrame(IDirect3DDevice9* dev, const std::vector<Instance>& instances) {
  BeginBenchFrame(dev);
  GraphicsDevice.TriangleCounter = 0;
  ModelDrawList.Count = 0;
  for (const Instance& in : instances)
    QueueModelInstance(nullptr, in.Model, in.Position.x, in.Position.y, in.Position.z, 1.0f, in.Orientation, 0.0f,
                       0.0f, nullptr, 0, 0, 0);
  SetSceneCamera(gCamera);
  BeginModelDrawing();
  for (int i = 0; i < ModelDrawList.Count; ++i) {
    const ModelInstance& e = ModelDrawList.Entries[i];
    DrawModelInstance(e.Orientation, e.X, e.Y, e.Z, e.Scale, e.ModelIndex, e.Shade, e.PoseWeight, e.Light,
                      e.PartData, e.PieceIndex, 0, false, 1.0f, e.Option != 0);
  }
  EndModelDrawing();
  EndBenchFrame(dev);
  return GraphicsDevice.TriangleCounter;
}

void BM_DrawListThroughGameDrawing(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("no device or no models");
    return;
  }
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  const std::vector<Instance> instances = Instances();
  // The first frames link the programs and upload the buffers.
  for (int i = 0; i < 3; ++i) GameFrame(dev, instances);
  std::uint32_t triangles = 0;
  for (auto _ : state) triangles = GameFrame(dev, instances);
  // Looks at the list left by the last frame. Any count other than 512 means the run did not
  // measure a full list, so it is reported as an error.
  if (ModelDrawList.Count != kColumns * kRows) state.SkipWithError("the draw list is not full");
  state.counters["instances"] = static_cast<double>(ModelDrawList.Count);
  state.counters["triangles"] = static_cast<double>(triangles);
}

// One draw of the reference: everything the layer is given, worked out once.
struct PlainDraw {
  const MoxModel* Model;
  float World[12], Raw[12], Wvp[16];  // c0-c2, c3-c5, c20-c23
  IDirect3DTexture9* Textures[3];
  int Shader;
  // Ten registers of four floats, sent in one call starting at pixel constant 0.
  float Constants[10][4];
  int BlendClass;
  // Texture address modes packed in one byte: bits 0 and 1 for U, bits 4 and 5 for V.
  std::uint8_t Address;
  const ModelMeshPart* Part;
};

// Transposing puts the translation into the fourth float of each row, as the shader registers take
// it. Three rows give 12 floats and leave out the constant last row; the projected matrix needs
// all four, 16 floats.
void Rows(const D3DMATRIX& m, float* out, int rows) {
  D3DMATRIX t;
  Matrix4Transpose(m, t);
  for (int i = 0; i < rows * 4; ++i) out[i] = (&t._11)[i];
}

std::vector<PlainDraw> PlainDraws(const std::vector<Instance>& instances) {
  // Must come first, since SceneCamera.RotationViewProjection is read below for each part.
  SetSceneCamera(gCamera);
  std::vector<PlainDraw> out;
  for (const Instance& in : instances) {
    const MoxModel& model = *Models[in.Model];
    D3DMATRIX base;
    MakeWorldMatrix(base, in.Orientation, in.Position.x, in.Position.y, in.Position.z, 1.0f);
    std::vector<D3DMATRIX> world(model.Nodes.size());
    for (std::size_t n = 0; n < model.Nodes.size(); ++n) {
      // Parents come before their children in the sample models.
      const int parent = model.Nodes[n].Parent;
      // A parent is used only if its matrix is already worked out, that is, if its index is below
      // n. A root with a negative parent hangs from the instance's own matrix.
      const D3DMATRIX& p = parent >= 0 && static_cast<std::size_t>(parent) < n ? world[static_cast<std::size_t>(parent)] : base;
      Matrix4Multiply(p, world[n], model.Nodes[n].LocalMatrix);
    }
    // Solid parts of an instance are listed in pass 0 and the others in pass 1, so blended parts
    // are drawn over the solid ones of the same instance.
    for (int pass = 0; pass < 2; ++pass)
      for (std::size_t n = 0; n < model.Nodes.size(); ++n) {
        const ModelNode& node = model.Nodes[n];
        for (int k = node.FirstPart; k < node.FirstPart + node.PartCount; ++k) {
          const ModelMeshPart& part = model.Parts[static_cast<std::size_t>(k)];
          const ModelMaterial& m = model.Materials[static_cast<std::size_t>(part.MaterialIndex)];
          // The shader class later indexes MaterialPixelShaders, so values past the known types
          // are dropped. The second test keeps a part in one pass only: a solid part in pass 1
          // compares true with false and is skipped.
          if (m.MatClass[1] >= kMaterialShaderTypeCount || IsSolidBlendClass(m.MatClass[2]) != (pass == 0)) continue;
          if (part.FaceCount <= 0) continue;
          PlainDraw d{};
          d.Model = &model;
          d.Part = &part;
          Rows(world[n], d.World, 3);
          D3DMATRIX raw;
          RenormalizedRotation(raw, world[n]);
          Rows(raw, d.Raw, 3);
          D3DMATRIX rel = world[n], wvp;
          // The camera position is taken out of the translation first, because the matrix it is
          // multiplied with holds only rotation, view and projection. A part at x = 186 seen from
          // x = 10 would go in as 176.
          rel._41 -= gCamera.Position.x;
          rel._42 -= gCamera.Position.y;
          rel._43 -= gCamera.Position.z;
          Matrix4Multiply(SceneCamera.RotationViewProjection, wvp, rel);
          Rows(wvp, d.Wvp, 4);
          // An empty slot gets a neutral texture, a flat normal map in slot 1 and white in the
          // others, so the shader has something to sample in each slot.
          for (int s = 0; s < 3; ++s)
            d.Textures[s] = m.Textures[s] ? m.Textures[s] : (s == 1 ? GraphicsDevice.FlatNormal : GraphicsDevice.SolidWhite);
          d.Shader = m.MatClass[1];
          MaterialShaderConstants(m, false, d.Constants);
          d.BlendClass = EffectiveBlendClass(m, 1.0f);
          // The mask keeps the two 2-bit fields: 0x31 means mode 1, wrap, for U and mode 3, clamp,
          // for V.
          d.Address = m.TexFlags[0] & 0x33;
          out.push_back(d);
        }
      }
  }
  return out;
}

// Submits the prepared draws and returns their triangles. Model buffers, address modes, shader and
// blend state are set only when they change from the draw before; matrices, textures and material
// constants are sent for each draw.
std::uint32_t PlainFrame(IDirect3DDevice9* dev, const std::vector<PlainDraw>& draws) {
  // Indexed by blend class together with kDest: 0 is opaque, 1 ordinary alpha, 2 premultiplied
  // alpha, 3 additive, and 4 opaque colour with the alpha test on.
  static const DWORD kSource[5] = {D3DBLEND_ONE, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLEND_SRCALPHA, D3DBLEND_ONE};
  static const DWORD kDest[5] = {D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE,
                                 D3DBLEND_ZERO};
  static const D3DTEXTUREADDRESS kAddress[4] = {D3DTADDRESS_BORDER, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR,
                                                D3DTADDRESS_CLAMP};
  std::uint32_t triangles = 0;
  BeginBenchFrame(dev);
  const float cam[4] = {gCamera.Position.x, gCamera.Position.y, gCamera.Position.z, 1.0f};
  dev->SetVertexShaderConstantF(24, cam, 1);
  const float light[4] = {SceneLightDirection.x, SceneLightDirection.y, SceneLightDirection.z, 0.0f};
  dev->SetPixelShaderConstantF(16, light, 1);
  const float zero[4] = {0, 0, 0, 0};
  dev->SetVertexShaderConstantF(30, zero, 1);
  dev->SetVertexShader(ModelVertexShader);
  dev->SetVertexDeclaration(VertexDeclarations[2]);
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
  SetSrgbMask(0x10205);
  dev->SetTexture(9, GraphicsDevice.ReflectionCubes[0]);
  const MoxModel* model = nullptr;
  // No prepared draw holds -1, so the first draw of a frame sets everything, whatever state the
  // last frame left.
  int blend = -1, shader = -1, address = -1;
  for (const PlainDraw& d : draws) {
    if (d.Model != model) {
      model = d.Model;
      dev->SetIndices(model->IndexBuffer);
      dev->SetStreamSource(0, model->VertexBuffer, 0, kMoxVertexSize);
    }
    dev->SetVertexShaderConstantF(0, d.World, 3);
    dev->SetVertexShaderConstantF(3, d.Raw, 3);
    dev->SetVertexShaderConstantF(20, d.Wvp, 4);
    for (DWORD s = 0; s < 3; ++s) dev->SetTexture(s, d.Textures[s]);
    if (d.Address != address) {
      address = d.Address;
      for (DWORD s = 0; s < 3; ++s) {
        dev->SetSamplerState(s, D3DSAMP_ADDRESSU, kAddress[address & 3]);
        dev->SetSamplerState(s, D3DSAMP_ADDRESSV, kAddress[(address >> 4) & 3]);
      }
    }
    if (d.Shader != shader) {
      shader = d.Shader;
      dev->SetPixelShader(MaterialPixelShaders[shader]);
    }
    dev->SetPixelShaderConstantF(0, &d.Constants[0][0], 10);
    if (d.BlendClass != blend) {
      blend = d.BlendClass;
      // Classes 1 to 3 blend and leave depth unwritten, so they do not hide what is drawn behind
      // them later. Class 4 cuts out by alpha test and still writes depth.
      const bool blended = blend >= 1 && blend <= 3;
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, blended);
      dev->SetRenderState(D3DRS_ALPHATESTENABLE, blend == 4);
      dev->SetRenderState(D3DRS_SRCBLEND, kSource[blend]);
      dev->SetRenderState(D3DRS_DESTBLEND, kDest[blend]);
      dev->SetRenderState(D3DRS_ZWRITEENABLE, !blended);
    }
    const ModelMeshPart& p = *d.Part;
    // The vertex range is inclusive, hence the + 1: vertices 100 to 199 make 100. Faces become
    // indices by three, so first face 20 starts at index 60.
    dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(p.FirstVertex),
                              static_cast<UINT>(p.LastVertex - p.FirstVertex + 1), static_cast<UINT>(p.FirstFace) * 3u,
                              static_cast<UINT>(p.FaceCount));
    triangles += static_cast<std::uint32_t>(p.FaceCount);
  }
  EndBenchFrame(dev);
  return triangles;
}

void BM_DrawListPlainLayerCalls(benchmark::State& state) {
  if (!Setup()) {
    state.SkipWithError("no device or no models");
    return;
  }
  IDirect3DDevice9* dev = GraphicsDevice.Device;
  // All matrices, constants and texture choices are worked out here, before the timed loop.
  const std::vector<PlainDraw> draws = PlainDraws(Instances());
  for (int i = 0; i < 3; ++i) PlainFrame(dev, draws);
  std::uint32_t triangles = 0;
  for (auto _ : state) triangles = PlainFrame(dev, draws);
  // Counts mesh parts, not instances, so it can differ from the instances figure of the other
  // benchmark; the triangle counts are the ones to compare.
  state.counters["draws"] = static_cast<double>(draws.size());
  state.counters["triangles"] = static_cast<double>(triangles);
}

BENCHMARK(BM_DrawListThroughGameDrawing)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DrawListPlainLayerCalls)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
